/*
 * Joins, shortens and compares Windows paths purely as text, without looking at the disk.
 * MatchPrefix is the shared core: the root tests use it, and JoinCanonical uses it to peel leading
 * dot components while UpOne shortens the result. Backslashes are sought by walking whole
 * characters, because in some multibyte charsets the second byte of a character can equal a
 * backslash.
 */
#include "support/files/pathsys.h"

#include "support/charset/charsetapi.h"
#include "support/charset/charstep.h"

namespace {

// Folds ASCII letters only, so the result does not depend on the locale.
unsigned char FoldAscii(unsigned char c) { return (c >= 'A' && c <= 'Z') ? c + ('a' - 'A') : c; }

}  // namespace

// Walks a text one character at a time in a charset, never past its end.
// A set of one byte a character is walked bytewise: paths are walked once or
// more per file a command touches, and a stepper costs an allocation.
class PathNT::Walker {
public:
    Walker(const char* p, const char* end, int charSet)
        : step(CharStep::OneBytePerChar(charSet) ? nullptr : CharStep::Create(p, charSet)), pos(p), end(end)
    {
    }
    // A character cut short at the end of the text can carry the stepper past it, so the position
    // given out is held at the end.
    const char* Pos() const { return pos < end ? pos : end; }
    bool AtEnd() const { return pos >= end; }
    const char* Next()
    {
        pos = step ? step->Next() : pos + 1;
        return Pos();
    }

private:
    std::unique_ptr<CharStep> step;
    const char* pos;
    const char* end;
};

PathSys::PathSys() : charSet(ProcessCharSet::Get()) {}

PathSys::~PathSys() = default;

PathSys* PathSys::Create() { return new PathNT; }

std::unique_ptr<PathSys> PathSys::CreatePtr() { return std::unique_ptr<PathSys>(Create()); }

const char* PathSys::OsName() { return "NT"; }

// On success the view is moved past the root and one separator; on failure it is unchanged. View
// C:\Work\a.txt with root c:/work leaves a.txt, while root c:\wor fails because a k follows
// instead of a separator.
bool PathNT::MatchPrefix(StrPtr& view, const StrPtr& root) const
{
    const char* p = view.Text();
    const char* pe = p + view.Length();
    const char* r = root.Text();
    const char* re = r + root.Length();
    bool lastRootSep = false;
    Walker pw(p, pe, charSet), rw(r, re, charSet);

    while (p < pe && r < re) {
        const char* pn = pw.Next();
        const char* rn = rw.Next();
        if (IsPathSeparator(*p) && IsPathSeparator(*r)) {
            lastRootSep = true;
        } else {
            // Whole characters must agree; only ASCII letters fold.
            if (pn - p != rn - r)
                return false;
            for (const char *a = p, *b = r; a < pn; ++a, ++b) {
                unsigned char x = static_cast<unsigned char>(*a), y = static_cast<unsigned char>(*b);
                if (x < 0x80 && y < 0x80 ? FoldAscii(x) != FoldAscii(y) : x != y)
                    return false;
            }
            lastRootSep = false;
        }
        p = pn;
        r = rn;
    }
    if (r < re)
        return false;
    // The match must stop at a component boundary. A root that ends in a separator, such as c:\,
    // has already supplied it, so the next character may be anything.
    if (p < pe && !IsPathSeparator(*p) && !lastRootSep)
        return false;
    if (p < pe && IsPathSeparator(*p))
        ++p;
    view = StrPtr(p, static_cast<int>(pe - p));
    return true;
}

bool PathNT::EndsWithSeparator() const
{
    const char* p = Text();
    const char* end = p + Length();
    const char* last = nullptr;
    // Walks from the start because the last byte alone does not show whether it is a whole
    // character or the tail of one.
    for (Walker w(p, end, charSet); !w.AtEnd(); w.Next())
        last = w.Pos();
    return last && IsPathSeparator(*last);
}

bool PathNT::IsUnderRoot(const StrPtr& root)
{
    StrPtr view(Text(), Length());
    return MatchPrefix(view, root);
}

