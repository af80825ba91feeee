// Content-defined chunking (FastCDC family) over a 64-bit gear hash. The
// cut points depend only on the bytes, never on how the reads fall.
#pragma once

#include <cassert>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

struct ChunkerSettings {
    static constexpr size_t MinSize = 128000;
    static constexpr size_t AvgSize = 256000;
    static constexpr size_t MaxSize = 1024000;
    // floor(2^64 / (AvgSize - MinSize + 1))
    static constexpr uint64_t Threshold = 0x83122b7bd129ull;
    static constexpr size_t ReadSize = 65536;
    static constexpr size_t BufferSize = 2 * MaxSize;
};

// The gear table. Both sides of a delta transfer must use the same one, so
// it is fixed: SplitMix64 from seed 0, one value per byte value.
struct GearTable {
    uint64_t value[256];
    constexpr GearTable() : value()
    {
        uint64_t state = 0;
        for (uint64_t& v : value) {
            state += 0x9E3779B97F4A7C15ull;
            uint64_t z = state;
            z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
            z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
            v = z ^ (z >> 31);
        }
    }
};
inline constexpr GearTable gearTable;

// Length of the chunk that starts the len bytes at p; cuts need either
// MaxSize bytes in view or the end of the input.
inline size_t ChunkCut(const unsigned char* p, size_t len)
{
    using S = ChunkerSettings;
    if (len <= S::MinSize)
        return len;
    const uint64_t* gear = gearTable.value;
    size_t bound = len < S::MaxSize ? len : S::MaxSize;
    uint64_t hash = ~0ull;
    for (size_t i = S::MinSize > 64 ? S::MinSize - 64 : 0; i < S::MinSize; i++)
        hash = (hash << 1) + gear[p[i]];
    uint64_t mask = 0;
    size_t candidate = S::MinSize;
    for (size_t i = S::MinSize; i < bound; i++) {
        if (!(hash & mask)) {
            if (hash <= S::Threshold)
                return i;
            // Later positions must beat this hash's highest bit to replace it.
            candidate = i;
            int top = 63 - __builtin_clzll(hash);
            mask = top == 63 ? 0 : ~0ull << (top + 1);
        }
        hash = (hash << 1) + gear[p[i]];
    }
    return hash & mask ? candidate : bound;
}

// Reads through a source and hands each chunk to a handler. Source: a
// callable (buffer, size) -> bytes read, 0 at the end or on failure.
// Handler: a callable (bytes, length) per chunk, in order.
template <typename Source, typename Handler>
class ChunkerTmpl {
public:
    ChunkerTmpl(Source& source, Handler& handler) : source(source), handler(handler)
    {
        buffer.resize(ChunkerSettings::BufferSize);
        start = end = ReadAlignedStart(0);
    }

    void Run()
    {
        for (;;) {
            if (buffer.size() - end < ChunkerSettings::ReadSize)
                Compact();
            int n = source(buffer.data() + end, static_cast<int>(ChunkerSettings::ReadSize));
            if (n <= 0)
                break;
            end += static_cast<size_t>(n);
            Cut(false);
        }
        Cut(true);
    }

private:
    void Cut(bool atEnd)
    {
        while (end - start >= ChunkerSettings::MaxSize || (atEnd && end > start)) {
            size_t n = ChunkCut(buffer.data() + start, end - start);
            handler(buffer.data() + start, n);
            start += n;
        }
    }

    // The unchunked rest moves to the front to make room for the next read.
    void Compact()
    {
        const size_t rest = end - start;
        const size_t to = ReadAlignedStart(rest);
        std::memmove(buffer.data() + to, buffer.data() + start, rest);
        start = to;
        end = to + rest;
        assert(buffer.size() - end >= ChunkerSettings::ReadSize);
    }

    // Where `rest` bytes must start for the next read to land on a 64-byte
    // boundary, and so never 1 to 31 bytes past a page boundary, where the
    // kernel's copy runs at a fifth of the speed on some processors (the
    // buffer itself may start 16 bytes past one). Whole reads keep it there.
    size_t ReadAlignedStart(size_t rest) const
    {
        const uintptr_t at = reinterpret_cast<uintptr_t>(buffer.data()) + rest;
        return static_cast<size_t>(-at & 63);
    }

    Source& source;
    Handler& handler;
    std::vector<unsigned char> buffer;
    size_t start = 0;
    size_t end = 0;
};
