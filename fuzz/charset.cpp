// Every character-set converter: the first two bytes choose the pair, the
// third the size of the output window for stepwise conversion.
#include <algorithm>
#include <memory>
#include <vector>

#include "fuzz/fuzzutil.h"
#include "support/charset/charsetapi.h"
#include "support/charset/charsetcvt.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    int from = fuzz::Take(data, size) % CharSetApi::Count();
    int to = fuzz::Take(data, size) % CharSetApi::Count();
    int window = 1 + fuzz::Take(data, size) % 16;
    std::unique_ptr<CharSetCvt> cvt(CharSetCvt::Create(from, to));
    if (!cvt)
        return 0;
    const char* text = reinterpret_cast<const char*>(data);
    int length = static_cast<int>(size);

    int outLength = 0;
    delete[] cvt->ConvertToNew(text, length, &outLength);
    cvt->ConvertToOwn(text, length, &outLength);
    cvt->ConvertToOwnLossy(text, length, &outLength);

    // Stepwise through a small window: every step moves or stops.
    std::unique_ptr<CharSetCvt> step(cvt->Duplicate());
    step->ClearError();
    std::vector<char> out(static_cast<size_t>(window));
    const char* s = text;
    const char* end = text + length;
    while (s < end) {
        char* t = out.data();
        const char* before = s;
        step->ConvertStep(s, end, t, out.data() + window);
        if (s < before || s > end || t < out.data() || t > out.data() + window)
            __builtin_trap();
        if (s == before && t == out.data())
            break;  // an error or a window too small for one character
    }
    if (std::unique_ptr<CharSetCvt> back{cvt->Reversed()})
        delete[] back->ConvertToNew(text, length, &outLength);
    return 0;
}
