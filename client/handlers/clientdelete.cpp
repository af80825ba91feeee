// "client-DeleteFile": removes a workspace file and, when asked, the
// directories it leaves empty.
#include <memory>

#include "client/connection/client.h"
#include "client/connection/clientuser.h"
#include "client/handlers/clientaltsync.h"
#include "client/connection/clientdispatch.h"
#include "client/transfer/clientfile.h"
#include "client/connection/clientprogress.h"
#include "client/handlers/clientworkspace.h"
#include "support/base/error.h"
#include "support/files/filesys.h"
#include "client/connection/msgs_client.h"

namespace {

using ClientWorkspace::Flag;

struct DeleteRequest {
    StrBuf path;
    const StrPtr* type = nullptr;
    const StrPtr* noclobber = nullptr;
    const StrPtr* handle = nullptr;
    const StrPtr* rmdir = nullptr;
    const StrPtr* revertMoveRmdir = nullptr;
    const StrPtr* digest = nullptr;
    const StrPtr* digestType = nullptr;
    const StrPtr* confirm = nullptr;
    const StrPtr* decline = nullptr;
    const StrPtr* altSync = nullptr;
};

// A failure that makes "client-Ack" with the handle decline, reported.
void Refuse(ClientServices* client, const DeleteRequest& r, Error* e)
{
    if (r.handle)
        ClientWorkspace::MarkHandleFailed(client, *r.handle, e);
    client->call.ReportHandlerError(e);
}

// The checks before the file goes: false after reporting why it stays.
bool MayDelete(ClientServices* client, const DeleteRequest& r, FileSys* file, FileStatBits status, Error* e)
{
    // A file already gone has nothing left to protect.
    if (r.digestType && (status & FSF_EXISTS)) {
        StrBuf actual;
        Error digesting;
        file->DigestOfType(DigestKindOf(*r.digestType), &actual, &digesting);
        if (digesting.Test() || !r.digest || actual.CCompare(*r.digest)) {
            e->Set(MsgClient::CantActModified) << "delete" << file->Path();
            Refuse(client, r, e);
            return false;
        }
    }
    if (r.noclobber && r.handle && (status & FSF_WRITEABLE) && !(status & FSF_SYMLINK)) {
        e->Set(MsgClient::CantClobber) << file->Path();
        Refuse(client, r, e);
        return false;
    }
    if (r.revertMoveRmdir) {
        // Whether the folder holds two entries reaches the server (through
        // "client-Ack"): it is counted only where the client may write.
        std::unique_ptr<FileSys> dir(client->workspace.MakeFileForPath(*r.revertMoveRmdir, FST_BINARY, nullptr, e));
        if (!dir)
            return false;
        const int entries = ClientWorkspace::CountDirEntries(dir.get(), e);
        if (entries < 0) {
            client->call.ReportHandlerError(e);
            return false;
        }
        if (entries >= 2) {
            e->Set(MsgClient::DirNotEmpty) << r.revertMoveRmdir;
            Refuse(client, r, e);
            return false;
        }
    }
    return true;
}

// Removes the file; false after reporting a file that is still there.
bool Remove(ClientServices* client, const DeleteRequest& r, FileSys* file, FileStatBits status, Error* e)
{
    Error unlinking;
    file->Unlink(&unlinking);
    if (!unlinking.Test())
        return true;
    if (!(file->Stat() & FSF_EXISTS))
        return true;  // it was gone already
    *e = unlinking;
    Refuse(client, r, e);
    // Removal made it writable first: a read-only file is read-only again.
    if (!(status & FSF_WRITEABLE))
        file->Chmod(FPM_RO, nullptr);
    return false;
}

void RemoveEmptyParents(ClientServices* client, const DeleteRequest& r, FileSys* file, Error* e)
{
    if (!(r.rmdir || r.revertMoveRmdir))
        return;
    StrBuf stopDir;
    if (r.altSync) {
        Error asking;
        if (ClientAltSyncHandler* agent = ClientAltSyncHandler::Get(client, &asking))
            stopDir.Set(agent->GetClientRoot());
    }
    ClientWorkspace::RemoveEmptyParents(client, file, r.path, stopDir, r.rmdir && *r.rmdir == "preserveCWD", e);
    client->call.ReportHandlerError(e);
}

}  // namespace

void clientDeleteFile(ClientServices& client, Error* e)
{
    client.session.PrepareTranslation();
    DeleteRequest r;
    if (const StrPtr* path = client.session.PathDict()->GetVar("path", e))
        r.path.Set(*path);
    r.noclobber = Flag(&client, "noclobber");
    r.type = client.call.GetVar("type");
    r.handle = client.call.GetVar("handle");
    r.rmdir = Flag(&client, "rmdir");
    r.revertMoveRmdir = client.call.GetVar("revertmovermdir");
    r.digest = client.call.GetVar("digest");
    r.digestType = client.call.GetVar("digestType");
    r.confirm = client.call.GetVar("confirm");
    r.decline = client.call.GetVar("decline");
    r.altSync = client.call.GetVar("altSync");

    std::unique_ptr<ClientProgressReport> report;
    if (ClientProgress* progress = client.call.CurrentUser()->CreateProgress(PROGRESS_DELETE, 0)) {
        report = std::make_unique<ClientProgressReport>(progress);
        report->Description(r.path);
        report->Units(UNITS_FILES);
        report->Total(1);
    }
    client.transfers.lastFileModTime = 0;

    bool failed = false;
    bool fileStays = false;
    if (e->Test()) {
        client.call.ReportHandlerError(e);
        failed = true;
    } else if (std::unique_ptr<FileSys> file(client.workspace.OpenFile(r.path, r.type, e, true)); !file) {
        client.call.ReportHandlerError(e);
        failed = true;
    } else {
        const FileStatBits status = file->Stat();
        const bool directory = (status & FSF_EXISTS) && (status & FSF_DIRECTORY) && !(status & FSF_SYMLINK);
        if (!directory) {
            failed = !MayDelete(&client, r, file.get(), status, e);
            if (!failed) {
                fileStays = failed = !Remove(&client, r, file.get(), status, e);
            }
            if (!failed)
                RemoveEmptyParents(&client, r, file.get(), e);
        }
    }

    if (report)
        report->Position(failed ? 0 : 1, failed ? 2 : 1);
    if (r.confirm) {
        // A file that is still there is never acknowledged as deleted, with
        // or without a handle to carry the failure to "client-Ack".
        if (fileStays && !r.handle) {
            if (r.decline)
                client.call.SendReply(StrBuf(*r.decline).Text());
        } else {
            clientAck(client, e);
        }
    }
}
