// Opening documents and web addresses with the desktop's default action,
// under the Win32 names: ShellExecuteExA hands the target to xdg-open when
// the host has it. Every call is recorded so that tests can see what was
// opened; a test can also ask for recording only.
#pragma once

#include "platform/win32/win32.h"

#ifdef _WIN32

#include <objbase.h>
#include <shellapi.h>

#else

#include <string>
#include <vector>

using HRESULT = LONG;
using HWND = void*;
using HINSTANCE = void*;

inline constexpr DWORD COINIT_APARTMENTTHREADED = 0x2;
inline constexpr DWORD COINIT_DISABLE_OLE1DDE = 0x4;
inline constexpr HRESULT S_OK = 0;
inline constexpr HRESULT S_FALSE = 1;
inline constexpr DWORD ERROR_NO_ASSOCIATION = 1155;

struct SHELLEXECUTEINFOA {
    DWORD cbSize;
    ULONG fMask;
    HWND hwnd;
    LPCSTR lpVerb;
    LPCSTR lpFile;
    LPCSTR lpParameters;
    LPCSTR lpDirectory;
    int nShow;
    HINSTANCE hInstApp;
    void* lpIDList;
    LPCSTR lpClass;
    void* hkeyClass;
    DWORD dwHotKey;
    HANDLE hIcon;
    HANDLE hProcess;
};

HRESULT CoInitializeEx(LPVOID reserved, DWORD coInit);
BOOL ShellExecuteExA(SHELLEXECUTEINFOA* info);

namespace platform {

// One recorded ShellExecuteExA call.
struct ShellCall {
    std::string verb;  // empty for the default action
    std::string file;
    ULONG mask;
    int show;
    bool comInitialized;  // CoInitializeEx ran on the calling thread before
};

std::vector<ShellCall> ShellCalls();
void ClearShellCalls();
// While on, calls are recorded and succeed without starting anything.
void SetShellRecordOnly(bool on);

}  // namespace platform

#endif  // _WIN32
