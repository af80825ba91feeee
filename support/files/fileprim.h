// The file primitives: every disk file class reaches the operating system
// through these calls, which take a path in Windows form with the file's path
// flags and report failures through the thread's last (Win32) error.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/win32/crtio.h"  // struct _stat64
#include "platform/win32/systime.h"
#include "platform/win32/win32.h"

class StrPtr;
class StrBuf;
class StrDict;

// Path flags (FileSys::pathFlags).
enum PathFlag { PF_LONG = 0x1, PF_UNC = 0x2, PF_UNICODE = 0x4 };

// Open flags, with the C run time's bit values.
enum OsOpenFlag {
    OSF_RDONLY = 0,
    OSF_WRONLY = 0x1,
    OSF_RDWR = 0x2,
    OSF_APPEND = 0x8,
    OSF_RANDOM = 0x10,
    OSF_SEQUENTIAL = 0x20,
    OSF_TEMPORARY = 0x40,
    OSF_CREAT = 0x100,
    OSF_TRUNC = 0x200,
    OSF_EXCL = 0x400,
    OSF_SHORT_LIVED = 0x1000,
    OSF_OBTAIN_DIR = 0x2000,
    OSF_BINARY = 0x8000,
};

// The record behind an open disk file.
struct OsFileHandle {
    HANDLE handle = INVALID_HANDLE_VALUE;  // INVALID_HANDLE_VALUE after closing
    int openFlags = 0;
    int state = 0;  // 0x1: a standard stream, never closed by CloseOsFile
    char* readCursor = nullptr;
    int readAvail = 0;
    int bufferSize = 0;  // 2 x FileSys::BufferSize for text-mode handles, else 0
    char* buffer = nullptr;

    // Byte-range lock on the byte at the highest offset, by kind (LOCK_*);
    // any other kind fails.
    enum LockKind : int {
        LOCK_RELEASE = 0,
        LOCK_SHARED_WAIT = 1,
        LOCK_EXCLUSIVE_WAIT = 2,
        LOCK_SHARED_NOW = 3,  // fails at once when held elsewhere
        LOCK_EXCLUSIVE_NOW = 4,
    };
    int Lock(int kind);
};

// A new UTF-16 path (delete[] by the caller) for the wide calls, or null when
// a Unicode path does not convert. `length` receives the UTF-16 bytes with
// flag 0x4, else the UTF-16 units including the terminator.
WCHAR* PathToWide(const StrPtr& path, int pathFlags, int* length);

// An open handle, or INVALID_HANDLE_VALUE with the last error set.
HANDLE CreateOsFile(const StrPtr& path, int openFlags, int permMode, int pathFlags);
HANDLE OpenOsFileRetry(const StrPtr& path, int openFlags, int permMode, bool unicode, int pathFlags);
OsFileHandle* OpenOsFile(const StrPtr& path, int openFlags, int permMode, bool unicode, int pathFlags);
OsFileHandle* OpenStdStream(int fd, int openFlags);
int CloseOsFile(OsFileHandle* h);
int WriteOsFile(OsFileHandle* h, const char* buf, unsigned len);
// Reads up to len bytes; the count, 0 at end of file, -1 on error.
int ReadOsFile(OsFileHandle* h, char* buf, unsigned len);

int StatPath(const StrPtr& path, struct _stat64* st, bool unicode, int pathFlags);
int StatByFind(const WCHAR* path, struct _stat64* st);
int IsLinkPath(const StrPtr& path, int* isDir, bool unicode, int pathFlags);
int ReadLinkPath(const StrPtr& path, StrBuf* target, bool unicode, int pathFlags);
int CreateSymlinkPath(const StrPtr& target, const StrPtr& link, bool unicode, int pathFlags);
int ChmodPath(const StrPtr& path, int mode, bool unicode, int pathFlags);
int UnlinkPath(const StrPtr& path, bool unicode, int pathFlags);
int RenameFilePath(const StrPtr& from, const StrPtr& to, bool unicode, int pathFlags);
bool SameDrive(const char* a, const char* b);

HANDLE OpenForWriteAttributes(const StrPtr& path, int pathFlags);
// Closes the handle whatever the outcome.
int SetHandleModTime(HANDLE handle, int64_t time, int milliseconds);
// Sets the last-write time on a handle that stays open.
bool SetOpenFileModTime(HANDLE handle, int64_t time, int milliseconds);
int SetPathModTime(const StrPtr& path, int64_t time, int milliseconds, bool unicode, int pathFlags);
int64_t LocalSystemTimeToEpoch(const SYSTEMTIME& local);

// Extended attributes as name/value pairs: 0 or a Win32 error code.
int GetPathExtendedAttributes(const StrPtr& path, StrDict* out, int pathFlags);
int SetPathExtendedAttributes(const StrPtr& path, StrDict* in, int pathFlags);

// Directory primitives behind the FileSys directory slots.
int MakeDirPath(const StrPtr& path, bool unicode, int pathFlags);
int RemoveDirPath(const StrPtr& path, bool unicode, int pathFlags);
// The bits of PathAttributes.
enum PathAttributeBits : int {
    PA_EXISTS = 0x1,
    PA_DIRECTORY = 0x2,
    PA_LINK = 0x4,  // a reparse point: a symbolic link or junction, never followed
};
// The PathAttributeBits of a path; -1 when it cannot be read.
int PathAttributes(const StrPtr& path, bool unicode, int pathFlags);
// A path's own directory entry (a link is not followed), from one look.
struct PathEntry {
    DWORD attributes = 0;
    int64_t size = 0;
    int64_t modTime = 0;  // seconds since 1970
};
// False, with the last error set, when the entry cannot be read.
bool LookAtPath(const StrPtr& path, bool unicode, int pathFlags, PathEntry* out);
// Names in a directory, "." and ".." skipped, sorted; false when it cannot be listed.
class StrArray;
bool ListDirPath(const StrPtr& dir, bool unicode, int pathFlags, StrArray* names);
// A directory's entries with what one listing says of each (as a look at
// each path would, a link not followed), "." and ".." skipped, in the
// listing's order; false when it cannot be listed.
struct ListedEntry {
    std::string name;
    PathEntry entry;
};
bool ListDirEntries(const StrPtr& dir, bool unicode, int pathFlags, std::vector<ListedEntry>* entries);

// True when this process can make symbolic links; probed once.
bool SymlinksSupported();
// The probe itself: makes and removes a link under TEMP.
bool ProbeSymlinks();
// The process's file-creation mask, read once without changing it.
int ProcessUmask();

// The current directory in Windows form, UTF-8.
std::string CurrentDirectoryText();

// From a FILETIME (100 ns since 1601, UTC) to seconds and milliseconds since 1970.
int64_t FileTimeToEpoch(const FILETIME& time, int* milliseconds = nullptr);
// Whether a time in seconds since 1970 lies within what a FILETIME holds
// (the years 1601 to 30828); a file's time is set only to such a time.
bool FileTimeHolds(int64_t seconds);
