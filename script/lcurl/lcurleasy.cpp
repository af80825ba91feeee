// Easy handles: lcurl.easy([options]), setopt in its three forms, unsetopt,
// getinfo, perform, reset, close, escape and unescape.
#include <cstring>

#include "script/lcurl/lcurlcore.h"

namespace lcurl {

namespace {

// Checks the userdata type and nothing more, so a closed handle passes. close() and __gc need
// that; the other methods go through CheckEasy, which also refuses a closed handle.
Easy* ToEasy(lua_State* L, int index)
{
    return static_cast<Easy*>(luaL_checkudata(L, index, kEasyType));
}

// libcurl stops at a NUL: a text option holding one would be cut silently.
const char* TextValue(lua_State* L, int index)
{
    size_t len = 0;
    const char* text = luaL_checklstring(L, index, &len);
    // strlen stops at the first NUL while len counts every byte: "a\0b" gives 1 against 3 and is
    // refused.
    if (std::strlen(text) != len)
        luaL_argerror(L, index, "string contains a NUL byte");
    return text;
}

// Keeps list as the value of option, freeing the one it replaces.
void KeepList(Easy* e, CURLoption option, curl_slist* list)
{
    // Each option has at most one entry, so a replacement reuses the slot. Passing a null list
    // frees the old one and leaves a null entry, which a later set fills again.
    for (auto& [id, kept] : e->lists)
        if (id == option) {
            // By now libcurl must already point at the new list or at none; both callers run
            // curl_easy_setopt first, because the old list dies here.
            curl_slist_free_all(kept);
            kept = list;
            return;
        }
    if (list)
        e->lists.emplace_back(option, list);
}

void FreeLists(Easy* e)
{
    // Entries left null by an unset are harmless here: curl_slist_free_all accepts null.
    for (auto& entry : e->lists)
        curl_slist_free_all(entry.second);
    e->lists.clear();
}

// Indexed by Slot, so the rows must keep the order of its values. SetOption hands both names of a
// row to TakeCallback.
const char* const kMethods[kSlotCount][2] = {
    {"write", nullptr}, {"header", "write"}, {"read", nullptr}, {"progress", nullptr}};

// Drops e's hold on the form or mime it posts (ref).
template <typename Posted>
void Forget(lua_State* L, Easy* e, int* ref)
{
    // Nothing is held, so there is no registry entry to look up; this makes repeated calls
    // harmless.
    if (*ref == LUA_NOREF)
        return;
    lua_rawgeti(L, LUA_REGISTRYINDEX, *ref);
    auto* posted = static_cast<Posted*>(lua_touserdata(L, -1));
    // The hold can outlast the posting: FreeForm clears postedBy but leaves this handle's
    // reference in place. If another handle has posted the same form since, its mark must survive,
    // hence the comparison with e.
    if (posted && posted->postedBy == e)
        posted->postedBy = nullptr;
    lua_pop(L, 1);
    ReleaseValue(L, ref);
}

// A form or mime is posted by one handle at a time, which unsets it before
// it is freed.
template <typename Posted>
void CheckPostable(lua_State* L, Easy* e, Posted* posted, int index)
{
    // Posting the same object again on the same handle is allowed; HoldPosted then drops and
    // retakes the hold.
    if (posted->postedBy && posted->postedBy != e)
        luaL_argerror(L, index, "already posted by another easy handle");
}

// Holds the value at index as e's posted form or mime (ref).
template <typename Posted>
void HoldPosted(lua_State* L, Easy* e, int* ref, Posted* posted, int index)
{
    // The old hold goes first. When the same object is posted again, Forget clears its postedBy,
    // so the assignment at the end has to come after this call.
    Forget<Posted>(L, e, ref);
    // luaL_ref pops what it stores, so a copy is pushed and the caller's argument stays where it
    // was. The registry reference keeps the object from being collected while libcurl points into
    // it.
    lua_pushvalue(L, index);
    *ref = luaL_ref(L, LUA_REGISTRYINDEX);
    posted->postedBy = e;
}

// libcurl stores the list pointer without copying the nodes. The list therefore belongs to this
// function until setopt accepts it, and to e->lists from then on.
CURLcode SetList(lua_State* L, Easy* e, const EasyOption& opt, int index)
{
    curl_slist* list = nullptr;
    if (!ListFromTable(L, index, &list))
        return CURLE_OUT_OF_MEMORY;
    // The previous list is still alive during this call. If libcurl refuses the new one, only the
    // new one is freed and the old value stays both set and kept.
    const CURLcode rc = curl_easy_setopt(e->curl, opt.id, list);
    if (rc != CURLE_OK) {
        curl_slist_free_all(list);
        return rc;
    }
    KeepList(e, opt.id, list);
    return CURLE_OK;
}

// Takes the data at index and an optional byte count after it; without a count the whole Lua
// string is sent, NUL bytes included.
CURLcode SetPostFields(lua_State* L, Easy* e, int index)
{
    size_t len = 0;
    const char* data = luaL_checklstring(L, index, &len);
    if (!lua_isnoneornil(L, index + 1)) {
        const lua_Integer n = luaL_checkinteger(L, index + 1);
        // The count may shorten the data but not exceed it, or libcurl would read past the Lua
        // string. For "hello", 3 sends "hel", 0 sends nothing and 6 is an argument error.
        luaL_argcheck(L, n >= 0 && static_cast<size_t>(n) <= len, index + 1, "length out of range");
        len = static_cast<size_t>(n);
    }
    // The size must be set before COPYPOSTFIELDS, which copies at once and uses the size known at
    // that moment. In the other order it would go by an earlier size or by the first NUL.
    const CURLcode rc = curl_easy_setopt(e->curl, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(len));
    return rc != CURLE_OK ? rc : curl_easy_setopt(e->curl, CURLOPT_COPYPOSTFIELDS, data);
}

CURLcode SetHttpPost(lua_State* L, Easy* e, int index)
{
    Form* form = CheckForm(L, index);
    CheckPostable(L, e, form, index);
    const CURLcode rc = curl_easy_setopt(e->curl, CURLOPT_HTTPPOST, form->first);
    if (rc != CURLE_OK)
        return rc;
    // Taken only after libcurl accepted the form, so a refusal leaves the earlier form held. The
    // read slot is then set up again, since e->form has changed; unsetting the form does the same.
    HoldPosted(L, e, &e->form, form, index);
    return UseCallback(e, kRead);
}

CURLcode SetMimePost(lua_State* L, Easy* e, int index)
{
    Mime* mime = CheckMime(L, index);
    CheckPostable(L, e, mime, index);
    const CURLcode rc = curl_easy_setopt(e->curl, CURLOPT_MIMEPOST, mime->mime);
    // On failure e->mime and the earlier mime's postedBy stay as they were, matching what libcurl
    // still has set.
    if (rc == CURLE_OK)
        HoldPosted(L, e, &e->mime, mime, index);
    return rc;
}

// libcurl keeps pointers into lists, forms and copied bytes while a
// transfer runs: inside one, only the callbacks may change.
void CheckNotInTransfer(lua_State* L, Easy* e, const EasyOption& opt)
{
    // scope is set for the length of a transfer. Callback and NoProgress options pass because they
    // change the handle's own slots and flag, not data that libcurl is reading.
    if (e->scope && opt.kind != OptKind::Callback && opt.kind != OptKind::NoProgress)
        luaL_error(L, "cannot change %s inside the handle's own transfer", opt.name);
}

// index is where the value stands: 3 for setopt(option, value), 2 for setopt_name(value), the
// stack top for a table entry. A wrong argument raises a Lua error at once; a refusal by libcurl
// comes back as the code, for the caller to report.
CURLcode SetOption(lua_State* L, Easy* e, const EasyOption& opt, int index)
{
    CheckNotInTransfer(L, e, opt);
    switch (opt.kind) {
    case OptKind::Long: return curl_easy_setopt(e->curl, opt.id, LongValue(L, index));
    case OptKind::OffT:
        return curl_easy_setopt(e->curl, opt.id, static_cast<curl_off_t>(luaL_checkinteger(L, index)));
    case OptKind::String: return curl_easy_setopt(e->curl, opt.id, TextValue(L, index));
    case OptKind::List: return SetList(L, e, opt, index);
    case OptKind::Blob: {
        curl_blob blob{};
        blob.data = const_cast<char*>(luaL_checklstring(L, index, &blob.len));
        // Makes libcurl take its own copy, so the Lua string may be collected after the call. The
        // explicit length lets the blob contain NUL bytes.
        blob.flags = CURL_BLOB_COPY;
        return curl_easy_setopt(e->curl, opt.id, &blob);
    }
    case OptKind::PostFields: return SetPostFields(L, e, index);
    case OptKind::Callback: {
        // For callback options the entry's value is a slot number; for Long and OffT options the
        // same field holds the value that unsetopt restores.
        const auto slot = static_cast<Slot>(opt.value);
        TakeCallback(L, index, kMethods[slot][0], kMethods[slot][1], &e->callbacks[slot]);
        return UseCallback(e, slot);
    }
    // The option is phrased negatively: 0 asks for progress and sets wantProgress, any other
    // number clears it. Nothing is passed to libcurl here.
    case OptKind::NoProgress: e->wantProgress = LongValue(L, index) == 0; return CURLE_OK;
    case OptKind::HttpPost: return SetHttpPost(L, e, index);
    case OptKind::MimePost: return SetMimePost(L, e, index);
    }
    // Reached only by a kind the switch does not list, such as one added to OptKind without a
    // case.
    return CURLE_UNKNOWN_OPTION;
}

// Undoes SetOption kind by kind: numbers return to the entry's value, pointers become null, and
// whatever the handle kept alive for the option is released after libcurl has been told to drop
// it.
CURLcode UnsetOption(lua_State* L, Easy* e, const EasyOption& opt)
{
    CheckNotInTransfer(L, e, opt);
    switch (opt.kind) {
    case OptKind::Long: return curl_easy_setopt(e->curl, opt.id, opt.value);
    case OptKind::OffT: return curl_easy_setopt(e->curl, opt.id, static_cast<curl_off_t>(opt.value));
    case OptKind::String: return curl_easy_setopt(e->curl, opt.id, static_cast<char*>(nullptr));
    case OptKind::List: {
        const CURLcode rc = curl_easy_setopt(e->curl, opt.id, static_cast<curl_slist*>(nullptr));
        // Runs even if setopt failed. It comes second so that libcurl does not hold a pointer to
        // freed nodes.
        KeepList(e, opt.id, nullptr);
        return rc;
    }
    case OptKind::Blob: return curl_easy_setopt(e->curl, opt.id, static_cast<curl_blob*>(nullptr));
    case OptKind::PostFields:
        // -1 is libcurl's "length not given" value. Without it the size of the old data would
        // still apply to data set later.
        curl_easy_setopt(e->curl, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(-1));
        return curl_easy_setopt(e->curl, CURLOPT_POSTFIELDS, static_cast<char*>(nullptr));
    case OptKind::Callback: {
        const auto slot = static_cast<Slot>(opt.value);
        // The slot is emptied first, so UseCallback sees it without a script function.
        ReleaseCallback(L, &e->callbacks[slot]);
        return UseCallback(e, slot);
    }
    case OptKind::NoProgress: e->wantProgress = false; return CURLE_OK;
    case OptKind::HttpPost: {
        const CURLcode rc = curl_easy_setopt(e->curl, opt.id, nullptr);
        // libcurl lets go of the form before the reference is dropped, since the collector may
        // free the form once nothing holds it.
        Forget<Form>(L, e, &e->form);
        return rc != CURLE_OK ? rc : UseCallback(e, kRead);
    }
    case OptKind::MimePost: {
        const CURLcode rc = curl_easy_setopt(e->curl, opt.id, nullptr);
        Forget<Mime>(L, e, &e->mime);
        return rc;
    }
    }
    return CURLE_UNKNOWN_OPTION;
}

const EasyOption& CheckOption(lua_State* L, int index)
{
    const EasyOption* opt = FindEntry(L, index, EasyOptions(), "OPT_");
    if (!opt)
        luaL_argerror(L, index, "unknown option");
    // opt is not null here: luaL_argerror does not return.
    return *opt;
}

// Results of a setopt-like method: the handle, or the failure.
int OptionResult(lua_State* L, Easy* e, CURLcode rc)
{
    // Zero stands for success. Otherwise Fail either raises or returns 2, the number of values it
    // pushed.
    return SelfUnlessFailed(L, rc == CURLE_OK ? 0 : Fail(L, e->raise, Category::Easy, rc));
}

int EasySetopt(lua_State* L)
{
    Easy* e = CheckEasy(L, 1);
    // The table form reports through SetOptionsFromTable, whose result is already in the form
    // SelfUnlessFailed takes: 0, or a count of pushed values.
    if (lua_istable(L, 2))
        return SelfUnlessFailed(L, SetOptionsFromTable(L, 1, 2));
    return OptionResult(L, e, SetOption(L, e, CheckOption(L, 2), 3));
}

int EasyUnsetopt(lua_State* L)
{
    Easy* e = CheckEasy(L, 1);
    return OptionResult(L, e, UnsetOption(L, e, CheckOption(L, 2)));
}

// setopt_<name> and unsetopt_<name>: upvalue 1 is the option's entry.
int EasySetoptNamed(lua_State* L)
{
    Easy* e = CheckEasy(L, 1);
    const auto* opt = static_cast<const EasyOption*>(lua_touserdata(L, lua_upvalueindex(1)));
    return OptionResult(L, e, SetOption(L, e, *opt, 2));
}

int EasyUnsetoptNamed(lua_State* L)
{
    Easy* e = CheckEasy(L, 1);
    const auto* opt = static_cast<const EasyOption*>(lua_touserdata(L, lua_upvalueindex(1)));
    return OptionResult(L, e, UnsetOption(L, e, *opt));
}

int PushList(lua_State* L, curl_slist* list)
{
    lua_newtable(L);
    lua_Integer i = 0;
    // A null list skips the loop and gives an empty table. ++i makes the first item number 1, as
    // Lua arrays expect.
    for (curl_slist* item = list; item; item = item->next) {
        lua_pushstring(L, item->data);
        lua_rawseti(L, -2, ++i);
    }
    return 1;
}

// Certificates, each an array of "name:value" texts.
int PushCertInfo(lua_State* L, const curl_certinfo* info)
{
    lua_newtable(L);
    // Without certificate data the result is an empty table, not nil. Certificate 0 in C becomes
    // element 1 in Lua.
    for (int i = 0; info && i < info->num_of_certs; ++i) {
        PushList(L, info->certinfo[i]);
        lua_rawseti(L, -2, i + 1);
    }
    return 1;
}

int PushInfo(lua_State* L, Easy* e, const Info& info)
{
    CURLcode rc = CURLE_OK;
    // The type bits inside the id tell which C type libcurl writes. curl_easy_getinfo is variadic
    // and cannot check its pointer, so each case must pass a variable of exactly that type.
    switch (info.id & CURLINFO_TYPEMASK) {
    case CURLINFO_STRING: {
        char* text = nullptr;
        if ((rc = curl_easy_getinfo(e->curl, info.id, &text)) == CURLE_OK) {
            // A null text is a success with no value, for instance when no redirect took place;
            // the script gets a lone nil, without the error object that follows nil in a failure.
            if (text)
                lua_pushstring(L, text);
            else
                lua_pushnil(L);
        }
        break;
    }
    case CURLINFO_LONG: {
        long value = 0;
        if ((rc = curl_easy_getinfo(e->curl, info.id, &value)) == CURLE_OK)
            lua_pushinteger(L, value);
        break;
    }
    case CURLINFO_DOUBLE: {
        double value = 0;
        if ((rc = curl_easy_getinfo(e->curl, info.id, &value)) == CURLE_OK)
            lua_pushnumber(L, value);
        break;
    }
    case CURLINFO_OFF_T: {
        curl_off_t value = 0;
        if ((rc = curl_easy_getinfo(e->curl, info.id, &value)) == CURLE_OK)
            lua_pushinteger(L, static_cast<lua_Integer>(value));
        break;
    }
    case CURLINFO_SOCKET: {
        // When no socket is available the result is CURL_SOCKET_BAD, which reaches the script as
        // -1.
        curl_socket_t value = CURL_SOCKET_BAD;
        if ((rc = curl_easy_getinfo(e->curl, info.id, &value)) == CURLE_OK)
            lua_pushinteger(L, static_cast<lua_Integer>(value));
        break;
    }
    case CURLINFO_SLIST: {
        // Certificate info carries the list type bits but yields a curl_certinfo that libcurl
        // owns. It is copied to Lua and must not be freed, unlike the lists below.
        if (info.id == CURLINFO_CERTINFO) {
            curl_certinfo* certs = nullptr;
            if ((rc = curl_easy_getinfo(e->curl, info.id, &certs)) == CURLE_OK)
                PushCertInfo(L, certs);
            break;
        }
        curl_slist* list = nullptr;
        if ((rc = curl_easy_getinfo(e->curl, info.id, &list)) == CURLE_OK) {
            PushList(L, list);
            // These lists belong to the caller; their texts are already in the Lua table.
            curl_slist_free_all(list);
        }
        break;
    }
    default: rc = CURLE_UNKNOWN_OPTION;
    }
    return rc == CURLE_OK ? 1 : Fail(L, e->raise, Category::Easy, rc);
}

int EasyGetinfo(lua_State* L)
{
    Easy* e = CheckEasy(L, 1);
    const Info* info = FindEntry(L, 2, Infos(), "INFO_");
    if (!info)
        return luaL_argerror(L, 2, "unknown info");
    return PushInfo(L, e, *info);
}

int EasyGetinfoNamed(lua_State* L)
{
    return PushInfo(L, CheckEasy(L, 1), *static_cast<const Info*>(lua_touserdata(L, lua_upvalueindex(1))));
}

int EasyPerform(lua_State* L)
{
    Easy* e = CheckEasy(L, 1);
    if (e->scope)
        return luaL_error(L, "cannot perform inside the handle's own transfer");
    // Leaves the handle alone on the stack, so the final return 1 gives back the handle itself.
    lua_settop(L, 1);
    StartTransfer(L, e);
    CallScope scope(L);
    // From here to EndScope, e->scope is set, which is what makes setopt, perform, reset and close
    // refuse when a callback calls them on this handle.
    BeginScope(e, &scope);
    const CURLcode rc = curl_easy_perform(e->curl);
    // Must come before anything that raises: a Lua error jumps out of this function, and e->scope
    // would be left pointing at a dead stack object.
    EndScope(e);
    // A failure recorded in the scope takes precedence over rc, which would only show the transfer
    // ending because of it.
    RaiseIfFailed(L, scope);
    if (rc != CURLE_OK)
        return Fail(L, e->raise, Category::Easy, rc);
    return 1;
}

// Common end of reset and close. Both call it after libcurl has dropped its settings, because the
// lists, forms and callbacks released here are what those settings pointed at.
void ReleaseAll(lua_State* L, Easy* e)
{
    for (Callback& cb : e->callbacks)
        ReleaseCallback(L, &cb);
    ForgetPosted(L, e);
    FreeLists(e);
    e->readRest.Clear();
    e->wantProgress = false;
}

int EasyReset(lua_State* L)
{
    Easy* e = CheckEasy(L, 1);
    if (e->scope)
        return luaL_error(L, "cannot reset inside the handle's own transfer");
    curl_easy_reset(e->curl);
    ReleaseAll(L, e);
    // curl_easy_reset also wiped the internal callbacks, so they are put back for the next
    // transfer.
    InstallInternalCallbacks(e);
    lua_settop(L, 1);
    return 1;
}

void CloseEasy(lua_State* L, Easy* e)
{
    // A null curl marks a closed handle. It lets __gc run after close(), and after a failed
    // curl_easy_init, without doing anything twice.
    if (!e->curl)
        return;
    // libcurl wants a handle taken out of its multi before it is cleaned up.
    if (e->multi)
        DetachFromMulti(L, e);
    // The mimes it made may be posted by other handles: FreeMime unsets them.
    const std::vector<Mime*> mimes = e->mimes;
    // Walks a copy of e->mimes, so the loop stays valid even if the handle's own vector shrinks as
    // mimes are freed.
    for (Mime* m : mimes)
        FreeMime(m);
    // The lists and posted data must outlive the handle that refers to them, so cleanup precedes
    // ReleaseAll.
    curl_easy_cleanup(e->curl);
    e->curl = nullptr;
    ReleaseAll(L, e);
}

int EasyClose(lua_State* L)
{
    // ToEasy instead of CheckEasy, so closing a handle twice is no error.
    Easy* e = ToEasy(L, 1);
    if (e->scope)
        return luaL_error(L, "cannot close inside the handle's own transfer");
    CloseEasy(L, e);
    return 0;
}

int EasyEscape(lua_State* L)
{
    Easy* e = CheckEasy(L, 1);
    size_t len = 0;
    const char* text = luaL_checklstring(L, 2, &len);
    char* escaped = curl_easy_escape(e->curl, text, static_cast<int>(len));
    if (!escaped)
        return Fail(L, e->raise, Category::Easy, CURLE_OUT_OF_MEMORY);
    lua_pushstring(L, escaped);
    // lua_pushstring made its own copy; the buffer came from libcurl and goes back through
    // curl_free.
    curl_free(escaped);
    return 1;
}

int EasyUnescape(lua_State* L)
{
    Easy* e = CheckEasy(L, 1);
    size_t len = 0;
    const char* text = luaL_checklstring(L, 2, &len);
    int outLen = 0;
    char* plain = curl_easy_unescape(e->curl, text, static_cast<int>(len), &outLen);
    if (!plain)
        return Fail(L, e->raise, Category::Easy, CURLE_OUT_OF_MEMORY);
    // Decoded text may hold NUL bytes, so the length is passed along: "a%00b" gives three bytes,
    // where lua_pushstring would keep only "a".
    lua_pushlstring(L, plain, static_cast<size_t>(outLen));
    curl_free(plain);
    return 1;
}

const luaL_Reg easyMethods[] = {
    {"setopt", EasySetopt},   {"unsetopt", EasyUnsetopt}, {"getinfo", EasyGetinfo},
    {"perform", EasyPerform}, {"reset", EasyReset},       {"close", EasyClose},
    {"escape", EasyEscape},   {"unescape", EasyUnescape}, {"mime", NewMime},
    {"__gc", CollectUserdata<Easy, ToEasy, CloseEasy>},
    {"__tostring", HandleToString<kEasyType>},
    {nullptr, nullptr},
};

}  // namespace

Easy* CheckEasy(lua_State* L, int index)
{
    Easy* e = ToEasy(L, index);
    if (!e->curl)
        luaL_argerror(L, index, "easy handle is closed");
    return e;
}

// Returns 0 when every entry was set, else the number of values Fail pushed. It stops at the first
// failure; entries set before it stay set, and which those are depends on the table's traversal
// order.
int SetOptionsFromTable(lua_State* L, int handle, int table)
{
    Easy* e = CheckEasy(L, handle);
    // The loop pushes keys and values, which would shift a relative index.
    table = lua_absindex(L, table);
    lua_pushnil(L);
    while (lua_next(L, table)) {
        const EasyOption* opt = FindEntry(L, -2, EasyOptions(), "OPT_");
        // lua_tostring turns a numeric key into a string in place, which would confuse lua_next;
        // here the error ends the traversal anyway.
        if (!opt)
            return luaL_error(L, "unknown option: %s", lua_tostring(L, -2) ? lua_tostring(L, -2) : "?");
        // The value is on top of the stack, so an option with an optional argument after it finds
        // none: post fields given in a table are sent whole.
        const CURLcode rc = SetOption(L, e, *opt, lua_gettop(L));
        if (rc != CURLE_OK)
            return Fail(L, e->raise, Category::Easy, rc);
        // Drops the value and leaves the key, from which lua_next goes on.
        lua_pop(L, 1);
    }
    return 0;
}

void ReleaseValue(lua_State* L, int* ref)
{
    // luaL_unref ignores LUA_NOREF, so releasing an empty reference is fine. Storing LUA_NOREF
    // afterwards keeps a second release from freeing a slot that has been reused.
    luaL_unref(L, LUA_REGISTRYINDEX, *ref);
    *ref = LUA_NOREF;
}

// Clears bytes left over from an earlier transfer, both the handle's own and those of each stream
// in its posted form; otherwise they would open the next upload.
void StartTransfer(lua_State* L, Easy* e)
{
    e->readRest.Clear();
    if (e->form == LUA_NOREF)
        return;
    lua_rawgeti(L, LUA_REGISTRYINDEX, e->form);
    for (auto& stream : static_cast<Form*>(lua_touserdata(L, -1))->streams)
        stream->rest.Clear();
    lua_pop(L, 1);
}

void ForgetPosted(lua_State* L, Easy* e)
{
    Forget<Form>(L, e, &e->form);
    Forget<Mime>(L, e, &e->mime);
}

int NewEasy(lua_State* L)
{
    const bool raise = RaiseMode(L);
    // The userdata exists before curl_easy_init, so an error raised later, by a bad option for
    // example, leaves the handle to __gc.
    Easy* e = NewUserdata<Easy>(L, kEasyType);
    e->raise = raise;
    e->curl = curl_easy_init();
    if (!e->curl)
        return Fail(L, raise, Category::Easy, CURLE_FAILED_INIT);
    InstallInternalCallbacks(e);
    if (lua_istable(L, 1)) {
        // The new handle is on top of the stack, and its absolute index is passed because the
        // option loop pushes more values.
        const int failed = SetOptionsFromTable(L, lua_gettop(L), 1);
        if (failed)
            return failed;
    }
    return 1;
}

void RegisterEasy(lua_State* L)
{
    // Named methods are added only when NewType reports true; the metatable is popped in either
    // case.
    if (NewType(L, kEasyType, easyMethods)) {
        const int meta = lua_gettop(L);
        AddNamedMethods(L, meta, "setopt_", EasyOptions(), EasySetoptNamed);
        AddNamedMethods(L, meta, "unsetopt_", EasyOptions(), EasyUnsetoptNamed);
        AddNamedMethods(L, meta, "getinfo_", Infos(), EasyGetinfoNamed);
    }
    lua_pop(L, 1);
}

}  // namespace lcurl
