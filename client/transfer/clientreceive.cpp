// Receiving files: the server opens a file on the client, sends its content
// and closes it ("client-OpenFile", "-WriteFile", "-CloseFile", with the
// Diff and Match variants), then asks with "client-Ack" whether the files of
// a handle arrived. Content that replaces a file goes to a temporary beside
// it and replaces the workspace file only when the server commits and the
// digest agrees; a new file is written under its own name and removed unless
// committed.
#include <algorithm>
#include <cassert>
#include <memory>

#include "client/connection/client.h"
#include "client/connection/clientuser.h"
#include "client/connection/clientdispatch.h"
#include "client/transfer/chunkmap.h"
#include "client/transfer/clientchunks.h"
#include "client/connection/clientfiletype.h"
#include "client/transfer/clientfile.h"
#include "client/connection/receivelane.h"
#include "client/connection/clientprogress.h"
#include "client/connection/cleanfolders.h"
#include "platform/win32/fileapi.h"
#include "support/base/error.h"
#include "support/files/fileprim.h"
#include "support/files/filesys.h"
#include "client/connection/msgs_client.h"
#include "support/files/pathsys.h"
#include "support/base/strbufdict.h"
#include "support/base/tunables.h"

namespace {

// The report states a transfer passes: running, ended, ended in failure.
constexpr int kProgressRunning = 0;
constexpr int kProgressEnded = 1;
constexpr int kProgressFailed = 2;

// "noclobber" and "rmdir" with the value "false" count as absent.
bool FlagGiven(const StrPtr* value)
{
    return value && *value != "false";
}

// The optional variables of an open, copied: setting variables for a reply
// must not pull them from under us.
struct OpenRequest {
    StrBuf path, handle, func, digest, digestType, diffFlags;
    ClientFile::OpenTerms terms;
    const StrPtr* serverSize = nullptr;
    bool hasDigest = false;
    bool hasDigestType = false;
    bool hasDiffFlags = false;

    bool Read(ClientServices* client, Error* e)
    {
        const StrPtr* p = client->session.PathDict()->GetVar("path", e);
        const StrPtr* h = client->call.GetVar("handle", e);
        const StrPtr* f = client->call.GetVar("func", e);
        if (e->Test())
            return false;
        path.Set(*p);
        handle.Set(*h);
        func.Set(*f);
        const StrPtr* time = client->call.GetVar("time");
        const StrPtr* perms = client->call.GetVar("perms");
        const StrPtr* fileSize = client->call.GetVar("fileSize");
        serverSize = client->call.GetVar("serverSize");
        terms.perms = perms && *perms == "rw" ? FPM_RW : FPM_RO;
        if (time && !ServerFileTime(*time, path, terms.time, e))
            return false;
        terms.fileSize = fileSize ? fileSize->Atoi64() : 0;
        if (terms.fileSize < 0) {
            e->Set(MsgClient::NumberOutOfRange) << path << "fileSize" << *fileSize;
            return false;
        }
        terms.noclobber = FlagGiven(client->call.GetVar("noclobber"));
        Keep(client->call.GetVar("diffFlags"), diffFlags, hasDiffFlags);
        Keep(client->call.GetVar("digest"), digest, hasDigest);
        Keep(client->call.GetVar("digestType"), digestType, hasDigestType);
        return true;
    }

