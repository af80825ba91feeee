// Chunked (delta) receiving: "client-ChunkMap" compares the server's chunk
// map with the workspace file and names the chunks the client lacks,
// "client-WriteFileChunks" builds the new file from the chunks the client
// has and those that arrive, and "client-WriteVarPartial" assembles a
// variable too large for one message.
#include "client/transfer/clientchunks.h"

#include <cinttypes>
#include <cstdlib>
#include <memory>

#include "client/transfer/chunkmap.h"
#include "client/connection/client.h"
#include "client/connection/clientdispatch.h"
#include "client/transfer/clientfile.h"
#include "client/connection/clientfiletype.h"
#include "support/base/debug.h"
#include "support/files/digest.h"
#include "support/base/error.h"
#include "support/files/filesys.h"
#include "client/connection/msgs_client.h"
#include "support/base/msgs_os.h"
#include "support/base/timer.h"
#include "support/base/tunables.h"

// --- The handle objects ---

ClientTempFiles::ClientTempFiles() = default;
ClientTempFiles::~ClientTempFiles() = default;

std::unique_ptr<FileSys> ClientTempFiles::Take(const StrPtr& path)
{
    const int* index = byPath.Find(path);
    if (!index || *index < 0 || *index >= static_cast<int>(files.size()))
        return nullptr;
    std::unique_ptr<FileSys> taken = std::move(files[*index]);
    byPath.Put(path, -1, nullptr);
    return taken;
}

CDCStats::~CDCStats()
{
    if (DebugLevel(DT_DLTXFER) < 3)
        return;
    const int64_t saved = fileBytes - chunkMapBytes - chunkBytes;
    StrBuf seconds;
    Timer::FormatSeconds(seconds, static_cast<int>(time));
    DebugOutput::Printf("Delta Transfer stats:\n");
    DebugOutput::Printf("files/chunkmaps/chunks count+bytes:\n");
    DebugOutput::Printf("%d+%" PRId64 " %d+%" PRId64 " %d+%" PRId64 "\n", files, fileBytes, chunkMaps, chunkMapBytes,
                        chunks, chunkBytes);
    DebugOutput::Printf("%" PRId64 " %s bytes transferred\n", saved < 0 ? -saved : saved, saved > 0 ? "fewer" : "more");
    DebugOutput::Printf("Processing time: %ss\n", seconds.Text());
}

bool ClientVarHandle::Store(int64_t offset, const StrPtr& piece)
{
    const int64_t length = piece.Length();
    if (offset < 0 || offset > size || length > size - offset)
        return false;
    if (length)
        Overwrite(offset, piece);
    else
        pieces.emplace(offset, StrBuf());
    total += length;
    ++received;
    data.Clear();
    return true;
}

void ClientVarHandle::Overwrite(int64_t offset, const StrPtr& piece)
{
    // Stored pieces never overlap: what the new piece covers is cut out of
    // them, keeping their parts before and after it.
    const int64_t end = offset + piece.Length();
    auto keepTail = [&](const StrBuf& old, int64_t oldStart) {
        const int64_t oldEnd = oldStart + old.Length();
        if (oldEnd > end)
            pieces[end].Set(old.Text() + (end - oldStart), static_cast<int>(oldEnd - end));
    };
    auto next = pieces.lower_bound(offset);
    if (next != pieces.begin()) {
        auto before = std::prev(next);
        if (before->first + before->second.Length() > offset) {
            keepTail(before->second, before->first);
            before->second.SetLength(static_cast<int>(offset - before->first));
            before->second.Terminate();
        }
    }
    for (next = pieces.lower_bound(offset); next != pieces.end() && next->first < end;) {
        keepTail(next->second, next->first);
        next = pieces.erase(next);
    }
    pieces[offset] = StrBuf(piece);
}

ClientVarHandle* ClientVarHandle::Find(HandleTable& handles, const StrPtr& name, Error* e)
{
    LastChance* handle = handles.Get(name, e);
    if (!handle)
        return nullptr;
    auto* found = dynamic_cast<ClientVarHandle*>(handle);
    if (!found)
        e->Set(MsgOs::NoSuchHandle) << name;
    return found;
}

