// Helpers shared by the character-set tests.
#pragma once

#include <memory>
#include <string>

#include "support/charset/charsetcvt.h"

namespace charsettest {

// On failure error holds the converter's last error and out is empty, except that error -1 marks a
// check made by these helpers, and out then names it. On success error still holds LastError, so a
// test can look at both.
struct Result {
    bool ok;
    std::string out;
    int error;
};

// Converts the whole text with ConvertToNew and checks the two zero bytes.
inline Result ToNew(CharSetCvt& cvt, const std::string& in)
{
    int len = -1;
    char* p = cvt.ConvertToNew(in.data(), static_cast<int>(in.size()), &len);
    if (!p)
        return {false, {}, cvt.LastError()};
    std::string out(p, len);
    // Reads two bytes past the text, so the buffer must hold at least len + 2 bytes, and this has
    // to come before the delete.
    bool zeros = p[len] == 0 && p[len + 1] == 0;
    delete[] p;
    if (!zeros)
        return {false, "missing terminator", -1};
    return {true, out, cvt.LastError()};
}

inline Result Convert(int from, int to, const std::string& in, bool restartBOM = false)
{
    std::unique_ptr<CharSetCvt> cvt(CharSetCvt::Create(from, to));
    if (!cvt)
        return {false, "no converter", -1};
    if (restartBOM)
        cvt->RestartBOM();
    return ToNew(*cvt, in);
}

inline std::string EncodeUTF8(uint32_t v)
{
    std::string s;
    if (v < 0x80) {
        s += static_cast<char>(v);
    } else if (v < 0x800) {
        s += static_cast<char>(0xC0 | (v >> 6));
        s += static_cast<char>(0x80 | (v & 0x3F));
    } else if (v < 0x10000) {
        // For example 0x20AC gives E2 82 AC. Surrogates and values above 0x10FFFF are not
        // rejected.
        s += static_cast<char>(0xE0 | (v >> 12));
        s += static_cast<char>(0x80 | ((v >> 6) & 0x3F));
        s += static_cast<char>(0x80 | (v & 0x3F));
    } else {
        s += static_cast<char>(0xF0 | (v >> 18));
        s += static_cast<char>(0x80 | ((v >> 12) & 0x3F));
        s += static_cast<char>(0x80 | ((v >> 6) & 0x3F));
        s += static_cast<char>(0x80 | (v & 0x3F));
    }
    return s;
}

inline std::string Hex(const std::string& s)
{
    static const char digits[] = "0123456789ABCDEF";
    std::string h;
    // The unsigned type keeps bytes from 0x80 up from becoming negative indexes.
    for (unsigned char c : s) {
        h += digits[c >> 4];
        h += digits[c & 15];
    }
    return h;
}

inline std::string FromHex(const std::string& h)
{
    std::string s;
    // An odd last digit is dropped, so a lone "-" gives an empty string without reaching stoi,
    // which throws on it.
    for (size_t i = 0; i + 1 < h.size(); i += 2)
        s += static_cast<char>(std::stoi(h.substr(i, 2), nullptr, 16));
    return s;
}

}  // namespace charsettest