bool PathNT::GetRelative(const StrPtr& root, StrBuf* out)
{
    StrPtr view(Text(), Length());
    // The root "null" stands for no root and keeps the whole path. Otherwise a path outside the
    // root returns false with out untouched.
    if (!(root == "null") && !MatchPrefix(view, root))
        return false;
    // The result is appended to what out holds: c:\work\a\b under c:\work adds /a/b. The root
    // itself adds nothing.
    if (view.Length() && view[0] != '/')
        out->Append("/", 1);
    int from = out->Length();
    out->Append(view);
    char* p = out->Text() + from;
    char* end = out->Text() + out->Length();
    for (Walker w(p, end, charSet); !w.AtEnd();) {
        char* c = const_cast<char*>(w.Pos());
        const char* n = w.Next();
        // Only a one-byte character is changed, so a backslash value inside a longer character
        // survives.
        if (n - c == 1 && *c == '\\')
            *c = '/';
    }
    return true;
}

void PathNT::JoinLocal(const StrPtr& dir, const StrPtr& name)
{
    // Both arguments are copied before Clear, since either may be this very object.
    StrBuf d, n;
    d.Set(dir);
    n.Set(name);
    Clear();
    if (!(d == "null"))
        Append(d);
    if (Length() && !EndsWithSeparator())
        Append("\\", 1);
    // Only the name's slashes are turned, so c:\a and b/c give c:\a\b\c while dir keeps its own
    // form.
    int from = Length();
    Append(n);
    for (char* p = Text() + from; p < End(); ++p)
        if (*p == '/')
            *p = '\\';
    Terminate();
}

void PathNT::JoinCanonical(const StrPtr& root, const StrPtr& path)
{
    // The views point into these copies, so clearing this object cannot destroy an argument that
    // is the object itself.
    StrBuf r, p;
    r.Set(root);
    p.Set(path);
    StrPtr rv(r.Text(), r.Length());
    StrPtr pv(p.Text(), p.Length());

    Clear();
    if (pv.Length() >= 2 && pv[1] == ':') {
        Append(pv.Text(), 2);
        pv = StrPtr(pv.Text() + 2, pv.Length() - 2);
    } else if (pv.Length() >= 2 && pv[0] == '\\' && pv[1] == '\\') {
        // UNC: taken as it stands below.
    } else if (rv.Length() >= 2 && rv[1] == ':') {
        Append(rv.Text(), 2);
        rv = StrPtr(rv.Text() + 2, rv.Length() - 2);
    }

    // A path that starts with a separator replaces the root's folders but keeps its drive: c:\a
    // with \b gives c:\b.
    if (pv.Length() && IsPathSeparator(pv[0])) {
        Append(pv);
        Terminate();
        return;
    }

    Append(rv);
    Terminate();
    static const StrPtr dotdot("..", 2), dot(".", 1);
    // Each leading ".." takes one component off the result and each leading "." is dropped: c:\a\b
    // with ..\.\x gives c:\a\x. At the root UpOne changes nothing, so surplus ".." components
    // vanish. Those after an ordinary name stay in the text.
    for (;;) {
        if (MatchPrefix(pv, dotdot))
            UpOne(nullptr);
        else if (!MatchPrefix(pv, dot))
            break;
    }
    if (Length() && !EndsWithSeparator() && pv.Length())
        Append("\\", 1);
    Append(pv);
    Terminate();
}

bool PathNT::UpOne(StrBuf* last)
{
    const char* text = Text();
    const char* end = text + Length();
    const char* p = text;

    // Where the root ends: "c:", "\\server\share", then one separator.
    if (Length() >= 2 && text[1] == ':') {
        p = text + 2;
    } else if (Length() >= 2 && IsPathSeparator(text[0]) && text[0] == text[1]) {
        p = text + 2;
        for (int part = 0; part < 2 && p < end; ++part) {
            if (part)
                ++p;  // the separator after the server
            Walker w(p, end, charSet);
            while (!w.AtEnd() && !IsPathSeparator(*w.Pos()))
                w.Next();
            p = w.Pos();
        }
    }
    if (p < end && IsPathSeparator(*p))
        ++p;
    const char* rootEnd = p;

    const char* lastSep = nullptr;
    const char* prevSep = nullptr;
    for (Walker w(p, end, charSet); !w.AtEnd(); w.Next()) {
        if (IsPathSeparator(*w.Pos())) {
            prevSep = lastSep;
            lastSep = w.Pos();
        }
    }
    const char* cut = rootEnd;
    if (lastSep && lastSep + 1 == end)
        cut = prevSep ? prevSep : rootEnd;
    else if (lastSep)
        cut = lastSep;

    if (last) {
        const char* from = cut == rootEnd ? cut : cut + 1;
        last->Set(from, static_cast<int>(end - from));
    }
    if (cut == end)
        return false;
    SetLength(static_cast<int>(cut - text));
    Terminate();
    return true;
}
