/*
 * Converts between UTF-8 and the Chinese, Korean and Japanese multi-byte sets. Each ConvertStep
 * runs utf8frame::Decode or Encode with functions that gather bytes into a code, map it through an
 * index, and write the result. The Japanese converters try the table first and fall back on
 * arithmetic for the user-defined area. Within these functions -1 means no code and kMissing no
 * character, while a sequence cut off by the end of the source is reported as PARTIAL.
 */
#include "support/charset/charsetcvtcjk.h"

#include <cstdio>

#include "support/charset/utf8frame.h"
#include "support/charset/charstep.h"
#include "support/base/debug.h"

using utf8frame::kMissing;

namespace {

using uchar = unsigned char;

// The Japanese user-defined areas: 1880 codes onto U+E000..U+E757.
constexpr uint32_t kUserFirst = 0xE000;
// Both layouts give this count: ten Shift-JIS lead bytes of 188 trails, or twenty EUC-JP rows of
// 94 cells.
constexpr uint32_t kUserCount = 1880;

// Turns the index's kMissing into the -1 that the encoders use for no code. The key must fit in 16
// bits, because the cast would fold a larger one onto another character.
inline long CodeOf(uint32_t key, const CharSetIndex& index)
{
    uint16_t v = index[static_cast<uint16_t>(key)];
    return v == kMissing ? -1 : v;
}

// The code at s: the byte itself, or after a lead byte the two bytes
// (PARTIAL when the trail byte is past the end).
inline long ReadDoubleByte(const uchar* s, const uchar* e, int& len, int& err, bool lead)
{
    // Leaves len as the caller set it; only the two-byte path changes it.
    if (!lead)
        return s[0];
    // Must come before s[1] is read, as the lead may be the last byte of the source.
    if (e - s < 2) {
        err = CharSetCvt::PARTIAL;
        return -1;
    }
    len = 2;
    return (s[0] << 8) | s[1];
}

// A double-byte code as lead and trail; a code up to 0xFF as one byte. Two
// bytes want three of room.
inline bool PutDoubleByte(uint32_t code, char*& t, char* te)
{
    // Room for this one byte is the caller's business; only the longer form is checked here.
    if (code <= 0xFF) {
        *t++ = static_cast<char>(code);
        return true;
    }
    // Tested before either byte is written, so a refusal leaves t where it was.
    if (te - t < 3)
        return false;
    *t++ = static_cast<char>(code >> 8);
    *t++ = static_cast<char>(code & 0xFF);
    return true;
}

// --- Shift-JIS ---

const CharSetIndex& SjisDecoding() { return CjkIndex<cjktables::ShiftJisToUnicode, cjktables::ShiftJisToUnicodeCount>(); }
const CharSetIndex& SjisEncoding()
{
    return CjkIndex<cjktables::ShiftJisFromUnicode, cjktables::ShiftJisFromUnicodeCount>();
}

// Bytes 0xA1 to 0xDF are half-width katakana and stand alone; the others from 0x80 up take a trail
// byte.
inline bool SjisLead(unsigned b) { return (b >= 0x80 && b <= 0xA0) || b >= 0xE0; }

// Each lead from 0xF0 to 0xF9 covers 188 characters, with trails 0x40 to 0xFC except 0x7F. Trails
// above the gap drop by one to keep the values contiguous: 0xF07E gives U+E03E, 0xF080 gives
// U+E03F, and 0xF9FC gives the last, U+E757. One-byte codes have lead 0 and are rejected.
uint32_t SjisUserToUnicode(uint32_t code)
{
    unsigned lead = code >> 8, trail = code & 0xFF;
    if (lead < 0xF0 || lead > 0xF9 || trail < 0x40 || trail > 0xFC || trail == 0x7F)
        return kMissing;
    return kUserFirst + (lead - 0xF0) * 188 + (trail - 0x40) - (trail > 0x7F ? 1 : 0);
}

// Inverse of SjisUserToUnicode. Below U+E000 the unsigned subtraction wraps, but g is not used
// until the range test has passed.
long SjisUserFromUnicode(uint32_t v)
{
    uint32_t g = v - kUserFirst;
    if (v < kUserFirst || g >= kUserCount)
        return -1;
    // Offset 62 is trail 0x7E, so later offsets skip 0x7F: U+E03F has offset 63 and becomes
    // 0xF080.
    uint32_t trail = g % 188 + 0x40 + (g % 188 > 62 ? 1 : 0);
    return ((0xF0 + g / 188) << 8) | trail;
}

// --- EUC-JP ---

const CharSetIndex& EucDecoding() { return CjkIndex<cjktables::EUCJPToUnicode, cjktables::EUCJPToUnicodeCount>(); }
const CharSetIndex& EucEncoding() { return CjkIndex<cjktables::EUCJPFromUnicode, cjktables::EUCJPFromUnicodeCount>(); }

// The area fills rows 0xF5 to 0xFE of JIS X 0208 first and then the same rows of JIS X 0212, which
// start 940 characters later. So 0xF5A1 gives U+E000 and 0x7521 gives U+E3AC.
uint32_t EucUserToUnicode(uint32_t code)
{
    // JIS X 0208 codes keep their high bits; JIS X 0212 codes are 7-bit.
    bool jis0212 = code < 0x8000;
    unsigned row = code >> 8, cell = code & 0xFF;
    // Restoring the high bits lets one range test and one formula serve both sets.
    if (jis0212) {
        row |= 0x80;
        cell |= 0x80;
    }
    if (code <= 0xFF || row < 0xF5 || row > 0xFE || cell < 0xA1 || cell > 0xFE)
        return kMissing;
    return kUserFirst + (jis0212 ? 940 : 0) + (row - 0xF5) * 94 + (cell - 0xA1);
}

// Inverse of EucUserToUnicode: the first ten rows become JIS X 0208 codes, the other ten 7-bit JIS
// X 0212 codes. U+E3AC is offset 940, hence r = 10 and c = 0, which gives 0x7521.
long EucUserFromUnicode(uint32_t v)
{
    uint32_t g = v - kUserFirst;
    if (v < kUserFirst || g >= kUserCount)
        return -1;
    uint32_t r = g / 94, c = g % 94;
    if (r < 10)
        return ((0xF5 + r) << 8) | (0xA1 + c);
    return ((0x75 + (r - 10)) << 8) | (0x21 + c);
}

// The six-character debug form of an EUC-JP code.
void EucText(int code, char (&buf)[16])
{
    // Shows the bytes as they stand in the text, prefix included: 0xB1 prints as 8eb1 after two
    // spaces, and 0x3021 as 8fb0a1. Other codes are padded on the left to six places.
    if (code >= 0x80 && code <= 0xFF)
        std::snprintf(buf, sizeof buf, "  8e%2x", code);
    else if (code >= 0x100 && code <= 0x7FFF)
        std::snprintf(buf, sizeof buf, "8f%4x", code ^ 0x8080);
    else
        std::snprintf(buf, sizeof buf, "%6x", code);
}

// Debug forms with the code first (A) or the Unicode value first (B).
void PrintCodeFirst(int from, int to) { DebugOutput::Printf("%04x -> U+%04x\n", from & 0xFFFF, to & 0xFFFF); }

void PrintCodeFirst(int from, int to, int back)
{
    // 0xFFFE is the marker for a character with no way back, so it is printed as a word and not as
    // a code.
    if (back == 0xFFFE)
        DebugOutput::Printf("%04x -> U+%04x -> unknown\n", from & 0xFFFF, to & 0xFFFF);
    else
        DebugOutput::Printf("%04x -> U+%04x -> %04x\n", from & 0xFFFF, to & 0xFFFF, back & 0xFFFF);
}

void PrintValueFirst(int from, int to) { DebugOutput::Printf("U+%04x -> %04x\n", from & 0xFFFF, to & 0xFFFF); }

void PrintValueFirst(int from, int to, int back)
{
    if (back == 0xFFFE)
        DebugOutput::Printf("U+%04x -> %04x -> unknown\n", from & 0xFFFF, to & 0xFFFF);
    else
        DebugOutput::Printf("U+%04x -> %04x -> U+%04x\n", from & 0xFFFF, to & 0xFFFF, back & 0xFFFF);
}

}  // namespace

