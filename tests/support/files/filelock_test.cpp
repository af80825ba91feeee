/*
 * Tests OsFileHandle::Lock against a lock that another process holds on the same file. Each test
 * opens the file, starts a Python child that locks the file's last possible byte, and waits until
 * the child reports that it has the lock. Then it tries the immediate lock kinds, starts a waiting
 * lock on a second thread, and lets the child go so that the wait can end.
 */
#include <chrono>
#include <future>
#include <gtest/gtest.h>
#include <signal.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>

#include "platform/win32/process.h"
#include "support/files/fileprim.h"
#include "support/base/strbuf.h"
#include "testlib/testlib.h"

namespace {

// Another process that holds the last byte of a file with an OFD lock until
// its standard input closes.
const char* HolderScript = R"(
import fcntl, os, struct, sys
fd = os.open(sys.argv[1], os.O_RDWR)
kind = fcntl.F_WRLCK if sys.argv[2] == 'w' else fcntl.F_RDLCK
fcntl.fcntl(fd, fcntl.F_OFD_SETLK, struct.pack('hhqqi4x', kind, 0, 2**63 - 1, 1, 0))
print('ready', flush=True)
sys.stdin.read()
)";

// Owns the child and the two pipe ends that lead to it. Check ready before relying on the lock: it
// stays false if python3 could not start or the lock was refused.
class Holder {
public:
    Holder(const std::string& hostPath, char kind)
    {
        // in feeds the child's standard input, and closing it is the signal to let go. out brings
        // back the "ready" line.
        int in[2], out[2];
        EXPECT_EQ(::pipe(in), 0);
        EXPECT_EQ(::pipe(out), 0);
        pid = ::fork();
        // The child has to close its copy of in[1]. If it kept one, its own input would never
        // reach the end and Release would wait for good.
        if (pid == 0) {
            ::dup2(in[0], 0);
            ::dup2(out[1], 1);
            ::close(in[1]);
            ::close(out[0]);
            std::string k(1, kind);
            ::execlp("python3", "python3", "-c", HolderScript, hostPath.c_str(), k.c_str(), nullptr);
            ::_exit(127);
        }
        ::close(in[0]);
        ::close(out[1]);
        toChild = in[1];
        fromChild = out[0];
        char buf[16] = {};
        // Blocks until the child has the lock and prints. This process has closed its copy of
        // out[1], so a child that dies early gives 0 bytes here and not an endless wait.
        ssize_t n = ::read(fromChild, buf, sizeof buf - 1);
        ready = n > 0 && std::string(buf, n).rfind("ready", 0) == 0;
    }
    ~Holder() { Release(); }

    // Tests call this early and the destructor calls it again; pid is -1 after the first time,
    // which makes the second call do nothing.
    void Release()
    {
        if (pid <= 0)
            return;
        ::close(toChild);
        ::close(fromChild);
        // Waits for the child to be gone, so its lock is released by the time this returns.
        int status;
        ::waitpid(pid, &status, 0);
        pid = -1;
    }

    bool ready = false;

private:
    pid_t pid = -1;
    int toChild = -1;
    int fromChild = -1;
};

OsFileHandle* OpenFor(const testlib::TempDir& dir)
{
    testlib::WriteHostFile(dir.HostPath("locked"), "data");
    return OpenOsFile(StrBuf(dir.Win("locked").c_str()), 0x8002, 0600, false, 0);
}

TEST(FileLock, ExclusiveHolderRefusesAndDelays)
{
    testlib::TempDir dir('L');
    OsFileHandle* h = OpenFor(dir);
    ASSERT_TRUE(h);
    Holder holder(dir.HostPath("locked"), 'w');
    ASSERT_TRUE(holder.ready);

    // Both immediate kinds must fail against a writer's lock, and with the same error code.
    for (int kind : {OsFileHandle::LOCK_SHARED_NOW, OsFileHandle::LOCK_EXCLUSIVE_NOW}) {
        EXPECT_EQ(h->Lock(kind), -1) << kind;
        EXPECT_EQ(GetLastError(), ERROR_LOCK_VIOLATION) << kind;
    }
    // The data itself stays readable while the lock is held.
    char buf[4];
    EXPECT_EQ(::pread(platform::DescriptorOf(h->handle), buf, 4, 0), 4);

    auto waiter = std::async(std::launch::async, [h] { return h->Lock(OsFileHandle::LOCK_SHARED_WAIT); });
    // Still waiting after 200 ms shows that the call blocks. The longer bound below is only there
    // so that a lost wake-up fails the test.
    EXPECT_EQ(waiter.wait_for(std::chrono::milliseconds(200)), std::future_status::timeout);
    holder.Release();
    ASSERT_EQ(waiter.wait_for(std::chrono::seconds(testlib::kWaitSeconds)), std::future_status::ready);
    EXPECT_EQ(waiter.get(), 0);
    // Gives back the shared lock that the waiting thread took on this same handle.
    EXPECT_EQ(h->Lock(OsFileHandle::LOCK_RELEASE), 0);
    // 7 is none of the lock kinds, and it is refused.
    EXPECT_EQ(h->Lock(7), -1);
    CloseOsFile(h);
}

TEST(FileLock, SharedHolderAdmitsSharedOnly)
{
    testlib::TempDir dir('L');
    OsFileHandle* h = OpenFor(dir);
    ASSERT_TRUE(h);
    Holder holder(dir.HostPath("locked"), 'r');
    ASSERT_TRUE(holder.ready);
    EXPECT_EQ(h->Lock(OsFileHandle::LOCK_SHARED_NOW), 0);
    // Our own shared lock is released first, so the refusal below can only come from the holder.
    EXPECT_EQ(h->Lock(OsFileHandle::LOCK_RELEASE), 0);
    EXPECT_EQ(h->Lock(OsFileHandle::LOCK_EXCLUSIVE_NOW), -1);
    EXPECT_EQ(GetLastError(), ERROR_LOCK_VIOLATION);

    auto waiter = std::async(std::launch::async, [h] { return h->Lock(OsFileHandle::LOCK_EXCLUSIVE_WAIT); });
    EXPECT_EQ(waiter.wait_for(std::chrono::milliseconds(200)), std::future_status::timeout);
    holder.Release();
    ASSERT_EQ(waiter.wait_for(std::chrono::seconds(testlib::kWaitSeconds)), std::future_status::ready);
    EXPECT_EQ(waiter.get(), 0);
    CloseOsFile(h);
}

}  // namespace
