#include "platform/win32/namedpipe.h"

#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "platform/win32/drives.h"
#include "platform/win32/faults.h"
#include "platform/win32/unicode.h"

namespace {

std::string Narrow(LPCWSTR name)
{
    return name ? platform::Utf16ToUtf8(std::u16string_view(name, platform::WideLength(name))) : std::string();
}

std::string PipeFolder()
{
    if (const char* dir = std::getenv("TARNLINK_PIPES"); dir && *dir)
        return dir;
    const char* tmp = std::getenv("TMPDIR");
    return std::string(tmp && *tmp ? tmp : "/tmp") + "/tarnlink-pipes";
}

// The client end of a pipe: a connected stream socket, or -1 with the last error.
int ConnectPipe(const std::string& hostPath)
{
    sockaddr_un address = {};
    address.sun_family = AF_UNIX;
    if (hostPath.size() >= sizeof(address.sun_path)) {
        SetLastError(ERROR_INVALID_NAME);
        return -1;
    }
    std::memcpy(address.sun_path, hostPath.c_str(), hostPath.size() + 1);
    const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        platform::SetLastErrorFromErrno(errno);
        return -1;
    }
    if (connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0) {
        const int err = errno;
        close(fd);
        // No listener is a pipe that does not exist; a full backlog a busy one.
        SetLastError(err == ECONNREFUSED || err == ENOENT ? ERROR_FILE_NOT_FOUND
                     : err == EAGAIN                      ? ERROR_PIPE_BUSY
                                                          : platform::Win32FromErrno(err));
        return -1;
    }
    return fd;
}

}  // namespace

std::string platform::NamedPipeHostPath(std::string_view name)
{
    auto separator = [](char c) { return c == '\\' || c == '/'; };
    if (name.size() < 9 || !separator(name[0]) || !separator(name[1]) || name[2] != '.' || !separator(name[3]) ||
        strncasecmp(name.data() + 4, "pipe", 4) != 0 || !separator(name[8]))
        return {};
    std::string_view pipeName = name.substr(9);
    // A pipe name is one name in the pipe folder: no separators of either kind.
    if (pipeName.empty() || pipeName == "." || pipeName == ".." ||
        pipeName.find_first_of("\\/") != std::string_view::npos || pipeName.find('\0') != std::string_view::npos)
        return {};
    return PipeFolder() + "/" + std::string(pipeName);
}

HANDLE platform::OpenNamedPipe(const std::string& hostPath, DWORD disposition)
{
    if (disposition != OPEN_EXISTING) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return INVALID_HANDLE_VALUE;
    }
    const int fd = ConnectPipe(hostPath);
    return fd < 0 ? INVALID_HANDLE_VALUE : platform::PipeHandleOf(fd);
}

BOOL WaitNamedPipeW(LPCWSTR name, DWORD)
{
    const std::string pipePath = platform::NamedPipeHostPath(Narrow(name));
    if (pipePath.empty()) {
        SetLastError(ERROR_BAD_PATHNAME);
        return FALSE;
    }
    // The socket's name is there once its server listens; probing with a
    // connection would show the server a client that never was.
    struct stat st;
    if (stat(pipePath.c_str(), &st) == 0 && S_ISSOCK(st.st_mode))
        return TRUE;
    SetLastError(ERROR_FILE_NOT_FOUND);
    return FALSE;
}
