// Receiving files: the server opens a file on the client, sends its content
// and closes it ("client-OpenFile", "-WriteFile", "-CloseFile", with the
// Diff and Match variants), then asks with "client-Ack" whether the files of
// a handle arrived. Content that replaces a file goes to a temporary beside
// it and replaces the workspace file only when the server commits and the
// digest agrees; a new file is written under its own name and removed unless
// committed.
#include <algorithm>
#include <memory>

#include "client/connection/clientservices.h"
#include "client/connection/clientuser.h"
#include "client/connection/clientdispatch.h"
#include "client/transfer/clientfile.h"
#include "client/connection/clientprogress.h"
#include "client/reconcile/clientreconcile.h"
#include "platform/win32/fileapi.h"
#include "support/base/error.h"
#include "support/files/fileprim.h"
#include "support/files/filesys.h"
#include "client/connection/msgs_client.h"
#include "support/files/pathsys.h"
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
    const StrPtr* time = nullptr;
    const StrPtr* fileSize = nullptr;
    const StrPtr* serverSize = nullptr;
    const StrPtr* perms = nullptr;
    bool noclobber = false;
    bool hasDigest = false;
    bool hasDigestType = false;
    bool hasDiffFlags = false;

    bool Read(ClientServices* client, Error* e)
    {
        const StrPtr* p = client->PathDict()->GetVar("path", e);
        const StrPtr* h = client->GetVar("handle", e);
        const StrPtr* f = client->GetVar("func", e);
        if (e->Test())
            return false;
        path.Set(*p);
        handle.Set(*h);
        func.Set(*f);
        time = client->GetVar("time");
        noclobber = FlagGiven(client->GetVar("noclobber"));
        fileSize = client->GetVar("fileSize");
        serverSize = client->GetVar("serverSize");
        perms = client->GetVar("perms");
        Keep(client->GetVar("diffFlags"), diffFlags, hasDiffFlags);
        Keep(client->GetVar("digest"), digest, hasDigest);
        Keep(client->GetVar("digestType"), digestType, hasDigestType);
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
    std::unique_ptr<FileSys> made(client->CurrentUser()->File(like->type));
    if (!made) {
        e->Set(MsgClient::ErrorOpeningFile);
        return nullptr;
    }
    made->contentCharSet = like->contentCharSet;
    made->pathCharSet = like->pathCharSet;
    return made;
}

