/*
 * Implements Winsock-style socket calls on top of the host's own sockets. A typical call checks
 * its arguments, turns the SOCKET into a descriptor with Fd, runs the host function and passes the
 * outcome through Succeed or Fail, which set the socket last error and give the return value. The
 * name lookup and address text functions set that error themselves, because their results follow
 * other conventions. Include order matters: our constants are captured before the host headers
 * redefine the same names, and compile-time checks then prove that the values and structure sizes
 * agree, which is what lets arguments pass through unconverted.
 */
#define TARN_PLATFORM_SOCKET_SOURCE
#include "platform/win32/winsock.h"

#include <endian.h>

// The constants handed to the host unchanged, named once and read twice:
// before the host headers (ours) and after them (the host's macros and enums).
#define TARN_PASSED_THROUGH                                                                                     \
    AF_INET, AF_INET6, AF_UNIX, SOCK_STREAM, SOCK_DGRAM, IPPROTO_TCP, IPPROTO_IPV6, SOL_SOCKET, SO_REUSEADDR,   \
        SO_ERROR, SO_SNDBUF, SO_RCVBUF, SO_KEEPALIVE, SO_SNDLOWAT, TCP_NODELAY, TCP_KEEPIDLE, TCP_KEEPINTVL,     \
        IPV6_V6ONLY, MSG_PEEK, POLLIN, POLLPRI, POLLOUT, POLLERR, POLLHUP, POLLNVAL, AI_PASSIVE, AI_CANONNAME, \
        AI_NUMERICHOST, AI_V4MAPPED, AI_ALL, AI_ADDRCONFIG, AI_NUMERICSERV, NI_NUMERICHOST, NI_NUMERICSERV,     \
        NI_NOFQDN, NI_NAMEREQD

// Ours, taken before the host headers define macros of the same names.
namespace ours {
using namespace platform::winsock;
// ioctlsocket compares its command with these copies. Once the host headers are in, the plain
// names FIONBIO and FIONREAD mean the host's request numbers, which differ from the ones callers
// pass.
constexpr long fionbio = FIONBIO;
constexpr long fionread = FIONREAD;
// After netdb.h, EAI_MEMORY would be the host's resolver code; getaddrinfo must return the WSA
// one.
constexpr int eaiMemory = EAI_MEMORY;
// Compared by position with hostValues, so the SD_ names must stay in the same order as the SHUT_
// names there: receive, send, both.
constexpr int passedThrough[] = {TARN_PASSED_THROUGH, SD_RECEIVE, SD_SEND, SD_BOTH};
}  // namespace ours

#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/uio.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <climits>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <vector>

namespace {

// The host's, read outside our namespace so that its enums are not ours.
constexpr int hostValues[] = {TARN_PASSED_THROUGH, SHUT_RD, SHUT_WR, SHUT_RDWR};

constexpr bool SameValues()
{
    // Guards the loop below, which indexes both arrays with one counter.
    static_assert(std::size(hostValues) == std::size(ours::passedThrough));
    for (size_t i = 0; i < std::size(hostValues); ++i)
        if (hostValues[i] != ours::passedThrough[i])
            return false;
    return true;
}
// A differing constant stops the build here. The wrappers depend on this, as they hand families,
// levels, options and flags to the host without a translation table.
static_assert(SameValues());

}  // namespace

