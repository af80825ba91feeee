// Debugger calls. No debugger attaches to this host's stand-in, so these do
// nothing.
#pragma once

#include "platform/win32/win32.h"

#ifdef _WIN32


#else

inline BOOL IsDebuggerPresent() { return FALSE; }
inline void OutputDebugStringA(LPCSTR) {}
inline void DebugBreak() {}

#endif  // _WIN32