    static void Keep(const StrPtr* value, StrBuf& into, bool& given)
    {
        given = value != nullptr;
        if (value)
            into.Set(*value);
    }
};

// The workspace file the ClientFile stands for (its temporary's target).
FileSys* Workspace(ClientFile* cf)
{
    if (cf->origFile)
        return cf->origFile.get();
    if (cf->newTarget)
        return cf->newTarget.get();
    return cf->file.get();
}

// A file object of the same type and character set as `like`.
std::unique_ptr<FileSys> Sibling(ClientServices* client, FileSys* like, Error* e)
{
    std::unique_ptr<FileSys> made(client->call.CurrentUser()->File(like->type));
    if (!made) {
        e->Set(MsgClient::ErrorOpeningFile);
        return nullptr;
    }
    made->contentCharSet = like->contentCharSet;
    made->pathCharSet = like->pathCharSet;
    return made;
}

// Refuses to replace a workspace file that differs from what the server
// believes it is ("digestType").
void CheckUnchanged(const OpenRequest& req, FileSys* file, Error* e)
{
    StrBuf digest;
    file->DigestOfType(DigestKindOf(req.digestType), &digest, e);
    if (e->Test() || digest != req.digest)
        e->Set(MsgClient::CantActModified) << "update" << *file->Path();
}

// Refuses to replace a writable workspace file under "noclobber".
void CheckClobber(const ClientFile::OpenTerms& terms, FileSys* file, FileStatBits stat, Error* e)
{
    if (terms.noclobber && (stat & FSF_WRITEABLE) && !(stat & FSF_SYMLINK))
        e->Set(MsgClient::CantClobber) << *file->Path();
}

// Whether a file that is not there yet is written under its own name: it is
// created exclusively with its permission and removed unless committed, so
// no temporary and no rename are needed. A link and an Apple file (two
// files) still go through a temporary.
bool WrittenInPlace(const FileSys* file, FileStatBits stat)
{
    return !(stat & (FSF_EXISTS | FSF_SYMLINK)) && !IsSymlinkType(file->type) && !(file->type & FST_M_APPLE);
}

void MakeFolders(FileSys* target, Error* e)
{
    target->MakeParentDirs(*target->Path(), e);
    if (e->Test())
        e->Set(MsgClient::CantCreateDir) << *target->Path();
}

// Puts the object of a temporary beside the workspace file in `file` (it is
// named and created when opened); the workspace file's object moves to
// origFile when something is there to replace, else to newTarget (after its
// folders are made). `stat` is the workspace file's.
void PlaceTemporary(ClientServices* client, ClientFile* cf, FileStatBits stat, Error* e)
{
    FileSys* target = cf->file.get();
    if (!(stat & (FSF_EXISTS | FSF_SYMLINK))) {
        MakeFolders(target, e);
        if (e->Test())
            return;
    }
    std::unique_ptr<FileSys> temp = Sibling(client, target, e);
    if (!temp)
        return;
    if (stat & (FSF_EXISTS | FSF_SYMLINK))
        cf->origFile = std::move(cf->file);
    else
        cf->newTarget = std::move(cf->file);
    cf->file = std::move(temp);
}

void StartProgress(ClientServices* client, ClientFile* cf, const OpenRequest& req)
{
    const int64_t size = req.serverSize->Atoi64();
    ClientProgress* made = client->call.CurrentUser()->CreateProgress(PROGRESS_RECEIVE, size);
    if (!made)
        return;
    cf->progress = std::make_unique<ClientProgressReport>(made);
    cf->progress->Description(req.path);
    cf->progress->Units(UNITS_KILOBYTES);
    cf->progress->Total(static_cast<int>(size / 1024));
}

// A file written in place is created exclusively, its folders made only
// when they are missing; it goes again unless the transfer commits.
void CreateInPlace(FileSys* file, Error* e)
{
    file->type |= FST_M_EXCL;
    file->Open(FOM_WRITE, e);
    if (e->Test() && !file->OpenBlocked()) {
        Error folders;
        MakeFolders(file, &folders);
        if (folders.Test()) {
            *e = folders;
        } else {
            e->Clear();
            file->Open(FOM_WRITE, e);
        }
    }
    file->type &= ~FST_M_EXCL;
    if (!e->Test())
        file->MarkDeleteOnClose();
}

// What the open sets on the file it writes: the time and the size to expect.
void ApplyOpenTerms(FileSys* file, const ClientFile::OpenTerms& terms)
{
    if (terms.time)
        file->modTime = terms.time;
    if (terms.fileSize)
        file->sizeHint = terms.fileSize;
}

// A file that can be written under its own name is first created there
// exclusively: when that succeeds nothing was in the way, and the look at
// the workspace file before it is saved. False when something stands under
// the name (or the create failed for another reason): the caller looks.
bool CreatedInPlace(ClientFile* cf, const ClientFile::OpenTerms& terms)
{
    FileSys* file = cf->file.get();
    if (IsSymlinkType(file->type) || (file->type & FST_M_APPLE))
        return false;
    file->perms = terms.perms;
    ApplyOpenTerms(file, terms);
    Error created;
    CreateInPlace(file, &created);
    if (created.Test()) {
        // The file that stands there keeps its own time and size.
        file->modTime = 0;
        file->sizeHint = 0;
        return false;
    }
    cf->inPlace = true;
    return true;
}

// Steps of an open that writes a workspace file: checks, where to write, and
// what to apply at close. Sets `opened` when the file is already open for
// its content.
void PrepareWorkspaceWrite(ClientServices* client, ClientFile* cf, const ClientFile::OpenTerms& terms, bool existed,
                           bool& opened, Error* e)
{
    opened = !existed && CreatedInPlace(cf, terms);
    if (opened)
        return;
    const FileStatBits stat = cf->file->Stat();
    CheckClobber(terms, cf->file.get(), stat, e);
    if (e->Test())
        return;
    if (WrittenInPlace(cf->file.get(), stat)) {
        cf->inPlace = true;
        cf->file->perms = terms.perms;
    } else {
        PlaceTemporary(client, cf, stat, e);
        if (e->Test())
            return;
        // The temporary stays writable, as it was made; the permission is
        // the workspace file's, given to it when the temporary is renamed
        // over it.
        Workspace(cf)->perms = terms.perms;
        cf->file->perms = FPM_RW;
    }
    ApplyOpenTerms(cf->file.get(), terms);
}

void PrepareDiff(ClientFile* cf, const OpenRequest& req)
{
    cf->isDiff = 1;
    cf->path.Set(req.path);
    if (req.hasDiffFlags)
        cf->diffFlags.Set(req.diffFlags);
}

// A temporary beside the workspace file, or in the temporary folder for a
// diff, created exclusively, so nothing planted under its name is written
// through.
void CreateReceiveTemporary(ClientFile* cf, Error* e)
{
    cf->file->CreateTempFile(cf->isDiff ? nullptr : Workspace(cf)->Path()->Text(), e);
}

void SetUpDigest(ClientFile* cf, const OpenRequest& req)
{
    if (req.hasDigestType || !req.hasDigest || !Tunables::Get(TUN_LBR_VERIFY_OUT) || IsSymlinkType(cf->file->type))
        return;
    cf->serverDigest.Set(req.digest);
    cf->digest = std::make_unique<MD5>();
    if (!cf->DigestFedByHandler())
        cf->file->SetDigest(cf->digest.get());
}

void OpenForContent(ClientFile* cf, Error* e)
{
    if (cf->inPlace)
        CreateInPlace(cf->file.get(), e);
    else
        CreateReceiveTemporary(cf, e);
}

}  // namespace

