// Internals shared by the files of the lcurl module: the handle records,
// the option tables, error objects and the callback machinery.
//
// Lifetimes: every Lua value a handle keeps (callbacks, the form or mime it
// posts, easies attached to a multi) is held by a registry reference that
// close and __gc release, so no callback outlives its handle. libcurl calls
// callbacks only inside perform; each runs under lua_pcall, and a Lua error
// it raises aborts the transfer and is raised again once libcurl returned.
#pragma once

// Scripts of this ecosystem still use libcurl's older names (forms, the
// progress callback, the infos of double type).
#ifndef CURL_DISABLE_DEPRECATION
#define CURL_DISABLE_DEPRECATION
#endif
#include <curl/curl.h>

#include <algorithm>
#include <cstddef>
#include <deque>
#include <lua.hpp>
#include <memory>
#include <span>
#include <string>
#include <utility>
#include <vector>

namespace lcurl {

inline constexpr char kEasyType[] = "LcURL Easy";
inline constexpr char kMultiType[] = "LcURL Multi";
inline constexpr char kMimeType[] = "LcURL Mime";
inline constexpr char kMimePartType[] = "LcURL Mime Part";
inline constexpr char kFormType[] = "LcURL HTTP Post";
inline constexpr char kErrorType[] = "LcURL Error";

// -- error objects (lcurlerror.cpp)

enum class Category { Easy, Multi, Share, Form };

void PushError(lua_State* L, Category category, int code);
// A failed libcurl call: raises the error object, or (handles of the safe
// module) pushes nil and the object. Returns the count of results.
int Fail(lua_State* L, bool raise, Category category, int code);
// The error metatable, lcurl.error, ERROR_* and the E_* constants.
void RegisterErrors(lua_State* L, int module);

// -- options and infos (lcurlopts.cpp)

enum class OptKind {
    Long,        // integer or boolean
    OffT,        // 64-bit integer
    String,      // copied by libcurl; no embedded NUL
    List,        // table of strings, kept as a curl_slist while set
    Blob,        // bytes copied by libcurl
    PostFields,  // bytes of any kind, copied with their length
    Callback,    // function [, context] or object with a method
    NoProgress,  // the script's switch for its progress callback
    HttpPost,    // a form object
    MimePost,    // a mime object
};

// Callback slots of an easy handle.
enum Slot { kWrite, kHeader, kRead, kProgress, kSlotCount };

struct EasyOption {
    const char* name;  // as in OPT_<NAME>; methods use it in lower case (setopt_url)
    CURLoption id;
    OptKind kind;
    long value;  // Long: the default unsetopt restores; Callback: the slot
};

struct MultiOption {
    const char* name;
    CURLMoption id;
};

struct Info {
    const char* name;
    CURLINFO id;
};

struct Constant {
    const char* name;
    lua_Integer value;
};

std::span<const EasyOption> EasyOptions();
std::span<const MultiOption> MultiOptions();
std::span<const Info> Infos();
// AUTH_*, HTTP_VERSION_*, PROTO_* and the other value names.
std::span<const Constant> ValueConstants();

// Sets module[prefix .. name] = id for every entry.
template <typename Entry>
void SetConstants(lua_State* L, int module, const char* prefix, std::span<const Entry> entries)
{
    for (const Entry& e : entries) {
        lua_pushinteger(L, static_cast<lua_Integer>(e.id));
        lua_setfield(L, module, (std::string(prefix) + e.name).c_str());
    }
}

std::string Upper(const char* text);
std::string Lower(const char* text);

// The entry whose id is the integer at index, or whose name is the string
// there ("url", "URL" and "OPT_URL" name one option); null when none is.
template <typename Entry>
const Entry* FindEntry(lua_State* L, int index, std::span<const Entry> entries, const char* prefix)
{
    if (lua_type(L, index) == LUA_TNUMBER) {
        if (!lua_isinteger(L, index))
            return nullptr;
        const lua_Integer id = lua_tointeger(L, index);
        for (const Entry& e : entries)
            if (static_cast<lua_Integer>(e.id) == id)
                return &e;
        return nullptr;
    }
    if (lua_type(L, index) != LUA_TSTRING)
        return nullptr;
    std::string name = Upper(lua_tostring(L, index));
    const std::string p = prefix;
    if (name.compare(0, p.size(), p) == 0)
        name.erase(0, p.size());
    for (const Entry& e : entries)
        if (name == e.name)
            return &e;
    return nullptr;
}

// -- handles

struct Callback {
    int function = LUA_NOREF;
    int self = LUA_NOREF;  // first argument: the context, or the object whose method it is
    bool IsSet() const { return function != LUA_NOREF; }
};

struct CallScope {
    explicit CallScope(lua_State* state) : L(state) {}
    lua_State* L;
    bool failed = false;  // the first callback error waits on top of L's stack
};

// Bytes a reader returned beyond libcurl's buffer, handed out in order
// from a position: a reader may return a whole large body at once, and
// erasing each handed-out piece from the front would copy the rest again.
class PendingBytes {
public:
    bool Empty() const { return at == bytes.size(); }
    void Clear()
    {
        bytes.clear();
        at = 0;
    }
    void Keep(const char* data, size_t len)
    {
        bytes.assign(data, len);
        at = 0;
    }
    size_t Take(char* buffer, size_t room)
    {
        const size_t n = std::min(room, bytes.size() - at);
        bytes.copy(buffer, n, at);
        at += n;
        return n;
    }

private:
    std::string bytes;
    size_t at = 0;
};

struct Easy;
struct Multi;
struct Mime;
struct Form;
struct FormStream;

// What libcurl hands the read callback: an easy handle's own reader or
// one of a form's streams.
struct ReadSource {
    Easy* easy;
    FormStream* stream;
};

struct Easy {
    CURL* curl = nullptr;
    bool raise = true;
    Callback callbacks[kSlotCount];
    bool wantProgress = false;  // the script turned NOPROGRESS off
    std::vector<std::pair<CURLoption, curl_slist*>> lists;
    int form = LUA_NOREF;  // the form posted (HTTPPOST)
    int mime = LUA_NOREF;  // the mime posted (MIMEPOST)
    Multi* multi = nullptr;
    int multiRef = LUA_NOREF;  // this handle, held while attached
    std::vector<Mime*> mimes;  // made by this handle, freed with it
    CallScope* scope = nullptr;
    bool callbackFailed = false;
    PendingBytes readRest;
    ReadSource source{this, nullptr};
};

struct Multi {
    CURLM* multi = nullptr;
    bool raise = true;
    std::vector<Easy*> easies;
};

struct Mime {
    curl_mime* mime = nullptr;
    bool raise = true;
    Easy* owner = nullptr;
    Easy* postedBy = nullptr;
};

struct MimePart {
    curl_mimepart* part = nullptr;
    Mime* mime = nullptr;
    int mimeRef = LUA_NOREF;
};

struct FormStream {
    ReadSource source{nullptr, this};
    Form* form = nullptr;
    Callback reader;
    PendingBytes rest;
};

struct Form {
    curl_httppost* first = nullptr;
    curl_httppost* last = nullptr;
    bool raise = true;
    Easy* postedBy = nullptr;
    std::vector<curl_slist*> headers;
    std::deque<std::string> buffers;
    std::vector<std::unique_ptr<FormStream>> streams;
    std::vector<curl_forms> pending;  // the add call being assembled
};

// Userdata holding a C++ record: made with placement new, destroyed by __gc.
template <typename T>
T* NewUserdata(lua_State* L, const char* type)
{
    T* record = new (lua_newuserdata(L, sizeof(T))) T();
    luaL_setmetatable(L, type);
    return record;
}

// __gc of a record NewUserdata made: Release lets go of what it holds (it
// may have done so already, through close or free), then the record goes.
template <typename T, T* (*To)(lua_State*, int), void (*Release)(lua_State*, T*)>
int CollectUserdata(lua_State* L)
{
    T* record = To(L, 1);
    Release(L, record);
    record->~T();
    return 0;
}

// __tostring of every handle type: its name and address.
template <const char* Type>
int HandleToString(lua_State* L)
{
    lua_pushfstring(L, "%s (%p)", Type, lua_touserdata(L, 1));
    return 1;
}

// The error mode a new handle takes: upvalue 1 of the module's functions.
bool RaiseMode(lua_State* L);

// Results of a method that answers with its own handle (argument 1):
// `failed` is what a failure pushed (Fail's count), 0 when nothing failed.
int SelfUnlessFailed(lua_State* L, int failed);

// A long option's value: an integer, or a boolean as 1 or 0.
long LongValue(lua_State* L, int index);

// A table of strings as a new curl_slist (null for an empty table); a
// non-string element is an argument error, found before anything is made.
// False when libcurl runs out of memory.
bool ListFromTable(lua_State* L, int index, curl_slist** list);

// Pushes the metatable `type`; when it is new (the first of lcurl and
// lcurl.safe to open makes it) it gets methods and __index to itself, and
// the result is true.
bool NewType(lua_State* L, const char* type, const luaL_Reg* methods);

// Adds prefix .. lower(name) = closure(entry) to the table at index.
template <typename Entry>
void AddNamedMethods(lua_State* L, int table, const char* prefix, std::span<const Entry> entries, lua_CFunction f)
{
    for (const Entry& entry : entries) {
        lua_pushlightuserdata(L, const_cast<Entry*>(&entry));
        lua_pushcclosure(L, f, 1);
        lua_setfield(L, table, (prefix + Lower(entry.name)).c_str());
    }
}

// -- easy handles (lcurleasy.cpp)

Easy* CheckEasy(lua_State* L, int index);  // open handle, else argument error
void RegisterEasy(lua_State* L);
int NewEasy(lua_State* L);
// Applies setopt(table) style options: each key an option name or id.
int SetOptionsFromTable(lua_State* L, int handle, int table);
void ReleaseValue(lua_State* L, int* ref);
// Drops what the easy posts (form or mime) without touching libcurl.
void ForgetPosted(lua_State* L, Easy* e);
// A transfer begins (perform, or attached to a multi): nothing a reader
// returned for an earlier one is sent.
void StartTransfer(lua_State* L, Easy* e);

// -- callbacks (lcurlcallback.cpp)

// Reads a callback at index: a function with an optional context at index
// + 1, or an object with the method `method` (or `fallback`).
void TakeCallback(lua_State* L, int index, const char* method, const char* fallback, Callback* out);
void ReleaseCallback(lua_State* L, Callback* cb);
// Points libcurl at our function for the slot, or back at its default.
CURLcode UseCallback(Easy* e, Slot slot);
// What every handle has from its creation and again after reset.
void InstallInternalCallbacks(Easy* e);
// The read function of easy handles and of forms' streams.
size_t ReadCallback(char* buffer, size_t size, size_t count, void* source);
void BeginScope(Easy* e, CallScope* scope);
void EndScope(Easy* e);
// After libcurl returned: raises the callback error that waits, if any.
void RaiseIfFailed(lua_State* L, const CallScope& scope);

// -- multi, mime and forms

void RegisterMulti(lua_State* L);
int NewMulti(lua_State* L);
void DetachFromMulti(lua_State* L, Easy* e);
void RegisterMime(lua_State* L);
int NewMime(lua_State* L);  // easy:mime()
Mime* CheckMime(lua_State* L, int index);
void FreeMime(Mime* m);
void RegisterForm(lua_State* L);
int NewForm(lua_State* L);
Form* CheckForm(lua_State* L, int index);

}  // namespace lcurl
