// Mime: easy:mime() makes a mime of that handle; mime:addpart([fields])
// adds parts whose name, data, filedata, type, filename, headers and
// encoder are set by methods (each returns the part). A mime is freed with
// the handle that made it, unset first from the handle that posts it.
#include <algorithm>
#include <iterator>

#include "script/lcurl/lcurlcore.h"

namespace lcurl {

namespace {

// Accepts a freed mime too, since a second free or a later collection must not raise; CheckMime is
// for callers that go on to use the libcurl handle.
Mime* ToMime(lua_State* L, int index)
{
    return static_cast<Mime*>(luaL_checkudata(L, index, kMimeType));
}

// A curl_mimepart dies with its mime, so a part is usable only while the mime is live. p->mime
// stays readable after a free because mimeRef keeps the mime's userdata from being collected.
MimePart* CheckPart(lua_State* L, int index)
{
    auto* p = static_cast<MimePart*>(luaL_checkudata(L, index, kMimePartType));
    if (!p->mime->mime)
        luaL_argerror(L, index, "the part's mime is freed");
    return p;
}

// The part's results: itself, or the failure.
int PartResult(lua_State* L, MimePart* p, CURLcode rc)
{
    return SelfUnlessFailed(L, rc == CURLE_OK ? 0 : Fail(L, p->mime->raise, Category::Easy, rc));
}

CURLcode SetHeaders(lua_State* L, MimePart* p, int index)
{
    curl_slist* list = nullptr;
    if (!ListFromTable(L, index, &list))
        return CURLE_OUT_OF_MEMORY;
    return curl_mime_headers(p->part, list, 1);  // the part owns the list
}

// The optional type, name and headers after data/filedata's first
// argument; a table among them is the headers and ends them.
CURLcode SetExtras(lua_State* L, MimePart* p, int first)
{
    using Setter = CURLcode (*)(curl_mimepart*, const char*);
    const Setter setters[] = {curl_mime_type, curl_mime_name};
    for (int i = 0; i < 2; ++i) {
        // With first = 3, data("x", "text/plain", {...}) sets the type from index 3, then finds
        // the table at index 4 and ends with the headers. data("x", nil, "field") skips the type
        // and sets the name from index 4.
        const int index = first + i;
        if (lua_istable(L, index))
            return SetHeaders(L, p, index);
        if (lua_isnoneornil(L, index))
            continue;
        const CURLcode rc = setters[i](p->part, luaL_checkstring(L, index));
        if (rc != CURLE_OK)
            return rc;
    }
    return lua_isnoneornil(L, first + 2) ? CURLE_OK : SetHeaders(L, p, first + 2);
}

int PartData(lua_State* L)
{
    MimePart* p = CheckPart(L, 1);
    size_t len = 0;
    // The length is passed along so that data with zero bytes inside is kept whole.
    const char* data = luaL_checklstring(L, 2, &len);
    CURLcode rc = curl_mime_data(p->part, data, len);
    if (rc == CURLE_OK)
        rc = SetExtras(L, p, 3);
    return PartResult(L, p, rc);
}

int PartFiledata(lua_State* L)
{
    MimePart* p = CheckPart(L, 1);
    CURLcode rc = curl_mime_filedata(p->part, luaL_checkstring(L, 2));
    if (rc == CURLE_OK)
        rc = SetExtras(L, p, 3);
    return PartResult(L, p, rc);
}

int PartHeaders(lua_State* L)
{
    MimePart* p = CheckPart(L, 1);
    return PartResult(L, p, SetHeaders(L, p, 2));
}

// Drops only the hold on the mime, which owns the curl_mimepart. The mime may be freed by now, so
// CheckPart, which would raise, cannot be used here.
int PartGc(lua_State* L)
{
    auto* p = static_cast<MimePart*>(luaL_checkudata(L, 1, kMimePartType));
    ReleaseValue(L, &p->mimeRef);
    return 0;
}

struct TextSetter {
    const char* name;
    CURLcode (*set)(curl_mimepart*, const char*);
};

// RegisterMime stores each entry's position in a closure, and PartText indexes this table with it
// unchecked.
const TextSetter textSetters[] = {
    {"name", curl_mime_name},
    {"type", curl_mime_type},
    {"filename", curl_mime_filename},
    {"encoder", curl_mime_encoder},
};

// name, type, filename, encoder: one text each (upvalue 1: the setter's
// index in textSetters).
int PartText(lua_State* L)
{
    MimePart* p = CheckPart(L, 1);
    const TextSetter& setter = textSetters[lua_tointeger(L, lua_upvalueindex(1))];
    return PartResult(L, p, setter.set(p->part, luaL_checkstring(L, 2)));
}

const luaL_Reg partMethods[] = {
    {"data", PartData},   {"filedata", PartFiledata},   {"headers", PartHeaders},
    {"__gc", PartGc},     {"__tostring", HandleToString<kMimePartType>}, {nullptr, nullptr},
};

// addpart's fields: {name=, data=, filedata=, type=, filename=, encoder=, headers=}.
int ApplyPartFields(lua_State* L, int part, int fields)
{
    // A fixed order, not a table walk: libcurl's filedata call also sets the part's file name, so
    // filename must follow it to win. Other fields are ignored.
    static const char* const order[] = {"data", "filedata", "name", "type", "filename", "encoder", "headers"};
    for (const char* field : order) {
        lua_getfield(L, fields, field);
        if (lua_isnil(L, -1)) {
            lua_pop(L, 1);
            continue;
        }
        lua_getfield(L, part, field);  // the method
        lua_pushvalue(L, part);
        // The value is at -3 here, under the method and the part. The call's two results, padded
        // with nil, land above it, which makes the three slots popped on success.
        lua_pushvalue(L, -3);
        lua_call(L, 2, 2);
        if (lua_isnil(L, -2))
            return 2;  // safe mode: nil and the error
        lua_pop(L, 3);
    }
    return 0;
}

int MimeAddpart(lua_State* L)
{
    Mime* m = CheckMime(L, 1);
    curl_mimepart* part = curl_mime_addpart(m->mime);
    if (!part)
        return Fail(L, m->raise, Category::Easy, CURLE_OUT_OF_MEMORY);
    MimePart* p = NewUserdata<MimePart>(L, kMimePartType);
    p->part = part;
    p->mime = m;
    lua_pushvalue(L, 1);
    p->mimeRef = luaL_ref(L, LUA_REGISTRYINDEX);
    if (lua_istable(L, 2)) {
        const int failed = ApplyPartFields(L, lua_gettop(L), 2);
        if (failed)
            return failed;
    }
    return 1;
}

int MimeFree(lua_State* L)
{
    Mime* m = ToMime(L, 1);
    // scope is set while the handle's transfer runs, so a callback that calls free gets an error
    // instead of taking the body away from libcurl.
    if (m->postedBy && m->postedBy->scope)
        return luaL_error(L, "cannot free a mime during the transfer that posts it");
    FreeMime(m);
    return 0;
}

int MimeGc(lua_State* L)
{
    FreeMime(ToMime(L, 1));
    return 0;
}

const luaL_Reg mimeMethods[] = {
    {"addpart", MimeAddpart}, {"free", MimeFree}, {"__gc", MimeGc}, {"__tostring", HandleToString<kMimeType>},
    {nullptr, nullptr},
};

}  // namespace

Mime* CheckMime(lua_State* L, int index)
{
    Mime* m = ToMime(L, index);
    if (!m->mime)
        luaL_argerror(L, index, "mime is freed");
    return m;
}

void FreeMime(Mime* m)
{
    if (!m->mime)
        return;
    if (m->postedBy) {
        // The handle keeps the pointer it was given to post, so it is cleared before
        // curl_mime_free; its next transfer would otherwise use freed memory.
        curl_easy_setopt(m->postedBy->curl, CURLOPT_MIMEPOST, nullptr);
        m->postedBy = nullptr;
    }
    if (m->owner) {
        auto& mimes = m->owner->mimes;
        // This shrinks the owner's list, so a caller walking owner->mimes must not keep iterators
        // across FreeMime.
        mimes.erase(std::remove(mimes.begin(), mimes.end(), m), mimes.end());
        m->owner = nullptr;
    }
    curl_mime_free(m->mime);
    m->mime = nullptr;
}

int NewMime(lua_State* L)
{
    Easy* e = CheckEasy(L, 1);
    // The userdata is made before libcurl allocates, so a Lua memory error here cannot leak a
    // mime. The owner learns of the mime only once curl_mime_init has succeeded.
    Mime* m = NewUserdata<Mime>(L, kMimeType);
    m->raise = e->raise;
    m->mime = curl_mime_init(e->curl);
    if (!m->mime)
        return Fail(L, e->raise, Category::Easy, CURLE_OUT_OF_MEMORY);
    m->owner = e;
    e->mimes.push_back(m);
    return 1;
}

void RegisterMime(lua_State* L)
{
    NewType(L, kMimeType, mimeMethods);
    lua_pop(L, 1);
    // The text methods need an upvalue each, so they are added here and not through partMethods.
    if (NewType(L, kMimePartType, partMethods))
        for (lua_Integer i = 0; i < static_cast<lua_Integer>(std::size(textSetters)); ++i) {
            lua_pushinteger(L, i);
            lua_pushcclosure(L, PartText, 1);
            lua_setfield(L, -2, textSetters[i].name);
        }
    lua_pop(L, 1);
}

}  // namespace lcurl
