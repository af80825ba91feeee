#include "client/handlers/clientworkspace.h"

#include <memory>

#include "client/connection/client.h"
#include "support/base/error.h"
#include "support/files/filehelpers.h"
#include "support/base/handles.h"
#include "support/base/strarray.h"

namespace ClientWorkspace {

const StrPtr* Flag(Client* client, const char* name)
{
    const StrPtr* value = client->GetVar(name);
    return value && *value == "false" ? nullptr : value;
}

int CountDirEntries(FileSys* dir, Error* e)
{
    const FileStatBits status = dir->Stat();
    if (!(status & FSF_DIRECTORY) || (status & FSF_SYMLINK))
        return 0;
    std::unique_ptr<StrArray> names(dir->ListDir());
    if (!names) {
        e->SetSystemError("opendir", dir->Path()->Text());
        return -1;
    }
    return names->Count();
}

int CountDirEntries(const StrPtr& path, Error* e)
{
    std::unique_ptr<FileSys> dir = FileSys::CreatePtr(FST_BINARY);
    dir->Set(path);
    return CountDirEntries(dir.get(), e);
}

void MarkHandleFailed(Client* client, const StrPtr& handle, Error* e)
{
    // The entry keeps the mark after its object is gone.
    auto* mark = new LastChance;
    mark->SetError();
    client->Handles().Install(handle, mark, e);
    delete mark;
}

FilePermKind PermKindOf(const StrPtr& perms)
{
    return IsReadWritePerm(perms.Text()) ? FPM_RW : FPM_RO;
}

}  // namespace ClientWorkspace
