// The resources of a module, read from its compiled resource script: a .res
// file is a sequence of records, each a RESOURCEHEADER (data size, header
// size, type, name, data version, memory flags, language, version,
// characteristics) followed by the data, both DWORD-aligned. A type or name
// is either 0xFFFF and a 16-bit ordinal or a NUL-terminated UTF-16 text.
#include <cstring>

#include "platform/ui/uiresource.h"
#include "platform/ui/uistate.h"

namespace platform::ui::detail {

namespace {

constexpr DWORD ERROR_RESOURCE_TYPE_NOT_FOUND = 1813;
constexpr DWORD ERROR_RESOURCE_NAME_NOT_FOUND = 1814;

std::size_t Align4(std::size_t at) { return (at + 3) & ~std::size_t(3); }

class ResReader {
public:
    ResReader(const unsigned char* bytes, std::size_t size) : bytes_(bytes), size_(size) {}

    bool Word(std::size_t at, WORD& out) const {
        if (at + 2 > size_) return false;
        out = static_cast<WORD>(bytes_[at] | (bytes_[at + 1] << 8));
        return true;
    }
    bool Dword(std::size_t at, DWORD& out) const {
        WORD low = 0, high = 0;
        if (!Word(at, low) || !Word(at + 2, high)) return false;
        out = low | (static_cast<DWORD>(high) << 16);
        return true;
    }
    // A type or name as its lookup key; at moves past it.
    bool Key(std::size_t& at, std::u16string& key) const {
        WORD first = 0;
        if (!Word(at, first)) return false;
        if (first == 0xFFFF) {
            WORD ordinal = 0;
            if (!Word(at + 2, ordinal)) return false;
            key = OrdinalKey(ordinal);
            at += 4;
            return true;
        }
        std::u16string text;
        for (WORD c = first; c; ) {
            text.push_back(static_cast<char16_t>(c));
            at += 2;
            if (!Word(at, c)) return false;
        }
        at += 2;
        key = Upper(text);
        return true;
    }

private:
    const unsigned char* bytes_;
    std::size_t size_;
};

// Reads every record; false when the bytes are not a well-formed .res.
bool ParseImage(ResourceImageData& image, std::size_t size) {
    ResReader in(image.bytes, size);
    for (std::size_t at = 0; at < size; ) {
        DWORD dataSize = 0, headerSize = 0;
        if (!in.Dword(at, dataSize) || !in.Dword(at + 4, headerSize) || headerSize < 16) return false;
        ResourceEntry entry;
        std::size_t p = at + 8;
        if (!in.Key(p, entry.type) || !in.Key(p, entry.name)) return false;
        p = Align4(p);
        if (!in.Word(p + 6, entry.language)) return false;
        std::size_t data = at + headerSize;
        if (p + 16 > data || data > size || dataSize > size - data) return false;
        entry.data = image.bytes + data;
        entry.size = dataSize;
        if (dataSize) image.entries.push_back(std::move(entry));  // the empty first record marks a 32-bit .res
        at = Align4(data + dataSize);
    }
    return true;
}

bool Answers(const ResourceImageData& image, HMODULE module) {
    if (image.module) return image.module == module;
    for (const auto& other : GetState().resources) {
        if (other->module && other->module == module) return false;  // a module of the stand-in's own
    }
    return true;
}

std::u16string KeyOf(LPCWSTR name) {
    if (IS_INTRESOURCE(name)) return OrdinalKey(LOWORD(reinterpret_cast<ULONG_PTR>(name)));
    return Upper(TextOf(name));
}

}  // namespace

std::u16string OrdinalKey(WORD ordinal) { return u"#" + Widen(std::to_string(ordinal)); }

bool RegisterImage(const unsigned char* bytes, std::size_t size, HMODULE module) {
    auto image = std::make_unique<ResourceImageData>();
    image->bytes = bytes;
    image->module = module;
    if (!bytes || !ParseImage(*image, size)) return false;
    auto& list = GetState().resources;
    list.insert(list.begin(), std::move(image));
    return true;
}

const ResourceEntry* FindResourceEntry(HMODULE module, LPCWSTR name, LPCWSTR type) {
    std::u16string nameKey = KeyOf(name), typeKey = KeyOf(type);
    bool typeSeen = false;
    for (const auto& image : GetState().resources) {
        if (!Answers(*image, module)) continue;
        for (const ResourceEntry& entry : image->entries) {
            if (entry.type != typeKey) continue;
            typeSeen = true;
            if (entry.name == nameKey) return &entry;
        }
    }
    SetLastError(typeSeen ? ERROR_RESOURCE_NAME_NOT_FOUND : ERROR_RESOURCE_TYPE_NOT_FOUND);
    return nullptr;
}

}  // namespace platform::ui::detail

using namespace platform::ui::detail;

bool platform::ui::RegisterResourceImage(const unsigned char* bytes, std::size_t size) {
    return RegisterImage(bytes, size, nullptr);
}

void platform::ui::UnregisterResourceImage(const unsigned char* bytes) {
    std::erase_if(GetState().resources, [bytes](const auto& image) { return image->bytes == bytes; });
}

HRSRC FindResourceW(HMODULE module, LPCWSTR name, LPCWSTR type) {
    if (!name || !type) {
        SetLastError(ERROR_RESOURCE_DATA_NOT_FOUND);
        return nullptr;
    }
    return reinterpret_cast<HRSRC>(const_cast<ResourceEntry*>(FindResourceEntry(module, name, type)));
}

HGLOBAL LoadResource(HMODULE, HRSRC resource) {
    if (!resource) return nullptr;
    return const_cast<unsigned char*>(reinterpret_cast<const ResourceEntry*>(resource)->data);
}

LPVOID LockResource(HGLOBAL resource) { return resource; }

DWORD SizeofResource(HMODULE, HRSRC resource) {
    return resource ? reinterpret_cast<const ResourceEntry*>(resource)->size : 0;
}
