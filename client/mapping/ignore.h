// Ignore rules: which local files the commands that add files leave out.
// Rules come from the ignore files named by the ignore-file setting, looked
// for in a file's directory and every directory above it, plus two built-in
// rules; each rule line becomes mapping-table patterns.
#pragma once

#include <memory>
#include <vector>

#include "client/mapping/ignoreindex.h"
#include "client/mapping/maptable.h"
#include "support/base/strarray.h"
#include "support/base/strbuf.h"
#include "support/base/vararray.h"
#include "support/base/vvartree.h"

struct IgnoreRule {
    MapPattern pattern;
    bool keep = false;

    // Marker entries ("#FILE ", "#LINE ") never match a path.
    bool IsMarker() const;
};

// Rules in the order they are tried; does not own them.
class IgnorePtrArray : public VVarArray {
public:
    ~IgnorePtrArray() override = default;
    int Compare(const void* a, const void* b) const override;
    void Destroy(void*) const override {}
    virtual void Append(const IgnoreRule* rule) { Put(const_cast<IgnoreRule*>(rule)); }

    IgnoreRule* Rule(int i) const { return static_cast<IgnoreRule*>(Get(i)); }
};

// An owning rule array: appending stores a copy.
class IgnoreArray : public IgnorePtrArray {
public:
    IgnoreArray() = default;
    IgnoreArray(const IgnoreArray&) = delete;
    IgnoreArray& operator=(const IgnoreArray&) = delete;
    ~IgnoreArray() override;
    void Destroy(void* rule) const override;
    void Append(const IgnoreRule* rule) override;
};

// The ignore files read so far, by path; a missing file holds no rules.
class IgnoreTable : public VVarTree {
public:
    struct File {
        StrBuf path;
        IgnoreArray* rules = nullptr;
    };

    ~IgnoreTable() override { Clear(); }
    int Compare(const void* a, const void* b) const override;
    void* Copy(const void* key) const override;
    void Delete(void* element) const override;
    void Describe(void* element, StrBuf& out) const override;

    const File* Find(const StrPtr& path) const;
    // Stores a copy of the file's entry and returns the stored one.
    const File* Add(const StrPtr& path, const IgnoreArray* rules);
};

class Ignore {
public:
    Ignore() = default;
    ~Ignore();
    Ignore(const Ignore&) = delete;
    Ignore& operator=(const Ignore&) = delete;

    bool IsIgnored(const StrPtr& path, const StrPtr& list, const char* configName);
    bool IsIgnoredDir(const StrPtr& path, const StrPtr& list, const char* configName);
    void Build(const StrPtr& path, const StrPtr& list, const char* configName);
    bool Match(const StrPtr& path, bool asDir);

    // One rule line as patterns, in line order, its marker last ('\' separators).
    static void TranslateRule(const StrPtr& rule, int line, const StrPtr& prefix, StrArray* out);

private:
    void LoadDefaults();
    void DropList();
    void SetNames(const StrPtr& list);
    // Reads (or finds in the cache) one ignore file; prefix as for TranslateRule.
    const IgnoreArray* ReadIgnoreFile(const StrPtr& path, const StrPtr& prefix);
    // Fills an array from translated entries: marker first, then entries reversed.
    static void FillRules(IgnoreArray* rules, const char* fileMarker, const StrArray& entries);
    void FullBuild(const StrPtr& dir);
    void PrintList() const;
    // Makes list the current one (null for none), deleting the one before.
    void SetCurrent(IgnorePtrArray* list);
    // The rule that decides a path, in list order from position from.
    const IgnoreRule* Decide(const StrBuf& q, bool asDir, MapTable* dirTable, int* at);
    // The name of the ignore file that holds the rule at a position.
    StrPtr FileOf(int position) const;

    IgnoreTable cache;
    IgnorePtrArray* current = nullptr;
    IgnoreArray* defaults = nullptr;
    StrBuf lastDir;
    StrBuf foundDir;
    StrBuf configName;
    StrArray names;
    StrBuf namesText;
    int relativeCount = 0;
    // Built for the current list on its first question.
    std::unique_ptr<IgnoreIndex> index;
    std::vector<int> candidates;
};
