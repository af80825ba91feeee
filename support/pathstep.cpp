/*
 * Steps through text by whole characters, judging the length from the lead byte, so that a later
 * byte equal to '\' is not taken for a separator. The charset number picks the rule; numbers
 * without a case step one byte.
 */
#include "support/pathstep.h"

int PathCharSetDefault() { return 0; }

const char* PathNextChar(const char* p, int charSet)
{
    unsigned char c = static_cast<unsigned char>(p[0]);
    unsigned char d = static_cast<unsigned char>(p[1]);
    switch (charSet) {
    case 1:
        if (c >= 0xC0 && c <= 0xDF) return p + 2;
        if (c >= 0xE0 && c <= 0xEF) return p + 3;
        if (c >= 0xF0 && c <= 0xF7) return p + 4;
        if (c >= 0xF8 && c <= 0xFB) return p + 5;
        if (c == 0xFC || c == 0xFD) return p + 6;
        return p + 1;
    case 4:
        // Bytes 0x81 0x5C make one step of two; a lead byte before the terminating zero steps one,
        // onto the zero.
        return ((c >= 0x81 && c <= 0x9F) || (c >= 0xE0 && c <= 0xEF)) && d ? p + 2 : p + 1;
    case 5:
        if (c == 0x8F) return !d ? p + 1 : !p[2] ? p + 2 : p + 3;
        return (c == 0x8E || c >= 0xA1) && c != 0xFF && d ? p + 2 : p + 1;
    case 27:
        return c >= 0x81 && c <= 0xFD && c != 0xC9 && d ? p + 2 : p + 1;
    case 28:
    case 29:
        return c >= 0x81 && c <= 0xFE && d ? p + 2 : p + 1;
    default:
        return p + 1;
    }
}

bool PathCharSetIsUnicode(int cs) { return cs == 1 || cs == 3 || (cs >= 13 && cs <= 26); }
