// A picture of a window as the screen shows it, saved as PNG: what a person
// looking at the dialog sees. Windows only (the walk's user32 driver).
#pragma once

#include <string>

#include "platform/ui/uiwindow.h"

namespace pshost {

// The window's rectangle of the screen, frame included, as an 8-bit RGB PNG
// file. The window must be on top and painted.
bool SaveWindowPicture(HWND window, const std::string& path);

}  // namespace pshost
