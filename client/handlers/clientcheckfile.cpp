// "client-CheckFile": for an add, the type of a workspace file in the words
// of the server's "xfiles" level; for a known file, whether it is missing,
// unchanged or changed.
#include <algorithm>
#include <climits>
#include <memory>

#include "client/connection/client.h"
#include "client/connection/clientuser.h"
#include "client/handlers/clientaltsync.h"
#include "client/connection/clientdispatch.h"
#include "client/transfer/clientfile.h"
#include "client/connection/clientfiletype.h"
#include "client/handlers/clientworkspace.h"
#include "client/mapping/ignore.h"
#include "support/env/enviro.h"
#include "support/base/error.h"
#include "support/files/fileioplain.h"
#include "support/files/filesys.h"
#include "client/connection/msgs_client.h"
#include "support/files/pathsys.h"
#include "support/base/strbufdict.h"
#include "support/base/msgs_support.h"

namespace {

// An optional variable, copied: the received message changes (and its
// storage may move) before a reply is built.
struct Optional {
    StrBuf text;
    bool given = false;

    void Read(ClientServices* client, const char* name)
    {
        const StrPtr* value = client->call.GetVar(name);
        given = value != nullptr;
        if (value)
            text.Set(*value);
    }
    const StrPtr* Get() const { return given ? &text : nullptr; }
    explicit operator bool() const { return given; }
};

struct CheckRequest {
    StrBuf path, confirm;
    Optional type, type2, type3, forceType, digest, digestType, fileSize, sendFileSize, scanSize, ignore, checkLinks,
        revertMoveCheck, revertMoveDirNotEmpty, altSync;
    int checkLinksN = 0;

