// Sending a workspace file to the server ("client-SendFile"): "same" when the
// server already has the content, else announced, streamed whole or as the
// chunks the server lacks, and confirmed with its digest and size.
#include <algorithm>
#include <memory>
#include <vector>

#include "client/transfer/blocklanes.h"
#include "client/transfer/chunkmap.h"
#include "client/connection/client.h"
#include "client/connection/clientuser.h"
#include "client/transfer/clientchunks.h"
#include "client/connection/clientdispatch.h"
#include "client/connection/clientfiletype.h"
#include "client/transfer/clientfile.h"
#include "client/transfer/clientfilewriter.h"
#include "client/connection/clientprogress.h"
#include "support/files/digest.h"
#include "support/base/error.h"
#include "support/files/filesys.h"
#include "support/base/handles.h"
#include "support/base/tunables.h"

namespace {

// Levels at which the confirmation changes.
constexpr int kLevelTimeInOpen = 17;    // below: "time" travels with "open"
constexpr int kLevelDigestInConfirm = 16;  // above: "digest" (and "time")
constexpr int kLevelSizeInConfirm = 18;    // above: "fileSize" too
constexpr int kLevelReopenWritable = 41;   // above: "reopen" makes it writable

// The variables of one "client-SendFile" call.
struct SendRequest {
    const StrPtr* path = nullptr;
    const StrPtr* handle = nullptr;
    const StrPtr* open = nullptr;
    const StrPtr* write = nullptr;
    const StrPtr* confirm = nullptr;
    const StrPtr* decline = nullptr;
    const StrPtr* chunkWrite = nullptr;
    const StrPtr* chunkMapWrite = nullptr;
    const StrPtr* serverDigest = nullptr;
    const StrPtr* pendingDigest = nullptr;
    const StrPtr* digestType = nullptr;
    const StrPtr* skipDigestCheck = nullptr;
    const StrPtr* revertUnchanged = nullptr;
    const StrPtr* depotTime = nullptr;
    const StrPtr* perms = nullptr;
    const StrPtr* reopen = nullptr;
    const StrPtr* index = nullptr;
};

// The depot variables the chunked routines send back with every message.
struct DepotVars {
    StrBuf depotFile, depotRev, depotChange, lbrChange, chunkToken, index;

