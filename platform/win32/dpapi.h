// Per-user data protection: CryptProtectData/CryptUnprotectData. Blobs are
// AES-256-GCM sealed with a random per-user key kept owner-only beside the
// registry file; the optional entropy is authenticated, so data sealed with
// other entropy, by another key, or altered in any byte fails to unprotect.
#pragma once

#include "platform/win32/win32.h"

#ifdef _WIN32

#include <wincrypt.h>
#include <dpapi.h>

#else

struct DATA_BLOB {
    DWORD cbData;
    BYTE* pbData;
};
using HLOCAL = void*;

inline constexpr DWORD CRYPTPROTECT_UI_FORBIDDEN = 0x1;

BOOL CryptProtectData(DATA_BLOB* in, LPCWSTR description, DATA_BLOB* entropy, void* reserved, void* prompt,
                      DWORD flags, DATA_BLOB* out);
BOOL CryptUnprotectData(DATA_BLOB* in, LPWSTR* description, DATA_BLOB* entropy, void* reserved, void* prompt,
                        DWORD flags, DATA_BLOB* out);

HLOCAL LocalAlloc(UINT flags, std::size_t bytes);
HLOCAL LocalFree(HLOCAL mem);

#endif  // _WIN32
