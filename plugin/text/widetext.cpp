/*
 * Converts, copies, appends and searches UTF-16 text held in byte buffers. The setters clear the
 * buffer and go through the append functions, whose core reserves room with AllocUnits, writes the
 * units and then the zero. Buffers count their length in bytes while that core takes unit counts,
 * so a byte count must be halved on the way in.
 */
#include "plugin/text/widetext.h"

#include <cassert>
#include <cstdio>
#include <cstring>

#include "platform/win32/unicode.h"

namespace {

const WCHAR kEmpty[1] = {0};

// Makes room for units code units plus the terminator at the end of out.
WCHAR* AllocUnits(StrBuf& out, int units)
{
    char* p = out.Alloc(static_cast<unsigned>(units + 1) * 2);
    // Taking the terminator back off the length lets the next append start on top of it. Three
    // units reserve 8 bytes but add 6 to the length; the caller must still write the zero.
    out.SetLength(out.Length() - 2);
    return reinterpret_cast<WCHAR*>(p);
}

}  // namespace

const WCHAR* WideText(const StrBuf& wide)
{
    // A buffer of length 0 may hold no terminator, so the shared zero stands in for its text.
    return wide.Length() ? reinterpret_cast<const WCHAR*>(wide.Text()) : kEmpty;
}

int WideLength(const StrBuf& wide)
{
    return wide.Length() / 2;
}

int WideLength(const WCHAR* text)
{
    int n = 0;
    while (text[n])
        ++n;
    return n;
}

void Utf8ToWide(const char* utf8, StrBuf& out)
{
    out.Clear();
    // The count includes the terminator because the input length is -1: 1 would mean no text and 0
    // a failure, and both leave out empty.
    int units = *utf8 ? MultiByteToWideChar(CP_UTF8, 0, utf8, -1, nullptr, 0) : 0;
    if (units <= 1)
        return;
    WCHAR* p = AllocUnits(out, units - 1);
    if (MultiByteToWideChar(CP_UTF8, 0, utf8, -1, p, units) != units)
        out.Clear();
}

void WideToUtf8(const WCHAR* wide, StrBuf& out)
{
    out.Clear();
    int bytes = *wide ? WideCharToMultiByte(CP_UTF8, 0, wide, -1, nullptr, 0, nullptr, nullptr) : 0;
    if (bytes <= 1)
        return;
    char* p = out.Alloc(static_cast<unsigned>(bytes));
    if (WideCharToMultiByte(CP_UTF8, 0, wide, -1, p, bytes, nullptr, nullptr) != bytes) {
        out.Clear();
        return;
    }
    out.SetLength(bytes - 1);
}

void SetWide(StrBuf& out, const StrBuf& source)
{
    // Clearing first would wipe the source when both are the same buffer.
    if (&out == &source)
        return;
    out.Clear();
    AppendWide(out, source);
}

void SetWide(StrBuf& out, const WCHAR* text)
{
    out.Clear();
    AppendWide(out, text);
}

void SetWide(StrBuf& out, const WCHAR* text, int bytes)
{
    out.Clear();
    AppendWide(out, text, bytes / 2);
}

void AppendWide(StrBuf& out, const StrBuf& source)
{
    AppendWide(out, WideText(source), WideLength(source));
}

void AppendWide(StrBuf& out, const WCHAR* text)
{
    AppendWide(out, text, WideLength(text));
}

void AppendWide(StrBuf& out, const WCHAR* text, int units)
{
    assert(units >= 0 && "a unit count, never an error code");
    WCHAR* p = AllocUnits(out, units);
    std::memmove(p, text, static_cast<std::size_t>(units) * 2);
    p[units] = 0;
}

void AppendDecimal(StrBuf& wide, long long value)
{
    char digits[24];
    int n = std::snprintf(digits, sizeof digits, "%lld", value);
    assert(n > 0 && n < static_cast<int>(sizeof digits) && "a long long has a sign and at most 19 digits");
    WCHAR* p = AllocUnits(wide, n);
    for (int i = 0; i < n; ++i)
        p[i] = static_cast<WCHAR>(digits[i]);
    p[n] = 0;
}

bool WideEquals(const WCHAR* a, const WCHAR* b)
{
    while (*a && *a == *b) {
        ++a;
        ++b;
    }
    // The loop stops at the first difference or at the end of a, so the texts are equal only if
    // both stand on their zero.
    return *a == *b;
}

int WideFind(const WCHAR* text, const WCHAR* needle)
{
    if (!*needle)
        return 0;
    // Unit by unit: a whole-needle compare would read past a shorter text's end.
    for (int i = 0; text[i]; ++i) {
        int k = 0;
        while (needle[k] && text[i + k] == needle[k])
            ++k;
        if (!needle[k])
            return i;
    }
    return -1;
}

WCHAR* ExpandNewlines(const WCHAR* text, const WCHAR* replacement)
{
    int length = WideLength(text);
    int extra = WideLength(replacement);
    int lines = 0;
    for (int i = 0; i < length; ++i)
        lines += text[i] == '\n';
    // Each LF is already counted in length, so this is one unit per line more than needed: "a\nb"
    // with a two-unit replacement gets 6 and uses 5.
    WCHAR* out = new WCHAR[length + lines * extra + 1];
    WCHAR* p = out;
    for (int i = 0; i < length; ++i) {
        if (text[i] != '\n') {
            *p++ = text[i];
            continue;
        }
        std::memcpy(p, replacement, static_cast<std::size_t>(extra) * 2);
        p += extra;
    }
    *p = 0;
    return out;
}

const WCHAR* FindLastWide(const WCHAR* text)
{
    const WCHAR* last = text;
    for (const WCHAR* p = text; *p; ++p) {
        if (*p == '/')
            last = p + 1;
    }
    return last;
}
