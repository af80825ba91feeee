/*
 * Takes depot names and paths apart and tests file names, all on zero-terminated wide text.
 * Lengths are counted in units but handed to StrBuf in bytes, hence the factors of 2.
 * WildcardMatch serves FilterMatches alone.
 */
#include "plugin/text/depotpaths.h"

#include "plugin/text/widecompare.h"
#include "plugin/text/widetext.h"

namespace {

// "*" any run, "?" any one character, the rest equal ignoring letter case.
bool WildcardMatch(const WCHAR* pattern, int patternUnits, const WCHAR* text)
{
    // On a mismatch the last "*" takes one more character and matching resumes behind it. With P*D
    // and PSDD, "*" first takes nothing, then S, then SD, and the final D matches.
    int p = 0, t = 0, star = -1, resume = 0;
    while (text[t]) {
        if (p < patternUnits && (pattern[p] == '?' || FoldCase(pattern[p]) == FoldCase(text[t]))) {
            ++p;
            ++t;
        } else if (p < patternUnits && pattern[p] == '*') {
            star = p++;
            resume = t;
        } else if (star >= 0) {
            p = star + 1;
            t = ++resume;
        } else {
            return false;
        }
    }
    while (p < patternUnits && pattern[p] == '*')
        ++p;
    return p == patternUnits;
}

}  // namespace

void DepotOfPath(const WCHAR* path, StrBuf& name)
{
    // A path shorter than two units starts at its terminator and gives an empty name.
    int start = WideLength(path) >= 2 ? 2 : WideLength(path);
    int end = start;
    while (path[end] && path[end] != '/')
        ++end;
    SetWide(name, path + start, (end - start) * 2);
}

bool DepotNameOfMessage(const WCHAR* message, StrBuf& name)
{
    int first = 0;
    while (message[first] && message[first] != ' ')
        ++first;
    if (!message[first])
        return false;
    int end = first + 1;
    while (message[end] && message[end] != ' ')
        ++end;
    SetWide(name, message + first + 1, (end - first - 1) * 2);
    // Two blanks in a row enclose an empty name, which counts as none.
    return WideLength(name) > 0;
}

void CutLastComponent(StrBuf& path)
{
    const WCHAR* text = WideText(path);
    int last = WideLength(path) - 1;
    while (last >= 0 && text[last] != '/')
        --last;
    // //depot/a is cut at index 7 to //depot; there the last "/" is at 1, so a further call
    // changes nothing.
    if (last < 2)
        return;
    path.SetLength(last * 2);
    AppendWide(path, WIDE(""), 0);  // the terminator
}

bool FilterMatches(const WCHAR* filter, const WCHAR* depotPath)
{
    const WCHAR* name = FindLastWide(depotPath);
    const WCHAR* extension = nullptr;
    for (const WCHAR* p = name; *p; ++p) {
        if (*p == '.')
            extension = p + 1;
    }
    // The scan goes on inside a pattern that failed, so *.tar.gz is tried as tar.gz and then as
    // gz, which accepts a.tar.gz.
    for (int i = 0; filter[i]; ++i) {
        if (filter[i] != '.')
            continue;
        int start = i + 1, end = start;
        while (filter[end] && filter[end] != ';' && filter[end] != ')')
            ++end;
        int units = end - start;
        bool match = extension ? WildcardMatch(filter + start, units, extension)
                               : units == 1 && filter[start] == '*';
        if (match)
            return true;
    }
    return false;
}

bool IsPlainFileName(const WCHAR* name)
{
    for (int i = 0; name[i]; ++i) {
        switch (name[i]) {
        case '*':
        case '?':
        case '#':
        case '@':
        case '/':
        case '\\':
            return false;
        case '%':
            if (name[i + 1] == '%')
                return false;
            break;
        case '.':
            // The second test is reached only after a dot, so the reads never pass the terminator.
            // An empty name passes the whole check.
            if (name[i + 1] == '.' && name[i + 2] == '.')
                return false;
            break;
        default:
            break;
        }
    }
    return true;
}
