/*
 * Works out dialog geometry on plain integers, with no window calls: one function moves or
 * stretches a recorded box by shares of a size change, the other picks a dialog's top-left corner.
 */
#include "plugin/dialogs/layout.h"

LayoutBox AnchorBox(LayoutBox box, unsigned flags, int dx, int dy)
{
    struct Share {
        unsigned flag;
        int LayoutBox::*field;
        int byX;  // 1: the share is of dx, 0: of dy
        int numerator;
        int denominator;
    };
    static const Share shares[] = {
        {TopByDy, &LayoutBox::top, 0, 1, 1},          {TopByHalfDy, &LayoutBox::top, 0, 1, 2},
        {TopByThirdDy, &LayoutBox::top, 0, 1, 3},     {TopByTwoThirdsDy, &LayoutBox::top, 0, 2, 3},
        {LeftByDx, &LayoutBox::left, 1, 1, 1},        {LeftByHalfDx, &LayoutBox::left, 1, 1, 2},
        {LeftByThirdDx, &LayoutBox::left, 1, 1, 3},   {WidthByDx, &LayoutBox::width, 1, 1, 1},
        {WidthByHalfDx, &LayoutBox::width, 1, 1, 2},  {WidthByThirdDx, &LayoutBox::width, 1, 1, 3},
        {HeightByDy, &LayoutBox::height, 0, 1, 1},    {HeightByHalfDy, &LayoutBox::height, 0, 1, 2},
        {HeightByThirdDy, &LayoutBox::height, 0, 1, 3},
    };
    for (const Share& share : shares) {
        // Shares of several flags add up. Each is divided before it is multiplied: with dy 10,
        // TopByTwoThirdsDy adds 2 * (10 / 3) = 6.
        if (flags & share.flag)
            box.*share.field += share.numerator * ((share.byX ? dx : dy) / share.denominator);
    }
    return box;
}

void CentredPosition(const LayoutBox* owner, int width, int height, int screenWidth, int screenHeight, int& x,
                     int& y)
{
    // With no owner the box is empty at the origin, so a 300-wide dialog gets x = -150, fails the
    // test below and is centred on the screen.
    LayoutBox around = owner ? *owner : LayoutBox{0, 0, 0, 0};
    x = around.left + (around.width - width) / 2;
    y = around.top + (around.height - height) / 2;
    if (x >= 0 && y >= 0 && x + width <= screenWidth && y + height <= screenHeight)
        return;
    x = (screenWidth - width) / 2;
    y = (screenHeight - height) / 2;
}
