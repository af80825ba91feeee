// FormatMessageW of the system codes the library shows, with the flags it
// uses: from the system, no inserts, one line.
#include <gtest/gtest.h>

#include <string>

#include "platform/win32/errortext.h"
#include "tests/win32/conformance.h"

using conformance::Narrow;
using conformance::WString;

namespace {

// The width mask turns the line breaks inside a message into blanks, which gives the single line.
// Ignoring inserts leaves sequences such as %1 as they are, so no argument list is needed.
constexpr DWORD kFlags = FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS | FORMAT_MESSAGE_MAX_WIDTH_MASK;

// A failed call returns 0 and so gives an empty string. Characters outside ASCII come back as '?'.
std::string Text(DWORD code, DWORD flags = kFlags)
{
    WCHAR buffer[512];
    const DWORD n = FormatMessageW(flags, nullptr, code, LANG_USER_DEFAULT, buffer, 512, nullptr);
    return Narrow(WString(buffer, n));
}

// With the width mask a message can end in a blank: "Access is denied. " becomes "Access is
// denied."
std::string Trimmed(std::string s)
{
    while (!s.empty() && (s.back() == ' ' || s.back() == '\r' || s.back() == '\n'))
        s.pop_back();
    return s;
}

// File and Winsock codes are both looked up in the system's table. Only the form is checked here,
// not the wording.
TEST(ErrorText, OneLineOfTheSystemsText)
{
    const DWORD codes[] = {ERROR_FILE_NOT_FOUND, ERROR_ACCESS_DENIED, ERROR_SHARING_VIOLATION, ERROR_DISK_FULL,
                           WSAECONNREFUSED,      WSAETIMEDOUT,        WSAHOST_NOT_FOUND};
    for (DWORD code : codes) {
        if (code == WSAETIMEDOUT && conformance::UnderWine())
            continue;  // Wine's message table has no text for it
        const std::string text = Text(code);
        // Trimmed first, so a text of nothing but blanks counts as empty.
        EXPECT_FALSE(Trimmed(text).empty()) << code;
        EXPECT_EQ(text.find_first_of("\r\n"), std::string::npos) << code << ": " << text;
    }
}

TEST(ErrorText, TheTextsOfWindows)
{
    // The wording below is compared exactly, apart from trailing blanks and line breaks.
    SKIP_UNDER_WINE("its message table words many system texts its own way (\"File not found.\")");
    const struct {
        DWORD code;
        const char* text;
    } cases[] = {
        {ERROR_FILE_NOT_FOUND, "The system cannot find the file specified."},
        {ERROR_PATH_NOT_FOUND, "The system cannot find the path specified."},
        {ERROR_ACCESS_DENIED, "Access is denied."},
        {ERROR_SHARING_VIOLATION, "The process cannot access the file because it is being used by another process."},
        {WSAECONNREFUSED, "No connection could be made because the target machine actively refused it."},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Trimmed(Text(c.code)), c.text);
}

TEST(ErrorText, UnknownCodesAndShortBuffers)
{
    WCHAR buffer[512];
    SetLastError(0);
    EXPECT_EQ(FormatMessageW(kFlags, nullptr, 0x2FFFFFFF, LANG_USER_DEFAULT, buffer, 512, nullptr), 0u);
    EXPECT_EQ(GetLastError(), ERROR_MR_MID_NOT_FOUND);
    SetLastError(0);
    // Four units cannot hold the text, and the call fails instead of cutting it short.
    EXPECT_EQ(FormatMessageW(kFlags, nullptr, ERROR_ACCESS_DENIED, LANG_USER_DEFAULT, buffer, 4, nullptr), 0u);
    EXPECT_EQ(GetLastError(), ERROR_INSUFFICIENT_BUFFER);
    char narrow[512];
    const DWORD n = FormatMessageA(kFlags, nullptr, ERROR_ACCESS_DENIED, LANG_USER_DEFAULT, narrow, 512, nullptr);
    // Text() narrows the wide message, so the two agree as long as the message is ASCII.
    EXPECT_EQ(std::string(narrow, n), Text(ERROR_ACCESS_DENIED));
}

}  // namespace
