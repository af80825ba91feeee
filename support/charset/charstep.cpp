/*
 * Finds where the next character begins from the lead byte at the current position. The
 * byte-oriented steppers turn that byte into a count of following bytes and let Over do the move,
 * while the UTF-16 one compares whole units. Following bytes are tested only for NUL, not for
 * being valid trail bytes.
 */
#include "support/charset/charstep.h"

#include "support/charset/charsetapi.h"

namespace {

inline unsigned Byte(const char* p) { return static_cast<unsigned char>(*p); }

// Moves over a lead byte and up to `more` following bytes, stopping on a 0.
inline const char* Over(const char* p, int more)
{
    // The first byte is passed without a test, so the caller must make sure the position is not
    // already at the final NUL.
    ++p;
    while (more-- > 0 && *p)
        ++p;
    return p;
}

}  // namespace

CharStep* CharStep::Create(const char* pos, int charSet)
{
    // The caller owns the stepper returned. A set given its own stepper here must also be listed
    // in OneBytePerChar.
    switch (charSet) {
    case CharSetApi::UTF8: return new CharStepUTF8(pos);
    case CharSetApi::SHIFTJIS: return new CharStepShiftJis(pos);
    case CharSetApi::EUCJP: return new CharStepEUCJP(pos);
    case CharSetApi::CP949: return new CharStepCP949(pos);
    case CharSetApi::CP936:
    case CharSetApi::CP950: return new CharStepCN(pos);
    default: return new CharStep(pos);
    }
}

bool CharStep::OneBytePerChar(int charSet)
{
    switch (charSet) {
    case CharSetApi::UTF8:
    case CharSetApi::SHIFTJIS:
    case CharSetApi::EUCJP:
    case CharSetApi::CP949:
    case CharSetApi::CP936:
    case CharSetApi::CP950: return false;
    default: return true;
    }
}

const char* CharStepUTF8::Next()
{
    unsigned c = Byte(ptr);
    // A stray trail byte (80..BF) counts as one character. The lead E3 gives 2, so E3 81 82 moves
    // three bytes.
    int more = c < 0xC0 ? 0 : c < 0xE0 ? 1 : c < 0xF0 ? 2 : c < 0xF8 ? 3 : c < 0xFC ? 4 : c < 0xFE ? 5 : 0;
    // A truncated sequence ends at the NUL instead of running past it.
    return ptr = Over(ptr, more);
}

const char* CharStepShiftJis::Next()
{
    unsigned c = Byte(ptr);
    // A1..DF, between the two lead ranges, are single-byte katakana.
    bool lead = (c >= 0x81 && c <= 0x9F) || (c >= 0xE0 && c <= 0xEF);
    return ptr = Over(ptr, lead ? 1 : 0);
}

const char* CharStepEUCJP::Next()
{
    unsigned c = Byte(ptr);
    int more = c == 0x8F ? 2 : (c == 0x8E || (c >= 0xA1 && c <= 0xFE)) ? 1 : 0;
    return ptr = Over(ptr, more);
}

const char* CharStepCP949::Next()
{
    unsigned c = Byte(ptr);
    bool lead = c >= 0x81 && c <= 0xFD && c != 0xC9;
    return ptr = Over(ptr, lead ? 1 : 0);
}

const char* CharStepCN::Next()
{
    unsigned c = Byte(ptr);
    return ptr = Over(ptr, c >= 0x81 && c <= 0xFE ? 1 : 0);
}

const char* CharStepUTF16::Next()
{
    auto unit = [this](const char* p) {
        unsigned a = Byte(p), b = Byte(p + 1);
        return bigEndian ? (a << 8) | b : (b << 8) | a;
    };
    unsigned u = unit(ptr);
    // D83D followed by DE00 moves four bytes; a high surrogate with no low one after it moves two.
    if (u >= 0xD800 && u <= 0xDBFF) {
        unsigned v = unit(ptr + 2);
        if (v >= 0xDC00 && v <= 0xDFFF)
            return ptr += 4;
    }
    return ptr += 2;
}
