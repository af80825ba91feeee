/*
 * Collects what a command reports and turns it into Lua values, and feeds the command its queued
 * input. RunCommand sets state for the length of a command; during it the callbacks sort messages,
 * text and records into ResultCollector, which holds Lua values as registry references until
 * Clear. Callbacks build tables and take references under protected calls, since a Lua error must
 * not unwind the library's frames. Without a state, text and records are dropped, while messages
 * are still kept. The Message type at the end shows the kept errors to scripts.
 */
#include "script/bindings/luatarnuser.h"

#include <cstdio>
#include <cstring>
#include <lua.hpp>

#include "client/merge/clientmerge.h"
#include "script/engine/luabind.h"
#include "script/bindings/luatarn.h"
#include "script/bindings/luatarntransfer.h"
#include "script/bindings/specmgr.h"
#include "support/diff/diff.h"
#include "support/diff/diffmode.h"
#include "support/files/filesys.h"
#include "client/connection/msgs_client.h"
#include "script/engine/msgs_script.h"
#include "support/spec/spec.h"
#include "support/spec/specdata.h"
#include "support/base/strbufdict.h"
#include "support/base/strdict.h"

namespace TarnLua {

namespace {

constexpr ErrorId NoUserInput = {ErrorId::MakeCode(E_FAILED, 0, 0, 0, 0), "No user-input supplied."};

std::string Text(const Error& e)
{
    StrBuf out;
    e.Fmt(out);
    return std::string(out.Text(), static_cast<size_t>(out.Length()));
}

// A registry reference to what push leaves on the stack, made under a
// protected call so that a memory error or limit cannot unwind the
// library's frames; LUA_NOREF when it failed.
template <class Push>
int ProtectedRef(lua_State* L, Push push)
{
    int ref = LUA_NOREF;
    auto body = [&](lua_State* S) {
        push(S);
        ref = luaL_ref(S, LUA_REGISTRYINDEX);
    };
    // A failed run leaves its error value on the stack; it is dropped, and the caller sees only
    // LUA_NOREF.
    if (luabind::ProtectedRun(L, body) != LUA_OK)
        lua_pop(L, 1);
    return ref;
}

bool IsTextType(int type)
{
    // Only the low four bits are compared, so flags in the higher bits do not stop a file from
    // counting as text.
    switch (type & 0xF) {
    case FST_TEXT:
    case FST_UNICODE:
    case FST_UTF16:
    case FST_UTF8:
        return true;
    default:
        return false;
    }
}

}  // namespace

// -- ResultCollector

void ResultCollector::AddMessage(const Error& e, lua_State* L)
{
    // Info goes to the output as text, warnings and anything worse to their own lists. Whatever
    // the severity, the error object is also kept in messages, so an info message that arrives
    // without a state is still found there.
    const std::string text = Text(e);
    switch (e.GetSeverity()) {
    case E_EMPTY:
    case E_INFO:
        AddOutputText(text.data(), static_cast<int>(text.size()), L);
        break;
    case E_WARN:
        warnings.push_back(text);
        break;
    default:
        errors.push_back(text);
        break;
    }
    messages.push_back(std::make_shared<TarnError>(e));
}

void ResultCollector::AddOutputText(const char* data, int length, lua_State* L)
{
    if (!L)
        return;
    const int ref = ProtectedRef(L, [&](lua_State* S) { lua_pushlstring(S, data, static_cast<size_t>(length)); });
    // Stores the main thread, not L: L may be a coroutine that is collected before Clear gives the
    // reference back.
    if (ref != LUA_NOREF)
        output.push_back({luabind::MainThread(L), ref});
}

void ResultCollector::AddOutputValue(lua_State* L, int i)
{
    lua_pushvalue(L, i);
    output.push_back({luabind::MainThread(L), luaL_ref(L, LUA_REGISTRYINDEX)});
}

void ResultCollector::OutputTable(lua_State* L) const
{
    lua_createtable(L, static_cast<int>(output.size()), 0);
    lua_Integer n = 0;
    for (const Ref& r : output) {
        lua_rawgeti(L, LUA_REGISTRYINDEX, r.ref);
        // Nil entries are skipped, and n grows only for stored values, so the array has no holes:
        // a, nil, b becomes {a, b}.
        if (lua_isnil(L, -1))
            lua_pop(L, 1);
        else
            lua_rawseti(L, -2, ++n);
    }
}

namespace {

void TextsTable(lua_State* L, const std::vector<std::string>& texts)
{
    lua_createtable(L, static_cast<int>(texts.size()), 0);
    lua_Integer n = 0;
    for (const std::string& t : texts) {
        lua_pushlstring(L, t.data(), t.size());
        lua_rawseti(L, -2, ++n);
    }
}

}  // namespace

void ResultCollector::ErrorsTable(lua_State* L) const
{
    TextsTable(L, errors);
}

void ResultCollector::WarningsTable(lua_State* L) const
{
    TextsTable(L, warnings);
}

void ResultCollector::MessagesTable(lua_State* L) const
{
    lua_createtable(L, static_cast<int>(messages.size()), 0);
    lua_Integer n = 0;
    for (const auto& m : messages) {
        LuaMessageType::Push(L, m);
        lua_rawseti(L, -2, ++n);
    }
}

void ResultCollector::Clear()
{
    for (const Ref& r : output)
        luaL_unref(r.L, LUA_REGISTRYINDEX, r.ref);
    output.clear();
    warnings.clear();
    errors.clear();
    messages.clear();
    trackLines.clear();
}

// -- ClientUserTarnLua

ClientUserTarnLua::ClientUserTarnLua(TarnLua* owner, SpecManager* specs) : specs(specs), owner(owner)
{
    SetTransfer(new ClientTransferTarnLua(this));
}

// Gives back the registry references of results and input, so the Lua state has to be still open
// at this point.
ClientUserTarnLua::~ClientUserTarnLua()
{
    results.Clear();
    ReleaseInput();
}

void ClientUserTarnLua::Trace(const char* text) const
{
    if (debug > 1)
        std::fprintf(stderr, "[Tarn] %s\n", text);
}

void ClientUserTarnLua::ReleaseInput()
{
    for (int ref : input)
        luaL_unref(inputState, LUA_REGISTRYINDEX, ref);
    input.clear();
}

// Queued input is left alone, so that input set before a run survives the Reset that Run begins
// with.
void ClientUserTarnLua::Reset()
{
    results.Clear();
    alive = 1;
}

// A string is split into one entry per line: "a", newline, "b", newline gives a and b, with no
// empty entry after the last newline, and an empty string queues nothing. Any other value is
// queued whole. New entries go behind those still waiting.
bool ClientUserTarnLua::SetInput(lua_State* L, int i)
{
    Trace("SetInput()");
    i = lua_absindex(L, i);
    inputState = luabind::MainThread(L);
    if (lua_type(L, i) != LUA_TSTRING) {
        lua_pushvalue(L, i);
        input.push_back(luaL_ref(L, LUA_REGISTRYINDEX));
        return true;
    }
    size_t n = 0;
    const char* text = lua_tolstring(L, i, &n);
    const char* end = text + n;
    for (const char* p = text; p < end;) {
        const char* nl = static_cast<const char*>(std::memchr(p, '\n', static_cast<size_t>(end - p)));
        const char* lineEnd = nl ? nl : end;
        lua_pushlstring(L, p, static_cast<size_t>(lineEnd - p));
        input.push_back(luaL_ref(L, LUA_REGISTRYINDEX));
        p = nl ? nl + 1 : end;
    }
    return true;
}

// Takes entries off the queue until one can be used: a string is handed over as it is, a table is
// formatted as the current command's form, anything else is dropped. An empty queue sets
// NoUserInput.
void ClientUserTarnLua::InputData(StrBuf* buffer, Error* e)
{
    Trace("InputData(). Using supplied input");
    buffer->Clear();
    lua_State* L = inputState;
    while (!input.empty()) {
        const int ref = input.front();
        input.pop_front();
        lua_rawgeti(L, LUA_REGISTRYINDEX, ref);
        luaL_unref(L, LUA_REGISTRYINDEX, ref);
        if (lua_type(L, -1) == LUA_TSTRING) {
            size_t n = 0;
            const char* text = lua_tolstring(L, -1, &n);
            buffer->Set(StrPtr(text, static_cast<int>(n)));
            lua_pop(L, 1);
            return;
        }
        if (lua_istable(L, -1)) {
            StrPtr* specdef = varList ? varList->GetVar("specdef") : nullptr;
            if (specdef)
                specs->AddSpecDef(command.c_str(), specdef->Text());
            // lua_pushcfunction takes a plain function, which cannot capture, so the address of
            // body travels as light userdata in slot 2. The table is slot 1, the index given to
            // FormatSpec.
            auto body = [&](lua_State* S) { specs->FormatSpec(command.c_str(), S, 1, buffer, e); };
            // The table goes into the protected call as its argument.
            lua_pushcfunction(L, [](lua_State* S) -> int {
                auto* f = static_cast<decltype(body)*>(lua_touserdata(S, 2));
                (*f)(S);
                return 0;
            });
            lua_insert(L, -2);
            lua_pushlightuserdata(L, &body);
            if (lua_pcall(L, 2, 0, 0) != LUA_OK) {
                e->Set(MsgScript::InternalError) << lua_tostring(L, -1);
                lua_pop(L, 1);
            }
            return;
        }
        lua_pop(L, 1);
    }
    e->Set(NoUserInput);
}

// Records the message before the connection is given up. During a command FatalClientError only
// marks Final as pending, so this is fit to be called from a callback.
void ClientUserTarnLua::HandleError(Error* err)
{
    results.AddMessage(*err, state);
    if (err->CheckIds(MsgClient::FatalClientError))
        owner->FatalClientError(err);
}

void ClientUserTarnLua::Message(Error* err)
{
    results.AddMessage(*err, state);
}

void ClientUserTarnLua::OutputBinary(const char* data, int length)
{
    results.AddOutputText(data, length, state);
}

void ClientUserTarnLua::OutputText(const char* data, int length)
{
    if (!track || length < 5 || std::memcmp(data, "--- ", 4) != 0) {
        results.AddOutputText(data, length, state);
        return;
    }
    // Performance-tracking lines: each begins with "--- ", which is skipped.
    int start = 4;
    for (int i = 4; i < length; ++i) {
        if (data[i] != '\n')
            continue;
        // A newline with no content before it means this is not tracking output after all: the
        // whole text goes to the output, and the track lines collected so far are thrown away.
        if (i <= start) {
            results.AddOutputText(data, length, state);
            results.ClearTrackLines();
            return;
        }
        results.AddTrackLine(std::string(data + start, static_cast<size_t>(i - start)));
        // Steps over the newline and the next line's four-byte prefix. With "--- ab", newline,
        // "--- cd", the newline is at 6 and start becomes 11, the c.
        start = i + 5;
    }
}

void ClientUserTarnLua::OutputStat(StrDict* dict)
{
    StrPtr* specdef = dict->GetVar("specdef");
    StrPtr* data = dict->GetVar("data");
    StrPtr* formatted = dict->GetVar("specFormatted");
    if (specdef)
        specs->AddSpecDef(command.c_str(), specdef->Text());

    StrBufDict parsed;
    if (specdef && data) {
        Error e;
        SpecDefinition def(specdef->Text(), "", &e);
        SpecDataTable table(&parsed);
        StrBuf form(*data);
        if (!e.Test())
            def.Parse(form.Text(), &table, &e, false);
        if (e.Test()) {
            HandleError(&e);
            return;
        }
        dict = &parsed;
    }
    if (!state)
        return;
    // Form text was parsed above into parsed, which now stands in for dict. Those records, and
    // ones marked specFormatted, are converted with the help of the definition; all others, even
    // with a specdef alone, go through DictToTable.
    const bool shaped = specdef && (data || formatted);
    const std::string definition = specdef ? specdef->Text() : "";
    auto body = [&](lua_State* S) {
        if (shaped)
            specs->SpecDictToTable(dict, definition.c_str(), S);
        else
            specs->DictToTable(dict, S);
        results.AddOutputValue(S, -1);
    };
    // When memory runs out or a conversion raises, the record is dropped and the command goes on.
    if (luabind::ProtectedRun(state, body) != LUA_OK)
        lua_pop(state, 1);
}

void ClientUserTarnLua::Prompt(const StrPtr& msg, StrBuf& response, int, Error* e)
{
    if (debug > 1)
        std::fprintf(stderr, "[Tarn] Prompt(): %s\n", msg.Text());
    InputData(&response, e);
}

void ClientUserTarnLua::Diff(FileSys* f1, FileSys* f2, int, const char* flags, Error* e)
{
    if (!IsTextType(f1->type) || !IsTextType(f2->type)) {
        if (f1->ContentDiffers(f2, e))
            results.AddOutputText("(... files differ ...)", 22, state);
        return;
    }
    // Both sides are opened as binary whatever their own type, so that the comparison works on the
    // bytes as stored.
    auto a = FileSys::CreatePtr(FST_BINARY);
    auto b = FileSys::CreatePtr(FST_BINARY);
    auto out = FileSys::CreatePtr(static_cast<FileSysType>(f1->type));
    a->Set(*f1->Path());
    b->Set(*f2->Path());
    // Made empty here, exclusively; the diff then writes into our own file.
    out->CreateTempFile(nullptr, e);
    // Closed before the diff opens the same path for writing. From here each step runs only while
    // e holds no error.
    if (!e->Test())
        out->Close(e);
    if (!e->Test()) {
        DiffMode mode;
        mode.Parse(flags ? flags : "");
        ::Diff diff;
        diff.CompareFiles(a.get(), b.get(), &mode, e);
        if (!e->Test())
            diff.OpenOutput(out->Path()->Text(), e);
        if (!e->Test()) {
            diff.WriteByMode(mode);
            diff.CloseOutput(e);
        }
    }
    if (!e->Test()) {
        out->Open(FOM_READ, e);
        StrBuf line;
        while (!e->Test() && out->ReadLine(&line, e))
            results.AddOutputText(line.Text(), line.Length(), state);
        Error ignored;
        out->Close(&ignored);
    }
    // The temporary goes with `out`; a name we failed to create is not ours.
    if (e->Test())
        HandleError(e);
}

int ClientUserTarnLua::Resolve(ResolveAction*, int, Error*)
{
    Trace("Resolve(Action)");
    return RESOLVE_ABORTED;
}

int ClientUserTarnLua::Resolve(ClientMerge*, Error*)
{
    Trace("Resolve()");
    return RESOLVE_ABORTED;
}

ClientProgress* ClientUserTarnLua::CreateProgress(int)
{
    Trace("CreateProgress()");
    return nullptr;
}

int ClientUserTarnLua::ProgressIndicator()
{
    Trace("ProgressIndicator()");
    return 0;
}

// During a transfer the worker reports to this same object, and its end must not discard input the
// outer command may still ask for. The queue is emptied only when transfers is zero.
void ClientUserTarnLua::Finished()
{
    if (!transfers)
        ReleaseInput();
}

// -- the Lua type Message

namespace LuaMessageType {

namespace {

using Shared = std::shared_ptr<TarnError>;

// Dereferenced twice: the userdata holds a shared_ptr, which leads to the error. Messages kept by
// a script therefore outlive Clear.
TarnError& Check(lua_State* L)
{
    return **luabind::Check<Shared>(L, 1, TypeName);
}

int MsgId(lua_State* L)
{
    const ErrorId* id = Check(L).GetId(0);
    lua_pushinteger(L, id ? id->UniqueCode() : 0);
    return 1;
}

int Generic(lua_State* L)
{
    lua_pushinteger(L, Check(L).GetGeneric());
    return 1;
}

int Severity(lua_State* L)
{
    lua_pushinteger(L, Check(L).GetSeverity());
    return 1;
}

int Inspect(lua_State* L)
{
    const TarnError& e = Check(L);
    const std::string text = "[Gen:" + std::to_string(e.GetGeneric()) + "/Sev:" +
                             std::to_string(static_cast<int>(e.GetSeverity())) + "]: " + Text(e);
    lua_pushlstring(L, text.data(), text.size());
    return 1;
}

int ToS(lua_State* L)
{
    const std::string text = Text(Check(L));
    lua_pushlstring(L, text.data(), text.size());
    return 1;
}

const luaL_Reg methods[] = {
    {"msgid", luabind::Guarded<MsgId>},       {"generic", luabind::Guarded<Generic>},
    {"serverity", luabind::Guarded<Severity>}, {"inspect", luabind::Guarded<Inspect>},
    {"to_s", luabind::Guarded<ToS>},           {nullptr, nullptr},
};
// Scripts get their messages through Push, so the type has no constructors.
const luaL_Reg noConstructors[] = {{nullptr, nullptr}};
const luabind::Property noProperties[] = {{nullptr, nullptr, nullptr}};

}  // namespace

void Register(lua_State* L, int table)
{
    table = lua_absindex(L, table);
    luabind::DefineType(L, TypeName, methods, noConstructors, noProperties);
    lua_setfield(L, table, "Message");
}

void Push(lua_State* L, std::shared_ptr<TarnError> error)
{
    luabind::PushOwned<Shared>(L, TypeName, std::move(error));
}

}  // namespace LuaMessageType

}  // namespace TarnLua