namespace {

// The target of a received link must itself be a place the client may write
// to when the settings restrict links.
void CheckLinkTarget(ClientServices* client, ClientFile* cf, Error* e)
{
    StrBuf target(cf->symlinkTarget);
    for (int i = 0; i < target.Length(); ++i)
        if (target[i] == '\n') {
            target.SetLength(i);
            target.Terminate();
            break;
        }
    std::unique_ptr<PathSys> where = PathSys::CreatePtr();
    where->JoinCanonical(client->call.GetCwd(), *Workspace(cf)->Path());
    StrBuf last;
    where->UpOne(&last);
    where->JoinCanonical(*where, target);

    std::unique_ptr<FileSys> probe(FileSys::Create(FST_BINARY));
    probe->Set(*where);
    const bool restrict = Tunables::Get(TUN_FILESYS_RESTRICTSYMLINKS) && client->call.GetClientPath().Length();
    client->workspace.CheckPermittedPath(probe.get(), e, !restrict);
}

// A pre-sized file is cut to what arrived: the end of the data written in
// sequence; a file assembled from chunks to exactly what its map adds up to.
void CutToWritten(ClientFile* cf, Error* e)
{
    FileSys* file = cf->file.get();
    if (cf->assembly) {
        file->Truncate(static_cast<int64_t>(cf->assembly->TotalSize()), e);
        return;
    }
    const int64_t written = file->Tell();
    if (file->sizeHint && written && written < file->sizeHint)
        file->Truncate(written, e);
}

// The modification time the close will leave, read through the open handle
// where the close writes nothing more: a file written as it came, neither
// waiting to be sized nor to be finished by its class. 0 when the disk is
// to be asked after the close.
int64_t TimeLeftByClose(FileSys* file)
{
    if (!WrittenAsIs(file->type) || (file->type & FST_M_PRECLOSE) || (!file->Tell() && file->sizeHint))
        return 0;
    OsFileHandle* open = file->GetHandle();
    FILETIME written;
    if (!open || !GetFileTime(open->handle, nullptr, nullptr, &written))
        return 0;
    return FileTimeToEpoch(written);
}

void CheckDigest(ClientFile* cf, Error* e)
{
    StrBuf computed;
    if (cf->assembly) {
        // Assembled out of order: the running digest saw the writes in the
        // wrong order, so the finished file is read back.
        std::unique_ptr<FileSys> written = FileSys::CreatePtr(FST_BINARY);
        written->Set(*cf->file->Path());
        written->Md5Digest(&computed, e);
        if (e->Test())
            return;
    } else {
        cf->digest->Final(computed);
    }
    if (computed != cf->serverDigest)
        e->Set(MsgClient::DigestMismatch) << *Workspace(cf)->Path() << computed << cf->serverDigest;
}

// A file assembled from chunks is committed only whole and as the server
// describes it: every chunk arrived, and the file read back matches the
// server's digest of it, or, without one, its chunk map.
void CheckAssembled(ClientFile* cf, Error* e)
{
    if (cf->chunksAwaited) {
        e->Set(MsgClient::ChunksNeverArrived) << *Workspace(cf)->Path() << cf->chunksAwaited;
        return;
    }
    if (cf->serverDigest.Length())
        return CheckDigest(cf, e);
    std::unique_ptr<FileSys> written = FileSys::CreatePtr(FST_BINARY);
    written->Set(*cf->file->Path());
    written->Open(FOM_READ, e);
    if (e->Test())
        return;
    uint64_t at = 0;
    if (!cf->assembly->Describes(written.get(), at, e) && !e->Test())
        SetMapMismatch(*Workspace(cf)->Path(), at, e);
    Error closing;
    written->Close(&closing);
}

// What is committed is what the server sent, as far as it says.
void CheckContent(ClientFile* cf, Error* e)
{
    if (cf->assembly)
        CheckAssembled(cf, e);
    else if (cf->serverDigest.Length())
        CheckDigest(cf, e);
}

void ShowDiff(ClientServices* client, ClientFile* cf, Error* e)
{
    std::unique_ptr<FileSys> workspace = Sibling(client, cf->file.get(), e);
    if (!workspace)
        return;
    workspace->Set(cf->path);
    client->call.CurrentUser()->Diff(cf->file.get(), workspace.get(), 0, cf->diffFlags.Text(), e);
}

// A rename may take folders away or make them (and a link may stand where
// a folder stood): the folders found clean are looked at again after it.
void Commit(ClientServices* client, ClientFile* cf, Error* e)
{
    FileSys* target = cf->origFile ? cf->origFile.get() : cf->newTarget.get();
    if (target) {
        cf->file->perms = target->perms;
        cf->file->Rename(target, e);
        client->workspace.ReceiveFolders()->Clear();
    } else {
        cf->file->UnmarkDeleteOnClose();
    }
}

}  // namespace