// Refuses to replace a workspace file that differs from what the server
// believes it is ("digestType"), or a writable one under "noclobber".
void CheckReplaceable(const OpenRequest& req, bool existed, FileSys* file, FileStatBits stat, Error* e)
{
    if (req.hasDigestType && existed) {
        StrBuf digest;
        file->DigestOfType(DigestKindOf(req.digestType), &digest, e);
        if (e->Test() || digest != req.digest) {
            e->Set(MsgClient::CantActModified) << "update" << *file->Path();
            return;
        }
    }
    if (req.noclobber && (stat & FSF_WRITEABLE) && !(stat & FSF_SYMLINK))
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
    ClientProgress* made = client->CurrentUser()->CreateProgress(PROGRESS_RECEIVE, size);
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
void ApplyOpenRequest(FileSys* file, const OpenRequest& req)
{
    if (req.time)
        file->modTime = req.time->Atoi64();
    if (req.fileSize)
        file->sizeHint = req.fileSize->Atoi64();
}

// A file that can be written under its own name is first created there
// exclusively: when that succeeds nothing was in the way, and the look at
// the workspace file before it is saved. False when something stands under
// the name (or the create failed for another reason): the caller looks.
bool CreatedInPlace(ClientFile* cf, const OpenRequest& req, FilePermKind perms)
{
    FileSys* file = cf->file.get();
    if (IsSymlinkType(file->type) || (file->type & FST_M_APPLE))
        return false;
    file->perms = perms;
    ApplyOpenRequest(file, req);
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
void PrepareWorkspaceWrite(ClientServices* client, ClientFile* cf, const OpenRequest& req, bool existed, bool& opened,
                           Error* e)
{
    const FilePermKind perms = req.perms && *req.perms == "rw" ? FPM_RW : FPM_RO;
    opened = !existed && CreatedInPlace(cf, req, perms);
    if (!opened) {
        const FileStatBits stat = cf->file->Stat();
        CheckReplaceable(req, existed, cf->file.get(), stat, e);
        if (e->Test())
            return;
        if (WrittenInPlace(cf->file.get(), stat)) {
            cf->inPlace = true;
            cf->file->perms = perms;
        } else {
            PlaceTemporary(client, cf, stat, e);
            if (e->Test())
                return;
            // The temporary stays writable, as it was made; the permission is
            // the workspace file's, given to it when the temporary is renamed
            // over it.
            Workspace(cf)->perms = perms;
            cf->file->perms = FPM_RW;
        }
        ApplyOpenRequest(cf->file.get(), req);
    }
    if (req.serverSize)
        StartProgress(client, cf, req);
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

void clientOpenFile(ClientServices& client, Error* e)
{
    ++client.recvFileCount;
    NullSyncFlag() = Tunables::Get(TUN_FILESYS_CLIENT_NULLSYNC);
    if (NullSyncFlag())
        return;

    client.PrepareTranslation();
    OpenRequest req;
    const bool read = req.Read(&client, e);
    client.lastFileModTime = 0;
    if (!read) {
        if (e->IsFatal())
            return;
        if (const StrPtr* handle = client.GetVar("handle")) {
            auto* failed = new ClientFile(nullptr);
            failed->SetError();
            Error installError;
            client.Handles().Install(*handle, failed, &installError);
            if (installError.Test())
                delete failed;
        }
        client.ReportHandlerError(e);
        return;
    }

    const bool existed = req.hasDigestType && FileSys::Exists(req.path.Text());
    CleanFolderScope clean(&client, client.ReceiveFolders());
    auto cf = std::make_unique<ClientFile>(client.OpenClientFile(e));
    if (!cf->file)
        e->Set(MsgClient::ErrorOpeningFile);
    if (e->Test()) {
        // The cause was reported where it arose.
        cf->SetError();
        e->Clear();
    }
    ClientFile* handle = cf.get();
    client.Handles().Install(req.handle, cf.release(), e);
    if (e->Test()) {
        delete handle;
        return;
    }
    if (handle->IsFailed())
        return;
    if (req.handle == "sync")
        client.Handles().AnyErrors(req.handle);

    bool opened = false;
    if (req.func == "client-OpenFile") {
        PrepareWorkspaceWrite(&client, handle, req, existed, opened, e);
    } else {
        PrepareDiff(handle, req);
        if (req.func == "client-OpenMatch")
            handle->SetupMatch(&client, e, client.PathDict());
    }

    if (!e->Test()) {
        if (!opened)
            OpenForContent(handle, e);
        handle->symlinkTarget.Clear();
    }
    if (!e->Test()) {
        SetUpDigest(handle, req);
        handle->file->SetCharSetCvt(client.ContentConverter(ClientServices::FROM_UTF8));
        handle->StartWriteBehind();
    }
    if (e->Test()) {
        handle->SetError();
        client.ReportHandlerError(e);
    }
}

void clientWriteFile(ClientServices& client, Error* e)
{
    client.ReceiveFolders();
    const StrPtr* name = client.GetVar("handle", e);
    const StrPtr* data = client.GetVar("data", e);
    if (data)
        client.recvFileBytes += data->Length();
    if (NullSyncFlag() || e->Test())
        return;
    ClientFile* cf = ClientFile::Find(client.Handles(), *name, e);
    if (!cf || cf->IsFailed())
        return;

    if (cf->serverDigest.Length() && cf->DigestFedByHandler())
        cf->digest->Update(*data);
    cf->Write(*data, e);
    if (!e->Test() && IsSymlinkType(cf->file->type) && data->Length())
        cf->symlinkTarget.Append(*data);
    if (cf->progress)
        cf->progress->Increment(data->Length() / 1024, e->Test() ? kProgressFailed : kProgressRunning);
    if (e->Test()) {
        cf->SetError();
        client.ReportHandlerError(e);
    }
}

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
    where->JoinCanonical(client->GetCwd(), *Workspace(cf)->Path());
    StrBuf last;
    where->UpOne(&last);
    where->JoinCanonical(*where, target);

    std::unique_ptr<FileSys> probe(FileSys::Create(FST_BINARY));
    probe->Set(*where);
    const bool restrict = Tunables::Get(TUN_FILESYS_RESTRICTSYMLINKS) && client->GetClientPath().Length();
    client->CheckPermittedPath(probe.get(), e, !restrict);
}

// A pre-sized file is cut to what arrived: the end of the data written in
// sequence, or, for a file assembled from chunks, the highest offset written.
// An assembled file is never longer than the server's map adds up to, hint
// or not: a copied chunk must not leave the old copy's bytes past its end.
void CutToWritten(ClientFile* cf, Error* e)
{
    FileSys* file = cf->file.get();
    if (cf->chunkPositions) {
        const int64_t end = std::min(cf->highWater, cf->assembledSize);
        if (cf->highWater > end || (file->sizeHint && end < file->sizeHint))
            file->Truncate(end, e);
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
    if (cf->chunkPositions) {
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

void ShowDiff(ClientServices* client, ClientFile* cf, Error* e)
{
    std::unique_ptr<FileSys> workspace = Sibling(client, cf->file.get(), e);
    if (!workspace)
        return;
    workspace->Set(cf->path);
    client->CurrentUser()->Diff(cf->file.get(), workspace.get(), 0, cf->diffFlags.Text(), e);
}

// A rename may take folders away or make them (and a link may stand where
// a folder stood): the folders found clean are looked at again after it.
void Commit(ClientServices* client, ClientFile* cf, Error* e)
{
    FileSys* target = cf->origFile ? cf->origFile.get() : cf->newTarget.get();
    if (target) {
        cf->file->perms = target->perms;
        cf->file->Rename(target, e);
        client->ReceiveFolders()->Clear();
    } else {
        cf->file->UnmarkDeleteOnClose();
    }
}

}  // namespace

void clientCloseFile(ClientServices& client, Error* e)
{
    if (NullSyncFlag())
        return;
    client.ReceiveFolders();
    const StrPtr* name = client.GetVar("handle", e);
    const StrPtr* funcVar = client.GetVar("func", e);
    const bool commit = client.GetVar("commit") != nullptr;
    if (e->Test())
        return;
    const StrBuf func(*funcVar);
    ClientFile* cf = ClientFile::Find(client.Handles(), *name, e);
    if (!cf)
        return;
    std::unique_ptr<ClientFile> owned(cf);
    if (cf->IsFailed() || !cf->file)
        return;

    cf->SettleWrites(e);
    if (!e->Test() && IsSymlinkType(cf->file->type))
        CheckLinkTarget(&client, cf, e);
    if (!e->Test())
        CutToWritten(cf, e);
    const int64_t leftByClose = cf->file->modTime ? 0 : TimeLeftByClose(cf->file.get());
    cf->file->Close(e);
    if (cf->file->modTime)
        client.lastFileModTime = static_cast<int>(cf->file->modTime);
    else
        client.lastFileModTime = static_cast<int>(leftByClose ? leftByClose : cf->file->StatModeTime());
    if (!e->Test() && cf->serverDigest.Length() && commit)
        CheckDigest(cf, e);

    if (!e->Test() && cf->isDiff && func == "client-CloseMatch") {
        // The content stays with its handle until "client-AckMatch" answers.
        owned.release();
        client.CloseMatch(cf, e);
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
        client.ReportHandlerError(e);
    }
}

void clientAck(ClientServices& client, Error* e)
{
    client.ReceiveFolders();
    const StrPtr* confirmVar = client.GetVar("confirm", e);
    if (e->Test())
        return;
    const StrBuf confirm(*confirmVar);
    const StrPtr* declineVar = client.GetVar("decline");
    const StrBuf decline(declineVar ? *declineVar : StrPtr::Empty);
    const StrPtr* handle = client.GetVar("handle");
    if (!handle || !client.Handles().AnyErrors(*handle)) {
        if (client.lastFileModTime)
            client.SetVar(StrView("syncTime"), client.lastFileModTime);
        client.SendReply(confirm.Text());
    } else if (declineVar) {
        client.SendReply(decline.Text());
    }
    client.lastFileModTime = 0;
}
