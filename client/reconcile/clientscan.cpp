// "client-ReconcileAdd": walks a workspace folder and lists the files the
// server does not know, in full (with sizes, digests, types and times as
// asked) or in summary (one wildcard per new tree).
#include <memory>

#include "client/connection/client.h"
#include "client/connection/clientuser.h"
#include "client/connection/clientdispatch.h"
#include "client/connection/clientfiletype.h"
#include "client/connection/clientprogress.h"
#include "client/reconcile/clientreconcile.h"
#include "client/mapping/ignore.h"
#include "client/mapping/mapwrapper.h"
#include "support/env/enviro.h"
#include "support/base/error.h"
#include "support/files/filesys.h"
#include "support/files/pathsys.h"
#include "support/charset/transdict.h"

namespace {

constexpr int kBatch = 1000;
constexpr int kScanSize = -1;

// An empty folder gets no separator, and neither does one that already ends in one: "C:\" and
// "a.txt" give "C:\a.txt". out is set before name is read, so name must not refer to out.
void JoinPath(const StrPtr& dir, const StrPtr& name, StrBuf& out)
{
    out.Set(dir);
    if (out.Length() && !IsPathSeparator(out.Text()[out.Length() - 1]))
        out << "\\";
    out << name;
}

// Runs a step with the process-wide case mode set to the server's rule.
class CaseModeScope {
public:
    // CaseMode is shared by the whole process, so the destructor restores it on every way out, the
    // early return in Wanted included.
    explicit CaseModeScope(int nocase) : saved(CaseMode) { CaseMode = nocase ? 1 : 0; }
    ~CaseModeScope() { CaseMode = saved; }
    CaseModeScope(const CaseModeScope&) = delete;
    CaseModeScope& operator=(const CaseModeScope&) = delete;

private:
    int saved;
};

// Between the server's names of files and the names on disk, when the
// client translates file names; a name that does not convert stays as it is.
class PathNames {
public:
    explicit PathNames(ClientServices* client)
        : trans(client->session.PathTrans())
    {
    }

    // The result refers either to the argument or to out, so both must outlive its use.
    const StrPtr& ToServer(const StrPtr& onDisk, StrBuf& out) const
    {
        return Convert(trans ? trans->FromClient() : nullptr, onDisk, out);
    }
    const StrPtr& ToDisk(const StrPtr& named, StrBuf& out) const
    {
        return Convert(trans ? trans->ToClient() : nullptr, named, out);
    }

private:
    static const StrPtr& Convert(CharSetCvt* cvt, const StrPtr& text, StrBuf& out)
    {
        if (!cvt)
            return text;
        int length = 0;
        std::unique_ptr<char[]> converted(cvt->ConvertToNew(text.Text(), text.Length(), &length));
        // Clears a failure the converter may have kept, so that one bad name does not count
        // against the next.
        cvt->ClearError();
        if (!converted)
            return text;
        out.Set(converted.get(), length);
        return out;
    }

    TransDict* trans;
};

// The numbered series name0, name1, ... up to the first missing index,
// each value as the names on disk are written.
void ReadSeries(ClientServices* client, const PathNames& names, const char* name, StrArray& out)
{
    StrBuf converted;
    for (int i = 0;; ++i) {
        const StrPtr* value = client->call.GetVar(StrView(name), i);
        if (!value)
            return;
        out.Put(names.ToDisk(*value, converted));
    }
}

// One scan for one call. ReadOptions has to come before Run, which walks with the root, flags and
// map it sets. Both kinds of walk share the batch state: j numbers the entries of the reply being
// built, while count runs on over the whole scan and decides when a reply goes out.
class ReconcileScan {
public:
    ReconcileScan(ClientServices* client, ReconcileHandle* handle) : client(client), handle(handle), pathNames(client) {}

