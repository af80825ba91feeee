#include "support/charset/charsetvalid.h"

#include <cstdint>
#include <cstring>

namespace {

// Bit 7: continuation byte; bit 6: may start a character; bits 0-2: the
// continuation bytes that follow a lead; bits 3-5: a lead's constraint on
// the next byte, or a continuation byte's range.
constexpr unsigned char ClassOf(unsigned b)
{
    if (b < 0x80) return 0x40;
    if (b < 0x90) return 0xB0;
    if (b < 0xA0) return 0x90;
    if (b < 0xC0) return 0x80;
    if (b < 0xC2) return 0x00;
    if (b < 0xE0) return 0x41;
    if (b == 0xE0) return 0x72;
    if (b == 0xED) return 0x4A;
    if (b < 0xF0) return 0x42;
    if (b == 0xF0) return 0x63;
    if (b < 0xF4) return 0x43;
    if (b == 0xF4) return 0x53;
    return 0x00;
}

struct ClassTable {
    unsigned char c[256];
    constexpr ClassTable() : c()
    {
        for (unsigned b = 0; b < 256; ++b)
            c[b] = ClassOf(b);
    }
};
constexpr ClassTable kClass;

bool Allowed(int constraint, unsigned cls)
{
    switch (constraint) {
    case 0x30: return !(cls & 0x10);  // after E0: A0..BF
    case 0x08: return cls & 0x30;     // after ED: 80..9F
    case 0x20: return !(cls & 0x20);  // after F0: 90..BF
    case 0x10: return cls & 0x20;     // after F4: 80..8F
    default: return true;
    }
}

}  // namespace

int CharSetUTF8Valid::Check(const char* start, int length, const char** pos)
{
    const unsigned char* p = reinterpret_cast<const unsigned char*>(start);
    const unsigned char* end = p + length;
    const char* charStart = start;
    while (p < end) {
        if (pending == 0) {
            // Runs of ASCII need no state.
            while (end - p >= 8) {
                uint64_t x;
                std::memcpy(&x, p, 8);
                if (x & 0x8080808080808080ULL)
                    break;
                p += 8;
            }
            if (p == end)
                break;
            unsigned cls = kClass.c[*p];
            charStart = reinterpret_cast<const char*>(p);
            if (!(cls & 0x40)) {
                if (pos)
                    *pos = charStart;
                return INVALID;
            }
            pending = cls & 7;
            constraint = cls & 0x38;
        } else {
            unsigned cls = kClass.c[*p];
            if (!(cls & 0x80) || (constraint && !Allowed(constraint, cls))) {
                if (pos)
                    *pos = charStart;
                return INVALID;
            }
            constraint = 0;
            --pending;
        }
        ++p;
    }
    if (pending) {
        if (pos)
            *pos = charStart;
        return PARTIAL;
    }
    if (pos)
        *pos = reinterpret_cast<const char*>(end);
    return VALID;
}