namespace platform::winsock {

// Host() casts between our address types and the host's, and callers' lengths go through
// unchanged, so the sizes have to match.
static_assert(sizeof(::sockaddr) == sizeof(sockaddr) && sizeof(::sockaddr_in) == sizeof(sockaddr_in) &&
              sizeof(::sockaddr_in6) == sizeof(sockaddr_in6) &&
              sizeof(::sockaddr_storage) == sizeof(sockaddr_storage));

namespace {

// Balance of WSAStartup over WSACleanup calls, shared by all threads. The socket calls do not
// consult it.
std::atomic<int> startups{0};

// INVALID_SOCKET becomes -1, a descriptor the host rejects with EBADF, so most calls need no check
// of their own for it.
int Fd(SOCKET s) { return s == INVALID_SOCKET ? -1 : static_cast<int>(s); }

// Records errno as the socket last error; the failed call's result.
int Fail(int err = errno)
{
    // The default argument reads errno at the moment of the call, so Fail() has to follow the
    // failed host call directly, before anything else can change errno.
    WSASetLastError(static_cast<int>(WsaFromErrno(err)));
    return SOCKET_ERROR;
}

int Succeed(int result = 0)
{
    // Success clears the last error, so a code left by an earlier failure does not survive a later
    // good call.
    WSASetLastError(0);
    return result;
}

const ::sockaddr* Host(const sockaddr* a) { return reinterpret_cast<const ::sockaddr*>(a); }
::sockaddr* Host(sockaddr* a) { return reinterpret_cast<::sockaddr*>(a); }

// Winsock refuses a null or negative length where the host would fault.
bool LengthOk(const int* length) { return length && *length >= 0; }

// Options that Winsock takes as a BOOL of any width (a single byte is
// common) and the host only as an int.
bool IsFlagOption(int level, int name)
{
    // setsockopt widens short values for these options only; other options reach the host with the
    // caller's bytes and length.
    return (level == SOL_SOCKET && (name == SO_KEEPALIVE || name == SO_REUSEADDR)) ||
           (level == IPPROTO_TCP && name == TCP_NODELAY) || (level == IPPROTO_IPV6 && name == IPV6_V6ONLY);
}

// The host's broken pipe is also what a TCP socket that never connected
// gets: a closed one that never had a path to a peer (no path MTU yet),
// where one that was connected and reset keeps its path's.
bool NeverConnected(int fd)
{
    ::tcp_info info = {};
    ::socklen_t length = sizeof info;
    // The query fails on a socket that is not TCP, which then counts as "not never connected" and
    // keeps its plain broken pipe error.
    return ::getsockopt(fd, IPPROTO_TCP, TCP_INFO, &info, &length) == 0 && info.tcpi_state == TCP_CLOSE &&
           info.tcpi_pmtu == 0;
}

// Whether a host send succeeded, the failure recorded: a broken pipe on a
// socket that never connected is Winsock's "not connected".
bool SendSucceeded(int fd, ssize_t n)
{
    if (n >= 0) {
        Succeed();
        return true;
    }
    // Saved first, because NeverConnected makes a host call of its own that may overwrite errno.
    const int err = errno;
    // EPIPE on a fresh TCP socket is recorded as ENOTCONN; EPIPE after a peer reset stays EPIPE,
    // and other errors skip the extra query.
    Fail(err == EPIPE && NeverConnected(fd) ? ENOTCONN : err);
    return false;
}

int64_t NowMs()
{
    using namespace std::chrono;
    // A steady clock keeps WSAPoll's deadline right when the wall clock is changed during a wait.
    return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

// Waits for a connect that a signal interrupted, as a Windows connect
// never is, and returns its outcome.
int FinishConnect(int fd)
{
    ::pollfd p = {fd, POLLOUT, 0};
    int r;
    // The connection attempt goes on in the kernel after the signal, so this waits for it instead
    // of calling connect again. The wait has no limit, so a restart needs no time adjustment.
    while ((r = ::poll(&p, 1, -1)) < 0 && errno == EINTR) {
    }
    if (r < 0)
        return Fail();
    // Becoming writable only says that the attempt has ended. SO_ERROR tells how: zero for
    // connected, otherwise the errno of the failure.
    int err = 0;
    ::socklen_t len = sizeof err;
    if (::getsockopt(fd, SOL_SOCKET, SO_ERROR, &err, &len) < 0)
        return Fail();
    return err ? Fail(err) : Succeed();
}

}  // namespace

int WSAStartup(WORD versionRequested, WSADATA* data)
{
    // Startup failures are returned as the code itself and leave the last error alone, unlike the
    // SOCKET_ERROR convention of the other calls.
    if (!data)
        return static_cast<int>(WSAEFAULT);
    // The major version is in the low byte and the minor in the high byte, so a request for 1.1 is
    // 0x0101 and one for 2.0 is 0x0002.
    BYTE major = versionRequested & 0xFF;
    BYTE minor = versionRequested >> 8;
    std::memset(data, 0, sizeof *data);
    data->wHighVersion = 0x0202;
    // A version below 1.1 is refused without being counted; the caller still finds the highest
    // supported version in data, with wVersion zero.
    if (major < 1 || (major == 1 && minor < 1))
        return static_cast<int>(WSAVERNOTSUPPORTED);
    // Requests from 2.2 upwards settle on 2.2, and lower ones get what they asked for: 3.0
    // (0x0003) gives 0x0202, while 2.0 (0x0002) stays 0x0002.
    data->wVersion = major > 2 || (major == 2 && minor >= 2) ? 0x0202 : versionRequested;
    std::strcpy(data->szDescription, "WinSock 2.0");
    std::strcpy(data->szSystemStatus, "Running");
    ++startups;
    return 0;
}

int WSACleanup()
{
    int n = startups.load();
    // A failed exchange reloads n, so the test for a positive count is repeated on the current
    // value and concurrent cleanups cannot take the count below zero. After a successful exchange
    // n still holds the old, positive count.
    while (n > 0 && !startups.compare_exchange_weak(n, n - 1)) {
    }
    if (n <= 0) {
        WSASetLastError(static_cast<int>(WSANOTINITIALISED));
        return SOCKET_ERROR;
    }
    return Succeed();
}

SOCKET socket(int af, int type, int protocol)
{
    // Windows sockets reach a child only when asked; host descriptors are
    // kept from every child.
    int fd = ::socket(af, type | SOCK_CLOEXEC, protocol);
    if (fd < 0) {
        Fail();
        return INVALID_SOCKET;
    }
    Succeed();
    return static_cast<SOCKET>(fd);
}

int closesocket(SOCKET s)
{
    // Only a socket: Winsock knows no other handle and leaves it open.
    struct stat st;
    if (::fstat(Fd(s), &st) < 0 || !S_ISSOCK(st.st_mode))
        return Fail(ENOTSOCK);
    // The descriptor is gone even when close reports EINTR.
    if (::close(Fd(s)) < 0 && errno != EINTR)
        return Fail(errno == EBADF ? ENOTSOCK : errno);
    return Succeed();
}

int connect(SOCKET s, const sockaddr* name, int nameLength)
{
    if (!name || nameLength < 0)
        return Fail(EFAULT);
    int fd = Fd(s);
    if (::connect(fd, Host(name), static_cast<::socklen_t>(nameLength)) == 0)
        return Succeed();
    // Only an interrupted connect is waited for. A non-blocking connect still in progress comes
    // back as EINPROGRESS and is reported through Fail, leaving the caller to poll for completion.
    if (errno == EINTR)
        return FinishConnect(fd);
    return Fail();
}

int bind(SOCKET s, const sockaddr* name, int nameLength)
{
    if (!name || nameLength < 0)
        return Fail(EFAULT);
    return ::bind(Fd(s), Host(name), static_cast<::socklen_t>(nameLength)) == 0 ? Succeed() : Fail();
}

int listen(SOCKET s, int backlog) { return ::listen(Fd(s), backlog) == 0 ? Succeed() : Fail(); }

SOCKET accept(SOCKET s, sockaddr* address, int* addressLength)
{
    // An address buffer needs a valid length beside it. A length given without an address is
    // ignored and left unchanged.
    if (address && !LengthOk(addressLength)) {
        Fail(EFAULT);
        return INVALID_SOCKET;
    }
    ::socklen_t len = addressLength ? static_cast<::socklen_t>(*addressLength) : 0;
    int fd;
    while ((fd = ::accept4(Fd(s), address ? Host(address) : nullptr, address ? &len : nullptr, SOCK_CLOEXEC)) < 0 &&
           errno == EINTR) {
    }
    if (fd < 0) {
        Fail();
        return INVALID_SOCKET;
    }
    // The host reports the full size of the peer's address, which can exceed the buffer size
    // passed in when the address was cut to fit.
    if (address && addressLength)
        *addressLength = static_cast<int>(len);
    Succeed();
    return static_cast<SOCKET>(fd);
}

int send(SOCKET s, const char* buffer, int length, int flags)
{
    if (length < 0)
        return Fail(EFAULT);
    ssize_t n;
    // MSG_NOSIGNAL turns the signal for a broken pipe into an EPIPE error. An interrupted call is
    // repeated only when nothing was sent; a partial send returns its count.
    while ((n = ::send(Fd(s), buffer, static_cast<size_t>(length), flags | MSG_NOSIGNAL)) < 0 && errno == EINTR) {
    }
    return SendSucceeded(Fd(s), n) ? static_cast<int>(n) : SOCKET_ERROR;
}

int WSASend(SOCKET s, WSABUF* buffers, DWORD count, DWORD* sent, DWORD flags, void* overlapped, void* completion)
{
    // Asking for overlapped operation is reported as unsupported even if another argument is also
    // bad. A null buffers pointer is accepted when count is zero.
    if ((!buffers && count) || !sent || overlapped || completion)
        return Fail(overlapped || completion ? EOPNOTSUPP : EFAULT);
    // Checked before the allocation below, so IOV_MAX also bounds its size.
    if (count > IOV_MAX)
        return Fail(EINVAL);
    // A send of a few pieces, the usual case, allocates nothing.
    ::iovec few[16];
    // With 16 pieces the vector stays empty and the local array is used; with 17 the vector holds
    // them all. The pieces are copied because WSABUF and iovec order their members differently.
    std::vector<::iovec> many(count > std::size(few) ? count : 0);
    ::iovec* pieces = many.empty() ? few : many.data();
    for (DWORD i = 0; i < count; ++i)
        pieces[i] = {buffers[i].buf, buffers[i].len};
    ::msghdr message = {};
    message.msg_iov = pieces;
    message.msg_iovlen = count;
    ssize_t n;
    while ((n = ::sendmsg(Fd(s), &message, static_cast<int>(flags) | MSG_NOSIGNAL)) < 0 && errno == EINTR) {
    }
    // On failure *sent is left untouched. On success the last error is already cleared here, so
    // the function can return a plain 0.
    if (!SendSucceeded(Fd(s), n))
        return SOCKET_ERROR;
    *sent = static_cast<DWORD>(n);
    return 0;
}

int recv(SOCKET s, char* buffer, int length, int flags)
{
    if (length < 0)
        return Fail(EFAULT);
    ssize_t n;
    while ((n = ::recv(Fd(s), buffer, static_cast<size_t>(length), flags)) < 0 && errno == EINTR) {
    }
    // Zero bytes, as when a stream's peer has closed its side, is a success with the last error
    // cleared.
    return n < 0 ? Fail() : Succeed(static_cast<int>(n));
}

// The SD_ values were checked against the SHUT_ values above, so how needs no mapping.
int shutdown(SOCKET s, int how) { return ::shutdown(Fd(s), how) == 0 ? Succeed() : Fail(); }

int WSAPoll(WSAPOLLFD* fds, ULONG count, INT timeout)
{
    if (!fds && count)
        return Fail(EFAULT);
    // A wait on a few sockets, the usual case, allocates nothing.
    ::pollfd few[8];
    std::vector<::pollfd> many(count > std::size(few) ? count : 0);
    ::pollfd* set = many.empty() ? few : many.data();
    // POLLRDHUP is added to each request so that the peer's close can be seen below.
    // INVALID_SOCKET becomes -1, an entry the host's poll skips with no events reported.
    for (ULONG i = 0; i < count; ++i)
        set[i] = {Fd(fds[i].fd), static_cast<short>(fds[i].events | POLLRDHUP), 0};
    // A Windows wait is not cut short by signals: wait out the rest.
    int64_t deadline = timeout > 0 ? NowMs() + timeout : 0;
    int r;
    for (;;) {
        int left = timeout;
        // Only a positive timeout shrinks: 1000 ms interrupted after 300 continues with about 700.
        // If the deadline has passed, left is 0 and one last non-blocking check is made. Zero and
        // negative timeouts are passed on as they are.
        if (timeout > 0) {
            int64_t rest = deadline - NowMs();
            left = rest > 0 ? static_cast<int>(rest) : 0;
        }
        r = ::poll(set, count, left);
        if (r >= 0 || errno != EINTR)
            break;
    }
    if (r < 0)
        return Fail();
    // Windows reports the peer's close as a hang-up; the host only once both
    // directions are shut.
    for (ULONG i = 0; i < count; ++i)
        fds[i].revents = static_cast<short>((set[i].revents & POLLRDHUP ? set[i].revents | POLLHUP : set[i].revents) &
                                            ~POLLRDHUP);
    // The host's count remains right: an entry flagged only with POLLRDHUP had it exchanged for
    // POLLHUP, so its revents is still nonzero.
    return Succeed(r);
}

int ioctlsocket(SOCKET s, long command, ULONG* argument)
{
    if (!argument)
        return Fail(EFAULT);
    int fd = Fd(s);
    if (command == ours::fionbio) {
        int flags = ::fcntl(fd, F_GETFL);
        if (flags < 0)
            return Fail(errno == EBADF ? ENOTSOCK : errno);
        // The current flags are read and written back with one bit changed, so the descriptor's
        // other status flags survive.
        flags = *argument ? flags | O_NONBLOCK : flags & ~O_NONBLOCK;
        return ::fcntl(fd, F_SETFL, flags) == 0 ? Succeed() : Fail();
    }
    if (command == ours::fionread) {
        int available = 0;
        // FIONREAD is the host's request number here, not the caller's command. The result goes
        // through a local int, the type the host writes, and *argument changes only on success.
        if (::ioctl(fd, FIONREAD, &available) < 0)
            return Fail(errno == EBADF ? ENOTSOCK : errno);
        *argument = static_cast<ULONG>(available);
        return Succeed();
    }
    return Fail(EINVAL);
}

int WSAIoctl(SOCKET s, DWORD code, void* in, DWORD inLength, void*, DWORD, DWORD* returned, void* overlapped, void*)
{
    if (overlapped)
        return Fail(EOPNOTSUPP);
    // Neither supported code produces output, so the returned byte count is zero on every path
    // past this point.
    if (returned)
        *returned = 0;
    int fd = Fd(s);
    if (code == SIO_KEEPALIVE_VALS) {
        if (!in || inLength < sizeof(tcp_keepalive))
            return Fail(EFAULT);
        tcp_keepalive k;
        // Copied out because the caller's untyped buffer need not be aligned for the structure.
        std::memcpy(&k, in, sizeof k);
        int on = k.onoff ? 1 : 0;
        // The host counts whole seconds, at least one.
        int idle = k.keepalivetime >= 2000 ? static_cast<int>(k.keepalivetime / 1000) : 1;
        // Milliseconds are rounded down to seconds: 7500 becomes 7, 2000 becomes 2, and anything
        // below 2000, zero included, becomes 1.
        int interval = k.keepaliveinterval >= 2000 ? static_cast<int>(k.keepaliveinterval / 1000) : 1;
        // The times are set only when keep-alive is being turned on. The calls stop at the first
        // failure, and options set before it stay set.
        if (::setsockopt(fd, SOL_SOCKET, SO_KEEPALIVE, &on, sizeof on) < 0 ||
            (on && (::setsockopt(fd, IPPROTO_TCP, TCP_KEEPIDLE, &idle, sizeof idle) < 0 ||
                    ::setsockopt(fd, IPPROTO_TCP, TCP_KEEPINTVL, &interval, sizeof interval) < 0)))
            return Fail(errno == EBADF ? ENOTSOCK : errno);
        return Succeed();
    }
    if (code == SIO_TCP_SET_ACK_FREQUENCY) {
        if (!in || inLength < sizeof(DWORD))
            return Fail(EFAULT);
        // Only a frequency of 1 turns quick-ack on; any other value turns it off.
        DWORD frequency;
        std::memcpy(&frequency, in, sizeof frequency);
        // Acknowledging every segment is the host's quick-ack mode.
        int quick = frequency == 1 ? 1 : 0;
        return ::setsockopt(fd, IPPROTO_TCP, TCP_QUICKACK, &quick, sizeof quick) == 0
                   ? Succeed()
                   : Fail(errno == EBADF ? ENOTSOCK : errno);
    }
    return Fail(EINVAL);
}

int setsockopt(SOCKET s, int level, int name, const char* value, int length)
{
    if (!value || length < 0)
        return Fail(EFAULT);
    int r;
    // Takes flags of one to three bytes. An empty value or one of at least int size goes to the
    // host unchanged.
    if (IsFlagOption(level, name) && length > 0 && length < static_cast<int>(sizeof(int))) {
        int flag = 0;
        // Any nonzero byte counts as true, wherever it stands, and the result is normalised to 1.
        // A single byte 0xFF, for example, is passed on as the int 1.
        for (int i = 0; i < length; ++i)
            flag |= value[i];
        flag = flag ? 1 : 0;
        r = ::setsockopt(Fd(s), level, name, &flag, sizeof flag);
    } else {
        r = ::setsockopt(Fd(s), level, name, value, static_cast<::socklen_t>(length));
    }
    return r == 0 ? Succeed() : Fail(errno == EBADF ? ENOTSOCK : errno);
}

int getsockopt(SOCKET s, int level, int name, char* value, int* length)
{
    // *length is the room available on entry and the size written on success; a failed call leaves
    // it as it was.
    if (!value || !LengthOk(length))
        return Fail(EFAULT);
    ::socklen_t len = static_cast<::socklen_t>(*length);
    if (::getsockopt(Fd(s), level, name, value, &len) < 0)
        return Fail(errno == EBADF ? ENOTSOCK : errno);
    *length = static_cast<int>(len);
    return Succeed();
}

namespace {

using NameCall = int (*)(int, ::sockaddr*, ::socklen_t*);

// getsockname and getpeername: Winsock refuses a buffer too small for the
// address where the host would cut it short.
int AddressOf(NameCall call, SOCKET s, sockaddr* name, int* nameLength)
{
    if (!name || !LengthOk(nameLength))
        return Fail(EFAULT);
    ::sockaddr_storage a;
    ::socklen_t len = sizeof a;
    // The address is read into a local buffer big enough for any family, so its true size is known
    // before the caller's memory is touched.
    if (call(Fd(s), reinterpret_cast<::sockaddr*>(&a), &len) < 0)
        return Fail(errno == EBADF ? ENOTSOCK : errno);
    // An IPv6 address takes 28 bytes, so a 16-byte buffer is refused, with both name and
    // *nameLength left as they were.
    if (static_cast<int>(len) > *nameLength)
        return Fail(EFAULT);
    std::memcpy(name, &a, len);
    *nameLength = static_cast<int>(len);
    return Succeed();
}

}  // namespace

int getsockname(SOCKET s, sockaddr* name, int* nameLength)
{
    return AddressOf(&::getsockname, s, name, nameLength);
}

int getpeername(SOCKET s, sockaddr* name, int* nameLength)
{
    return AddressOf(&::getpeername, s, name, nameLength);
}

INT getaddrinfo(LPCSTR node, LPCSTR service, const ADDRINFOA* hints, PADDRINFOA* result)
{
    if (!result) {
        WSASetLastError(static_cast<int>(WSAEINVAL));
        return static_cast<INT>(WSAEINVAL);
    }
    *result = nullptr;
    ::addrinfo hostHints{};
    // Only these four fields are copied; the rest stay zero, as the host requires of hints.
    // Without hints the host gets null and applies its own defaults.
    if (hints) {
        hostHints.ai_flags = hints->ai_flags;
        hostHints.ai_family = hints->ai_family;
        hostHints.ai_socktype = hints->ai_socktype;
        hostHints.ai_protocol = hints->ai_protocol;
    }
    ::addrinfo* list = nullptr;
    int r = ::getaddrinfo(node, service, hints ? &hostHints : nullptr, &list);
    // Zero means success. The same code is both returned and stored as the last error, and on
    // failure *result stays null.
    int code = static_cast<int>(WsaFromGai(r));
    WSASetLastError(code);
    if (code)
        return code;

    // Each record in one block with its address and name, in Winsock order.
    addrinfo** tail = result;
    // tail points at the link to fill next, first *result and then the previous record's ai_next,
    // so the host's order is kept. Zeroed blocks keep the list terminated after every step, which
    // lets the failure path free a half-built one.
    for (const ::addrinfo* a = list; a; a = a->ai_next) {
        size_t nameLength = a->ai_canonname ? std::strlen(a->ai_canonname) + 1 : 0;
        // The block holds the record, then the address slot, then the name. With 8-byte pointers
        // the record is 48 bytes and the slot 128, so "example.com" with its terminator starts at
        // offset 176 and the block is 188 bytes.
        size_t size = sizeof(addrinfo) + sizeof(sockaddr_storage) + nameLength;
        auto* block = static_cast<char*>(std::calloc(1, size));
        if (!block) {
            ::freeaddrinfo(list);
            // This is our function, for the records built so far; the qualified call before it
            // returns the host's list to the host. The two lists come from different allocators
            // and must not be mixed.
            freeaddrinfo(*result);
            *result = nullptr;
            // Set after the frees, so that nothing they do can replace it.
            WSASetLastError(ours::eaiMemory);
            return ours::eaiMemory;
        }
        auto* out = reinterpret_cast<addrinfo*>(block);
        auto* address = reinterpret_cast<sockaddr*>(block + sizeof(addrinfo));
        out->ai_flags = a->ai_flags;
        out->ai_family = a->ai_family;
        out->ai_socktype = a->ai_socktype;
        out->ai_protocol = a->ai_protocol;
        // Limits the copy below to the address slot, so it cannot run into the name behind it.
        out->ai_addrlen = a->ai_addrlen <= sizeof(sockaddr_storage) ? a->ai_addrlen : sizeof(sockaddr_storage);
        std::memcpy(address, a->ai_addr, out->ai_addrlen);
        out->ai_addr = address;
        // Without a canonical name ai_canonname stays null from calloc.
        if (nameLength) {
            out->ai_canonname = block + sizeof(addrinfo) + sizeof(sockaddr_storage);
            std::memcpy(out->ai_canonname, a->ai_canonname, nameLength);
        }
        *tail = out;
        tail = &out->ai_next;
    }
    ::freeaddrinfo(list);
    return 0;
}

void freeaddrinfo(PADDRINFOA list)
{
    while (list) {
        // The link is read before its record is freed. One free per record is enough, since
        // address and name share its block; the list must therefore come from our getaddrinfo. A
        // null list does nothing.
        addrinfo* next = list->ai_next;
        std::free(list);
        list = next;
    }
}

INT getnameinfo(const sockaddr* address, socklen_t length, char* host, DWORD hostLength, char* service,
                DWORD serviceLength, INT flags)
{
    if (!address || length < 0) {
        WSASetLastError(static_cast<int>(WSAEFAULT));
        return static_cast<INT>(WSAEFAULT);
    }
    // A null buffer is given length zero whatever the caller passed, which tells the host to leave
    // that part out.
    int r = ::getnameinfo(Host(address), static_cast<::socklen_t>(length), host, host ? hostLength : 0, service,
                          service ? serviceLength : 0, flags);
    int code = static_cast<int>(WsaFromGai(r));
    WSASetLastError(code);
    return code;
}

LPCSTR inet_ntop(INT family, const void* address, LPSTR buffer, std::size_t size)
{
    if (family != AF_INET && family != AF_INET6) {
        WSASetLastError(static_cast<int>(WSAEAFNOSUPPORT));
        return nullptr;
    }
    if (!address || !buffer) {
        WSASetLastError(static_cast<int>(ERROR_INVALID_PARAMETER));
        return nullptr;
    }
    const char* r = ::inet_ntop(family, address, buffer, static_cast<::socklen_t>(size));
    if (!r)
        WSASetLastError(static_cast<int>(errno == ENOSPC ? ERROR_INVALID_PARAMETER : WsaFromErrno(errno)));
    return r;
}

INT inet_pton(INT family, LPCSTR text, void* address)
{
    if (family != AF_INET && family != AF_INET6) {
        WSASetLastError(static_cast<int>(WSAEAFNOSUPPORT));
        return -1;
    }
    if (!text || !address) {
        WSASetLastError(static_cast<int>(WSAEFAULT));
        return -1;
    }
    // Gives 1 for a parsed address and 0 for text that is not one, without setting the last error.
    // The -1 result comes from the checks above.
    return ::inet_pton(family, text, address);
}

int gethostname(char* name, int length)
{
    if (!name || length <= 0)
        return Fail(EFAULT);
    // The host cuts a long name short; Winsock refuses the buffer.
    std::vector<char> whole(256);
    if (::gethostname(whole.data(), whole.size() - 1) < 0)
        return Fail();
    // The host need not terminate a name that it cut short, so the last byte is forced to zero
    // before strlen.
    whole.back() = 0;
    size_t n = std::strlen(whole.data());
    // The terminator must fit too: "build" needs a length of at least 6. A refused buffer is not
    // written to.
    if (n + 1 > static_cast<size_t>(length))
        return Fail(EFAULT);
    std::memcpy(name, whole.data(), n + 1);
    return Succeed();
}

// The host's byte-order names are macros in optimised builds: the
// definitions below must not meet them.
#undef htons
#undef ntohs
#undef htonl
#undef ntohl
// Swaps the bytes only on a little-endian host, where port 8080 (0x1F90) becomes 0x901F; on a
// big-endian one the value is unchanged.
u_short htons(u_short value) { return static_cast<u_short>(htobe16(value)); }
u_short ntohs(u_short value) { return static_cast<u_short>(be16toh(value)); }
// INADDR_LOOPBACK, 0x7F000001, ends up in memory as the bytes 7F 00 00 01 on either kind of host.
ULONG htonl(ULONG value) { return htobe32(value); }
ULONG ntohl(ULONG value) { return be32toh(value); }

}  // namespace platform::winsock
