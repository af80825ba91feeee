// Describing a window tree as text and drawing it as SVG, so that a test can
// compare what a dialog shows and a person can look at it.
#include <cstdio>
#include <fstream>
#include <sstream>

#include "platform/ui/uitest.h"
#include "platform/ui/uistate.h"

namespace platform::ui {

namespace {

using detail::Kind;
using detail::Window;

// Turns a live window tree into two views, an indented text listing and an SVG picture, without
// changing the windows. Both start from a handle, look up the window's state and recurse through
// its children, choosing what to show by the window's kind and style bits. The listing follows the
// stored child order and includes hidden windows, while the picture skips hidden subtrees and
// paints the children in reverse so that the front one ends on top. For the picture, text passes
// through masking of password edits, removal of mnemonics and then escaping, in that order, before
// the Svg class writes it relative to the window's corner.
std::string Shown(const Window& w, std::u16string_view text) {
    if (w.kind == Kind::Edit && (w.style & ES_PASSWORD)) return std::string(text.size(), '*');
    return detail::Narrow(text);
}

// A button's role lies in the type bits of its style, so these are masked out and compared as a
// value; a kind without a name of its own falls back to its class name.
std::string KindName(const Window& w) {
    switch (w.kind) {
    case Kind::Dialog:
        return "Dialog";
    case Kind::Static:
        return "Static";
    case Kind::Button:
        switch (w.style & BS_TYPEMASK) {
        case BS_CHECKBOX:
        case BS_AUTOCHECKBOX:
        case BS_3STATE:
        case BS_AUTO3STATE:
            return "CheckBox";
        case BS_RADIOBUTTON:
        case BS_AUTORADIOBUTTON:
            return "Radio";
        case BS_GROUPBOX:
            return "GroupBox";
        case BS_DEFPUSHBUTTON:
            return "DefButton";
        default:
            return "Button";
        }
    case Kind::Edit:
        return "Edit";
    case Kind::Combo:
        return "Combo";
    case Kind::ComboEx:
        return "ComboEx";
    case Kind::ListView:
        return "ListView";
    case Kind::Tab:
        return "Tab";
    case Kind::Toolbar:
        return "Toolbar";
    default:
        return detail::Narrow(w.className);
    }
}

// Writes one line for the window, then its contents, then its children one level deeper. Each
// level indents by two spaces and contents by four more, so at depth 1 a list item starts at
// column 6 and a child window at column 4.
void DescribeInto(std::ostringstream& out, HWND window, int depth) {
    Window& w = detail::Get(window);
    RECT r = detail::ScreenRect(window);
    out << std::string(depth * 2, ' ') << KindName(w);
    if (w.kind == Kind::Dialog && w.templateId) out << " #" << w.templateId;
    // The id is printed for child windows alone; a top-level window is told apart by its template
    // number, when that is not zero.
    if (w.parent) out << " " << w.id;
    out << " \"" << Shown(w, w.text) << "\" [" << r.left << "," << r.top << " " << (r.right - r.left) << "x"
        << (r.bottom - r.top) << "]";
    if (!(w.style & WS_VISIBLE)) out << " hidden";
    if (w.style & WS_DISABLED) out << " disabled";
    if (w.kind == Kind::Edit && (w.style & ES_READONLY)) out << " read-only";
    if (w.kind == Kind::Edit && (w.style & ES_PASSWORD)) out << " password";
    // Asks the button through its message, and counts BST_CHECKED alone, so the third state of a
    // three-state box is listed without a mark.
    if (w.kind == Kind::Button && SendMessageW(window, BM_GETCHECK, 0, 0) == BST_CHECKED) out << " checked";
    if (GetFocus() == window) out << " focused";
    out << "\n";
    std::string pad(depth * 2 + 4, ' ');
    switch (w.kind) {
    case Kind::Combo:
    case Kind::ComboEx: {
        // Plain and extended combo boxes keep the same data type, which lets one branch serve
        // both. With no selection the index is negative, matches no item, and each line gets a
        // dash.
        auto& data = detail::DataOf<detail::ComboData>(w);
        for (std::size_t i = 0; i < data.items.size(); ++i) {
            out << pad << (static_cast<int>(i) == data.selection ? "* " : "- ")
                << std::string(data.items[i].indent * 2, ' ') << detail::Narrow(data.items[i].text) << "\n";
        }
        break;
    }
    case Kind::ListView: {
        auto& data = detail::DataOf<detail::ListViewData>(w);
        if (!data.columns.empty()) {
            out << pad << "columns:";
            for (auto& c : data.columns) out << " \"" << detail::Narrow(c.text) << "\"(" << c.width << ")";
            out << "\n";
        }
        bool checks = data.extended & LVS_EX_CHECKBOXES;
        for (auto& item : data.items) {
            out << pad << ((item.state & LVIS_SELECTED) ? "* " : "- ");
            // The state image index sits in bits 12 to 15, and 2 is the ticked box: a state of
            // 0x2000 gives 2 and "[x]", while 0x1000 (unticked) and 0 (no image yet) both give "[
            // ]".
            if (checks) out << (((item.state & LVIS_STATEIMAGEMASK) >> 12) == 2 ? "[x] " : "[ ] ");
            for (std::size_t i = 0; i < item.texts.size(); ++i) out << (i ? " | " : "") << detail::Narrow(item.texts[i]);
            out << "\n";
        }
        break;
    }
    case Kind::Tab: {
        auto& data = detail::DataOf<detail::TabData>(w);
        for (std::size_t i = 0; i < data.items.size(); ++i) {
            out << pad << (static_cast<int>(i) == data.selection ? "* " : "- ") << detail::Narrow(data.items[i].text) << "\n";
        }
        break;
    }
    case Kind::Toolbar: {
        auto& data = detail::DataOf<detail::ToolbarData>(w);
        for (auto& b : data.buttons) {
            // Separators have no command to report, so the listing leaves them out although they
            // do take up room in the picture.
            if (b.style & BTNS_SEP) continue;
            out << pad << "button " << b.command << " image " << b.bitmap;
            if (b.state & TBSTATE_CHECKED) out << " checked";
            if (!(b.state & TBSTATE_ENABLED)) out << " disabled";
            out << "\n";
        }
        break;
    }
    default:
        break;
    }
    // Goes two levels down, the bar and the popups it opens. A popup nested deeper appears as an
    // ordinary item line, without its own items.
    if (HMENU menu = GetMenu(window)) {
        for (auto& bar : MenuItems(menu)) {
            out << pad << "menu \"" << detail::Narrow(bar.caption) << "\"\n";
            for (auto& item : MenuItems(bar.submenu)) {
                if (item.separator) {
                    out << pad << "  ----\n";
                } else {
                    out << pad << "  " << item.id << " \"" << detail::Narrow(item.caption) << "\"" << (item.greyed ? " grey" : "") << "\n";
                }
            }
        }
    }
    for (HWND child : w.children) DescribeInto(out, child, depth + 1);
}

// Works byte by byte and copies whatever is not one of the four characters, so multi-byte text
// passes through intact. Apply it once and last: a second pass would turn "&lt;" into "&amp;lt;"
// and show the markup as text.
std::string Escape(std::string_view text) {
    std::string out;
    for (char c : text) {
        switch (c) {
        case '&':
            out += "&amp;";
            break;
        case '<':
            out += "&lt;";
            break;
        case '>':
            out += "&gt;";
            break;
        case '"':
            out += "&quot;";
            break;
        default:
            out += c;
        }
    }
    return out;
}

// A caption without its mnemonic ampersands ("&&" stays one "&").
std::string PlainLabel(const Window& w, std::u16string_view text) {
    std::string narrow = Shown(w, text), out;
    for (std::size_t i = 0; i < narrow.size(); ++i) {
        // Skips an ampersand and copies whatever follows it, so "&Save" gives "Save" and "A&&B"
        // gives "A&B". The bounds test keeps a single ampersand at the very end, where nothing
        // follows to be marked.
        if (narrow[i] == '&' && i + 1 < narrow.size()) ++i;
        out += narrow[i];
    }
    return out;
}

// Mnemonics must go before escaping, or the ampersand of each entity would be taken for one:
// "&lt;" would come out as "lt;".
std::string Label(const Window& w, std::u16string_view text) { return Escape(PlainLabel(w, text)); }

// Used to step the lines of static texts; the baseline is set 11 pixels below the top of each
// line.
constexpr LONG kLineHeight = 13;  // of the dialogs' 8-point font

// Widths in pixels of the dialogs' 8-point font (Tahoma at 96 dots per inch),
// a tenth wider so that the wider fonts a viewer may substitute still fit.
int WidthOf(std::string_view text) {
    // One digit per letter, its width in pixels, so the string must keep exactly 26 digits in
    // alphabetical order: 'i' is at index 8 and reads 2, 'm' at index 12 reads 8.
    static constexpr char kLower[] = "56565366235286666444658554";  // a to z
    int width = 0;
    for (char c : text) {
        if (c >= 'a' && c <= 'z') {
            width += kLower[c - 'a'] - '0';
        } else if (c >= 'A' && c <= 'Z') {
            width += (c == 'M' || c == 'W') ? 9 : (c == 'I' || c == 'J') ? 4 : 7;
        } else if (c >= '0' && c <= '9') {
            width += 6;
        } else {
            width += (c == ' ' || c == '.' || c == ',' || c == ':' || c == ';' || c == '\'' || c == '!' || c == '|' ||
                      c == '(' || c == ')' || c == '-')
                         ? 3
                         : 6;
        }
    }
    // The tenth is added to the sum and not to each letter, because integer division would drop it
    // from narrow letters: "Will" is 9 + 2 + 2 + 2 = 15 and becomes 16, whereas a lone 'i' stays
    // at 2.
    return width * 11 / 10;
}

// Lines as DrawText with DT_WORDBREAK makes them: a line ends at a line
// break, or before the word that would run past the width; a word wider
// than the width stands alone on its line (and is clipped).
std::vector<std::string> WrapLines(const std::string& text, int width) {
    std::vector<std::string> lines;
    std::istringstream paragraphs(text);
    for (std::string paragraph; std::getline(paragraphs, paragraph);) {
        // getline cuts at the line feed and leaves the carriage return of a CR LF pair, which
        // would otherwise be measured and drawn as a character.
        if (!paragraph.empty() && paragraph.back() == '\r') paragraph.pop_back();
        std::string line;
        std::size_t at = 0;
        // Adds words for as long as the joined line fits. With a width of 50, "Save the file"
        // measures 24 after "Save" and 44 after "the", but 60 with "file", so it becomes "Save
        // the" and "file". The test for an empty line lets an overlong word through, since a break
        // before it would only add a blank line.
        while (at < paragraph.size()) {
            std::size_t end = paragraph.find(' ', at);
            if (end == std::string::npos) end = paragraph.size();
            std::string word = paragraph.substr(at, end - at);
            std::string longer = line.empty() ? word : line + " " + word;
            if (!line.empty() && WidthOf(longer) > width) {
                lines.push_back(line);
                line = word;
            } else {
                line = longer;
            }
            // Steps over the space. After the last word this lands past the end of the paragraph,
            // which is what ends the loop.
            at = end + 1;
        }
        // Stores the unfinished last line, and for an empty paragraph an empty one, so blank lines
        // in the text keep their height.
        lines.push_back(line);
    }
    return lines;
}

// Collects SVG elements in call order, and since SVG paints in document order, a later call covers
// an earlier one. Callers pass screen coordinates, and the origin is subtracted as each element is
// written. Strings go into the markup as they are, so text must arrive already escaped.
class Svg {
public:
    Svg(POINT origin) : origin_(origin) {}