const StrBuf& ClientVarHandle::Data()
{
    if (data.Length())
        return data;
    // The pieces that run on from the start; anything after a gap is left
    // out, so the reader sees a short (and therefore invalid) variable.
    int64_t end = 0;
    for (const auto& [offset, piece] : pieces) {
        if (offset != end)
            break;
        data.Append(piece);
        end += piece.Length();
    }
    return data;
}

void SetMapMismatch(const StrPtr& path, uint64_t offset, Error* e)
{
    StrBuf at;
    at << static_cast<int64_t>(offset);
    e->Set(MsgClient::ChunkMapMismatch) << path << at;
}

// --- Client support ---

ChunkMap* TransferState::GetChunkMap(Error* e)
{
    const StrPtr* handleName = connection.GetVar("chunkMapHandle");
    const StrPtr* text = connection.GetVar("chunkMap");
    if (!handleName && !text) {
        connection.GetVar("chunkMap", e);
        return nullptr;
    }
    std::unique_ptr<ChunkMap> map;
    if (!handleName) {
        map = std::make_unique<ChunkMap>(*text, e);
        return e->Test() ? nullptr : map.release();
    }
    const StrBuf name(*handleName);
    ClientVarHandle* var = ClientVarHandle::Find(Handles(), name, e);
    if (!var)
        return nullptr;
    std::unique_ptr<ClientVarHandle> used(var);
    map = std::make_unique<ChunkMap>(var->Data(), e);
    return e->Test() ? nullptr : map.release();
}

CDCStats* TransferState::GetCdcStats(Error* e)
{
    const StrView name("cdcStats");
    if (auto* stats = dynamic_cast<CDCStats*>(Handles().Get(name, nullptr)))
        return stats;
    auto* stats = new CDCStats;
    Handles().Install(name, stats, e);
    if (e->Test()) {
        delete stats;
        return nullptr;
    }
    return stats;
}

ClientTempFiles* TransferState::GetClientTempFiles(Error* e, int create)
{
    const StrView name("clientTempFiles");
    if (auto* temps = dynamic_cast<ClientTempFiles*>(Handles().Get(name, nullptr)))
        return temps;
    if (!create)
        return nullptr;
    auto* temps = new ClientTempFiles;
    Handles().Install(name, temps, e);
    if (e->Test()) {
        delete temps;
        return nullptr;
    }
    return temps;
}

// --- "client-ChunkMap" ---

namespace {

StrBuf Lowered(const StrPtr& hex)
{
    StrBuf out(hex);
    for (int i = 0; i < out.Length(); ++i)
        out.Text()[i] = static_cast<char>(StrPtr::Fold(static_cast<unsigned char>(out[i])));
    return out;
}

struct ChunkMapRequest {
    StrBuf path, index, confirm;
    bool hasConfirm = false;
    // The file's type when the server names it.
    bool hasType = false;
    FileSysType type = FST_BINARY;

