// "client-MoveFile": moves a workspace file to another workspace path.
#include <memory>

#include "client/connection/client.h"
#include "client/connection/clientdispatch.h"
#include "client/handlers/clientworkspace.h"
#include "support/base/error.h"
#include "support/files/filesys.h"
#include "client/connection/msgs_client.h"
#include "support/files/pathsys.h"

namespace {

// One path is the other, or lies inside it (whole components only).
bool OnePathHoldsTheOther(const StrPtr& a, const StrPtr& b)
{
    std::unique_ptr<PathSys> pa = PathSys::CreatePtr();
    std::unique_ptr<PathSys> pb = PathSys::CreatePtr();
    pa->Set(a);
    pb->Set(b);
    return pa->IsUnderRoot(b) || pb->IsUnderRoot(a);
}

// Whether the move may go where the target stands; e says why not.
bool TargetAllows(ClientServices* client, const StrPtr& path, const StrPtr& path2, FileSys* target, bool force, Error* e)
{
    const FileStatBits status = target->Stat();
    // Moving a file onto the directory that holds only it.
    if ((status & FSF_DIRECTORY) && OnePathHoldsTheOther(path, path2)) {
        const int entries = ClientWorkspace::CountDirEntries(path2, e);
        if (entries == 1)
            return true;
        if (entries >= 2)
            e->Set(MsgClient::DirNotEmpty) << path2;
        if (e->Test())
            return false;
    }
    // A change of letter case alone names the same file where names fold.
    const bool sameName = !StrPtr::CompareCaseMode(path.Text(), path2.Text());
    if ((status & (FSF_EXISTS | FSF_SYMLINK)) && !force && (client->session.nocase || !sameName)) {
        e->Set(MsgClient::MoveTargetExists) << path2;
        return false;
    }
    return true;
}

}  // namespace

void clientMoveFile(ClientServices& client, Error* e)
{
    client.session.PrepareTranslation();
    const StrPtr* pathVar = client.session.PathDict()->GetVar("path", e);
    const StrPtr* path2Var = client.session.PathDict()->GetVar("path2", e);
    const StrPtr* confirmVar = client.call.GetVar("confirm", e);
    if (e->Test())
        return;
    const StrBuf path(*pathVar);
    const StrBuf path2(*path2Var);
    const StrBuf confirm(*confirmVar);
    const bool rmdir = ClientWorkspace::Flag(&client, "rmdir");
    const bool force = client.call.GetVar("force");
    const bool keepPerm = client.call.GetVar("perm");

    // The entries themselves move: a link is judged where it stands.
    const StrPtr* type = client.call.GetVar("type");
    std::unique_ptr<FileSys> source(client.workspace.OpenFile(path, type, e, true));
    if (!source)
        return;
    const FileStatBits status = source->Stat();
    if (!(status & (FSF_EXISTS | FSF_SYMLINK))) {
        e->Set(MsgClient::MoveSourceMissing) << path;
        client.call.ReportHandlerError(e);
        return;
    }
    if (!keepPerm || (status & FSF_WRITEABLE))
        source->perms = FPM_RW;

    std::unique_ptr<FileSys> target(client.workspace.OpenFile(path2, type, e, true));
    if (!target)
        return;

    if (TargetAllows(&client, path, path2, target.get(), force, e)) {
        target->MakeParentDirs(path2, e);
        if (!e->Test())
            source->Rename(target.get(), e);
        if (!e->Test() && rmdir)
            ClientWorkspace::RemoveEmptyParents(&client, source.get(), path, StrBuf(), false, e);
    }
    source.reset();
    target.reset();
    if (e->Test())
        client.call.ReportHandlerError(e);
    else
        client.call.SendReply(confirm.Text());
}