    void Rect(const RECT& r, const char* fill, const char* stroke, int strokeWidth = 1) {
        out_ << "<rect x=\"" << X(r.left) << "\" y=\"" << Y(r.top) << "\" width=\"" << (r.right - r.left)
             << "\" height=\"" << (r.bottom - r.top) << "\" fill=\"" << fill << "\" stroke=\"" << stroke
             << "\" stroke-width=\"" << strokeWidth << "\"/>\n";
    }
    // length, when given, is the width the text was measured at: the viewer's
    // font is fitted to it, so that lines break where they were measured to.
    void Text(LONG x, LONG y, const std::string& escaped, const char* colour, const char* anchor = "start",
              int length = 0) {
        if (escaped.empty()) return;
        out_ << "<text x=\"" << X(x) << "\" y=\"" << Y(y) << "\" fill=\"" << colour << "\" text-anchor=\"" << anchor;
        // The quote of text-anchor is still open here: this piece closes it and leaves its own
        // last attribute open, so the quote written next closes whichever came last. The length
        // attributes can thus be left out without unbalancing the tag.
        if (length > 0) out_ << "\" textLength=\"" << length << "\" lengthAdjust=\"spacingAndGlyphs";
        out_ << "\">" << escaped << "</text>\n";
    }
    void Line(LONG x1, LONG y1, LONG x2, LONG y2, const char* colour) {
        out_ << "<line x1=\"" << X(x1) << "\" y1=\"" << Y(y1) << "\" x2=\"" << X(x2) << "\" y2=\"" << Y(y2)
             << "\" stroke=\"" << colour << "\"/>\n";
    }
    void Circle(LONG cx, LONG cy, int radius, const char* fill, const char* stroke) {
        out_ << "<circle cx=\"" << X(cx) << "\" cy=\"" << Y(cy) << "\" r=\"" << radius << "\" fill=\"" << fill
             << "\" stroke=\"" << stroke << "\"/>\n";
    }
    // What follows until EndClip is drawn inside r only.
    void BeginClip(const RECT& r) {
        // A clip path is referred to by its id across the whole document, so each call takes a
        // fresh number; reusing one would make two groups share a rectangle.
        int id = ++clips_;
        out_ << "<clipPath id=\"clip" << id << "\"><rect x=\"" << X(r.left) << "\" y=\"" << Y(r.top) << "\" width=\""
             << (r.right - r.left) << "\" height=\"" << (r.bottom - r.top) << "\"/></clipPath>\n<g clip-path=\"url(#clip"
             << id << ")\">\n";
    }
    // Closes the group opened by BeginClip, so the two must be paired, or the markup no longer
    // nests.
    void EndClip() { out_ << "</g>\n"; }
    // An image, pixel by pixel (a run of one colour as one rectangle); pixels
    // of the transparent colour are left out.
    void Image(LONG x, LONG y, int cx, int cy, const std::vector<COLORREF>& pixels, COLORREF transparent, bool greyed) {
        // Draws nothing when there are fewer pixels than the size needs, as the loops below index
        // the full cx by cy without further checks.
        if (pixels.size() < static_cast<std::size_t>(cx) * cy) return;
        out_ << "<g shape-rendering=\"crispEdges\"" << (greyed ? " opacity=\"0.35\"" : "") << ">\n";
        for (int row = 0; row < cy; ++row) {
            for (int col = 0; col < cx;) {
                COLORREF c = pixels[static_cast<std::size_t>(row) * cx + col];
                // Grows the run up to the end of the row and no further. A row of red, red,
                // transparent, blue gives a rectangle 2 wide, a gap and one 1 wide. A run holds at
                // least one pixel, so the column always advances.
                int run = 1;
                while (col + run < cx && pixels[static_cast<std::size_t>(row) * cx + col + run] == c) ++run;
                if (c != transparent) {
                    // Room for '#', six hex digits and the terminating zero. A COLORREF keeps red
                    // in its lowest byte, so the channels are taken out one by one and not printed
                    // as a single number.
                    char colour[8];
                    std::snprintf(colour, sizeof colour, "#%02x%02x%02x", GetRValue(c), GetGValue(c), GetBValue(c));
                    out_ << "<rect x=\"" << X(x + col) << "\" y=\"" << Y(y + row) << "\" width=\"" << run
                         << "\" height=\"1\" fill=\"" << colour << "\"/>\n";
                }
                col += run;
            }
        }
        out_ << "</g>\n";
    }
    std::string Body() const { return out_.str(); }

private:
    LONG X(LONG x) const { return x - origin_.x; }
    LONG Y(LONG y) const { return y - origin_.y; }
    POINT origin_;
    int clips_ = 0;
    std::ostringstream out_;
};

// Works down from the top with y as the running position: an 18-pixel header in report view, then
// rows of 17 pixels. The caller has already painted the background and frame.
void DrawListView(Svg& svg, HWND window, const RECT& r, const char* ink) {
    Window& w = detail::Get(window);
    auto& data = detail::DataOf<detail::ListViewData>(w);
    bool report = (w.style & LVS_TYPEMASK) == LVS_REPORT;
    bool header = report && !(w.style & LVS_NOCOLUMNHEADER);
    LONG y = r.top + 2;
    if (header) {
        LONG x = r.left + 2;
        for (auto& c : data.columns) {
            svg.Rect({x, y, x + c.width, y + 18}, "#f0f0f0", "#c0c0c0");
            svg.Text(x + 4, y + 13, Label(w, c.text), ink);
            x += c.width;
        }
        y += 18;
    }
    bool checks = data.extended & LVS_EX_CHECKBOXES;
    for (auto& item : data.items) {
        // A row that would cross the bottom edge is left out whole, as no clip is set here;
        // scrolling is not shown.
        if (y + 17 > r.bottom) break;
        if (item.state & LVIS_SELECTED) svg.Rect({r.left + 2, y, r.right - 2, y + 17}, "#cce8ff", "#99d1ff");
        LONG x = r.left + 4;
        if (checks) {
            svg.Rect({x, y + 3, x + 11, y + 14}, "white", "#333333");
            // The tick is passed as a finished character reference, so it must bypass Escape,
            // which would show its code instead.
            if (((item.state & LVIS_STATEIMAGEMASK) >> 12) == 2) svg.Text(x + 2, y + 13, "&#10003;", ink);
            x += 16;
        }
        if (report) {
            LONG cx = x;
            for (std::size_t i = 0; i < data.columns.size(); ++i) {
                if (i < item.texts.size()) svg.Text(cx, y + 13, Label(w, item.texts[i]), ink);
                // The second column is placed from the list's edge and not from x, because the
                // tick box shifts only the first cell. With the left edge at 0 and a first width
                // of 100, the first text starts at 20 beside a tick box, and the second at 102
                // with or without one.
                cx = (i == 0 ? r.left + 2 : cx) + data.columns[i].width;
            }
        } else if (!item.texts.empty()) {
            svg.Text(x, y + 13, Label(w, item.texts[0]), ink);
        }
        y += 17;
    }
}

// The 22 pixels left out are the strip of tab labels, and must agree with the bottom of the labels
// drawn in DrawControl.
RECT TabBody(const RECT& r) { return {r.left, r.top + 22, r.right, r.bottom}; }

// Draws an etched line or text. For text, the alignment picks both the SVG anchor and the x it
// refers to, such as the right edge with "end", so the viewer aligns the line itself.
void DrawStatic(Svg& svg, const Window& w, const RECT& r, const char* ink) {
    DWORD type = w.style & SS_TYPEMASK;
    if (type == SS_ETCHEDHORZ) {
        svg.Line(r.left, r.top, r.right, r.top, "#a0a0a0");
        return;
    }
    const char* anchor = type == SS_CENTER ? "middle" : type == SS_RIGHT ? "end" : "start";
    LONG x = type == SS_CENTER ? (r.left + r.right) / 2 : type == SS_RIGHT ? r.right : r.left;
    bool wraps = type == SS_LEFT || type == SS_CENTER || type == SS_RIGHT;
    // Kept unescaped until each line is written, since wrapping and measuring must see the
    // characters shown: "&amp;" would count as five characters instead of one, and could lengthen
    // a line past the break.
    std::string text = PlainLabel(w, w.text);
    std::vector<std::string> lines = wraps ? WrapLines(text, r.right - r.left) : std::vector<std::string>{text};
    svg.BeginClip(r);
    for (std::size_t i = 0; i < lines.size(); ++i) {
        LONG top = r.top + static_cast<LONG>(i) * kLineHeight;
        // Stops at the first line lying wholly below the control. One that starts inside but runs
        // over is still written, and the clip trims it.
        if (top >= r.bottom) break;
        svg.Text(x, top + 11, Escape(lines[i]), ink, anchor, WidthOf(lines[i]));
    }
    svg.EndClip();
}

// The image at index of a strip of cx x cy images, rows from the top.
std::vector<COLORREF> Cut(const std::vector<COLORREF>& strip, int stripWidth, int index, int cx, int cy) {
    std::vector<COLORREF> out;
    // Returns an empty vector when the image is not fully inside the strip, which callers take as
    // no image. For index 2 and 16-pixel images the columns are 32 to 47, so the strip must be at
    // least 48 wide.
    if (index < 0 || (index + 1) * cx > stripWidth || strip.size() < static_cast<std::size_t>(stripWidth) * cy) return out;
    for (int y = 0; y < cy; ++y) {
        auto row = strip.begin() + static_cast<std::ptrdiff_t>(y) * stripWidth + index * cx;
        out.insert(out.end(), row, row + cx);
    }
    return out;
}

// Pixels of exactly this magenta in a toolbar strip are skipped, so the button's face shows
// through.
constexpr COLORREF kStripTransparent = RGB(255, 0, 255);
constexpr int kToolImage = 16;

void DrawToolbar(Svg& svg, Window& w, const RECT& r) {
    auto& data = detail::DataOf<detail::ToolbarData>(w);
    detail::Bitmap strip;
    // The strip is loaded only if the first bitmap added comes from the common controls; the order
    // of the tests matters, as the list must be known not to be empty before its first entry is
    // read.
    bool images = !data.bitmaps.empty() && data.bitmaps[0].first == reinterpret_cast<UINT_PTR>(HINST_COMMCTRL) &&
                  detail::LoadCommonControlBitmap(data.bitmaps[0].second, strip);
    LONG x = r.left;
    for (auto& b : data.buttons) {
        if (b.style & BTNS_SEP) {
            // A separator is a gap of 8 pixels, against 23 for a button.
            x += 8;
            continue;
        }
        bool on = b.state & TBSTATE_CHECKED, enabled = b.state & TBSTATE_ENABLED;
        svg.Rect({x, r.top, x + 23, r.top + 22}, on ? "#cce8ff" : "#f0f0f0", on ? "#99d1ff" : "#d0d0d0");
        std::vector<COLORREF> image =
            images ? Cut(strip.pixels, strip.width, b.bitmap, kToolImage, kToolImage) : std::vector<COLORREF>{};
        if (!image.empty()) {
            svg.Image(x + 4, r.top + 3, kToolImage, kToolImage, image, kStripTransparent, !enabled);
        } else {
            // Without a picture the button shows its image index as a number, so that buttons can
            // still be told apart.
            svg.Text(x + 11, r.top + 15, std::to_string(b.bitmap), enabled ? "#000000" : "#a0a0a0", "middle");
        }
        x += 23;
    }
}

// The closed box of a combo box; an extended one shows its selected item's image.
void DrawCombo(Svg& svg, Window& w, const RECT& r, const char* ink) {
    // The height is fixed at 21 and the window's bottom ignored, because a combo box's rectangle
    // can include the room for its dropped list.
    RECT box{r.left, r.top, r.right, r.top + 21};
    svg.Rect(box, "#ffffff", "#7a7a7a");
    LONG textX = r.left + 4;
    auto& data = detail::DataOf<detail::ComboData>(w);
    auto& lists = detail::GetState().imageLists;
    // The handle's value is the key of the image list table, so a null or unknown handle simply
    // finds nothing and the text is drawn without an image.
    auto list = lists.find(reinterpret_cast<std::uintptr_t>(data.imageList));
    if (w.kind == Kind::ComboEx && data.selection >= 0 && list != lists.end()) {
        const detail::ImageList& l = *list->second;
        int image = data.items[static_cast<std::size_t>(data.selection)].image;
        // An item may have a negative index for no image, so the sign is tested before the cast to
        // unsigned, where -1 would become a huge number.
        if (image >= 0 && static_cast<std::size_t>(image) < l.pixels.size() && !l.pixels[image].empty()) {
            // Centres the image in the box: a height of 16 gives (21 - 16) / 2 = 2 pixels above
            // it. The list's mask colour for this image is what gets left out, and the text then
            // moves right by the image's width.
            svg.Image(r.left + 3, r.top + (21 - l.cy) / 2, l.cx, l.cy, l.pixels[image], l.masks[image], false);
            textX += l.cx + 3;
        }
    }
    // With nothing selected the window's own text is shown, which is where typed text would be.
    const std::u16string shown = data.selection >= 0 ? data.items[static_cast<std::size_t>(data.selection)].text : w.text;
    svg.Text(textX, r.top + 15, Label(w, shown), ink);
    svg.Text(r.right - 10, r.top + 15, "&#9662;", ink, "middle");
}

// Declared ahead because DrawControl and DrawChildren call each other to walk down the tree.
void DrawChildren(Svg& svg, const Window& w);

// Paints one window in layers: its own body by kind, then a top-level window's menu bar, then its
// children over both.
void DrawControl(Svg& svg, HWND window) {
    Window& w = detail::Get(window);
    // Returning here also skips the children, so a visible control on a hidden page isn't drawn,
    // just as on the screen.
    if (!(w.style & WS_VISIBLE)) return;
    RECT r = detail::ScreenRect(window);
    const char* ink = (w.style & WS_DISABLED) ? "#a0a0a0" : "#000000";
    // The text baseline, 4 pixels below the centre so that the letters look centred. Tick boxes
    // are placed from it too: in a control from 0 to 14 it is 11, and the box runs from 0 to 13.
    LONG middle = (r.top + r.bottom) / 2 + 4;
    switch (w.kind) {
    case Kind::Dialog:
        if (w.parent) {  // a page: its background, themed like the tab it sits on, then its controls
            svg.Rect(r, w.themeTexture ? "#ffffff" : "#f0f0f0", "none", 0);
            break;
        }
        svg.Rect(r, "#f0f0f0", "#707070");
        // WS_CAPTION is made of two bits, one of them WS_BORDER, so the whole value is compared; a
        // plain bit test would give a title bar to a window that merely has a border.
        if ((w.style & WS_CAPTION) == WS_CAPTION) {
            // The top inset includes the menu row when there is one, so its 20 pixels are taken
            // off to end the title bar above the menu.
            RECT caption{r.left, r.top, r.right, r.top + detail::NonClientInsets(w).top - (w.menu ? 20 : 0)};
            svg.Rect(caption, "#ffffff", "#707070");
            svg.Text(r.left + 8, caption.bottom - 7, Label(w, w.text), "#000000");
        }
        break;
    case Kind::Static:
        DrawStatic(svg, w, r, ink);
        break;
    case Kind::Button: {
        DWORD type = w.style & BS_TYPEMASK;
        bool checked = detail::DataOf<detail::ButtonData>(w).check == BST_CHECKED;
        if (type == BS_GROUPBOX) {
            // The frame starts 6 pixels down so that its top edge runs at the height of the
            // caption, which is written over it.
            svg.Rect({r.left, r.top + 6, r.right, r.bottom}, "none", "#d0d0d0");
            svg.Text(r.left + 8, r.top + 10, Label(w, w.text), ink);
        } else if (type == BS_CHECKBOX || type == BS_AUTOCHECKBOX || type == BS_3STATE || type == BS_AUTO3STATE) {
            svg.Rect({r.left, middle - 11, r.left + 13, middle + 2}, "white", "#333333");
            if (checked) svg.Text(r.left + 2, middle, "&#10003;", ink);
            svg.Text(r.left + 18, middle, Label(w, w.text), ink);
        } else if (type == BS_RADIOBUTTON || type == BS_AUTORADIOBUTTON) {
            svg.Circle(r.left + 6, middle - 4, 6, "white", "#333333");
            if (checked) svg.Circle(r.left + 6, middle - 4, 3, ink, ink);
            svg.Text(r.left + 18, middle, Label(w, w.text), ink);
        } else {
            svg.Rect(r, "#e1e1e1", type == BS_DEFPUSHBUTTON ? "#0078d7" : "#adadad", type == BS_DEFPUSHBUTTON ? 2 : 1);
            svg.Text((r.left + r.right) / 2, middle, Label(w, w.text), ink, "middle");
        }
        break;
    }
    case Kind::Edit: {
        svg.Rect(r, (w.style & ES_READONLY) ? "#ffffff" : "#ffffff", "#7a7a7a");
        std::string text = Shown(w, w.text);
        std::istringstream lines(text);
        std::string line;
        LONG y = r.top + 13;
        // Lines are not wrapped here, and those whose baseline falls below the control are
        // dropped.
        while (std::getline(lines, line) && y <= r.bottom) {
            if (!line.empty() && line.back() == '\r') line.pop_back();
            svg.Text(r.left + 3, y, Escape(line), ink);
            y += 13;
        }
        break;
    }
    case Kind::Combo:
    case Kind::ComboEx:
        DrawCombo(svg, w, r, ink);
        break;
    case Kind::ListView:
        svg.Rect(r, "#ffffff", "#828790");
        DrawListView(svg, window, r, ink);
        break;
    case Kind::Tab: {
        auto& data = detail::DataOf<detail::TabData>(w);
        svg.Rect(TabBody(r), "none", "#d9d9d9");  // filled beneath its siblings (DrawChildren)
        LONG x = r.left + 2;
        for (std::size_t i = 0; i < data.items.size(); ++i) {
            LONG width = detail::TextWidth(data.items[i].text) + 12;
            bool selected = static_cast<int>(i) == data.selection;
            // The selected tab begins 2 pixels higher and is white like the body beneath, which
            // makes it stand out from its neighbours.
            svg.Rect({x, r.top + (selected ? 0 : 2), x + width, r.top + 22}, selected ? "#ffffff" : "#f0f0f0", "#d9d9d9");
            svg.Text(x + 6, r.top + 16, Label(w, data.items[i].text), ink);
            x += width;
        }
        break;
    }
    case Kind::Toolbar:
        DrawToolbar(svg, w, r);
        break;
    default:
        svg.Rect(r, "none", "#c0c0c0");
        svg.Text(r.left + 2, r.top + 11, Escape(detail::Narrow(w.className)), "#808080");
    }
    // Child windows are passed over because their menu slot holds no menu bar. The captions go
    // just above the client area, 6 pixels up from its origin, each starting 12 pixels after the
    // measured end of the one before.
    if (HMENU menu = !w.parent ? GetMenu(window) : nullptr) {
        POINT o = detail::ClientOrigin(window);
        LONG x = o.x + 4;
        for (auto& item : MenuItems(menu)) {
            std::string label = Label(w, item.caption);
            svg.Text(x, o.y - 6, label, "#000000");
            x += detail::TextWidth(item.caption) + 12;
        }
    }
    DrawChildren(svg, w);
}

// Bottom of the z-order first, so that a window drawn later is on top, as
// overlapping siblings show on the screen: a visible static above a page
// shows its text over it. A tab control's body is the backdrop of the pages
// below it, so it is filled first.
void DrawChildren(Svg& svg, const Window& w) {
    // This pass must finish before any child is drawn: filling a tab's body in its normal turn
    // would paint over pages that lie behind it in the z-order.
    for (HWND child : w.children) {
        const Window& c = detail::Get(child);
        if (c.kind == Kind::Tab && (c.style & WS_VISIBLE)) svg.Rect(TabBody(detail::ScreenRect(child)), "#ffffff", "none", 0);
    }
    for (auto child = w.children.rbegin(); child != w.children.rend(); ++child) DrawControl(svg, *child);
}

}  // namespace

// The handle is checked first, so a null or destroyed window gives an empty string, which no
// existing window does, as its line is never empty.
std::string DescribeWindow(HWND window) {
    if (!detail::Find(window)) return {};
    std::ostringstream out;
    DescribeInto(out, window, 0);
    return out.str();
}

// Takes the window's top left corner as the origin, so the picture starts at 0,0 wherever the
// window stands on the screen. A hidden window still yields a document of the right size, but with
// nothing drawn in it.
std::string RenderSvg(HWND window) {
    if (!detail::Find(window)) return {};
    RECT r = detail::ScreenRect(window);
    Svg svg({r.left, r.top});
    DrawControl(svg, window);
    std::ostringstream out;
    out << "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"" << (r.right - r.left) << "\" height=\""
        << (r.bottom - r.top) << "\" font-family=\"Tahoma, MS Sans Serif, Arial, DejaVu Sans Condensed, sans-serif\" font-size=\"11\">\n"
        << svg.Body() << "</svg>\n";
    return out.str();
}

bool WriteSvg(HWND window, const std::string& path) {
    std::string svg = RenderSvg(window);
    // An empty result means the window does not exist; leaving before the file is opened keeps an
    // earlier picture at that path from being truncated.
    if (svg.empty()) return false;
    // Binary mode keeps line feeds as they are, so the file has the same bytes on each platform
    // and can be compared.
    std::ofstream file(path, std::ios::binary);
    file << svg;
    // A stream that failed to open stays failed through the write, so this one test covers both
    // steps.
    return static_cast<bool>(file);
}

}  // namespace platform::ui
