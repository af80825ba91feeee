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

// Base units at 96 dots per inch of the fonts the templates name, as the
// dialog manager under Wine measures them (its faces for both names).
constexpr FontUnits kFonts[] = {
    {u"MS SANS SERIF", 8, {7, 13}},
    {u"MS SHELL DLG", 8, {7, 13}},
};

// What a closed combo box adds to its font's height: border, edit margins
// and (the extended control) its image frame, as measured under Wine.
constexpr int kComboFrame = 8;
constexpr int kComboExFrame = 9;
// The font height of a control outside any dialog: the system font's.
constexpr int kSystemFontHeight = 16;

}  // namespace

POINT SystemDialogBaseUnits() { return {8, 16}; }

POINT DialogBaseUnits(const DialogTemplateData& t) {
    if (!t.pointSize) return SystemDialogBaseUnits();
    std::u16string name = Upper(t.fontName);
    for (const FontUnits& f : kFonts) {
        if (name == f.name && t.pointSize == f.points) return f.baseUnits;
    }
    // Another font: the 8-point units scaled by its size.
    return {MulDiv(7, t.pointSize, 8), MulDiv(13, t.pointSize, 8)};
}

int FittedHeight(const Window& w, int height) {
    const bool combo = w.kind == Kind::Combo || w.kind == Kind::ComboEx;
    if (!combo || (w.style & CBS_DROPDOWNLIST) == CBS_SIMPLE) return height;
    // The height a template or move gives is the dropped list's; the box
    // itself is one line of the dialog's font.
    const Window* parent = w.parent ? Find(w.parent) : nullptr;
    const int fontHeight = parent && parent->kind == Kind::Dialog ? parent->baseUnits.y : kSystemFontHeight;
    return fontHeight + (w.kind == Kind::Combo ? kComboFrame : kComboExFrame);
}

RECT DialogUnitsToPixels(POINT baseUnits, RECT rect) {
    return {MulDiv(rect.left, baseUnits.x, 4), MulDiv(rect.top, baseUnits.y, 8), MulDiv(rect.right, baseUnits.x, 4),
            MulDiv(rect.bottom, baseUnits.y, 8)};
}

}  // namespace platform::ui::detail
