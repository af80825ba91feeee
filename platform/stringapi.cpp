/*
 * Converts text between UTF-8 and UTF-16, each call checking its arguments, converting the whole
 * input and leaving the size rules to Deliver. Sizes count units of the output type, and a failure
 * returns 0.
 */
#include "platform/stringapi.h"

#include <cstring>
#include <string>

#include "platform/unicode.h"

namespace {

// Copies the converted text into out under the Win32 rules: a zero size
// reports the size needed, a short buffer fails with ERROR_INSUFFICIENT_BUFFER.
template <class Char, class Text>
int Deliver(const Text& converted, Char* out, int outSize)
{
    // Counts output units, not bytes or characters: the letter é takes two in UTF-8 and one in
    // UTF-16.
    int needed = static_cast<int>(converted.size());
    if (outSize == 0)
        return needed;
    if (outSize < 0 || !out) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    if (needed > outSize) {
        SetLastError(ERROR_INSUFFICIENT_BUFFER);
        return 0;
    }
    // No terminator is added here; the output ends in one only if the input included it.
    std::memcpy(out, converted.data(), converted.size() * sizeof(Char));
    return needed;
}

}  // namespace

int MultiByteToWideChar(UINT codePage, DWORD, LPCSTR text, int length, LPWSTR out, int outSize)
{
    if (codePage != CP_UTF8 || !text || length < -1) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    // With -1 the terminator is part of the input, so "abc" yields 4; an explicit length of 3
    // yields 3 and no terminator.
    std::string_view in = length == -1 ? std::string_view(text, std::strlen(text) + 1)
                                       : std::string_view(text, static_cast<std::size_t>(length));
    if (in.empty()) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    return Deliver(platform::Utf8ToUtf16(in), out, outSize);
}

int WideCharToMultiByte(UINT codePage, DWORD, LPCWSTR text, int length, LPSTR out, int outSize, LPCSTR,
                        BOOL* usedDefault)
{
    if (codePage != CP_UTF8 || !text || length < -1) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    if (usedDefault)
        *usedDefault = FALSE;
    std::size_t n = length == -1 ? platform::WideLength(text) + 1 : static_cast<std::size_t>(length);
    if (n == 0) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    return Deliver(platform::Utf16ToUtf8(std::u16string_view(text, n)), out, outSize);
}
