// The numbered character sets and their names, the choice of one from the
// console or ANSI code page, and the character set in effect for a thread.
#pragma once

class CharSetApi {
public:
    // The character set numbers; their order is fixed.
    enum CharSet {
        NONE = 0,
        UTF8 = 1,
        ISO8859_1 = 2,
        UTF16_NOBOM = 3,
        SHIFTJIS = 4,
        EUCJP = 5,
        WINANSI = 6,
        WINOEM = 7,
        MACOSROMAN = 8,
        ISO8859_15 = 9,
        ISO8859_5 = 10,
        KOI8_R = 11,
        CP1251 = 12,
        UTF16LE = 13,
        UTF16BE = 14,
        UTF16LE_BOM = 15,
        UTF16BE_BOM = 16,
        UTF16 = 17,
        UTF8_BOM = 18,
        UTF32_NOBOM = 19,
        UTF32LE = 20,
        UTF32BE = 21,
        UTF32LE_BOM = 22,
        UTF32BE_BOM = 23,
        UTF32 = 24,
        UTF8UNCHECKED = 25,
        UTF8UNCHECKED_BOM = 26,
        CP949 = 27,
        CP936 = 28,
        CP950 = 29,
        CP850 = 30,
        CP858 = 31,
        CP1253 = 32,
        CP737 = 33,
        ISO8859_7 = 34,
        CP1250 = 35,
        CP852 = 36,
        ISO8859_2 = 37,
    };

    static int Count() { return 38; }
    // The set's name, or null outside 0..37.
    static const char* Name(int set);
    // The set named exactly (case matters); "auto" is FromCodePage; -1 when unknown.
    static int Lookup(const char* name);
    // The set of the console input code page, or of the ANSI code page when
    // there is no console; -1 when the code page has no set.
    static int FromCodePage();
    static int FromCodePage(unsigned codePage);
    static bool IsUnicode(int set);
};

// The character set in which the library exchanges text with the operating
// system: one process value, overridden per thread once the thread asks.
class ProcessCharSet {
public:
    static int Get();
    static void Set(int set);
    // Switches the calling thread's override on or off; either way the
    // thread value restarts from the process value.
    static void SetThreadLocal(bool on);
};
