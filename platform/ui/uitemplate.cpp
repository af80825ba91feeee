// Dialog templates in their binary form. A DLGTEMPLATEEX starts with the
// version 1 and the signature 0xFFFF, then help id, extended style, style,
// item count, x, y, cx, cy, the menu, the window class and the caption, and
// with DS_SETFONT the point size, weight, italic flag, character set and
// typeface. Each DLGITEMTEMPLATEEX, DWORD-aligned, holds help id, extended
// style, style, x, y, cx, cy, a 32-bit id, the class, the text and a count of
// creation-data bytes that follow. The older DLGTEMPLATE has the same parts
// without help ids, weight, italic and character set, and 16-bit item ids.
#include "platform/ui/uistate.h"

namespace platform::ui::detail {

namespace {

constexpr DWORD DS_SETFONT_BIT = 0x40;

// The classes that a template names by ordinal.
const char16_t* PredefinedClass(WORD ordinal) {
    switch (ordinal) {
    case 0x80: return u"Button";
    case 0x81: return u"Edit";
    case 0x82: return u"Static";
    case 0x83: return u"ListBox";
    case 0x84: return u"ScrollBar";
    case 0x85: return u"ComboBox";
    default: return nullptr;
    }
}

class TemplateReader {
public:
    TemplateReader(const unsigned char* bytes, std::size_t size) : bytes_(bytes), size_(size) {}

    bool ok() const { return ok_; }
    std::size_t at() const { return at_; }
    void AlignDword() { at_ = (at_ + 3) & ~std::size_t(3); }
    void Skip(std::size_t n) {
        if (n > size_ - std::min(at_, size_)) ok_ = false;
        at_ += n;
    }

    WORD Word() {
        if (!ok_ || at_ + 2 > size_) {
            ok_ = false;
            return 0;
        }
        WORD v = static_cast<WORD>(bytes_[at_] | (bytes_[at_ + 1] << 8));
        at_ += 2;
        return v;
    }
    DWORD Dword() {
        DWORD low = Word();
        return low | (static_cast<DWORD>(Word()) << 16);
    }
    short Short() { return static_cast<short>(Word()); }
    BYTE Byte() {
        if (!ok_ || at_ >= size_) {
            ok_ = false;
            return 0;
        }
        return bytes_[at_++];
    }
    std::u16string Text() {
        std::u16string text;
        for (WORD c = Word(); ok_ && c; c = Word()) text.push_back(static_cast<char16_t>(c));
        return text;
    }
    // A menu, class or title field: empty (0), an ordinal (0xFFFF, n) or a text.
    std::u16string NameOrOrdinal(WORD* ordinal = nullptr) {
        WORD first = Word();
        if (first == 0) return {};
        if (first == 0xFFFF) {
            WORD n = Word();
            if (ordinal) *ordinal = n;
            return OrdinalKey(n);
        }
        at_ -= 2;
        return Text();
    }

private:
    const unsigned char* bytes_;
    std::size_t size_;
    std::size_t at_ = 0;
    bool ok_ = true;
};

void ReadHead(TemplateReader& in, bool extended, DialogTemplateData& t, WORD& count) {
    if (extended) {
        in.Skip(8);  // version, signature, help id
        t.exStyle = in.Dword();
        t.style = in.Dword();
    } else {
        t.style = in.Dword();
        t.exStyle = in.Dword();
    }
    count = in.Word();
    t.x = in.Short();
    t.y = in.Short();
    t.cx = in.Short();
    t.cy = in.Short();
    t.menu = in.NameOrOrdinal();
    t.className = in.NameOrOrdinal();
    t.caption = in.NameOrOrdinal();
    if (t.style & DS_SETFONT_BIT) {
        t.pointSize = in.Word();
        if (extended) in.Skip(4);  // weight, italic, character set
        t.fontName = in.Text();
    }
}

DialogItemData ReadItem(TemplateReader& in, bool extended) {
    DialogItemData item;
    in.AlignDword();
    if (extended) {
        in.Skip(4);  // help id
        item.exStyle = in.Dword();
        item.style = in.Dword();
    } else {
        item.style = in.Dword();
        item.exStyle = in.Dword();
    }
    item.x = in.Short();
    item.y = in.Short();
    item.cx = in.Short();
    item.cy = in.Short();
    item.id = extended ? static_cast<int>(in.Dword()) : in.Short();
    WORD ordinal = 0;
    item.className = in.NameOrOrdinal(&ordinal);
    if (ordinal) {
        const char16_t* name = PredefinedClass(ordinal);
        item.className = name ? name : std::u16string();
    }
    WORD titleOrdinal = 0;
    item.text = in.NameOrOrdinal(&titleOrdinal);
    if (titleOrdinal) item.text.clear();  // an icon or bitmap resource, not a text
    in.Skip(in.Word());                   // creation data
    return item;
}

}  // namespace

bool ParseDialogTemplate(const unsigned char* bytes, std::size_t size, DialogTemplateData& out) {
    if (!bytes) return false;
    TemplateReader in(bytes, size);
    WORD version = in.Word(), signature = in.Word();
    bool extended = version == 1 && signature == 0xFFFF;
    in = TemplateReader(bytes, size);
    DialogTemplateData t;
    WORD count = 0;
    ReadHead(in, extended, t, count);
    for (WORD i = 0; i < count && in.ok(); ++i) t.items.push_back(ReadItem(in, extended));
    if (!in.ok() || t.items.size() != count) return false;
    out = std::move(t);
    return true;
}

}  // namespace platform::ui::detail
