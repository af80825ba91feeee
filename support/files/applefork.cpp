/*
 * Takes an AppleSingle or AppleDouble stream apart as it arrives, in pieces of whatever size, and
 * builds such a stream from separately written entries. AppleForkSplit is a state machine: Write
 * gathers the header and descriptors in one buffer, then turns each entry into BeginFork,
 * WriteFork and EndFork calls on a handler, and Done ends the stream. AppleForkCombine is itself a
 * handler, so a splitter can feed it; it grows a descriptor table beside the data and completes it
 * on the first Read. Handlers must be added before their entries arrive, and entries written
 * before that first Read.
 */
#include "support/files/applefork.h"

#include <cstring>

#include "support/base/error.h"
#include "support/files/filehelpers.h"
#include "support/files/filesys.h"
#include "support/base/msgs_support.h"

namespace {

uint32_t GetBE32(const char* p)
{
    // Plain char may be signed: a byte of 0x80 would widen to 0xFFFFFF80 and spoil the OR.
    const unsigned char* u = reinterpret_cast<const unsigned char*>(p);
    return (uint32_t(u[0]) << 24) | (uint32_t(u[1]) << 16) | (uint32_t(u[2]) << 8) | u[3];
}

void PutBE32(char* p, uint32_t v)
{
    // The shifts run 24, 16, 8, 0, so 300 is stored as 0, 0, 1, 44.
    for (int i = 0; i < 4; ++i)
        p[i] = static_cast<char>(v >> (24 - 8 * i));
}

constexpr char kMagicSingle[4] = {0, 5, 0x16, 0};
constexpr char kMagicDouble[4] = {0, 5, 0x16, 7};
constexpr char kVersion[4] = {0, 2, 0, 0};

enum SplitState { S_HEADER, S_DESCRIPTORS, S_NEXT, S_ENTRY };

}  // namespace

void AppleForkSplit::AddHandler(AppleFork* handler)
{
    if (handlerCount < 5)
        handlers[handlerCount++] = handler;
}

void AppleForkSplit::Reset()
{
    // Registrations go too, so handlers have to be added again before another stream is parsed.
    handlerCount = 0;
    header.Clear();
    need = kHeaderSize;
    entryCount = 0;
    entryIndex = 0;
    current = nullptr;
    state = S_HEADER;
}

// Moves up to `need` bytes into header; the bytes still missing.
int AppleForkSplit::Gather(const char*& data, int& length)
{
    int take = need < length ? static_cast<int>(need) : length;
    header.Append(data, take);
    data += take;
    length -= take;
    need -= take;
    return static_cast<int>(need);
}

void AppleForkSplit::Write(const char* data, int length, Error* e)
{
    if (e->Test())
        return;
    for (;;) {
        switch (state) {
        case S_HEADER: {
            // A nonzero result means the input ran out. The state and need persist, so the next
            // Write resumes here: after a first piece of 10 bytes, need is 16.
            if (Gather(data, length))
                return;
            const char* h = header.Text();
            entryCount = (static_cast<unsigned char>(h[24]) << 8) | static_cast<unsigned char>(h[25]);
            // The entry limit also bounds what header can buffer: 26 + 12 * 1000 = 12026 bytes.
            if (std::memcmp(h + 4, kVersion, 4) ||
                (std::memcmp(h, kMagicSingle, 4) && std::memcmp(h, kMagicDouble, 4)) || entryCount > kMaxEntries) {
                e->Set(MsgSupport::AppleBadHeader);
                return;
            }
            // With no entries need is 0, and the next state passes without waiting for input.
            need = int64_t(kDescriptorSize) * entryCount;
            state = S_DESCRIPTORS;
            break;
        }

        case S_DESCRIPTORS:
            if (Gather(data, length))
                return;
            entryIndex = 0;
            state = S_NEXT;
            break;

        case S_NEXT: {
            if (entryIndex == entryCount) {
                if (length > 0)
                    e->Set(MsgSupport::AppleCorrupted);
                return;
            }
            // Descriptor 2 starts at 26 + 12 * 2 = 50. Its offset field is not read: entry data is
            // taken in descriptor order.
            const char* d = header.Text() + kHeaderSize + kDescriptorSize * entryIndex;
            uint32_t id = GetBE32(d);
            int64_t size = GetBE32(d + 8);
            // Wait for the entry's first byte, so that a stream ending between
            // entries ends cleanly; an empty entry needs none.
            if (!length && size)
                return;
            current = nullptr;
            for (int i = 0; i < handlerCount && !current; ++i)
                if (handlers[i]->WantsFork(id))
                    current = handlers[i];
            if (!current) {
                e->Set(MsgSupport::AppleNoHandler);
                return;
            }
            // The state becomes S_ENTRY only once this succeeds, so Done does not end an entry
            // that failed to begin.
            current->BeginFork(id, e);
            if (e->Test())
                return;
            need = size;
            state = S_ENTRY;
            break;
        }

        case S_ENTRY: {
            // need may exceed the range of int, but it is cast only when smaller than length.
            int take = need < length ? static_cast<int>(need) : length;
            if (take) {
                current->WriteFork(data, take, e);
                data += take;
                length -= take;
                need -= take;
            }
            if (need || e->Test())
                return;
            // An empty entry gets here without a WriteFork call, so its handler still sees a begin
            // and an end.
            current->EndFork(e);
            if (e->Test())
                return;
            ++entryIndex;
            state = S_NEXT;
            break;
        }
        }
    }
}

