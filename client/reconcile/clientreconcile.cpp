// The reconcile handle with its trees, and the Edit and Flush calls.
#include "client/reconcile/clientreconcile.h"

#include <algorithm>
#include <cinttypes>
#include <cstring>

#include "client/connection/client.h"
#include "client/connection/clientuser.h"
#include "client/connection/clientdispatch.h"
#include "client/transfer/clientfile.h"
#include "client/connection/clientprogress.h"
#include "support/base/debug.h"
#include "support/charset/charsetapi.h"
#include "support/diff/diffsequence.h"
#include "support/base/error.h"
#include "support/files/filesys.h"

namespace {

const StrView kHandleName("skipAdd");

// Compares instead of subtracting, so that values far apart cannot overflow.
int Sign(int64_t a, int64_t b)
{
    return a < b ? -1 : (a > b ? 1 : 0);
}

int CompareBytes(const StrPtr& a, const StrPtr& b)
{
    // Orders by bytes over the common length, then by length, so "ab" comes before "abc". Case
    // counts here, unlike in PathSetTree. The memcmp call is skipped for a common length of 0.
    const int n = std::min(a.Length(), b.Length());
    if (const int c = n ? std::memcmp(a.Text(), b.Text(), n) : 0)
        return c < 0 ? -1 : 1;
    return Sign(a.Length(), b.Length());
}

}  // namespace

// --- Trees ---

int DigestTree::Compare(const void* a, const void* b) const
{
    return CompareBytes(static_cast<const Element*>(a)->key, static_cast<const Element*>(b)->key);
}
void* DigestTree::Copy(const void* key) const { return new Element(*static_cast<const Element*>(key)); }
void DigestTree::Delete(void* element) const { delete static_cast<Element*>(element); }
void DigestTree::Describe(void* element, StrBuf& out) const { out.Set(static_cast<Element*>(element)->key); }

const StrPtr* DigestTree::Find(const StrPtr& path) const
{
    Element probe;
    probe.key.Set(path);
    auto* found = static_cast<Element*>(Get(&probe));
    return found ? &found->value : nullptr;
}

void DigestTree::Put(const StrPtr& path, const StrPtr& digest, Error* e)
{
    Element element;
    element.key.Set(path);
    element.value.Set(digest);
    VVarTree::Put(&element, e, InsertOrReplace);
}

int SequenceTree::Compare(const void* a, const void* b) const
{
    return CompareBytes(static_cast<const Element*>(a)->key, static_cast<const Element*>(b)->key);
}
// This copies the pointer, not the sequence behind it, so the element in the tree and the one it
// was made from refer to the same sequence. Only Delete frees it.
void* SequenceTree::Copy(const void* key) const { return new Element(*static_cast<const Element*>(key)); }
void SequenceTree::Delete(void* element) const
{
    auto* el = static_cast<Element*>(element);
    delete el->sequence;
    delete el;
}
void SequenceTree::Describe(void* element, StrBuf& out) const { out.Set(static_cast<Element*>(element)->key); }

Sequence* SequenceTree::Find(const StrPtr& path) const
{
    Element probe;
    probe.key.Set(path);
    auto* found = static_cast<Element*>(Get(&probe));
    return found ? found->sequence : nullptr;
}

void SequenceTree::Put(const StrPtr& path, Sequence* sequence, Error* e)
{
    Element element;
    element.key.Set(path);
    element.sequence = sequence;
    // The sequence is the tree's from the moment of the call, so one that is not inserted is
    // deleted here and the caller must not do so. InsertOnly keeps an existing entry, whose
    // sequence callers may still be pointing to.
    if (!VVarTree::Put(&element, e, InsertOnly))
        delete sequence;
}

int TARNINT64Tree::Compare(const void* a, const void* b) const
{
    // Ordered by the low 32 bits, compared without the overflow a
    // difference would risk.
    const auto x = static_cast<int32_t>(*static_cast<const int64_t*>(a));
    // The cast keeps the sign of the low half: 4294967295 compares as -1 and so comes before 0.
    const auto y = static_cast<int32_t>(*static_cast<const int64_t*>(b));
    return Sign(x, y);
}
void* TARNINT64Tree::Copy(const void* key) const { return new int64_t(*static_cast<const int64_t*>(key)); }
void TARNINT64Tree::Delete(void* element) const { delete static_cast<int64_t*>(element); }
void TARNINT64Tree::Describe(void* element, StrBuf& out) const
{
    out.Clear();
    out << *static_cast<int64_t*>(element);
}
void TARNINT64Tree::Add(int64_t value, Error* e) { VVarTree::Put(&value, e, InsertOrReplace); }

