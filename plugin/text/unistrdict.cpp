/*
 * Keeps each variable's name and wide value in two parallel arrays, where equal indexes belong
 * together. The setters end in Add, which fills both arrays and passes the pair to DoSetVar.
 * Entries stay in the order they were added, which is also the order of AppendAsText.
 */
#include "plugin/text/unistrdict.h"

#include <cstdio>
#include <cstring>

#include "plugin/text/widetext.h"
#include "support/base/strbuf.h"

// Values pass through UTF-8 and back, so the new dictionary owns buffers of its own.
UniStrDict::UniStrDict(UniStrDict& other)
{
    StrBuf utf8;
    for (int i = 0; i < other.names.Count(); ++i) {
        WideToUtf8(WideText(*static_cast<StrBuf*>(other.values.Get(i))), utf8);
        SetUtf8(*static_cast<StrBuf*>(other.names.Get(i)), utf8);
    }
}

UniStrDict::~UniStrDict()
{
    for (int i = 0; i < names.Count(); ++i) {
        delete static_cast<StrBuf*>(names.Get(i));
        delete static_cast<StrBuf*>(values.Get(i));
    }
}

// Takes over the wide buffer, which the destructor deletes, but copies the name. A repeated name
// gets a second entry, and GetWide returns the first.
void UniStrDict::Add(const StrPtr& name, StrBuf* wide)
{
    StrBuf* ownName = new StrBuf(name);
    names.Put(ownName);
    values.Put(wide);
    DoSetVar(*ownName, *wide);
}

void UniStrDict::SetUtf8(const char* name, const char* utf8)
{
    SetUtf8(StrView(name), StrView(utf8));
}

void UniStrDict::SetUtf8(const StrPtr& name, const StrPtr& utf8)
{
    StrBuf* wide = new StrBuf;
    StrBuf text(utf8);  // the conversion takes a terminated text
    Utf8ToWide(text.Text(), *wide);
    Add(name, wide);
}

void UniStrDict::SetInt(const char* name, long long value)
{
    // The longest value, -9223372036854775808, needs 20 characters and a terminator.
    char digits[24];
    std::snprintf(digits, sizeof digits, "%lld", value);
    SetUtf8(name, digits);
}

void UniStrDict::SetWideValue(const char* name, const StrBuf& wide)
{
    StrBuf* copy = new StrBuf;
    SetWide(*copy, wide);
    Add(StrView(name), copy);
}

StrBuf* UniStrDict::GetWide(const StrPtr& name)
{
    for (int i = 0; i < names.Count(); ++i) {
        if (std::strcmp(static_cast<StrBuf*>(names.Get(i))->Text(), name.Text()) == 0)
            return static_cast<StrBuf*>(values.Get(i));
    }
    return nullptr;
}

StrBuf* UniStrDict::GetWide(const char* name)
{
    return GetWide(StrView(name));
}

StrBuf* UniStrDict::GetWide(const char* name, int index)
{
    // The index is joined to the name, so "file" and 2 look up "file2".
    StrBuf indexed(name);
    indexed << index;
    return GetWide(indexed);
}

void UniStrDict::AppendAsText(StrBuf& wide)
{
    StrBuf name;
    for (int i = 0; i < names.Count(); ++i) {
        const StrBuf& n = *static_cast<StrBuf*>(names.Get(i));
        // This entry is left out of the text but stays available through GetWide.
        if (n == "resultType")
            continue;
        Utf8ToWide(n.Text(), name);
        AppendWide(wide, name);
        AppendWide(wide, WIDE(": "));
        AppendWide(wide, *static_cast<StrBuf*>(values.Get(i)));
        AppendWide(wide, WIDE("\n"));
    }
}
