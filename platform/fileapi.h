// Byte-range locks on file handles: LockFileEx and UnlockFileEx.
//
// Here they are open file description locks, so that a lock belongs to the
// handle as on Windows and a second handle of the same process conflicts
// with it. Only synchronous calls: the OVERLAPPED record gives the offset.
#pragma once

#include "platform/win32.h"

#ifndef _WIN32

inline constexpr DWORD LOCKFILE_FAIL_IMMEDIATELY = 0x00000001;
inline constexpr DWORD LOCKFILE_EXCLUSIVE_LOCK = 0x00000002;

// Waits for the range unless LOCKFILE_FAIL_IMMEDIATELY; a range held by
// another handle fails with ERROR_LOCK_VIOLATION.
BOOL LockFileEx(HANDLE file, DWORD flags, DWORD reserved, DWORD bytesLow, DWORD bytesHigh, OVERLAPPED* overlapped);
// Windows fails with ERROR_NOT_LOCKED for a range the handle does not
// hold; the host cannot tell, so here that unlock succeeds.
BOOL UnlockFileEx(HANDLE file, DWORD reserved, DWORD bytesLow, DWORD bytesHigh, OVERLAPPED* overlapped);

#endif
