// The older multipart form, lcurl.form(): add_content, add_buffer, add_file
// and add_stream build it, get() gives its encoded text, free() ends it.
// Every text a part points at is copied into the form, which outlives it.
#include <vector>

#include "script/lcurl/lcurlcore.h"

namespace lcurl {

namespace {

// A freed form passes too: FreeForm leaves it empty, not closed, so parts can be added to it
// again.
Form* ToForm(lua_State* L, int index)
{
    return static_cast<Form*>(luaL_checkudata(L, index, kFormType));
}

// One curl_formadd call assembled from named pieces.
class FormAdd {
public:
    // The pieces live in the form: an argument error raised midway jumps
    // past this object's destructor.
    explicit FormAdd(Form* f) : form(f), pieces(f->pending) { pieces.clear(); }

    void Text(CURLformoption option, lua_State* L, int index)
    {
        size_t len = 0;
        const char* text = luaL_checklstring(L, index, &len);
        Add(option, Keep(text, len));
    }
    void OptionalText(CURLformoption option, lua_State* L, int index)
    {
        if (!lua_isnoneornil(L, index))
            Text(option, L, index);
    }
    // For content that may hold NUL bytes: the length goes along as a piece of its own. Array
    // pieces carry only a char*, so the number travels cast to a pointer.
    void Bytes(CURLformoption pointer, CURLformoption length, lua_State* L, int index)
    {
        size_t len = 0;
        const char* data = luaL_checklstring(L, index, &len);
        Add(pointer, Keep(data, len));
        Add(length, reinterpret_cast<char*>(static_cast<intptr_t>(len)));
    }
    bool Headers(lua_State* L, int index)
    {
        if (lua_isnoneornil(L, index))
            return true;
        curl_slist* list = nullptr;
        if (!ListFromTable(L, index, &list))
            return false;
        // The form takes the list before anything else can fail, and FreeForm releases it; libcurl
        // does not free content headers.
        form->headers.push_back(list);
        Add(CURLFORM_CONTENTHEADER, reinterpret_cast<char*>(list));
        return true;
    }
    // An optional content type, then optional headers; or the headers alone.
    bool TypeAndHeaders(lua_State* L, int index)
    {
        // A table where the type is expected means the type was left out, so the headers are read
        // from that same position.
        if (lua_istable(L, index))
            return Headers(L, index);
        OptionalText(CURLFORM_CONTENTTYPE, L, index);
        return Headers(L, index + 1);
    }
    void Add(CURLformoption option, char* value) { pieces.push_back({option, value}); }

    CURLFORMcode Run()
    {
        // Two ends are needed: this one closes the array, the one in the call below closes
        // curl_formadd's own argument list.
        pieces.push_back({CURLFORM_END, nullptr});
        return curl_formadd(&form->first, &form->last, CURLFORM_ARRAY, pieces.data(), CURLFORM_END);
    }

private:
    char* Keep(const char* data, size_t len)
    {
        // libcurl keeps the returned pointer, so the container must leave its strings in place as
        // it grows. A short string stores its characters inside the object and would take them
        // along if moved.
        form->buffers.emplace_back(data, len);
        return form->buffers.back().data();
    }

