// Process-wide facts the file primitives rely on: the file-creation mask and
// whether this process may make symbolic links. Both are read once.
#include "support/files/fileprim.h"

#include <cstdlib>

#include "platform/win32/crtio.h"
#include "support/base/datetime.h"
#include "support/base/strbuf.h"

int ProcessUmask()
{
    // Read once: set to 0 and straight back.
    static const int mask = [] {
        const int mask = _umask(0);
        _umask(mask);
        return mask;
    }();
    return mask;
}

namespace {

thread_local bool probing = false;

void RemoveProbeLeftover(const StrPtr& link)
{
    int isDir = 0;
    if (IsLinkPath(link, &isDir, false, 0) == 1 && isDir)
        RemoveDirPath(link, false, 0);
    else
        UnlinkPath(link, false, 0);
}

}  // namespace

bool ProbeSymlinks()
{
    const char* temp = std::getenv("TEMP");
    if (!temp)
        return false;
    // Names of this process only: two processes probing together never
    // remove each other's link.
    StrBuf link, target;
    link << temp << "\\tarn_test_symlink_" << CurrentProcessId();
    target << temp << "\\tarn_test_target_" << CurrentProcessId();
    RemoveProbeLeftover(link);
    probing = true;
    int r = CreateSymlinkPath(target, link, false, 0);
    probing = false;
    // A system may report the link made and make nothing (Wine does): only
    // a link that is there counts.
    const bool made = r == 0 && IsLinkPath(link, nullptr, false, 0) == 1;
    RemoveProbeLeftover(link);
    return made;
}

bool SymlinksSupported()
{
    if (probing)
        return true;
    static const bool supported = ProbeSymlinks();
    return supported;
}
