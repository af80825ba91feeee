// Shared by the primitive sources: from a library path to a host path, and
// from errno to the Win32 code a primitive reports.
#pragma once

#include <string>
#include <string_view>
#include <sys/stat.h>

#include "platform/win32.h"

class StrPtr;

namespace fileprim {

enum class ErrCtx { Create, Rename, Attribute, Other };

// Maps a Windows-form path to the host; false with the last error set.
bool HostOf(std::string_view winPath, std::string& host);
// The host path of a library path in the wide (with the path flags) or the
// narrow form. A Unicode path that is not UTF-8 fails as "not found".
bool Resolve(const StrPtr& path, int pathFlags, bool wide, std::string& host);
// ENOENT gives 2 when the parent exists and 3 otherwise; EEXIST gives 80 on
// create and 183 elsewhere.
DWORD CodeOf(int err, const std::string& host, ErrCtx ctx);
void SetErrno(int err, const std::string& host, ErrCtx ctx);
// The Windows read-only attribute of a regular file: no owner write bit.
bool IsReadOnly(const struct stat& st);
// True when a test armed a fault for this primitive and path.
bool Fault(const char* call, const StrPtr& path);

}  // namespace fileprim
