/*
 * Gives the Win32 cases their common ground: a module handle, ASCII conversion, a check for Wine,
 * temporary folders and whole-file text access. Outside Windows it also registers the resource
 * bytes during static initialization and uses the address of a static char as the module handle. A
 * temporary folder fixes its path when constructed, hands out names below it and deletes the whole
 * tree when destroyed, so handles to its files should be closed before it goes out of scope.
 */
#include "tests/win32/conformance.h"

#include <atomic>

#include "platform/win32/systime.h"

#ifndef _WIN32
#include "platform/ui/uiresource.h"

const unsigned char* tarnlinkResources(std::size_t* size);

namespace {

// The Windows build links the compiled script into the program; here the
// same bytes are registered as the program's resources.
const platform::ui::ResourceImage resources(tarnlinkResources);
char moduleTag;

}  // namespace
#endif

namespace conformance {

HINSTANCE ThisModule()
{
#ifdef _WIN32
    return GetModuleHandleW(nullptr);
#else
    return reinterpret_cast<HINSTANCE>(&moduleTag);
#endif
}

WString Wide(const std::string& ascii) { return WString(ascii.begin(), ascii.end()); }

std::string Narrow(const WString& wide)
{
    std::string s;
    for (WCHAR c : wide)
        s += c < 0x80 ? static_cast<char>(c) : '?';
    return s;
}

bool UnderWine()
{
#ifdef _WIN32
    // Wine's ntdll exports this function; the one of Windows does not.
    HMODULE ntdll = GetModuleHandleW(L"ntdll.dll");
    return ntdll && GetProcAddress(ntdll, "wine_get_version");
#else
    return false;
#endif
}

namespace {

// folder must end in a backslash, since the pattern and the names are appended directly. Contents
// go first because RemoveDirectoryW takes only an empty folder. Failures are ignored.
void RemoveTree(const WString& folder)
{
    WIN32_FIND_DATAW found;
    HANDLE find = FindFirstFileW((folder + WIDE("*")).c_str(), &found);
    if (find != INVALID_HANDLE_VALUE) {
        do {
            const WString name = found.cFileName;
            // Following ".." would carry the deletion into the parent folder.
            if (name == WIDE(".") || name == WIDE(".."))
                continue;
            const WString path = folder + name;
            if (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
                RemoveTree(path + WIDE("\\"));
            } else {
                // DeleteFileW refuses a read-only file.
                SetFileAttributesW(path.c_str(), FILE_ATTRIBUTE_NORMAL);
                DeleteFileW(path.c_str());
            }
        } while (FindNextFileW(find, &found));
        // An open search can keep the folder from being removed.
        FindClose(find);
    }
    RemoveDirectoryW(folder.c_str());
}

}  // namespace

TempFolder::TempFolder()
{
    // The process id separates concurrent runs, the counter the folders of one run:
    // "tarnconf-1234-0\", then "tarnconf-1234-1\".
    static std::atomic<unsigned> made{0};
    WCHAR temp[MAX_PATH + 1];
    const DWORD n = GetTempPathW(MAX_PATH + 1, temp);
    path.assign(temp, n);
    path += Wide("tarnconf-" + std::to_string(GetCurrentProcessId()) + "-" + std::to_string(made++) + "\\");
    CreateDirectoryW(path.c_str(), nullptr);
}

TempFolder::~TempFolder() { RemoveTree(path); }

WString TempFolder::Path(const std::string& name) const { return path + Wide(name); }

bool WriteText(const WString& path, const std::string& text)
{
    HANDLE h = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE)
        return false;
    DWORD written = 0;
    const BOOL ok = WriteFile(h, text.data(), static_cast<DWORD>(text.size()), &written, nullptr);
    CloseHandle(h);
    return ok && written == text.size();
}

std::string ReadText(const WString& path)
{
    // Sharing everything lets a case read a file it still holds open, provided that handle shares
    // reading.
    HANDLE h = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                           OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE)
        return "<unreadable>";
    std::string text;
    char buffer[4096];
    DWORD read = 0;
    // A successful read of 0 bytes marks the end of the file.
    while (ReadFile(h, buffer, sizeof buffer, &read, nullptr) && read)
        text.append(buffer, read);
    CloseHandle(h);
    return text;
}

}  // namespace conformance
