// Cached tests of the Windows version.
#pragma once

// Non-zero when the system can rename over an open file by handle.
int AtomicRenameSupported();
// 1 on Windows 10 or later, else 0.
int IsWindows10OrLater();

// The uncached answers, for tests that change the reported version.
namespace osversion_detail {
int ComputeAtomicRename();
int ComputeWindows10();
}  // namespace osversion_detail
