/*
 * Splits a byte stream in the AppleSingle or AppleDouble layout into its entries and passes each
 * to a handler that wants it. Write is a state machine that takes input in pieces of whatever
 * size: it gathers header and descriptors into one buffer, then alternates between S_NEXT, which
 * picks a handler, and S_ENTRY, which feeds it. The states share need, the bytes still missing
 * from the current part. Done resets everything, handlers included, so they must be added again
 * before another stream.
 */
#include "support/applefork.h"

#include <cstring>

#include "support/error.h"
#include "support/msgs_support.h"

namespace {

// Reads through unsigned char, since a plain char above 127 could be negative and spread its sign
// into the higher bytes. The bytes 0, 0, 1, 2 give 258.
uint32_t GetBE32(const char* p)
{
    const unsigned char* u = reinterpret_cast<const unsigned char*>(p);
    return (uint32_t(u[0]) << 24) | (uint32_t(u[1]) << 16) | (uint32_t(u[2]) << 8) | u[3];
}

[[maybe_unused]] void PutBE32(char* p, uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        p[i] = static_cast<char>(v >> (24 - 8 * i));
}

constexpr char kMagicSingle[4] = {0, 5, 0x16, 0};
constexpr char kMagicDouble[4] = {0, 5, 0x16, 7};
[[maybe_unused]] constexpr char kVersion[4] = {0, 2, 0, 0};

enum SplitState { S_HEADER, S_DESCRIPTORS, S_NEXT, S_ENTRY };

}  // namespace

void AppleForkSplit::AddHandler(AppleFork* handler)
{
    if (handlerCount < 5)
        handlers[handlerCount++] = handler;
}

void AppleForkSplit::Reset()
{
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
            if (Gather(data, length))
                return;
            const char* h = header.Text();
            entryCount = (static_cast<unsigned char>(h[24]) << 8) | static_cast<unsigned char>(h[25]);
            if (std::memcmp(h + 4, kVersion, 4) ||
                (std::memcmp(h, kMagicSingle, 4) && std::memcmp(h, kMagicDouble, 4)) || entryCount > kMaxEntries) {
                e->Set(MsgSupport::AppleBadHeader);
                return;
            }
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
            // Entries are taken back to back in descriptor order; bytes 4 to 7 of the descriptor
            // are not looked at.
            const char* d = header.Text() + kHeaderSize + kDescriptorSize * entryIndex;
            uint32_t id = GetBE32(d);
            int64_t size = GetBE32(d + 8);
            // Wait for the entry's first byte, so that a stream ending between
            // entries ends cleanly; an empty entry needs none.
            if (!length && size)
                return;
            current = nullptr;
            // The first handler added that wants the id gets the entry, so the order of AddHandler
            // calls decides.
            for (int i = 0; i < handlerCount && !current; ++i)
                if (handlers[i]->WantsFork(id))
                    current = handlers[i];
            if (!current) {
                e->Set(MsgSupport::AppleNoHandler);
                return;
            }
            current->BeginFork(id, e);
            if (e->Test())
                return;
            need = size;
            state = S_ENTRY;
            break;
        }

        case S_ENTRY: {
            // An entry may be larger than an int can hold, so need is narrowed only when it is
            // below length. With need 10 and length 4, four bytes go out and the call returns with
            // need 6.
            int take = need < length ? static_cast<int>(need) : length;
            if (take) {
                current->WriteFork(data, take, e);
                data += take;
                length -= take;
                need -= take;
            }
            if (need || e->Test())
                return;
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
    if (!e->Test() && state == S_ENTRY) {
        // The handler has had its BeginFork, so it gets an EndFork before the error is recorded.
        current->EndFork(e);
        e->Set(MsgSupport::ApplePremature);
    }
    Reset();
}