namespace {

// Files announced at most this large wait in memory for their close.
constexpr int64_t kMaxDeferred = 32 * 1024;

// A new file that may wait for its close and be written then on the lane:
// small, written as it comes, with nothing the client's thread must answer
// at its open (no check of what stands there, no progress to show).
bool Deferrable(const ClientFile* cf, const OpenRequest& req)
{
    const FileSys* file = cf->file.get();
    return req.func == "client-OpenFile" && !req.hasDigestType && !req.serverSize &&
           req.terms.fileSize <= kMaxDeferred && WrittenAsIs(file->type);
}

// The end of a file's content: cut to what arrived, closed, and the digest
// of committed content checked. The modification time the close left.
int64_t EndContent(ClientFile* cf, bool commit, Error* e)
{
    if (!e->Test())
        CutToWritten(cf, e);
    const int64_t leftByClose = cf->file->modTime ? 0 : TimeLeftByClose(cf->file.get());
    cf->file->Close(e);
    int64_t time = cf->file->modTime;
    if (!time)
        time = leftByClose ? leftByClose : cf->file->StatModeTime();
    if (!e->Test() && commit)
        CheckContent(cf, e);
    return time;
}

// A file's failure, known only after its handle went, is left on the
// handle's name as the handle itself would have left it.
void MarkFailed(ClientServices* client, const StrPtr& name)
{
    if (HandleEntry* entry = client->transfers.Handles().Find(name, nullptr)) {
        entry->anyError |= 1;
        return;
    }
    auto* mark = new LastChance;
    mark->SetError();
    Error full;
    client->transfers.Handles().Install(name, mark, &full);
    delete mark;
}

// A committed new file whose open waited: created, written, closed and kept
// on the lane; what came of it taken in on the client's thread, in order.
// When something stands under its name the lane holds, and the client's
// thread writes it as any other file.
class DeferredWrite {
public:
    DeferredWrite(ClientFile* from, const StrPtr& handleName) : cf(nullptr), handle(handleName)
    {
        cf.file = std::move(from->file);
        cf.digest = std::move(from->digest);
        cf.serverDigest = std::move(from->serverDigest);
        cf.deferred = std::move(from->deferred);
        cf.digestFedHere = from->digestFedHere;
    }

