// Converters between UTF-8 and the single-byte character sets: ISO 8859-1
// by arithmetic, fifteen code pages by table.
#pragma once

#include "support/charset/charsetcvt.h"

class CharSetIndex;

// One 8-bit code page. Bytes below 0x80 are ASCII and not in the tables.
struct SimpleCharSetTable {
    const CharSetPair* reverse;  // {Unicode value, byte}, sorted by value
    int reverseCount;
    const uint16_t* forward;     // per byte from firstByte to 0xFF; U+FFFD where unmapped
    int firstByte;               // 0x80 or 0xA0

    static constexpr int Count = 15;
    // The table index of a character set number; -1 when it has no table.
    static int ForSet(int set);
};

// The tables, indexed by table number (generated data).
extern const SimpleCharSetTable SimpleCharSetTables[SimpleCharSetTable::Count];

class CharSetCvt8859_1toUTF8 : public CharSetCvt {
public:
    CharSetCvt* Duplicate() const override;
    CharSetCvt* Reversed() const override;
    int ConvertStep(const char*& ss, const char* se, char*& ts, char* te) override;
};

class CharSetCvtUTF8to8859_1 : public CharSetCvtFromUTF8 {
public:
    CharSetCvt* Duplicate() const override;
    CharSetCvt* Reversed() const override;
    int ConvertStep(const char*& ss, const char* se, char*& ts, char* te) override;
};

class CharSetCvtSimpletoUTF8 : public CharSetCvt {
public:
    explicit CharSetCvtSimpletoUTF8(int table) : table(&SimpleCharSetTables[table]) {}
    CharSetCvt* Duplicate() const override;
    CharSetCvt* Reversed() const override;
    int ConvertStep(const char*& ss, const char* se, char*& ts, char* te) override;

private:
    const SimpleCharSetTable* table;
};

class CharSetCvtUTF8toSimple : public CharSetCvtFromUTF8 {
public:
    explicit CharSetCvtUTF8toSimple(int table);
    CharSetCvt* Duplicate() const override;
    CharSetCvt* Reversed() const override;
    int ConvertStep(const char*& ss, const char* se, char*& ts, char* te) override;

private:
    int Index() const { return static_cast<int>(table - SimpleCharSetTables); }

    const SimpleCharSetTable* table;
    // The table's reverse pairs as a direct index, shared by its converters.
    const CharSetIndex& reverse;
};
