// A module's resources: FindResourceW, LoadResource, LockResource and
// SizeofResource over the compiled resource script (.res) that the module
// carries. On Windows the linker puts the .res into the DLL; here the build
// embeds the same bytes in the module, which registers them once (a static
// ResourceImage in the module is the usual way).
#pragma once

#include "platform/ui/uibase.h"

#ifndef _WIN32

#include <cstddef>

struct HRSRC__;
using HRSRC = HRSRC__*;

#define RT_BITMAP MAKEINTRESOURCEW(2)
#define RT_DIALOG MAKEINTRESOURCEW(5)
#define RT_STRING MAKEINTRESOURCEW(6)
#define RT_RCDATA MAKEINTRESOURCEW(10)
#define RT_VERSION MAKEINTRESOURCEW(16)

HRSRC FindResourceW(HMODULE module, LPCWSTR name, LPCWSTR type);
HGLOBAL LoadResource(HMODULE module, HRSRC resource);
LPVOID LockResource(HGLOBAL resource);
DWORD SizeofResource(HMODULE module, HRSRC resource);

namespace platform::ui {

// Registers a .res image (a sequence of RESOURCEHEADER records) as the
// resources of the calling module. There is no module loader here, so a
// lookup with any application module searches every registered image, newest
// first; the stand-in's own images (the common controls' bitmaps) answer only
// to their own module handle. Returns false for bytes that are not a .res.
bool RegisterResourceImage(const unsigned char* bytes, std::size_t size);
void UnregisterResourceImage(const unsigned char* bytes);

class ResourceImage {
public:
    // bytes gives the image and its size, as the build's embedding does.
    explicit ResourceImage(const unsigned char* (*bytes)(std::size_t* size)) {
        std::size_t size = 0;
        bytes_ = bytes(&size);
        RegisterResourceImage(bytes_, size);
    }
    ~ResourceImage() { UnregisterResourceImage(bytes_); }
    ResourceImage(const ResourceImage&) = delete;
    ResourceImage& operator=(const ResourceImage&) = delete;

private:
    const unsigned char* bytes_;
};

}  // namespace platform::ui

#endif  // _WIN32
