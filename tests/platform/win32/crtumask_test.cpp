#include <gtest/gtest.h>

#include <sys/stat.h>

#include "platform/win32/crtio.h"

namespace {

mode_t HostMask()
{
    const mode_t mask = ::umask(0);
    ::umask(mask);
    return mask;
}

// The run time's mask is its own: it starts as the host's, setting it
// answers the one before, and the host's mask stays as it was.
TEST(CrtUmask, StartsAsTheHostsAndSetsOnlyItsOwn)
{
    const mode_t host = HostMask();
    const int first = _umask(027);
    EXPECT_EQ(first, static_cast<int>(host));
    EXPECT_EQ(HostMask(), host);
    EXPECT_EQ(_umask(first), 027);
    EXPECT_EQ(_umask(first), first);
}

}  // namespace
