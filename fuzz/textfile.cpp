// Text files as a workspace holds them: the first byte picks the file type
// (plain text with each line-end mode, UTF-8, UTF-16, unicode, AppleSingle
// text and files, gzip-compressed), the second the read size; the rest is
// the file.
#include <memory>
#include <string>

#include "fuzz/fuzzutil.h"
#include "support/base/error.h"
#include "support/files/filesys.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const int types[] = {FST_TEXT, FST_UNICODE, FST_UTF16, FST_UTF8, FST_ATEXT, FST_APPLETEXT, FST_APPLEFILE,
                                FST_BINARY | FST_C_GUNZIP, FST_TEXT | FST_C_GUNZIP, FST_XTEXT};
    static const int lineEnds[] = {0, 0x1000, 0x2000, 0x3000, 0x4000};
    uint8_t pick = fuzz::Take(data, size);
    int type = types[pick % 10] | lineEnds[(pick / 10) % 5];
    int step = 1 + fuzz::Take(data, size) * 16;
    fuzz::WriteTemp("text", std::string(reinterpret_cast<const char*>(data), size));

    std::unique_ptr<FileSys> f(FileSys::Create(type));
    f->Set(StrView(fuzz::WinPath("text").c_str()));
    Error e;
    f->Open(FOM_READ, &e);
    std::string buffer(static_cast<size_t>(step), '\0');
    while (!e.Test()) {
        int n = f->Read(buffer.data(), step, &e);
        if (n <= 0)
            break;
        if (n > step)
            __builtin_trap();
    }
    Error closing;
    f->Close(&closing);
    return 0;
}
