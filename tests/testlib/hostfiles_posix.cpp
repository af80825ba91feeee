/*
 * Asks the system about a path or changes it, with one POSIX call per function and no state
 * between them. A failed call comes back as a default HostStat, false or an empty string;
 * ChmodHost reports nothing.
 */
#ifndef _WIN32

#include "testlib/hostfiles.h"

#include <sys/stat.h>
#include <unistd.h>

namespace testlib {

HostStat StatHost(const std::string& path)
{
    struct stat st;
    HostStat out;
    if (::lstat(path.c_str(), &st) != 0)
        return out;
    out.exists = true;
    out.directory = S_ISDIR(st.st_mode);
    out.link = S_ISLNK(st.st_mode);
    // The mask drops the file type and keeps the permission, set-id and sticky bits: 0100644
    // becomes 0644.
    out.mode = st.st_mode & 07777;
    out.size = st.st_size;
    out.mtimeSeconds = st.st_mtim.tv_sec;
    out.mtimeNanoseconds = st.st_mtim.tv_nsec;
    return out;
}

bool MakeDir(const std::string& path, unsigned mode) { return ::mkdir(path.c_str(), mode) == 0; }

bool MakeSymlink(const std::string& target, const std::string& link)
{
    return ::symlink(target.c_str(), link.c_str()) == 0;
}

std::string ReadLink(const std::string& path)
{
    char buf[4096];
    ssize_t n = ::readlink(path.c_str(), buf, sizeof buf);
    // readlink ends the text with no zero byte, so n gives its length.
    return n > 0 ? std::string(buf, size_t(n)) : std::string();
}

void ChmodHost(const std::string& path, unsigned mode) { ::chmod(path.c_str(), mode); }

}  // namespace testlib

#endif  // !_WIN32