// The caller owns the result, and gets null for a set not listed. The cast gives both arms of each
// conditional a common type, since neither class derives from the other.
CharSetCvt* CreateDoubleByteCvt(int set, bool fromUTF8)
{
    switch (set) {
    case CharSetApi::SHIFTJIS:
        return fromUTF8 ? static_cast<CharSetCvt*>(new CharSetCvtUTF8toShiftJis) : new CharSetCvtShiftJistoUTF8;
    case CharSetApi::EUCJP:
        return fromUTF8 ? static_cast<CharSetCvt*>(new CharSetCvtUTF8toEUCJP) : new CharSetCvtEUCJPtoUTF8;
    case CharSetApi::CP949:
        return fromUTF8 ? static_cast<CharSetCvt*>(new CharSetCvtUTF8toCp949) : new CharSetCvtCp949toUTF8;
    case CharSetApi::CP936:
        return fromUTF8 ? static_cast<CharSetCvt*>(new CharSetCvtUTF8toCp936) : new CharSetCvtCp936toUTF8;
    case CharSetApi::CP950:
        return fromUTF8 ? static_cast<CharSetCvt*>(new CharSetCvtUTF8toCp950) : new CharSetCvtCp950toUTF8;
    default:
        return nullptr;
    }
}

// --- Chinese and Korean ---

