/*
 * Appends text to a shared file without using the base class's write buffer. A write takes the
 * exclusive lock, goes through FileIOBinary and drops the lock, so pending stays zero and Close
 * finds no text to flush. Size queries take a shared lock and so wait for a write in progress.
 */
#include "support/files/fileioappend.h"


#include "support/base/debug.h"
#include "support/base/error.h"
#include "support/files/filehelpers.h"
#include "platform/win32/fileapi.h"
#include "support/files/fileprim.h"

FileIOAppend::~FileIOAppend()
{
    CloseUnbuffered();
}

void FileIOAppend::Open(FileOpenMode m, Error* e)
{
    mode = m;
    lastOpenError = 0;
    isStdStream = 0;
    position = 0;
    gzipMode = GZIP_OFF;
    lineWriter = nullptr;
    DropGzip();
    // Both counts must be zero before MakeBuffer, which asserts this when it sizes the buffer. The
    // cursor is then set by hand, since MakeBuffer moves it only on a resize.
    available = pending = 0;
    MakeBuffer();
    readCursor = buffer.Data();

    int flags = OpenModeFlags(m, true);
    if (path == "-") {
        handle = OpenStdStream(m == FOM_READ ? 0 : 1, flags);
        if (handle)
            isStdStream = 1;
        else
            e->SetSystemError(OpenModeText(m), path.Text());
        return;
    }
    handle = OpenOsFile(path, flags, 0600, Unicode(), pathFlags);
    if (!handle) {
        lastOpenError = static_cast<int>(GetLastError());
        e->SetSystemError(OpenModeText(m), path.Text());
    }
}

void FileIOAppend::Write(const char* buf, int len, Error* e)
{
    if (!handle) {
        SetLastError(ERROR_INVALID_HANDLE);
        e->SetSystemError("Write", path.Text());
        return;
    }
    if (handle->Lock(OsFileHandle::LOCK_EXCLUSIVE_WAIT)) {
        e->SetSystemError("lock", path.Text());
        return;
    }
    // A failed write does not return early, so the lock is released on that path too.
    FileIOBinary::Write(buf, len, e);
    if (handle->Lock(OsFileHandle::LOCK_RELEASE))
        e->SetSystemError("unlock", path.Text());
}

void FileIOAppend::Close(Error* e)
{
    // Appenders never stamp a time or a permission on the shared file.
    mode = FOM_READ;
    FileIOBuffer::Close(e);
}

int64_t FileIOAppend::GetSize()
{
    if (!handle) {
        SetLastError(ERROR_INVALID_HANDLE);
        return -1;
    }
    // A non-zero result means the lock was not obtained, and the base class then answers instead.
    if (handle->Lock(OsFileHandle::LOCK_SHARED_WAIT))
        return FileIOBinary::GetSize();
    LARGE_INTEGER size;
    const int64_t result = GetFileSizeEx(handle->handle, &size) ? size.QuadPart : 0;
    handle->Lock(OsFileHandle::LOCK_RELEASE);
    return result;
}

int64_t FileIOAppend::GetCurrentSize()
{
    return GetSize();
}

void FileIOAppend::Rename(FileSys* target, Error* e)
{
    if (DebugLevel(DT_SERVER) >= 4)
        DebugOutput::Printf("Rename failed, doing copy/truncate instead: %s %s %d\n", path.Text(), target->path.Text(),
                            SameDrive(path.Text(), target->path.Text()) ? 1 : 0);
    // Truncation follows only a copy without error; otherwise the sole content could be lost.
    CopyTo(target, FPM_RO, e);
    if (!e->Test())
        Truncate(e);
}
