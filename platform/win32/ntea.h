// Extended attributes through the native calls: NtQueryEaFile and NtSetEaFile
// on a file handle, and the Win32 code of their status.
//
// The attribute list is the full-EA-information layout: per entry a 4-byte
// offset of the next entry (0 for the last), flags (1 byte), name length
// (1 byte), value length (2 bytes), the name, a NUL and the value; every
// entry starts on a 4-byte boundary. Here attributes are the host file's
// user.* extended attributes; an empty value removes one.
#pragma once

#include "platform/win32/win32.h"

#ifdef _WIN32

#include <winternl.h>

extern "C" {
NTSTATUS NTAPI NtQueryEaFile(HANDLE file, PIO_STATUS_BLOCK status, PVOID buffer, ULONG length, BOOLEAN returnSingle,
                             PVOID eaList, ULONG eaListLength, PULONG eaIndex, BOOLEAN restartScan);
NTSTATUS NTAPI NtSetEaFile(HANDLE file, PIO_STATUS_BLOCK status, PVOID buffer, ULONG length);
}

#else

#include <cstdint>

using NTSTATUS = LONG;
using BOOLEAN = BYTE;
using PVOID = void*;
using ULONG_PTR = std::uintptr_t;

struct IO_STATUS_BLOCK {
    union {
        NTSTATUS Status;
        PVOID Pointer;
    };
    ULONG_PTR Information;
};
using PIO_STATUS_BLOCK = IO_STATUS_BLOCK*;
using PULONG = ULONG*;

// Only whole-list queries (no eaList, no eaIndex): entries from where the
// last query on the handle stopped, or from the first with restartScan. A
// full buffer gives STATUS_BUFFER_OVERFLOW and the next call goes on;
// STATUS_NO_MORE_EAS once all were returned, STATUS_NO_EAS_ON_FILE for none.
NTSTATUS NtQueryEaFile(HANDLE file, PIO_STATUS_BLOCK status, PVOID buffer, ULONG length, BOOLEAN returnSingle,
                       PVOID eaList, ULONG eaListLength, PULONG eaIndex, BOOLEAN restartScan);
NTSTATUS NtSetEaFile(HANDLE file, PIO_STATUS_BLOCK status, PVOID buffer, ULONG length);
ULONG RtlNtStatusToDosError(NTSTATUS status);

#endif
