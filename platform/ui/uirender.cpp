// Describing a window tree as text and drawing it as SVG, so that a test can
// compare what a dialog shows and a person can look at it.
#include <fstream>
#include <sstream>

#include "platform/ui/uistate.h"

namespace platform::ui {

namespace {

using detail::Kind;
using detail::Window;

std::string Shown(const Window& w, std::u16string_view text) {
    if (w.kind == Kind::Edit && (w.style & ES_PASSWORD)) return std::string(text.size(), '*');
    return detail::Narrow(text);
}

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

void DescribeInto(std::ostringstream& out, HWND window, int depth) {
    Window& w = detail::Get(window);
    RECT r = detail::ScreenRect(window);
    out << std::string(depth * 2, ' ') << KindName(w);
    if (w.kind == Kind::Dialog && w.templateId) out << " #" << w.templateId;
    if (w.parent) out << " " << w.id;
    out << " \"" << Shown(w, w.text) << "\" [" << r.left << "," << r.top << " " << (r.right - r.left) << "x"
        << (r.bottom - r.top) << "]";
    if (!(w.style & WS_VISIBLE)) out << " hidden";
    if (w.style & WS_DISABLED) out << " disabled";
    if (w.kind == Kind::Edit && (w.style & ES_READONLY)) out << " read-only";
    if (w.kind == Kind::Edit && (w.style & ES_PASSWORD)) out << " password";
    if (w.kind == Kind::Button && SendMessageW(window, BM_GETCHECK, 0, 0) == BST_CHECKED) out << " checked";
    if (GetFocus() == window) out << " focused";
    out << "\n";
    std::string pad(depth * 2 + 4, ' ');
    switch (w.kind) {
    case Kind::Combo:
    case Kind::ComboEx: {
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
std::string Label(const Window& w, std::u16string_view text) {
    std::string narrow = Shown(w, text), out;
    for (std::size_t i = 0; i < narrow.size(); ++i) {
        if (narrow[i] == '&' && i + 1 < narrow.size()) ++i;
        out += narrow[i];
    }
    return Escape(out);
}

class Svg {
public:
    Svg(POINT origin) : origin_(origin) {}

    void Rect(const RECT& r, const char* fill, const char* stroke, int strokeWidth = 1) {
        out_ << "<rect x=\"" << X(r.left) << "\" y=\"" << Y(r.top) << "\" width=\"" << (r.right - r.left)
             << "\" height=\"" << (r.bottom - r.top) << "\" fill=\"" << fill << "\" stroke=\"" << stroke
             << "\" stroke-width=\"" << strokeWidth << "\"/>\n";
    }
    void Text(LONG x, LONG y, const std::string& escaped, const char* colour, const char* anchor = "start") {
        if (escaped.empty()) return;
        out_ << "<text x=\"" << X(x) << "\" y=\"" << Y(y) << "\" fill=\"" << colour << "\" text-anchor=\"" << anchor
             << "\">" << escaped << "</text>\n";
    }
    void Line(LONG x1, LONG y1, LONG x2, LONG y2, const char* colour) {
        out_ << "<line x1=\"" << X(x1) << "\" y1=\"" << Y(y1) << "\" x2=\"" << X(x2) << "\" y2=\"" << Y(y2)
             << "\" stroke=\"" << colour << "\"/>\n";
    }
    std::string Body() const { return out_.str(); }

private:
    LONG X(LONG x) const { return x - origin_.x; }
    LONG Y(LONG y) const { return y - origin_.y; }
    POINT origin_;
    std::ostringstream out_;
};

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
        if (y + 17 > r.bottom) break;
        if (item.state & LVIS_SELECTED) svg.Rect({r.left + 2, y, r.right - 2, y + 17}, "#cce8ff", "#99d1ff");
        LONG x = r.left + 4;
        if (checks) {
            svg.Rect({x, y + 3, x + 11, y + 14}, "white", "#333333");
            if (((item.state & LVIS_STATEIMAGEMASK) >> 12) == 2) svg.Text(x + 2, y + 13, "&#10003;", ink);
            x += 16;
        }
        if (report) {
            LONG cx = x;
            for (std::size_t i = 0; i < data.columns.size(); ++i) {
                if (i < item.texts.size()) svg.Text(cx, y + 13, Label(w, item.texts[i]), ink);
                cx = (i == 0 ? r.left + 2 : cx) + data.columns[i].width;
            }
        } else if (!item.texts.empty()) {
            svg.Text(x, y + 13, Label(w, item.texts[0]), ink);
        }
        y += 17;
    }
}

void DrawControl(Svg& svg, HWND window) {
    Window& w = detail::Get(window);
    if (!(w.style & WS_VISIBLE)) return;
    RECT r = detail::ScreenRect(window);
    const char* ink = (w.style & WS_DISABLED) ? "#a0a0a0" : "#000000";
    LONG middle = (r.top + r.bottom) / 2 + 4;
    switch (w.kind) {
    case Kind::Dialog:
        if (w.parent) break;  // a child dialog is a page: its controls are drawn
        svg.Rect(r, "#f0f0f0", "#707070");
        if ((w.style & WS_CAPTION) == WS_CAPTION) {
            RECT caption{r.left, r.top, r.right, r.top + detail::NonClientInsets(w).top - (w.menu ? 20 : 0)};
            svg.Rect(caption, "#ffffff", "#707070");
            svg.Text(r.left + 8, caption.bottom - 7, Label(w, w.text), "#000000");
        }
        break;
    case Kind::Static:
        if ((w.style & SS_TYPEMASK) == SS_ETCHEDHORZ) {
            svg.Line(r.left, r.top, r.right, r.top, "#a0a0a0");
        } else {
            const char* anchor = (w.style & SS_TYPEMASK) == SS_CENTER ? "middle" : (w.style & SS_TYPEMASK) == SS_RIGHT ? "end" : "start";
            LONG x = anchor[0] == 'm' ? (r.left + r.right) / 2 : anchor[0] == 'e' ? r.right : r.left;
            svg.Text(x, r.top + 11, Label(w, w.text), ink, anchor);
        }
        break;
    case Kind::Button: {
        DWORD type = w.style & BS_TYPEMASK;
        bool checked = detail::DataOf<detail::ButtonData>(w).check == BST_CHECKED;
        if (type == BS_GROUPBOX) {
            svg.Rect({r.left, r.top + 6, r.right, r.bottom}, "none", "#d0d0d0");
            svg.Text(r.left + 8, r.top + 10, Label(w, w.text), ink);
        } else if (type == BS_CHECKBOX || type == BS_AUTOCHECKBOX || type == BS_3STATE || type == BS_AUTO3STATE) {
            svg.Rect({r.left, middle - 11, r.left + 13, middle + 2}, "white", "#333333");
            if (checked) svg.Text(r.left + 2, middle, "&#10003;", ink);
            svg.Text(r.left + 18, middle, Label(w, w.text), ink);
        } else if (type == BS_RADIOBUTTON || type == BS_AUTORADIOBUTTON) {
            svg.Rect({r.left, middle - 11, r.left + 13, middle + 2}, checked ? "#333333" : "white", "#333333");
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
        while (std::getline(lines, line) && y <= r.bottom) {
            if (!line.empty() && line.back() == '\r') line.pop_back();
            svg.Text(r.left + 3, y, Escape(line), ink);
            y += 13;
        }
        break;
    }
    case Kind::Combo:
    case Kind::ComboEx: {
        RECT box{r.left, r.top, r.right, r.top + 21};
        svg.Rect(box, "#ffffff", "#7a7a7a");
        svg.Text(r.left + 4, r.top + 15, Label(w, w.text), ink);
        svg.Text(r.right - 10, r.top + 15, "&#9662;", ink, "middle");
        break;
    }
    case Kind::ListView:
        svg.Rect(r, "#ffffff", "#828790");
        DrawListView(svg, window, r, ink);
        break;
    case Kind::Tab: {
        auto& data = detail::DataOf<detail::TabData>(w);
        svg.Rect({r.left, r.top + 22, r.right, r.bottom}, "#ffffff", "#d9d9d9");
        LONG x = r.left + 2;
        for (std::size_t i = 0; i < data.items.size(); ++i) {
            LONG width = detail::TextWidth(data.items[i].text) + 12;
            bool selected = static_cast<int>(i) == data.selection;
            svg.Rect({x, r.top + (selected ? 0 : 2), x + width, r.top + 22}, selected ? "#ffffff" : "#f0f0f0", "#d9d9d9");
            svg.Text(x + 6, r.top + 16, Label(w, data.items[i].text), ink);
            x += width;
        }
        break;
    }
    case Kind::Toolbar: {
        auto& data = detail::DataOf<detail::ToolbarData>(w);
        LONG x = r.left;
        for (auto& b : data.buttons) {
            if (b.style & BTNS_SEP) {
                x += 8;
                continue;
            }
            bool on = b.state & TBSTATE_CHECKED;
            svg.Rect({x, r.top, x + 23, r.top + 22}, on ? "#cce8ff" : "#f0f0f0", on ? "#99d1ff" : "#d0d0d0");
            svg.Text(x + 11, r.top + 15, std::to_string(b.bitmap), (b.state & TBSTATE_ENABLED) ? "#000000" : "#a0a0a0", "middle");
            x += 23;
        }
        break;
    }
    default:
        svg.Rect(r, "none", "#c0c0c0");
        svg.Text(r.left + 2, r.top + 11, Escape(detail::Narrow(w.className)), "#808080");
    }
    if (HMENU menu = !w.parent ? GetMenu(window) : nullptr) {
        POINT o = detail::ClientOrigin(window);
        LONG x = o.x + 4;
        for (auto& item : MenuItems(menu)) {
            std::string label = Label(w, item.caption);
            svg.Text(x, o.y - 6, label, "#000000");
            x += detail::TextWidth(item.caption) + 12;
        }
    }
    for (HWND child : w.children) DrawControl(svg, child);
}

}  // namespace

std::string DescribeWindow(HWND window) {
    if (!detail::Find(window)) return {};
    std::ostringstream out;
    DescribeInto(out, window, 0);
    return out.str();
}

std::string RenderSvg(HWND window) {
    if (!detail::Find(window)) return {};
    RECT r = detail::ScreenRect(window);
    Svg svg({r.left, r.top});
    DrawControl(svg, window);
    std::ostringstream out;
    out << "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"" << (r.right - r.left) << "\" height=\""
        << (r.bottom - r.top) << "\" font-family=\"MS Sans Serif, Tahoma, sans-serif\" font-size=\"11\">\n"
        << svg.Body() << "</svg>\n";
    return out.str();
}

bool WriteSvg(HWND window, const std::string& path) {
    std::string svg = RenderSvg(window);
    if (svg.empty()) return false;
    std::ofstream file(path, std::ios::binary);
    file << svg;
    return static_cast<bool>(file);
}

}  // namespace platform::ui