int PathSetTree::Compare(const void* a, const void* b) const
{
    // Paths that differ only in case are one entry or two according to the case mode in force, and
    // the result is brought to -1, 0 or 1.
    const int c = StrPtr::CompareCaseMode(static_cast<const StrBuf*>(a)->Text(), static_cast<const StrBuf*>(b)->Text());
    return c < 0 ? -1 : (c > 0 ? 1 : 0);
}
void* PathSetTree::Copy(const void* key) const { return new StrBuf(*static_cast<const StrPtr*>(key)); }
void PathSetTree::Delete(void* element) const { delete static_cast<StrBuf*>(element); }
void PathSetTree::Describe(void* element, StrBuf& out) const { out.Set(*static_cast<StrBuf*>(element)); }
void PathSetTree::Add(const StrPtr& path, Error* e)
{
    // Compare casts its keys to StrBuf, so a plain StrPtr must be turned into one before it is
    // handed to the tree.
    const StrBuf key(path);
    VVarTree::Put(&key, e, InsertOrReplace);
}

// --- The handle ---

ReconcileHandle::ReconcileHandle() = default;

// The progress report is finished before it is released, so the user sees the end of it even when
// the handle goes away without a flush call. The statistics appear only at the performance debug
// level and if something was counted.
ReconcileHandle::~ReconcileHandle()
{
    Finish();
    progress.reset();
    if (DebugLevel(DT_PERF) && (digestCount || sequenceCount || diffCount)) {
        DebugOutput::Printf("Reconcile performance stats:\n");
        DebugOutput::Printf("Digest/Sequence/Diff count+time(ms):\n");
        DebugOutput::Printf("%" PRId64 "+%" PRId64 " %" PRId64 "+%" PRId64 " %" PRId64 "+%" PRId64 "\n", digestCount,
                            digestMs, sequenceCount, sequenceMs, diffCount, diffMs);
    }
}

// One handle serves the whole run of reconcile calls and is found again by its fixed name. With
// create false, a missing handle gives null and sets nothing in e, so callers can use that to ask
// whether one exists. Something of another type under the name also gives null.
ReconcileHandle* ReconcileHandle::Get(ClientServices* client, bool create, Error* e)
{
    HandleTable& table = client->transfers.Handles();
    Error probe;
    if (LastChance* found = table.Get(kHandleName, &probe))
        return dynamic_cast<ReconcileHandle*>(found);
    if (!create)
        return nullptr;
    auto* handle = new ReconcileHandle;
    table.Install(kHandleName, handle, e);
    // A handle the table did not take has no other owner, so it is deleted here.
    if (e->Test()) {
        delete handle;
        return nullptr;
    }
    return handle;
}

void ReconcileHandle::SetProgress(ClientServices* client, const char* description, int type)
{
    // Each call of a run asks for its progress again; the same description keeps the running
    // report and its count. A new description replaces the report with a fresh one.
    if (progress && progressDescription == description)
        return;
    progressDescription.Set(description);
    progress = std::make_unique<ClientProgressReport>(client->call.CurrentUser()->CreateProgress(type));
    progress->Description(progressDescription);
    if (type == PROGRESS_RECONCILE)
        progress->Units(UNITS_FILES);
    else if (type == PROGRESS_RECONCILE_ADD)
        progress->Units(UNITS_RECONCILE_ADD);
    progress->Report(ProgressReport::kRunning);
}

void ReconcileHandle::SetTotal(int total)
{
    if (progress)
        progress->Total(total);
}

void ReconcileHandle::Advance(int n)
{
    if (progress)
        progress->Increment(n, ProgressReport::kRunning);
}

void ReconcileHandle::Refresh()
{
    // An increment of 0 gives the report a chance to update during long work without counting a
    // file as done.
    if (progress)
        progress->Increment(0, ProgressReport::kRunning);
}

void ReconcileHandle::Finish()
{
    if (progress)
        progress->Report(ProgressReport::kFinished);
}

CleanFolders* ReconcileHandle::CleanFoldersFor(ClientServices* client)
{
    // The dispatch count is what shows whether other calls came in between. The set must therefore
    // be asked for through this method on each call that wants to keep it, and once per call: a
    // second request with the same number empties it.
    return cleanFolders.ForCall(client->call.DispatchCount());
}

// --- Folder listings ---

