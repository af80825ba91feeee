// Dialog layout: where dialog units become pixels. The dialog manager takes
// a dialog's base units from its template's font (the average width of the
// font's letters and the font's height); one horizontal dialog unit is a
// quarter of the base width, one vertical unit an eighth of the base height.
#include "platform/ui/uistate.h"

namespace platform::ui::detail {

namespace {

struct FontUnits {
    const char16_t* name;  // upper-cased
    WORD points;
    POINT baseUnits;
};

// Base units at 96 dots per inch of the fonts the templates name.
constexpr FontUnits kFonts[] = {
    {u"MS SANS SERIF", 8, {6, 13}},
    {u"MS SHELL DLG", 8, {6, 13}},
};

}  // namespace

POINT SystemDialogBaseUnits() { return {8, 16}; }

POINT DialogBaseUnits(const DialogTemplateData& t) {
    if (!t.pointSize) return SystemDialogBaseUnits();
    std::u16string name = Upper(t.fontName);
    for (const FontUnits& f : kFonts) {
        if (name == f.name && t.pointSize == f.points) return f.baseUnits;
    }
    // Another font: the 8-point units scaled by its size.
    return {MulDiv(6, t.pointSize, 8), MulDiv(13, t.pointSize, 8)};
}

RECT DialogUnitsToPixels(POINT baseUnits, RECT rect) {
    return {MulDiv(rect.left, baseUnits.x, 4), MulDiv(rect.top, baseUnits.y, 8), MulDiv(rect.right, baseUnits.x, 4),
            MulDiv(rect.bottom, baseUnits.y, 8)};
}

}  // namespace platform::ui::detail
