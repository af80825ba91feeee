/*
 * Holds what a file object does whatever its kind: open-mode tables, the path with its flags,
 * clean-up on interrupt, and work on directory trees. Setting a path also settles pathFlags, which
 * the tree methods hand to the primitives. Those methods recurse: CheckedParent steps up one level
 * for making or removing parents, while RemoveTree goes down. They accept a null Error and then
 * carry on without reporting failures.
 */
#include "support/files/filesys.h"

#include <cerrno>
#include <cstring>

#include "support/base/error.h"
#include "support/files/fileprim.h"
#include "support/base/interrupt.h"
#include "support/base/msgs_os.h"
#include "support/charset/charsetapi.h"
#include "support/files/pathsys.h"
#include "support/base/strarray.h"
#include "support/base/tunables.h"

LineEndMode LineEndModeOf(FileSysType type)
{
    switch (type & FST_L_MASK) {
    case 0x1000: return LEM_LF;
    case 0x2000: return LEM_CR;
    case 0x4000: return LEM_LFCRLF;
    default: return LEM_CRLF;
    }
}

const char* OpenModeText(FileOpenMode mode)
{
    switch (mode) {
    case FOM_READ: return "open for read";
    case FOM_WRITE: return "open for write";
    case FOM_RW: return "open for read/write";
    default: return "open for untranslated write";
    }
}

// The mode is the index into both tables, and one out of range opens as read. 0x8301 is binary,
// truncate, create and write-only; appending in the same mode gives 0x109, which is create, append
// and write-only, with neither truncation nor the binary flag.
int OpenModeFlags(FileOpenMode mode, bool appending)
{
    static const int whole[] = {0x8000, 0x8301, 0x8102, 0x8301};
    static const int append[] = {0x8000, 0x109, 0x10a, 0x8109};
    int m = mode >= FOM_READ && mode <= FOM_UWRITE ? mode : FOM_READ;
    return appending ? append[m] : whole[m];
}

FileSys::FileSys() : pathCharSet(ProcessCharSet::Get()), contentCharSet(ProcessCharSet::Get()) {}

FileSys::~FileSys() { LeaveInterruptList(); }

bool FileSys::Unicode() const { return CharSetApi::IsUnicode(pathCharSet); }

void FileSys::EnterInterruptList()
{
    InterruptHandler::Add([](void* f) { InterruptCleanup(static_cast<FileSys*>(f)); }, this);
    registered = true;
}

void FileSys::LeaveInterruptList()
{
    // Under the handler's lock: once this returns no clean-up runs on us.
    if (registered)
        InterruptHandler::Remove(this);
    registered = false;
}

int FileSys::BufferSize() { return Tunables::Get(TUN_FILESYS_BUFSIZE); }

bool FileSys::Exists(const char* p)
{
    if (!p)
        return false;
    std::unique_ptr<FileSys> f(Create(FST_BINARY));
    f->Set(StrView(p));
    return f->Stat() & FSF_EXISTS;
}

void FileSys::InterruptCleanup(FileSys* file)
{
    if (file->deleteOnClose)
        file->CloseAndDiscard();
}

void FileSys::Set(const StrPtr& p)
{
    if (!(p.Length() && p[0] == '-'))
        SetPathFlags(p);
    // Compares addresses, not contents, so a path passed its own buffer is not copied onto itself.
    if (p.Text() != path.Text())
        path.Set(p);
}

// The first path that yields flags settles them; later paths keep them, even shorter ones.
void FileSys::SetPathFlags(const StrPtr& p)
{
    if (pathFlags)
        return;
    int lfn = Tunables::Get(TUN_FILESYS_WINDOWS_LFN);
    if (lfn) {
        bool absolute = p.Length() && (p[0] == '/' || p[0] == '\\' || (p.Length() > 1 && p[1] == ':'));
        int length = p.Length();
        // A relative path counts together with the current directory: 200 bytes under a 60-byte
        // directory make 260, which reaches 256 and selects the long form.
        if (!absolute)
            length += static_cast<int>(CurrentDirectoryText().size());
        if (lfn == 10 || length >= 256)
            pathFlags = PF_LONG;
        auto sep = [](char c) { return c == '/' || c == '\\'; };
        // A network path needs a further separator after the two leading ones, as in
        // \\server\share; \\server alone does not count.
        if (pathFlags && p.Length() > 2 && sep(p[0]) && sep(p[1])) {
            for (int i = 2; i < p.Length(); ++i)
                if (sep(p[i])) {
                    pathFlags |= PF_UNC;
                    break;
                }
        }
    }
    if (Unicode())
        pathFlags |= PF_UNICODE;
}

// The path is stored even when it is reported as too long, so the caller must test e before using
// it.
void FileSys::SetChecked(const StrPtr& p, Error* e)
{
    if (!(p.Length() && p[0] == '-'))
        SetPathFlags(p);
    if (!pathFlags && e && p.Text() && p.Length() > 260)
        e->Set(MsgOs::PathTooLong) << p << StrDecimal(p.Length()) << "260";
    if (p.Text() != path.Text())
        path.Set(p);
}

void FileSys::CloseAndDiscard()
{
    Error dropped;
    Close(&dropped);
    if (deleteOnClose)
        Unlink(nullptr);
}

