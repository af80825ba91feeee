/*
 * Builds, checks, stores and walks a binary map of a file's content-defined chunks, and compares
 * two maps to find which chunks must be sent. Create streams the file through the chunker into a
 * handler that packs entries and hashes them on the way. The map bytes, whether built, copied or
 * read from disk, pass through Check, which also sets the count and the trailing digest. NextEntry
 * decodes entries through one cursor and offset held in the object, so the methods that walk the
 * map reset these before and after, and a caller's own walk does not survive them.
 */
#include "client/transfer/chunkmap.h"

#include <algorithm>
#include <climits>
#include <cstring>
#include <memory>

#include "client/transfer/chunker.h"
#include "support/files/blake3.h"
#include "support/files/digest.h"
#include "support/base/error.h"
#include "support/env/errorlog.h"
#include "support/files/filesys.h"
#include "client/connection/msgs_client.h"
#include "support/base/strutil.h"
#include "support/base/tunables.h"

namespace {

inline uint32_t Load32(const char* p)
{
    // Read as unsigned: a plain char of 0x80 or more could be sign-extended and spoil the higher
    // bytes. Bytes 10 27 00 00 (hexadecimal) give 10000.
    const unsigned char* u = reinterpret_cast<const unsigned char*>(p);
    return uint32_t(u[0]) | uint32_t(u[1]) << 8 | uint32_t(u[2]) << 16 | uint32_t(u[3]) << 24;
}

inline void Store32(char* p, uint32_t v)
{
    for (int i = 0; i < 4; i++)
        p[i] = static_cast<char>(v >> (8 * i));
}

// Collects entries and moves them into the map, and through the running
// hasher, in batches.
class ChunkHandler {
public:
    static constexpr int BatchEntries = 9999;

    ChunkHandler(StrBuf& map, Blake3Hasher& running, MD5* md5) : map(map), running(running), md5(md5)
    {
        batch.reset(new char[BatchBytes]);
    }

    void operator()(const unsigned char* bytes, size_t length)
    {
        // Flushing on the call after the batch fills guarantees a free slot here, but leaves the
        // last batch, full or not, for the caller to flush.
        if (waiting == BatchEntries)
            Flush();
        char* entry = batch.get() + waiting * ChunkMap::EntryLen;
        Store32(entry, static_cast<uint32_t>(length));
        Blake3Hasher::Digest(bytes, length, reinterpret_cast<unsigned char*>(entry + 4));
        waiting++;
        total++;
        if (md5)
            md5->Update(reinterpret_cast<const char*>(bytes), static_cast<int>(length));
    }

    // The map and the hasher get the same bytes in the same order, so the running digest equals
    // the one Check later computes over the finished map.
    void Flush()
    {
        int n = waiting * ChunkMap::EntryLen;
        map.Append(batch.get(), n);
        running.Update(batch.get(), n);
        waiting = 0;
    }

    uint64_t Total() const { return total; }

private:
    // Must hold BatchEntries whole entries: 9999 * 36 = 359964 bytes, which fits.
    static constexpr int BatchBytes = 360000;

    StrBuf& map;
    Blake3Hasher& running;
    MD5* md5;
    std::unique_ptr<char[]> batch;
    int waiting = 0;
    uint64_t total = 0;
};

const ChunkMapEntry* AsEntry(const void* p) { return static_cast<const ChunkMapEntry*>(p); }

std::unique_ptr<FileSys> BinaryFile(const StrPtr& path)
{
    std::unique_ptr<FileSys> file = FileSys::CreatePtr(FST_BINARY);
    file->Set(path);
    return file;
}

}  // namespace

// ---- ChunkVTree, ChunkVArray ----

int ChunkVTree::Compare(const void* a, const void* b) const
{
    // Only the digest text counts, so entries with different lengths or offsets are equal when
    // their digests are. MakeTree and MissingChunks rely on this to look up by content.
    return std::strcmp(AsEntry(a)->digest.Text(), AsEntry(b)->digest.Text());
}

void* ChunkVTree::Copy(const void* key) const { return new ChunkMapEntry(*AsEntry(key)); }

void ChunkVTree::Delete(void* element) const { delete static_cast<ChunkMapEntry*>(element); }

void ChunkVTree::Describe(void* element, StrBuf& out) const { out.Set(AsEntry(element)->digest); }

ChunkVArray::~ChunkVArray()
{
    for (int i = 0; i < Count(); i++)
        Destroy(Get(i));
}

int ChunkVArray::Compare(const void* a, const void* b) const
{
    return std::strcmp(AsEntry(a)->digest.Text(), AsEntry(b)->digest.Text());
}

void ChunkVArray::Destroy(void* element) const { delete static_cast<ChunkMapEntry*>(element); }

// ---- ChunkMap ----

ChunkMap::ChunkMap(const StrPtr& stored, Error* e)
{
    map.Set(stored);
    Check("CopyBuf", StrPtr::Empty, e);
}

