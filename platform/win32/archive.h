// The archive attribute: every file has it once created or written, until
// SetFileAttributesW leaves it out. The host keeps no such bit, so the files
// whose bit was cleared are remembered by this process only (another process
// sees the bit set).
#pragma once

#include "platform/win32/sharing.h"

namespace platform {

bool ArchiveCleared(FileIdentity file);
// SetFileAttributesW: cleared unless the new attributes hold it.
void SetArchive(FileIdentity file, bool archive);
// A write through a descriptor sets the bit of its file again.
void MarkWritten(int fd);

}  // namespace platform