    // On the lane.
    ReceiveLane::WorkEnd Write()
    {
        FileSys* file = cf.file.get();
        const ClientFile::OpenTerms& terms = cf.deferred->terms;
        if (!CreatedInPlace(&cf, terms))
            return ReceiveLane::WorkEnd::HoldLane;
        created = true;
        const StrBuf& content = cf.deferred->content;
        file->Write(content.Text(), content.Length(), &error);
        time = EndContent(&cf, true, &error);
        if (!error.Test())
            file->UnmarkDeleteOnClose();
        else
            cf.file.reset();  // and with it what was written
        return ReceiveLane::WorkEnd::GoOn;
    }

    // On the client's thread.
    void Finish(ClientServices* client)
    {
        if (!created)
            WriteHere(client);
        client->transfers.lastFileModTime = static_cast<int>(time);
        if (error.Test()) {
            MarkFailed(client, handle);
            client->call.ReportHandlerError(&error);
        }
    }

private:
    void WriteHere(ClientServices* client)
    {
        ClientFile::OpenWaited(client, &cf, &error);
        if (!error.Test())
            time = EndContent(&cf, true, &error);
        if (!error.Test())
            Commit(client, &cf, &error);
    }

    ClientFile cf;
    const StrBuf handle;
    Error error;
    int64_t time = 0;
    bool created = false;
};

// Hands a committed file whose open waited to the lane.
void QueueDeferred(ClientServices* client, ClientFile* cf, const StrPtr& handle)
{
    auto job = std::make_shared<DeferredWrite>(cf, handle);
    client->transfers.Lane().Queue([job] { return job->Write(); }, [job, client] { job->Finish(client); });
}

// Whether `name` holds a live handle: a call on one that does not fails
// and marks the name, which must come after what waits before it.
bool LiveHandle(ClientServices* client, const StrPtr& name)
{
    HandleEntry* entry = client->transfers.Handles().Find(name, nullptr);
    return entry && entry->handle;
}

// The file under `name`; a call on a name without a live handle settles
// what waits first, as LiveHandle says.
ClientFile* FindInOrder(ClientServices* client, const StrPtr& name, Error* e)
{
    if (!LiveHandle(client, name))
        client->transfers.Lane().Settle();
    return ClientFile::Find(client->transfers.Handles(), name, e);
}

}  // namespace

void ClientFile::OpenWaited(ClientServices* client, ClientFile* cf, Error* e)
{
    client->transfers.Lane().Settle();
    const std::unique_ptr<Deferred> waited = std::move(cf->deferred);
    bool opened = false;
    PrepareWorkspaceWrite(client, cf, waited->terms, false, opened, e);
    if (!e->Test() && !opened)
        OpenForContent(cf, e);
    if (e->Test())
        return;
    // A temporary put in the file's place takes the converter; the digest
    // needs no wiring, as the handler fed it while the content came.
    assert(cf->digestFedHere);
    cf->file->SetCharSetCvt(client->session.ContentConverter(ClientSession::FROM_UTF8));
    cf->file->Write(waited->content.Text(), waited->content.Length(), e);
}

