// What the stand-in host needs of the system it runs on: loading the
// plug-in's library and making the host's main window. On Linux the library
// is a shared object and the window one of the user-interface stand-in's
// (hostsystem_posix.cpp); on Windows a DLL and a real top-level window
// (hostsystem_windows.cpp).
#pragma once

#include <string>

#include "platform/ui/uiwindow.h"

namespace pshost {

struct Library;

// Null with a reason when the library cannot be loaded.
Library* OpenLibrary(const std::string& path, std::string* error);
void* LibrarySymbol(Library* library, const char* name);
HINSTANCE LibraryInstance(Library* library);
void CloseLibrary(Library* library);

// The host's main window, visible, 1280 × 800 at the screen's corner.
HWND CreateHostWindow();

}  // namespace pshost
