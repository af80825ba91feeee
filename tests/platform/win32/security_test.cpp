/*
 * Checks how host file ownership and mode bits appear through the Win32 security calls. A small
 * holder runs one query and keeps its result, and a helper fetches the current user's SID from the
 * process token for comparison with the file's owner. The main test changes a file's mode, queries
 * it again and walks the resulting access list in order: owner, group, everyone. The others cover
 * partial requests and error codes.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <memory>
#include <string>
#include <vector>

#include "platform/win32/security.h"
#include "platform/win32/unicode.h"
#include "testlib/testlib.h"

namespace {

using testlib::TempDir;
using testlib::WriteHostFile;

// Holds the outcome of one query. The owner, group and list pointers refer to memory inside the
// descriptor, so they are valid only while this object lives.
struct Security {
    PSID owner = nullptr;
    PSID group = nullptr;
    PACL dacl = nullptr;
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    DWORD result = ERROR_SUCCESS;

    // Runs the query at once and stores its code in result, which a test must check before using
    // the pointers. Parts that were not requested stay null.
    explicit Security(const std::string& winPath, SECURITY_INFORMATION parts = OWNER_SECURITY_INFORMATION |
                                                                              GROUP_SECURITY_INFORMATION |
                                                                              DACL_SECURITY_INFORMATION)
    {
        std::u16string wide = platform::Utf8ToUtf16(winPath);
        result = GetNamedSecurityInfoW(wide.c_str(), SE_FILE_OBJECT, parts, &owner, &group, &dacl, nullptr,
                                       &descriptor);
    }
    // After a failed query the descriptor is still null, which LocalFree accepts.
    ~Security() { LocalFree(descriptor); }

    // Needs a non-null dacl, so callers assert that first. The returned pointers lead into the
    // list itself and are not copies.
    std::vector<ACCESS_ALLOWED_ACE*> Entries() const
    {
        std::vector<ACCESS_ALLOWED_ACE*> out;
        for (DWORD i = 0; i < dacl->AceCount; ++i) {
            LPVOID ace = nullptr;
            EXPECT_TRUE(GetAce(dacl, i, &ace));
            out.push_back(static_cast<ACCESS_ALLOWED_ACE*>(ace));
        }
        return out;
    }
};

// Returns the SID as a byte copy, because the one in the token data points into a local buffer
// that is gone after the return.
std::vector<BYTE> CurrentUser()
{
    DWORD needed = 0;
    // The first call passes no buffer and is meant to fail; it is how the needed size is learned.
    EXPECT_FALSE(GetTokenInformation(GetCurrentProcessToken(), TokenUser, nullptr, 0, &needed));
    EXPECT_EQ(GetLastError(), ERROR_INSUFFICIENT_BUFFER);
    // A byte vector need not be aligned for TOKEN_USER. The spare bytes let std::align move the
    // start forward, for example by 4, and still leave the needed length.
    std::vector<BYTE> buffer(needed + sizeof(void*));
    void* at = buffer.data();
    std::size_t space = buffer.size();
    std::align(alignof(TOKEN_USER), needed, at, space);
    EXPECT_TRUE(GetTokenInformation(GetCurrentProcessToken(), TokenUser, at, needed, &needed));
    PSID sid = static_cast<TOKEN_USER*>(at)->User.Sid;
    auto* bytes = static_cast<BYTE*>(sid);
    return std::vector<BYTE>(bytes, bytes + GetLengthSid(sid));
}

TEST(Security, ModeBitsBecomeAnAccessListOfOwnerGroupAndEveryone)
{
    TempDir dir('S');
    WriteHostFile(dir.HostPath("f"), "x");
    std::vector<BYTE> me = CurrentUser();
    const BYTE everyone[] = {1, 1, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0};  // S-1-1-0

    struct Case {
        mode_t mode;
        ACCESS_MASK owner, group, others;  // 0 group/others: no entry at all
    };
    const ACCESS_MASK R = FILE_GENERIC_READ, W = FILE_GENERIC_WRITE, X = FILE_GENERIC_EXECUTE;
    // Mode 0000 still gives one entry, for the owner with an empty mask. Mode 0604 skips the
    // group, so the entry for everyone comes second.
    for (const Case& c : {Case{0600, R | W, 0, 0}, Case{0400, R, 0, 0}, Case{0000, 0, 0, 0},
                          Case{0750, R | W | X, R | X, 0}, Case{0604, R | W, 0, R}, Case{0622, R | W, W, W}}) {
        SCOPED_TRACE(c.mode);
        ASSERT_EQ(chmod(dir.HostPath("f").c_str(), c.mode), 0);
        Security s(dir.Win("f"));
        ASSERT_EQ(s.result, ERROR_SUCCESS);
        ASSERT_TRUE(s.owner && s.group && s.dacl);
        EXPECT_TRUE(EqualSid(s.owner, me.data()));
        EXPECT_FALSE(EqualSid(s.group, s.owner));  // a uid and a gid of the same number differ

        std::vector<ACCESS_ALLOWED_ACE*> aces = s.Entries();
        // The owner entry is unconditional and the other two are counted by their masks: 0750
        // gives 2 entries, 0622 gives 3.
        ASSERT_EQ(aces.size(), 1u + (c.group != 0) + (c.others != 0));
        for (ACCESS_ALLOWED_ACE* ace : aces)
            EXPECT_EQ(ace->Header.AceType, ACCESS_ALLOWED_ACE_TYPE);
        EXPECT_TRUE(EqualSid(&aces[0]->SidStart, s.owner));
        EXPECT_EQ(aces[0]->Mask, c.owner);
        // Moves on only when a group entry exists, so the entry for everyone is looked for at
        // index 1 or 2 as the mode requires.
        std::size_t next = 1;
        if (c.group) {
            EXPECT_TRUE(EqualSid(&aces[next]->SidStart, s.group));
            EXPECT_EQ(aces[next++]->Mask, c.group);
        }
        if (c.others) {
            EXPECT_TRUE(EqualSid(&aces[next]->SidStart, const_cast<BYTE*>(everyone)));
            EXPECT_EQ(aces[next]->Mask, c.others);
        }
        // Valid indexes end at AceCount - 1, so the count itself must be refused.
        LPVOID past = nullptr;
        EXPECT_FALSE(GetAce(s.dacl, s.dacl->AceCount, &past));
    }
}

TEST(Security, OnlyTheRequestedPartsAreReturned)
{
    TempDir dir('S');
    Security s(dir.Win(), OWNER_SECURITY_INFORMATION);
    ASSERT_EQ(s.result, ERROR_SUCCESS);
    EXPECT_NE(s.owner, nullptr);
    EXPECT_EQ(s.group, nullptr);
    EXPECT_EQ(s.dacl, nullptr);
}

TEST(Security, ErrorsAreWin32Codes)
{
    TempDir dir('S');
    // A missing last component and a missing parent folder have different codes, and callers can
    // tell them apart.
    EXPECT_EQ(Security(dir.Win("missing")).result, ERROR_FILE_NOT_FOUND);
    EXPECT_EQ(Security(dir.Win("missing\\below")).result, ERROR_PATH_NOT_FOUND);
    EXPECT_EQ(Security("\\\\server\\share\\f").result, ERROR_BAD_NETPATH);

    PSECURITY_DESCRIPTOR descriptor = nullptr;
    std::u16string wide = platform::Utf8ToUtf16(dir.Win());
    EXPECT_EQ(GetNamedSecurityInfoW(wide.c_str(), SE_UNKNOWN_OBJECT_TYPE, OWNER_SECURITY_INFORMATION, nullptr, nullptr,
                                    nullptr, nullptr, &descriptor),
              ERROR_INVALID_PARAMETER);
    EXPECT_EQ(descriptor, nullptr);

    BYTE buffer[128];
    DWORD needed = 0;
    // Buffer and size are supplied here, unlike in a size query, so the handle is what the call
    // has to reject.
    EXPECT_FALSE(GetTokenInformation(INVALID_HANDLE_VALUE, TokenUser, buffer, sizeof buffer, &needed));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
}

}  // namespace
