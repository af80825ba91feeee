// UniStrDict: one answer record of a command, UTF-8 names with UTF-16 values.
#pragma once

#include "platform/win32/win32.h"
#include "support/base/strptrdict.h"
#include "support/base/vararray.h"

class StrBuf;

class UniStrDict : public StrPtrDict {
public:
    UniStrDict() = default;
    UniStrDict(UniStrDict& other);
    ~UniStrDict() override;
    UniStrDict& operator=(const UniStrDict&) = delete;

    void SetUtf8(const char* name, const char* utf8);
    void SetUtf8(const StrPtr& name, const StrPtr& utf8);
    void SetInt(const char* name, long long value);
    void SetWideValue(const char* name, const StrBuf& wide);

    StrBuf* GetWide(const char* name);
    StrBuf* GetWide(const StrPtr& name);
    // GetWide of name followed by index in decimal ("otherOpen0").
    StrBuf* GetWide(const char* name, int index);

    // Appends "name: value\n" for every entry but "resultType", in order.
    void AppendAsText(StrBuf& wide);

private:
    void Add(const StrPtr& name, StrBuf* wide);

    // Owned copies behind the dictionary's views, in entry order.
    VarArray names;
    VarArray values;
};