    void ReadOptions(const StrPtr& confirmName, const StrPtr& dirName)
    {
        confirm.Set(confirmName);
        root.Set(dirName);
        traverse = Has("traverse");
        summary = Has("summary");
        skipIgnore = Has("skipIgnore");
        skipCurrent = Has("skipCurrent");
        sendFileSize = Has("sendFileSize");
        sendDigest = Has("sendDigest");
        sendType = Has("sendType");
        sendTime = Has("sendTime");
        BuildMap();
        const StrPtr config = client->call.GetConfig();
        configName.Set(config);
    }

    void Run(Error* e)
    {
        for (int i = 0; i < handle->knownPaths.Count(); ++i)
            known.Add(*handle->knownPaths.Get(i), e);
        if (summary) {
            StrArray depotFiles;
            ReadSeries(client, pathNames, "depotFiles", depotFiles);
            for (int i = 0; i < depotFiles.Count(); ++i)
                known.Add(*depotFiles.Get(i), e);
            ReconcileSummaryWalk(root, true, false);
        } else {
            count = 1;
            ReconcileWalk(root);
        }
        if (handle->progress)
            handle->progress->Report(ProgressReport::kFinished);
        // Carries the entries set since the last batch, and goes out even when there are none.
        client->call.SendReply(confirm.Text());
    }

private:
    bool Has(const char* name) { return client->call.GetVar(name) != nullptr; }

    void BuildMap()
    {
        // Each pattern is mapped onto itself, which makes Translate a yes-or-no test for a path.
        // The first character picks the type and is cut off: "-C:\ws\tmp\..." goes in as
        // "C:/ws/tmp/..." with type 1, "+" gives type 2, and "&" is cut off but leaves type 0.
        StrArray lines;
        ReadSeries(client, pathNames, "mapTable", lines);
        for (int i = 0; i < lines.Count(); ++i) {
            const StrPtr& line = *lines.Get(i);
            int type = 0;
            int skip = 0;
            switch (line.Length() ? line.Text()[0] : 0) {
            case '-': type = 1, skip = 1; break;
            case '+': type = 2, skip = 1; break;
            case '&': skip = 1; break;
            default: break;
            }
            StrBuf pattern(StrView(line.Text() + skip, line.Length() - skip));
            ForwardSlashes(pattern);
            map.Insert(pattern, pattern, type);
        }
    }

    static void ForwardSlashes(StrBuf& text)
    {
        for (char* p = text.Text(); *p; ++p)
            if (*p == '\\')
                *p = '/';
    }

    // Tests the path against the map, then against the ignore rules unless skipIgnore is set.
    // Slashes are turned as in BuildMap's patterns. A link to a folder is looked up as
    // "C:/ws/lib/", so that a pattern such as "C:/ws/lib/..." can take it, while Ignored gets the
    // path unchanged.
    bool Wanted(const StrPtr& path, bool linkToDir)
    {
        StrBuf p(path);
        ForwardSlashes(p);
        if (linkToDir)
            p << "/";
        StrBuf out;
        {
            // The scope ends before Ignored runs, so the ignore rules are tested in the process's
            // own case mode.
            CaseModeScope scope(client->session.nocase);
            if (!map.Translate(p, &out, 0))
                return false;
        }
        return skipIgnore || !Ignored(path);
    }

    bool Ignored(const StrPtr& path)
    {
        return client->call.GetIgnore()->IsIgnored(path, client->call.GetIgnoreFile(), configName.Text());
    }

    std::unique_ptr<FileSys> Probe(const StrPtr& path)
    {
        std::unique_ptr<FileSys> file(FileSys::Create(FST_BINARY));
        file->contentCharSet = client->session.ContentCharset();
        file->Set(path);
        return file;
    }

    // --- Full listing ---

