// CommandArgs: one server command, its arguments in UTF-8 and, for a command
// that reads a form, the form's fields.
#pragma once

#include "platform/win32/win32.h"
#include "support/base/strbufdict.h"
#include "support/base/vararray.h"

class CommandArgs {
public:
    explicit CommandArgs(const WCHAR* name);
    CommandArgs(const WCHAR* name, const WCHAR* a1);
    CommandArgs(const WCHAR* name, const WCHAR* a1, const WCHAR* a2);
    CommandArgs(const WCHAR* name, const WCHAR* a1, const WCHAR* a2, const WCHAR* a3, const WCHAR* a4);
    ~CommandArgs();
    CommandArgs(const CommandArgs&) = delete;
    CommandArgs& operator=(const CommandArgs&) = delete;

    void AddArg(const WCHAR* arg);
    void SetField(const char* name, const WCHAR* value);

    // The name in UTF-8, in one buffer shared by every CommandArgs and valid
    // until the next call.
    const char* CommandName() const;
    int Argc() const { return argv.Count(); }
    char* const* Argv() const { return argv.Data(); }
    StrBufDict& Fields() { return fields; }

private:
    // The argument pointers, readable as one vector.
    class ArgVector : public VarArray {
    public:
        char* const* Data() const { return reinterpret_cast<char* const*>(elements); }
    };

    const WCHAR* name;
    ArgVector argv;
    VarArray copies;
    StrBufDict fields;
};
