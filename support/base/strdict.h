// StrDict: the dictionary of named string variables through which messages,
// error arguments, format expansion and command results are passed; its
// iterator interface and the basic iterator that walks by index.
#pragma once

#include <cstdint>
#include <type_traits>

#include "support/base/strbuf.h"

class Error;
class StrDict;

// The second 32-bit signed integer type of the setters: `long` where that is
// 32 bits wide; elsewhere `long long`, so that each setter keeps its own type.
using StrDictLong = std::conditional_t<std::is_same_v<int64_t, long>, long long, long>;

class StrDictIterator {
public:
    virtual ~StrDictIterator() = default;
    // 1 and the current variable, or 0 at the end.
    virtual int Get(StrPtr& name, StrPtr& value) = 0;
    virtual void Next() = 0;
    virtual void Reset() = 0;
};

class StrDictBasicIterator : public StrDictIterator {
public:
    explicit StrDictBasicIterator(StrDict* dict) : dict(dict) {}
    int Get(StrPtr& name, StrPtr& value) override;
    void Next() override { ++index; }
    void Reset() override { index = 0; }

private:
    int index = 0;
    StrDict* dict;
};

class StrDict {
public:
    StrDict() = default;
    // A copy shares no iterator with its source.
    StrDict(const StrDict&) {}
    StrDict& operator=(const StrDict&) { return *this; }

    virtual ~StrDict();
    virtual StrDictIterator* GetIterator();
    virtual void ReservedHook1() {}
    virtual void ReservedHook2() {}
    virtual StrPtr* DoGetVar(const StrPtr& name) = 0;

    // Numbered and numeric setters; none is overridden.
    virtual void SetVar(const StrPtr& name, int x, int y, int64_t value);
    virtual void SetVar(const StrPtr& name, int x, int64_t value);
    virtual void SetVar(const StrPtr& name, int x, int y, int32_t value);
    virtual void SetVar(const StrPtr& name, int x, int32_t value);
    virtual void SetVar(const StrPtr& name, int x, int y, uint8_t value);
    virtual void SetVar(const StrPtr& name, int x, uint8_t value);
    virtual void SetVar(const StrPtr& name, int x, int y, StrDictLong value);
    virtual void SetVar(const StrPtr& name, int x, StrDictLong value);
    virtual void SetVar(const StrPtr& name, int x, int y, const StrPtr& value);
    virtual void SetVar(const StrPtr& name, int x, const StrPtr& value);
    virtual void SetVar(const StrPtr& name, int64_t value);
    virtual void SetVar(const StrPtr& name, int32_t value);
    virtual void SetVar(const StrPtr& name, uint8_t value);
    virtual void SetVar(const StrPtr& name, StrDictLong value);

    virtual void DoSetVar(const StrPtr& name, const StrPtr& value);
    virtual void DoRemoveVar(const StrPtr& name);
    virtual int DoGetVarAt(int index, StrPtr& name, StrPtr& value);
    virtual void DoSetMissingError(const StrPtr& name, Error* e);
    virtual void DoClear();
    virtual void DoClearAndFree();
    virtual int DoGetVarCount() = 0;

    // The named accessors below take names that are not null. A value
    // they return lives until that variable is set again or removed, or the
    // dictionary is cleared: copy it before changing the dictionary. A
    // setter given a null value sets nothing.
    StrPtr* GetVar(const char* name);
    // As above; a missing variable is also reported on the error.
    StrPtr* GetVar(const char* name, Error* e);
    StrPtr* GetVar(const StrPtr& name, int x);

    void SetVar(const char* name, const char* value);
    void SetVar(const char* name);
    void SetVar(const char* name, const StrPtr& value);
    void SetVar(const char* name, const StrPtr* value);
    void ReplaceVar(const char* name, const char* value);
    void RemoveVar(const char* name);
    void SetArgs(int argc, const char* const* argv);
    void CopyVars(StrDict& other);

protected:
    // The dictionary's one iterator: made on first use, reset afterwards.
    template <class It, class Dict>
    StrDictIterator* SharedIterator(Dict* self)
    {
        if (!iterator)
            iterator = new It(self);
        else
            iterator->Reset();
        return iterator;
    }

    StrDictIterator* iterator = nullptr;
};
