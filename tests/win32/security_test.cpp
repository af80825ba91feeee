// File access lists: one set by a program is the one read back. The TLS
// credentials check relies on it (a folder and files its user's alone).
// Windows only: platform/'s stand-in derives a file's list from its mode
// bits and sets none.
#include <gtest/gtest.h>

#ifdef _WIN32

#include "tests/win32/conformance.h"

#include <aclapi.h>

namespace {

// The current user's SID, in the buffer given.
PSID CurrentUser(BYTE (&buffer)[sizeof(TOKEN_USER) + SECURITY_MAX_SID_SIZE])
{
    HANDLE token = nullptr;
    DWORD needed = 0;
    if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token))
        return nullptr;
    const BOOL ok = GetTokenInformation(token, TokenUser, buffer, sizeof buffer, &needed);
    CloseHandle(token);
    return ok ? reinterpret_cast<TOKEN_USER*>(buffer)->User.Sid : nullptr;
}

TEST(Security, AProtectedAccessListOfOneUserReadsBackAsSet)
{
    SKIP_UNDER_WINE("on a Unix drive it makes a file's list from the mode bits, with SYSTEM always granted "
                    "everything, and drops the list a program sets");
    conformance::TempFolder folder;
    const conformance::WString path = folder.Path("private");
    ASSERT_TRUE(CreateDirectoryW(path.c_str(), nullptr));
    alignas(TOKEN_USER) BYTE buffer[sizeof(TOKEN_USER) + SECURITY_MAX_SID_SIZE];
    PSID user = CurrentUser(buffer);
    ASSERT_NE(user, nullptr);

    EXPLICIT_ACCESSW access{};
    access.grfAccessPermissions = FILE_ALL_ACCESS;
    access.grfAccessMode = SET_ACCESS;
    access.grfInheritance = NO_INHERITANCE;
    access.Trustee.TrusteeForm = TRUSTEE_IS_SID;
    access.Trustee.TrusteeType = TRUSTEE_IS_USER;
    access.Trustee.ptstrName = static_cast<LPWSTR>(user);
    PACL list = nullptr;
    ASSERT_EQ(SetEntriesInAclW(1, &access, nullptr, &list), ERROR_SUCCESS);
    conformance::WString writable = path;
    EXPECT_EQ(SetNamedSecurityInfoW(writable.data(), SE_FILE_OBJECT,
                                    DACL_SECURITY_INFORMATION | PROTECTED_DACL_SECURITY_INFORMATION, nullptr, nullptr,
                                    list, nullptr),
              ERROR_SUCCESS);
    LocalFree(list);

    PACL dacl = nullptr;
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    ASSERT_EQ(GetNamedSecurityInfoW(path.c_str(), SE_FILE_OBJECT, DACL_SECURITY_INFORMATION, nullptr, nullptr, &dacl,
                                    nullptr, &descriptor),
              ERROR_SUCCESS);
    ASSERT_NE(dacl, nullptr);
    EXPECT_EQ(dacl->AceCount, 1);
    for (DWORD i = 0; i < dacl->AceCount; ++i) {
        LPVOID entry = nullptr;
        ASSERT_TRUE(GetAce(dacl, i, &entry));
        auto* ace = static_cast<ACCESS_ALLOWED_ACE*>(entry);
        EXPECT_TRUE(EqualSid(&ace->SidStart, user)) << "entry " << i << " names another account";
    }
    LocalFree(descriptor);
    RemoveDirectoryW(path.c_str());
}

}  // namespace

#endif  // _WIN32
