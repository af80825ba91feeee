/*
 * Stores strings in blocks that StrArray owns and orders them through a StrVarArray of pointers to
 * them. Put takes the next slot of the newest block and records its address; Sort sets the exact
 * flag that Compare reads. StrPtrArray instead holds StrPtr values in one block, so growth moves
 * them and pointers from its Get go stale.
 */
#include "support/base/strarray.h"

#include <algorithm>
#include <climits>
#include <new>

#include "support/base/debug.h"
#include "support/base/error.h"
#include "support/base/msgs_db.h"

int StrVarArray::Compare(const void* a, const void* b) const
{
    const StrBuf* x = static_cast<const StrBuf*>(a);
    const StrBuf* y = static_cast<const StrBuf*>(b);
    if (!x || !y)
        return (x != nullptr) - (y != nullptr);
    // The folded order stops at the first NUL; the exact one below covers all the bytes and puts a
    // prefix first, "ab" before "abc".
    if (!exact)
        return StrPtr::CompareFolded(x->Text(), y->Text());
    int n = std::min(x->Length(), y->Length());
    int d = std::memcmp(x->Text(), y->Text(), n);
    if (!d)
        d = x->Length() - y->Length();
    return (d > 0) - (d < 0);
}

StrArray::~StrArray()
{
    Clear();
    delete array;
}

namespace {
constexpr int kFirstBlock = 4;
constexpr int kLargestBlock = 256;
}  // namespace

StrBuf* StrArray::Put()
{
    if (usedInLast == lastSize) {
        // Block sizes run 4, 8, 16 and so on to 256, then stay there.
        lastSize = lastSize ? std::min(lastSize * 2, kLargestBlock) : kFirstBlock;
        blocks.emplace_back(new StrBuf[lastSize]);
        usedInLast = 0;
    }
    StrBuf* s = &blocks.back()[usedInLast++];
    array->Put(s);
    return s;
}

void StrArray::Clear()
{
    blocks.clear();
    usedInLast = lastSize = 0;
    array->SetCount(0);
}

void StrArray::Copy(const StrArray& other)
{
    for (int i = 0; i < other.Count(); ++i)
        Put(*other.Get(i));
}

void StrArray::Sort(bool exact)
{
    array->exact = exact;
    array->Sort(0, array->Count());
}

bool StrPtrArray::Reserve(int n, Error* e)
{
    if (capacity >= n)
        return true;
    // A negative n takes the same failure path as a refused allocation, and the old items stay in
    // place.
    StrPtr* block = n < 0 ? nullptr : new (std::nothrow) StrPtr[n];
    if (!block) {
        if (e)
            e->Set(MsgDb::TooBig);
        return false;
    }
    std::copy(items, items + count, block);
    delete[] items;
    items = block;
    capacity = n;
    if (DebugLevel(DT_RECORDS) >= 5)
        DebugOutput::Printf("StrPtrArray extend %d\n", capacity);
    return true;
}

bool StrPtrArray::Put(const StrPtr& s, Error* e)
{
    if (count == capacity) {
        // Grown from empty, the capacity runs 75, 187, 355.
        long long grown = (static_cast<long long>(capacity) * 3 + 150) / 2;
        if (grown > INT_MAX) {  // a request the allocator would refuse
            if (e)
                e->Set(MsgDb::TooBig);
            return false;
        }
        if (!Reserve(static_cast<int>(grown), e))
            return false;
    }
    items[count++] = s;
    return true;
}
