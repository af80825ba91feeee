// The lcurl module table: handle constructors, version(), version_info(),
// lcurl.error and the constants; lcurl.safe differs only in the error mode
// its constructors give their handles.
#include "script/lcurl/lcurl.h"

#include "script/lcurl/lcurlcore.h"

namespace lcurl {

namespace {

// Opening a module registers the handle types first, then fills a new table whose constructors
// carry the error mode as a shared upvalue; RaiseMode reads that flag back while a constructor
// runs. The version functions query libcurl at each call and carry no such flag. The remaining
// functions are stack helpers for the binding code: they convert arguments, shape results and
// create metatables.
int Version(lua_State* L)
{
    lua_pushstring(L, curl_version());
    return 1;
}

struct Feature {
    const char* name;
    int bit;
};

// One token gives both key and bit: FEATURE(SSL) becomes {"SSL", CURL_VERSION_SSL}.
#define FEATURE(n) {#n, CURL_VERSION_##n}
const Feature features[] = {
    FEATURE(IPV6),     FEATURE(SSL),          FEATURE(LIBZ),        FEATURE(NTLM),      FEATURE(DEBUG),
    FEATURE(ASYNCHDNS), FEATURE(SPNEGO),      FEATURE(LARGEFILE),   FEATURE(IDN),       FEATURE(SSPI),
    FEATURE(GSSAPI),   FEATURE(KERBEROS5),    FEATURE(UNIX_SOCKETS), FEATURE(PSL),      FEATURE(HTTPS_PROXY),
    FEATURE(MULTI_SSL), FEATURE(BROTLI),      FEATURE(ALTSVC),      FEATURE(HTTP2),     FEATURE(HTTP3),
    FEATURE(ZSTD),     FEATURE(UNICODE),      FEATURE(HSTS),        FEATURE(GSASL),     FEATURE(THREADSAFE),
    FEATURE(TLSAUTH_SRP), FEATURE(NTLM_WB),
};
#undef FEATURE

// Expects the target table on top of the stack; a null text leaves the field unset, so scripts
// read nil.
void SetText(lua_State* L, const char* field, const char* text)
{
    if (text) {
        lua_pushstring(L, text);
        lua_setfield(L, -2, field);
    }
}

// version_info(): a table of libcurl's build; version_info(field): that field.
int VersionInfo(lua_State* L)
{
    const curl_version_info_data* info = curl_version_info(CURLVERSION_NOW);
    lua_newtable(L);
    SetText(L, "version", info->version);
    lua_pushinteger(L, info->version_num);
    lua_setfield(L, -2, "version_num");
    SetText(L, "host", info->host);
    SetText(L, "ssl_version", info->ssl_version);
    SetText(L, "libz_version", info->libz_version);
    SetText(L, "libidn", info->libidn);
    SetText(L, "libssh_version", info->libssh_version);
    SetText(L, "brotli_version", info->brotli_version);
    SetText(L, "nghttp2_version", info->nghttp2_version);
    lua_newtable(L);
    // Each listed feature gets true or false, whereas a protocol the build lacks is simply absent
    // and reads nil.
    for (const Feature& f : features) {
        lua_pushboolean(L, (info->features & f.bit) != 0);
        lua_setfield(L, -2, f.name);
    }
    lua_setfield(L, -2, "features");
    lua_newtable(L);
    for (const char* const* p = info->protocols; p && *p; ++p) {
        lua_pushboolean(L, 1);
        lua_setfield(L, -2, Upper(*p).c_str());
    }
    lua_setfield(L, -2, "protocols");
    // Only a real string selects a field; a number is ignored and yields the whole table. An
    // unknown name yields nil.
    if (lua_type(L, 1) == LUA_TSTRING)
        lua_getfield(L, -1, lua_tostring(L, 1));
    return 1;
}

const luaL_Reg constructors[] = {
    {"easy", NewEasy},
    {"multi", NewMulti},
    {"form", NewForm},
    {nullptr, nullptr},
};

int OpenModule(lua_State* L, bool raise)
{
    // libcurl's global set-up is reference counted and thread-safe here.
    curl_global_init(CURL_GLOBAL_DEFAULT);
    RegisterEasy(L);
    RegisterMulti(L);
    RegisterMime(L);
    RegisterForm(L);

    lua_newtable(L);
    // An absolute index stays valid while later pushes move the top.
    const int module = lua_gettop(L);
    lua_pushboolean(L, raise);
    // Pops the flag and gives each constructor its own copy as upvalue 1.
    luaL_setfuncs(L, constructors, 1);
    lua_pushcfunction(L, Version);
    lua_setfield(L, module, "version");
    lua_pushcfunction(L, VersionInfo);
    lua_setfield(L, module, "version_info");
    RegisterErrors(L, module);
    SetConstants(L, module, "OPT_", EasyOptions());
    SetConstants(L, module, "OPT_MULTI_", MultiOptions());
    SetConstants(L, module, "INFO_", Infos());
    for (const Constant& c : ValueConstants()) {
        lua_pushinteger(L, c.value);
        lua_setfield(L, module, c.name);
    }
    return 1;
}

}  // namespace

// Meaningful only inside a C function whose upvalue 1 is the mode.
bool RaiseMode(lua_State* L)
{
    return lua_toboolean(L, lua_upvalueindex(1));
}

int SelfUnlessFailed(lua_State* L, int failed)
{
    if (failed)
        return failed;
    // Dropping the other arguments leaves the handle on top, so calls can be chained.
    lua_settop(L, 1);
    return 1;
}

long LongValue(lua_State* L, int index)
{
    // Booleans go first because luaL_checkinteger rejects them.
    if (lua_isboolean(L, index))
        return lua_toboolean(L, index) ? 1 : 0;
    return static_cast<long>(luaL_checkinteger(L, index));
}

bool ListFromTable(lua_State* L, int index, curl_slist** list)
{
    luaL_checktype(L, index, LUA_TTABLE);
    const lua_Integer n = static_cast<lua_Integer>(lua_rawlen(L, index));
    // An argument error jumps out of this function, so checking during the build would leak the
    // partial list.
    for (lua_Integer i = 1; i <= n; ++i) {
        lua_rawgeti(L, index, i);
        if (lua_type(L, -1) != LUA_TSTRING)
            luaL_argerror(L, index, "list of strings expected");
        lua_pop(L, 1);
    }
    *list = nullptr;
    for (lua_Integer i = 1; i <= n; ++i) {
        lua_rawgeti(L, index, i);
        // libcurl copies the text, so the pop is harmless. A null result leaves the old list
        // intact, still to be freed.
        curl_slist* grown = curl_slist_append(*list, lua_tostring(L, -1));
        lua_pop(L, 1);
        if (!grown) {
            curl_slist_free_all(*list);
            *list = nullptr;
            return false;
        }
        *list = grown;
    }
    return true;
}

bool NewType(lua_State* L, const char* type, const luaL_Reg* methods)
{
    // The metatable is pushed even when it already existed, so the caller has it on the stack
    // either way.
    if (!luaL_newmetatable(L, type))
        return false;
    luaL_setfuncs(L, methods, 0);
    lua_pushvalue(L, -1);
    lua_setfield(L, -2, "__index");
    return true;
}

}  // namespace lcurl

// Lua's require derives this name from the module's, turning dots into underscores: "lcurl.safe"
// finds luaopen_lcurl_safe.
extern "C" int luaopen_lcurl(lua_State* L)
{
    return lcurl::OpenModule(L, true);
}

extern "C" int luaopen_lcurl_safe(lua_State* L)
{
    return lcurl::OpenModule(L, false);
}
