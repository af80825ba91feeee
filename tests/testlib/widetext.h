// UTF-8 and UTF-16 for testlib's Win32 calls (Windows build only).
#pragma once

#ifdef _WIN32

#include <windows.h>

#include <string>

namespace testlib {

inline std::wstring Wide(const std::string& text)
{
    // UTF-16 never needs more units than UTF-8 has bytes, so this always fits; empty text makes
    // the call return 0 and gives an empty result.
    std::wstring out(text.size() + 1, L'\0');
    int n = MultiByteToWideChar(CP_UTF8, 0, text.c_str(), int(text.size()), out.data(), int(out.size()));
    out.resize(size_t(n > 0 ? n : 0));
    return out;
}

inline std::string Narrow(const std::wstring& text)
{
    // The first call only measures; the second fills a buffer of that size.
    int n = WideCharToMultiByte(CP_UTF8, 0, text.c_str(), int(text.size()), nullptr, 0, nullptr, nullptr);
    std::string out(size_t(n > 0 ? n : 0), '\0');
    WideCharToMultiByte(CP_UTF8, 0, text.c_str(), int(text.size()), out.data(), n, nullptr, nullptr);
    return out;
}

}  // namespace testlib

#endif  // _WIN32
