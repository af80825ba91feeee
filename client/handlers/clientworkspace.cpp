/*
 * Shared steps for handlers that change workspace files, most of them about which emptied folders
 * may be removed. RemoveEmptyParents gathers the folders that must stay, walks upward from the
 * path to find the first of them, and hands that limit to the file object, which does the
 * removing. The other helpers read a message flag, count directory entries, record a failure under
 * a handle and turn a permission text into a kind.
 */
#include "client/handlers/clientworkspace.h"

#include <memory>
#include <string>
#include <vector>

#include "client/connection/client.h"
#include "support/base/error.h"
#include "support/files/filehelpers.h"
#include "support/base/handles.h"
#include "support/base/strarray.h"
#include "support/files/fileprim.h"
#include "support/files/pathsys.h"

namespace ClientWorkspace {

const StrPtr* Flag(ClientServices* client, const char* name)
{
    const StrPtr* value = client->call.GetVar(name);
    // For example, "rmdir" sent as "false" gives null, while "preserveCWD" comes back as it is, so
    // callers can still compare the value.
    return value && *value == "false" ? nullptr : value;
}

int CountDirEntries(FileSys* dir, Error* e)
{
    const FileStatBits status = dir->Stat();
    // A link to a directory counts as 0 entries, so its target is not listed.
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

void MarkHandleFailed(ClientServices* client, const StrPtr& handle, Error* e)
{
    // The entry keeps the mark after its object is gone.
    auto* mark = new LastChance;
    mark->SetError();
    client->transfers.Handles().Install(handle, mark, e);
    delete mark;
}

namespace {

std::string Absolute(const char* text, int length)
{
    std::string path(text, length);
    // Roots and folders both pass through here, so that PathIsUnder compares absolute paths with
    // absolute paths.
    if (IsRelativePath(StrPtr(path.data(), length)))
        path = path.empty() ? CurrentDirectoryText() : CurrentDirectoryText() + "\\" + path;
    return path;
}

// Every ';'-separated entry of the list, made absolute.
void AddRoots(const StrPtr& list, std::vector<std::string>& roots)
{
    const char* s = list.Text();
    const char* end = s + list.Length();
    while (s < end) {
        const char* stop = s;
        while (stop < end && *stop != ';')
            ++stop;
        if (stop > s)
            roots.push_back(Absolute(s, static_cast<int>(stop - s)));
        // This steps over the separator. After the last entry s lands one past end, which ends the
        // loop, and an empty entry adds nothing: "C:\a;;D:\b" gives two roots.
        s = stop + 1;
    }
}

// Whether the walk may remove the folder: it holds no root, and the
// permitted-path check lets the client change it.
bool MayRemoveFolder(ClientServices* client, const PathSys& folder, const std::vector<std::string>& roots)
{
    const std::string where = Absolute(folder.Text(), folder.Length());
    // The question is whether the root lies in the folder, not the reverse: with the root C:\ws\a,
    // the folder C:\ws has to stay.
    for (const std::string& root : roots)
        if (PathIsUnder(root.c_str(), where.c_str(), static_cast<int>(where.size())))
            return false;
    std::unique_ptr<FileSys> probe = FileSys::CreatePtr(FST_BINARY);
    probe->Set(folder);
    Error refused;
    return client->workspace.CheckPermittedPath(probe.get(), &refused, 0) && !refused.Test();
}

}  // namespace

void RemoveEmptyParents(ClientServices* client, FileSys* file, const StrPtr& path, const StrPtr& stopDir, bool stopAtCwd,
                        Error* e)
{
    std::vector<std::string> roots;
    AddRoots(client->call.GetClientPath(), roots);
    AddRoots(client->call.GetInitRoot(), roots);
    AddRoots(client->call.GetTempDir(), roots);
    AddRoots(stopDir, roots);
    if (stopAtCwd)
        roots.push_back(CurrentDirectoryText());

    // The first folder upward that must stay: the removal stops below it.
    std::unique_ptr<PathSys> folder = PathSys::CreatePtr();
    folder->SetCharSet(file->pathCharSet);
    folder->Set(path);
    StrBuf last;
    int removable = 0;
    bool stayFound = false;
    // With the path C:\ws\a\b\f.txt and the root C:\ws, the walk counts b and a, then stops at
    // C:\ws, so removable is 2 and C:\ws becomes the stop folder.
    while (folder->UpOne(&last) && folder->Length()) {
        if (!MayRemoveFolder(client, *folder, roots)) {
            stayFound = true;
            break;
        }
        ++removable;
    }
    // The file's own folder must stay, or there is none above it, so no removal is started.
    if (!removable)
        return;
    // If the walk ran out of folders without meeting one that must stay, the limit is cleared, so
    // that no earlier value in the file object applies.
    if (stayFound)
        file->stopDir.Set(*folder);
    else
        file->stopDir.Clear();
    file->stopAtCwd = stopAtCwd ? 1 : 0;
    file->RemoveEmptyParents(path, e);
}

FilePermKind PermKindOf(const StrPtr& perms)
{
    return IsReadWritePerm(perms.Text()) ? FPM_RW : FPM_RO;
}

}  // namespace ClientWorkspace
