/*
 * Keeps one converter per UTF-8 pair in two arrays, allocated on first use, and hands the same
 * object out again.
 */
#include "support/charset/charsetcvtcache.h"

namespace {

void DeleteAll(CharSetCvt** cvts)
{
    if (!cvts)
        return;
    for (int i = 0; i < CharSetApi::Count(); ++i)
        delete cvts[i];
}

CharSetCvt** Slot(std::unique_ptr<CharSetCvt*[]>& array, int index)
{
    // The trailing parentheses zero the array; Get and DeleteAll both read null as an empty slot.
    if (!array)
        array.reset(new CharSetCvt*[CharSetApi::Count()]());
    return &array[index];
}

}  // namespace

CharSetCvtCache::~CharSetCvtCache()
{
    // The unique_ptr frees only the array of pointers, so the converters go first.
    DeleteAll(fromUtf8.get());
    DeleteAll(toUtf8.get());
}

CharSetCvt* CharSetCvtCache::Get(int from, int to)
{
    const int count = CharSetApi::Count();
    if (from < 0 || from >= count || to < 0 || to >= count)
        return nullptr;
    CharSetCvt** slot = nullptr;
    if (from == CharSetApi::UTF8)
        slot = Slot(fromUtf8, to);
    else if (to == CharSetApi::UTF8)
        slot = Slot(toUtf8, from);
    if (slot && *slot) {
        (*slot)->ClearError();
        return *slot;
    }
    CharSetCvt* cvt = CharSetCvt::Create(from, to);
    if (cvt && slot)
        *slot = cvt;
    return cvt;
}
