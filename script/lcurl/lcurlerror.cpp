// lcurl error objects: a category (easy, multi, share or form codes) and a
// code, with no(), name(), msg(), category(), __tostring and __eq.
#include <cstring>

#include "script/lcurl/lcurlcore.h"

namespace lcurl {

namespace {

// Plain data placed directly in Lua's memory. It owns nothing, so errorMethods needs no __gc.
struct ErrorObject {
    Category category;
    int code;
};

struct CodeName {
    const char* name;
    int code;
};

// Builds the name and the value from one word: E(OK) becomes {"OK", CURLE_OK}. The script's
// constant and the text of name() therefore cannot drift apart.
#define E(n) {#n, CURLE_##n}
const CodeName easyCodes[] = {
    E(OK), E(UNSUPPORTED_PROTOCOL), E(FAILED_INIT), E(URL_MALFORMAT), E(NOT_BUILT_IN),
    E(COULDNT_RESOLVE_PROXY), E(COULDNT_RESOLVE_HOST), E(COULDNT_CONNECT), E(WEIRD_SERVER_REPLY),
    E(REMOTE_ACCESS_DENIED), E(FTP_ACCEPT_FAILED), E(FTP_WEIRD_PASS_REPLY), E(FTP_ACCEPT_TIMEOUT),
    E(FTP_WEIRD_PASV_REPLY), E(FTP_WEIRD_227_FORMAT), E(FTP_CANT_GET_HOST), E(HTTP2), E(FTP_COULDNT_SET_TYPE),
    E(PARTIAL_FILE), E(FTP_COULDNT_RETR_FILE), E(QUOTE_ERROR), E(HTTP_RETURNED_ERROR), E(WRITE_ERROR),
    E(UPLOAD_FAILED), E(READ_ERROR), E(OUT_OF_MEMORY), E(OPERATION_TIMEDOUT), E(FTP_PORT_FAILED),
    E(FTP_COULDNT_USE_REST), E(RANGE_ERROR), E(HTTP_POST_ERROR), E(SSL_CONNECT_ERROR), E(BAD_DOWNLOAD_RESUME),
    E(FILE_COULDNT_READ_FILE), E(LDAP_CANNOT_BIND), E(LDAP_SEARCH_FAILED), E(FUNCTION_NOT_FOUND),
    E(ABORTED_BY_CALLBACK), E(BAD_FUNCTION_ARGUMENT), E(INTERFACE_FAILED), E(TOO_MANY_REDIRECTS),
    E(UNKNOWN_OPTION), E(SETOPT_OPTION_SYNTAX), E(GOT_NOTHING), E(SSL_ENGINE_NOTFOUND), E(SSL_ENGINE_SETFAILED),
    E(SEND_ERROR), E(RECV_ERROR), E(SSL_CERTPROBLEM), E(SSL_CIPHER), E(PEER_FAILED_VERIFICATION),
    E(BAD_CONTENT_ENCODING), E(FILESIZE_EXCEEDED), E(USE_SSL_FAILED), E(SEND_FAIL_REWIND),
    E(SSL_ENGINE_INITFAILED), E(LOGIN_DENIED), E(TFTP_NOTFOUND), E(TFTP_PERM), E(REMOTE_DISK_FULL),
    E(TFTP_ILLEGAL), E(TFTP_UNKNOWNID), E(REMOTE_FILE_EXISTS), E(TFTP_NOSUCHUSER), E(SSL_CACERT_BADFILE),
    E(REMOTE_FILE_NOT_FOUND), E(SSH), E(SSL_SHUTDOWN_FAILED), E(AGAIN), E(SSL_CRL_BADFILE), E(SSL_ISSUER_ERROR),
    E(FTP_PRET_FAILED), E(RTSP_CSEQ_ERROR), E(RTSP_SESSION_ERROR), E(FTP_BAD_FILE_LIST), E(CHUNK_FAILED),
    E(NO_CONNECTION_AVAILABLE), E(SSL_PINNEDPUBKEYNOTMATCH), E(SSL_INVALIDCERTSTATUS), E(HTTP2_STREAM),
    E(RECURSIVE_API_CALL), E(AUTH_ERROR), E(HTTP3), E(QUIC_CONNECT_ERROR), E(PROXY), E(SSL_CLIENTCERT),
    E(UNRECOVERABLE_POLL),
};
#undef E

#define M(n) {#n, CURLM_##n}
// The multi codes begin at -1 with CALL_MULTI_PERFORM, one reason why NameOf searches by value and
// does not index the table.
const CodeName multiCodes[] = {
    M(CALL_MULTI_PERFORM), M(OK), M(BAD_HANDLE), M(BAD_EASY_HANDLE), M(OUT_OF_MEMORY), M(INTERNAL_ERROR),
    M(BAD_SOCKET), M(UNKNOWN_OPTION), M(ADDED_ALREADY), M(RECURSIVE_API_CALL), M(WAKEUP_FAILURE),
    M(BAD_FUNCTION_ARGUMENT), M(ABORTED_BY_CALLBACK), M(UNRECOVERABLE_POLL),
};
#undef M

#define S(n) {#n, CURLSHE_##n}
const CodeName shareCodes[] = {S(OK), S(BAD_OPTION), S(IN_USE), S(INVALID), S(NOMEM), S(NOT_BUILT_IN)};
#undef S

// Operands of # and ## are not macro-expanded, so F(NULL) gives "NULL" and CURL_FORMADD_NULL
// although NULL is itself a macro. Passing n on through a second macro would break that.
#define F(n) {#n, CURL_FORMADD_##n}
const CodeName formCodes[] = {F(OK),         F(MEMORY),        F(OPTION_TWICE), F(NULL),
                              F(UNKNOWN_OPTION), F(INCOMPLETE), F(ILLEGAL_ARRAY), F(DISABLED)};
#undef F

// libcurl has no texts for form codes.
const char* FormMessage(int code)
{
    switch (code) {
    case CURL_FORMADD_OK: return "No error";
    case CURL_FORMADD_MEMORY: return "Out of memory";
    case CURL_FORMADD_OPTION_TWICE: return "An option was given twice";
    case CURL_FORMADD_NULL: return "A null pointer was given for a text";
    case CURL_FORMADD_UNKNOWN_OPTION: return "Unknown option";
    case CURL_FORMADD_INCOMPLETE: return "Some part of the form is missing";
    case CURL_FORMADD_ILLEGAL_ARRAY: return "Illegal array option";
    case CURL_FORMADD_DISABLED: return "Form support is disabled";
    default: return "Unknown error";
    }
}

// One row ties together all that scripts see of a category. codes only views its array, which has
// to be static.
struct CategoryInfo {
    Category category;
    const char* text;        // what category() returns and ERROR_* holds
    const char* constant;    // the ERROR_* name
    const char* prefix;      // of the E_ constants
    std::span<const CodeName> codes;
};

// The rows must stand in the order of the Category values, because InfoOf uses the value as an
// index.
const CategoryInfo categories[] = {
    {Category::Easy, "CURL-EASY", "ERROR_EASY", "E_", easyCodes},
    {Category::Multi, "CURL-MULTI", "ERROR_MULTI", "E_MULTI_", multiCodes},
    {Category::Share, "CURL-SHARE", "ERROR_SHARE", "E_SHARE_", shareCodes},
    {Category::Form, "CURL-FORM", "ERROR_FORM", "E_FORM_", formCodes},
};

const CategoryInfo& InfoOf(Category c)
{
    return categories[static_cast<int>(c)];
}

const char* NameOf(const ErrorObject& e)
{
    // Codes may come straight from a script through lcurl.error, so one without a name is normal
    // and yields "UNKNOWN".
    for (const CodeName& c : InfoOf(e.category).codes)
        if (c.code == e.code)
            return c.name;
    return "UNKNOWN";
}

const char* MessageOf(const ErrorObject& e)
{
    // The three libcurl families have their own text functions, and equal numbers mean different
    // things in each, so the category has to choose. The texts are static and need no freeing.
    switch (e.category) {
    case Category::Easy: return curl_easy_strerror(static_cast<CURLcode>(e.code));
    case Category::Multi: return curl_multi_strerror(static_cast<CURLMcode>(e.code));
    case Category::Share: return curl_share_strerror(static_cast<CURLSHcode>(e.code));
    case Category::Form: return FormMessage(e.code);
    }
    return "Unknown error";
}

ErrorObject* CheckError(lua_State* L, int index)
{
    return static_cast<ErrorObject*>(luaL_checkudata(L, index, kErrorType));
}

int ErrorNo(lua_State* L)
{
    lua_pushinteger(L, CheckError(L, 1)->code);
    return 1;
}

int ErrorName(lua_State* L)
{
    lua_pushstring(L, NameOf(*CheckError(L, 1)));
    return 1;
}

int ErrorMsg(lua_State* L)
{
    lua_pushstring(L, MessageOf(*CheckError(L, 1)));
    return 1;
}

int ErrorCategory(lua_State* L)
{
    lua_pushstring(L, InfoOf(CheckError(L, 1)->category).text);
    return 1;
}

int ErrorToString(lua_State* L)
{
    const ErrorObject* e = CheckError(L, 1);
    // For a malformed URL the text starts with "[CURL-EASY][URL_MALFORMAT]" and ends with "(3)",
    // so the number survives even where the name is "UNKNOWN".
    lua_pushfstring(L, "[%s][%s] %s (%d)", InfoOf(e->category).text, NameOf(*e), MessageOf(*e), e->code);
    return 1;
}

int ErrorEquals(lua_State* L)
{
    // Lua may call __eq with a userdata of another type on one side. luaL_testudata returns null
    // for it where luaL_checkudata would raise, and the comparison is then simply false.
    const auto* a = static_cast<ErrorObject*>(luaL_testudata(L, 1, kErrorType));
    const auto* b = static_cast<ErrorObject*>(luaL_testudata(L, 2, kErrorType));
    // Both fields must match: code 1 of the easy family is not equal to code 1 of the share
    // family.
    lua_pushboolean(L, a && b && a->category == b->category && a->code == b->code);
    return 1;
}

// lcurl.error(category, code): category is one of the ERROR_* texts.
int NewErrorObject(lua_State* L)
{
    const char* text = luaL_checkstring(L, 1);
    // Any integer is accepted, listed or not; only the category is checked.
    const auto code = static_cast<int>(luaL_checkinteger(L, 2));
    for (const CategoryInfo& c : categories)
        if (std::strcmp(text, c.text) == 0) {
            PushError(L, c.category, code);
            return 1;
        }
    return luaL_argerror(L, 1, "unknown error category");
}

const luaL_Reg errorMethods[] = {
    {"no", ErrorNo},           {"name", ErrorName},     {"msg", ErrorMsg},
    {"category", ErrorCategory}, {"__tostring", ErrorToString}, {"__eq", ErrorEquals},
    {nullptr, nullptr},
};

}  // namespace

// Leaves the new object on top of the stack. The metatable is looked up by name, so RegisterErrors
// must have run before the first failure is reported.
void PushError(lua_State* L, Category category, int code)
{
    auto* e = static_cast<ErrorObject*>(lua_newuserdata(L, sizeof(ErrorObject)));
    *e = {category, code};
    luaL_setmetatable(L, kErrorType);
}

// The common exit for libcurl failures. With raise set, the error object is thrown and the call
// does not return; otherwise nil and the object are pushed and 2 is returned, which a Lua C
// function can return directly.
int Fail(lua_State* L, bool raise, Category category, int code)
{
    if (raise) {
        PushError(L, category, code);
        return lua_error(L);
    }
    lua_pushnil(L);
    PushError(L, category, code);
    return 2;
}

// module must be an absolute stack index: each value is pushed before lua_setfield runs, so a
// negative index would no longer refer to the module table.
void RegisterErrors(lua_State* L, int module)
{
    NewType(L, kErrorType, errorMethods);
    lua_pop(L, 1);
    lua_pushcfunction(L, NewErrorObject);
    lua_setfield(L, module, "error");
    for (const CategoryInfo& c : categories) {
        lua_pushstring(L, c.text);
        lua_setfield(L, module, c.constant);
        for (const CodeName& code : c.codes) {
            lua_pushinteger(L, code.code);
            // The prefix keeps families apart that share names: UNKNOWN_OPTION becomes
            // E_UNKNOWN_OPTION, E_MULTI_UNKNOWN_OPTION and E_FORM_UNKNOWN_OPTION. The temporary
            // string lives until the call ends, and Lua keeps its own copy of the key.
            lua_setfield(L, module, (std::string(c.prefix) + code.name).c_str());
        }
    }
}

}  // namespace lcurl
