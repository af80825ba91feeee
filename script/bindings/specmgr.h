// The form definitions a Tarn object converts spec forms with: built-in
// ones for the server's spec types, replaced by those the server sends.
#pragma once

#include <map>
#include <string>

#include "support/base/strbuf.h"

struct lua_State;
class Error;
class StrDict;

namespace TarnLua {

class SpecManager {
public:
    SpecManager();

    // Replaces any definition of type.
    void AddSpecDef(const char* type, const char* definition);
    bool HasSpecDef(const char* type) const;
    // Back to the built-in definitions only.
    void Reset();

    // Writes the form of the table at stack index `table` into out.
    void FormatSpec(const char* type, lua_State* L, int table, StrBuf* out, Error* e);
    // Pushes a new table of the fields of form, or nil on an error.
    void ParseSpec(const char* type, const char* form, Error* e, lua_State* L);

    // Pushes a table of the dictionary's variables, list variables
    // (name0, name1 or name0,1) gathered into arrays.
    void DictToTable(StrDict* dict, lua_State* L);
    // Pushes a table of the form held in dict's variables as definition
    // describes it, extra tags included, or nil on an error.
    void SpecDictToTable(StrDict* dict, const char* definition, lua_State* L);
    // Stores value under key in the table at stack index `table`.
    void InsertField(lua_State* L, int table, const char* key, const char* value);

    // Splits "name1,2" into base "name" and index "1,2".
    static void SplitKey(const StrPtr& key, StrBuf& base, StrBuf& index);

    int debug = 0;

private:
    std::map<std::string, std::string> specs;
};

}  // namespace TarnLua