    void ReconcileWalk(const StrPtr& dir)
    {
        // Links to folders are listed like files and not entered, so a link that points back up
        // the tree cannot make the walk loop.
        handle->Advance(1);
        std::unique_ptr<FileSys> probe = Probe(dir);
        const int stat = probe->Stat();
        const bool linkToDir = (stat & FSF_SYMLINK) && (stat & FSF_DIRECTORY);
        const bool isDir = (stat & FSF_DIRECTORY) && !(stat & FSF_SYMLINK);
        if (!isDir) {
            // Serves a root that is itself a file or a link: it is tested against the ignore rules
            // but not against the map.
            if (linkToDir || (stat & FSF_EXISTS)) {
                if (skipIgnore || !Ignored(dir))
                    Record(dir);
            }
            return;
        }
        // An ignored folder is left before it is read, which spares the walk its whole subtree.
        if (!skipIgnore && client->call.GetIgnore()->IsIgnoredDir(dir, client->call.GetIgnoreFile(), configName.Text()))
            return;
        std::unique_ptr<StrArray> names(probe->ListDir());
        names->Sort(false);
        StrBuf path;
        for (int i = 0; i < names->Count(); ++i) {
            JoinPath(dir, *names->Get(i), path);
            std::unique_ptr<FileSys> entry = Probe(path);
            const int s = entry->Stat();
            const bool link = s & FSF_SYMLINK;
            if ((s & FSF_DIRECTORY) && !link) {
                if (traverse)
                    ReconcileWalk(path);
            } else if ((link && (s & FSF_DIRECTORY)) || (s & FSF_EXISTS)) {
                if (Wanted(path, link && (s & FSF_DIRECTORY)))
                    Record(path);
            }
        }
    }

    // Emits one walked file unless the server examined it already. The
    // count starts at 1 and also counts the files passed over, so a batch
    // goes after every 1000th step.
    void Record(const StrPtr& path)
    {
        if (!known.Contains(path))
            ReconcileFileInfo(path);
        // With the start at 1 the first batch goes after 999 steps, as ++count then gives 1000,
        // and the next after step 1999.
        if (++count % kBatch == 0)
            SendBatch();
    }

    // Detects the type through a binary probe, then makes a second object of that type to read the
    // content. A file that cannot be read is still reported, with an empty digest and type and
    // without a size.
    void ReconcileFileInfo(const StrPtr& path)
    {
        std::unique_ptr<FileSys> probe = Probe(path);
        const int64_t modTime = probe->StatModeTime();
        const FileSysType detected = probe->DetectType(kScanSize);
        std::unique_ptr<FileSys> file(client->call.CurrentUser()->File(detected));
        StrBuf digest, typeName, size;
        if (file) {
            file->contentCharSet = client->session.ContentCharset();
            file->Set(path);
            file->SetCharSetCvt(client->session.ContentConverter(ClientSession::TO_UTF8));
            Error readError;
            // The returned byte count becomes the reported size, so the call is made even when no
            // digest is wanted.
            const int64_t bytes = file->Md5Digest(sendDigest ? &digest : nullptr, &readError);
            if (!readError.Test()) {
                Error notes;
                const char* name = FileTypeTable::NameFor(file.get(), detected, client->session.xfiles, false, nullptr,
                                                          nullptr, nullptr, &notes);
                if (name)
                    typeName.Set(name);
                else
                    client->call.CountError();
                size << bytes;
            } else {
                digest.Clear();
            }
        }
        SetFile(path);
        // Sizes also go out unasked when no digest is sent and the handle has counted missing
        // files. An unknown size is left out, whereas a requested digest or type is sent even when
        // empty.
        const bool sizes = sendFileSize || (!sendDigest && handle->missingCount);
        if (sizes && size.Length())
            client->call.SetVar(StrView("fileSize"), j, size);
        if (sendDigest)
            client->call.SetVar(StrView("digest"), j, digest);
        if (sendType)
            client->call.SetVar(StrView("type"), j, typeName);
        if (sendTime) {
            StrBuf time;
            time << modTime;
            client->call.SetVar(StrView("time"), j, time);
        }
        ++j;
    }

    // The path as the server names files.
    void SetFile(const StrPtr& path)
    {
        StrBuf converted;
        client->call.SetVar(StrView("file"), j, pathNames.ToServer(path, converted));
    }

    void SendBatch()
    {
        client->call.SendReply(confirm.Text());
        // Entries are numbered within their reply, so the next one starts again at 0.
        j = 0;
    }

    // --- Summary listing ---

