// Growable pointer arrays: VarArray (plain slots), VVarArray (with virtual
// comparison, element release and a three-way quicksort).
#pragma once

class VarArray {
public:
    VarArray() = default;
    ~VarArray();
    VarArray(const VarArray&) = delete;
    VarArray& operator=(const VarArray&) = delete;

    // Address of a new last slot; with growOnly, grows and returns null.
    void** New(bool growOnly = false);
    void* Get(int index) const { return index >= 0 && index < count ? elements[index] : nullptr; }
    void Remove(int index);
    void* Exchange(int index, void* p);
    void Put(void* p) { *New() = p; }

    int Count() const { return count; }
    int Capacity() const { return capacity; }
    void SetCount(int n) { count = n; }

protected:
    void Swap(int i, int j)
    {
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
    virtual int Compare(const void* a, const void* b) const = 0;
    virtual void Destroy(void* element) const = 0;

    void Sort(int start, int n);
    int MedianOfThree(int a, int b, int c) const;

private:
    int CompareAt(int i, int j) const { return Compare(Get(i), Get(j)); }
    void SwapRun(int i, int j, int n);
    bool InsertionSort(int lo, int hi, int budget);
};
