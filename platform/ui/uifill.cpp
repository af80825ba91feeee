// A dialog's contents as lines another dialog manager can fill the same
// template with: what the code above put into the controls (texts, checks,
// entries, rows, tabs, toolbars and pages) and where it moved them.
//
// One record per line, fields separated by tabs; a field escapes backslash,
// tab and line breaks as \\, \t, \n and \r. The first field names the record,
// the next two (after "dialog") the template that holds the control and its id:
//   dialog TEMPLATE WIDTH HEIGHT          the dialog and its client size
//   caption TEXT
//   page TEMPLATE PARENT-TEMPLATE LEFT TOP RIGHT BOTTOM VISIBLE   a child dialog
//   place T ID LEFT TOP RIGHT BOTTOM      in the client area of the dialog or page that holds it
//   text T ID TEXT / check T ID STATE / disabled T ID / hidden T ID
//   combo T ID SELECTION / entry T ID IMAGE SELECTED-IMAGE INDENT TEXT   a combo box or ComboBoxEx
//   images T ID WIDTH HEIGHT MASK BITMAP...   an image list of bitmap resources (MASK: 0xRRGGBB or -1)
//   columns T ID WIDTH TEXT WIDTH TEXT... / row T ID STATE TEXT... / listview T ID STYLE EXSTYLE
//   tabs T ID SELECTION TEXT...
//   toolbar T ID STYLE LEFT TOP RIGHT BOTTOM / standard T ID BITMAP   the common controls' bitmap
//   button T ID BITMAP COMMAND STATE STYLE
#include <fstream>
#include <sstream>

#include "platform/ui/uistate.h"
#include "platform/ui/uitest.h"

namespace platform::ui {

namespace {

using detail::Kind;
using detail::Window;

std::string Field(std::u16string_view text)
{
    std::string out;
    for (char c : detail::Narrow(text)) {
        switch (c) {
        case '\\': out += "\\\\"; break;
        case '\t': out += "\\t"; break;
        case '\n': out += "\\n"; break;
        case '\r': out += "\\r"; break;
        default: out += c;
        }
    }
    return out;
}

class Lines {
public:
    Lines& operator<<(const std::string& field)
    {
        line_ += line_.empty() ? field : "\t" + field;
        return *this;
    }
    Lines& operator<<(std::u16string_view text) { return *this << Field(text); }
    Lines& operator<<(long long number) { return *this << std::to_string(number); }
    void End()
    {
        out_ << line_ << '\n';
        line_.clear();
    }
    std::string Text() const { return out_.str(); }

private:
    std::ostringstream out_;
    std::string line_;
};

// The rectangle of a window in the client area of the dialog it is placed in.
RECT InDialog(HWND window, HWND dialog)
{
    RECT r = detail::ScreenRect(window);
    const POINT o = detail::ClientOrigin(dialog);
    return {r.left - o.x, r.top - o.y, r.right - o.x, r.bottom - o.y};
}

void Images(Lines& out, int owner, const Window& w, HIMAGELIST handle)
{
    auto& lists = detail::GetState().imageLists;
    auto list = lists.find(reinterpret_cast<std::uintptr_t>(handle));
    if (list == lists.end())
        return;
    const detail::ImageList& l = *list->second;
    const COLORREF mask = l.masks.empty() ? detail::ImageList::kNoMask : l.masks.front();
    out << std::string("images") << owner << w.id << l.cx << l.cy
        << (mask == detail::ImageList::kNoMask ? -1LL : static_cast<long long>(mask));
    for (int image : l.images)
        out << image;
    out.End();
}

void Control(Lines& out, int owner, Window& w, HWND dialog)
{
    const auto head = [&](const char* record) -> Lines& { return out << std::string(record) << owner << w.id; };
    const RECT place = InDialog(w.handle, dialog);
    if (w.kind != Kind::Toolbar) {
        head("place") << place.left << place.top << place.right << place.bottom;
        out.End();
    }
    if (w.style & WS_DISABLED)
        head("disabled").End();
    if (!(w.style & WS_VISIBLE))
        head("hidden").End();
    switch (w.kind) {
    case Kind::Static:
    case Kind::Edit:
        head("text") << w.text;
        out.End();
        break;
    case Kind::Button:
        head("text") << w.text;
        out.End();
        head("check") << static_cast<long long>(detail::DataOf<detail::ButtonData>(w).check);
        out.End();
        break;
    case Kind::Combo:
    case Kind::ComboEx: {
        auto& data = detail::DataOf<detail::ComboData>(w);
        Images(out, owner, w, data.imageList);
        for (const auto& item : data.items) {
            head("entry") << item.image << item.selectedImage << item.indent << item.text;
            out.End();
        }
        head("combo") << data.selection;
        out.End();
        break;
    }
    case Kind::ListView: {
        auto& data = detail::DataOf<detail::ListViewData>(w);
        head("listview") << static_cast<long long>(w.style) << static_cast<long long>(data.extended);
        out.End();
        head("columns");
        for (const auto& column : data.columns)
            out << column.width << column.text;
        out.End();
        for (const auto& item : data.items) {
            head("row") << static_cast<long long>(item.state);
            for (const auto& text : item.texts)
                out << text;
            out.End();
        }
        break;
    }
    case Kind::Tab: {
        auto& data = detail::DataOf<detail::TabData>(w);
        head("tabs") << data.selection;
        for (const auto& item : data.items)
            out << item.text;
        out.End();
        break;
    }
    case Kind::Toolbar: {
        auto& data = detail::DataOf<detail::ToolbarData>(w);
        const RECT r = InDialog(w.handle, dialog);
        head("toolbar") << static_cast<long long>(w.style) << r.left << r.top << r.right << r.bottom;
        out.End();
        for (const auto& [instance, id] : data.bitmaps) {
            if (instance == reinterpret_cast<UINT_PTR>(HINST_COMMCTRL)) {
                head("standard") << static_cast<long long>(id);
                out.End();
            }
        }
        Images(out, owner, w, data.imageList);
        for (const auto& b : data.buttons) {
            head("button") << b.bitmap << b.command << static_cast<long long>(b.state) << static_cast<long long>(b.style);
            out.End();
        }
        break;
    }
    default:
        break;
    }
}

void Walk(Lines& out, HWND dialog, HWND window, int owner)
{
    for (HWND child : detail::Get(window).children) {
        Window& w = detail::Get(child);
        if (w.kind == Kind::Dialog && w.templateId) {
            const RECT r = InDialog(child, dialog);
            out << std::string("page") << w.templateId << owner << r.left << r.top << r.right << r.bottom
                << static_cast<long long>((w.style & WS_VISIBLE) != 0);
            out.End();
            Walk(out, child, child, w.templateId);
            continue;
        }
        Control(out, owner, w, dialog);
        Walk(out, dialog, child, owner);
    }
}

}  // namespace

std::string DescribeFill(HWND dialog)
{
    Window* w = detail::Find(dialog);
    if (!w)
        return {};
    Lines out;
    RECT client;
    GetClientRect(dialog, &client);
    out << std::string("dialog") << w->templateId << client.right << client.bottom;
    out.End();
    out << std::string("caption") << w->text;
    out.End();
    Walk(out, dialog, dialog, w->templateId);
    return out.Text();
}

bool WriteFill(HWND dialog, const std::string& path)
{
    const std::string text = DescribeFill(dialog);
    if (text.empty())
        return false;
    std::ofstream file(path, std::ios::binary);
    file << text;
    return static_cast<bool>(file);
}

}  // namespace platform::ui