    void Reply(ClientServices* client) const
    {
        if (hasConfirm)
            client->call.SendReply(confirm.Text());
    }
};

// Keeps the server's map in a temporary file until the file's chunks come.
bool KeepServerMap(ClientServices* client, const ChunkMapRequest& req, ChunkMap& serverMap, Error* e)
{
    ClientTempFiles* temps = client->transfers.GetClientTempFiles(e, 1);
    if (!temps)
        return false;
    std::unique_ptr<FileSys> temp = FileSys::CreatePtr(FST_BINARY);
    temps->byPath.Put(req.path, static_cast<int>(temps->files.size()), e);
    if (e->Test())
        return false;
    FileSys* kept = temp.get();
    temps->files.push_back(std::move(temp));
    kept->CreateTempFile(nullptr, e);
    if (!e->Test())
        kept->Write(serverMap.Stored().Text(), serverMap.Stored().Length(), e);
    kept->perms = FPM_RW;
    kept->Close(e);
    return !e->Test();
}

// Sends the digests of the missing chunks, packed into messages of about the
// file buffer size; the last message carries the MD5 of every digest text.
void SendMissing(ClientServices* client, const ChunkMapRequest& req, ChunkVArray& missing)
{
    const int total = missing.Count();
    const int perMessage = std::max(1, FileSys::BufferSize() / (2 * ChunkMap::DigestLen));
    MD5 all;
    for (int first = 0; first < total; first += perMessage) {
        const int count = std::min(perMessage, total - first);
        StrBuf data;
        for (int i = first; i < first + count; ++i) {
            const StrBuf hex = Lowered(missing.Entry(i)->digest);
            all.Update(hex);
            data.Append(hex);
        }
        client->call.SetVar("data", data);
        if (first + count == total) {
            StrBuf digest;
            all.Final(digest);
            client->call.SetVar("digest", digest);
        }
        client->call.SetVar(StrView("total"), total);
        client->call.SetVar(StrView("count"), count);
        client->call.SetVar("status", "exists");
        client->call.SetVar("index", req.index);
        req.Reply(client);
    }
}

// Which chunks a file holds tells the server of its content, so only a file
// the client may write is looked at; otherwise the refusal is the reason
// (the open of the file that follows reports it).
bool MayLookAt(ClientServices* client, const StrPtr& path, StrBuf& reason)
{
    std::unique_ptr<FileSys> probe = FileSys::CreatePtr(FST_BINARY);
    Error refused;
    probe->SetChecked(path, &refused);
    if (!refused.Test())
        client->workspace.CheckPermittedPath(probe.get(), &refused, 0);
    if (refused.Test())
        refused.Fmt(reason, EF_NEWLINE);
    return !refused.Test();
}

// Answers with the chunks the client lacks; false with a reason (or none,
// then e says why) when it cannot. The map is kept for the file's chunks
// only when it is taken.
bool AnswerDelta(ClientServices* client, const ChunkMapRequest& req, ChunkMap& serverMap, StrBuf& reason, Error* e)
{
    if (!Tunables::Get(TUN_NET_DELTA_TRANSFER_MINSIZE) || !Tunables::Get(TUN_NET_DELTA_TRANSFER_THRESHOLD)) {
        reason.Set("Delta Transfer disabled");
        return false;
    }
    if (!MayLookAt(client, req.path, reason))
        return false;
    // Chunks are placed by offset in the bytes as stored: content that the
    // client translates (line ends, character sets, forks, compression)
    // comes whole.
    if (req.hasType && !WrittenAsIs(req.type)) {
        reason.Set("translated");
        return false;
    }
    if (!FileSys::Exists(req.path.Text())) {
        reason.Set("missing");
        return false;
    }
    ChunkMap local;
    local.CreateFromPath(req.path, e);
    if (e->Test())
        return false;
    std::unique_ptr<ChunkVArray> missing(serverMap.MissingChunks(local, e));
    if (e->Test())
        return false;
    if (missing->Count() && !serverMap.UseDelta(static_cast<uint64_t>(missing->Count()), &reason, true))
        return false;
    if (!KeepServerMap(client, req, serverMap, e))
        return false;
    if (!missing->Count()) {
        client->call.SetVar("status", "same");
        client->call.SetVar("index", req.index);
        req.Reply(client);
        return true;
    }
    SendMissing(client, req, *missing);
    return true;
}

// A map asked anew replaces the one kept for the path: one that is declined
// leaves none, so that chunks sent for it all the same fail the file.
void ForgetServerMap(ClientServices* client, const StrPtr& path)
{
    Error none;
    if (ClientTempFiles* temps = client->transfers.GetClientTempFiles(&none, 0))
        temps->Take(path);
}

}  // namespace

