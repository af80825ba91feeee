// Converters between UTF-8 and the double-byte code pages: Simplified
// Chinese "cp936", Korean "cp949", Traditional Chinese "cp950", and the
// Japanese "shiftjis" (code page 932) and "eucjp" (eucJP-ms). The mappings
// are sorted tables of {from, to} pairs, looked up through their two-level
// indexes (charsetindex.h); the Japanese user-defined areas map
// to the private use area U+E000..U+E757 by arithmetic.
#pragma once

#include "support/charset/charsetcvt.h"
#include "support/charset/charsetindex.h"

// The tables, generated at build time by tools/gen_cjk_tables.py.
// ToUnicode tables are sorted by code, FromUnicode tables by Unicode value.
namespace cjktables {
const CharSetPair* Cp936ToUnicode();
int Cp936ToUnicodeCount();
const CharSetPair* Cp936FromUnicode();
int Cp936FromUnicodeCount();
const CharSetPair* Cp949ToUnicode();
int Cp949ToUnicodeCount();
const CharSetPair* Cp949FromUnicode();
int Cp949FromUnicodeCount();
const CharSetPair* Cp950ToUnicode();
int Cp950ToUnicodeCount();
const CharSetPair* Cp950FromUnicode();
int Cp950FromUnicodeCount();
const CharSetPair* ShiftJisToUnicode();
int ShiftJisToUnicodeCount();
const CharSetPair* ShiftJisFromUnicode();
int ShiftJisFromUnicodeCount();
const CharSetPair* EUCJPToUnicode();
int EUCJPToUnicodeCount();
const CharSetPair* EUCJPFromUnicode();
int EUCJPFromUnicodeCount();
}  // namespace cjktables

// Absent codes and characters look up as U+FFFD.
template <const CharSetPair* (*Table)(), int (*Count)()>
const CharSetIndex& CjkIndex()
{
    return IndexOf<Table, Count, 0xFFFD>();
}

// Chinese and Korean code pages to UTF-8.
class CharSetCvtCptoUTF8 : public CharSetCvt {
public:
    int ConvertStep(const char*& ss, const char* se, char*& ts, char* te) override;
    void PrintMapping(int from, int to) const override;
    void PrintMap(int from, int to, int back) const override;
    // The byte begins a two-byte code.
    virtual bool IsLeadByte(unsigned byte) const = 0;

protected:
    explicit CharSetCvtCptoUTF8(const CharSetIndex& index) : index(index) {}

    const CharSetIndex& index;
};

class CharSetCvtCp936toUTF8 : public CharSetCvtCptoUTF8 {
public:
    CharSetCvtCp936toUTF8() : CharSetCvtCptoUTF8(CjkIndex<cjktables::Cp936ToUnicode, cjktables::Cp936ToUnicodeCount>()) {}
    CharSetCvt* Duplicate() const override;
    CharSetCvt* Reversed() const override;
    CharStep* NewCharStep(const char* pos) const override;
    bool IsLeadByte(unsigned byte) const override { return byte >= 0x81 && byte <= 0xFE; }
};

class CharSetCvtCp949toUTF8 : public CharSetCvtCptoUTF8 {
public:
    CharSetCvtCp949toUTF8() : CharSetCvtCptoUTF8(CjkIndex<cjktables::Cp949ToUnicode, cjktables::Cp949ToUnicodeCount>()) {}
    CharSetCvt* Duplicate() const override;
    CharSetCvt* Reversed() const override;
    CharStep* NewCharStep(const char* pos) const override;
    bool IsLeadByte(unsigned byte) const override { return byte >= 0x81 && byte <= 0xFD && byte != 0xC9; }
};

