/*
 * Opens a file named in UTF-16 by converting the name to UTF-8, mapping it to a host path and
 * passing that to fopen with a narrowed mode string.
 */
#include "platform/crtio.h"

#include <cerrno>
#include <string>

#include "platform/drives.h"
#include "platform/unicode.h"

FILE* _wfopen(const WCHAR* name, const WCHAR* mode)
{
    if (!name || !mode) {
        errno = EINVAL;
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    bool ok = true;
    const std::string narrow = platform::Utf16ToUtf8(std::u16string_view(name, platform::WideLength(name)), &ok);
    std::string host;
    if (!ok) {
        errno = EINVAL;
        SetLastError(ERROR_INVALID_NAME);
        return nullptr;
    }
    if (!platform::HostPath(narrow, host)) {
        errno = ENOENT;
        return nullptr;
    }
    std::string how;
    // The mode is rebuilt one unit at a time: "rbN" becomes "rbe", and units of 0x80 or more are
    // dropped.
    for (const WCHAR* m = mode; *m; ++m) {
        if (*m == 'N')
            how += 'e';  // close-on-exec: no child inherits it
        else if (*m < 0x80)
            how += static_cast<char>(*m);
    }
    FILE* f = std::fopen(host.c_str(), how.c_str());
    if (!f)
        platform::SetLastErrorFromErrno(errno);
    return f;
}
