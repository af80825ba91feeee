// The file objects that the file handlers make for the paths a server names:
// the type from the server's code, the message's character set, and the
// checks that keep a server's writes inside the places the user permits
// (WorkspaceFiles, over the connection's settings and user).
#include <cassert>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "client/connection/client.h"
#include "client/connection/clientfiletype.h"
#include "client/connection/cleanfolders.h"
#include "client/connection/workspacefiles.h"
#include "support/charset/charsetapi.h"
#include "support/base/error.h"
#include "support/files/filehelpers.h"
#include "support/files/filesys.h"
#include "client/connection/msgs_client.h"
#include "support/files/pathsys.h"
#include "support/files/win32names.h"
#include "support/base/tunables.h"

namespace {

// Whether a component of the path is "..". Servers name workspace files by
// canonical paths, and the client cannot tell from a path alone where the
// client's root lies, so every such step is refused.
bool HasDotDotStep(const StrPtr& path)
{
    const std::string_view s(path.Text(), static_cast<size_t>(path.Length()));
    for (size_t i = s.find(".."); i != std::string_view::npos; i = s.find("..", i + 1)) {
        const bool starts = i == 0 || IsPathSeparator(s[i - 1]);
        if (starts && (i + 2 == s.size() || IsPathSeparator(s[i + 2])))
            return true;
    }
    return false;
}

// The text before the path's last separator when what follows is a plain
// name: two such paths with the same text have the same folder.
std::optional<std::string_view> FolderHead(const StrPtr& path)
{
    const std::string_view text(path.Text(), static_cast<size_t>(path.Length()));
    size_t cut = text.size();
    while (cut > 0 && !IsPathSeparator(text[cut - 1]))
        --cut;
    if (cut == 0)
        return std::nullopt;
    const std::string_view name = text.substr(cut);
    if (name.empty() || name == "." || name == "..")
        return std::nullopt;
    return text.substr(0, cut - 1);
}

// What the walk up from a file's folder found.
enum class FolderWalk {
    Clean,      // the folder is in the clean set, or is the user's own
    Outward,    // a folder on the way is a link leading out
    Unsettled,  // no link out, but the folder is to be looked at again
};

// A folder on the way to the file that is a symbolic link leading out of
// the folder that holds it: writing through it would put the server's content
// somewhere the workspace does not reach. Folders from the one shared with
// the current directory upward are the user's own setting and are not looked
// at, nor are folders in `clean`; the existing folders this walk finds clean
// join it. Returns the offending link in `link`.
FolderWalk WalkToOutwardLink(const StrPtr& path, const StrPtr& cwd, CleanFolders* clean, StrBuf& link)
{
    std::unique_ptr<PathSys> dir = PathSys::CreatePtr();
    dir->Set(path);
    if (!dir->UpOne(nullptr))
        return FolderWalk::Unsettled;
    if (clean && clean->Contains(dir->Text()))
        return FolderWalk::Clean;
    std::unique_ptr<PathSys> cwdProbe = PathSys::CreatePtr();
    cwdProbe->Set(cwd);
    if (cwdProbe->IsUnderRoot(*dir))  // the user's own: nothing to walk
        return clean ? FolderWalk::Clean : FolderWalk::Unsettled;
    std::unique_ptr<FileSys> probe = FileSys::CreatePtr(FST_BINARY);
    const std::string fileFolder(dir->Text(), dir->Length());
    std::vector<std::string> found;
    do {
        if (cwdProbe->IsUnderRoot(*dir) || (clean && clean->Contains(dir->Text())))
            break;
        probe->Set(*dir);
        const FileStatBits stat = probe->Stat();
        if (stat & FSF_SYMLINK) {
            std::unique_ptr<PathSys> holder = PathSys::CreatePtr();
            holder->Set(*dir);
            holder->UpOne(nullptr);
            if (!PathIsUnder(dir->Text(), holder->Text(), holder->Length())) {
                link.Set(*dir);
                return FolderWalk::Outward;
            }
        }
        // A missing folder is probed again: what comes to stand there later
        // is looked at then.
        if (clean && (stat & FSF_EXISTS))
            found.emplace_back(dir->Text(), dir->Length());
    } while (dir->UpOne(nullptr));
    for (const std::string& folder : found)
        clean->Add(folder);
    return clean && clean->Contains(fileFolder) ? FolderWalk::Clean : FolderWalk::Unsettled;
}

// Sets e and returns true when the path would reach a device, a stream or
// another file than the one it names.
bool RefuseWin32NameForm(const StrPtr& path, Error* e)
{
    const Win32NameFinding found = FindWin32NameForm(path);
    const ErrorId* id = nullptr;
    switch (found.form) {
    case Win32NameForm::Plain: return false;
    case Win32NameForm::Device: id = &MsgClient::PathNamesDevice; break;
    case Win32NameForm::TrailingDot: id = &MsgClient::PathTrailingDot; break;
    case Win32NameForm::Stream: id = &MsgClient::PathNamesStream; break;
    case Win32NameForm::Prefix: id = &MsgClient::PathHasPrefix; break;
    case Win32NameForm::BadCharacter: id = &MsgClient::PathBadCharacter; break;
    }
    e->Set(*id) << path << StrBuf(StrPtr(found.name.data(), static_cast<int>(found.name.size())));
    return true;
}

}  // namespace

