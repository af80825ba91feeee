// Random bytes from the system's preferred generator: BCryptGenRandom.
#pragma once

#include "platform/win32/win32.h"

#ifdef _WIN32

#include <bcrypt.h>

#else

using NTSTATUS = LONG;
using BCRYPT_ALG_HANDLE = void*;
using PUCHAR = unsigned char*;

inline constexpr ULONG BCRYPT_USE_SYSTEM_PREFERRED_RNG = 0x00000002;
inline constexpr NTSTATUS STATUS_SUCCESS = 0;
inline constexpr NTSTATUS STATUS_INVALID_PARAMETER = static_cast<NTSTATUS>(0xC000000DL);
inline constexpr NTSTATUS STATUS_UNSUCCESSFUL = static_cast<NTSTATUS>(0xC0000001L);

// Only the system generator is served: algorithm must be null and flags
// BCRYPT_USE_SYSTEM_PREFERRED_RNG.
NTSTATUS BCryptGenRandom(BCRYPT_ALG_HANDLE algorithm, PUCHAR buffer, ULONG size, ULONG flags);

#endif