    // Reports one entry of the summary; sends a batch after every 1000th.
    void Report(const StrPtr& path)
    {
        SetFile(path);
        ++j;
        // A summary starts its count at 0 and counts only what it reports, so each full batch
        // holds exactly 1000 entries.
        if (++count % kBatch == 0)
            SendBatch();
    }

    // Turns a new file into the widest entry that applies: the whole root with skipCurrent, the
    // file's own name when it lies directly in the root, otherwise the wildcard of its top folder.
    // With top folders "C:\ws\a" and "C:\ws\b", the file "C:\ws\b\x\f.c" gives "C:\ws\b\...".
    void SummaryWildcard(const StrPtr& path)
    {
        StrBuf out;
        if (skipCurrent) {
            JoinPath(root, StrView("..."), out);
            Report(out);
            return;
        }
        std::unique_ptr<PathSys> parent = PathSys::CreatePtr();
        parent->Set(path);
        StrBuf last;
        parent->UpOne(&last);
        if (StrPtr::CompareCaseMode(parent->Text(), root.Text()) == 0) {
            Report(path);
            return;
        }
        // The cursor can only move forward because the walk adds top folders in the order it
        // enters them. Folders that had nothing to report are passed over here, and stepping past
        // a match keeps it from being reported twice.
        for (; topCursor < topDirs.Count(); ++topCursor) {
            const StrPtr& top = *topDirs.Get(topCursor);
            if (IsUnder(*parent, top)) {
                JoinPath(top, StrView("..."), out);
                ++topCursor;
                Report(out);
                return;
            }
        }
        Report(path);
    }

    // The separator test keeps "C:\ws\ab" from passing as a path under "C:\ws\a".
    static bool IsUnder(const StrPtr& path, const StrPtr& dir)
    {
        if (path.Length() < dir.Length() || dir.CompareNCaseMode(path) != 0)
            return false;
        return path.Length() == dir.Length() || IsPathSeparator(path.Text()[dir.Length()]);
    }

    // Both sides carry a trailing backslash, since the walk appends one to each depotDirs entry:
    // with root "C:\ws", the folder "C:\ws\src" matches the entry "src\".
    bool HasDepotDir(const StrPtr& dirPath)
    {
        for (int i = 0; i < depotDirs.Count(); ++i) {
            StrBuf joined;
            JoinPath(root, *depotDirs.Get(i), joined);
            StrBuf withSep(dirPath);
            withSep << "\\";
            if (StrPtr::CompareCaseMode(withSep.Text(), joined.Text()) == 0)
                return true;
        }
        return false;
    }

