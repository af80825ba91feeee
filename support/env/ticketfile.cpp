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
// Starts the line after an entry that names the port it was written over.
constexpr char viaMark[] = "#via ";
constexpr int viaMarkLength = sizeof viaMark - 1;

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

bool SameAddress(const StrPtr& a, const StrPtr& b)
{
    return !StrPtr::CompareFolded(Normalised(a).Text(), Normalised(b).Text());
}

// Whether a connection to port may use or change the entry.
bool BelongsTo(const TicketEntry& entry, const StrPtr& port)
{
    return SameAddress(entry.address, port) || (entry.via.Length() && SameAddress(entry.via, port));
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
    StrBuf rest, readUser;
    SecretBuf readTicket;
    rest << user << ":" << ticket;
    const bool same = SplitUser(rest.Text(), rest.Length(), readUser, readTicket) && readUser == user &&
                      readTicket == ticket;
    WipeText(rest);
    return same ? nullptr : "user";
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
    TicketEntry* last = nullptr;  // the entry of the line just read
    while (ReadSettingsLine(file, &text, e)) {
        // A lone CR ends a line too.
        const char* p = text.Text();
        const char* end = p + text.Length();
        while (p < end) {
            const char* lineEnd = static_cast<const char*>(std::memchr(p, '\r', static_cast<std::size_t>(end - p)));
            if (!lineEnd)
                lineEnd = end;
            const char* eq = static_cast<const char*>(std::memchr(p, '=', static_cast<std::size_t>(lineEnd - p)));
            const bool via = !eq && last && lineEnd - p > viaMarkLength && !std::strncmp(p, viaMark, viaMarkLength);
            if (via)
                last->via.Set(p + viaMarkLength, static_cast<int>(lineEnd - p - viaMarkLength));
            last = nullptr;
            auto* entry = new TicketEntry;
            if (eq && SplitUser(eq + 1, static_cast<int>(lineEnd - eq - 1), entry->user, entry->ticket)) {
                entry->address.Set(p, static_cast<int>(eq - p));
                entries->Put(entry);
                last = entry;
            } else {
                delete entry;
            }
            p = lineEnd + 1;
        }
    }
    WipeText(text);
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
    Change(FindMatch(address, user), address, user, ticket, remove, StrView(""));
    // Written once, while the lock is held; the lock goes with `lock`.
    WriteFile(e);
}

const StrPtr* TicketFile::GetTicketOver(const StrPtr& address, const StrPtr& user, const StrPtr& port)
{
    if (!Prepare())
        return nullptr;
    Error e;
    ReadEntries(&e);
    TicketEntry* entry = FindMatch(address, user);
    return entry && BelongsTo(*entry, port) ? &entry->ticket : nullptr;
}

bool TicketFile::UpdateTicketOver(const StrPtr& address, const StrPtr& user, const StrPtr& ticket, int remove,
                                  const StrPtr& port, Error* e)
{
    if (!Prepare())
        return false;
    const bool own = SameAddress(address, port);
    if (!own && (HasLineBreak(port) || std::memchr(port.Text(), '=', static_cast<std::size_t>(port.Length()))))
        return false;  // a pairing that would not read back
    if (!remove) {
        if (const char* field = UnstorableField(address, user, ticket)) {
            e->Set(MsgSupport::TicketFieldRefused) << field << *path;
            return false;
        }
    }
    std::unique_ptr<FileSys> lock(file->CreateLockFile(e));
    if (!lock)
        return false;
    ReadEntries(e);
    if (e->Test())
        return false;
    TicketEntry* match = FindMatch(address, user);
    if (match ? !BelongsTo(*match, port) : remove || !own)
        return false;
    Change(match, address, user, ticket, remove, own ? StrView("") : port);
    WriteFile(e);
    return !e->Test();
}

void TicketFile::Change(TicketEntry* match, const StrPtr& address, const StrPtr& user, const StrPtr& ticket,
                        int remove, const StrPtr& via)
{
    if (remove) {
        if (match)
            match->deleted = 1;
        return;
    }
    if (!match) {
        match = new TicketEntry;
        match->address = Normalised(address);
        entries->Put(match);
    }
    match->ticket = ticket;
    match->user = user;
    match->via = via;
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
        WipeText(line);  // a longer line moves to a new allocation and frees this one
        line << entry->address << "=" << entry->user << ":" << entry->ticket << "\n";
        if (entry->via.Length())
            line << viaMark << entry->via << "\n";
        temp->Write(line.Text(), line.Length(), e);
    }
    WipeText(line);
    // The temporary file stays marked until the rename succeeds, so that a
    // failed update leaves no copy of the tickets behind.
    temp->Close(e);
    if (e->Test())
        return;
    temp->Rename(file, e);
    if (!e->Test())
        file->Chmod(FPM_ROO, e);
}