    bool Read(ClientServices* client, Error* e)
    {
        const char* names[] = {"depotFile", "depotRev", "depotChange", "lbrChange", "chunkToken", "index"};
        StrBuf* into[] = {&depotFile, &depotRev, &depotChange, &lbrChange, &chunkToken, &index};
        for (int i = 0; i < 6; ++i) {
            if (const StrPtr* v = client->call.GetVar(names[i], e))
                into[i]->Set(*v);
        }
        return !e->Test();
    }
    void SetFour(ClientServices* client) const
    {
        client->call.SetVar("depotFile", depotFile);
        client->call.SetVar("depotRev", depotRev);
        client->call.SetVar("depotChange", depotChange);
        client->call.SetVar("lbrChange", lbrChange);
    }
    void SetAll(ClientServices* client) const
    {
        SetFour(client);
        client->call.SetVar("chunkToken", chunkToken);
        client->call.SetVar("index", index);
    }
};

SendRequest ReadRequest(ClientServices* client, Error* e)
{
    SendRequest r;
    r.path = client->session.PathDict()->GetVar("path", e);
    r.handle = client->call.GetVar("handle", e);
    r.open = client->call.GetVar("open", e);
    r.write = client->call.GetVar("write", e);
    r.confirm = client->call.GetVar("confirm", e);
    r.decline = client->call.GetVar("decline", e);
    r.chunkWrite = client->call.GetVar("chunkWrite");
    r.chunkMapWrite = client->call.GetVar("chunkMapWrite");
    r.serverDigest = client->call.GetVar("serverDigest");
    r.pendingDigest = client->call.GetVar("pendingDigest");
    r.digestType = client->call.GetVar("digestType");
    r.skipDigestCheck = client->call.GetVar("skipDigestCheck");
    r.revertUnchanged = client->call.GetVar("revertUnchanged");
    r.depotTime = client->call.GetVar("depotTime");
    r.perms = client->call.GetVar("perms");
    r.reopen = client->call.GetVar("reopen");
    r.index = client->call.GetVar("index");
    return r;
}

void SetPermsFrom(FileSys* file, const StrPtr& perms, Error* e)
{
    file->ChmodOrCopy(perms == "rw" ? FPM_RW : FPM_RO, e);
}

// The permission after a transfer or a "same" answer.
void PermsStep(ClientServices* client, FileSys* file, const SendRequest& r, Error* e)
{
    if (r.perms && !r.reopen)
        SetPermsFrom(file, *r.perms, e);
    else if (r.reopen && client->call.GetServerLevel() > kLevelReopenWritable)
        file->ChmodOrCopy(FPM_RW, e);
}

// The server knows the content already: the permission is all that changes.
void SkipDigestCheck(ClientServices* client, FileSys* file, const SendRequest& r)
{
    client->call.SetVar("status", "same");
    client->call.SetVar("digest", *r.skipDigestCheck);
    client->call.SendReply(r.confirm->Text());
    Error ignored;
    if (client->call.GetServerLevel() > kLevelReopenWritable) {
        if (r.perms && r.reopen)
            file->ChmodOrCopy(FPM_RW, &ignored);
        else if (r.perms)
            SetPermsFrom(file, *r.perms, &ignored);
        else if (r.reopen)
            file->ChmodOrCopy(FPM_RW, &ignored);
    } else if (r.perms) {
        SetPermsFrom(file, *r.perms, &ignored);
    }
}

// An unchanged file that is reverted gets the depot's time and permission.
void UnchangedStep(FileSys* file, const SendRequest& r, Error* e)
{
    if (e->Test() || !r.perms || !r.revertUnchanged)
        return;
    if (r.depotTime && (file->Stat() & FSF_WRITEABLE) && ServerFileTime(*r.depotTime, *file->Path(), file->modTime, e))
        file->ChmodTime(e);
    if (!e->Test())
        SetPermsFrom(file, *r.perms, e);
}

// The digest the server already has, when the file matches it; else empty.
StrBuf SameDigest(ClientServices* client, FileSys* file, const SendRequest& r, const char*& name)
{
    Error e;
    StrBuf digest;
    if (r.digestType) {
        name = "sha";
        file->DigestOfType(DigestKindOf(*r.digestType), &digest, &e);
        if (!e.Test() && r.serverDigest && digest == *r.serverDigest)
            return digest;
    } else if (r.serverDigest || r.pendingDigest) {
        name = "digest";
        file->SetCharSetCvt(client->session.ContentConverter(ClientSession::TO_UTF8));
        file->Md5Digest(&digest, &e);
        if (!e.Test() && ((r.serverDigest && digest == *r.serverDigest) ||
                          (r.pendingDigest && digest == *r.pendingDigest)))
            return digest;
    }
    return StrBuf();
}

std::unique_ptr<ClientProgressReport> MakeProgress(ClientServices* client, int64_t total, const StrPtr& path, int units,
                                                   int totalShown)
{
    ClientProgress* progress = client->call.CurrentUser()->CreateProgress(PROGRESS_SEND, total);
    if (!progress)
        return nullptr;
    auto report = std::make_unique<ClientProgressReport>(progress);
    report->Description(path);
    report->Units(units);
    report->Total(totalShown);
    return report;
}

bool Broken(ClientServices* client)
{
    return client->call.IsConnectionBroken() != 0;
}

// Feeds a digest with the blocks sent: a large file's on a thread beside
// the sending, so that the link does not wait for it.
class SentDigest {
public:
    SentDigest(MD5* md5, int64_t size) : md5(md5)
    {
        if (md5 && size >= ClientFileWriter::kFromSize)
            lane = std::make_unique<BlockLanes>(
                ClientFileWriter::kMaxWaiting,
                std::vector<BlockLanes::Work>{[md5](const StrBuf& b, Error*) { md5->Update(b.Text(), b.Length()); }});
    }
    // Everything added has reached the digest once the object is gone.
    ~SentDigest()
    {
        if (!lane)
            return;
        Error never;
        lane->Finish(&never);
    }
    SentDigest(const SentDigest&) = delete;
    SentDigest& operator=(const SentDigest&) = delete;