    // True when it reported something.
    bool ReconcileSummaryWalk(const StrPtr& dir, bool top, bool noDepotDir)
    {
        // Below the top, the first report ends this folder and those above it up to the top
        // folder, since one wildcard covers them. At the top the walk goes on with the next entry,
        // unless skipCurrent has let one wildcard stand for the root. noDepotDir says that the top
        // folder being walked has no match in depotDirs.
        handle->Advance(1);
        std::unique_ptr<FileSys> probe = Probe(dir);
        const int stat = probe->Stat();
        const bool link = stat & FSF_SYMLINK;
        if (!(stat & FSF_DIRECTORY) || link) {
            if (!((stat & FSF_EXISTS) || (link && (stat & FSF_DIRECTORY))))
                return false;
            if (!skipIgnore && Ignored(dir))
                return false;
            Report(dir);
            return true;
        }
        std::unique_ptr<StrArray> listed(probe->ListDir());
        StrArray names;
        StrBuf path;
        for (int i = 0; i < listed->Count(); ++i) {
            JoinPath(dir, *listed->Get(i), path);
            const int s = Probe(path)->Stat();
            StrBuf* name = nullptr;
            // The kind of entry travels in the name through the sort: one trailing backslash for a
            // folder, two for a link to a folder. A Windows file name cannot contain a backslash,
            // so the mark cannot be mistaken for part of it.
            if ((s & FSF_DIRECTORY) && !(s & FSF_SYMLINK))
                (name = names.Put(*listed->Get(i)))->Append("\\");
            else if (s & FSF_DIRECTORY)
                (name = names.Put(*listed->Get(i)))->Append("\\\\");
            else if (s & FSF_EXISTS)
                names.Put(*listed->Get(i));
        }
        names.Sort(false);
        if (top) {
            StrArray dirs;
            ReadSeries(client, pathNames, "depotDirs", dirs);
            for (int i = 0; i < dirs.Count(); ++i)
                depotDirs.Put(*dirs.Get(i))->Append("\\");
            depotDirs.Sort(false);
        }
        for (int i = 0; i < names.Count(); ++i) {
            StrBuf name(*names.Get(i));
            // Two backslashes are tested first, as such a name also ends in one. "lib\\" is cut
            // from 5 characters to 3, "src\" from 4 to 3.
            const bool linkDir = name.EndsWith("\\\\", 2);
            const bool subdir = !linkDir && name.EndsWith("\\", 1);
            name.SetLength(name.Length() - (linkDir ? 2 : (subdir ? 1 : 0)));
            name.Terminate();
            JoinPath(dir, name, path);
            if (subdir) {
                if (!traverse)
                    continue;
                bool mark = noDepotDir;
                if (top) {
                    // Has to be added before the nested walk, whose SummaryWildcard looks for this
                    // folder in topDirs.
                    topDirs.Put(path);
                    mark = !HasDepotDir(path);
                }
                if (ReconcileSummaryWalk(path, false, mark) && (!top || skipCurrent))
                    return true;
                continue;
            }
            if (!Wanted(path, linkDir))
                continue;
            // Without a match in depotDirs the first wanted file is enough to report the folder,
            // and known is not consulted.
            if (noDepotDir) {
                SummaryWildcard(path);
                return true;
            }
            if (known.Contains(path))
                continue;
            if (top && skipCurrent) {
                StrBuf out;
                JoinPath(dir, StrView("..."), out);
                Report(out);
                return true;
            }
            SummaryWildcard(path);
            if (!top || skipCurrent)
                return true;
        }
        // Also the result at the top after reports made without skipCurrent; Run does not use it.
        return false;
    }

    ClientServices* client;
    ReconcileHandle* handle;
    StrBuf confirm, root, configName;
    bool traverse = false, summary = false, skipIgnore = false, skipCurrent = false;
    bool sendFileSize = false, sendDigest = false, sendType = false, sendTime = false;
    PathNames pathNames;
    MapWrapper map;
    PathSetTree known;
    // topDirs holds full paths in the order walked, depotDirs names relative to the root, each
    // with a trailing backslash.
    StrArray topDirs, depotDirs;
    int topCursor = 0;
    int count = 0;
    int j = 0;
};

}  // namespace

void clientReconcileAdd(ClientServices& client, Error* e)
{
    client.session.PrepareTranslation();
    const StrPtr* dirVar = client.session.PathDict()->GetVar("dir", e);
    const StrPtr* confirmVar = client.call.GetVar("confirm", e);
    // When either variable is missing, the error stays in e and no reply is sent.
    if (e->Test())
        return;
    const StrBuf dir(*dirVar);
    const StrBuf confirm(*confirmVar);

    // The folder must be one the server may touch at all.
    std::unique_ptr<FileSys> check(FileSys::Create(FST_BINARY));
    check->SetChecked(dir, e);
    if (!e->Test())
        client.workspace.CheckPermittedPath(check.get(), e, 0);
    if (e->Test()) {
        // A refused folder still gets its confirm reply, after the error, but no walk.
        client.call.ReportHandlerError(e);
        client.call.SendReply(confirm.Text());
        return;
    }

    ReconcileHandle* handle = ReconcileHandle::Get(&client, true, e);
    if (!handle)
        return;
    handle->SetProgress(&client, "Reconcile Add", PROGRESS_RECONCILE_ADD);
    ReconcileScan scan(&client, handle);
    scan.ReadOptions(confirm, dir);
    scan.Run(e);
}
