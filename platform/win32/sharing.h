// The sharing modes of the files this process holds open, checked at every
// open, delete and rename as Windows checks them. Only this process's own
// handles are seen: another process's opens of the same file are not.
#pragma once

#include <cstdint>
#include <sys/types.h>

#include "platform/win32/win32.h"

namespace platform {

// The file as the host names it, whatever path reached it.
struct FileIdentity {
    dev_t device;
    ino_t inode;
};

// What an open does with a file's data, and what it lets others do: the
// values of FILE_SHARE_READ, FILE_SHARE_WRITE and FILE_SHARE_DELETE.
inline constexpr DWORD kShareRead = 0x1;
inline constexpr DWORD kShareWrite = 0x2;
inline constexpr DWORD kShareDelete = 0x4;

// Registers an open of the file that uses and shares as given; 0 in *ticket
// when it uses no data (nothing is registered). False when an open handle
// refuses what it uses, or uses what it refuses.
bool ShareOpen(FileIdentity file, DWORD uses, DWORD share, std::uint64_t* ticket);
// Registers the open of a file it has just created exclusively, which no
// other handle can hold: its identity is looked up through fd only when
// another open, delete or rename has to compare with it, so a created file
// costs no look. fd must stay open until ShareClose.
void ShareCreated(int fd, DWORD uses, DWORD share, std::uint64_t* ticket);
// Ends the open of a ticket (0: none), before its descriptor is closed.
void ShareClose(std::uint64_t ticket);
// Whether every open handle of the file shares deleting (or renaming) it.
bool ShareAllowsDelete(FileIdentity file);

}  // namespace platform
