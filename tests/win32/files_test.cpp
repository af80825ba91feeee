// Files: CreateFileW dispositions and access, reads, writes and the file
// pointer, moves, deletes, folders, directory search, attributes, times,
// full path names, the temp path and byte-range locks.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "tests/win32/conformance.h"

using conformance::Narrow;
using conformance::ReadText;
using conformance::TempFolder;
using conformance::Wide;
using conformance::WriteText;
using conformance::WString;

namespace {

// The default for Open(), so that a case which is not about sharing is not refused because of
// another handle it holds.
constexpr DWORD kShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

// The caller closes the handle. Nothing runs after CreateFileW, so the last error is still the one
// it left, on success too.
HANDLE Open(const WString& path, DWORD access, DWORD disposition, DWORD share = kShareAll)
{
    return CreateFileW(path.c_str(), access, share, nullptr, disposition, FILE_ATTRIBUTE_NORMAL, nullptr);
}

LARGE_INTEGER Offset(LONGLONG value)
{
    LARGE_INTEGER li;
    li.QuadPart = value;
    return li;
}

// The cases run in order on one folder. The first three leave the content of "old" alone and the
// fourth, CREATE_ALWAYS, empties it, so that one has to come last among them.
TEST(Files, DispositionsAndTheirCodes)
{
    TempFolder dir;
    ASSERT_TRUE(WriteText(dir.Path("old"), "old"));
    struct Case {
        const char* name;
        DWORD disposition;
        DWORD error;      // 0: opens
        DWORD lastError;  // the last error left by a successful open
        const char* content;
    } cases[] = {
        {"old", CREATE_NEW, ERROR_FILE_EXISTS, 0, "old"},
        {"old", OPEN_ALWAYS, 0, ERROR_ALREADY_EXISTS, "old"},
        {"old", OPEN_EXISTING, 0, ERROR_SUCCESS, "old"},
        {"old", CREATE_ALWAYS, 0, ERROR_ALREADY_EXISTS, ""},
        {"new1", OPEN_ALWAYS, 0, ERROR_SUCCESS, ""},
        {"new2", CREATE_ALWAYS, 0, ERROR_SUCCESS, ""},
        {"new3", OPEN_EXISTING, ERROR_FILE_NOT_FOUND, 0, nullptr},
        {"new4", TRUNCATE_EXISTING, ERROR_FILE_NOT_FOUND, 0, nullptr},
        {"no\\new5", CREATE_NEW, ERROR_PATH_NOT_FOUND, 0, nullptr},
    };
    for (const auto& c : cases) {
        // A value no case expects. A successful open must set the last error itself, to
        // ERROR_ALREADY_EXISTS when OPEN_ALWAYS or CREATE_ALWAYS met an existing file and to
        // ERROR_SUCCESS otherwise; if it left the old value, 12345 would show.
        SetLastError(12345);
        HANDLE h = Open(dir.Path(c.name), GENERIC_READ | GENERIC_WRITE, c.disposition);
        if (c.error) {
            EXPECT_EQ(h, INVALID_HANDLE_VALUE) << c.name << " " << c.disposition;
            EXPECT_EQ(GetLastError(), c.error) << c.name << " " << c.disposition;
        } else {
            ASSERT_NE(h, INVALID_HANDLE_VALUE) << c.name << " " << GetLastError();
            EXPECT_EQ(GetLastError(), c.lastError) << c.name << " " << c.disposition;
            CloseHandle(h);
        }
        // A null content marks the names that were never created. The refused CREATE_NEW does have
        // one, which shows that the existing file was not touched.
        if (c.content) {
            EXPECT_EQ(ReadText(dir.Path(c.name)), c.content) << c.name << " " << c.disposition;
        }
    }
}

TEST(Files, ReadWriteAndTheFilePointer)
{
    TempFolder dir;
    HANDLE h = Open(dir.Path("f"), GENERIC_READ | GENERIC_WRITE, CREATE_NEW);
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    DWORD n = 0;
    ASSERT_TRUE(WriteFile(h, "hello world", 11, &n, nullptr));
    EXPECT_EQ(n, 11u);

    LARGE_INTEGER at;
    // Offset 6 of "hello world" is the 'w'. Five bytes remain, so the 16-byte read below succeeds
    // with n = 5.
    ASSERT_TRUE(SetFilePointerEx(h, Offset(6), &at, FILE_BEGIN));
    EXPECT_EQ(at.QuadPart, 6);
    char buffer[16] = {};
    ASSERT_TRUE(ReadFile(h, buffer, sizeof buffer, &n, nullptr));
    EXPECT_EQ(std::string(buffer, n), "world");
    // At the end a read succeeds with nothing.
    ASSERT_TRUE(ReadFile(h, buffer, sizeof buffer, &n, nullptr));
    EXPECT_EQ(n, 0u);

    // The file has 11 bytes, and 5 before the end is 6.
    ASSERT_TRUE(SetFilePointerEx(h, Offset(-5), &at, FILE_END));
    EXPECT_EQ(at.QuadPart, 6);
    // Relative to the 6 just reached: 6 - 2 = 4.
    ASSERT_TRUE(SetFilePointerEx(h, Offset(-2), &at, FILE_CURRENT));
    EXPECT_EQ(at.QuadPart, 4);
    // 4 - 5 would be -1, and a position before the start is refused.
    EXPECT_FALSE(SetFilePointerEx(h, Offset(-5), &at, FILE_CURRENT));
    EXPECT_EQ(GetLastError(), ERROR_NEGATIVE_SEEK);

    // Past the end: a write there fills the gap with zeros.
    ASSERT_TRUE(SetFilePointerEx(h, Offset(13), nullptr, FILE_BEGIN));
    ASSERT_TRUE(WriteFile(h, "!", 1, &n, nullptr));
    LARGE_INTEGER size;
    ASSERT_TRUE(GetFileSizeEx(h, &size));
    // The '!' lands at offset 13, after two zero bytes at 11 and 12, so the size is 14.
    EXPECT_EQ(size.QuadPart, 14);
    CloseHandle(h);
    // The length is given because the literal contains NULs.
    EXPECT_EQ(ReadText(dir.Path("f")), std::string("hello world\0\0!", 14));
}

// The size goes from 10 to 4 and then to 8. The bytes at 4 to 7 must read back as zeros, not as
// the digits "4567" that stood there before the cut.
TEST(Files, SetEndOfFileCutsAndExtendsAtThePointer)
{
    TempFolder dir;
    ASSERT_TRUE(WriteText(dir.Path("f"), "0123456789"));
    HANDLE h = Open(dir.Path("f"), GENERIC_READ | GENERIC_WRITE, OPEN_EXISTING);
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    LARGE_INTEGER size;
    ASSERT_TRUE(SetFilePointerEx(h, Offset(4), nullptr, FILE_BEGIN));
    ASSERT_TRUE(SetEndOfFile(h));
    ASSERT_TRUE(GetFileSizeEx(h, &size));
    EXPECT_EQ(size.QuadPart, 4);
    ASSERT_TRUE(SetFilePointerEx(h, Offset(8), nullptr, FILE_BEGIN));
    ASSERT_TRUE(SetEndOfFile(h));
    ASSERT_TRUE(GetFileSizeEx(h, &size));
    EXPECT_EQ(size.QuadPart, 8);
    CloseHandle(h);
    EXPECT_EQ(ReadText(dir.Path("f")), std::string("0123\0\0\0\0", 8));
}

// The access asked for at the open decides what a handle can do, even though the file itself
// allows both. The text is read back at the end to show that the refused calls changed nothing.
TEST(Files, AccessTheHandleWasNotOpenedForIsDenied)
{
    TempFolder dir;
    ASSERT_TRUE(WriteText(dir.Path("f"), "text"));
    char buffer[4];
    DWORD n = 0;
    HANDLE reader = Open(dir.Path("f"), GENERIC_READ, OPEN_EXISTING);
    ASSERT_NE(reader, INVALID_HANDLE_VALUE);
    EXPECT_FALSE(WriteFile(reader, "x", 1, &n, nullptr));
    EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
    // Only the refusal is checked here, as the error code differs under Wine; the next case checks
    // the code.
    EXPECT_FALSE(SetEndOfFile(reader));
    CloseHandle(reader);
    HANDLE writer = Open(dir.Path("f"), GENERIC_WRITE, OPEN_EXISTING);
    ASSERT_NE(writer, INVALID_HANDLE_VALUE);
    EXPECT_FALSE(ReadFile(writer, buffer, sizeof buffer, &n, nullptr));
    EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
    CloseHandle(writer);
    EXPECT_EQ(ReadText(dir.Path("f")), "text");
}

TEST(Files, SetEndOfFileWithoutWriteAccessIsDenied)
{
    SKIP_UNDER_WINE("it truncates through the host, whose refusal of a read-only descriptor becomes "
                    "ERROR_INVALID_PARAMETER");
    TempFolder dir;
    ASSERT_TRUE(WriteText(dir.Path("f"), "text"));
    HANDLE reader = Open(dir.Path("f"), GENERIC_READ, OPEN_EXISTING);
    ASSERT_NE(reader, INVALID_HANDLE_VALUE);
    // The pointer is still at 0, so a call that went through would empty the file.
    EXPECT_FALSE(SetEndOfFile(reader));
    EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
    CloseHandle(reader);
}

// Sharing is checked both ways: the new handle's access against what the open handles share, and
// the access they hold against what the new one shares.
TEST(Files, SharingModesRefuseConflictingOpens)
{
    TempFolder dir;
    ASSERT_TRUE(WriteText(dir.Path("f"), "text"));
    HANDLE first = Open(dir.Path("f"), GENERIC_READ, OPEN_EXISTING, FILE_SHARE_READ);
    ASSERT_NE(first, INVALID_HANDLE_VALUE);
    HANDLE reader = Open(dir.Path("f"), GENERIC_READ, OPEN_EXISTING, FILE_SHARE_READ);
    EXPECT_NE(reader, INVALID_HANDLE_VALUE);
    // Shares everything itself, but the open handles share reading only, so write access is
    // refused.
    HANDLE writer = Open(dir.Path("f"), GENERIC_WRITE, OPEN_EXISTING);
    EXPECT_EQ(writer, INVALID_HANDLE_VALUE);
    EXPECT_EQ(GetLastError(), ERROR_SHARING_VIOLATION);
    // Every open handle must share what a new one asks for, and allow what it shares.
    HANDLE noShare = Open(dir.Path("f"), GENERIC_READ, OPEN_EXISTING, FILE_SHARE_WRITE);
    EXPECT_EQ(noShare, INVALID_HANDLE_VALUE);
    EXPECT_EQ(GetLastError(), ERROR_SHARING_VIOLATION);
    // Each of them has to be closed before the next open, which shares nothing.
    for (HANDLE h : {first, reader, writer, noShare})
        if (h != INVALID_HANDLE_VALUE)
            CloseHandle(h);
    // With a share mode of 0 this succeeds only when no other handle is open, so it also shows
    // that the refused opens left nothing behind.
    HANDLE after = Open(dir.Path("f"), GENERIC_WRITE, OPEN_EXISTING, 0);
    EXPECT_NE(after, INVALID_HANDLE_VALUE);
    CloseHandle(after);
}

// The cases run in order and build on each other. "a" first fails to move onto "b", then replaces
// it, so "b" now holds "a". That file is refused as a replacement for a folder, moves into the
// folder, and travels along when the folder is renamed.
TEST(Files, MoveFileExFlags)
{
    TempFolder dir;
    ASSERT_TRUE(CreateDirectoryW(dir.Path("folder").c_str(), nullptr));
    struct Case {
        const char* from;
        const char* to;
        DWORD flags;
        DWORD error;  // 0: moves
    } cases[] = {
        {"a", "b", 0, ERROR_ALREADY_EXISTS},
        {"a", "b", MOVEFILE_REPLACE_EXISTING, 0},
        {"missing", "c", 0, ERROR_FILE_NOT_FOUND},
        {"b", "folder", MOVEFILE_REPLACE_EXISTING, ERROR_ACCESS_DENIED},
        {"b", "folder\\b", 0, 0},
        {"folder", "renamed", 0, 0},
    };
    ASSERT_TRUE(WriteText(dir.Path("a"), "a"));
    ASSERT_TRUE(WriteText(dir.Path("b"), "b"));
    for (const auto& c : cases) {
        const BOOL moved = MoveFileExW(dir.Path(c.from).c_str(), dir.Path(c.to).c_str(), c.flags);
        if (c.error) {
            EXPECT_FALSE(moved) << c.from << " -> " << c.to;
            EXPECT_EQ(GetLastError(), c.error) << c.from << " -> " << c.to;
        } else {
            EXPECT_TRUE(moved) << c.from << " -> " << c.to << " " << GetLastError();
        }
    }
    // The text first written to "a" has come through three moves: onto "b", into "folder", and
    // along to "renamed".
    EXPECT_EQ(ReadText(dir.Path("renamed\\b")), "a");
    EXPECT_EQ(GetFileAttributesW(dir.Path("a").c_str()), INVALID_FILE_ATTRIBUTES);
    EXPECT_EQ(GetLastError(), ERROR_FILE_NOT_FOUND);
}

TEST(Files, MoveIntoAMissingFolderIsPathNotFound)
{
    TempFolder dir;
    ASSERT_TRUE(WriteText(dir.Path("b"), "b"));
    // The source exists, so the code can only refer to the folder missing from the target path.
    EXPECT_FALSE(MoveFileExW(dir.Path("b").c_str(), dir.Path("no\\c").c_str(), 0));
    EXPECT_EQ(GetLastError(), ERROR_PATH_NOT_FOUND);
}

// A missing file and a missing folder on the way to it have different codes, while a read-only
// file and a folder are both answered with access denied.
TEST(Files, DeleteFileRefusals)
{
    TempFolder dir;
    ASSERT_TRUE(WriteText(dir.Path("ro"), "x"));
    ASSERT_TRUE(SetFileAttributesW(dir.Path("ro").c_str(), FILE_ATTRIBUTE_READONLY));
    ASSERT_TRUE(CreateDirectoryW(dir.Path("folder").c_str(), nullptr));
    struct Case {
        const char* name;
        DWORD error;
    } cases[] = {
        {"missing", ERROR_FILE_NOT_FOUND},
        {"no\\missing", ERROR_PATH_NOT_FOUND},
        {"ro", ERROR_ACCESS_DENIED},
        {"folder", ERROR_ACCESS_DENIED},
    };
    for (const auto& c : cases) {
        EXPECT_FALSE(DeleteFileW(dir.Path(c.name).c_str())) << c.name;
        EXPECT_EQ(GetLastError(), c.error) << c.name;
    }
    // The refused delete must leave the content in place.
    EXPECT_EQ(ReadText(dir.Path("ro")), "x");
    // Clearing the attribute is all it takes for the delete to succeed.
    ASSERT_TRUE(SetFileAttributesW(dir.Path("ro").c_str(), FILE_ATTRIBUTE_NORMAL));
    EXPECT_TRUE(DeleteFileW(dir.Path("ro").c_str()));
}

TEST(Files, DeleteFileOfAnOpenFileNeedsShareDelete)
{
    TempFolder dir;
    ASSERT_TRUE(WriteText(dir.Path("f"), "x"));
    // Shares reading but not deleting. Deleting and moving both need delete access to the file, so
    // one open handle stops both.
    HANDLE h = Open(dir.Path("f"), GENERIC_READ, OPEN_EXISTING, FILE_SHARE_READ);
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    EXPECT_FALSE(DeleteFileW(dir.Path("f").c_str()));
    EXPECT_EQ(GetLastError(), ERROR_SHARING_VIOLATION);
    EXPECT_FALSE(MoveFileExW(dir.Path("f").c_str(), dir.Path("g").c_str(), 0));
    EXPECT_EQ(GetLastError(), ERROR_SHARING_VIOLATION);
    CloseHandle(h);

    h = Open(dir.Path("f"), GENERIC_READ, OPEN_EXISTING, kShareAll);
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    // With delete access shared, the call succeeds while the handle is still open.
    EXPECT_TRUE(DeleteFileW(dir.Path("f").c_str())) << GetLastError();
    CloseHandle(h);
    // Checked after the close, because a deleted file can keep its name until its last handle is
    // gone.
    EXPECT_EQ(GetFileAttributesW(dir.Path("f").c_str()), INVALID_FILE_ATTRIBUTES);
}

// The steps depend on each other: the file made inside "d" first serves as a name already taken,
// then keeps the folder from being removed, and has to be deleted before the last removal can
// succeed.
TEST(Files, FoldersAndTheirCodes)
{
    TempFolder dir;
    ASSERT_TRUE(CreateDirectoryW(dir.Path("d").c_str(), nullptr));
    EXPECT_FALSE(CreateDirectoryW(dir.Path("d").c_str(), nullptr));
    EXPECT_EQ(GetLastError(), ERROR_ALREADY_EXISTS);
    EXPECT_FALSE(CreateDirectoryW(dir.Path("no\\d").c_str(), nullptr));
    EXPECT_EQ(GetLastError(), ERROR_PATH_NOT_FOUND);
    ASSERT_TRUE(WriteText(dir.Path("d\\f"), "x"));
    // A file of that name counts as existing just as a folder does.
    EXPECT_FALSE(CreateDirectoryW(dir.Path("d\\f").c_str(), nullptr));
    EXPECT_EQ(GetLastError(), ERROR_ALREADY_EXISTS);

    EXPECT_FALSE(RemoveDirectoryW(dir.Path("d").c_str()));
    EXPECT_EQ(GetLastError(), ERROR_DIR_NOT_EMPTY);
    // The name exists but is not a folder, which has a code of its own.
    EXPECT_FALSE(RemoveDirectoryW(dir.Path("d\\f").c_str()));
    EXPECT_EQ(GetLastError(), ERROR_DIRECTORY);
    EXPECT_FALSE(RemoveDirectoryW(dir.Path("missing").c_str()));
    EXPECT_EQ(GetLastError(), ERROR_FILE_NOT_FOUND);
    ASSERT_TRUE(DeleteFileW(dir.Path("d\\f").c_str()));
    EXPECT_TRUE(RemoveDirectoryW(dir.Path("d").c_str()));
    EXPECT_EQ(GetFileAttributesW(dir.Path("d").c_str()), INVALID_FILE_ATTRIBUTES);
}

// Returns the names sorted, since the order of a search depends on the file system. *error
// receives the code that ended the search, or that of FindFirstFileW when it did not start; in
// that case the list is empty. It is read before FindClose, which could change the last error.
std::vector<std::string> Find(const WString& pattern, DWORD* error)
{
    std::vector<std::string> names;
    WIN32_FIND_DATAW data;
    HANDLE find = FindFirstFileW(pattern.c_str(), &data);
    if (find == INVALID_HANDLE_VALUE) {
        *error = GetLastError();
        return names;
    }
    do
        names.push_back(Narrow(data.cFileName));
    while (FindNextFileW(find, &data));
    *error = GetLastError();
    FindClose(find);
    std::sort(names.begin(), names.end());
    return names;
}

// A '?' before further characters stands for exactly one character, so "a?c.*" finds "abc.doc" but
// not "a.txt". "abc?" finds "abcd" but not the longer "abc.doc". A name without wildcards finds
// the entry itself, so "sub" gives the folder and not its content.
TEST(Files, FindFirstFilePatterns)
{
    TempFolder dir;
    for (const char* name : {"a.txt", "b.txt", "abc.doc", "abcd"})
        ASSERT_TRUE(WriteText(dir.Path(name), "x"));
    ASSERT_TRUE(CreateDirectoryW(dir.Path("sub").c_str(), nullptr));
    using Names = std::vector<std::string>;
    struct Case {
        const char* pattern;
        Names names;
        // A search that found names ends with ERROR_NO_MORE_FILES. With no match, the code tells
        // an existing folder from a missing one.
        DWORD error;  // after the last name, or of FindFirstFileW
    } cases[] = {
        {"*", {".", "..", "a.txt", "abc.doc", "abcd", "b.txt", "sub"}, ERROR_NO_MORE_FILES},
        {"*.txt", {"a.txt", "b.txt"}, ERROR_NO_MORE_FILES},
        {"a?c.*", {"abc.doc"}, ERROR_NO_MORE_FILES},
        {"abc?", {"abcd"}, ERROR_NO_MORE_FILES},
        {"sub", {"sub"}, ERROR_NO_MORE_FILES},
        {"nothing*", {}, ERROR_FILE_NOT_FOUND},
        {"missing\\*", {}, ERROR_PATH_NOT_FOUND},
    };
    for (const auto& c : cases) {
        DWORD error = 0;
        EXPECT_EQ(Find(dir.Path(c.pattern), &error), c.names) << c.pattern;
        EXPECT_EQ(error, c.error) << c.pattern;
    }
}

// Two ways to ask about one file, a search by its exact name and GetFileAttributesExW, must agree
// on size, attributes and write time.
TEST(Files, FindDataAndAttributeData)
{
    TempFolder dir;
    ASSERT_TRUE(WriteText(dir.Path("f"), "12345"));
    ASSERT_TRUE(CreateDirectoryW(dir.Path("d").c_str(), nullptr));
    WIN32_FIND_DATAW found;
    HANDLE find = FindFirstFileW(dir.Path("f").c_str(), &found);
    ASSERT_NE(find, INVALID_HANDLE_VALUE);
    // The search filled the caller's structure, so its fields can still be read after the close.
    FindClose(find);
    EXPECT_EQ(found.nFileSizeLow, 5u);
    EXPECT_EQ(found.nFileSizeHigh, 0u);
    EXPECT_FALSE(found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY);

    WIN32_FILE_ATTRIBUTE_DATA data;
    ASSERT_TRUE(GetFileAttributesExW(dir.Path("f").c_str(), GetFileExInfoStandard, &data));
    EXPECT_EQ(data.nFileSizeLow, 5u);
    EXPECT_EQ(data.dwFileAttributes, found.dwFileAttributes);
    EXPECT_EQ(data.ftLastWriteTime.dwLowDateTime, found.ftLastWriteTime.dwLowDateTime);
    EXPECT_EQ(data.ftLastWriteTime.dwHighDateTime, found.ftLastWriteTime.dwHighDateTime);

    // data is reused and now describes the folder.
    ASSERT_TRUE(GetFileAttributesExW(dir.Path("d").c_str(), GetFileExInfoStandard, &data));
    EXPECT_TRUE(data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY);
    EXPECT_EQ(GetFileAttributesW(dir.Path("d").c_str()), data.dwFileAttributes);
    EXPECT_FALSE(GetFileAttributesExW(dir.Path("missing").c_str(), GetFileExInfoStandard, &data));
    EXPECT_EQ(GetLastError(), ERROR_FILE_NOT_FOUND);
    EXPECT_EQ(GetFileAttributesW(dir.Path("no\\missing").c_str()), INVALID_FILE_ATTRIBUTES);
    EXPECT_EQ(GetLastError(), ERROR_PATH_NOT_FOUND);
}

TEST(Files, ANewFileIsMarkedForArchiving)
{
    TempFolder dir;
    ASSERT_TRUE(WriteText(dir.Path("f"), "12345"));
    // WriteText() asks for FILE_ATTRIBUTE_NORMAL, yet the new file has the archive bit.
    const DWORD attributes = GetFileAttributesW(dir.Path("f").c_str());
    EXPECT_TRUE(attributes & FILE_ATTRIBUTE_ARCHIVE) << attributes;
    // FILE_ATTRIBUTE_NORMAL is never reported with another bit.
    EXPECT_FALSE(attributes & FILE_ATTRIBUTE_NORMAL) << attributes;
}

TEST(Files, ReadOnlyAttributeRefusesWrites)
{
    SKIP_UNDER_WINE("it leaves the read-only attribute to the host's write bits, which root passes");
    TempFolder dir;
    const WString f = dir.Path("f");
    ASSERT_TRUE(WriteText(f, "kept"));
    ASSERT_TRUE(SetFileAttributesW(f.c_str(), FILE_ATTRIBUTE_READONLY));
    EXPECT_TRUE(GetFileAttributesW(f.c_str()) & FILE_ATTRIBUTE_READONLY);
    // CREATE_ALWAYS and TRUNCATE_EXISTING would empty the file if they were let through, which is
    // why its content is read again below.
    for (DWORD disposition : {DWORD(OPEN_EXISTING), DWORD(CREATE_ALWAYS), DWORD(TRUNCATE_EXISTING)}) {
        HANDLE h = Open(f, GENERIC_WRITE, disposition);
        EXPECT_EQ(h, INVALID_HANDLE_VALUE) << disposition;
        EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED) << disposition;
        // Closes a handle that should not have been given, so that it cannot affect the cases
        // after it.
        if (h != INVALID_HANDLE_VALUE)
            CloseHandle(h);
    }
    // Reading is not affected by the attribute.
    HANDLE reader = Open(f, GENERIC_READ, OPEN_EXISTING);
    EXPECT_NE(reader, INVALID_HANDLE_VALUE);
    CloseHandle(reader);
    EXPECT_EQ(ReadText(f), "kept");
    // Has to come before the write below, which opens the file with CREATE_ALWAYS.
    ASSERT_TRUE(SetFileAttributesW(f.c_str(), FILE_ATTRIBUTE_NORMAL));
    EXPECT_FALSE(GetFileAttributesW(f.c_str()) & FILE_ATTRIBUTE_READONLY);
    EXPECT_TRUE(WriteText(f, "changed"));
}