void ChunkMap::Create(FileSys* file, Error* e, MD5* md5)
{
    // The caller's position is saved before the rewind and restored once the map is built. If the
    // rewind fails, the previous map is left untouched.
    int64_t position = file->Tell();
    file->Seek(0, e);
    if (e->Test())
        return;

    map.Clear();
    Blake3Hasher running;
    map.AppendChar(static_cast<char>(version));
    running.Update(map.Text(), HeaderLen);

    ChunkHandler handler(map, running, md5);
    // A failed read ends the input like the end of the file; the map of
    // what was read is still completed and the error stays set.
    auto source = [file, e](unsigned char* buf, int size) {
        if (e->Test())
            return 0;
        int n = file->Read(reinterpret_cast<char*>(buf), size, e);
        return n < 0 ? 0 : n;
    };
    ChunkerTmpl chunker(source, handler);
    chunker.Run();
    // Has to come before Finalize and the append of the digest; otherwise the entries still
    // waiting would be absent from both the map and its digest.
    handler.Flush();
    count = handler.Total();

    unsigned char digest[DigestLen];
    running.Finalize(digest);
    map.Append(reinterpret_cast<const char*>(digest), DigestLen);

    file->Seek(position, e);
    // Besides validating, this fills the trailer that GetDigest returns; the digest appended above
    // goes only into the map bytes.
    Check("Create", StrPtr::Empty, e);
}

void ChunkMap::CreateFromPath(const StrPtr& path, Error* e)
{
    std::unique_ptr<FileSys> file = BinaryFile(path);
    file->Open(FOM_READ, e);
    if (e->Test())
        return;
    Create(file.get(), e, nullptr);
    file->Close(e);
}

void ChunkMap::Read(const StrPtr& path, Error* e)
{
    std::unique_ptr<FileSys> file = BinaryFile(path);
    file->Open(FOM_READ, e);
    if (e->Test())
        return;

    map.Clear();
    int64_t size = file->GetSize();
    int got = -1;
    if (size >= 0 && size <= INT_MAX - 1) {
        // An empty file skips the read and gives got = 0, which matches its size; Check then
        // refuses it for its minimum size.
        got = size ? file->Read(map.Alloc(static_cast<unsigned>(size)), static_cast<int>(size), e) : 0;
        map.SetLength(got > 0 ? got : 0);
        map.Terminate();
    }
    if (got != size)
        e->SetSystemError("ChunkMap::Read", "short");
    else
        Check("disk", path, e);
    file->Close(e);
}

void ChunkMap::Write(const StrPtr& path, Error* e)
{
    std::unique_ptr<FileSys> target = BinaryFile(path);
    std::unique_ptr<FileSys> temp = FileSys::CreatePtr(FST_BINARY);
    temp->CreateTempFile(path.Text(), e);
    if (e->Test())
        return;
    temp->Write(map.Text(), map.Length(), e);
    temp->perms = FPM_RW;
    temp->Close(e);
    if (e->Test())
        return;

    // A map that cannot be put in place only costs a later transfer its
    // delta; the temporary goes with its file object.
    Error renameError;
    // Uses its own Error, so a failed rename is logged while e stays clear: the caller cannot tell
    // from e that the map was not put in place.
    temp->Rename(target.get(), &renameError);
    if (renameError.Test()) {
        ErrorLogger::Report(renameError);
        return;
    }
    target->Chmod(FPM_RO, e);
}

bool ChunkMap::Check(const char* source, const StrPtr& file, Error* e)
{
    const char* reason = nullptr;
    int length = map.Length();
    const unsigned char* bytes = reinterpret_cast<const unsigned char*>(map.Text());
    // Tested first so that the subtraction below cannot go negative. The smallest valid map is 33
    // bytes, a header and a digest with no entries; 69 bytes hold one entry, and 70 leave a
    // remainder and are refused.
    if (length <= DigestLen) {
        reason = "minimum size";
    } else if ((length - HeaderLen - DigestLen) % EntryLen) {
        reason = "bad chunk space";
    } else if (bytes[0] != version) {
        reason = "unsupported version!";
    } else {
        std::memcpy(trailer, bytes + length - DigestLen, DigestLen);
        unsigned char digest[DigestLen];
        Blake3Hasher::Digest(bytes, length - DigestLen, digest);
        if (std::memcmp(digest, trailer, DigestLen))
            reason = "digest mismatch!";
    }
    if (reason) {
        e->Set(MsgClient::ChunkMapFormat) << source << file << reason;
        return false;
    }
    // Reached only when every test passed; a refused map leaves the earlier count standing. For
    // 105 bytes, (105 - 33) / 36 gives 2.
    count = static_cast<uint64_t>(length - HeaderLen - DigestLen) / EntryLen;
    return true;
}