    Form* form;
    std::vector<curl_forms>& pieces;
};

// The form itself, or the failure.
int AddResult(lua_State* L, Form* f, CURLFORMcode rc)
{
    return SelfUnlessFailed(L, rc == CURL_FORMADD_OK ? 0 : Fail(L, f->raise, Category::Form, rc));
}

// add_content(name, content [, type [, headers]])
int FormAddContent(lua_State* L)
{
    Form* f = CheckForm(L, 1);
    FormAdd add(f);
    add.Text(CURLFORM_COPYNAME, L, 2);
    // PTRCONTENTS makes libcurl refer to the bytes without copying them, which is why Bytes keeps
    // them in the form.
    add.Bytes(CURLFORM_PTRCONTENTS, CURLFORM_CONTENTSLENGTH, L, 3);
    return AddResult(L, f, add.TypeAndHeaders(L, 4) ? add.Run() : CURL_FORMADD_MEMORY);
}

// add_buffer(name, filename, content [, type [, headers]])
int FormAddBuffer(lua_State* L)
{
    Form* f = CheckForm(L, 1);
    FormAdd add(f);
    add.Text(CURLFORM_COPYNAME, L, 2);
    add.Text(CURLFORM_BUFFER, L, 3);
    add.Bytes(CURLFORM_BUFFERPTR, CURLFORM_BUFFERLENGTH, L, 4);
    return AddResult(L, f, add.TypeAndHeaders(L, 5) ? add.Run() : CURL_FORMADD_MEMORY);
}

// add_file(name, path [, type [, filename [, headers]]])
int FormAddFile(lua_State* L)
{
    Form* f = CheckForm(L, 1);
    FormAdd add(f);
    add.Text(CURLFORM_COPYNAME, L, 2);
    add.Text(CURLFORM_FILE, L, 3);
    int index = 4;
    // A string or nil uses up a position, anything else does not. With (name, path, nil, "b.txt")
    // the nil at 4 is skipped and the filename is read at 5; with (name, path, headers) both tests
    // fail and the table is read at 4.
    if (lua_type(L, index) == LUA_TSTRING || lua_isnil(L, index))
        add.OptionalText(CURLFORM_CONTENTTYPE, L, index++);
    if (lua_type(L, index) == LUA_TSTRING || lua_isnil(L, index))
        add.OptionalText(CURLFORM_FILENAME, L, index++);
    return AddResult(L, f, add.Headers(L, index) ? add.Run() : CURL_FORMADD_MEMORY);
}

// add_stream(name, [filename, [type,]] [headers,] size, reader [, context]):
// libcurl asks the reader for the part's bytes during the transfer.
int FormAddStream(lua_State* L)
{
    Form* f = CheckForm(L, 1);
    FormAdd add(f);
    add.Text(CURLFORM_COPYNAME, L, 2);
    int index = 3;
    const CURLformoption texts[] = {CURLFORM_FILENAME, CURLFORM_CONTENTTYPE};
    // Only real strings are taken, in this order, so a single one is the filename. Nil is not
    // skipped here as it is in add_file.
    for (CURLformoption option : texts)
        if (lua_type(L, index) == LUA_TSTRING)
            add.Text(option, L, index++);
    // index moves on only if a table stood there, because && skips the second operand otherwise.
    if (lua_istable(L, index) && !add.Headers(L, index++))
        return AddResult(L, f, CURL_FORMADD_MEMORY);
    const lua_Integer size = luaL_checkinteger(L, index);
    luaL_argcheck(L, size >= 0, index, "size must not be negative");

    // Allocated separately so that its address stays the same when streams grows; libcurl is given
    // a pointer into it below. If taking the reader raises, the entry merely waits in the form, as
    // no part has been added yet.
    f->streams.push_back(std::make_unique<FormStream>());
    FormStream* stream = f->streams.back().get();
    stream->form = f;
    TakeCallback(L, index + 1, "read", nullptr, &stream->reader);
    add.Add(CURLFORM_STREAM, reinterpret_cast<char*>(&stream->source));
    add.Add(CURLFORM_CONTENTLEN, reinterpret_cast<char*>(static_cast<intptr_t>(size)));
    return AddResult(L, f, add.Run());
}

// Returning less than len would tell curl_formget to stop with an error.
size_t Append(void* text, const char* data, size_t len)
{
    static_cast<std::string*>(text)->append(data, len);
    return len;
}

int FormGet(lua_State* L)
{
    Form* f = CheckForm(L, 1);
    bool ok = false;
    {  // gone before the error below jumps out
        std::string text;
        ok = curl_formget(f->first, &text, Append) == 0;
        if (ok)
            lua_pushlstring(L, text.data(), text.size());
    }
    return ok ? 1 : luaL_error(L, "the form cannot be encoded here (a stream part needs a transfer)");
}

// Empties the form, for both free() and __gc. The posting handle lets go first, then the parts are
// freed, and only then the headers, texts and streams those parts point at.
void FreeForm(lua_State* L, Form* f)
{
    if (f->postedBy) {
        // The handle keeps its registry reference to the form; Forget drops it later and copes
        // with postedBy being null by then.
        curl_easy_setopt(f->postedBy->curl, CURLOPT_HTTPPOST, nullptr);
        f->postedBy = nullptr;
    }
    curl_formfree(f->first);
    f->first = f->last = nullptr;
    for (curl_slist* list : f->headers)
        curl_slist_free_all(list);
    f->headers.clear();
    f->buffers.clear();
    // The readers are released by hand because that needs the Lua state, which a destructor run by
    // clear() would not have.
    for (auto& stream : f->streams)
        ReleaseCallback(L, &stream->reader);
    f->streams.clear();
}

int FormFree(lua_State* L)
{
    Form* f = ToForm(L, 1);
    // During the transfer libcurl is still reading the parts, so a callback may not free them.
    if (f->postedBy && f->postedBy->scope)
        return luaL_error(L, "cannot free a form during the transfer that posts it");
    FreeForm(L, f);
    return 0;
}

const luaL_Reg formMethods[] = {
    {"add_content", FormAddContent}, {"add_buffer", FormAddBuffer}, {"add_file", FormAddFile},
    {"add_stream", FormAddStream},   {"get", FormGet},             {"free", FormFree},
    {"__gc", CollectUserdata<Form, ToForm, FreeForm>},
    {"__tostring", HandleToString<kFormType>},
    {nullptr, nullptr},
};

}  // namespace

Form* CheckForm(lua_State* L, int index)
{
    return ToForm(L, index);
}

int NewForm(lua_State* L)
{
    const bool raise = RaiseMode(L);
    // No libcurl call is needed: an empty form is just null first and last pointers, and the first
    // curl_formadd fills them in.
    NewUserdata<Form>(L, kFormType)->raise = raise;
    return 1;
}

void RegisterForm(lua_State* L)
{
    NewType(L, kFormType, formMethods);
    lua_pop(L, 1);
}

}  // namespace lcurl
