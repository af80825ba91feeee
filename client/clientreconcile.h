// Reconcile: the state that the reconcile and matching calls of one command
// share (the "skipAdd" handle), and the trees it keeps.
#pragma once

#include <cstdint>
#include <memory>

#include "support/handles.h"
#include "support/strarray.h"
#include "support/strbuf.h"
#include "support/vvartree.h"

class Client;
class ClientProgressReport;
class Error;
class Sequence;

// Path to MD5 text, keys by plain byte comparison.
class DigestTree : public VVarTree {
public:
    struct Element {
        StrBuf key;
        StrBuf value;
    };
    ~DigestTree() override { Clear(); }
    int Compare(const void* a, const void* b) const override;
    void* Copy(const void* key) const override;
    void Delete(void* element) const override;
    void Describe(void* element, StrBuf& out) const override;

    const StrPtr* Find(const StrPtr& path) const;
    void Put(const StrPtr& path, const StrPtr& digest, Error* e);
};

// Path to a tokenised file, owned by the tree.
class SequenceTree : public VVarTree {
public:
    struct Element {
        StrBuf key;
        Sequence* sequence = nullptr;
    };
    ~SequenceTree() override { Clear(); }
    int Compare(const void* a, const void* b) const override;
    void* Copy(const void* key) const override;
    void Delete(void* element) const override;
    void Describe(void* element, StrBuf& out) const override;

    Sequence* Find(const StrPtr& path) const;
    // Takes the sequence.
    void Put(const StrPtr& path, Sequence* sequence, Error* e);
};

// A set of 64-bit integers.
class TARNINT64Tree : public VVarTree {
public:
    ~TARNINT64Tree() override { Clear(); }
    int Compare(const void* a, const void* b) const override;
    void* Copy(const void* key) const override;
    void Delete(void* element) const override;
    void Describe(void* element, StrBuf& out) const override;

    bool Contains(int64_t value) const { return Get(&value) != nullptr; }
    void Add(int64_t value, Error* e);
};

// A set of paths under the process-wide case mode, for "was this path
// examined already" in whatever order the walk meets it.
class PathSetTree : public VVarTree {
public:
    ~PathSetTree() override { Clear(); }
    int Compare(const void* a, const void* b) const override;
    void* Copy(const void* key) const override;
    void Delete(void* element) const override;
    void Describe(void* element, StrBuf& out) const override;

    bool Contains(const StrPtr& path) const { return Get(&path) != nullptr; }
    void Add(const StrPtr& path, Error* e);
};

class FileSys;

// What "client-ReconcileEdit" knows of the server's copy (null: not sent).
struct ReconcileEditRequest {
    const StrPtr* digest = nullptr;
    const StrPtr* digestType = nullptr;
    const StrPtr* fileSize = nullptr;
    const StrPtr* time = nullptr;
};

class ReconcileHandle : public LastChance {
public:
    ReconcileHandle();
    ~ReconcileHandle() override;

    // The handle under "skipAdd"; made when absent and create is set.
    static ReconcileHandle* Get(Client* client, bool create, Error* e);

    void SetProgress(Client* client, const char* description, int type);
    void SetTotal(int total);
    void Advance(int n);
    // Publishes the position without moving it.
    void Refresh();
    void Finish();

    // "missing", "exists" or "same" for a workspace file against the
    // server's record; sets computedTime when the file's digest was read.
    const char* EditStatus(Client* client, FileSys* file, const ReconcileEditRequest& request, StrBuf* computedTime);

    void RecordMatch(int64_t index, Error* e) { matched.Add(index, e); }
    bool IsMatched(const StrPtr* index) const;

    int missingCount = 0;
    StrArray knownPaths;
    std::unique_ptr<ClientProgressReport> progress;
    StrBuf progressDescription;
    int64_t digestCount = 0;
    int64_t digestMs = 0;
    int64_t sequenceCount = 0;
    int64_t sequenceMs = 0;
    int64_t diffCount = 0;
    int64_t diffMs = 0;
    DigestTree digests;
    SequenceTree sequences;
    TARNINT64Tree matched;
};
