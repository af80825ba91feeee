// Packed errors as a server sends them: the first byte picks the form —
// dictionary ("name=value" lines), text or binary — and the rest is it.
// Whatever unpacks must format, copy and pack again.
#include <sstream>
#include <string>

#include "fuzz/fuzzutil.h"
#include "support/base/error.h"
#include "support/base/strbufdict.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    int form = fuzz::Take(data, size) % 3;
    std::string bytes(reinterpret_cast<const char*>(data), size);
    StrBufDict dict;
    Error e;
    if (form == 0) {
        std::istringstream lines(bytes);
        for (std::string line; std::getline(lines, line);) {
            size_t eq = line.find('=');
            std::string name = line.substr(0, eq);
            std::string value = eq == std::string::npos ? "" : line.substr(eq + 1);
            dict.DoSetVar(StrPtr(name.data(), static_cast<int>(name.size())),
                        StrPtr(value.data(), static_cast<int>(value.size())));
        }
        e.UnpackDict(&dict);
    } else if (form == 1) {
        e.UnpackText(StrPtr(bytes.data(), static_cast<int>(bytes.size())));
    } else {
        e.UnpackBinary(StrPtr(bytes.data(), static_cast<int>(bytes.size())));
    }
    Error copy(e);
    copy.Snap();
    StrBuf text;
    e.Fmt(text);
    copy.Fmt(text, 0);
    StrBufDict packed;
    e.PackToDict(&packed);
    Error back;
    back.UnpackDict(&packed);
    back.Fmt(text);
    return 0;
}