// The write time and the access time get different values, so swapping the two would be noticed.
TEST(Files, FileTimesRoundTrip)
{
    TempFolder dir;
    ASSERT_TRUE(WriteText(dir.Path("f"), "x"));
    // SetFileTime needs FILE_WRITE_ATTRIBUTES and GetFileTime needs read access. Open() would do,
    // but this asks for no right to write data.
    HANDLE h = CreateFileW(dir.Path("f").c_str(), GENERIC_READ | FILE_WRITE_ATTRIBUTES, kShareAll, nullptr,
                           OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    // 2001-02-03 04:05:06 UTC, and a second later.
    const ULONGLONG when = 126256467060000000ULL;
    // A FILETIME counts units of 100 ns since 1601, split into two 32-bit halves: the cast keeps
    // the low one and the shift by 32 gives the high one. Adding 10000000 units moves the time on
    // by one second.
    FILETIME write{static_cast<DWORD>(when), static_cast<DWORD>(when >> 32)};
    FILETIME access{static_cast<DWORD>(when + 10000000), static_cast<DWORD>((when + 10000000) >> 32)};
    ASSERT_TRUE(SetFileTime(h, nullptr, &access, &write));
    FILETIME gotAccess, gotWrite;
    ASSERT_TRUE(GetFileTime(h, nullptr, &gotAccess, &gotWrite));
    EXPECT_EQ(gotWrite.dwLowDateTime, write.dwLowDateTime);
    EXPECT_EQ(gotWrite.dwHighDateTime, write.dwHighDateTime);
    EXPECT_EQ(gotAccess.dwLowDateTime, access.dwLowDateTime);
    EXPECT_EQ(gotAccess.dwHighDateTime, access.dwHighDateTime);
    // Null times are left alone.
    ASSERT_TRUE(SetFileTime(h, nullptr, nullptr, nullptr));
    CloseHandle(h);
    // Asked again by path after the close, so the write time must have outlived both the call with
    // null times and the handle.
    WIN32_FILE_ATTRIBUTE_DATA data;
    ASSERT_TRUE(GetFileAttributesExW(dir.Path("f").c_str(), GetFileExInfoStandard, &data));
    EXPECT_EQ(data.ftLastWriteTime.dwLowDateTime, write.dwLowDateTime);
    EXPECT_EQ(data.ftLastWriteTime.dwHighDateTime, write.dwHighDateTime);
}

TEST(Files, FullPathNames)
{
    TempFolder dir;
    ASSERT_TRUE(CreateDirectoryW(dir.Path("cwd").c_str(), nullptr));
    WCHAR saved[MAX_PATH];
    // The current directory belongs to the whole process. It is saved here and restored at the
    // end, before dir is destroyed, because Windows does not remove a folder that is a process's
    // current directory.
    ASSERT_GT(GetCurrentDirectoryW(MAX_PATH, saved), 0u);
    ASSERT_TRUE(SetCurrentDirectoryW(dir.Path("cwd").c_str()));
    const std::string cwd = Narrow(dir.Path("cwd"));  // "X:\...\cwd"
    const std::string drive = cwd.substr(0, 2);
    // Any drive letter but the current one: 'Q', or 'R' when the folder is on Q itself.
    const char other = drive[0] == 'Q' ? 'R' : 'Q';
    struct Case {
        std::string path;
        std::string full;
        std::string filePart;  // empty: null
    } cases[] = {
        {drive + "\\a\\b\\..\\c", drive + "\\a\\c", "c"},
        {drive + "\\a\\.\\b\\", drive + "\\a\\b\\", ""},
        {drive + "\\..\\..\\x", drive + "\\x", "x"},
        {drive + "/a/b", drive + "\\a\\b", "b"},
        {"x\\y", cwd + "\\x\\y", "y"},
        {"..\\z", cwd.substr(0, cwd.rfind('\\')) + "\\z", "z"},
        {drive + "rel", cwd + "\\rel", "rel"},
        {"\\rooted", drive + "\\rooted", "rooted"},
        {std::string(1, other) + ":rel", std::string(1, other) + ":\\rel", "rel"},
    };
    for (const auto& c : cases) {
        WCHAR full[MAX_PATH];
        WCHAR* filePart = nullptr;
        // On success n leaves out the NUL, so it is the length of the string built from it below.
        const DWORD n = GetFullPathNameW(Wide(c.path).c_str(), MAX_PATH, full, &filePart);
        EXPECT_EQ(Narrow(WString(full, n)), c.full) << c.path;
        EXPECT_EQ(filePart ? Narrow(filePart) : "", c.filePart) << c.path;
    }
    // A short buffer is answered with the size needed, NUL included.
    WCHAR tiny[4];
    const DWORD needed = GetFullPathNameW(WIDE("x\\y"), 4, tiny, nullptr);
    // cwd is followed by the four characters of "\x\y" and the NUL, hence the 5.
    EXPECT_EQ(needed, cwd.size() + 5);
    ASSERT_TRUE(SetCurrentDirectoryW(saved));
}

TEST(Files, TempPath)
{
    WCHAR temp[MAX_PATH + 1];
    const DWORD n = GetTempPathW(MAX_PATH + 1, temp);
    // Longer than a bare root such as "C:\", which has 3 characters.
    ASSERT_GT(n, 3u);
    EXPECT_EQ(temp[n], 0);
    EXPECT_EQ(temp[n - 1], '\\');
    EXPECT_EQ(temp[1], ':');
    EXPECT_TRUE(GetFileAttributesW(temp) & FILE_ATTRIBUTE_DIRECTORY);
    WCHAR tiny[2];
    // On success the NUL is left out of the result, but the size asked for on a short buffer
    // includes it: n + 1.
    EXPECT_EQ(GetTempPathW(2, tiny), n + 1);
}

// Both handles are opened by the same process, so a conflict between them shows that a lock
// belongs to its handle and not to the process.
TEST(Files, ByteRangeLocksBelongToTheHandle)
{
    TempFolder dir;
    ASSERT_TRUE(WriteText(dir.Path("f"), std::string(64, 'x')));
    HANDLE one = Open(dir.Path("f"), GENERIC_READ | GENERIC_WRITE, OPEN_EXISTING);
    HANDLE two = Open(dir.Path("f"), GENERIC_READ | GENERIC_WRITE, OPEN_EXISTING);
    ASSERT_NE(one, INVALID_HANDLE_VALUE);
    ASSERT_NE(two, INVALID_HANDLE_VALUE);
    // LockFileEx takes the start of the range from the OVERLAPPED, so each call below gets a fresh
    // one with its own offset.
    auto at = [](DWORD offset) {
        OVERLAPPED o = {};
        o.Offset = offset;
        return o;
    };
    // Without this flag a conflicting request would wait for the other lock, and the test would
    // never end.
    const DWORD now = LOCKFILE_FAIL_IMMEDIATELY;
    OVERLAPPED o = at(0);
    // Locks bytes 0 to 9 for the first handle.
    ASSERT_TRUE(LockFileEx(one, LOCKFILE_EXCLUSIVE_LOCK | now, 0, 10, 0, &o));
    o = at(5);
    // Byte 5 lies within 0 to 9, so the second handle is refused.
    EXPECT_FALSE(LockFileEx(two, LOCKFILE_EXCLUSIVE_LOCK | now, 0, 1, 0, &o));
    EXPECT_EQ(GetLastError(), ERROR_LOCK_VIOLATION);
    o = at(5);
    // The same byte without the exclusive flag: a shared lock cannot join an exclusive one either.
    EXPECT_FALSE(LockFileEx(two, now, 0, 1, 0, &o));
    EXPECT_EQ(GetLastError(), ERROR_LOCK_VIOLATION);
    o = at(10);
    // Bytes 10 to 19 begin right after the locked range; adjoining ranges do not conflict.
    EXPECT_TRUE(LockFileEx(two, LOCKFILE_EXCLUSIVE_LOCK | now, 0, 10, 0, &o));

    // Shared locks of both handles meet.
    o = at(30);
    EXPECT_TRUE(LockFileEx(one, now, 0, 4, 0, &o));
    o = at(30);
    EXPECT_TRUE(LockFileEx(two, now, 0, 4, 0, &o));

    // An unlock names a range its handle holds, exactly.
    o = at(0);
    // The range is right, but the other handle holds it.
    EXPECT_FALSE(UnlockFileEx(two, 0, 10, 0, &o));
    o = at(0);
    // Bytes 0 to 4 are only part of the lock from 0 to 9, and a lock cannot be released in pieces.
    EXPECT_FALSE(UnlockFileEx(one, 0, 5, 0, &o));
    o = at(0);
    EXPECT_TRUE(UnlockFileEx(one, 0, 10, 0, &o));
    o = at(5);
    // The byte refused earlier can be locked now, so the release took effect.
    EXPECT_TRUE(LockFileEx(two, LOCKFILE_EXCLUSIVE_LOCK | now, 0, 1, 0, &o));
    CloseHandle(one);
    CloseHandle(two);
}

}  // namespace