    void Add(const char* at, int n)
    {
        Error never;
        if (lane)
            lane->Add(at, n, &never);
        else if (md5)
            md5->Update(at, n);
    }

private:
    MD5* const md5;
    std::unique_ptr<BlockLanes> lane;
};

// The whole file, block by block, to the server's "write".
void SendBlocks(ClientServices* client, FileSys* file, const SendRequest& r, int64_t size, MD5* md5, Error* e)
{
    auto progress = MakeProgress(client, size, *r.path, UNITS_KILOBYTES, static_cast<int>(size / 1024));
    const int blockSize = FileSys::BufferSize();
    SentDigest digest(client->call.GetServerLevel() > kLevelDigestInConfirm ? md5 : nullptr, size);
    int64_t sent = 0;
    while (!Broken(client)) {
        StrBuf* data = client->call.MakeVar("data");
        char* at = data->Alloc(blockSize);
        const int n = file->Read(at, blockSize, e);
        data->SetLength(data->Length() - blockSize + (n > 0 ? n : 0));
        if (e->Test()) {
            client->call.DoClear();
            if (progress)
                progress->Increment(0, 2);
            return;
        }
        if (n <= 0) {
            client->call.DoClear();
            if (progress)
                progress->Position(static_cast<int>(size / 1024), 1);
            return;
        }
        sent += n;
        if (progress)
            progress->Position(static_cast<int>(sent / 1024), 0);
        digest.Add(at, n);
        client->transfers.sendFileBytes += n;
        client->call.SetVar("handle", *r.handle);
        client->call.Invoke(r.write->Text());
    }
}

// The client's chunk map, in pieces, to the server's "chunkMapWrite"; it
// feeds md5 with the file's content on the way.
bool SendChunkMap(ClientServices* client, const SendRequest& r, ChunkMap& map, MD5* md5, Error* e)
{
    DepotVars depot;
    if (!depot.Read(client, e))
        return false;
    std::unique_ptr<FileSys> file(client->workspace.MakeFileForPath(*r.path, FST_BINARY, nullptr, e));
    if (!file)
        return false;
    file->Open(FOM_READ, e);
    if (!e->Test())
        map.Create(file.get(), e, md5);
    const int64_t size = file->GetSize();
    Error closing;
    file->Close(&closing);
    if (e->Test())
        return false;

    const StrBuf& text = map.Stored();
    StrBuf mapDigest;
    MD5 whole;
    whole.Update(text);
    whole.Final(mapDigest);
    const int piece = FileSys::BufferSize();
    for (int at = 0; at < text.Length(); at += piece) {
        const int n = std::min(piece, text.Length() - at);
        client->call.SetVar("data", StrPtr(text.Text() + at, n));
        depot.SetAll(client);
        if (at + n >= text.Length()) {
            client->call.SetVar("fileSize", StrDecimal(size));
            client->call.SetVar("digest", mapDigest);
        }
        client->call.Invoke(r.chunkMapWrite->Text());
    }
    return true;
}

// The listed chunks to the server's "chunkWrite".
void SendChunks(ClientServices* client, FileSys* file, const SendRequest& r, ChunkVArray* chunks, Error* e)
{
    if (!chunks)
        return;
    DepotVars depot;
    if (!depot.Read(client, e))
        return;
    const int count = chunks->Count();
    auto progress = MakeProgress(client, count, *r.path, UNITS_CHUNKS, count);
    for (int i = 0; i < count && !Broken(client); ++i) {
        const ChunkMapEntry* chunk = chunks->Entry(i);
        file->Seek(static_cast<int64_t>(chunk->offset), e);
        if (e->Test())
            return;
        StrBuf* data = client->call.MakeVar("data");
        char* at = data->Alloc(static_cast<unsigned>(chunk->length));
        const int n = file->Read(at, static_cast<int>(chunk->length), e);
        if (e->Test() || n != static_cast<int>(chunk->length)) {
            client->call.DoClear();
            return;
        }
        depot.SetFour(client);
        client->call.SetVar("offset", StrDecimal(static_cast<int64_t>(chunk->offset)));
        client->call.SetVar("size", StrDecimal(static_cast<int64_t>(chunk->length)));
        client->call.SetVar("hash", chunk->digest);
        client->call.SetVar("hashType", "0");
        client->call.SetVar("compression", "0");
        client->call.SetVar("chunkToken", depot.chunkToken);
        client->call.SetVar("handle", *r.handle);
        client->call.SetVar("index", depot.index);
        client->call.Invoke(r.chunkWrite->Text());
        client->transfers.sendFileBytes += n;
        if (progress)
            progress->Position(i + 1, e->Test() ? 2 : 0);
    }
    if (progress)
        progress->Position(count, 1);
}

// The roads a send can take. "chunkMapWrite" is ignored below the minimum
// size or with the threshold at 0; the chunked road needs both functions,
// both tunables and the server's map.
struct Road {
    bool sendMap = false;
    bool chunked = false;
};

// Whether the server's map is there to be read: a whole "chunkMap", or the
// handle of a variable that arrived in pieces. An unknown handle, or one
// that holds something else, ends the transfer with e set; a handle whose
// pieces failed leaves the road closed.
bool ServerMapAvailable(ClientServices* client, Error* e)
{
    const StrPtr* handleName = client->call.GetVar("chunkMapHandle");
    if (!handleName)
        return client->call.GetVar("chunkMap") != nullptr;
    const ClientVarHandle* var = ClientVarHandle::Find(client->transfers.Handles(), *handleName, e);
    return var && !var->IsFailed();
}

Road ChooseRoad(ClientServices* client, const SendRequest& r, int64_t size, Error* e)
{
    const int64_t minSize = Tunables::Get(TUN_NET_DELTA_TRANSFER_MINSIZE);
    const int64_t threshold = Tunables::Get(TUN_NET_DELTA_TRANSFER_THRESHOLD);
    Road road;
    road.sendMap = r.chunkMapWrite && threshold && size >= minSize;
    road.chunked = road.sendMap && r.chunkWrite && minSize && ServerMapAvailable(client, e);
    return road;
}

// A map that came in pieces waits in the handle table until a send reads
// it (Client::GetChunkMap deletes it then). One that this send leaves
// unread goes when the handler ends, so that a submit of many files never
// fills the table with maps nobody will read.
class UnreadMapRelease {
public:
    explicit UnreadMapRelease(ClientServices* client) : client(client)
    {
        if (const StrPtr* name = client->call.GetVar("chunkMapHandle")) {
            handleName.Set(*name);
            named = true;
        }
    }
    ~UnreadMapRelease()
    {
        HandleEntry* entry = named ? client->transfers.Handles().Find(handleName, nullptr) : nullptr;
        if (entry)
            delete dynamic_cast<ClientVarHandle*>(entry->handle);
    }
    UnreadMapRelease(const UnreadMapRelease&) = delete;
    UnreadMapRelease& operator=(const UnreadMapRelease&) = delete;

private:
    ClientServices* client;
    StrBuf handleName;
    bool named = false;
};

// The chunked road: the chunks of ours that the server's map lacks, when
// few enough of them are; false when the file should go whole. A server map
// that cannot be read is false with its error set, which ends the transfer:
// the file would be declined with that error after a whole send anyway.
bool SendByChunks(ClientServices* client, FileSys* file, const SendRequest& r, ChunkMap& ours, Error* e)
{
    std::unique_ptr<ChunkMap> serverMap(client->transfers.GetChunkMap(e));
    if (!serverMap)
        return false;
    Error listing;
    std::unique_ptr<ChunkVArray> missing(ours.MissingChunks(*serverMap, &listing));
    if (listing.Test())
        missing.reset();
    const uint64_t needed = missing ? static_cast<uint64_t>(missing->Count()) : ours.GetCount();
    if (!ours.UseDelta(needed, nullptr, true))
        return false;
    SendChunks(client, file, r, missing.get(), e);
    return true;
}

}  // namespace