int CharSetCvtCptoUTF8::ConvertStep(const char*& ss, const char* se, char*& ts, char* te)
{
    utf8frame::Decode<CharSetCvt>(ss, se, ts, te, lastErr, lineCnt, charCnt, 0x80,
        [this](const uchar* s, const uchar* e, int& len, int& err) {
            // IsLeadByte is the only part of decoding that differs between these code pages. A
            // byte it refuses is looked up alone as a one-byte code, as 0xC9 is in cp949.
            return ReadDoubleByte(s, e, len, err, IsLeadByte(s[0]));
        },
        [this](uint32_t code) { return index[static_cast<uint16_t>(code)]; });
    return 0;
}

void CharSetCvtCptoUTF8::PrintMapping(int from, int to) const { PrintCodeFirst(from, to); }

void CharSetCvtCptoUTF8::PrintMap(int from, int to, int back) const { PrintCodeFirst(from, to, back); }

CharSetCvt* CharSetCvtCp936toUTF8::Duplicate() const { return new CharSetCvtCp936toUTF8; }
CharSetCvt* CharSetCvtCp936toUTF8::Reversed() const { return new CharSetCvtUTF8toCp936; }
// CharStepCN serves cp950 as well, while cp949 has a stepper of its own.
CharStep* CharSetCvtCp936toUTF8::NewCharStep(const char* pos) const { return new CharStepCN(pos); }

CharSetCvt* CharSetCvtCp949toUTF8::Duplicate() const { return new CharSetCvtCp949toUTF8; }
CharSetCvt* CharSetCvtCp949toUTF8::Reversed() const { return new CharSetCvtUTF8toCp949; }
CharStep* CharSetCvtCp949toUTF8::NewCharStep(const char* pos) const { return new CharStepCP949(pos); }

CharSetCvt* CharSetCvtCp950toUTF8::Duplicate() const { return new CharSetCvtCp950toUTF8; }
CharSetCvt* CharSetCvtCp950toUTF8::Reversed() const { return new CharSetCvtUTF8toCp950; }
CharStep* CharSetCvtCp950toUTF8::NewCharStep(const char* pos) const { return new CharStepCN(pos); }

int CharSetCvtUTF8toCp::ConvertStep(const char*& ss, const char* se, char*& ts, char* te)
{
    // The derived class chose the index in its constructor. There is no fallback here, so a
    // character absent from the table has no code.
    utf8frame::Encode<CharSetCvtFromUTF8>(ss, se, ts, te, lastErr, lineCnt, charCnt, streamStart, 0x80,
        [this](uint32_t v) { return CodeOf(v, index); }, PutDoubleByte);
    return 0;
}

void CharSetCvtUTF8toCp::PrintMapping(int from, int to) const { PrintValueFirst(from, to); }

void CharSetCvtUTF8toCp::PrintMap(int from, int to, int back) const { PrintValueFirst(from, to, back); }

CharSetCvt* CharSetCvtUTF8toCp936::Duplicate() const { return new CharSetCvtUTF8toCp936; }
CharSetCvt* CharSetCvtUTF8toCp936::Reversed() const { return new CharSetCvtCp936toUTF8; }

CharSetCvt* CharSetCvtUTF8toCp949::Duplicate() const { return new CharSetCvtUTF8toCp949; }
CharSetCvt* CharSetCvtUTF8toCp949::Reversed() const { return new CharSetCvtCp949toUTF8; }

CharSetCvt* CharSetCvtUTF8toCp950::Duplicate() const { return new CharSetCvtUTF8toCp950; }
CharSetCvt* CharSetCvtUTF8toCp950::Reversed() const { return new CharSetCvtCp950toUTF8; }

// --- Shift-JIS ---

