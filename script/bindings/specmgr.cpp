/*
 * Keeps form definitions by spec type and uses them to turn Lua tables into form text and back.
 * The map starts from the built-in list, expanded by Encode, and AddSpecDef replaces single
 * entries. FormatSpec and ParseSpec find a definition by type, while SpecDictToTable is handed one
 * and goes through form text to reach its table. DictToTable needs no definition: it stores
 * variables through InsertField, as SpecDictToTable does for extra tags, and InsertField relies on
 * SplitKey to turn numbered names into nested arrays.
 */
#include "script/bindings/specmgr.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <lua.hpp>

#include "script/bindings/luaspec.h"
#include "support/base/error.h"
#include "script/engine/msgs_script.h"
#include "support/spec/spec.h"
#include "support/spec/specdata.h"
#include "support/base/strdict.h"

namespace TarnLua {

namespace {

// Per type, its fields as "Tag code type options" separated by "; ".
const struct {
    // The key of the definition in specs; the form methods look it up by exact match.
    const char* type;
    const char* fields;
} kBuiltins[] = {
    {"branch",
     "Branch 301 word rq ro; Update 302 date ro; Access 303 date ro; Owner 304 word; Description 306 text; "
     "Options 309 line; View 311 wlist"},
    {"change",
     "Change 201 word rq ro; Date 202 date ro; Client 203 word ro; User 204 word ro; Status 205 word ro; "
     "Type 211 select; ImportedBy 212 line ro; Identity 213 line; Description 206 text rq; JobStatus 207 select; "
     "Jobs 208 wlist; Stream 214 line; Files 210 llist"},
    {"client",
     "Client 301 word rq ro; Update 302 date ro; Access 303 date ro; Owner 304 word; Host 305 word; "
     "Description 306 text; Root 307 line rq; AltRoots 308 llist; Options 309 line; SubmitOptions 313 select; "
     "LineEnd 310 select; Stream 314 line; StreamAtChange 316 line; ServerID 315 line ro; Type 318 select; "
     "Backup 319 select; View 311 wlist; ChangeView 317 llist"},
    {"depot",
     "Depot 251 word rq ro; Owner 252 word; Date 253 date ro; Description 254 text; Type 255 word rq; "
     "Address 256 word; Suffix 258 word; StreamDepth 260 word; Map 257 word rq; SpecMap 259 wlist"},
    {"group",
     "Group 401 word rq ro; MaxResults 402 word; MaxScanRows 403 word; MaxLockTime 407 word; "
     "MaxOpenFiles 413 word; Timeout 406 word; PasswordTimeout 409 word; LdapConfig 410 line; "
     "LdapSearchQuery 411 line; LdapUserAttribute 412 line; LdapUserDNAttribute 414 line; Subgroups 404 wlist; "
     "Owners 408 wlist; Users 405 wlist"},
    {"job", "Job 101 word rq; Status 102 select rq; User 103 word rq; Date 104 date ro; Description 105 text rq"},
    {"label",
     "Label 301 word rq ro; Update 302 date ro; Access 303 date ro; Owner 304 word; Description 306 text; "
     "Options 309 line; Revision 312 word; ServerID 315 line ro; View 311 wlist"},
    {"ldap",
     "Name 801 word rq; Host 802 word rq; Port 803 word rq; Encryption 804 word rq; BindMethod 805 word rq; "
     "Options 816 line; SimplePattern 806 line; SearchBaseDN 807 line; SearchFilter 808 line; "
     "SearchScope 809 word; SearchBindDN 810 line; SearchPasswd 811 line; SaslRealm 812 word; "
     "GroupBaseDN 813 line; GroupSearchFilter 814 line; GroupSearchScope 815 word; AttributeUid 817 word; "
     "AttributeName 818 line; AttributeEmail 819 word"},
    {"license", "License 451 text"},
    {"protect", "SubPath 502 word ro; Update 503 date ro; Protections 501 wlist z"},
    {"remote",
     "RemoteID 851 word rq ro; Address 852 line rq; Owner 853 word; RemoteUser 861 word; Options 854 line; "
     "Update 855 date ro; Access 856 date ro; Description 857 text; LastFetch 858 word; LastPush 859 word; "
     "DepotMap 860 wlist; ArchiveLimits 862 wlist"},
    {"repo",
     "Repo 1001 word rq ro; Owner 1002 word; Created 1003 date ro; Pushed 1004 date ro; ForkedFrom 1005 word ro; "
     "Description 1006 text; DefaultBranch 1007 word; MirroredFrom 1008 word; Options 1009 select; "
     "GconnMirrorServerId 1010 word"},
    {"server",
     "ServerID 751 word rq ro; Type 752 word rq; Name 753 line; Address 754 line; ExternalAddress 755 line; "
     "Services 756 word rq; Options 764 line; ReplicatingFrom 765 line; Description 757 text; User 761 line; "
     "AllowedAddresses 763 wlist; UpdateCachedRepos 766 wlist; ClientDataFilter 758 wlist; "
     "RevisionDataFilter 759 wlist; ArchiveDataFilter 760 wlist; DistributedConfig 762 text"},
    {"spec",
     "Fields 351 wlist rq; Words 352 wlist; Formats 353 wlist; Values 354 wlist; Presets 355 wlist; "
     "Openable 362 wlist; Maxwords 361 wlist; Comments 356 text"},
    {"stream",
     "Stream 701 word rq ro; Update 705 date ro; Access 706 date ro; Owner 704 word; Name 703 line rq; "
     "Parent 702 word rq; Type 708 word rq; Description 709 text; Options 707 line; ParentView NNN word rq; "
     "Paths 710 wlist rq; Remapped 711 wlist; Ignored 712 wlist; View 713 wlist; ChangeView 714 llist ro"},
    {"triggers", "Triggers 551 wlist z"},
    {"typemap", "TypeMap 601 wlist z"},
    {"user",
     "User 651 word rq ro; Type 659 word ro; Email 652 word rq; Update 653 date ro; Access 654 date ro; "
     "FullName 655 line rq; JobView 656 line; Password 657 word; AuthMethod 662 word; Reviews 658 wlist"},
};

// "Tag code type opt opt; ..." as the definition encoding
// "Tag;code:code;type:type;opt;opt;;...".
std::string Encode(const char* fields)
{
    // For example "Owner 304 word; Description 306 text" becomes
    // "Owner;code:304;type:word;;Description;code:306;type:text;;". The first space of a field
    // brings the code label, the second the type label, and later ones a bare semicolon before an
    // option.
    std::string out;
    int word = 0;
    for (const char* p = fields;; ++p) {
        if (*p == ' ' || *p == ';' || !*p) {
            if (*p == ';' || !*p) {
                // The end of the string closes the last field just as a semicolon does, so a list
                // must not end with a separator: that would add an empty field.
                out += ";;";
                word = 0;
                if (!*p)
                    break;
                // Spaces after a separator are skipped here; counted as words, they would put a
                // code label in front of the next tag.
                while (p[1] == ' ')
                    ++p;
                continue;
            }
            ++word;
            out += ';';
            out += word == 1 ? "code:" : word == 2 ? "type:" : "";
            continue;
        }
        out += *p;
    }
    return out;
}

// The comma counts as part of an index, so that a suffix such as "1,2" is taken off in one piece.
bool IsIndexChar(char c)
{
    return (c >= '0' && c <= '9') || c == ',';
}

// Pushes a new table when the value at stack index -1 is nil, storing it
// under key k of table t first.
void PushTableAt(lua_State* L, int t, int k)
{
    // Does not test for nil itself; the caller has done that and popped it. The table is pushed
    // twice because lua_rawseti pops one copy, and the other stays on top as the next level to
    // fill. The index t must be absolute, as the pushes shift relative ones.
    lua_newtable(L);
    lua_pushvalue(L, -1);
    lua_rawseti(L, t, k);
}

}  // namespace

SpecManager::SpecManager()
{
    Reset();
}

void SpecManager::AddSpecDef(const char* type, const char* definition)
{
    // emplace leaves an existing key as it is, so the old definition has to go first.
    specs.erase(type);
    specs.emplace(type, definition);
}

bool SpecManager::HasSpecDef(const char* type) const
{
    return specs.count(type) != 0;
}

void SpecManager::Reset()
{
    // Clearing first also drops definitions added for types that have no built-in one.
    specs.clear();
    for (const auto& b : kBuiltins)
        AddSpecDef(b.type, Encode(b.fields).c_str());
}

// Presents the Lua table as the data source from which the definition writes the form. An unknown
// type or an unreadable definition is reported in e, and out then stays as it was.
void SpecManager::FormatSpec(const char* type, lua_State* L, int table, StrBuf* out, Error* e)
{
    auto it = specs.find(type);
    if (it == specs.end()) {
        e->Set(MsgScript::SpecNoDefForFormat);
        return;
    }
    // A relative index would point elsewhere as soon as something is pushed, so it is fixed before
    // the table is read.
    table = lua_absindex(L, table);
    SpecDefinition def(it->second.c_str(), "", e);
    if (e->Test())
        return;
    SpecDataTarnLua data(L, table);
    def.Format(&data, out);
}

// Leaves exactly one value on the stack on every return path, so the caller can pop one without
// looking at e. An error already in e when the call starts also ends in nil.
void SpecManager::ParseSpec(const char* type, const char* form, Error* e, lua_State* L)
{
    auto it = specs.find(type);
    if (it == specs.end()) {
        e->Set(MsgScript::SpecNoDefForParse);
        lua_pushnil(L);
        return;
    }
    SpecDefinition def(it->second.c_str(), "", e);
    if (e->Test()) {
        lua_pushnil(L);
        return;
    }
    lua_newtable(L);
    StrBuf text;
    text.Set(form);
    {
        SpecDataTarnLua data(L, -1);
        def.Parse(text.Text(), &data, e, false);
    }
    if (e->Test()) {
        // A partly filled table is not handed out: it is replaced by nil.
        lua_pop(L, 1);
        lua_pushnil(L);
    }
}

// The order of the variables matters, because InsertField decides by what the table already holds.
// With "a0" before "a" the result is an array under "a" and a text under "as"; with "a" before
// "a0" both stay plain texts under their own names.
void SpecManager::DictToTable(StrDict* dict, lua_State* L)
{
    lua_newtable(L);
    int t = lua_gettop(L);
    StrDictIterator* it = dict->GetIterator();
    StrPtr name, value;
    for (; it->Get(name, value); it->Next()) {
        if (name == "specdef" || name == "func" || name == "specFormatted")
            continue;
        // Copies: the iterator's texts may move as the walk goes on.
        StrBuf key(name), val(value);
        InsertField(L, t, key.Text(), val.Text());
    }
}

// Works in two passes: the variables are written out as form text, then that text is parsed into a
// table, so the result has the same shape as one from ParseSpec. The error is local, so the caller
// learns of a failure just from the nil.
void SpecManager::SpecDictToTable(StrDict* dict, const char* definition, lua_State* L)
{
    Error e;
    SpecDataTable source(dict);
    SpecDefinition def(definition, "", &e);
    if (e.GetSeverity() >= E_WARN) {
        lua_pushnil(L);
        return;
    }
    StrBuf form;
    def.Format(&source, &form);

    lua_newtable(L);
    int t = lua_gettop(L);
    {
        SpecDataTarnLua data(L, t);
        def.Parse(form.Text(), &data, &e, false);
    }
    if (e.Test()) {
        lua_pop(L, 1);
        lua_pushnil(L);
        return;
    }
    // Extra tags are fields the definition does not describe. Their names are listed in extraTag0,
    // extraTag1 and so on, and each name is itself a variable holding the value. The first missing
    // number ends the list; a listed name without a value is passed over.
    for (int n = 0;; ++n) {
        StrBuf extra;
        extra << "extraTag" << n;
        StrPtr* name = dict->GetVar(extra.Text());
        if (!name)
            break;
        StrBuf key(*name);
        if (StrPtr* value = dict->GetVar(key.Text())) {
            StrBuf val(*value);
            InsertField(L, t, key.Text(), val.Text());
        }
    }
}

void SpecManager::SplitKey(const StrPtr& key, StrBuf& base, StrBuf& index)
{
    // Scans back from the end, so digits inside a name stay in it: "a1b2,3" gives base "a1b" and
    // index "2,3".
    int n = key.Length();
    int cut = n;
    while (cut > 0 && IsIndexChar(key.Text()[cut - 1]))
        --cut;
    // A key made of nothing but digits and commas has no name to split off, so it stays whole with
    // an empty index.
    if (cut == 0)
        cut = n;
    base.Set(key.Text(), cut);
    index.Set(key.Text() + cut, n - cut);
}

// Uses raw table access throughout, so metamethods on the table play no part, and leaves the stack
// at its starting height on each return. Numbers in keys count from 0 and Lua positions from 1:
// "name0,1" is stored as name[1][2].
void SpecManager::InsertField(lua_State* L, int table, const char* key, const char* value)
{
    int top = lua_gettop(L);
    table = lua_absindex(L, table);
    bool trace = debug > 2;
    StrBuf base, index;
    SplitKey(StrView(key), base, index);

    auto storeWhole = [&](const char* k) {
        if (trace)
            std::fprintf(stderr, "... %s -> %s\n", k, value);
        lua_pushstring(L, k);
        lua_pushstring(L, value);
        lua_rawset(L, table);
        lua_settop(L, top);
    };

    if (!index.Length()) {
        lua_pushstring(L, key);
        bool taken = lua_rawget(L, table) != LUA_TNIL;
        lua_pop(L, 1);
        // A plain name may meet an array built earlier from its numbered forms. The array keeps
        // the name and the value goes under the name with an "s" added.
        if (taken) {
            StrBuf plural;
            plural << key << "s";
            return storeWhole(plural.Text());
        }
        return storeWhole(key);
    }

    lua_pushlstring(L, base.Text(), base.Length());
    int type = lua_rawget(L, table);
    // The base name already holds a plain value, which must not be overwritten by an array, so the
    // numbered key is stored whole beside it.
    if (type != LUA_TTABLE && type != LUA_TNIL) {
        lua_settop(L, top);
        return storeWhole(key);
    }
    if (type == LUA_TNIL) {
        lua_pop(L, 1);
        // The new array is attached to the table at once; the copy left on the stack is the one
        // the loop below fills.
        lua_newtable(L);
        lua_pushlstring(L, base.Text(), base.Length());
        lua_pushvalue(L, -2);
        lua_rawset(L, table);
    }
    if (trace)
        std::fprintf(stderr, "... %s -> [", base.Text());

    // For index "0,1" the first round opens or creates the entry at position 1 and leaves that
    // table on top; the second finds no further comma and stores the value at position 2. atoi
    // stops at the comma, so the index needs no cutting up.
    const char* p = index.Text();
    for (;;) {
        const char* comma = std::strchr(p, ',');
        int n = std::atoi(p);
        if (!comma) {
            if (trace)
                std::fprintf(stderr, "%d] = %s\n", n, value);
            lua_pushstring(L, value);
            lua_rawseti(L, -2, n + 1);
            break;
        }
        int cur = lua_gettop(L);
        int inner = lua_rawgeti(L, cur, n + 1);
        if (inner == LUA_TNIL) {
            lua_pop(L, 1);
            PushTableAt(L, cur, n + 1);
        } else if (inner != LUA_TTABLE) {
            // An entry already holding a value cannot take sub-entries.
            if (trace)
                std::fprintf(stderr, "\n");
            // Drops the levels opened so far before storing the key whole; tables already created
            // on the way stay in place.
            lua_settop(L, top);
            return storeWhole(key);
        }
        if (trace)
            std::fprintf(stderr, "%.*s][", static_cast<int>(comma - p), p);
        p = comma + 1;
    }
    // Removes the base table and the one table pushed per index level.
    lua_settop(L, top);
}

}  // namespace TarnLua
