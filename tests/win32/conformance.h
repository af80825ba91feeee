// The Win32 conformance cases compile twice: here against platform/'s
// stand-ins, and with mingw-w64 against the Windows SDK for a run under Wine.
// Both runs must agree; a case uses Win32 calls only.
#pragma once

#include <string>

#include "platform/ui/uibase.h"
#include "platform/ui/uifiles.h"
#include "platform/win32/fileapi.h"
#include "platform/win32/sysinfo.h"
#include "platform/win32/win32.h"

namespace conformance {

using WString = std::basic_string<WCHAR>;

// ASCII both ways, for names and messages.
WString Wide(const std::string& ascii);
std::string Narrow(const WString& wide);

// True in the Windows build when the Win32 underneath is Wine's.
bool UnderWine();

// The module whose resources are the plug-in's resource script.
HINSTANCE ThisModule();

// Prints every control of every dialog template as the dialog manager places
// it (pixels in the dialog's client area), for a comparison of two runs.
int PrintLayout();

// The test program itself, which serves as the child of process cases.
const std::string& SelfPath();

// A fresh folder under GetTempPathW, removed with its content.
class TempFolder {
public:
    TempFolder();
    ~TempFolder();
    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;

    // The folder's path ending in a separator, followed by name.
    WString Path(const std::string& name = "") const;

private:
    WString path;
};

// Writes text into a new file (replacing one) and reads a whole file back.
bool WriteText(const WString& path, const std::string& text);
std::string ReadText(const WString& path);

}  // namespace conformance

// For a case where this suite found the stand-in departing from Windows and
// the stand-in is not mended yet.
#ifdef _WIN32
#define SKIP_STAND_IN_DIVERGENCE(reason) \
    do {                                 \
    } while (0)
#else
#define SKIP_STAND_IN_DIVERGENCE(reason) GTEST_SKIP() << "stand-in not mended yet: " reason
#endif

// For a case where Wine departs from Windows' documented behaviour.
#define SKIP_UNDER_WINE(reason)                                   \
    do {                                                          \
        if (conformance::UnderWine())                             \
            GTEST_SKIP() << "Wine departs from Windows: " reason; \
    } while (0)
