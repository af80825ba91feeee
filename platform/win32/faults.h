// Fault injection for tests: arms a stand-in call to fail with a Win32 code
// for its next N calls on a path, so that retry and failure paths Linux never
// produces (sharing violations, denied renames, locked files) can be tested.
// Inert, and one relaxed atomic load per call, unless a test arms it.
#pragma once

#include <string_view>

#include "platform/win32/win32.h"

namespace platform {

// Arms `call` (the stand-in's or primitive's name, e.g. "MoveFileExW") to fail
// with `code` for the next `times` calls. An empty path matches every path;
// otherwise paths match after both are mapped through the drive map.
void ArmFault(std::string_view call, std::string_view path, DWORD code, int times);

// Disarms every armed fault.
void DisarmFaults();

// Called by a stand-in at its entry: true when an armed fault fires for this
// call and path, in which case the last error holds the armed code.
bool FaultFires(std::string_view call, std::string_view path);

}  // namespace platform
