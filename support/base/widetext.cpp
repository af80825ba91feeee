#include "support/base/widetext.h"

#include <algorithm>
#include <climits>
#include <cstdint>

namespace {

// One converter call pattern for both directions: measure strictly, and
// convert again with replacement when the strict pass refuses the input.
template <typename In, typename Out, typename Call>
bool Convert(std::basic_string_view<In> in, std::basic_string<Out>& out, DWORD strictFlag, Call convert)
{
    out.clear();
    if (in.empty())
        return true;
    if (in.size() > INT_MAX)
        return false;
    const int length = static_cast<int>(in.size());
    bool wellFormed = true;
    int needed = convert(strictFlag, in.data(), length, nullptr, 0);
    if (needed == 0) {
        wellFormed = false;
        needed = convert(0, in.data(), length, nullptr, 0);
    }
    out.resize(static_cast<size_t>(needed));
    convert(wellFormed ? strictFlag : 0, in.data(), length, out.data(), needed);
    return wellFormed;
}

// Plain ASCII, the common case of a name, is the same units either way:
// copied without the two converter calls.
template <typename In, typename Out>
bool CopyAscii(std::basic_string_view<In> in, std::basic_string<Out>& out)
{
    for (const In c : in)
        if (static_cast<uint32_t>(c) >= 0x80)
            return false;
    // Sized first: an assign from another unit type's iterators goes
    // through a temporary string.
    out.resize(in.size());
    std::copy(in.begin(), in.end(), out.begin());
    return true;
}

}  // namespace

bool ToWide(std::string_view utf8, WideString& out)
{
    if (CopyAscii(utf8, out))
        return true;
    return Convert<char, WCHAR>(utf8, out, MB_ERR_INVALID_CHARS,
                                [](DWORD flags, const char* in, int length, WCHAR* to, int size) {
                                    return MultiByteToWideChar(CP_UTF8, flags, in, length, to, size);
                                });
}

bool FromWide(WideView wide, std::string& out)
{
    if (CopyAscii(wide, out))
        return true;
    return Convert<WCHAR, char>(wide, out, WC_ERR_INVALID_CHARS,
                                [](DWORD flags, const WCHAR* in, int length, char* to, int size) {
                                    return WideCharToMultiByte(CP_UTF8, flags, in, length, to, size, nullptr,
                                                               nullptr);
                                });
}
