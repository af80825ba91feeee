// The host calls behind the host adaptor: reading properties of the host's
// objects through action descriptors, and playing the open, close and save
// events. Each returns the host's error code, 0 on success.
#pragma once

#include <cstdint>

#include "platform/host/pssuites.h"

// The size of the buffers host paths are carried in (UTF-8 with terminator).
inline constexpr std::uint32_t kHostPathBytes = 260;
inline constexpr std::uint32_t kHostVersionBytes = 256;

SPErr GetApplicationProperty(DescriptorClassID desiredClass, DescriptorKeyID key, void* out, void* extra);
SPErr GetDescriptorValue(PIActionDescriptor descriptor, DescriptorKeyID key, void* out, void* extra);
// Copies the path an alias handle holds; a path that does not fit is refused
// ('Parm', out empty) rather than cut into another path.
SPErr AliasToPath(PSHandle alias, char* out, std::uint32_t size);

SPErr GetOpenDocumentCount(int* count);
SPErr GetActiveDocumentPath(char (&path)[kHostPathBytes]);
SPErr IsActiveDocumentDirty(SPBoolean* dirty);
bool GetNotifiedFilePath(PIActionDescriptor descriptor, char (&path)[kHostPathBytes]);
SPErr CloseDocumentWithoutSaving();
SPErr SaveActiveDocument();
SPErr OpenDocumentPath(const char* path);
SPErr ReloadDocumentPath(const char* path);
SPErr GetHostVersionText(char (&text)[kHostVersionBytes]);

// Whether a path has the drive form ("X:\...").
bool IsDrivePath(const char* path);
