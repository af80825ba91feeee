// Reconcile: the state that the reconcile and matching calls of one command
// share (the "skipAdd" handle), and the trees it keeps.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "client/connection/cleanfolders.h"
#include "support/base/handles.h"
#include "support/base/strarray.h"
#include "support/base/strbuf.h"
#include "support/base/vvartree.h"
#include "support/files/fileprim.h"

struct ClientServices;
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

// What one listing of a folder said of its entries (as FindFirstFileW and
// FindNextFileW give them), so that an unbroken run of edit calls looks at
// a folder once instead of at each of its files. One folder is kept at a
// time and listed at the second file asked for in it; a folder the run
// comes back to after leaving it is not listed again (its files are looked
// at one by one), so neither time nor memory grows with the order in which
// the server names the paths. Like the clean folders, a listing is trusted
// only while the scan's calls follow each other.
class FolderListing {
public:
    // The listed entry of the file, or null when the file is to be looked
    // at on its own (also when the listing does not name it: a name may be
    // spelled otherwise on disk).
    const PathEntry* Find(FileSys* file, uint64_t call);

private:
    void Restart();
    void Enter(std::string_view folder, int pathFlags, int pathCharSet);
    void List(FileSys* file);
    void Index();
    const PathEntry* Lookup(std::string_view name) const;

    struct Hash {
        using is_transparent = void;
        size_t operator()(std::string_view text) const { return std::hash<std::string_view>()(text); }
    };
    std::string folder;
    int pathFlags = 0;
    int pathCharSet = 0;
    int asked = 0;  // files asked for in the folder
    bool listed = false;
    bool revisited = false;  // left before: its files are looked at one by one
    std::vector<ListedEntry> entries;  // in the listing's order
    // Open addressing over entries by name: an entry's index + 1, 0 when free.
    std::vector<uint32_t> slots;
    std::unordered_set<std::string, Hash, std::equal_to<>> left;
    uint64_t lastCall = 0;
};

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
    static ReconcileHandle* Get(ClientServices* client, bool create, Error* e);

    void SetProgress(ClientServices* client, const char* description, int type);
    void SetTotal(int total);
    void Advance(int n);
    // Publishes the position without moving it.
    void Refresh();
    void Finish();

    // "missing", "exists" or "same" for a workspace file against the
    // server's record; sets computedTime when the file's digest was read.
    // listed: the file's entry from its folder's listing, or null.
    const char* EditStatus(ClientServices* client, FileSys* file, const ReconcileEditRequest& request, StrBuf* computedTime,
                           const PathEntry* listed = nullptr);

    // The folders found clean, for a reconcile call of this connection.
    CleanFolders* CleanFoldersFor(ClientServices* client);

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
    CleanFolders cleanFolders;
    FolderListing listing;
};
