/*
 * Presents a symbolic link as a small text file. Open for reading loads the whole target into
 * memory and Read serves it piece by piece; Write just gathers text, and Close creates the link
 * from it.
 */
#include "support/files/fileiosymlink.h"

#include <cstring>

#include "support/base/error.h"
#include "support/files/fileprim.h"

FileIOSymlink::~FileIOSymlink()
{
    LeaveInterruptList();
    CloseAndDiscard();
}

void FileIOSymlink::Open(FileOpenMode m, Error* e)
{
    mode = m;
    value.Clear();
    readPosition = 0;
    if (m != FOM_READ)
        return;
    if (ReadLinkPath(path, &value, Unicode(), pathFlags) < 0) {
        value.Clear();
        e->SetSystemError("readlink", path.Text());
        return;
    }
    value.Append("\n", 1);
}

void FileIOSymlink::Write(const char* buf, int len, Error*) { value.Append(buf, len); }

int FileIOSymlink::Read(char* buf, int len, Error*)
{
    // Zero or less once everything has been handed out, which ends the read with 0.
    int n = value.Length() - readPosition;
    if (n > len)
        n = len;
    if (n <= 0)
        return 0;
    std::memcpy(buf, value.Text() + readPosition, n);
    readPosition += n;
    return n;
}

void FileIOSymlink::Close(Error* e)
{
    // No link is made for empty text or when the caller's error is already set; a null e counts as
    // no error.
    if (mode == FOM_WRITE && value.Length() && !(e && e->Test())) {
        // The target is the first line; the rest is dropped.
        const char* nl = static_cast<const char*>(std::memchr(value.Text(), '\n', value.Length()));
        if (nl)
            value.SetLength(static_cast<int>(nl - value.Text()));
        value.Terminate();
        if (CreateSymlinkPath(value, path, Unicode(), pathFlags) != 0 && e)
            e->SetSystemError("symlink", path.Text());
    }
    value.Clear();
    readPosition = 0;
}

int64_t FileIOSymlink::StatModeTime()
{
    int64_t t = FileIO::StatModeTime();
    // Negative times are reported as 0.
    return t < 0 ? 0 : t;
}

int64_t FileIOSymlink::StatAccessTime()
{
    int64_t t = FileIO::StatAccessTime();
    return t < 0 ? 0 : t;
}
