/*
 * Exercises the Windows file calls on real files in a temporary folder mapped to F:, and checks
 * the outcome on the host side with access, stat and direct reads. Paths go in as UTF-16 through
 * W, and most opens go through Open. The subjects are what handles allow after creation,
 * permissions from a security descriptor, replacing moves, names that are not UTF-8, and the
 * resumable listing of extended attributes.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "platform/win32/fileapi.h"
#include "platform/win32/ntea.h"
#include "platform/win32/security.h"
#include "platform/win32/unicode.h"
#include "testlib/testlib.h"

namespace {

// This conversion carries bytes that are not valid UTF-8 through to UTF-16 and back, which the
// test with the Latin-1 name relies on.
std::u16string W(const std::string& s) { return platform::AnsiToUtf16(s); }

// Sharing allows both reading and writing, so a second open in a test is not turned away by the
// sharing mode.
HANDLE Open(const std::string& win, DWORD access, DWORD disposition, DWORD flags = FILE_ATTRIBUTE_NORMAL,
            SECURITY_ATTRIBUTES* security = nullptr)
{
    return CreateFileW(W(win).c_str(), access, FILE_SHARE_READ | FILE_SHARE_WRITE, security, disposition, flags,
                       nullptr);
}

// The dispositions and their codes are judged once, by the conformance
// suite (tests/win32), which runs against these stand-ins too.
TEST(FileApi, DeleteOnCloseRemovesTheFileWithItsLastHandle)
{
    testlib::TempDir dir('F');
    HANDLE temp = Open(dir.Win("temp"), GENERIC_WRITE, CREATE_NEW, FILE_FLAG_DELETE_ON_CLOSE);
    ASSERT_NE(temp, INVALID_HANDLE_VALUE);
    // The name is still there while the handle is open; only the close removes it.
    EXPECT_EQ(::access(dir.HostPath("temp").c_str(), F_OK), 0);
    CloseHandle(temp);
    EXPECT_NE(::access(dir.HostPath("temp").c_str(), F_OK), 0);
}

// A file created read-only is written, sized and stamped through the
// handle that created it; only later opens for writing are refused.
TEST(FileApi, NewReadOnlyFileIsWrittenThroughItsHandle)
{
    testlib::TempDir dir('F');
    HANDLE h = Open(dir.Win("ro"), GENERIC_WRITE, CREATE_NEW, FILE_ATTRIBUTE_READONLY);
    ASSERT_NE(h, INVALID_HANDLE_VALUE) << GetLastError();
    DWORD written = 0;
    EXPECT_TRUE(WriteFile(h, "content", 7, &written, nullptr));
    EXPECT_EQ(written, 7u);
    LARGE_INTEGER at;
    // The file is cut at the pointer: position 4 turns the seven bytes "content" into "cont".
    at.QuadPart = 4;
    EXPECT_TRUE(SetFilePointerEx(h, at, nullptr, FILE_BEGIN));
    EXPECT_TRUE(SetEndOfFile(h));
    const FILETIME stamp = {0x256D4000, 0x01BF53EB};  // 2000-01-01
    // The stamp comes after the last write and the resize, since either of those would set a newer
    // time over it.
    EXPECT_TRUE(SetFileTime(h, nullptr, nullptr, &stamp));
    CloseHandle(h);

    EXPECT_EQ(testlib::ReadHostFile(dir.HostPath("ro")), "cont");
    EXPECT_EQ(GetFileAttributesW(W(dir.Win("ro")).c_str()) & FILE_ATTRIBUTE_READONLY, DWORD{FILE_ATTRIBUTE_READONLY});
    WIN32_FILE_ATTRIBUTE_DATA data;
    ASSERT_TRUE(GetFileAttributesExW(W(dir.Win("ro")).c_str(), GetFileExInfoStandard, &data));
    EXPECT_EQ(data.ftLastWriteTime.dwHighDateTime, stamp.dwHighDateTime);
    EXPECT_EQ(data.ftLastWriteTime.dwLowDateTime, stamp.dwLowDateTime);

    // The request to write is what is refused here: the same access was granted at creation,
    // before the attribute applied.
    EXPECT_EQ(Open(dir.Win("ro"), GENERIC_WRITE, OPEN_EXISTING), INVALID_HANDLE_VALUE);
    EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
    // The attribute can still be changed by path, although the file cannot be opened for writing.
    EXPECT_TRUE(SetFileAttributesW(W(dir.Win("ro")).c_str(), FILE_ATTRIBUTE_NORMAL));
}

TEST(FileApi, OwnerOnlyDescriptorIgnoresTheCreationMask)
{
    testlib::TempDir dir('F');
    PSECURITY_DESCRIPTOR sd = nullptr;
    // The string holds a protected access list with one entry that allows full file access to the
    // owner. On the host this becomes read and write for the owner and nothing for anyone else.
    ASSERT_TRUE(ConvertStringSecurityDescriptorToSecurityDescriptorW(u"D:P(A;;FA;;;OW)", SDDL_REVISION_1, &sd, nullptr));
    SECURITY_ATTRIBUTES security = {sizeof security, sd, FALSE};
    // The mask belongs to the whole process, so it is put back straight after the one call made
    // under it, ahead of any assertion that could end the test.
    const mode_t mask = ::umask(0077);
    HANDLE h = Open(dir.Win("t"), GENERIC_WRITE, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, &security);
    ::umask(mask);
    // The security attributes only point at the descriptor, so it must live until the file has
    // been created.
    LocalFree(sd);
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    CloseHandle(h);
    struct stat st;
    ASSERT_EQ(::stat(dir.HostPath("t").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);

    // Each string breaks one rule: no access list, a deny entry, an account that is not accepted,
    // and an unknown right. A string that is not understood is refused as a whole and not applied
    // in part.
    for (const char16_t* bad : {u"O:BA", u"D:(D;;FA;;;WD)", u"D:(A;;FA;;;S-1-5-32)", u"D:(A;;XX;;;OW)"}) {
        EXPECT_FALSE(ConvertStringSecurityDescriptorToSecurityDescriptorW(bad, SDDL_REVISION_1, &sd, nullptr));
        EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
    }
}

TEST(FileApi, MoveReplacesOnlyWhenAsked)
{
    testlib::TempDir dir('F');
    testlib::WriteHostFile(dir.HostPath("a"), "a");
    testlib::WriteHostFile(dir.HostPath("b"), "b");
    // Permission to copy is not permission to replace: the move fails and b keeps its content.
    EXPECT_FALSE(MoveFileExW(W(dir.Win("a")).c_str(), W(dir.Win("b")).c_str(), MOVEFILE_COPY_ALLOWED));
    EXPECT_EQ(GetLastError(), ERROR_ALREADY_EXISTS);
    EXPECT_EQ(testlib::ReadHostFile(dir.HostPath("b")), "b");
    EXPECT_TRUE(MoveFileExW(W(dir.Win("a")).c_str(), W(dir.Win("b")).c_str(), MOVEFILE_REPLACE_EXISTING));
    EXPECT_EQ(testlib::ReadHostFile(dir.HostPath("b")), "a");
}

TEST(FileApi, AnsiNamesKeepBytesThatAreNotUtf8)
{
    testlib::TempDir dir('F');
    // In UTF-8 the byte E9 opens a sequence that needs continuation bytes, and the dot after it is
    // not one.
    const std::string raw = "caf\xE9.txt";  // Latin-1, not UTF-8
    testlib::WriteHostFile(dir.HostPath(raw), "x");
    EXPECT_NE(GetFileAttributesW(W(dir.Win(raw)).c_str()), INVALID_FILE_ATTRIBUTES);
    WIN32_FIND_DATAW d;
    HANDLE find = FindFirstFileW(W(dir.Win("caf*")).c_str(), &d);
    ASSERT_NE(find, INVALID_HANDLE_VALUE);
    EXPECT_EQ(platform::Utf16ToAnsi(d.cFileName), raw);
    EXPECT_FALSE(FindNextFileW(find, &d));
    EXPECT_EQ(GetLastError(), ERROR_NO_MORE_FILES);
    FindClose(find);
    // The strict UTF-8 conversion still refuses the name.
    bool ok = true;
    platform::Utf16ToUtf8(W(raw), &ok);
    EXPECT_FALSE(ok);
}

// The names of a full-EA-information list.
std::vector<std::string> Names(const std::vector<BYTE>& list, std::size_t used)
{
    std::vector<std::string> names;
    for (std::size_t at = 0; at < used;) {
        // An entry starts with the distance to the next one in four bytes; the name's length is at
        // offset 5 and the name itself at offset 8. A distance of 0 marks the last entry.
        DWORD next;
        std::memcpy(&next, list.data() + at, 4);
        names.emplace_back(reinterpret_cast<const char*>(list.data() + at + 8), list[at + 5]);
        if (!next)
            break;
        at += next;
    }
    return names;
}

TEST(FileApi, ExtendedAttributeQueryGoesOnWhereTheBufferFilled)
{
    testlib::TempDir dir('F');
    testlib::WriteHostFile(dir.HostPath("x"), "");
    // The "user." prefix belongs to the host's naming and does not show in the names the query
    // returns.
    if (::setxattr(dir.HostPath("x").c_str(), "user.first", "1", 1, 0) != 0)
        GTEST_SKIP() << "the temporary folder's file system has no user attributes";
    ::setxattr(dir.HostPath("x").c_str(), "user.second", "22", 2, 0);
    HANDLE h = Open(dir.Win("x"), FILE_READ_EA, OPEN_EXISTING);
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    // An entry takes 8 bytes of header, the name with its NUL, and the value: 8+6+1 = 15 for first
    // and 8+7+2 = 17 for second. Either fits into 20 bytes, both together do not.
    std::vector<BYTE> buf(20);  // room for one entry only
    IO_STATUS_BLOCK io = {};
    std::vector<std::string> seen;
    // The last argument restarts the listing. The later calls pass FALSE and go on from the
    // position kept with the handle.
    NTSTATUS s = NtQueryEaFile(h, &io, buf.data(), 20, FALSE, nullptr, 0, nullptr, TRUE);
    EXPECT_EQ(static_cast<uint32_t>(s), 0x80000005u);  // buffer overflow: more to come
    for (auto& n : Names(buf, io.Information))
        seen.push_back(n);
    s = NtQueryEaFile(h, &io, buf.data(), 20, FALSE, nullptr, 0, nullptr, FALSE);
    EXPECT_EQ(s, 0);
    for (auto& n : Names(buf, io.Information))
        seen.push_back(n);
    s = NtQueryEaFile(h, &io, buf.data(), 20, FALSE, nullptr, 0, nullptr, FALSE);
    EXPECT_EQ(static_cast<uint32_t>(s), 0x80000012u);  // no more
    // The host's order of attributes is not fixed, so the names are sorted before they are
    // compared.
    std::sort(seen.begin(), seen.end());
    EXPECT_EQ(seen, (std::vector<std::string>{"first", "second"}));
    // Eight bytes hold just the header and no name. The listing is restarted because the calls
    // above have already reached its end.
    std::vector<BYTE> tiny(8);
    EXPECT_EQ(static_cast<uint32_t>(NtQueryEaFile(h, &io, tiny.data(), 8, FALSE, nullptr, 0, nullptr, TRUE)),
              0xC0000023u);  // too small for any entry
    CloseHandle(h);
}

}  // namespace