CharSetCvt* CharSetCvtShiftJistoUTF8::Duplicate() const { return new CharSetCvtShiftJistoUTF8; }
CharSetCvt* CharSetCvtShiftJistoUTF8::Reversed() const { return new CharSetCvtUTF8toShiftJis; }
CharStep* CharSetCvtShiftJistoUTF8::NewCharStep(const char* pos) const { return new CharStepShiftJis(pos); }

int CharSetCvtShiftJistoUTF8::ConvertStep(const char*& ss, const char* se, char*& ts, char* te)
{
    // Bytes below 0x80 are ASCII in the table too, so they are copied.
    utf8frame::Decode<CharSetCvt>(ss, se, ts, te, lastErr, lineCnt, charCnt, 0x80,
        [](const uchar* s, const uchar* e, int& len, int& err) {
            return ReadDoubleByte(s, e, len, err, SjisLead(s[0]));
        },
        [](uint32_t code) {
            // The table takes precedence; only a code it lacks is tried as user-defined, and that
            // may still yield kMissing.
            uint16_t u = SjisDecoding()[static_cast<uint16_t>(code)];
            return u != kMissing ? u : SjisUserToUnicode(code);
        });
    return 0;
}

void CharSetCvtShiftJistoUTF8::PrintMapping(int from, int to) const { PrintCodeFirst(from, to); }

void CharSetCvtShiftJistoUTF8::PrintMap(int from, int to, int back) const { PrintCodeFirst(from, to, back); }

CharSetCvt* CharSetCvtUTF8toShiftJis::Duplicate() const { return new CharSetCvtUTF8toShiftJis; }
CharSetCvt* CharSetCvtUTF8toShiftJis::Reversed() const { return new CharSetCvtShiftJistoUTF8; }

int CharSetCvtUTF8toShiftJis::ConvertStep(const char*& ss, const char* se, char*& ts, char* te)
{
    utf8frame::Encode<CharSetCvtFromUTF8>(ss, se, ts, te, lastErr, lineCnt, charCnt, streamStart, 0x80,
        [](uint32_t v) {
            // Same order as in decoding: U+E000, if the table has no entry for it, becomes 0xF040.
            long code = CodeOf(v, SjisEncoding());
            return code >= 0 ? code : SjisUserFromUnicode(v);
        },
        PutDoubleByte);
    return 0;
}

void CharSetCvtUTF8toShiftJis::PrintMapping(int from, int to) const { PrintValueFirst(from, to); }

void CharSetCvtUTF8toShiftJis::PrintMap(int from, int to, int back) const { PrintValueFirst(from, to, back); }

// --- EUC-JP ---

CharSetCvt* CharSetCvtEUCJPtoUTF8::Duplicate() const { return new CharSetCvtEUCJPtoUTF8; }
CharSetCvt* CharSetCvtEUCJPtoUTF8::Reversed() const { return new CharSetCvtUTF8toEUCJP; }
CharStep* CharSetCvtEUCJPtoUTF8::NewCharStep(const char* pos) const { return new CharStepEUCJP(pos); }

int CharSetCvtEUCJPtoUTF8::ConvertStep(const char*& ss, const char* se, char*& ts, char* te)
{
    // 0x7F and every byte above begin a multi-byte code.
    utf8frame::Decode<CharSetCvt>(ss, se, ts, te, lastErr, lineCnt, charCnt, 0x7F,
        [](const uchar* s, const uchar* e, int& len, int& err) -> long {
            // Only 0x8F starts a three-byte sequence; 0x8E and the other bytes that get here take
            // two. The length has to be settled before the test for a cut-off source, which
            // protects the reads of s[1] and s[2].
            len = s[0] == 0x8F ? 3 : 2;
            if (e - s < len) {
                err = PARTIAL;
                return -1;
            }
            // Only bytes of the code's own range may follow a prefix: a
            // 7-bit byte there would otherwise decode as another code.
            if (s[0] == 0x8E)
                return s[1] >= 0xA1 && s[1] <= 0xDF ? s[1] : -1;
            if (s[0] == 0x8F) {
                if (s[1] < 0xA1 || s[1] > 0xFE || s[2] < 0xA1 || s[2] > 0xFE)
                    return -1;
                // Removing both high bits keeps JIS X 0212 apart from JIS X 0208 in a single
                // 16-bit code space: 0x8F 0xB0 0xA1 becomes 0x3021, while 0xB0 0xA1 stays 0xB0A1.
                // The range test above keeps the result between 0x2121 and 0x7E7E.
                return ((s[1] << 8) | s[2]) - 0x8080;
            }
            // The trail is not checked here, so a bad pair has to fail in the lookup.
            // EucUserToUnicode rejects 0xF541, for example, because its cell is below 0xA1.
            return (s[0] << 8) | s[1];
        },
        [](uint32_t code) {
            // The table must come first, since some user-defined rows also contain table
            // characters.
            uint16_t u = EucDecoding()[static_cast<uint16_t>(code)];
            return u != kMissing ? u : EucUserToUnicode(code);
        });
    return 0;
}