void clientChunkMap(ClientServices& client, Error* e)
{
    client.session.PrepareTranslation();
    ChunkMapRequest req;
    const StrPtr* path = client.session.PathDict()->GetVar("path", e);
    const StrPtr* index = client.call.GetVar("index", e);
    if (e->Test())
        return;
    req.path.Set(*path);
    req.index.Set(*index);
    if (const StrPtr* confirm = client.call.GetVar("confirm")) {
        req.confirm.Set(*confirm);
        req.hasConfirm = true;
    }
    if (const StrPtr* code = client.call.GetVar("type")) {
        Error unknown;
        req.type = ParseServerFileType(code, &unknown);
        req.hasType = !unknown.Test();
    }

    const int level = DebugLevel(DT_DLTXFER);
    if (level == 5)
        DebugOutput::Printf("clientChunkMap: %s\n", req.path.Text());
    CDCStats* stats = level >= 1 ? client.transfers.GetCdcStats(e) : nullptr;
    if (level >= 1 && !stats)
        return;

    Timer timer;
    timer.Start();
    StrBuf reason;
    bool answered = false;
    ForgetServerMap(&client, req.path);
    std::unique_ptr<ChunkMap> serverMap(client.transfers.GetChunkMap(e));
    if (serverMap) {
        if (stats) {
            ++stats->chunkMaps;
            stats->chunkMapBytes += serverMap->Stored().Length();
        }
        answered = AnswerDelta(&client, req, *serverMap, reason, e);
    }
    if (!answered) {
        if (!reason.Length()) {
            if (e->Test())
                e->Fmt(reason, EF_NEWLINE);
            else
                reason.Set("Client error");
        }
        client.call.SetVar("index", req.index);
        client.call.SetVar("status", reason);
        req.Reply(&client);
        // Answered: the server sends the whole file, so the command goes on.
        client.call.ReportHandlerError(e);
    }
    if (stats)
        stats->time += timer.Time();
}

// --- "client-WriteFileChunks" ---

namespace {

void CountFile(CDCStats* stats, int64_t bytes)
{
    if (!stats)
        return;
    ++stats->files;
    stats->fileBytes += bytes;
}

// Notes an offset where the chunk of `digest` is to be written.
void AwaitChunk(ClientFile* cf, const StrPtr& digest, int64_t offset, Error* e)
{
    if (!cf->chunkPositions->Find(digest))
        ++cf->chunksAwaited;
    cf->chunkPositions->Add(digest, offset, e);
}

// The first chunk of a file (or the call that stands for none): lays the
// map taken for the path over the new file, copying every chunk the
// workspace copy holds into place and noting where the others go. False
// (with e clear) when no map was taken for the path.
bool StartAssembly(ClientServices* client, ClientFile* cf, const StrPtr& path, CDCStats* stats, Error* e)
{
    ClientTempFiles* temps = client->transfers.GetClientTempFiles(e, 0);
    std::unique_ptr<FileSys> kept = temps ? temps->Take(path) : nullptr;
    if (!kept)
        return false;
    auto serverMap = std::make_unique<ChunkMap>();
    serverMap->Read(*kept->Path(), e);
    kept.reset();
    if (e->Test())
        return true;
    CountFile(stats, static_cast<int64_t>(serverMap->TotalSize()));
    cf->chunkPositions = std::make_unique<StrIntsTree>();
    cf->assembly = std::move(serverMap);

    std::unique_ptr<FileSys> reader = FileSys::CreatePtr(FST_BINARY);
    reader->Set(*cf->origFile->Path());
    reader->Open(FOM_READ, e);
    if (e->Test())
        return true;
    ChunkMap local;
    local.Create(reader.get(), e, nullptr);
    std::unique_ptr<ChunkVTree> have(e->Test() ? nullptr : local.MakeTree(e));
    ChunkMapEntry entry;
    ChunkMap& map = *cf->assembly;
    map.ResetWalk();
    while (!e->Test() && map.NextEntry(entry)) {
        auto* at = have ? static_cast<ChunkMapEntry*>(have->Get(&entry)) : nullptr;
        if (at && at->length != entry.length)
            SetMapMismatch(*cf->origFile->Path(), entry.offset, e);
        else if (at)
            reader->CopyRange(static_cast<int64_t>(at->offset), static_cast<int64_t>(at->length), cf->file.get(),
                              static_cast<int64_t>(entry.offset), e);
        else
            AwaitChunk(cf, Lowered(entry.digest), static_cast<int64_t>(entry.offset), e);
    }
    map.ResetWalk();
    Error closing;
    reader->Close(&closing);
    return true;
}

// Writes a chunk at every offset its digest has in the map, once: a chunk
// the copy held, or one sent before, is not written again.
void PlaceChunk(ClientFile* cf, const StrPtr& hash, const StrPtr& data, Error* e)
{
    StrInts* where = cf->chunkPositions->Find(Lowered(hash));
    if (!where || where->positions.empty())
        return;
    for (const int64_t position : where->positions) {
        cf->file->Seek(position, e);
        if (!e->Test())
            cf->file->Write(data.Text(), data.Length(), e);
        if (e->Test())
            return;
    }
    where->positions.clear();
    --cf->chunksAwaited;
}

}  // namespace