void clientSendFile(ClientServices& client, Error* e)
{
    client.session.PrepareTranslation();
    const UnreadMapRelease unreadMap(&client);
    const SendRequest r = ReadRequest(&client, e);
    if (e->Test()) {
        if (!e->IsFatal())
            client.call.ReportHandlerError(e);
        return;
    }

    std::unique_ptr<FileSys> file(client.workspace.OpenFile(StrBuf(*r.path), client.call.GetVar("type"), e));
    if (e->Test())
        return;
    if (!file) {
        client.call.SendReply(r.open->Text());
        client.call.SendReply(r.decline->Text());
        return;
    }
    if (r.skipDigestCheck) {
        SkipDigestCheck(&client, file.get(), r);
        return;
    }

    const int64_t modTime = file->StatModeTime();
    MD5 md5;
    const char* sameName = "digest";
    const StrBuf same = SameDigest(&client, file.get(), r, sameName);
    if (same.Length()) {
        client.call.SetVar("status", "same");
        client.call.SetVar(sameName, same);
        client.call.SendReply(r.confirm->Text());
        UnchangedStep(file.get(), r, e);
        client.call.ReportHandlerError(e);
        return;
    }

    const int level = client.call.GetServerLevel();
    if (level < kLevelTimeInOpen && modTime)
        client.call.SetVar("time", StrDecimal(modTime));
    file->SetCharSetCvt(nullptr);
    file->Open(FOM_READ, e);
    int64_t size = 0;
    if (!e->Test()) {
        size = file->GetSize();
        client.call.SetVar("fileSize", StrDecimal(size));
    }
    ++client.transfers.sendFileCount;
    client.call.SendReply(r.open->Text());

    const Road road = e->Test() ? Road() : ChooseRoad(&client, r, size, e);
    bool chunked = false;
    int64_t sentBytes = 0;
    if (!e->Test()) {
        file->SetCharSetCvt(client.session.ContentConverter(ClientSession::TO_UTF8));
        ChunkMap ours;
        const bool md5Fed = road.sendMap && SendChunkMap(&client, r, ours, &md5, e);
        if (road.chunked && md5Fed) {
            chunked = SendByChunks(&client, file.get(), r, ours, e);
            if (chunked)
                sentBytes = size;
        }
        if (!chunked && !e->Test()) {
            const int64_t before = client.transfers.sendFileBytes;
            SendBlocks(&client, file.get(), r, size, md5Fed ? nullptr : &md5, e);
            sentBytes = client.transfers.sendFileBytes - before;
        }
    }

    Error closing;
    file->Close(&closing);
    if (!e->Test())
        PermsStep(&client, file.get(), r, e);
    file.reset();

    if (level > kLevelDigestInConfirm) {
        if (level > kLevelSizeInConfirm)
            client.call.SetVar("fileSize", StrDecimal(sentBytes));
        StrBuf digest;
        md5.Final(digest);
        client.call.SetVar("digest", digest);
        if (modTime)
            client.call.SetVar("time", StrDecimal(modTime));
        if (chunked) {
            client.call.SetVar("chunking", "");
            if (r.index)
                client.call.SetVar("index", *r.index);
        }
    }
    client.call.SendReply(e->Test() ? r.decline->Text() : r.confirm->Text());
    client.call.ReportHandlerError(e);
}