const PathEntry* FolderListing::Find(FileSys* file, uint64_t call)
{
    // A listing holds only while the calls asking for it follow each other directly. After call 7,
    // call 8 may use it, but call 10 starts from nothing, since call 9 could have changed the
    // folder.
    if (call != lastCall + 1)
        Restart();
    lastCall = call;
    const StrPtr& path = *file->Path();
    const char* text = path.Text();
    int cut = path.Length();
    // Splits the path after its last separator of either kind. For "ws/src/a.c" cut stops at 7,
    // giving the folder "ws/src" and the name "a.c". A path without a separator, or ending in one,
    // has no usable split and gets no listing.
    while (cut > 0 && text[cut - 1] != '\\' && text[cut - 1] != '/')
        --cut;
    if (cut == 0 || cut == path.Length())
        return nullptr;
    const std::string_view dir(text, static_cast<size_t>(cut - 1));
    const std::string_view name(text + cut, static_cast<size_t>(path.Length() - cut));
    // The flags and character set count as part of the folder's identity, because the entries were
    // read with them and names from another setting might not compare.
    if (dir != folder || file->pathFlags != pathFlags || file->pathCharSet != pathCharSet)
        Enter(dir, file->pathFlags, file->pathCharSet);
    // The first file of a folder is looked at by itself, and the listing is read from the second
    // on, so a folder with one file asked for costs no listing. A null result means only that the
    // caller must look at the file itself, not that it is missing.
    if (revisited || ++asked < 2)
        return nullptr;
    if (!listed)
        List(file);
    return Lookup(name);
}

void FolderListing::Restart()
{
    folder.clear();
    asked = 0;
    listed = false;
    revisited = false;
    entries.clear();
    slots.clear();
    left.clear();
}

void FolderListing::Enter(std::string_view dir, int flags, int charSet)
{
    // Only folders that were really listed are remembered. Coming back to one of them does not
    // list it again, which keeps a server that alternates between two large folders from causing a
    // full listing at each change.
    if (listed)
        left.emplace(folder);
    folder.assign(dir);
    pathFlags = flags;
    pathCharSet = charSet;
    revisited = left.count(folder) != 0;
    asked = 0;
    listed = false;
    entries.clear();
    // Clearing alone would keep the memory of a large folder for the rest of the run.
    entries.shrink_to_fit();
    slots.clear();
    slots.shrink_to_fit();
}

void FolderListing::List(FileSys* file)
{
    // Set before the attempt, so a folder that fails to list is not tried again for each of its
    // files.
    listed = true;
    const StrPtr dir(folder.data(), static_cast<int>(folder.size()));
    // A folder that cannot be listed leaves every file to its own look.
    if (!ListDirEntries(dir, CharSetApi::IsUnicode(file->pathCharSet), file->pathFlags, &entries))
        entries.clear();
    Index();
}

void FolderListing::Index()
{
    // The table size is a power of two, so that the mask can replace a division, and at least
    // twice the number of entries: 10 entries give 32 slots. At least half the slots therefore
    // stay empty, and the probing loops always reach one and stop.
    size_t size = 16;
    while (size < 2 * entries.size())
        size *= 2;
    // A slot holds the entry's position plus one, which leaves 0 free to mean empty.
    slots.assign(size, 0);
    const size_t mask = size - 1;
    for (size_t i = 0; i < entries.size(); ++i) {
        // A slot taken by another name sends the search to the next one, wrapping at the end.
        // Lookup has to follow the same steps, or it would miss entries moved along in this way.
        size_t at = Hash()(entries[i].name) & mask;
        while (slots[at] && entries[slots[at] - 1].name != entries[i].name)
            at = (at + 1) & mask;
        // A name met again keeps its first entry.
        if (!slots[at])
            slots[at] = static_cast<uint32_t>(i + 1);
    }
}

const PathEntry* FolderListing::Lookup(std::string_view name) const
{
    // Without this check, the mask of an empty table would wrap round to a huge number and the
    // first access would be out of bounds.
    if (slots.empty())
        return nullptr;
    const size_t mask = slots.size() - 1;
    for (size_t at = Hash()(name) & mask; slots[at]; at = (at + 1) & mask) {
        const ListedEntry& e = entries[slots[at] - 1];
        if (e.name == name)
            return &e.entry;
    }
    return nullptr;
}

bool ReconcileHandle::IsMatched(const StrPtr* index) const
{
    return index && matched.Contains(index->Atoi64());
}

// --- client-ReconcileEdit ---