void clientOpenFile(ClientServices& client, Error* e)
{
    ++client.transfers.recvFileCount;
    NullSyncFlag() = Tunables::Get(TUN_FILESYS_CLIENT_NULLSYNC);
    if (NullSyncFlag())
        return;

    ReceiveLane& lane = client.transfers.Lane();
    lane.Retire();
    client.session.PrepareTranslation();
    OpenRequest req;
    const bool read = req.Read(&client, e);
    lane.Then([&client] { client.transfers.lastFileModTime = 0; });
    if (!read) {
        if (e->IsFatal())
            return;
        lane.Settle();
        if (const StrPtr* handle = client.call.GetVar("handle")) {
            auto* failed = new ClientFile(nullptr);
            failed->SetError();
            Error installError;
            client.transfers.Handles().Install(*handle, failed, &installError);
            if (installError.Test())
                delete failed;
        }
        client.call.ReportHandlerError(e);
        return;
    }

    const bool existed = req.hasDigestType && FileSys::Exists(req.path.Text());
    CleanFolderScope clean(client.workspace, client.workspace.ReceiveFolders());
    auto cf = std::make_unique<ClientFile>(client.workspace.OpenFile(req.path, client.call.GetVar("type"), e));
    if (!cf->file)
        e->Set(MsgClient::ErrorOpeningFile);
    if (e->Test()) {
        // The cause was reported where it arose.
        cf->SetError();
        e->Clear();
    }
    ClientFile* handle = cf.get();
    if (handle->IsFailed() || LiveHandle(&client, req.handle))
        lane.Settle();
    client.transfers.Handles().Install(req.handle, cf.release(), e);
    if (e->Test()) {
        delete handle;
        return;
    }
    if (handle->IsFailed())
        return;
    if (req.handle == "sync")
        lane.Then([&client] { client.transfers.Handles().AnyErrors(StrView("sync")); });

    bool opened = false;
    if (Deferrable(handle, req)) {
        handle->deferred = std::make_unique<ClientFile::Deferred>();
        handle->deferred->terms = req.terms;
        handle->digestFedHere = true;
        opened = true;
    } else if (req.func == "client-OpenFile") {
        lane.Settle();
        if (existed)
            CheckUnchanged(req, handle->file.get(), e);
        if (!e->Test())
            PrepareWorkspaceWrite(&client, handle, req.terms, existed, opened, e);
        if (!e->Test() && req.serverSize)
            StartProgress(&client, handle, req);
    } else {
        lane.Settle();
        PrepareDiff(handle, req);
        if (req.func == "client-OpenMatch")
            handle->SetupMatch(&client.call, e, client.session.PathDict());
    }

    if (!e->Test()) {
        if (!opened)
            OpenForContent(handle, e);
        handle->symlinkTarget.Clear();
    }
    if (!e->Test()) {
        SetUpDigest(handle, req);
        handle->file->SetCharSetCvt(client.session.ContentConverter(ClientSession::FROM_UTF8));
        handle->StartWriteBehind();
    }
    if (e->Test()) {
        handle->SetError();
        client.call.ReportHandlerError(e);
    }
}

void clientWriteFile(ClientServices& client, Error* e)
{
    ReceiveLane& lane = client.transfers.Lane();
    lane.Retire();
    client.workspace.ReceiveFolders();
    const StrPtr* name = client.call.GetVar("handle", e);
    const StrPtr* data = client.call.GetVar("data", e);
    if (data)
        client.transfers.recvFileBytes += data->Length();
    if (NullSyncFlag() || e->Test())
        return;
    ClientFile* cf = FindInOrder(&client, *name, e);
    if (!cf || cf->IsFailed())
        return;
    if (!cf->deferred)
        lane.Settle();

    if (cf->serverDigest.Length() && cf->DigestFedByHandler())
        cf->digest->Update(*data);
    if (cf->deferred) {
        cf->deferred->content.Append(*data);
        if (cf->deferred->content.Length() > kMaxDeferred)
            ClientFile::OpenWaited(&client, cf, e);
    } else {
        cf->Write(*data, e);
    }
    if (!e->Test() && IsSymlinkType(cf->file->type) && data->Length())
        cf->symlinkTarget.Append(*data);
    if (cf->progress)
        cf->progress->Increment(data->Length() / 1024, e->Test() ? kProgressFailed : kProgressRunning);
    if (e->Test()) {
        cf->SetError();
        client.call.ReportHandlerError(e);
    }
}

