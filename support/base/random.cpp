#include "support/base/random.h"

#include "platform/win32/bcrypt.h"

uint32_t RandomNumber(uint32_t low, uint32_t high)
{
    uint32_t bits = 0;
    // As with the system generator, the status is not examined: a failed
    // draw leaves the bits zero.
    (void)BCryptGenRandom(nullptr, reinterpret_cast<PUCHAR>(&bits), sizeof(bits), BCRYPT_USE_SYSTEM_PREFERRED_RNG);
    uint32_t span = high - low + 1;
    // The full 32-bit range has no span that fits: every draw is in it.
    if (span == 0)
        return bits;
    return low + (bits / 4) % span;
}