const char* ReconcileHandle::EditStatus(ClientServices* client, FileSys* file, const ReconcileEditRequest& request,
                                        StrBuf* computedTime, const PathEntry* listed)
{
    int64_t fileTime = -1;
    // A listing entry supplies the status if there is one, otherwise the file is asked. Either way
    // fileTime is filled in for the comparison further down.
    const int stat = listed ? file->StatListed(*listed, &fileTime) : file->StatAndModTime(&fileTime);
    const bool isLink = stat & FSF_SYMLINK;
    if (!(stat & FSF_EXISTS) && !isLink) {
        ++missingCount;
        return "missing";
    }
    // A link where the server has a file, or the reverse, differs without any reading. The path is
    // still noted as known, since something does stand there.
    if (isLink != LowBitsAreSymlink(file->type)) {
        knownPaths.Put(*file->Path());
        return "exists";
    }
    if (!request.digest)
        return "exists";
    knownPaths.Put(*file->Path());
    // Digest and read errors only make the file differ; they are not shown.
    Error e;
    StrBuf local;
    // With a digest type given, the digest alone decides: neither size nor time is used as a
    // shortcut, and no new time is reported.
    if (request.digestType) {
        file->DigestOfType(DigestKindOf(*request.digestType), &local, &e);
        return !e.Test() && local == *request.digest ? "same" : "exists";
    }
    // The cheap tests come first. A different size settles it without reading, but a size that is
    // missing or 0 says nothing and is passed over. An equal time is then taken as proof of equal
    // content, and only when it differs is the file read.
    const int64_t size = request.fileSize ? request.fileSize->Atoi64() : 0;
    if (size && size != file->GetSize())
        return "exists";
    const StrDecimal modTime(fileTime);
    if (request.time && *request.time == modTime)
        return "same";
    file->SetCharSetCvt(client->session.ContentConverter(ClientSession::TO_UTF8));
    file->Md5Digest(&local, &e);
    if (e.Test() || local != *request.digest)
        return "exists";
    // Set only when the content is equal but the time is not, so the server can learn the new time
    // and the next run can do without the digest.
    computedTime->Set(modTime);
    return "same";
}

void clientReconcileEdit(ClientServices& client, Error* e)
{
    client.session.PrepareTranslation();
    const StrPtr* confirmVar = client.call.GetVar("confirm", e);
    if (e->Test()) {
        // Errors below fatal are reported from here before returning; a fatal one is left in e for
        // the caller.
        if (e->GetSeverity() < E_FATAL)
            client.call.ReportHandlerError(e);
        return;
    }
    const StrBuf confirm(*confirmVar);
    const StrPtr* typeVar = client.call.GetVar("type");
    const StrBuf typeText(typeVar ? *typeVar : StrView("text"));

    // The handle is made once the file object stands; from the second call
    // on it spares the path check a probe of folders it has seen.
    Error noHandle;
    ReconcileHandle* existing = ReconcileHandle::Get(&client, false, &noHandle);
    // The scope takes null on the first call, when there is no handle yet. It must be set up
    // before OpenFile, whose path check is what it is meant to shorten.
    CleanFolderScope scope(client.workspace, existing ? existing->CleanFoldersFor(&client) : nullptr);
    const StrPtr* pathVar = client.session.PathDict()->GetVar("path", e);
    if (!pathVar)
        return;
    std::unique_ptr<FileSys> file(client.workspace.OpenFile(StrBuf(*pathVar), typeVar, e));
    if (!file)
        return;
    // Asked for again with create set, as the first call has none yet. A path refused by OpenFile
    // thus never leaves a new handle behind.
    ReconcileHandle* handle = ReconcileHandle::Get(&client, true, e);
    if (!handle)
        return;
    handle->SetProgress(&client, "Reconcile Edit", PROGRESS_RECONCILE);
    if (const StrPtr* count = client.call.GetVar("count"))
        handle->SetTotal(static_cast<int>(count->Atoi64()));
    // Whatever the agent says (or a failure to reach it), the path is known.
    if (client.call.GetVar("altSync") && AltSyncCheckFile(client, confirm, typeText, e)) {
        handle->knownPaths.Put(*file->Path());
        return;
    }

    ReconcileEditRequest request;
    request.digest = client.call.GetVar("digest");
    request.digestType = client.call.GetVar("digestType");
    request.fileSize = client.call.GetVar("fileSize");
    request.time = client.call.GetVar("time");
    StrBuf computedTime;
    // Asked for once per call and with the dispatch count, since the listing is dropped whenever
    // the number is not the one right after the last.
    const PathEntry* listed = handle->listing.Find(file.get(), client.call.DispatchCount());
    const char* status = handle->EditStatus(&client, file.get(), request, &computedTime, listed);
    // The file object is released before the reply goes out. The status stays valid, as it points
    // to a string constant and not into the file.
    file.reset();
    if (computedTime.Length())
        client.call.SetVar("time", computedTime);
    handle->Advance(1);
    client.call.SetVar("type", typeText);
    client.call.SetVar("status", status);
    client.call.SendReply(confirm.Text());
}

void clientReconcileFlush(ClientServices& client, Error*)
{
    Error ignored;
    // Deleting the handle finishes the progress report and frees the cached digests, sequences and
    // matches together. Without a handle Get gives null, and deleting null does nothing.
    delete ReconcileHandle::Get(&client, false, &ignored);
}