namespace {

// Win32's rules for the names of a path: characters no name holds are
// refused, trailing dots and blanks are dropped, and a device name is no
// file (it opens the device, or fails when there is none): nothing of that
// name is ever made in the folder.
TEST(Files, NamesFollowWin32Rules)
{
    TempFolder dir;
    // The literal is split after \x01 because a 'b' right behind it would be read as another hex
    // digit, giving the single character 0x1B.
    for (const char* name : {"a<b", "a>b", "a\"b", "a|b", "a?b", "a*b", "a\x01" "b", "a<b>c|d?e*.txt"}) {
        SCOPED_TRACE(name);
        EXPECT_EQ(Open(dir.Path(name), GENERIC_WRITE, CREATE_ALWAYS), INVALID_HANDLE_VALUE);
        EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_NAME));
        // Folders follow the same rule as files.
        EXPECT_FALSE(CreateDirectoryW(dir.Path(name).c_str(), nullptr));
        EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_NAME));
    }

    // Each file is written under the first spelling and read under the second, which works only if
    // both name the same file. In "x. ." dots and blanks alternate, and all of them are dropped.
    const struct {
        const char* written;
        const char* name;
    } trimmed[] = {{"dot.", "dot"}, {"blank ", "blank"}, {"x. .", "x"}};
    for (const auto& t : trimmed) {
        SCOPED_TRACE(t.written);
        ASSERT_TRUE(WriteText(dir.Path(t.written), t.name));
        EXPECT_EQ(ReadText(dir.Path(t.name)), t.name);
    }
    DWORD error = 0;
    // The listing shows the stored names, without the trailing dots and blanks.
    EXPECT_EQ(Find(dir.Path("*"), &error), (std::vector<std::string>{".", "..", "blank", "dot", "x"}));
    // The untrimmed spelling reaches the file for deletion as well.
    for (const auto& t : trimmed)
        EXPECT_TRUE(DeleteFileW(dir.Path(t.written).c_str())) << t.written;

    // Case makes no difference to a device name, nor does an extension, even after a blank as in
    // "con .txt".
    for (const char* name : {"CON", "con", "NUL", "nul.txt", "aux.c", "COM1", "lpt1", "PRN", "con .txt", "CONIN$"}) {
        SCOPED_TRACE(name);
        // Whether the open succeeds depends on the device being there, so the result is not
        // checked, only closed if there is one.
        const HANDLE h = Open(dir.Path(name), GENERIC_WRITE, CREATE_ALWAYS);
        if (h != INVALID_HANDLE_VALUE)
            CloseHandle(h);
        EXPECT_FALSE(DeleteFileW(dir.Path(name).c_str()));
    }
    // The files of the earlier part were deleted above, so any name found here would come from a
    // device name taken as a file.
    EXPECT_EQ(Find(dir.Path("*"), &error), (std::vector<std::string>{".", ".."}));
}

TEST(Files, ASymbolicLinkThatIsMadeIsThere)
{
    SKIP_UNDER_WINE("CreateSymbolicLinkW reports success and makes nothing");
    TempFolder folder;
    ASSERT_TRUE(WriteText(folder.Path("target"), "t"));
    const WString link = folder.Path("link");
    // The target is relative and is resolved from the folder of the link, not from the current
    // directory. The flag lets a user without elevated rights make the link where developer mode
    // is on.
    ASSERT_TRUE(CreateSymbolicLinkW(link.c_str(), Wide("target").c_str(), SYMBOLIC_LINK_FLAG_ALLOW_UNPRIVILEGED_CREATE))
        << GetLastError();
    // The attributes are those of the link itself, hence the reparse point bit, while ReadText()
    // below opens the link and gets the content of the target.
    const DWORD attributes = GetFileAttributesW(link.c_str());
    ASSERT_NE(attributes, INVALID_FILE_ATTRIBUTES);
    EXPECT_TRUE(attributes & FILE_ATTRIBUTE_REPARSE_POINT);
    EXPECT_EQ(ReadText(link), "t");
    // Deletes the link and not its target.
    EXPECT_TRUE(DeleteFileW(link.c_str()));
}

}  // namespace
