/*
 * Gives tests on POSIX hosts their temporary folders and small process helpers for file modes,
 * signals and environment variables. A TempDir makes its folder when constructed and, given a
 * drive letter, maps the letter to it through the platform layer; its destructor drops the mapping
 * first and then deletes the tree.
 */
#ifndef _WIN32

#include <ftw.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>

#include "platform/win32/drives.h"
#include "testlib/testlib.h"

namespace testlib {

namespace {

// Called by nftw for each entry. FTW_DEPTH brings a folder after its contents, so remove finds it
// empty.
int RemoveEntry(const char* path, const struct stat*, int, struct FTW*)
{
    // Tests may leave files read-only; the owner bit must not stop cleanup.
    ::chmod(path, 0700);
    // A non-zero result ends the walk and leaves the remaining entries.
    return ::remove(path);
}

}  // namespace

TempDir::TempDir(char drive) : drive(drive)
{
    const char* base = std::getenv("TMPDIR");
    std::string pattern = std::string(base && *base ? base : "/tmp") + "/tarn-test-XXXXXX";
    if (!::mkdtemp(pattern.data()))
        ADD_FAILURE() << "mkdtemp failed";
    host = pattern;
    if (drive)
        platform::SetDrive(drive, host);
}

TempDir::~TempDir()
{
    if (drive)
        platform::SetDrive(drive, {});
    ::nftw(host.c_str(), RemoveEntry, 16, FTW_DEPTH | FTW_PHYS);
}

std::string WindowsPath(const std::string& hostPath) { return platform::WindowsPath(hostPath); }

void SetDrive(char letter, const std::string& hostDir) { platform::SetDrive(letter, hostDir); }

void OwnerOnly(const std::string& hostPath)
{
    struct stat st;
    if (::stat(hostPath.c_str(), &st) == 0)
        ::chmod(hostPath.c_str(), S_ISDIR(st.st_mode) ? 0700 : 0600);
}

void RaiseInterrupt() { ::kill(::getpid(), SIGINT); }

void SetEnv(const std::string& name, const std::string& value) { ::setenv(name.c_str(), value.c_str(), 1); }

void UnsetEnv(const std::string& name) { ::unsetenv(name.c_str()); }

}  // namespace testlib

#endif  // !_WIN32