void CharSetCvtEUCJPtoUTF8::PrintMapping(int from, int to) const
{
    char code[16];
    EucText(from, code);
    DebugOutput::Printf("%s -> U+%04x\n", code, to & 0xFFFF);
}

void CharSetCvtEUCJPtoUTF8::PrintMap(int from, int to, int back) const
{
    // Two buffers, because both texts are arguments of the same Printf call.
    char code[16], backCode[16];
    EucText(from, code);
    if (back == 0xFFFE) {
        DebugOutput::Printf("%s -> U+%04x -> unknown\n", code, to & 0xFFFF);
    } else {
        EucText(back, backCode);
        DebugOutput::Printf("%s -> U+%04x -> %s\n", code, to & 0xFFFF, backCode);
    }
}

CharSetCvt* CharSetCvtUTF8toEUCJP::Duplicate() const { return new CharSetCvtUTF8toEUCJP; }
CharSetCvt* CharSetCvtUTF8toEUCJP::Reversed() const { return new CharSetCvtEUCJPtoUTF8; }

int CharSetCvtUTF8toEUCJP::ConvertStep(const char*& ss, const char* se, char*& ts, char* te)
{
    // Up to 0x20 bytes are copied; ASCII above is the table's identity, so
    // it is copied too, but U+007F has no code.
    utf8frame::Encode<CharSetCvtFromUTF8>(ss, se, ts, te, lastErr, lineCnt, charCnt, streamStart, 0x7F,
        [](uint32_t v) {
            long code = CodeOf(v, EucEncoding());
            if (code >= 0)
                return code;
            // Rows 0xF9..0xFC also hold table characters: a user-defined
            // character whose cell one of them takes has no code of its own.
            code = EucUserFromUnicode(v);
            // Decoding prefers the table, so a code it already holds would come back as a
            // different character. Such a character is reported as having no code.
            if (code >= 0 && CodeOf(static_cast<uint32_t>(code), EucDecoding()) >= 0)
                return -1L;
            return code;
        },
        [](uint32_t code, char*& t, char* te) {
            // Every multi-byte form asks for one byte more than it writes: three for a pair, four
            // for a JIS X 0212 code. Each test precedes the first write, so a refusal never leaves
            // a stray prefix behind.
            long room = te - t;
            if (code <= 0xFF) {
                if (code >= 0xA1 && code <= 0xDF) {
                    if (room < 3)
                        return false;
                    *t++ = static_cast<char>(0x8E);
                }
                // 0xA0 and 0xFD..0xFF stand for themselves.
                *t++ = static_cast<char>(code);
                return true;
            }
            // A high byte below 0xA1 marks a 7-bit JIS X 0212 code. Adding 0x8080 undoes the
            // subtraction made in decoding: 0x3021 is written as 0x8F 0xB0 0xA1.
            if ((code >> 8) < 0xA1) {
                if (room < 4)
                    return false;
                *t++ = static_cast<char>(0x8F);
                code += 0x8080;
            } else if (room < 3) {
                return false;
            }
            *t++ = static_cast<char>(code >> 8);
            *t++ = static_cast<char>(code & 0xFF);
            return true;
        });
    return 0;
}

void CharSetCvtUTF8toEUCJP::PrintMapping(int from, int to) const
{
    char code[16];
    // In this direction the target is the EUC-JP code, and the source is the Unicode value.
    EucText(to, code);
    DebugOutput::Printf("U+%04x -> %s\n", from & 0xFFFF, code);
}

void CharSetCvtUTF8toEUCJP::PrintMap(int from, int to, int back) const
{
    char code[16];
    EucText(to, code);
    // Here back is a Unicode value, so it is printed directly and needs no second EucText.
    if (back == 0xFFFE)
        DebugOutput::Printf("U+%04x -> %s -> unknown\n", from & 0xFFFF, code);
    else
        DebugOutput::Printf("U+%04x -> %s -> U+%04x\n", from & 0xFFFF, code, back & 0xFFFF);
}
