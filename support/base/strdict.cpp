/*
 * Turns the many ways of setting, reading and removing a variable into calls on a few virtual
 * operations that a concrete dictionary supplies. Numbers become decimal text and numbered names
 * become one indexed name before DoSetVar is called, so storage deals in pairs of strings.
 * Narrower integers are widened to int64_t first and then take the same path. The set, remove,
 * clear and fetch-by-index operations do nothing here, so a dictionary that stores variables
 * overrides the ones it needs.
 */
#include "support/base/strdict.h"

#include <cassert>

#include "support/base/error.h"
#include "support/base/msgs_support.h"

int StrDictBasicIterator::Get(StrPtr& name, StrPtr& value)
{
    return dict->DoGetVarAt(index, name, value);
}

// The iterator made by SharedIterator is freed after the derived parts of the dictionary are gone,
// so an iterator's destructor must not use the dictionary.
StrDict::~StrDict()
{
    delete iterator;
}

// A second call rewinds the walk already under way, because both callers get the same object; two
// walks of one dictionary cannot be nested.
StrDictIterator* StrDict::GetIterator()
{
    return SharedIterator<StrDictBasicIterator>(this);
}

void StrDict::SetVar(const StrPtr& name, int x, int y, int64_t value)
{
    StrDecimal text(value);
    SetVar(name, x, y, static_cast<const StrPtr&>(text));
}

void StrDict::SetVar(const StrPtr& name, int x, int64_t value)
{
    StrDecimal text(value);
    SetVar(name, x, static_cast<const StrPtr&>(text));
}

void StrDict::SetVar(const StrPtr& name, int x, int y, int32_t value)
{
    SetVar(name, x, y, static_cast<int64_t>(value));
}

void StrDict::SetVar(const StrPtr& name, int x, int32_t value)
{
    SetVar(name, x, static_cast<int64_t>(value));
}

void StrDict::SetVar(const StrPtr& name, int x, int y, uint8_t value)
{
    SetVar(name, x, y, static_cast<int64_t>(value));
}

void StrDict::SetVar(const StrPtr& name, int x, uint8_t value)
{
    SetVar(name, x, static_cast<int64_t>(value));
}

void StrDict::SetVar(const StrPtr& name, int x, int y, StrDictLong value)
{
    SetVar(name, x, y, static_cast<int64_t>(value));
}

void StrDict::SetVar(const StrPtr& name, int x, StrDictLong value)
{
    SetVar(name, x, static_cast<int64_t>(value));
}

void StrDict::SetVar(const StrPtr& name, int x, int y, const StrPtr& value)
{
    StrIndexedName indexed(name, x, y);
    DoSetVar(indexed, value);
}

void StrDict::SetVar(const StrPtr& name, int x, const StrPtr& value)
{
    StrIndexedName indexed(name, x);
    DoSetVar(indexed, value);
}

void StrDict::SetVar(const StrPtr& name, int64_t value)
{
    StrDecimal text(value);
    DoSetVar(name, text);
}

void StrDict::SetVar(const StrPtr& name, int32_t value)
{
    SetVar(name, static_cast<int64_t>(value));
}

void StrDict::SetVar(const StrPtr& name, uint8_t value)
{
    SetVar(name, static_cast<int64_t>(value));
}

void StrDict::SetVar(const StrPtr& name, StrDictLong value)
{
    SetVar(name, static_cast<int64_t>(value));
}

void StrDict::DoSetVar(const StrPtr&, const StrPtr&) {}

void StrDict::DoRemoveVar(const StrPtr&) {}

int StrDict::DoGetVarAt(int, StrPtr&, StrPtr&)
{
    return 0;
}

void StrDict::DoSetMissingError(const StrPtr& name, Error* e)
{
    e->Set(MsgSupport::ParamMissing) << name;
}

void StrDict::DoClear() {}

void StrDict::DoClearAndFree() {}

StrPtr* StrDict::GetVar(const char* name)
{
    assert(name);
    return DoGetVar(StrView(name));
}

StrPtr* StrDict::GetVar(const char* name, Error* e)
{
    assert(name);
    StrView n(name);
    StrPtr* value = DoGetVar(n);
    if (!value)
        DoSetMissingError(n, e);
    return value;
}

StrPtr* StrDict::GetVar(const StrPtr& name, int x)
{
    StrIndexedName indexed(name, x);
    return DoGetVar(indexed);
}

void StrDict::SetVar(const char* name, const char* value)
{
    assert(name);
    if (value)
        DoSetVar(StrView(name), StrView(value));
}

void StrDict::SetVar(const char* name)
{
    assert(name);
    DoSetVar(StrView(name), StrPtr::Empty);
}

void StrDict::SetVar(const char* name, const StrPtr& value)
{
    assert(name);
    DoSetVar(StrView(name), value);
}

void StrDict::SetVar(const char* name, const StrPtr* value)
{
    assert(name);
    if (value)
        DoSetVar(StrView(name), *value);
}

// A set may append beside an entry of the same name, as in StrPairDict, where lookups find the
// first, so the old one is removed before the new one is set. The value is read after that removal
// and must not point into the old entry.
void StrDict::ReplaceVar(const char* name, const char* value)
{
    assert(name);
    if (!value)
        return;
    StrView n(name);
    if (DoGetVar(n))
        DoRemoveVar(n);
    DoSetVar(n, StrView(value));
}

void StrDict::RemoveVar(const char* name)
{
    assert(name);
    DoRemoveVar(StrView(name));
}

// The arguments all get the same name, so DoGetVarAt tells them apart by position.
void StrDict::SetArgs(int argc, const char* const* argv)
{
    assert(argc <= 0 || argv);
    for (int i = 0; i < argc; ++i)
        DoSetVar(StrPtr::Empty, StrView(argv[i]));
}

// This dictionary is emptied before other is read, so the two must differ. Where DoSetVar borrows
// its texts, as in StrPtrDict, the result depends on other keeping them alive.
void StrDict::CopyVars(StrDict& other)
{
    DoClear();
    StrDictIterator* it = other.GetIterator();
    StrPtr name, value;
    for (; it->Get(name, value); it->Next())
        DoSetVar(name, value);
}