void AppleForkSplit::Done(Error* e)
{
    // Still in S_ENTRY, the entry lacks bytes. Its handler is ended first, which lets DataFork
    // close its file.
    if (!e->Test() && state == S_ENTRY) {
        current->EndFork(e);
        e->Set(MsgSupport::ApplePremature);
    }
    Reset();
}

void DataFork::BeginFork(uint32_t, Error* e)
{
    file->Open(FOM_WRITE, e);
}

void DataFork::WriteFork(const char* data, int length, Error* e)
{
    file->Write(data, length, e);
}

void DataFork::EndFork(Error* e)
{
    file->Close(e);
}

AppleForkCombine::AppleForkCombine()
{
    char h[AppleForkSplit::kHeaderSize] = {};
    std::memcpy(h, kMagicDouble, 4);
    std::memcpy(h + 4, kVersion, 4);
    header.Append(h, sizeof h);
}

AppleForkCombine::~AppleForkCombine() = default;

void AppleForkCombine::BeginFork(uint32_t id, Error*)
{
    if (id == 1)
        hasDataFork = 1;
    // Offset and length stay zero for now: EndFork fills in the length, Read the offset.
    char d[AppleForkSplit::kDescriptorSize] = {};
    PutBE32(d, id);
    header.Append(d, sizeof d);
    forkBytes = 0;
}

void AppleForkCombine::WriteFork(const char* bytes, int length, Error* e)
{
    // The test looks at what is already held, so the write that crosses the limit stays in memory
    // and the next one moves everything to the file.
    if (!spill && data.Length() > kMemoryLimit) {
        // The spill file is created exclusively under a fresh name, so a
        // link planted in the temporary directory is never followed.
        spill.reset(FileSys::Create(FST_BINARY));
        spill->CreateTempFile(nullptr, e);
        if (e->Test())
            return;
        spill->Write(data.Text(), data.Length(), e);
        data.Clear();
        if (e->Test())
            return;
    }
    if (spill)
        spill->Write(bytes, length, e);
    else
        data.Append(bytes, length);
    forkBytes += length;
}

void AppleForkCombine::EndFork(Error*)
{
    // BeginFork adds a descriptor but only EndFork raises count. With one finished entry and none
    // open, the header is 38 bytes, short of the 50 an open second entry would give.
    if (header.Length() < AppleForkSplit::kHeaderSize + AppleForkSplit::kDescriptorSize * (count + 1))
        return;  // no entry open
    char* d = header.Text() + AppleForkSplit::kHeaderSize + AppleForkSplit::kDescriptorSize * count;
    PutBE32(d + 8, static_cast<uint32_t>(forkBytes));
    ++count;
}

int AppleForkCombine::Read(char* buffer, int length, Error* e)
{
    constexpr int kHeader = AppleForkSplit::kHeaderSize;
    constexpr int kDescriptor = AppleForkSplit::kDescriptorSize;
    if (readState == 0) {
        // An entry cut short is recorded with the bytes that came.
        EndFork(e);
        char* h = header.Text();
        // Data starts right after the table: two entries of 10 and 5 bytes get offsets 50 and 60.
        uint32_t offset = kHeader + kDescriptor * count;
        for (int i = 0; i < count; ++i) {
            char* d = h + kHeader + kDescriptor * i;
            PutBE32(d + 4, offset);
            offset += GetBE32(d + 8);
        }
        h[24] = static_cast<char>(count >> 8);
        h[25] = static_cast<char>(count);
        std::memcpy(h, hasDataFork ? kMagicSingle : kMagicDouble, 4);
        if (spill) {
            // The file was open for writing; reopening it lets reading start at its first byte.
            spill->Close(e);
            if (!e->Test())
                spill->Open(FOM_READ, e);
            if (e->Test())
                return 0;
        }
        // From here on forkBytes is the read position, first in header and then in data.
        forkBytes = 0;
        readState = 1;
    }

    int delivered = 0;
    if (readState == 1) {
        int n = static_cast<int>(header.Length() - forkBytes);
        if (n > length)
            n = length;
        std::memcpy(buffer, header.Text() + forkBytes, n);
        forkBytes += n;
        delivered = n;
        if (delivered == length)
            return delivered;
        forkBytes = 0;
        readState = 2;
    }
    if (readState == 2) {
        int n;
        if (spill) {
            n = spill->Read(buffer + delivered, length - delivered, e);
            if (n < 0)
                n = 0;
        } else {
            n = static_cast<int>(data.Length() - forkBytes);
            if (n > length - delivered)
                n = length - delivered;
            std::memcpy(buffer + delivered, data.Text() + forkBytes, n);
        }
        forkBytes += n;
        delivered += n;
        // Room is left in the buffer here when length is positive, so zero bytes mean the data is
        // used up or the read failed; later calls then return 0.
        if (!n)
            readState = 3;
    }
    return delivered;
}
