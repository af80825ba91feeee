/*
 * Checks TicketFile against real files in a temporary directory: lines of the form
 * address=user:ticket, how they are looked up, replaced and removed, and the lock around an
 * update. Each test gets its own directory and path from the fixture, whose Update and Get helpers
 * make a new TicketFile for every call. Tests either update through the class and compare the raw
 * bytes, or write raw bytes and look entries up. The last ones add a lock file made by hand,
 * injected failures and competing processes, and put back the process-wide settings they change.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <dirent.h>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include "platform/win32/faults.h"
#include "support/base/error.h"
#include "support/base/msgs_support.h"
#include "support/env/ticketfile.h"
#include "support/base/tunables.h"
#include "testlib/testlib.h"

namespace {

// Contains ":" itself, so it only survives a round trip if the line is split before the
// fingerprint and not at its last colon.
const char* const fingerprint = "AB:CD:EF:01:23:45:67:89:AB:CD:EF:01:23:45:67:89:AB:CD:EF:01";

class TicketFixture : public ::testing::Test {
protected:
    // Runs even when a fatal assertion leaves a test early, so armed faults cannot leak into the
    // next test.
    void TearDown() override { platform::DisarmFaults(); }

    std::string Host() const { return dir.HostPath("tickets.txt"); }
    std::string Content() const { return testlib::ReadHostFile(Host()); }

    // Expects success, so tests of refused or failing updates call UpdateTicket themselves. A
    // `remove` of 1 deletes the matching entry, and the ticket text is then passed empty.
    void Update(const char* address, const char* user, const char* ticket, int remove = 0)
    {
        Error e;
        TicketFile(&path).UpdateTicket(StrView(address), StrView(user), StrView(ticket), remove, &e);
        EXPECT_FALSE(e.Test()) << address << " " << user;
    }
    std::string Get(const char* address, const char* user)
    {
        TicketFile file(&path);
        // The text is copied into a string while `file` still exists, so the result does not
        // depend on who owns it. "(none)" keeps a missing entry apart from an empty ticket.
        const StrPtr* t = file.GetTicket(StrView(address), StrView(user));
        return t ? std::string(t->Text(), t->Length()) : "(none)";
    }
    // Skipping names with a leading dot drops "." and "..". The order is whatever readdir gives,
    // so callers compare with at most one name or search the list. A directory that cannot be
    // opened gives an empty list.
    std::vector<std::string> Names() const
    {
        std::vector<std::string> names;
        if (DIR* d = opendir(dir.Host().c_str())) {
            while (dirent* ent = readdir(d))
                if (ent->d_name[0] != '.')
                    names.push_back(ent->d_name);
            closedir(d);
        }
        return names;
    }

    // Must stay ahead of `path`: members are initialised in declaration order, and `path` is built
    // from this directory.
    testlib::TempDir dir{'Q'};
    StrBuf path{dir.Win("tickets.txt").c_str()};
};

TEST_F(TicketFixture, RoundTripWritesCrlfOwnerReadOnlyAndNoLock)
{
    Update("server:1666", "bob", "TICKETB");
    Update("ssl:other:1667", "ann", "TICKETA");
    Update("SERVER:1666", "BOB", "TICKETB2");  // same address and user: replaced
    // The replaced entry keeps its place and the address as first written, but takes the user
    // spelling of the last update, hence "server" beside "BOB".
    EXPECT_EQ(Content(), "server:1666=BOB:TICKETB2\r\nssl:other:1667=ann:TICKETA\r\n");
    EXPECT_EQ(Get("server:1666", "bob"), "TICKETB2");
    EXPECT_EQ(Get("ssl:other:1667", "ann"), "TICKETA");
    EXPECT_EQ(Get("ssl:other:1667", "bob"), "(none)");

    struct stat st;
    ASSERT_EQ(stat(Host().c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0400u);
    EXPECT_EQ(Names(), std::vector<std::string>{"tickets.txt"});  // no lock, no temporary file

    StrBuf list;
    // Both calls share one list, so the expected text also shows that a call without a match
    // leaves the earlier line in place.
    TicketFile(&path).ListForUser(StrView("ann"), &list);
    TicketFile(&path).ListForUser(StrView("bob"), &list);  // exact: "BOB" is not listed
    EXPECT_EQ(list, StrView("ssl:other:1667 TICKETA\n"));
}

TEST_F(TicketFixture, SplitRulesAndLineEnds)
{
    // Mixes the line ends CRLF, LF and lone CR with two lines that are no entries: one without
    // "=", one without ":" after it.
    testlib::WriteHostFile(Host(), std::string("host:1666=**++**:") + fingerprint +
                                       "\r\n"
                                       "host:1666=dom:ain:T1\n"
                                       "no separator line\r"
                                       "host:1666=nocolon\r\n"
                                       "old:1=cr:T2\r");
    EXPECT_EQ(Get("host:1666", "**++**"), fingerprint);
    // An ordinary user splits from the ticket at the last colon, so "dom:ain:T1" gives user
    // "dom:ain" and ticket "T1". The pseudo-user above splits at the first.
    EXPECT_EQ(Get("host:1666", "dom:ain"), "T1");
    EXPECT_EQ(Get("old:1", "cr"), "T2");

    // The next update drops what is not an entry.
    Update("new:2", "u", "T3");
    EXPECT_EQ(Content(), std::string("host:1666=**++**:") + fingerprint +
                             "\r\nhost:1666=dom:ain:T1\r\nold:1=cr:T2\r\nnew:2=u:T3\r\n");
}

// An entry followed by "#via <port>" serves, and may be changed over, only
// that port and its own address; readers without the rule still see it.
TEST_F(TicketFixture, PairedEntriesServeOnlyTheirPort)
{
    // The first mark pairs r:1 with p:2. "stray" is no entry, so the second mark has nothing to
    // pair with and q:3 after it stays unpaired.
    testlib::WriteHostFile(Host(), "r:1=u:T1\r\n#via p:2\r\nstray\r\n#via p:2\r\nq:3=u:T2\r\n");
    auto over = [&](const char* address, const char* port) {
        TicketFile file(&path);
        const StrPtr* t = file.GetTicketOver(StrView(address), StrView("u"), StrView(port));
        return t ? std::string(t->Text(), t->Length()) : "(none)";
    };
    // Returns whether the update was carried out. A refusal is a plain false and sets no error,
    // which is why the error is checked here for all calls.
    auto change = [&](const char* address, const char* ticket, int remove) {
        Error e;
        bool done = TicketFile(&path).UpdateTicketOver(StrView(address), StrView("u"), StrView(ticket), remove,
                                                       StrView("p:2"), &e);
        EXPECT_FALSE(e.Test());
        return done;
    };
    // The port is compared without regard to case: "P:2" meets the mark "p:2".
    EXPECT_EQ(over("r:1", "P:2"), "T1");
    EXPECT_EQ(over("r:1", "r:1"), "T1");
    EXPECT_EQ(over("r:1", "x:9"), "(none)");
    EXPECT_EQ(over("q:3", "p:2"), "(none)");  // the second mark follows no entry
    EXPECT_EQ(Get("q:3", "u"), "T2");

    EXPECT_FALSE(change("q:3", "X", 0));
    EXPECT_FALSE(change("q:3", "", 1));
    // The stray line and the loose mark are still there. An update that rewrote the file would
    // have dropped them, so refused changes leave it untouched.
    EXPECT_EQ(Content(), "r:1=u:T1\r\n#via p:2\r\nstray\r\n#via p:2\r\nq:3=u:T2\r\n");
    EXPECT_TRUE(change("r:1", "T3", 0));
    EXPECT_FALSE(change("n:4", "N", 0));  // no entry of another address is made over p:2
    // Allowed although no such entry exists yet, because the address is the port itself. The new
    // entry gets no mark.
    EXPECT_TRUE(change("p:2", "OWN", 0));
    // Changing r:1 over its own port keeps its mark, while the rewrite drops "stray" and the mark
    // that followed it.
    EXPECT_EQ(Content(), "r:1=u:T3\r\n#via p:2\r\nq:3=u:T2\r\np:2=u:OWN\r\n");

    // A ticket replaced without a port loses its pairing.
    Update("r:1", "u", "T4");
    EXPECT_EQ(Content(), "r:1=u:T4\r\nq:3=u:T2\r\np:2=u:OWN\r\n");
    EXPECT_EQ(over("r:1", "p:2"), "(none)");
    EXPECT_FALSE(change("r:1", "", 1));
}

TEST_F(TicketFixture, AnyUserPseudoUser)
{
    Update("h:1", "******", "SHARED");
    EXPECT_EQ(Get("h:1", "whoever"), "SHARED");
    Update("h:1", "carol", "OWN");  // takes over the shared entry and its user
    EXPECT_EQ(Content(), "h:1=carol:OWN\r\n");
    // The pseudo-user also matches from the asking side: it finds carol's entry, while dave, an
    // ordinary user, does not.
    EXPECT_EQ(Get("h:1", "******"), "OWN");
    EXPECT_EQ(Get("h:1", "dave"), "(none)");
}

TEST_F(TicketFixture, BarePortIsLocalhost)
{
    Update("1666", "u", "T");
    EXPECT_EQ(Content(), "localhost:1666=u:T\r\n");
    EXPECT_EQ(Get("LOCALHOST:1666", "u"), "T");
    EXPECT_EQ(Get("localhost:1666", "U"), "T");
    Update("LocalHost:1666", "u", "T2");
    EXPECT_EQ(Content(), "localhost:1666=u:T2\r\n");
}

TEST_F(TicketFixture, RemoveTakesOnlyTheFirstMatch)
{
    testlib::WriteHostFile(Host(), "a:1=u:ONE\r\nb:1=u:KEEP\r\na:1=u:TWO\r\n");
    Update("a:1", "u", "", 1);
    EXPECT_EQ(Content(), "b:1=u:KEEP\r\na:1=u:TWO\r\n");
    // With duplicates the first match answers, so removing ONE brings TWO to light.
    EXPECT_EQ(Get("a:1", "u"), "TWO");
}

TEST_F(TicketFixture, ObjectServesOneOperation)
{
    Update("a:1", "u", "T");
    TicketFile once(&path);
    ASSERT_NE(once.GetTicket(StrView("a:1"), StrView("u")), nullptr);
    EXPECT_EQ(once.GetTicket(StrView("a:1"), StrView("u")), nullptr);
    Error e;
    // The first lookup has used the object up. A later update does nothing and reports no error,
    // so the unchanged content below is the only sign of it.
    once.UpdateTicket(StrView("a:1"), StrView("u"), StrView("X"), 0, &e);
    EXPECT_FALSE(e.Test());
    EXPECT_EQ(Content(), "a:1=u:T\r\n");
}

TEST_F(TicketFixture, EmptyPathOrDirectoryDoesNothing)
{
    StrBuf empty;
    StrBuf folder(dir.Win().c_str());
    // The second path names the temporary directory itself. Neither path may give an error, an
    // entry or, as the last check shows, a leftover file.
    for (StrBuf* p : {&empty, &folder}) {
        Error e;
        TicketFile(p).UpdateTicket(StrView("a:1"), StrView("u"), StrView("T"), 0, &e);
        EXPECT_FALSE(e.Test());
        EXPECT_EQ(TicketFile(p).GetTicket(StrView("a:1"), StrView("u")), nullptr);
    }
    EXPECT_TRUE(Names().empty());
}

// Nothing a caller passes may turn into a second entry or move a split.
TEST_F(TicketFixture, FieldsThatWouldNotReadBackAreRefused)
{
    Update("a:1", "u", "T");
    struct Case {
        const char* address;
        const char* user;
        const char* ticket;
    } cases[] = {
        {"a:1", "u", "T\r\nevil:1=root:X"},
        {"a:1", "u\nx", "T"},
        {"a:1\r", "u", "T"},
        {"a=b:1", "u", "T"},
        {"a:1", "u", "TICK:ET"},   // would read back as user "u:TICK"
        {"a:1", "**++**x:y", "T"},  // pseudo-user form splits at the first ":"
    };
    // Every case would add or alter an entry if it got through, so the single unchanged line
    // checked after the loop covers them all.
    for (const Case& c : cases) {
        Error e;
        TicketFile(&path).UpdateTicket(StrView(c.address), StrView(c.user), StrView(c.ticket), 0, &e);
        EXPECT_TRUE(e.CheckId(MsgSupport::TicketFieldRefused)) << c.address << " " << c.user;
    }
    EXPECT_EQ(Content(), "a:1=u:T\r\n");
    Update("a:1", "**++**", fingerprint);  // fingerprints hold ":" after a pseudo-user
    EXPECT_EQ(Get("a:1", "**++**"), fingerprint);
}

TEST_F(TicketFixture, HeldLockFailsAndLeavesFileAlone)
{
    Update("a:1", "u", "T");
    // An existing ".lck" file beside the ticket file counts as a lock held by someone else.
    testlib::WriteHostFile(Host() + ".lck", "");
    Tunables::SetList("filesys.locktry=1");
    Error e;
    TicketFile(&path).UpdateTicket(StrView("a:1"), StrView("u"), StrView("NEW"), 0, &e);
    // Tunables belong to the whole process, so the single try must not stay in force for later
    // tests.
    Tunables::SetList("filesys.locktry=99");
    EXPECT_TRUE(e.CheckIds(MsgSupport::LockTooManyTries));
    EXPECT_EQ(Content(), "a:1=u:T\r\n");
}

// The copy that will hold the tickets is owner-only from its creation on,
// whatever the process's creation mask: seen here in a copy that a failed
// update could not remove.
TEST_F(TicketFixture, NewCopyIsOwnerOnlyFromTheStart)
{
    // Removal retries would only wait here.
    std::string restore = "sys.rename.max=" + std::to_string(Tunables::Get(TUN_SYS_RENAME_MAX)) +
                          ",sys.rename.wait=" + std::to_string(Tunables::Get(TUN_SYS_RENAME_WAIT));
    Tunables::SetList("sys.rename.max=1,sys.rename.wait=0");
    // With an empty mask the file gets exactly the mode its creator asked for, so a mode that
    // relied on the mask would show group or other bits.
    mode_t old = umask(0);
    // With chmod failing, permissions cannot be narrowed after creation; with unlink failing, the
    // copy stays behind to be inspected.
    platform::ArmFault("ChmodPath", "", ERROR_ACCESS_DENIED, 1000);
    platform::ArmFault("UnlinkPath", "", ERROR_ACCESS_DENIED, 1000);
    Error e;
    TicketFile(&path).UpdateTicket(StrView("a:1"), StrView("u"), StrView("SECRET"), 0, &e);
    // Faults, mask and tunables are all put back before the checks, since the ASSERT in the loop
    // below can leave the test early.
    platform::DisarmFaults();
    umask(old);
    Tunables::SetList(restore.c_str());
    EXPECT_TRUE(e.Test());
    int temps = 0;
    for (const std::string& name : Names()) {
        // The length test comes first because size() - 4 would wrap around for a shorter name.
        if (name.size() < 4 || name.compare(name.size() - 4, 4, ".tmp"))
            continue;
        ++temps;
        struct stat st;
        ASSERT_EQ(stat(dir.HostPath(name).c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 0077, 0u) << name;
    }
    // Without this count the loop would pass even if it had found no copy to look at.
    EXPECT_EQ(temps, 1);
}

// Two processes updating one file at once: every update survives.
TEST_F(TicketFixture, ConcurrentUpdatesLoseNothing)
{
    constexpr int processes = 2, updates = 4;
    int gate[2];
    ASSERT_EQ(pipe(gate), 0);
    std::vector<pid_t> children;
    for (int p = 0; p < processes; ++p) {
        pid_t pid = fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            // The read below returns only when every write end is closed. A child that kept its
            // own copy open would wait forever.
            close(gate[1]);
            char c;
            (void)!read(gate[0], &c, 1);  // all start together
            bool ok = true;
            for (int i = 0; i < updates; ++i) {
                std::string user = "p" + std::to_string(p) + "u" + std::to_string(i);
                Error e;
                TicketFile(&path).UpdateTicket(StrView("srv:1666"), StrView(user.c_str()), StrView("T"), 0, &e);
                ok = ok && !e.Test();
            }
            // Leaves without running destructors or exit handlers, so the child does not clean up
            // the directory it shares with the parent. The exit status carries the result, as
            // checks made in a child would not reach the parent's report.
            _exit(ok ? 0 : 1);
        }
        children.push_back(pid);
    }
    close(gate[0]);
    // Closing the last write end is the starting signal: each waiting child sees end of file.
    close(gate[1]);
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(testlib::kWaitSeconds);
    for (pid_t pid : children) {
        // waitpid leaves this at -1 while the child still runs, so -1 after the loop means that no
        // exit was collected. The deadline is shared by all children, not renewed for each.
        int status = -1;
        while (waitpid(pid, &status, WNOHANG) == 0 && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        if (status == -1) {
            kill(pid, SIGKILL);
            waitpid(pid, &status, 0);
            status = -1;
        }
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    }
    for (int p = 0; p < processes; ++p)
        for (int i = 0; i < updates; ++i) {
            // Two processes with four updates make eight users, p0u0 to p1u3. An update
            // overwritten by the other process would show here as "(none)".
            std::string user = "p" + std::to_string(p) + "u" + std::to_string(i);
            EXPECT_EQ(Get("srv:1666", user.c_str()), "T") << user;
        }
    EXPECT_EQ(Names(), std::vector<std::string>{"tickets.txt"});
}

}  // namespace
