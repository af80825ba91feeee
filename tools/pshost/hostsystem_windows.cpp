// The stand-in host on Windows: the plug-in is a DLL, and the host's window a
// real top-level window of a class of its own.
#include "tools/pshost/hostsystem.h"

#include "platform/win32/unicode.h"

namespace pshost {

namespace {

std::wstring Wide(const std::string& text)
{
    int n = MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
    std::wstring wide(static_cast<std::size_t>(n), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), wide.data(), n);
    return wide;
}

std::string SystemMessage(DWORD code)
{
    char text[512] = {};
    FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, code, 0, text, sizeof text,
                   nullptr);
    return text;
}

}  // namespace

Library* OpenLibrary(const std::string& path, std::string* error)
{
    HMODULE module = LoadLibraryW(Wide(path).c_str());
    if (!module && error)
        *error = path + ": " + SystemMessage(GetLastError());
    return reinterpret_cast<Library*>(module);
}

void* LibrarySymbol(Library* library, const char* name)
{
    return reinterpret_cast<void*>(GetProcAddress(reinterpret_cast<HMODULE>(library), name));
}

HINSTANCE LibraryInstance(Library* library)
{
    return reinterpret_cast<HINSTANCE>(library);
}

void CloseLibrary(Library* library)
{
    FreeLibrary(reinterpret_cast<HMODULE>(library));
}

HWND CreateHostWindow()
{
    static const wchar_t kClass[] = L"Photoshop";
    WNDCLASSW type{};
    type.lpfnWndProc = DefWindowProcW;
    type.hInstance = GetModuleHandleW(nullptr);
    type.hCursor = LoadCursorW(nullptr, MAKEINTRESOURCEW(32512));  // the arrow
    type.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_APPWORKSPACE + 1);
    type.lpszClassName = kClass;
    RegisterClassW(&type);  // a second host in the process finds it registered
    HWND window = CreateWindowExW(0, kClass, L"Adobe Photoshop", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 0, 0, 1280, 800,
                                  nullptr, nullptr, type.hInstance, nullptr);
    UpdateWindow(window);
    // The user works in the host: its window is the foreground one before the
    // plug-in looks for its active window. A virtual desktop that is still
    // starting can take the activation away; bounded.
    for (DWORD start = GetTickCount(); GetForegroundWindow() != window && GetTickCount() - start < 5000;) {
        SetForegroundWindow(window);
        MSG message;
        while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
            TranslateMessage(&message);
            DispatchMessageW(&message);
        }
        Sleep(20);
    }
    return window;
}

}  // namespace pshost
