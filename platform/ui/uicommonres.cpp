// The stand-in's own resources, as comctl32 carries its standard bitmaps: a
// compiled resource script (platform/ui/resources/commctrl.rc) whose bytes the
// build embeds. They answer only to their own module handle, so that no
// application's resource ids meet them.
#include <cstddef>

#include "platform/ui/uiresource.h"
#include "platform/ui/uistate.h"

const unsigned char* commonControlResources(std::size_t* size);

namespace platform::ui::detail {

namespace {

HMODULE CommonControlsModule() { return reinterpret_cast<HMODULE>(static_cast<std::uintptr_t>(0x7C0C0000)); }

bool Registered() {
    for (const auto& image : GetState().resources) {
        if (image->module == CommonControlsModule()) return true;
    }
    return false;
}

}  // namespace

bool LoadCommonControlBitmap(UINT_PTR id, Bitmap& out) {
    std::size_t size = 0;
    const unsigned char* bytes = commonControlResources(&size);
    if (!Registered() && !RegisterImage(bytes, size, CommonControlsModule())) return false;
    const ResourceEntry* entry = FindResourceEntry(CommonControlsModule(), MAKEINTRESOURCEW(id), RT_BITMAP);
    return entry && DecodeDib(entry->data, entry->size, out);
}

}  // namespace platform::ui::detail
