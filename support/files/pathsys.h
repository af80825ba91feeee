// Paths with the Windows rules: drive letters, UNC names, '\' and '/' as
// equivalent separators, ASCII case folded. Text is stepped by characters in
// the object's charset so that a trail byte of a double-byte character is
// never taken for a separator.
#pragma once

#include <memory>

#include "support/base/strbuf.h"

// '\' and '/' separate path components alike. A byte test: on text in a
// double-byte charset, call it only on bytes that start a character.
inline bool IsPathSeparator(char c) { return c == '\\' || c == '/'; }

class PathSys : public StrBuf {
public:
    PathSys();
    virtual ~PathSys();
    PathSys(const PathSys&) = delete;
    PathSys& operator=(const PathSys&) = delete;

    PathSys& operator=(const StrPtr& s)
    {
        Set(s);
        return *this;
    }
    PathSys& operator=(const char* s)
    {
        Set(s);
        return *this;
    }

    // This = dir joined with name in local syntax; dir "null" means none.
    virtual void JoinLocal(const StrPtr& dir, const StrPtr& name) = 0;
    // This = path resolved against root (either may be this object's text).
    virtual void JoinCanonical(const StrPtr& root, const StrPtr& path) = 0;
    // Appends this path's part below root to out ('/' separated); root "null" means none.
    virtual bool GetRelative(const StrPtr& root, StrBuf* out) = 0;
    // Drops the last component; false when the path is only its root (or empty).
    virtual bool UpOne(StrBuf* last) = 0;
    virtual bool IsUnderRoot(const StrPtr& root) = 0;
    virtual void SetCharSet(int) {}

    int GetCharSet() const { return charSet; }

    static PathSys* Create();
    static std::unique_ptr<PathSys> CreatePtr();
    // The platform name sent to the server.
    static const char* OsName();

protected:
    int charSet;
};

class PathNT : public PathSys {
public:
    void JoinLocal(const StrPtr& dir, const StrPtr& name) override;
    void JoinCanonical(const StrPtr& root, const StrPtr& path) override;
    bool GetRelative(const StrPtr& root, StrBuf* out) override;
    bool UpOne(StrBuf* last) override;
    bool IsUnderRoot(const StrPtr& root) override;
    void SetCharSet(int cs) override { charSet = cs; }

    // Matches the start of `view` against root on a component boundary; on
    // success the view is left holding the rest (past one separator).
    bool MatchPrefix(StrPtr& view, const StrPtr& root) const;
    bool EndsWithSeparator() const;

private:
    class Walker;
};
