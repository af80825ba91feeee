// The stand-in host on Linux: the plug-in is a shared object, and the host's
// window is one of the user-interface stand-in's.
#include <dlfcn.h>

#include "tools/pshost/hostsystem.h"

#include "platform/ui/uishell.h"  // DLL_PROCESS_ATTACH, DLL_PROCESS_DETACH

namespace pshost {

namespace {

// What the Windows loader does for a DLL: its DllMain (when it exports one,
// with C linkage) hears of the load and the unload.
void TellDllMain(void* library, DWORD reason)
{
    using DllMainProc = BOOL (*)(HINSTANCE, DWORD, LPVOID);
    if (auto dllMain = reinterpret_cast<DllMainProc>(dlsym(library, "DllMain")))
        dllMain(reinterpret_cast<HINSTANCE>(library), reason, nullptr);
}

}  // namespace

Library* OpenLibrary(const std::string& path, std::string* error)
{
    void* library = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!library) {
        if (error)
            *error = dlerror();
        return nullptr;
    }
    TellDllMain(library, DLL_PROCESS_ATTACH);
    return static_cast<Library*>(library);
}

void* LibrarySymbol(Library* library, const char* name)
{
    return dlsym(library, name);
}

HINSTANCE LibraryInstance(Library* library)
{
    return reinterpret_cast<HINSTANCE>(library);
}

void CloseLibrary(Library* library)
{
    TellDllMain(library, DLL_PROCESS_DETACH);
    dlclose(library);
}

HWND CreateHostWindow()
{
    return CreateWindowExW(0, u"Photoshop", u"Adobe Photoshop", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 0, 0, 1280, 800,
                           nullptr, nullptr, nullptr, nullptr);
}

}  // namespace pshost