void clientCloseFile(ClientServices& client, Error* e)
{
    if (NullSyncFlag())
        return;
    ReceiveLane& lane = client.transfers.Lane();
    lane.Retire();
    client.workspace.ReceiveFolders();
    const StrPtr* name = client.call.GetVar("handle", e);
    const StrPtr* funcVar = client.call.GetVar("func", e);
    const bool commit = client.call.GetVar("commit") != nullptr;
    if (e->Test())
        return;
    const StrBuf func(*funcVar);
    ClientFile* cf = FindInOrder(&client, *name, e);
    if (!cf)
        return;
    std::unique_ptr<ClientFile> owned(cf);
    if (cf->deferred && !cf->IsFailed() && commit && func == "client-CloseFile") {
        QueueDeferred(&client, cf, *name);
        return;
    }
    lane.Settle();
    if (cf->IsFailed() || !cf->file)
        return;

    if (cf->deferred)
        ClientFile::OpenWaited(&client, cf, e);
    if (!e->Test())
        cf->SettleWrites(e);
    if (!e->Test() && IsSymlinkType(cf->file->type))
        CheckLinkTarget(&client, cf, e);
    client.transfers.lastFileModTime = static_cast<int>(EndContent(cf, commit, e));

    if (!e->Test() && cf->isDiff && func == "client-CloseMatch") {
        // The content stays with its handle until "client-AckMatch" answers.
        owned.release();
        CloseMatch(client, cf, e);
        return;
    }
    if (!e->Test()) {
        if (cf->isDiff)
            ShowDiff(&client, cf, e);
        else if (commit)
            Commit(&client, cf, e);
    }
    if (cf->progress)
        cf->progress->Increment(0, e->Test() ? kProgressFailed : kProgressEnded);
    if (e->Test()) {
        cf->SetError();
        client.call.ReportHandlerError(e);
    }
}

namespace {

// What an acknowledgement asks: the replies, and the call's variables that
// go back with the reply.
struct AckRequest {
    StrBuf confirm, decline, handle;
    bool hasDecline = false;
    bool hasHandle = false;
    StrBufDict received;

    bool Read(ClientServices* client, Error* e)
    {
        const StrPtr* confirmVar = client->call.GetVar("confirm", e);
        if (e->Test())
            return false;
        confirm.Set(*confirmVar);
        const StrPtr* declineVar = client->call.GetVar("decline");
        hasDecline = declineVar != nullptr;
        decline.Set(declineVar ? *declineVar : StrPtr::Empty);
        const StrPtr* handleVar = client->call.GetVar("handle");
        hasHandle = handleVar != nullptr;
        if (handleVar)
            handle.Set(*handleVar);
        return true;
    }

    void KeepReceived(ClientServices* client)
    {
        StrPtr name, value;
        for (int i = 0; client->call.DoGetVarAt(i, name, value); ++i)
            received.DoSetVar(name, value);
    }

    // Answers from what the files before it came to; `copied` is null
    // while the call's own variables are still there to copy.
    void Answer(ClientServices* client, StrDict* copied) const
    {
        const char* reply = nullptr;
        if (!hasHandle || !client->transfers.Handles().AnyErrors(handle)) {
            if (client->transfers.lastFileModTime)
                client->call.SetVar(StrView("syncTime"), client->transfers.lastFileModTime);
            reply = confirm.Text();
        } else if (hasDecline) {
            reply = decline.Text();
        }
        if (reply)
            client->call.SendReplyCopying(copied ? copied : &client->call, reply);
        client->transfers.lastFileModTime = 0;
    }
};

}  // namespace

void clientAck(ClientServices& client, Error* e)
{
    ReceiveLane& lane = client.transfers.Lane();
    lane.Retire();
    client.workspace.ReceiveFolders();
    auto ack = std::make_shared<AckRequest>();
    if (!ack->Read(&client, e))
        return;
    if (!lane.Busy()) {
        ack->Answer(&client, nullptr);
        return;
    }
    ack->KeepReceived(&client);
    lane.Then([ack, &client] { ack->Answer(&client, &ack->received); });
}
