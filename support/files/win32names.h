// Path forms that Win32 reads as something other than the file they seem
// to name. A server's path in one of these forms could reach a device, a
// stream or another file than the one named, so the client refuses it.
#pragma once

#include <string_view>

class StrPtr;

enum class Win32NameForm {
    Plain,
    Device,         // CON, PRN, AUX, NUL, COM1-9, LPT1-9, CONIN$, CONOUT$, with any extension
    TrailingDot,    // a name that ends in a dot or a blank, which Win32 drops
    Stream,         // "file:stream", "file::$DATA": a ':' past the drive
    Prefix,         // "\\?\" (names taken as they stand) or "\\.\" (devices)
    BadCharacter,   // < > " | ? * or a control character
};

struct Win32NameFinding {
    Win32NameForm form = Win32NameForm::Plain;
    std::string_view name;  // the component in that form
};

// The first form of the path that is not a plain file name. Components are
// split at both separators; "." and ".." are plain here.
Win32NameFinding FindWin32NameForm(const StrPtr& path);