    bool Read(ClientServices* client, Error* e)
    {
        const StrPtr* p = client->session.PathDict()->GetVar("path", e);
        const StrPtr* c = client->call.GetVar("confirm", e);
        if (e->Test())
            return false;
        path.Set(*p);
        confirm.Set(*c);
        type.Read(client, "type");
        type2.Read(client, "type2");
        type3.Read(client, "type3");
        forceType.Read(client, "forceType");
        digest.Read(client, "digest");
        digestType.Read(client, "digestType");
        fileSize.Read(client, "fileSize");
        sendFileSize.Read(client, "sendFileSize");
        scanSize.Read(client, "scanSize");
        ignore.Read(client, "ignore");
        checkLinks.Read(client, "checkLinks");
        if (const StrPtr* n = client->call.GetVar("checkLinksN"))
            checkLinksN = static_cast<int>(n->Atoi64());
        revertMoveCheck.Read(client, "revertmovecheck");
        revertMoveDirNotEmpty.Read(client, "revertmovedirnotempty");
        altSync.Read(client, "altSync");
        return true;
    }
};

void Tell(ClientServices* client, Error& message)
{
    client->call.CurrentUser()->Message(&message);
    client->call.CountError();
}

void Answer(ClientServices* client, const CheckRequest& req, const StrPtr& type, const char* status, Error* e)
{
    client->call.SetVar("type", type);
    client->call.SetVar("status", status);
    client->call.SendReply(req.confirm.Text());
    client->call.ReportHandlerError(e);
}

// A reverted move cannot put a file back where a directory now stands.
// True when the handler ends here: the directory holds entries, or it could
// not be listed (reported).
bool BlockedRevertMove(ClientServices* client, const CheckRequest& req, FileSys* dir, Error* e)
{
    if (!req.revertMoveCheck)
        return false;
    const int entries = ClientWorkspace::CountDirEntries(dir, e);
    if (entries < 0) {
        client->call.ReportHandlerError(e);
        return true;
    }
    if (!entries)
        return false;
    if (req.revertMoveDirNotEmpty) {
        Error notEmpty;
        notEmpty.Set(MsgClient::DirNotEmpty) << req.revertMoveDirNotEmpty.text;
        Tell(client, notEmpty);
    }
    Error blocked;
    blocked.Set(MsgClient::RevertMovedDir) << req.revertMoveCheck.text << req.path;
    Tell(client, blocked);
    return true;
}

// "digest" with "digestType": is the workspace file what the server has?
void CheckDigestOnly(ClientServices* client, CheckRequest& req, Error* e)
{
    if (!req.type) {
        e->Set(MsgSupport::ParamMissing) << "type";
        if (!e->IsFatal())
            client->call.ReportHandlerError(e);
        return;
    }
    const StrBuf& typeText = req.type.text;
    std::unique_ptr<FileSys> file(client->workspace.OpenFile(req.path, req.type.Get(), e));
    if (!file)
        return;
    const char* status = "missing";
    if (file->Stat() & (FSF_EXISTS | FSF_SYMLINK)) {
        StrBuf digest;
        file->DigestOfType(DigestKindOf(req.digestType.text), &digest, e);
        status = !e->Test() && digest == req.digest.text ? "same" : "exists";
        e->Clear();
    }
    Answer(client, req, typeText, status, e);
}

// A file under a symbolic link to a directory cannot be added: the link
// itself, or any folder up to "checkLinks", must not be one.
bool BehindLinkedFolder(ClientServices* client, const CheckRequest& req)
{
    std::unique_ptr<FileSys> probe(client->call.CurrentUser()->File(FST_BINARY));
    if (!probe)
        return false;
    auto refuse = [&](const StrPtr& dir) {
        Error refused;
        refused.Set(MsgClient::SymlinkOnPath) << req.path << dir;
        Tell(client, refused);
        return true;
    };
    probe->Set(req.path);
    const FileStatBits own = probe->Stat();
    if ((own & FSF_SYMLINK) && req.checkLinksN < 3 && (own & FSF_DIRECTORY))
        return refuse(req.path);
    std::unique_ptr<PathSys> dir = PathSys::CreatePtr();
    dir->Set(req.path);
    StrBuf last;
    while (dir->UpOne(&last)) {
        probe->Set(*dir);
        if (probe->Stat() & FSF_SYMLINK)
            return refuse(*dir);
        if (!StrPtr::CompareCaseMode(dir->Text(), req.checkLinks.text.Text()))
            break;
    }
    return false;
}

bool Ignored(ClientServices* client, const CheckRequest& req)
{
    const char* config = client->call.GetEnviro()->Get("TARNCONFIG");
    if (!client->call.GetIgnore()->IsIgnored(req.path, client->call.GetIgnoreFile(), config))
        return false;
    Error ignored;
    ignored.Set(MsgClient::TypeCantAdd) << req.path << "ignored";
    Tell(client, ignored);
    return true;
}

// A known file: missing, unchanged ("same") or changed ("exists").
void CheckKnownFile(ClientServices* client, CheckRequest& req, Error* e)
{
    const StrBuf typeText(req.type.text);
    std::unique_ptr<FileSys> file(client->workspace.OpenFile(req.path, req.digest ? req.type.Get() : nullptr, e));
    if (!file)
        return;
    const FileStatBits stat = file->Stat();
    const char* status = "exists";
    if (!(stat & (FSF_EXISTS | FSF_SYMLINK))) {
        status = "missing";
    } else {
        const bool linkOnDisk = stat & FSF_SYMLINK;
        const bool linkType = IsSymlinkType(file->type);
        const bool kindsMatch = linkOnDisk == linkType || (linkType && !SymlinksSupported());
        const int64_t serverSize = req.fileSize ? req.fileSize.text.Atoi64() : 0;
        if (kindsMatch && req.digest && !(serverSize && serverSize != file->GetSize())) {
            StrBuf digest;
            file->SetCharSetCvt(client->session.ContentConverter(ClientSession::TO_UTF8));
            file->Md5Digest(&digest, e);
            status = !e->Test() && digest == req.digest.text ? "same" : "exists";
            e->Clear();
        }
    }
    if (req.sendFileSize)
        client->call.SetVar(StrView("fileSize"), file->GetSize());
    Answer(client, req, typeText, status, e);
}

// The size a file of the detected type has as the server counts it: the
// bytes read through that type's file object.
int64_t SizeAsType(ClientServices* client, const StrPtr& path, FileSysType type, int64_t fallback)
{
    std::unique_ptr<FileSys> typed(client->call.CurrentUser()->File(type));
    if (!typed)
        return fallback;
    typed->Set(path);
    typed->contentCharSet = client->session.GetCharsetNum();
    Error e;
    const int64_t size = typed->Md5Digest(nullptr, &e);
    return e.Test() ? fallback : size;
}

// The server's sample size for a file of `size` bytes, as the sample's
// buffer is made: never past one byte beyond the file (so that a sample of
// the whole file still reads as uncut), nor past what an int holds. A
// negative size asks for the default.
int ScanSize(int64_t asked, int64_t size)
{
    if (asked < 0)
        return -1;
    return static_cast<int>(std::min({asked, std::max<int64_t>(size, 0) + 1, int64_t{INT_MAX}}));
}

// A file to add: its type, named for the server. `file` is a binary file
// object for the path in the message's character set.
void DetectForAdd(ClientServices* client, CheckRequest& req, FileSys* file, Error* e)
{
    int64_t size = file->GetSize();
    const FileSysType detected = file->DetectType(req.scanSize ? ScanSize(req.scanSize.text.Atoi64(), size) : -1);
    if (req.sendFileSize) {
        if ((detected & FST_MASK) != FST_BINARY)
            size = SizeAsType(client, req.path, detected, size);
        client->call.SetVar(StrView("fileSize"), size);
    }
    const bool compressed = req.fileSize && size > req.fileSize.text.Atoi64();
    Error notes;
    const char* name = FileTypeTable::NameFor(file, detected, client->session.xfiles, compressed, req.type2.Get(),
                                              req.forceType.Get(), req.type3.Get(), &notes);
    if (notes.GetSeverity() != E_EMPTY)
        client->call.CurrentUser()->Message(&notes);
    if (!name) {
        client->call.CountError();
        return;
    }
    Answer(client, req, StrView(name), "exists", e);
}

// The agent's word on a file as the server's status; "exists" otherwise.
const char* AgentStatus(const StrPtr& answer)
{
    for (const char* status : {"same", "missing", "virtual"})
        if (answer == status)
            return status;
    return "exists";
}

}  // namespace

