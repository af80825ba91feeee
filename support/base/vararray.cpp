/*
 * Grows, edits and sorts a block of untyped pointers in which the first count of capacity slots
 * are in use. Growth swaps in a larger block, and removal closes the gap, so the used slots stay
 * contiguous. Sorting reorders the pointers in place through the subclass's Compare: medians pick
 * a pivot, a three-way partition splits the range, and insertion sort finishes short ranges or
 * tries those that look ordered.
 */
#include "support/base/vararray.h"

#include <algorithm>
#include <climits>
#include <cstring>
#include <new>

#include "support/base/debug.h"

VarArray::~VarArray()
{
    if (DebugLevel(DT_RECORDS) >= 4)
        DebugOutput::Printf("~VarArray %d/%d\n", count, capacity);
    delete[] elements;
}

void** VarArray::New(bool growOnly)
{
    if (count >= capacity || growOnly) {
        // Computed in 64 bits so the sum cannot overflow an int before the check. Capacity 0 grows
        // to 75, and 75 to 187.
        long long grown = (static_cast<long long>(capacity) + 50) * 3 / 2;
        if (grown > INT_MAX)
            throw std::bad_alloc();  // the largest request, which the allocator refuses
        int newCapacity = static_cast<int>(grown);
        // Allocated before the old block is freed, so a throw here leaves the array unchanged.
        void** slots = new void*[newCapacity];
        if (capacity)
            std::memcpy(slots, elements, sizeof(void*) * capacity);
        delete[] elements;
        elements = slots;
        capacity = newCapacity;
        if (DebugLevel(DT_RECORDS) >= 5)
            DebugOutput::Printf("VarArray extend %d\n", capacity);
        if (growOnly)
            return nullptr;
    }
    return &elements[count++];
}

void VarArray::Remove(int index)
{
    if (index < 0 || index >= count)
        return;
    // The ranges overlap, hence memmove. Removing the last slot moves zero bytes.
    std::memmove(elements + index, elements + index + 1, sizeof(void*) * (count - index - 1));
    --count;
}

void* VarArray::Exchange(int index, void* p)
{
    if (index < 0 || index >= count)
        return nullptr;
    void* old = elements[index];
    elements[index] = p;
    return old;
}

int VVarArray::MedianOfThree(int a, int b, int c) const
{
    // With values 3, 9, 5 for a, b, c, the first test holds, b is not below c, and a is below c,
    // so index c is returned.
    if (CompareAt(a, b) < 0)
        return CompareAt(b, c) < 0 ? b : (CompareAt(a, c) < 0 ? c : a);
    return CompareAt(b, c) > 0 ? b : (CompareAt(a, c) < 0 ? a : c);
}

void VVarArray::SwapRun(int i, int j, int n)
{
    for (; n > 0; --n)
        Swap(i++, j++);
}

// Straight insertion over [lo, hi]; gives up (returns false) once more than
// `budget` moves were made. A negative budget means no limit.
bool VVarArray::InsertionSort(int lo, int hi, int budget)
{
    int moves = 0;
    for (int i = lo + 1; i <= hi; ++i) {
        for (int j = i; j > lo && CompareAt(j - 1, j) > 0; --j) {
            Swap(j, j - 1);
            if (budget >= 0 && ++moves > budget)
                return false;
        }
    }
    return true;
}

void VVarArray::Sort(int start, int n)
{
    // Only slots in use take part.
    if (start < 0) {
        // Drops the part before slot 0: start -2 with n 5 becomes start 0 with n 3.
        n += start;
        start = 0;
    }
    n = std::min(n, count - start);

    while (n > 1) {
        int lo = start;
        int hi = start + n - 1;
        if (n < 7) {
            InsertionSort(lo, hi, -1);
            return;
        }

        int mid = lo + n / 2;
        if (n > 7) {
            int l = lo;
            int r = hi;
            // Longer ranges sample nine slots. For n = 48, d is 6, so l is the median of slots lo,
            // lo + 6 and lo + 12.
            if (n > 40) {
                int d = n / 8;
                l = MedianOfThree(l, l + d, l + 2 * d);
                mid = MedianOfThree(mid - d, mid, mid + d);
                r = MedianOfThree(r - 2 * d, r - d, r);
            }
            mid = MedianOfThree(l, mid, r);
        }
        Swap(lo, mid);

        // Three-way partition: equal elements gather at both ends first.
        const void* pivot = elements[lo];
        // Until b passes c, [lo, a) and (d, hi] equal the pivot, [a, b) is less, (c, d] is greater
        // and [b, c] is unexamined.
        int a = lo + 1, b = lo + 1, c = hi, d = hi;
        bool moved = false;
        for (;;) {
            int cmp;
            while (b <= c && (cmp = Compare(elements[b], pivot)) <= 0) {
                if (cmp == 0) {
                    moved = true;
                    Swap(a++, b);
                }
                ++b;
            }
            while (b <= c && (cmp = Compare(elements[c], pivot)) >= 0) {
                if (cmp == 0) {
                    moved = true;
                    Swap(c, d--);
                }
                --c;
            }
            if (b > c)
                break;
            Swap(b++, c--);
            moved = true;
        }

        // Bring the equal runs into the middle.
        int s = std::min(a - lo, b - a);
        // Swapping only the shorter run's length avoids overlap: 2 equal and 5 lesser slots need 2
        // swaps, leaving the lesser ones at lo to lo + 4.
        SwapRun(lo, b - s, s);
        s = std::min(d - c, hi - d);
        SwapRun(b, hi + 1 - s, s);
        int less = b - a;
        int greater = d - c;

        // Nothing moved: the range may be nearly sorted. The insertion sort
        // cannot carry an element across the partition, so giving up is safe.
        if (!moved && InsertionSort(lo, hi, 1024))
            return;

        if (less > 1)
            Sort(lo, less);
        // The greater part is handled by looping instead of recursing; the equal middle is already
        // in place.
        start = hi + 1 - greater;
        n = greater;
    }
}
