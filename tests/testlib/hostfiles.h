// The host file calls the tests make beside the library's own: folders,
// symbolic links and what a path is, with a link itself looked at and not
// followed. POSIX calls on Linux; on Windows their Win32 counterparts, with
// POSIX-like modes (read-only is the absence of the write bits).
#pragma once

#include <cstdint>
#include <string>

namespace testlib {

struct HostStat {
    bool exists = false;
    bool directory = false;
    bool link = false;
    unsigned mode = 0;  // permission bits
    std::int64_t size = 0;
    std::int64_t mtimeSeconds = 0;
    long mtimeNanoseconds = 0;
};

// Facts of the path itself (a link is not followed).
HostStat StatHost(const std::string& path);
inline bool ExistsHost(const std::string& path) { return StatHost(path).exists; }

// Makes a folder (its mode where the host has modes). True when made.
bool MakeDir(const std::string& path, unsigned mode = 0777);

// Makes a symbolic link at `link` holding `target` as given. True when made.
bool MakeSymlink(const std::string& target, const std::string& link);

// The text a symbolic link holds; empty when it is none.
std::string ReadLink(const std::string& path);

// Sets the permission bits (on Windows only the write bits count: the
// read-only attribute).
void ChmodHost(const std::string& path, unsigned mode);

}  // namespace testlib