int AltSyncCheckFile(ClientServices& client, const StrPtr& replyName, const StrPtr& type, Error* e)
{
    ClientAltSyncHandler* agent = ClientAltSyncHandler::Get(&client, e);
    if (!agent)
        return e->Test() ? 1 : 0;
    StrBufDict result;
    if (agent->Request(e, &result) != 0)
        return e->Test() ? 1 : 0;
    const StrPtr* answer = result.GetVar("checkFile");
    // "exists" leaves the file to the local check.
    if (!answer || *answer == "exists")
        return 0;
    // The reply's names may alias the received message: copy them first.
    const StrBuf name(replyName);
    const StrBuf typeText(type);
    client.call.SetVar("type", typeText);
    client.call.SetVar("status", AgentStatus(*answer));
    client.call.SendReply(name.Text());
    return 1;
}

void clientCheckFile(ClientServices& client, Error* e)
{
    client.session.PrepareTranslation();
    CheckRequest req;
    if (!req.Read(&client, e)) {
        if (!e->IsFatal())
            client.call.ReportHandlerError(e);
        return;
    }
    // The value still counts; only the reply must not echo it.
    if (req.fileSize && !req.sendFileSize)
        client.call.RemoveVar("fileSize");
    // Every answer tells the server something of the file at "path" (its
    // type, size, digest, links): it is looked at only where the client may
    // write. A refusal is reported and ends the call.
    std::unique_ptr<FileSys> probe(client.workspace.MakeFileForPath(req.path, FST_BINARY, nullptr, e));
    if (!probe)
        return;
    if (BlockedRevertMove(&client, req, probe.get(), e))
        return;
    if (req.digest && req.digestType)
        return CheckDigestOnly(&client, req, e);
    if (req.altSync && AltSyncCheckFile(client, req.confirm, req.type ? req.type.text : StrView("text"), e))
        return;
    if (req.checkLinks && BehindLinkedFolder(&client, req))
        return;
    if (req.ignore) {
        if (Ignored(&client, req))
            return;
        if (req.ignore.text == "client-Ack") {
            if (req.confirm.Length())
                client.call.SendReply(req.confirm.Text());
            return;
        }
    }
    if (req.type)
        CheckKnownFile(&client, req, e);
    else
        DetectForAdd(&client, req, probe.get(), e);
}