FileSys* WorkspaceFiles::OpenClientFile(Error* e)
{
    const StrPtr* path = client.Session().PathDict()->GetVar("path", e);
    if (!path)
        return nullptr;
    const StrBuf pathCopy(*path);
    return OpenFile(pathCopy, client.GetVar("type"), e);
}

FileSys* WorkspaceFiles::OpenFile(const StrPtr& path, const StrPtr* typeCode, Error* e, bool entryItself)
{
    const StrPtr* utf8bom = client.GetVar("utf8bom");
    const FileSysType type = ParseServerFileType(typeCode, e);
    if (e->Test()) {
        // A newer server never sends a bad code, so one from it is an error
        // of the command; an older server's is taken as the nearest type.
        if (client.GetServerLevel() >= 54) {
            client.ReportHandlerError(e);
            return nullptr;
        }
        e->Clear();
    }
    return MakeFileForPath(path, type, utf8bom, e, entryItself);
}

CleanFolders* WorkspaceFiles::ReceiveFolders()
{
    return receiveFolders->ForCall(client.DispatchCount());
}

FileSys* WorkspaceFiles::MakeFileForPath(const StrPtr& path, FileSysType type, const StrPtr* utf8bom, Error* e,
                                         bool entryItself)
{
    std::unique_ptr<FileSys> file(client.CurrentUser()->File(type));
    if (!file) {
        e->Set(MsgClient::ErrorOpeningFile);
        client.ReportHandlerError(e);
        return nullptr;
    }
    file->contentCharSet = client.Session().GetCharsetNum();
    if ((type & 0xF) == FST_UTF8 && utf8bom && utf8bom->IsNumeric())
        file->contentCharSet = utf8bom->Atoi64() ? CharSetApi::UTF8_BOM : CharSetApi::UTF8;
    file->SetChecked(path, e);
    if (!e->Test())
        CheckPermittedPath(file.get(), e, 0, entryItself);
    if (e->Test()) {
        client.ReportHandlerError(e);
        return nullptr;
    }
    return file.release();
}

int WorkspaceFiles::CheckPermittedPath(FileSys* file, Error* e, int skipPathCheck, bool entryItself)
{
    const StrPtr& path = *file->Path();
    if (RefuseWin32NameForm(path, e))
        return 0;
    if (IsSystemIgnored(path)) {
        e->Set(MsgClient::SystemIgnored) << path;
        return 0;
    }
    // While a run's calls follow each other, the settings and the folder's
    // walk are read once per folder. Its head passed the '..' check with
    // the file that permitted it, and a plain name adds no step.
    const std::optional<std::string_view> head = FolderHead(path);
    if (head && cleanFolders && cleanFolders->PermitsFolderOf(*head)) {
        assert(!HasDotDotStep(path));
        return 1;
    }
    if (HasDotDotStep(path)) {
        e->Set(MsgClient::DotDotPath) << path;
        return 0;
    }
    if (skipPathCheck)
        return 1;
    const StrPtr& permitted = client.GetClientPath();
    if (permitted.Length()) {
        if (file->IsUnderPaths(permitted, entryItself) || file->IsUnderPaths(client.GetTempDir(), entryItself))
            return 1;
        e->Set(MsgClient::NotInClientPath) << path << permitted;
        return 0;
    }
    if (!Tunables::Get(TUN_FILESYS_RESTRICTSYMLINKS))
        return 1;
    StrBuf link;
    switch (WalkToOutwardLink(path, client.GetCwd(), cleanFolders, link)) {
    case FolderWalk::Clean:
        if (head && cleanFolders)
            cleanFolders->PermitFolderOf(*head);
        return 1;
    case FolderWalk::Unsettled:
        return 1;
    case FolderWalk::Outward:
        // The temp-folder exemption resolves the whole path, so it is asked
        // only of a path that the cheap walk finds behind a link.
        if (file->IsUnderPaths(client.GetTempDir()))
            return 1;
        e->Set(MsgClient::LinkOutsideFolder) << path << link;
        return 0;
    }
    return 1;
}
