// Shared by the primitive sources: from a library path to the UTF-16 path
// of the wide calls.
#pragma once

#include "support/base/widetext.h"

class StrPtr;

namespace fileprim {

// The wide path of a library path: with `wide`, the long-path form of the
// path flags and, with PF_UNICODE, the path read as UTF-8 (one that is not
// fails as "not found"); otherwise the path as given, at most 260 bytes. A
// path that is not UTF-8 is read in the ANSI code page.
bool Resolve(const StrPtr& path, int pathFlags, bool wide, WideString& out);
// True when a test armed a fault for this primitive and path.
bool Fault(const char* call, const StrPtr& path);

}  // namespace fileprim
