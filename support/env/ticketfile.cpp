#include "support/env/ticketfile.h"

#include <cstring>
#include <memory>
#include <string>

#include "platform/win32/fileapi.h"
#include "platform/win32/security.h"
#include "platform/win32/win32.h"
#include "support/env/enviro.h"
#include "support/base/error.h"
#include "support/files/filehelpers.h"
#include "support/files/filesys.h"
#include "support/base/msgs_support.h"
#include "support/base/widetext.h"

namespace {

const char* const pseudoUsers[] = {"**++**", "++++++", "******"};
const char* const anyUser = "******";

StrBuf Normalised(const StrPtr& address)
{
    StrBuf out;
    if (!std::memchr(address.Text(), ':', static_cast<std::size_t>(address.Length())))
        out << "localhost:";
    out << address;
    return out;
}

// Splits the text after "=" into user and ticket: at the first ":" after a
// pseudo-user, which a fingerprint follows, else at the last one.
bool SplitUser(const char* rest, int length, StrBuf& user, StrBuf& ticket)
{
    const char* colon = nullptr;
    bool pseudo = false;
    for (const char* p : pseudoUsers)
        pseudo = pseudo || !std::strncmp(rest, p, 6);
    if (pseudo) {
        colon = static_cast<const char*>(std::memchr(rest, ':', static_cast<std::size_t>(length)));
    } else {
        for (const char* p = rest + length; p > rest && !colon; --p)
            if (p[-1] == ':')
                colon = p - 1;
    }
    if (!colon)
        return false;
    user.Set(rest, static_cast<int>(colon - rest));
    ticket.Set(colon + 1, static_cast<int>(rest + length - colon - 1));
    return true;
}

bool HasLineBreak(const StrPtr& s)
{
    return std::memchr(s.Text(), '\n', static_cast<std::size_t>(s.Length())) ||
           std::memchr(s.Text(), '\r', static_cast<std::size_t>(s.Length()));
}

// Which field, if any, would not read back as written: a line break would
// start a new entry, an "=" in the address would move the split, and a ":"
// on the wrong side of the user would move the user/ticket split.
const char* UnstorableField(const StrPtr& address, const StrPtr& user, const StrPtr& ticket)
{
    if (HasLineBreak(address) || std::memchr(address.Text(), '=', static_cast<std::size_t>(address.Length())))
        return "server address";
    if (HasLineBreak(user))
        return "user";
    if (HasLineBreak(ticket))
        return "ticket";
    StrBuf rest, readUser, readTicket;
    rest << user << ":" << ticket;
    if (!SplitUser(rest.Text(), rest.Length(), readUser, readTicket) || readUser != user || readTicket != ticket)
        return "user";
    return nullptr;
}

// Files are created with the default access, so the temporary file that will
// hold tickets is created here, exclusively and for its owner alone, before
// a byte is written to it.
bool CreateOwnerOnly(FileSys* temp, Error* e)
{
    const WideString name = ToWide(std::string_view(temp->path.Text(), static_cast<std::size_t>(temp->path.Length())));
    DeleteFileW(name.c_str());  // the empty name reserved with the default access
    PSECURITY_DESCRIPTOR ownerOnly = nullptr;
    if (!ConvertStringSecurityDescriptorToSecurityDescriptorW(WIDE("D:P(A;;FA;;;OW)"), SDDL_REVISION_1, &ownerOnly,
                                                              nullptr)) {
        e->SetSystemError("open for write", temp->path.Text());
        return false;
    }
    SECURITY_ATTRIBUTES security = {sizeof security, ownerOnly, FALSE};
    // A new name only: an existing file or link there is never opened.
    HANDLE h = CreateFileW(name.c_str(), GENERIC_WRITE, 0, &security, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
    const DWORD code = GetLastError();
    LocalFree(ownerOnly);
    if (h == INVALID_HANDLE_VALUE) {
        SetLastError(code);
        e->SetSystemError("open for write", temp->path.Text());
        return false;
    }
    CloseHandle(h);
    return true;
}

}  // namespace

TicketFile::TicketFile(const StrPtr* path) : path(path) {}

TicketFile::~TicketFile()
{
    for (int i = entries ? entries->Count() - 1 : -1; i >= 0; --i)
        delete Entry(i);
    delete entries;
    delete file;
}

bool TicketFile::Prepare()
{
    if (file || entries)
        return false;
    entries = new VarArray;
    if (!path || !path->Length())
        return false;
    file = FileSys::CreatePtr(FST_TEXT | 0x4000).release();
    file->Set(*path);
    FileStatBits st = file->Stat();
    return !((st & FSF_EXISTS) && (st & FSF_DIRECTORY));
}

void TicketFile::ReadEntries(Error* e)
{
    if (!(file->Stat() & FSF_EXISTS))
        return;
    file->Open(FOM_READ, e);
    if (e->Test())
        return;
    StrBuf text;
    while (ReadSettingsLine(file, &text, e)) {
        // A lone CR ends a line too.
        const char* p = text.Text();
        const char* end = p + text.Length();
        while (p < end) {
            const char* lineEnd = static_cast<const char*>(std::memchr(p, '\r', static_cast<std::size_t>(end - p)));
            if (!lineEnd)
                lineEnd = end;
            const char* eq = static_cast<const char*>(std::memchr(p, '=', static_cast<std::size_t>(lineEnd - p)));
            auto* entry = new TicketEntry;
            if (eq && SplitUser(eq + 1, static_cast<int>(lineEnd - eq - 1), entry->user, entry->ticket)) {
                entry->address.Set(p, static_cast<int>(eq - p));
                entries->Put(entry);
            } else {
                delete entry;
            }
            p = lineEnd + 1;
        }
    }
    file->Close(e);
}

TicketEntry* TicketFile::FindMatch(const StrPtr& address, const StrPtr& user) const
{
    StrBuf wanted = Normalised(address);
    bool anyWanted = user == anyUser;
    for (int i = 0; i < entries->Count(); ++i) {
        TicketEntry* entry = Entry(i);
        if (entry->deleted || StrPtr::CompareFolded(Normalised(entry->address).Text(), wanted.Text()))
            continue;
        if (anyWanted || entry->user == anyUser || !StrPtr::CompareCaseMode(entry->user.Text(), user.Text()))
            return entry;
    }
    return nullptr;
}

const StrPtr* TicketFile::GetTicket(const StrPtr& address, const StrPtr& user)
{
    if (!Prepare())
        return nullptr;
    Error e;
    ReadEntries(&e);
    TicketEntry* entry = FindMatch(address, user);
    return entry ? &entry->ticket : nullptr;
}

void TicketFile::ListForUser(const StrPtr& user, StrBuf* out)
{
    if (!Prepare())
        return;
    Error e;
    ReadEntries(&e);
    for (int i = 0; i < entries->Count(); ++i) {
        TicketEntry* entry = Entry(i);
        if (entry->user == user)
            *out << entry->address << " " << entry->ticket << "\n";
    }
}

void TicketFile::UpdateTicket(const StrPtr& address, const StrPtr& user, const StrPtr& ticket, int remove, Error* e)
{
    if (!Prepare())
        return;
    if (!remove) {
        if (const char* field = UnstorableField(address, user, ticket)) {
            e->Set(MsgSupport::TicketFieldRefused) << field << *path;
            return;
        }
    }
    std::unique_ptr<FileSys> lock(file->CreateLockFile(e));
    if (!lock)
        return;
    ReadEntries(e);
    if (e->Test())
        return;

    TicketEntry* match = FindMatch(address, user);
    if (remove) {
        if (match)
            match->deleted = 1;
    } else if (match) {
        match->ticket = ticket;
        match->user = user;
    } else {
        auto* entry = new TicketEntry;
        entry->address = Normalised(address);
        entry->user = user;
        entry->ticket = ticket;
        entries->Put(entry);
    }
    // Written once, while the lock is held; the lock goes with `lock`.
    WriteFile(e);
}

void TicketFile::WriteFile(Error* e)
{
    std::unique_ptr<FileSys> temp = FileSys::CreatePtr(FST_TEXT);
    temp->pathCharSet = file->pathCharSet;
    temp->MakeTempBeside(path->Text());
    temp->MarkDeleteOnClose();
    temp->perms = FPM_RW;
    if (!CreateOwnerOnly(temp.get(), e))
        return;
    temp->Open(FOM_WRITE, e);
    if (e->Test())
        return;
    StrBuf line;
    for (int i = 0; i < entries->Count() && !e->Test(); ++i) {
        TicketEntry* entry = Entry(i);
        if (entry->deleted)
            continue;
        line.Clear();
        line << entry->address << "=" << entry->user << ":" << entry->ticket << "\n";
        temp->Write(line.Text(), line.Length(), e);
    }
    // The temporary file stays marked until the rename succeeds, so that a
    // failed update leaves no copy of the tickets behind.
    temp->Close(e);
    if (e->Test())
        return;
    temp->Rename(file, e);
    if (!e->Test())
        file->Chmod(FPM_ROO, e);
}
