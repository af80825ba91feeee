// The converter between UTF-8 and another character set: one incremental
// step, and the whole-buffer conversions built on it. The base class is the
// copy converter; the concrete converters live in charsetcvtutf.h,
// charsetcvt8bit.h and (for the double-byte code pages) their own headers.
#pragma once

#include <cstdint>
#include <memory>

#include "support/charset/charsetapi.h"
#include "support/charset/charsetpair.h"

class CharStep;

class CharSetCvt : public CharSetApi {
public:
    // Error states.
    enum { NONE = 0, NOMAPPING = 1, PARTIAL = 2 };

    CharSetCvt() = default;
    virtual ~CharSetCvt();
    CharSetCvt(const CharSetCvt&) = delete;
    CharSetCvt& operator=(const CharSetCvt&) = delete;

    virtual CharSetCvt* Duplicate() const;
    virtual CharSetCvt* Reversed() const;
    // Converts whole characters from [ss, se) into [ts, te), advancing both
    // cursors; the outcome is in the error state. Always returns 0.
    virtual int ConvertStep(const char*& ss, const char* se, char*& ts, char* te);
    virtual int LastError() const { return lastErr; }
    virtual void ClearError() { lastErr = NONE; }
    // Whole-buffer conversions; every result is followed by two zero bytes
    // that *outLength does not count. Null on failure (see LastError).
    virtual char* ConvertToNew(const char* text, int length, int* outLength);
    virtual char* ConvertToOwn(const char* text, int length, int* outLength);
    virtual char* ConvertToOwnLossy(const char* text, int length, int* outLength);
    virtual void RestartBOM() {}
    virtual void PrintMapping(int from, int to) const;
    virtual void PrintMap(int from, int to, int back) const;
    virtual CharStep* NewCharStep(const char* pos) const;

    // The converter between UTF-8 and another set, or null for a pair
    // without one. The caller owns it.
    static CharSetCvt* Create(int from, int to);

    // The `to` of the pair whose `from` is key in a table sorted by `from`.
    static uint16_t TableLookup(uint16_t key, const CharSetPair* table, int count, uint16_t missing);

    int LineCount() const { return lineCnt; }
    int CharCount() const { return charCnt; }
    void SetLineCount(int n) { lineCnt = n; }
    void SetCharCount(int n) { charCnt = n; }

protected:
    // What a conversion changes besides the error state; a retry of a
    // whole-buffer conversion starts again from the state saved before it.
    struct State {
        int lines;
        int chars;
        int streamStart;
        bool markWritten;
        int order;
    };
    virtual void SaveState(State& s) const;
    virtual void RestoreState(const State& s);

    // Writes "?" in the target encoding for a character the lossy conversion
    // skips; false when it does not fit.
    virtual bool WriteSubstitute(char*& ts, char* te);

    void CountChar(uint32_t c)
    {
        if (c == '\n') {
            ++lineCnt;
            charCnt = 0;
        } else {
            ++charCnt;
        }
    }

    int lastErr = NONE;
    int lineCnt = 1;
    int charCnt = 0;

private:
    char* Convert(const char* text, int length, int* outLength, bool lossy);
    // Past the character at s that the lossy conversion replaces.
    const char* SkipCharacter(const char* s, const char* end) const;

    std::unique_ptr<char[]> own;
    int ownSize = 0;
};

// Base of every converter whose source is UTF-8.
class CharSetCvtFromUTF8 : public CharSetCvt {
public:
    void RestartBOM() override;
    CharStep* NewCharStep(const char* pos) const override;

    // Decodes the well-formed UTF-8 character at s (s < e) into *value and
    // returns its length, at most maxLength; otherwise returns 0 and sets
    // *err: NOMAPPING for a malformed sequence (bad lead or continuation
    // byte, overlong form, surrogate, value past U+10FFFF) or one longer than
    // maxLength, PARTIAL when the source ends inside a character.
    static inline int DecodeUTF8(const unsigned char* s, const unsigned char* e, uint32_t* value, int maxLength,
                                 int* err);

protected:
    void SaveState(State& s) const override;
    void RestoreState(const State& s) override;
    bool WriteSubstitute(char*& ts, char* te) override;

    // Set by RestartBOM; cleared by the first converted character.
    int streamStart = 0;
    // The byte-order mark of this stream has been written.
    bool markWritten = false;
};

// Converters between UTF-8 and the double-byte code pages ("shiftjis",
// "eucjp", "cp949", "cp936", "cp950"); null while none is built.
CharSetCvt* CreateDoubleByteCvt(int set, bool fromUTF8);

inline int CharSetCvtFromUTF8::DecodeUTF8(const unsigned char* s, const unsigned char* e, uint32_t* value,
                                          int maxLength, int* err)
{
    unsigned c = s[0];
    if (c < 0x80) {
        *value = c;
        return 1;
    }
    int len;
    unsigned lo = 0x80, hi = 0xBF;
    if (c < 0xC2) {
        *err = NOMAPPING;  // continuation byte, or the lead of an overlong form
        return 0;
    } else if (c < 0xE0) {
        len = 2;
    } else if (c < 0xF0) {
        len = 3;
        if (c == 0xE0)
            lo = 0xA0;
        else if (c == 0xED)
            hi = 0x9F;
    } else if (c < 0xF5) {
        len = 4;
        if (c == 0xF0)
            lo = 0x90;
        else if (c == 0xF4)
            hi = 0x8F;
    } else {
        *err = NOMAPPING;
        return 0;
    }
    const long avail = e - s;
    // The bytes present must be valid even when the character is cut short.
    if (avail > 1 && (s[1] < lo || s[1] > hi)) {
        *err = NOMAPPING;
        return 0;
    }
    for (int i = 2; i < len && i < avail; ++i) {
        if ((s[i] & 0xC0) != 0x80) {
            *err = NOMAPPING;
            return 0;
        }
    }
    if (avail < len) {
        *err = PARTIAL;
        return 0;
    }
    if (len > maxLength) {
        *err = NOMAPPING;
        return 0;
    }
    switch (len) {
    case 2:
        *value = ((c & 0x1F) << 6) | (s[1] & 0x3F);
        break;
    case 3:
        *value = ((c & 0x0F) << 12) | ((s[1] & 0x3F) << 6) | (s[2] & 0x3F);
        break;
    default:
        *value = ((c & 0x07) << 18) | ((s[1] & 0x3F) << 12) | ((s[2] & 0x3F) << 6) | (s[3] & 0x3F);
        break;
    }
    return len;
}