// The caller owns the array, which is never null; a failed listing raises no error here.
StrArray* FileSys::ListDir()
{
    auto* names = new StrArray;
    ListDirPath(path, Unicode(), pathFlags, names);
    return names;
}

bool FileSys::CheckedParent(const StrPtr& p, Error* e, PathSys& parent)
{
    // Without path flags an over-long path is reported first.
    if (!pathFlags) {
        // A throwaway object does the length check, leaving this object's path and flags
        // unchanged.
        FileIOEmpty check;
        check.pathCharSet = pathCharSet;
        check.SetChecked(p, e);
    }
    if (e && e->Test())
        return false;
    parent.SetCharSet(pathCharSet);
    parent.Set(p);
    // False with e clear means nothing lies above p, which ends the callers' recursion.
    return parent.UpOne(nullptr) && parent.Length();
}

void FileSys::MakeParentDirs(const StrPtr& p, Error* e)
{
    PathNT parent;
    if (!CheckedParent(p, e, parent))
        return;
    bool unicode = Unicode();
    int attrs = PathAttributes(parent, unicode, pathFlags);
    bool wide = unicode || pathFlags;
    // On the wide route whatever exists counts as present; otherwise it must be a directory or a
    // link.
    bool present = wide ? attrs >= 0 : attrs >= 0 && ((attrs & PA_LINK) || (attrs & PA_DIRECTORY));
    if (present)
        return;
    // Upper levels come first: for a\b\c.txt with nothing there, a is made, then a\b.
    MakeParentDirs(parent, e);
    if (e && e->Test())
        return;
    if (MakeDirPath(parent, unicode, pathFlags) != 0) {
        // Saved at once, since the look at the path may change errno. A directory that another
        // process made meanwhile is no error.
        int err = errno;
        if (PathAttributes(parent, unicode, pathFlags) < 0 && err != EEXIST && e)
            e->SetSystemError("mkdir", parent.Text());
    }
}

void FileSys::RemoveTree(const char* dir, Error* e)
{
    std::unique_ptr<FileSys> dirFile = CreatePtr(FST_BINARY);
    FileSys& d = *dirFile;
    d.pathCharSet = pathCharSet;
    d.Set(StrView(dir));
    int attrs = PathAttributes(d.path, d.Unicode(), d.pathFlags);
    // A directory that is missing or cannot be read ends the call without an error.
    if (attrs < 0)
        return;
    // A link, also one to a directory, is removed as a link: never descend.
    if (attrs & PA_LINK) {
        d.Unlink(e);
        return;
    }
    std::unique_ptr<StrArray> names(d.ListDir());
    for (int i = 0; i < names->Count() && !(e && e->Test()); ++i) {
        PathNT child;
        child.SetCharSet(pathCharSet);
        child.JoinCanonical(d.path, *names->Get(i));
        int a = PathAttributes(child, d.Unicode(), d.pathFlags);
        if (a >= 0 && (a & PA_DIRECTORY) && !(a & PA_LINK)) {
            // Only real directories are descended into; an entry whose attributes cannot be read
            // goes to Unlink, which gets e.
            RemoveTree(child.Text(), e);
        } else {
            std::unique_ptr<FileSys> f = CreatePtr(FST_BINARY);
            f->pathCharSet = pathCharSet;
            f->Set(child);
            f->Unlink(e);
        }
    }
    if (e && e->Test())
        return;
    // Makes the directory writable first, as Windows refuses to remove a read-only one.
    d.Chmod(FPM_RW, nullptr);
    if (RemoveDirPath(d.path, d.Unicode(), d.pathFlags) != 0 && e)
        e->SetSystemError("rmdir", std::strerror(errno));
}

// Climbs until a removal fails, relying on the system to refuse a directory that still has
// entries. The current directory (with stopAtCwd) and stopDir are tested before removal, so
// neither they nor their parents are touched.
void FileSys::RemoveEmptyParents(const StrPtr& p, Error* e)
{
    PathNT parent;
    if (!CheckedParent(p, e, parent))
        return;
    if (stopAtCwd) {
        std::string cwd = CurrentDirectoryText();
        if (!StrPtr::CompareCaseMode(parent.Text(), cwd.c_str()))
            return;
    }
    if (stopDir.Length() && !StrPtr::CompareCaseMode(parent.Text(), stopDir.Text()))
        return;
    bool unicode = Unicode();
    int attrs = PathAttributes(parent, unicode, pathFlags);
    if (attrs < 0 || (attrs & PA_LINK))
        return;
    if (RemoveDirPath(parent, unicode, pathFlags) != 0) {
        if (unicode || pathFlags)
            return;
        // A directory that only holds a Finder leftover counts as empty.
        StrArray names;
        if (!ListDirPath(parent, false, 0, &names) || names.Count() != 1 || !(*names.Get(0) == ".DS_Store"))
            return;
        PathNT ds;
        ds.JoinCanonical(parent, StrView(".DS_Store"));
        if (UnlinkPath(ds, false, 0) != 0 || RemoveDirPath(parent, false, 0) != 0)
            return;
    }
    RemoveEmptyParents(parent, e);
}

// Leaves the list before the base destructor runs, so clean-up cannot meet a half-destroyed
// object; the base's own call then finds registered false.
FileIOEmpty::~FileIOEmpty() { LeaveInterruptList(); }
