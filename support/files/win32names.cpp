/*
 * Looks through a path for the first component that Win32 would not open as a plain file of that
 * name. FindWin32NameForm checks the whole path for a device prefix, drops a drive, then passes
 * the non-empty components in turn to FormOfComponent, whose first matching test decides the form.
 * The name in a finding is a view into the caller's path, so it is good only while that text lives
 * unchanged.
 */
#include "support/files/win32names.h"

#include <cstring>

#include "support/base/strbuf.h"

namespace {

bool IsSeparator(char c)
{
    return c == '\\' || c == '/';
}

bool EqualNoCase(std::string_view a, std::string_view b)
{
    return a.size() == b.size() && StrPtr::CompareFoldedN(a.data(), b.data(), static_cast<int>(a.size())) == 0;
}

// COM and LPT take a digit 1-9 or a superscript one, two or three (in
// UTF-8 or in the ANSI code page).
bool IsPortNumber(std::string_view n)
{
    if (n.size() == 1)
        return (n[0] >= '1' && n[0] <= '9') || n[0] == '\xB9' || n[0] == '\xB2' || n[0] == '\xB3';
    return n.size() == 2 && n[0] == '\xC2' && (n[1] == '\xB9' || n[1] == '\xB2' || n[1] == '\xB3');
}

// Win32 opens a device for these names, whatever extension follows and
// with blanks before it.
bool IsDeviceName(std::string_view name)
{
    // Only what precedes the first dot counts here: "NUL.tar.gz" gives "NUL", and "con .txt" gives
    // "con" once the blank is cut.
    std::string_view base = name.substr(0, name.find('.'));
    while (!base.empty() && base.back() == ' ')
        base.remove_suffix(1);
    if (EqualNoCase(name, "CONIN$") || EqualNoCase(name, "CONOUT$"))
        return true;
    for (const char* device : {"CON", "PRN", "AUX", "NUL"})
        if (EqualNoCase(base, device))
            return true;
    return base.size() >= 4 && (EqualNoCase(base.substr(0, 3), "COM") || EqualNoCase(base.substr(0, 3), "LPT")) &&
           IsPortNumber(base.substr(3));
}

bool HasBadCharacter(std::string_view name)
{
    for (const char c : name)
        if (static_cast<unsigned char>(c) < 0x20 || std::strchr("<>\"|?*", c))
            return true;
    return false;
}

Win32NameForm FormOfComponent(std::string_view name)
{
    // Tested first, since "." and ".." would otherwise count as names with a trailing dot.
    if (name == "." || name == "..")
        return Win32NameForm::Plain;
    if (HasBadCharacter(name))
        return Win32NameForm::BadCharacter;
    if (name.find(':') != std::string_view::npos)
        return Win32NameForm::Stream;
    if (name.back() == '.' || name.back() == ' ')
        return Win32NameForm::TrailingDot;
    if (IsDeviceName(name))
        return Win32NameForm::Device;
    return Win32NameForm::Plain;
}

}  // namespace

Win32NameFinding FindWin32NameForm(const StrPtr& path)
{
    std::string_view rest(path.Text(), static_cast<size_t>(path.Length()));
    // Must precede the split, which would report the '?' of "\\?\" as a bad character and pass the
    // '.' of "\\.\" as plain.
    if (rest.size() >= 4 && IsSeparator(rest[0]) && IsSeparator(rest[1]) && (rest[2] == '?' || rest[2] == '.') &&
        IsSeparator(rest[3]))
        return {Win32NameForm::Prefix, rest.substr(0, 4)};
    // With the drive's colon gone, a ':' that is left marks a stream: "C:a:b" leaves "a:b".
    if (rest.size() >= 2 && rest[1] == ':' && ((rest[0] | 0x20) >= 'a' && (rest[0] | 0x20) <= 'z'))
        rest.remove_prefix(2);
    while (!rest.empty()) {
        size_t end = 0;
        while (end < rest.size() && !IsSeparator(rest[end]))
            ++end;
        const std::string_view name = rest.substr(0, end);
        if (!name.empty())
            if (const Win32NameForm form = FormOfComponent(name); form != Win32NameForm::Plain)
                return {form, name};
        rest.remove_prefix(end < rest.size() ? end + 1 : end);
    }
    return {};
}
