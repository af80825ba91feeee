// Named pipes by their Windows names: the socket that stands for each, and
// opening one with and without a listener.
#include <gtest/gtest.h>

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>

#include "platform/win32/namedpipe.h"
#include "platform/win32/unicode.h"
#include "testlib/testlib.h"

namespace {

std::u16string W(const std::string& s)
{
    return platform::Utf8ToUtf16(s);
}

// Slashes may lean either way and the word pipe may be in either case, but the rest must be one
// plain name. An empty expected path means refusal: for an empty name, "..", any further
// separator, another device, or an ordinary file path. This keeps every accepted name directly
// inside the folder that TARNLINK_PIPES gives.
TEST(NamedPipe, NamesMapToOneSocketInThePipeFolder)
{
    testlib::TempDir dir;
    setenv("TARNLINK_PIPES", dir.Host().c_str(), 1);
    const struct {
        const char* name;
        std::string host;
    } cases[] = {
        {"\\\\.\\pipe\\agent", dir.HostPath("agent")},
        {"//./PIPE/agent", dir.HostPath("agent")},
        {"\\\\.\\pipe\\", ""},
        {"\\\\.\\pipe\\..", ""},
        {"\\\\.\\pipe\\a\\..\\..\\x", ""},
        {"\\\\.\\pipe\\a/b", ""},
        {"\\\\.\\nul", ""},
        {"C:\\pipe\\agent", ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(platform::NamedPipeHostPath(c.name), c.host) << c.name;
    unsetenv("TARNLINK_PIPES");
}

TEST(NamedPipe, OpenReadWritePeekAndClose)
{
    testlib::TempDir dir;
    setenv("TARNLINK_PIPES", dir.Host().c_str(), 1);
    const std::u16string name = W("\\\\.\\pipe\\p1");

    // No socket exists yet, so the open fails as it would for a missing file.
    EXPECT_EQ(CreateFileW(name.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr),
              INVALID_HANDLE_VALUE);
    EXPECT_EQ(GetLastError(), ERROR_FILE_NOT_FOUND);
    // Waiting for a pipe that does not exist gives the same error, not a timeout.
    EXPECT_FALSE(WaitNamedPipeW(name.c_str(), 20));
    EXPECT_EQ(GetLastError(), ERROR_FILE_NOT_FOUND);

    const int server = socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address = {};
    address.sun_family = AF_UNIX;
    std::strcpy(address.sun_path, dir.HostPath("p1").c_str());
    // The bind creates the socket file under the name that the pipe path maps to; only after the
    // listen can a client connect.
    ASSERT_EQ(bind(server, reinterpret_cast<sockaddr*>(&address), sizeof(address)), 0);
    ASSERT_EQ(listen(server, 1), 0);
    EXPECT_TRUE(WaitNamedPipeW(name.c_str(), NMPWAIT_USE_DEFAULT_WAIT));

    // The connection waits in the listen queue, so the open succeeds before accept is called and
    // the test needs no second thread.
    HANDLE pipe = CreateFileW(name.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(pipe, INVALID_HANDLE_VALUE);
    const int peer = accept(server, nullptr, nullptr);
    ASSERT_GE(peer, 0);

    DWORD n = 0;
    ASSERT_TRUE(WriteFile(pipe, "ping\n", 5, &n, nullptr));
    char buf[16] = {};
    ASSERT_EQ(read(peer, buf, sizeof(buf)), 5);
    ASSERT_EQ(write(peer, "pong\n", 5), 5);
    DWORD waiting = 0;
    // Peeking does not block, so it is repeated, up to 200 times, until the bytes show.
    for (int i = 0; i < 200 && waiting == 0; ++i)
        ASSERT_TRUE(PeekNamedPipe(pipe, nullptr, 0, nullptr, &waiting, nullptr));
    EXPECT_EQ(waiting, 5u);
    // The read returns with the 5 bytes that are there and does not wait to fill all 16.
    ASSERT_TRUE(ReadFile(pipe, buf, sizeof(buf), &n, nullptr));
    EXPECT_EQ(std::string(buf, n), "pong\n");

    // The server's end going is a broken pipe, as on Windows.
    close(peer);
    // The end of the stream comes back as a failed read with an error code, not as a successful
    // read of 0 bytes.
    EXPECT_FALSE(ReadFile(pipe, buf, sizeof(buf), &n, nullptr));
    EXPECT_EQ(GetLastError(), ERROR_BROKEN_PIPE);
    EXPECT_TRUE(CloseHandle(pipe));
    close(server);
    unsetenv("TARNLINK_PIPES");
}

}  // namespace
