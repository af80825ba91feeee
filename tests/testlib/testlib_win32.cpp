#ifdef _WIN32

#include <windows.h>

#include <aclapi.h>
#include <gtest/gtest.h>

#include <cctype>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <system_error>

#include "testlib/hostprocess.h"
#include "testlib/testlib.h"
#include "testlib/widetext.h"

namespace testlib {

namespace {

// Under Wine the folders are made in the Linux /tmp (or TMPDIR), named by a
// rooted path that the current drive, Z: (the Linux root), resolves: the
// same text then names them for the Linux programs a test runs.
std::string TempBase()
{
    if (HostProgramsReachable()) {
        const char* base = std::getenv("TMPDIR");
        std::string dir = base && *base == '/' ? base : "/tmp";
        if (WindowsPath(dir).rfind("Z:", 0) != 0)
            ADD_FAILURE() << "under Wine the tests run with the current directory on Z:, the Linux root";
        return dir;
    }
    wchar_t path[MAX_PATH + 1];
    DWORD n = GetTempPathW(MAX_PATH + 1, path);
    std::string dir = Narrow(std::wstring(path, n));
    while (!dir.empty() && (dir.back() == '\\' || dir.back() == '/'))
        dir.pop_back();
    return dir;
}

// True when `root` shows the folder's files: a marker made in the folder is
// seen there. In a folder that is not ours to write in (/dev) the root's
// presence is believed.
bool Shows(const std::string& root, const std::string& host)
{
    if (GetFileAttributesW(Wide(root).c_str()) == INVALID_FILE_ATTRIBUTES)
        return false;
    const char* marker = "tarn-drive-marker";
    std::wstring made = Wide(host + "/" + marker);
    HANDLE h = CreateFileW(made.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, 0, nullptr);
    if (h == INVALID_HANDLE_VALUE)
        return true;
    CloseHandle(h);
    bool seen = GetFileAttributesW(Wide(root + marker).c_str()) != INVALID_FILE_ATTRIBUTES;
    DeleteFileW(made.c_str());
    return seen;
}

// The dosdevices link of a drive under Wine, for the Linux shell.
std::string WineDriveLink(char drive)
{
    return "\"${WINEPREFIX:-$HOME/.wine}/dosdevices/" + std::string(1, char(std::tolower(drive))) + ":\"";
}

// Maps the letter to the folder. Windows does it by DefineDosDevice; Wine
// reports that done and resolves nothing through it, but reads its drives
// from the links in the prefix's dosdevices folder.
void MapDrive(char drive, const std::string& host)
{
    std::string root = std::string(1, drive) + ":\\";
    std::wstring device = Wide(root.substr(0, 2));
    if (HostProgramsReachable()) {
        RunHostShell("ln -sfn '" + host + "' " + WineDriveLink(drive));
    } else if (!DefineDosDeviceW(0, device.c_str(), Wide(WindowsPath(host)).c_str())) {
        ADD_FAILURE() << "cannot map " << root << " (error " << GetLastError() << ")";
        return;
    }
    if (!Shows(root, host))
        ADD_FAILURE() << root << " does not show " << host;
}

void UnmapDrive(char drive)
{
    if (HostProgramsReachable())
        RunHostShell("rm -f " + WineDriveLink(drive));
    else
        DefineDosDeviceW(DDD_REMOVE_DEFINITION, Wide(std::string(1, drive) + ":").c_str(), nullptr);
}

}  // namespace

TempDir::TempDir(char drive) : drive(drive)
{
    std::string base = TempBase();
    static unsigned count = 0;
    for (int tries = 0; tries < 100 && host.empty(); ++tries) {
        std::string name = base + "/tarn-test-" + std::to_string(GetCurrentProcessId()) + "-" +
                           std::to_string(++count) + "-" + std::to_string(GetTickCount() % 100000);
        if (CreateDirectoryW(Wide(name).c_str(), nullptr))
            host = name;
    }
    if (host.empty()) {
        ADD_FAILURE() << "cannot make a folder in " << base;
        return;
    }
    if (drive)
        MapDrive(drive, host);
}

TempDir::~TempDir()
{
    if (host.empty())
        return;
    if (drive)
        UnmapDrive(drive);
    // Tests may leave files read-only; the attribute must not stop cleanup.
    std::error_code ec;
    std::filesystem::path root(Wide(host));
    for (auto it = std::filesystem::recursive_directory_iterator(root, ec);
         !ec && it != std::filesystem::recursive_directory_iterator(); it.increment(ec))
        SetFileAttributesW(it->path().c_str(), FILE_ATTRIBUTE_NORMAL);
    std::filesystem::remove_all(root, ec);
}

std::string WindowsPath(const std::string& hostPath)
{
    std::wstring full(32768, L'\0');
    DWORD n = GetFullPathNameW(Wide(hostPath).c_str(), DWORD(full.size()), full.data(), nullptr);
    full.resize(n < full.size() ? n : 0);
    return Narrow(full);
}

void SetDrive(char letter, const std::string& hostDir)
{
    if (hostDir.empty())
        UnmapDrive(letter);
    else
        MapDrive(letter, hostDir);
}

// An access list that lets in the current user alone: no inherited entries,
// so neither SYSTEM nor the administrators a temporary folder grants. Under
// Wine, on a Linux drive, the list still follows the mode bits (SYSTEM keeps
// full access).
void OwnerOnly(const std::string& hostPath)
{
    std::wstring path = Wide(hostPath);
    const DWORD attributes = GetFileAttributesW(path.c_str());
    HANDLE token = nullptr;
    alignas(TOKEN_USER) BYTE user[sizeof(TOKEN_USER) + SECURITY_MAX_SID_SIZE];
    DWORD needed = 0;
    if (attributes == INVALID_FILE_ATTRIBUTES || !OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token)) {
        ADD_FAILURE() << "OwnerOnly: " << hostPath << " (error " << GetLastError() << ")";
        return;
    }
    const BOOL known = GetTokenInformation(token, TokenUser, user, sizeof user, &needed);
    CloseHandle(token);
    if (!known) {
        ADD_FAILURE() << "OwnerOnly: no user (error " << GetLastError() << ")";
        return;
    }
    EXPLICIT_ACCESSW access{};
    access.grfAccessPermissions = (attributes & FILE_ATTRIBUTE_DIRECTORY)
                                      ? FILE_ALL_ACCESS
                                      : FILE_GENERIC_READ | FILE_GENERIC_WRITE | DELETE;
    access.grfAccessMode = SET_ACCESS;
    access.grfInheritance = NO_INHERITANCE;
    access.Trustee.TrusteeForm = TRUSTEE_IS_SID;
    access.Trustee.TrusteeType = TRUSTEE_IS_USER;
    access.Trustee.ptstrName = static_cast<LPWSTR>(reinterpret_cast<TOKEN_USER*>(user)->User.Sid);
    PACL list = nullptr;
    DWORD rc = SetEntriesInAclW(1, &access, nullptr, &list);
    if (rc == ERROR_SUCCESS) {
        rc = SetNamedSecurityInfoW(path.data(), SE_FILE_OBJECT,
                                   DACL_SECURITY_INFORMATION | PROTECTED_DACL_SECURITY_INFORMATION, nullptr, nullptr,
                                   list, nullptr);
        LocalFree(list);
    }
    if (rc != ERROR_SUCCESS)
        ADD_FAILURE() << "OwnerOnly: " << hostPath << " (error " << rc << ")";
}

void RaiseInterrupt() { std::raise(SIGINT); }

void SetEnv(const std::string& name, const std::string& value)
{
    _putenv_s(name.c_str(), value.c_str());
    SetEnvironmentVariableW(Wide(name).c_str(), Wide(value).c_str());
}

void UnsetEnv(const std::string& name)
{
    _putenv_s(name.c_str(), "");
    SetEnvironmentVariableW(Wide(name).c_str(), nullptr);
}

}  // namespace testlib

#endif  // _WIN32