void clientWriteFileChunks(ClientServices& client, Error* e)
{
    client.session.PrepareTranslation();
    const StrPtr* name = client.call.GetVar("handle", e);
    const StrPtr* pathVar = client.session.PathDict()->GetVar("path", e);
    ClientFile* cf = e->Test() ? nullptr : ClientFile::Find(client.transfers.Handles(), *name, e);
    if (e->Test() || !cf || cf->IsFailed()) {
        if (cf && e->Test())
            cf->SetError();
        client.call.ReportHandlerError(e);
        return;
    }
    const StrBuf path(*pathVar);
    // Chunks build on what stands there: a file whose open waited looks now.
    if (cf->deferred)
        ClientFile::OpenWaited(&client, cf, e);
    // Chunks seek: whatever was handed off to be written goes first.
    if (!e->Test())
        cf->SettleWrites(e);
    if (e->Test()) {
        cf->SetError();
        client.call.ReportHandlerError(e);
        return;
    }

    CDCStats* stats = nullptr;
    if (DebugLevel(DT_DLTXFER) >= 1 && !(stats = client.transfers.GetCdcStats(e))) {
        cf->SetError();
        client.call.ReportHandlerError(e);
        return;
    }
    Timer timer;
    timer.Start();

    const StrPtr* hash = client.call.GetVar("hash");
    const StrPtr* data = client.call.GetVar("data");
    const bool chunk = hash && data;
    if (chunk) {
        if (stats) {
            ++stats->chunks;
            stats->chunkBytes += data->Length();
        }
        client.transfers.recvFileBytes += data->Length();
    }
    // Chunks are placed by offset in the bytes as stored, so only content
    // that the file layer writes as it comes can be assembled from them,
    // and only over a map the client took. A call without a chunk stands for
    // none: the file is the map's chunks, all from the workspace copy.
    if (!NullSyncFlag()) {
        if (!cf->origFile || !cf->file)
            e->Set(MsgClient::ChunksWithoutCopy) << path;
        else if (!WrittenAsIs(cf->file->type))
            e->Set(MsgClient::ChunksForTranslatedType) << path;
        else if (!cf->chunkPositions && !StartAssembly(&client, cf, path, stats, e))
            e->Set(MsgClient::ChunksWithoutCopy) << path;
        if (!e->Test() && chunk)
            PlaceChunk(cf, *hash, *data, e);
    }

    if (e->Test()) {
        cf->SetError();
        client.call.ReportHandlerError(e);
    }
    if (stats)
        stats->time += timer.Time();
}

// --- "client-WriteVarPartial" ---

void clientWriteVarPartial(ClientServices& client, Error* e)
{
    const StrPtr* name = client.call.GetVar("handle", e);
    const StrPtr* data = client.call.GetVar("data", e);
    const StrPtr* offset = client.call.GetVar("offset", e);
    const StrPtr* size = client.call.GetVar("size", e);
    const StrPtr* sequence = client.call.GetVar("sequence", e);
    const StrPtr* count = client.call.GetVar("count", e);
    if (e->Test())
        return;

    LastChance* found = client.transfers.Handles().Get(*name, nullptr);
    auto* var = dynamic_cast<ClientVarHandle*>(found);
    if (found && !var) {
        // Another call's object goes by that name; it stays.
        e->Set(MsgClient::DataOutOfBounds);
        return;
    }
    if (!var) {
        const int64_t announced = size->Atoi64();
        var = new ClientVarHandle(static_cast<int>(count->Atoi64()), announced);
        if (announced < 0 || announced >= (int64_t{1} << 32)) {
            e->Set(MsgClient::DataOutOfBounds);
            var->SetError();
        }
        Error installed;
        client.transfers.Handles().Install(*name, var, &installed);
        if (installed.Test()) {
            delete var;
            e->Merge(installed);
            return;
        }
        if (e->Test())
            return;
    }
    if (var->IsFailed())
        return;
    const int64_t at = offset->Atoi64();
    const int64_t piece = sequence->Atoi64();
    if (var->expected >= var->received && var->expected >= piece && var->Store(at, *data))
        return;
    e->Set(MsgClient::DataOutOfBounds);
    var->SetError();
}
