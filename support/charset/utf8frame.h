// The frame the table converters share between a code page and UTF-8:
// bytes below `plain` are copied (ASCII runs a word at a time), every other
// character is read, mapped and written whole or not at all, and the
// counts, the error state and both positions are kept as every converter
// keeps them. Cvt names the converter class whose error states
// (NOMAPPING, PARTIAL) and UTF-8 reader (DecodeUTF8) the frame uses. `plain`
// (0x80, or 0x7F where that byte begins a code) is a value, not a template
// argument: as a constant it let the compiler keep the ASCII run's masks in
// registers across the whole loop, spilling the per-character state, which
// made the converters slower than their own copies of the frame. Private to
// the converters.
#pragma once

#include <cstdint>

#include "support/charset/charsetascii.h"
#include "support/charset/utf8put.h"

namespace utf8frame {

using uchar = unsigned char;

// What a decoder's map gives for a code it has no character for.
inline constexpr uint32_t kMissing = 0xFFFD;

// Copies what the code page shares with ASCII: runs of bytes below 0x80 a
// word at a time, or (where 0x7F begins a code) one byte.
inline void CopyPlain(uchar plain, const uchar*& s, const uchar* e, char*& t, const char* te, int& lines, int& chars)
{
    if (plain == 0x80) {
        charsetascii::CopyRun(s, e, t, te, lines, chars);
    } else {
        charsetascii::Count1(*s, lines, chars);
        *t++ = static_cast<char>(*s++);
    }
}

// Code page to UTF-8. `read(s, e, len, err)` forms the code at s and sets
// its length, or returns -1 with the error state in err (NOMAPPING unless it
// says otherwise); `map(code)` gives the character (below U+10000) or kMissing.
template <class Cvt, class Read, class Map>
void Decode(const char*& ss, const char* se, char*& ts, char* te, int& lastErr, int& lines, int& chars, uchar plain,
            Read read, Map map)
{
    const uchar* s = reinterpret_cast<const uchar*>(ss);
    const uchar* e = reinterpret_cast<const uchar*>(se);
    char* t = ts;
    while (s < e && t < te) {
        if (*s < plain) {
            CopyPlain(plain, s, e, t, te, lines, chars);
            continue;
        }
        int len = 1;
        int err = Cvt::NOMAPPING;
        const long code = read(s, e, len, err);
        if (code < 0) {
            lastErr = err;
            break;
        }
        const uint32_t u = map(static_cast<uint32_t>(code));
        if (u == kMissing) {
            lastErr = Cvt::NOMAPPING;
            break;
        }
        const uchar* next = s + len;
        if (u < 0x80) {
            // The loop's test left room for one byte.
            *t++ = static_cast<char>(u);
            s = next;
            charsetascii::Count1(u, lines, chars);
            continue;
        }
        const int n = utf8put::Length(u);
        if (te - t < n) {
            lastErr = Cvt::PARTIAL;
            break;
        }
        utf8put::Put(t, u, n);
        s = next;
        // Past the plain bytes, no character is a newline.
        ++chars;
    }
    ss = reinterpret_cast<const char*>(s);
    ts = t;
}

// UTF-8 to the code page. Every character (at most three UTF-8 bytes) goes
// through `map`, which gives its code or -1, and `put(code, t, te)` writes
// the code, returning false without room. A mark at the stream start is
// dropped.
template <class Cvt, class Map, class Put>
void Encode(const char*& ss, const char* se, char*& ts, char* te, int& lastErr, int& lines, int& chars,
            int& streamStart, uchar plain, Map map, Put put)
{
    const uchar* s = reinterpret_cast<const uchar*>(ss);
    const uchar* e = reinterpret_cast<const uchar*>(se);
    char* t = ts;
    while (s < e && t < te) {
        if (*s < plain) {
            CopyPlain(plain, s, e, t, te, lines, chars);
            streamStart = 0;
            continue;
        }
        uint32_t v;
        int err;
        const int len = Cvt::DecodeUTF8(s, e, &v, 3, &err);
        if (!len) {
            lastErr = err;
            break;
        }
        const long code = map(v);
        if (code < 0) {
            if (!(streamStart && v == 0xFEFF)) {
                lastErr = Cvt::NOMAPPING;
                break;
            }
        } else if (!put(static_cast<uint32_t>(code), t, te)) {
            lastErr = Cvt::PARTIAL;
            break;
        } else {
            // Past the plain bytes, no character is a newline.
            ++chars;
        }
        s += len;
        streamStart = 0;
    }
    ss = reinterpret_cast<const char*>(s);
    ts = t;
}

}  // namespace utf8frame