class CharSetCvtCp950toUTF8 : public CharSetCvtCptoUTF8 {
public:
    CharSetCvtCp950toUTF8() : CharSetCvtCptoUTF8(CjkIndex<cjktables::Cp950ToUnicode, cjktables::Cp950ToUnicodeCount>()) {}
    CharSetCvt* Duplicate() const override;
    CharSetCvt* Reversed() const override;
    CharStep* NewCharStep(const char* pos) const override;
    bool IsLeadByte(unsigned byte) const override
    {
        return (byte >= 0xA1 && byte <= 0xC6) || (byte >= 0xC9 && byte <= 0xF9);
    }
};

// UTF-8 to the Chinese and Korean code pages.
class CharSetCvtUTF8toCp : public CharSetCvtFromUTF8 {
public:
    int ConvertStep(const char*& ss, const char* se, char*& ts, char* te) override;
    void PrintMapping(int from, int to) const override;
    void PrintMap(int from, int to, int back) const override;

protected:
    explicit CharSetCvtUTF8toCp(const CharSetIndex& index) : index(index) {}

    const CharSetIndex& index;
};

class CharSetCvtUTF8toCp936 : public CharSetCvtUTF8toCp {
public:
    CharSetCvtUTF8toCp936() : CharSetCvtUTF8toCp(CjkIndex<cjktables::Cp936FromUnicode, cjktables::Cp936FromUnicodeCount>()) {}
    CharSetCvt* Duplicate() const override;
    CharSetCvt* Reversed() const override;
};

class CharSetCvtUTF8toCp949 : public CharSetCvtUTF8toCp {
public:
    CharSetCvtUTF8toCp949() : CharSetCvtUTF8toCp(CjkIndex<cjktables::Cp949FromUnicode, cjktables::Cp949FromUnicodeCount>()) {}
    CharSetCvt* Duplicate() const override;
    CharSetCvt* Reversed() const override;
};

class CharSetCvtUTF8toCp950 : public CharSetCvtUTF8toCp {
public:
    CharSetCvtUTF8toCp950() : CharSetCvtUTF8toCp(CjkIndex<cjktables::Cp950FromUnicode, cjktables::Cp950FromUnicodeCount>()) {}
    CharSetCvt* Duplicate() const override;
    CharSetCvt* Reversed() const override;
};

class CharSetCvtShiftJistoUTF8 : public CharSetCvt {
public:
    CharSetCvt* Duplicate() const override;
    CharSetCvt* Reversed() const override;
    int ConvertStep(const char*& ss, const char* se, char*& ts, char* te) override;
    void PrintMapping(int from, int to) const override;
    void PrintMap(int from, int to, int back) const override;
    CharStep* NewCharStep(const char* pos) const override;
};

class CharSetCvtUTF8toShiftJis : public CharSetCvtFromUTF8 {
public:
    CharSetCvt* Duplicate() const override;
    CharSetCvt* Reversed() const override;
    int ConvertStep(const char*& ss, const char* se, char*& ts, char* te) override;
    void PrintMapping(int from, int to) const override;
    void PrintMap(int from, int to, int back) const override;
};

// EUC-JP codes: a byte below 0x80 is itself, a half-width katakana (0x8E
// prefix) its second byte, a JIS X 0208 code its two bytes, and a JIS X 0212
// code (0x8F prefix) its two bytes less 0x8080.
class CharSetCvtEUCJPtoUTF8 : public CharSetCvt {
public:
    CharSetCvt* Duplicate() const override;
    CharSetCvt* Reversed() const override;
    int ConvertStep(const char*& ss, const char* se, char*& ts, char* te) override;
    void PrintMapping(int from, int to) const override;
    void PrintMap(int from, int to, int back) const override;
    CharStep* NewCharStep(const char* pos) const override;
};

class CharSetCvtUTF8toEUCJP : public CharSetCvtFromUTF8 {
public:
    CharSetCvt* Duplicate() const override;
    CharSetCvt* Reversed() const override;
    int ConvertStep(const char*& ss, const char* se, char*& ts, char* te) override;
    void PrintMapping(int from, int to) const override;
    void PrintMap(int from, int to, int back) const override;
};
