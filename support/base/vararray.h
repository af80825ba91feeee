// Growable pointer arrays: VarArray (plain slots), VVarArray (with virtual
// comparison, element release and a three-way quicksort).
//
// Contracts:
// - The array holds pointers and never owns what they point to: freeing the
//   elements is the user's (VVarArray::Destroy says how, for subclasses that
//   use it).
// - Indexes run from 0 to Count() - 1. Get(), Remove() and Exchange() take an
//   index outside that range as a miss (null, or nothing done); Sort() clips
//   its range to the slots in use; SetCount() only shrinks.
// - New() and Put() may move the slots: an address from New() is good only
//   until the next New(), Put() or Remove().
#pragma once

#include <cassert>

class VarArray {
public:
    VarArray() = default;
    ~VarArray();
    VarArray(const VarArray&) = delete;
    VarArray& operator=(const VarArray&) = delete;

    // Address of a new last slot; with growOnly, grows and returns null.
    void** New(bool growOnly = false);
    void* Get(int index) const { return index >= 0 && index < count ? elements[index] : nullptr; }
    // Removes the slot, moving the later ones down.
    void Remove(int index);
    // Stores p in the slot and returns what was there (null for a miss).
    void* Exchange(int index, void* p);
    void Put(void* p) { *New() = p; }

    int Count() const { return count; }
    int Capacity() const { return capacity; }
    // Forgets the slots from n on (n <= Count()); their elements are not released.
    void SetCount(int n)
    {
        assert(n >= 0 && n <= count);
        count = n;
    }

protected:
    void Swap(int i, int j)
    {
        assert(i >= 0 && i < count && j >= 0 && j < count);
        void* t = elements[i];
        elements[i] = elements[j];
        elements[j] = t;
    }

    int capacity = 0;
    int count = 0;
    void** elements = nullptr;
};

class VVarArray : public VarArray {
public:
    virtual ~VVarArray() = default;
    // A total order of elements: negative, zero or positive.
    virtual int Compare(const void* a, const void* b) const = 0;
    // Releases one element, for the users that empty the array; the array
    // itself never calls it.
    virtual void Destroy(void* element) const = 0;

    // Sorts the n slots from start, clipped to the slots in use; not stable.
    void Sort(int start, int n);
    int MedianOfThree(int a, int b, int c) const;

private:
    int CompareAt(int i, int j) const { return Compare(Get(i), Get(j)); }
    void SwapRun(int i, int j, int n);
    bool InsertionSort(int lo, int hi, int budget);
};
