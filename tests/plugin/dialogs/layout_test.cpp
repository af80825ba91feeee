/*
 * Checks the arithmetic that moves and stretches boxes as a dialog changes size and that centres
 * one window over another, on plain numbers without a window.
 */
#include "plugin/dialogs/layout.h"

#include <gtest/gtest.h>

namespace {

bool operator==(const LayoutBox& a, const LayoutBox& b)
{
    return a.left == b.left && a.top == b.top && a.width == b.width && a.height == b.height;
}

}  // namespace

TEST(Layout, AnchorSharesTruncate)
{
    // Shares are truncated one by one and then added: with dy 10, the full share and a third give
    // 20 + 10 + 3 = 33.
    const LayoutBox at{10, 20, 100, 50};
    struct Case {
        unsigned flags;
        int dx, dy;
        LayoutBox expected;
    } cases[] = {
        {0, 9, 9, at},
        {TopByHalfDy, 0, 11, {10, 25, 100, 50}},
        {TopByTwoThirdsDy, 0, 10, {10, 26, 100, 50}},  // 2 * (10 / 3)
        {TopByDy | TopByThirdDy, 0, 10, {10, 33, 100, 50}},
        {FollowBottomCentred, 7, 4, {13, 24, 100, 50}},
        {StretchBoth, 5, -3, {10, 20, 105, 47}},
        {FollowCorner, 6, 8, {16, 28, 100, 50}},
        {WidthByThirdDx | HeightByHalfDy | LeftByThirdDx, 8, 9, {12, 20, 102, 54}},
        {TopByHalfDy, 0, -3, {10, 19, 100, 50}},  // toward zero
        {0x84, 10, 10, {10, 20, 110, 55}},
        {0x94, 10, 11, {10, 25, 110, 55}},
    };
    for (const Case& c : cases)
        EXPECT_TRUE(AnchorBox(at, c.flags, c.dx, c.dy) == c.expected) << std::hex << c.flags;
}

TEST(Layout, CentresOverTheOwnerOrTheScreen)
{
    int x = 0, y = 0;
    // Centred, x is 100 + (400 - 200) / 2 = 200.
    LayoutBox owner{100, 100, 400, 300};
    CentredPosition(&owner, 200, 100, 1024, 768, x, y);
    EXPECT_EQ(x, 200);
    EXPECT_EQ(y, 200);

    CentredPosition(nullptr, 200, 100, 1024, 768, x, y);
    EXPECT_EQ(x, 412);
    EXPECT_EQ(y, 334);

    // Centred here, x would be 850 and the right edge 1050, beyond 1024, so the screen's centre is
    // used: (1024 - 200) / 2 = 412.
    LayoutBox nearEdge{900, 700, 100, 60};  // centred it would leave the screen
    CentredPosition(&nearEdge, 200, 100, 1024, 768, x, y);
    EXPECT_EQ(x, 412);
    EXPECT_EQ(y, 334);
}
