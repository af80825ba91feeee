// The arithmetic of the dialogs' placement and resize-and-anchor layout,
// apart from the windows it is applied to.
#pragma once

// A rectangle as left, top, width and height in pixels.
struct LayoutBox {
    int left;
    int top;
    int width;
    int height;
};

// Anchor flags of a child: how its place follows a dialog that grew by dx, dy.
enum AnchorFlag : unsigned {
    TopByDy = 0x0001,
    TopByHalfDy = 0x0010,
    TopByThirdDy = 0x0100,
    TopByTwoThirdsDy = 0x1000,
    LeftByDx = 0x0002,
    LeftByHalfDx = 0x0020,
    LeftByThirdDx = 0x0200,
    WidthByDx = 0x0004,
    WidthByHalfDx = 0x0040,
    WidthByThirdDx = 0x0400,
    HeightByDy = 0x0008,
    HeightByHalfDy = 0x0080,
    HeightByThirdDy = 0x0800,

    FollowBottom = TopByDy,
    FollowRight = LeftByDx,
    FollowCorner = TopByDy | LeftByDx,
    Stretch = WidthByDx,
    FollowBottomStretch = TopByDy | WidthByDx,
    StretchBoth = WidthByDx | HeightByDy,
    FollowBottomCentred = TopByDy | LeftByHalfDx,
};

// The child's place for a dialog that grew by dx, dy since the recorded box;
// every share truncates toward zero, the two-thirds share after the third.
LayoutBox AnchorBox(LayoutBox recorded, unsigned flags, int dx, int dy);

// Where a dialog of the given size goes: centred over the owner's box when
// that keeps it on the screen, else centred on the screen.
void CentredPosition(const LayoutBox* owner, int width, int height, int screenWidth, int screenHeight, int& x,
                     int& y);
