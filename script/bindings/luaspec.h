// A form's fields kept in a Lua table, so that a SpecDefinition reads a
// form straight into a table and writes one straight from it.
#pragma once

#include "support/spec/specdata.h"
#include "support/base/strbuf.h"

struct lua_State;

namespace TarnLua {

// List fields (wlist, llist) are arrays under their tag, entry i of the
// form at index i + 1; every other field is a string under its tag.
class SpecDataTarnLua : public SpecData {
public:
    // Holds a reference to the table at stack index `table`.
    SpecDataTarnLua(lua_State* L, int table);
    ~SpecDataTarnLua() override;

    StrPtr* GetLine(SpecField* field, int index, const char** comment) override;
    void SetLine(SpecField* field, int index, const StrPtr* value, Error* e) override;

private:
    lua_State* L;
    int table;  // registry reference
    StrBuf last;
};

}  // namespace TarnLua
