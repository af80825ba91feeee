/*
 * Turns wide arguments into UTF-8 copies and lists their text pointers as a vector. The copies own
 * the memory, so the destructor deletes them alone. The command name is kept as the caller's
 * pointer and converted only in CommandName, so that text must outlive the object.
 */
#include "plugin/text/commandargs.h"

#include "plugin/text/widetext.h"
#include "support/base/strbuf.h"

CommandArgs::CommandArgs(const WCHAR* name) : name(name) {}

CommandArgs::CommandArgs(const WCHAR* name, const WCHAR* a1) : name(name)
{
    AddArg(a1);
}

CommandArgs::CommandArgs(const WCHAR* name, const WCHAR* a1, const WCHAR* a2) : name(name)
{
    AddArg(a1);
    AddArg(a2);
}

CommandArgs::CommandArgs(const WCHAR* name, const WCHAR* a1, const WCHAR* a2, const WCHAR* a3,
                         const WCHAR* a4)
    : name(name)
{
    AddArg(a1);
    AddArg(a2);
    AddArg(a3);
    AddArg(a4);
}

CommandArgs::~CommandArgs()
{
    for (int i = 0; i < copies.Count(); ++i)
        delete static_cast<StrBuf*>(copies.Get(i));
}

void CommandArgs::AddArg(const WCHAR* arg)
{
    StrBuf* copy = new StrBuf;
    WideToUtf8(arg, *copy);
    copy->Terminate();
    copies.Put(copy);
    // Stored last: changing the copy afterwards could move its text and leave this pointer stale.
    argv.Put(copy->Text());
}

void CommandArgs::SetField(const char* field, const WCHAR* value)
{
    StrBuf utf8;
    WideToUtf8(value, utf8);
    fields.SetVar(field, utf8);
}

const char* CommandArgs::CommandName() const
{
    static StrBuf shared;
    WideToUtf8(name, shared);
    shared.Terminate();
    return shared.Text();
}
