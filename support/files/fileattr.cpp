// Extended attributes through the native calls on a handle of the file. Names
// keep the limits of the list form: a one-byte name length and a two-byte
// value length; an empty value removes the attribute.
#include <cstring>
#include <string>
#include <vector>

#include "platform/win32/fileapi.h"
#include "platform/win32/ntea.h"
#include "support/files/fileprim.h"
#include "support/files/fileprimpath.h"
#include "support/base/strbuf.h"
#include "support/base/strdict.h"

using namespace fileprim;

namespace {

// The statuses the query ends on, as their 32-bit values.
constexpr NTSTATUS Status(uint32_t v) { return static_cast<NTSTATUS>(v); }
const NTSTATUS kBufferOverflow = Status(0x80000005);
const NTSTATUS kNoMoreEas = Status(0x80000012);
const NTSTATUS kBufferTooSmall = Status(0xC0000023);
const NTSTATUS kNonexistentEaEntry = Status(0xC0000051);
const NTSTATUS kNoEasOnFile = Status(0xC0000052);

constexpr ULONG kChunk = 4096;
constexpr ULONG kLargestEntry = 8 + 255 + 1 + 0xFFFF;

// A handle of the path with the access the call needs; 0 or a Win32 code.
DWORD OpenForAttributes(const StrPtr& path, int pathFlags, DWORD access, HANDLE& h)
{
    WideString w;
    if (!Resolve(path, pathFlags, true, w))
        return GetLastError();
    h = CreateFileW(w.c_str(), access, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                    FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    return h == INVALID_HANDLE_VALUE ? GetLastError() : ERROR_SUCCESS;
}

// Sets name = value in `out` for every entry of a list with a value.
void TakeEntries(const std::vector<BYTE>& list, std::size_t used, StrDict* out)
{
    for (std::size_t at = 0; at + 8 <= used;) {
        DWORD next;
        WORD valueLength;
        std::memcpy(&next, list.data() + at, 4);
        const std::size_t nameLength = list[at + 5];
        std::memcpy(&valueLength, list.data() + at + 6, 2);
        const char* name = reinterpret_cast<const char*>(list.data() + at + 8);
        if (valueLength)
            out->DoSetVar(StrPtr(name, static_cast<int>(nameLength)),
                          StrPtr(name + nameLength + 1, static_cast<int>(valueLength)));
        if (!next)
            break;
        at += next;
    }
}

// One full-EA-information list of every variable.
std::vector<BYTE> BuildList(StrDict* in)
{
    std::vector<BYTE> list;
    std::size_t last = 0;
    StrPtr name, value;
    for (int i = 0; in->DoGetVarAt(i, name, value); ++i) {
        const std::size_t at = (list.size() + 3) & ~std::size_t{3};
        if (i > 0) {
            const DWORD next = static_cast<DWORD>(at - last);
            std::memcpy(list.data() + last, &next, 4);
        }
        list.resize(at + 8 + name.Length() + 1 + value.Length(), 0);
        list[at + 5] = static_cast<BYTE>(name.Length());
        const WORD valueLength = static_cast<WORD>(value.Length());
        std::memcpy(list.data() + at + 6, &valueLength, 2);
        std::memcpy(list.data() + at + 8, name.Text(), name.Length());
        std::memcpy(list.data() + at + 9 + name.Length(), value.Text(), value.Length());
        last = at;
    }
    return list;
}

}  // namespace

int GetPathExtendedAttributes(const StrPtr& path, StrDict* out, int pathFlags)
{
    HANDLE h = INVALID_HANDLE_VALUE;
    if (DWORD code = OpenForAttributes(path, pathFlags, FILE_READ_EA, h))
        return static_cast<int>(code);
    std::vector<BYTE> chunk(kChunk);
    NTSTATUS status;
    bool first = true;
    do {
        IO_STATUS_BLOCK io = {};
        status = NtQueryEaFile(h, &io, chunk.data(), static_cast<ULONG>(chunk.size()), FALSE, nullptr, 0, nullptr,
                               first ? TRUE : FALSE);
        // An entry larger than a chunk: ask again with room for the largest.
        if (status == kBufferTooSmall && chunk.size() < kLargestEntry) {
            chunk.resize(kLargestEntry);
            status = kBufferOverflow;
            continue;
        }
        first = false;
        if (status >= 0 || status == kBufferOverflow)
            TakeEntries(chunk, io.Information, out);
    } while (status == kBufferOverflow);
    CloseHandle(h);
    if (status >= 0 || status == kNoMoreEas || status == kNonexistentEaEntry || status == kNoEasOnFile)
        return 0;
    return static_cast<int>(RtlNtStatusToDosError(status));
}

int SetPathExtendedAttributes(const StrPtr& path, StrDict* in, int pathFlags)
{
    if (!in->DoGetVarCount())
        return 0;
    StrPtr name, value;
    for (int i = 0; in->DoGetVarAt(i, name, value); ++i) {
        if (!name.Length() || name.Length() > 255)
            return static_cast<int>(ERROR_INVALID_EA_NAME);
        if (value.Length() > 0xFFFF)
            return static_cast<int>(ERROR_INVALID_PARAMETER);
    }
    HANDLE h = INVALID_HANDLE_VALUE;
    if (DWORD code = OpenForAttributes(path, pathFlags, READ_CONTROL | FILE_READ_EA | FILE_WRITE_EA, h))
        return static_cast<int>(code);
    std::vector<BYTE> list = BuildList(in);
    IO_STATUS_BLOCK io = {};
    const NTSTATUS status = NtSetEaFile(h, &io, list.data(), static_cast<ULONG>(list.size()));
    CloseHandle(h);
    return status >= 0 ? 0 : static_cast<int>(RtlNtStatusToDosError(status));
}