bool ChunkMap::NextEntry(ChunkMapEntry& entry)
{
    // Stops where the trailing digest begins. In a 69-byte map, cursor 1 gives 33 < 69 and an
    // entry is read; cursor 37 gives 69 and the walk ends.
    if (!map.Length() || cursor + DigestLen >= map.Length())
        return false;
    const char* p = map.Text() + cursor;
    entry.length = Load32(p);
    // Offsets are not stored but summed from the lengths before: chunks of 10 and 20 bytes get
    // offsets 0 and 10, and the walk ends with offset 30.
    entry.offset = offset;
    offset += entry.length;
    entry.digest.Clear();
    StrUtil::BytesToHex(p + 4, DigestLen, entry.digest);
    cursor += EntryLen;
    return true;
}

void ChunkMap::GetDigest(StrBuf& out) const { StrUtil::BytesToHex(trailer, DigestLen, out); }

uint64_t ChunkMap::TotalSize()
{
    ChunkMapEntry entry;
    ResetWalk();
    while (NextEntry(entry)) {
    }
    // After the last entry the running offset is the sum of all lengths.
    uint64_t total = offset;
    ResetWalk();
    return total;
}

bool ChunkMap::Describes(FileSys* file, uint64_t& at, Error* e)
{
    std::unique_ptr<char[]> block(new char[FileSys::BufferSize()]);
    // Reads a chunk's length into the hasher; false when the file ends first.
    auto readInto = [&](Blake3Hasher& hasher, uint64_t length) {
        while (length && !e->Test()) {
            const int want = static_cast<int>(std::min<uint64_t>(length, FileSys::BufferSize()));
            const int n = file->Read(block.get(), want, e);
            // End of file and a failed read both end up here; only e tells them apart, so a caller
            // of Describes should test e before taking false as a difference.
            if (n <= 0)
                return false;
            hasher.Update(block.get(), static_cast<size_t>(n));
            length -= static_cast<uint64_t>(n);
        }
        return !e->Test();
    };
    bool same = true;
    ChunkMapEntry entry;
    StrBuf digest;
    ResetWalk();
    while (same && NextEntry(entry)) {
        Blake3Hasher hasher;
        unsigned char bytes[DigestLen];
        same = readInto(hasher, entry.length);
        if (same) {
            hasher.Finalize(bytes);
            digest.Clear();
            StrUtil::BytesToHex(bytes, DigestLen, digest);
            same = digest == entry.digest;
        }
        if (!same)
            at = entry.offset;
    }
    // All chunks matched, so one more readable byte means the file is longer than the map.
    if (same && !e->Test() && file->Read(block.get(), 1, e) > 0) {
        same = false;
        at = offset;
    }
    ResetWalk();
    return same && !e->Test();
}

ChunkVTree* ChunkMap::MakeTree(Error* e)
{
    auto* tree = new ChunkVTree;
    ChunkMapEntry entry;
    ResetWalk();
    // With a repeated digest the last entry wins: equal chunks at 0 and 500 leave offset 500. The
    // caller owns the tree, which may be partial if e is set.
    while (!e->Test() && NextEntry(entry))
        tree->Put(&entry, e, VVarTree::InsertOrReplace);
    ResetWalk();
    return tree;
}

ChunkVArray* ChunkMap::MissingChunks(ChunkMap& other, Error* e)
{
    std::unique_ptr<ChunkVTree> known(other.MakeTree(e));
    auto* missing = new ChunkVArray;
    ChunkMapEntry entry;
    ResetWalk();
    while (!e->Test() && NextEntry(entry)) {
        if (known->Get(&entry))
            continue;
        // Recording the entry as known makes later repeats skip it. With chunks A B B C here and
        // only A in the other map, the result is B and C, B with its first offset.
        known->Put(&entry, e, VVarTree::InsertOnly);
        missing->Put(new ChunkMapEntry(entry));
    }
    ResetWalk();
    return missing;
}

bool ChunkMap::UseDelta(uint64_t needed, StrBuf* message, bool transfer) const
{
    uint64_t threshold = static_cast<uint64_t>(
        Tunables::Get(transfer ? TUN_NET_DELTA_TRANSFER_THRESHOLD : TUN_NET_DELTA_RPL_THRESHOLD));
    if (!threshold) {
        if (message)
            message->Set("net.delta.transfer.threshold=0");
        return false;
    }
    // The threshold is the highest percentage of chunks that may be needed. Multiplying out avoids
    // rounding: with threshold 33 and 1 of 3 chunks needed, 99 >= 100 fails, though the rounded
    // percentage in the message reads 33/33.
    if (threshold * count >= 100 * needed)
        return true;
    if (message) {
        // Callers ask an empty map only with 0; never divide by its 0 anyway.
        message->Append("net.delta.transfer.threshold set/actual ");
        message->AppendInt64(static_cast<int64_t>(threshold));
        message->Append("/");
        message->AppendInt64(static_cast<int64_t>(count ? 100 * needed / count : 100));
    }
    return false;
}
