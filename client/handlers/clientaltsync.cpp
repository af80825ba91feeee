/*
 * Turns a server call into one line of JSON for an outside agent, and the agent's one-line answer
 * into a status, a pass-back flag and result variables. Request drives this: it starts an agent
 * when none is running, writes the line, reads the reply and has Interpret judge it. The agent is
 * reached through a pipe object or a child process, at most one of which exists at a time. The
 * handler stays in the connection's handle table, so one agent can serve many calls. Bytes read
 * beyond a line wait in pending, which is emptied when a request or the agent ends.
 */
#include "client/handlers/clientaltsync.h"

#include <nlohmann/json.hpp>

#include <climits>
#include <cstring>
#include <set>
#include <string>
#include <string_view>

#include "client/connection/client.h"
#include "client/connection/clientuser.h"
#include "platform/win32/namedpipe.h"
#include "support/base/error.h"
#include "client/connection/msgs_client.h"
#include "support/env/pipedchild.h"
#include "support/env/servervalues.h"
#include "support/base/strbufdict.h"
#include "support/base/strutil.h"
#include "support/base/widetext.h"

using Json = nlohmann::json;

namespace {

constexpr const char* kHandleName = "altSyncHandle";
constexpr const char* kPipePrefix = "pipe:";
constexpr const char* kStopLine = "{\"altSync\":\"quit\"}\n";
constexpr int kMaxVarsNamed = 128;

// Call variables that name the server's own bookkeeping, never the agent's.
bool IsPrivateVar(std::string_view name)
{
    static const std::set<std::string_view> names = {"func",    "func2",   "state",   "handle",
                                                     "decline", "confirm", "message", "message2"};
    auto endsWith = [&](std::string_view tail) {
        return name.size() >= tail.size() && name.substr(name.size() - tail.size()) == tail;
    };
    // The listed names match only as a whole, the two endings after any beginning: "state" and
    // "fileRec" are private, "state2" is not.
    return names.count(name) || endsWith("Rec") || endsWith("Rec2");
}

// A value becomes a JSON integer only when the integer reads back as the
// same text: no blanks, no '+', no leading zero, no "-0", within 64 bits.
bool AsInteger(std::string_view text, int64_t& value)
{
    std::string_view digits = text.substr(!text.empty() && text[0] == '-');
    // At most 19 digits keep the sum below from wrapping, as 9999999999999999999 is still under
    // 2^64. An empty text and a lone "-" are turned away here too.
    if (digits.empty() || digits.size() > 19 || (digits[0] == '0' && (digits.size() > 1 || text[0] == '-')))
        return false;
    uint64_t magnitude = 0;
    for (char c : digits) {
        if (c < '0' || c > '9')
            return false;
        magnitude = magnitude * 10 + static_cast<uint64_t>(c - '0');
    }
    // The negative side reaches one further: -9223372036854775808 becomes an integer, while
    // 9223372036854775808 stays text.
    const uint64_t limit = text[0] == '-' ? uint64_t{1} << 63 : (uint64_t{1} << 63) - 1;
    if (magnitude > limit)
        return false;
    // The negation is done unsigned because 2^63 has no positive int64_t to negate.
    value = text[0] == '-' ? static_cast<int64_t>(0 - magnitude) : static_cast<int64_t>(magnitude);
    return true;
}

// The integer is tried first, then the two boolean words, and the rest stays a string: "42" goes
// out as 42, but "007" as "007".
Json ToJsonValue(const StrPtr& value)
{
    std::string_view text(value.Text(), static_cast<size_t>(value.Length()));
    int64_t number = 0;
    if (AsInteger(text, number))
        return number;
    if (text == "true" || text == "false")
        return text == "true";
    return std::string(text);
}

// A reply member as the caller's dictionary takes it; false for kinds left out.
bool ToText(const Json& value, std::string& out)
{
    // Floating-point numbers, null, arrays and objects reach the final else and leave out
    // untouched.
    if (value.is_string())
        out = value.get<std::string>();
    else if (value.is_number_integer())
        out = value.dump();
    else if (value.is_boolean())
        out = value.get<bool>() ? "true" : "false";
    else
        return false;
    return true;
}

// An agent's integer result that does not fit an int still fails.
int ResultOf(const Json& value)
{
    // The parser keeps non-negative integers as unsigned. Cut down to an int, 4294967296 would
    // become 0 and read as success, so it is turned into 1 instead.
    if (value.is_number_unsigned())
        return value.get<uint64_t>() == 0 ? 0 : value.get<uint64_t>() <= INT_MAX ? value.get<int>() : 1;
    const int64_t v = value.get<int64_t>();
    return v >= INT_MIN && v <= INT_MAX ? static_cast<int>(v) : 1;
}

// Appends reads to pending until it holds a newline or read gives nothing,
// then takes the line before the newline. The line may not grow past limit.
template <class ReadFn>
int TakeLine(StrBuf& line, StrBuf& pending, int limit, Error* e, ReadFn read)
{
    const char* newline;
    bool ended = false;
    // The search comes before the read, so a whole line already waiting in pending is served
    // without blocking on the agent.
    while (!(newline = static_cast<const char*>(std::memchr(pending.Text(), '\n', pending.Length()))) && !ended) {
        // Checked before each read, so an agent that sends no newline can push pending past limit
        // by no more than one read of 4096 bytes.
        if (pending.Length() > limit) {
            e->Set(MsgClient::AltSyncReplyTooLong) << limit;
            return 0;
        }
        const int have = pending.Length();
        char* room = pending.Alloc(4096);
        const int n = read(room, 4096);
        // The length is set to the bytes that really arrived, with a negative n counting as none,
        // so the next search sees no unfilled room.
        pending.SetLength(have + (n > 0 ? n : 0));
        ended = n <= 0;
    }
    // At the end of the stream, text without a newline still counts as a line. A bare newline and
    // an empty stream both give 0, which Request takes as no reply.
    const int length = newline ? static_cast<int>(newline - pending.Text()) : pending.Length();
    // The last read may bring the newline together with more than limit bytes, so a line that was
    // found is measured again.
    if (length > limit) {
        e->Set(MsgClient::AltSyncReplyTooLong) << limit;
        return 0;
    }
    line.Set(pending.Text(), length);
    const int used = newline ? length + 1 : length;
    // The remainder is copied out first because it lies in pending's own buffer. With "ab\ncd",
    // line gets "ab", used is 3 and pending keeps "cd".
    StrBuf rest(StrPtr(pending.Text() + used, pending.Length() - used));
    pending = rest;
    return length;
}

}  // namespace

// --- StdioPipe ---

StdioPipe::~StdioPipe()
{
    Error ignored;
    Close(&ignored);
}

void StdioPipe::Open(Error* e)
{
    const WideString name = ToWide(std::string_view(path.Text(), static_cast<size_t>(path.Length())));
    // OPEN_EXISTING makes a missing name an error instead of creating a file, and the zero share
    // mode keeps others from opening a file while this handle is held.
    handle = CreateFileW(name.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL,
                         nullptr);
    open = handle != INVALID_HANDLE_VALUE;
    if (!open)
        e->SetSystemError("open", path.Text());
}

void StdioPipe::Close(Error* e)
{
    if (!open)
        return;
    // Cleared before CloseHandle, so that even after a failed close neither a second Close nor the
    // destructor closes the handle again.
    open = false;
    if (!CloseHandle(handle))
        e->SetSystemError("close", path.Text());
    handle = INVALID_HANDLE_VALUE;
}

int StdioPipe::Available(Error* e)
{
    DWORD waiting = 0;
    if (!open)
        return 0;
    if (PeekNamedPipe(handle, nullptr, 0, nullptr, &waiting, nullptr))
        return static_cast<int>(waiting);
    const DWORD err = GetLastError();
    if (err != ERROR_INVALID_HANDLE && err != ERROR_BROKEN_PIPE && err != ERROR_PIPE_NOT_CONNECTED)
        e->SetSystemError("PeekNamedPipe", "stdio");
    return 0;
}

int StdioPipe::ReadLine(StrBuf& line, StrBuf& pending, Error* e)
{
    return TakeLine(line, pending, ClientAltSyncHandler::kMaxReplyLine, e, [this](char* room, int size) {
        DWORD got = 0;
        // A closed handle or a failed read is given as 0, which TakeLine takes for the end of the
        // stream and not for an error.
        return open && ReadFile(handle, room, static_cast<DWORD>(size), &got, nullptr) ? static_cast<int>(got) : 0;
    });
}

void StdioPipe::Write(const StrPtr& text, Error* e)
{
    DWORD written = 0;
    // A partial write is a failure too, since the agent would hold only a piece of the request
    // line.
    if (!open || !WriteFile(handle, text.Text(), static_cast<DWORD>(text.Length()), &written, nullptr) ||
        written != static_cast<DWORD>(text.Length()))
        e->SetSystemError("write", path.Text());
}

// --- ClientAltSyncHandler ---

ClientAltSyncHandler* ClientAltSyncHandler::Get(ClientServices* client, Error* e)
{
    const StrView name(kHandleName);
    // A kept handler is returned before the setting is looked at, so the setting decides only
    // whether a first one is made.
    if (auto* kept = dynamic_cast<ClientAltSyncHandler*>(client->transfers.Handles().Get(name, nullptr)))
        return kept;
    if (client->call.GetAltSync() == "unset")
        return nullptr;
    auto* handler = new ClientAltSyncHandler(client);
    client->transfers.Handles().Install(name, handler, e);
    if (e->Test()) {
        delete handler;
        return nullptr;
    }
    return handler;
}

ClientAltSyncHandler::ClientAltSyncHandler(ClientServices* client) : client(client) {}

ClientAltSyncHandler::~ClientAltSyncHandler()
{
    Error ignored;
    // The agent ends with its handler; its exit status and errors have no one left to go to.
    Stop(&ignored);
}

void ClientAltSyncHandler::BuildRequestVars(StrDict& out)
{
    // With "altSyncVars" only the variables it names go to the agent.
    std::set<std::string> named;
    const StrPtr* wanted = client->call.GetVar("altSyncVars");
    if (wanted) {
        StrBuf words;
        char* list[kMaxVarsNamed];
        const int n = StrUtil::SplitWords(words, wanted->Text(), list, kMaxVarsNamed, ',');
        // The set holds its own copies of the names, because it is used after words has gone out
        // of scope.
        named.insert(list, list + n);
    }
    StrPtr name, value;
    for (int i = 0; client->call.DoGetVarAt(i, name, value); ++i) {
        const std::string_view key(name.Text(), static_cast<size_t>(name.Length()));
        // Private names are dropped even when "altSyncVars" asks for them.
        if (key.empty() || IsPrivateVar(key) || (wanted && !named.count(std::string(key))))
            continue;
        out.DoSetVar(name, value);
    }
    // Added after the filter, so these four go out whether or not "altSyncVars" names them.
    out.SetVar("port", client->call.GetPort());
    out.SetVar("client", client->call.GetClient());
    out.SetVar("user", client->call.GetUser());
    out.SetVar("server", StrDecimal(client->call.GetServerLevel()));
}

void ClientAltSyncHandler::Start(Error* e)
{
    // An earlier agent, even one that has already exited, is stopped first so that its pipe or
    // child is released before another is made.
    if (started) {
        Error ignored;
        Stop(&ignored);
    }
    const StrPtr& setting = client->call.GetAltSync();
    const int prefix = static_cast<int>(std::strlen(kPipePrefix));
    // With "pipe:abc" the prefix is 5 characters and "abc" is opened; a setting without the prefix
    // is a command to expand and run.
    if (setting.Length() >= prefix && !std::strncmp(setting.Text(), kPipePrefix, prefix)) {
        pipe = std::make_unique<StdioPipe>(StrPtr(setting.Text() + prefix, setting.Length() - prefix));
        pipe->Open(e);
    } else {
        StrBufDict vars;
        BuildRequestVars(vars);
        vars.SetVar("TARNPORT", client->call.GetPort());
        vars.SetVar("TARNCLIENT", client->call.GetClient());
        // Each value the server chose stays one argument of the command.
        StrBuf command;
        ServerValues served(&vars, {"TARNPORT", "TARNCLIENT", "port", "client", "user", "server"});
        StrUtil::ExpandVars(command, setting, &served, nullptr, true);
        // Nothing is launched unless the expanded command passes this check. Otherwise child stays
        // null, which the methods that use it allow for.
        if (served.Check(command, e)) {
            child = std::make_unique<PipedChildProcess>();
            int fds[2];
            child->StartWithPipes(command, ChildProcess::kHideWindow, fds, e);
            child->SetPipes(fds);
        }
    }
    if (e->Test()) {
        e->Set(MsgClient::AltSyncStartFailed);
        if (pipe) {
            Error ignored;
            pipe->Close(&ignored);
        }
        if (child)
            child->Terminate();
    }
    // Set after a failed start as well, so that the next Start or the destructor goes through Stop
    // and releases what was made.
    started = true;
}

bool ClientAltSyncHandler::IsRunning()
{
    if (!started)
        return false;
    if (pipe) {
        Error e;
        pipe->Available(&e);
        return pipe->IsOpen() && !e.Test();
    }
    // A null child, left when no command was launched, counts as not running, so the next Request
    // tries to start again.
    return child && !child->HasExited(1);
}

int ClientAltSyncHandler::Stop(Error* e)
{
    if (!started)
        return 0;
    // Only a running agent is told to quit. A failure to write that is dropped, as the channel is
    // closed next in either case.
    if (IsRunning()) {
        Error ignored;
        WriteLine(StrView(kStopLine), &ignored);
    }
    int result = 0;
    if (pipe) {
        Error closing;
        pipe->Close(&closing);
        // A pipe has no exit status, so the outcome of closing stands in as 0 or 1; a child gives
        // what WaitForExit returns.
        result = closing.Test() ? 1 : 0;
        if (closing.Test())
            *e = closing;
        pipe.reset();
    } else if (child) {
        // Closing our ends first: an agent that waits for the end of its
        // input, or blocks writing to us, still comes to an end.
        char none;
        Error ignored;
        child->Read(&none, 0, &ignored, true);
        result = child->WaitForExit();
        child.reset();
    }
    started = false;
    // Left-over bytes of this agent must not be read as the first reply of the next one.
    pending.Clear();
    return result;
}

// With neither channel open this does nothing and sets no error; the empty reply that follows is
// what makes Request fail.
void ClientAltSyncHandler::WriteLine(const StrPtr& line, Error* e)
{
    if (pipe)
        pipe->Write(line, e);
    else if (child)
        child->Write(line, e);
}

int ClientAltSyncHandler::ReadReply(StrBuf& line, Error* e)
{
    if (pipe)
        return pipe->ReadLine(line, pending, e);
    PipedChildProcess* from = child.get();
    // The read's error can be dropped because a count of 0 or less already ends the line, and
    // Request reports an empty one itself.
    return TakeLine(line, pending, kMaxReplyLine, e, [from](char* room, int size) {
        Error ignored;
        return from ? from->Read(room, size, &ignored, false) : 0;
    });
}

int ClientAltSyncHandler::Request(Error* e, StrDict* result, int* pass)
{
    if (result)
        result->DoClear();
    if (pass)
        *pass = 0;
    const StrPtr* altSync = client->call.GetVar("altSync", e);
    // The agent is started here on the first call and again after it has exited or been stopped.
    if (!e->Test() && !IsRunning())
        Start(e);
    if (e->Test())
        return -1;
    const StrBuf command(*altSync);  // the message may change under a nested call

    StrBufDict vars;
    BuildRequestVars(vars);
    Json request = Json::object();
    StrPtr name, value;
    for (int i = 0; vars.DoGetVarAt(i, name, value); ++i)
        request[std::string(name.Text(), static_cast<size_t>(name.Length()))] = ToJsonValue(value);
    // Compact output escapes newlines inside values, so the only raw newline is the one added
    // below, which ends the request. Bytes that are not valid UTF-8 are replaced, where the
    // default handler would throw.
    std::string text = request.dump(-1, ' ', false, Json::error_handler_t::replace);
    text += '\n';

    // Trouble from here on is kept apart from e: it is shown to the user, and the caller sees only
    // a non-zero status.
    Error failure;
    int status = 1;
    WriteLine(StrView(text.c_str(), static_cast<int>(text.size())), &failure);
    StrBuf line;
    if (!failure.Test()) {
        const int length = ReadReply(line, &failure);
        if (failure.Test() || length == 0) {
            // The agent has gone, or its stream can no longer be followed:
            // whatever it exits with, the call failed.
            Error stopping;
            status = Stop(&stopping);
            // A reason already set, such as a reply that was too long, is kept in preference to
            // the general one.
            if (!failure.Test())
                failure.Set(MsgClient::AltSyncNoReply);
        } else {
            status = Interpret(line, command, result, pass, &failure);
        }
    }
    // An agent may exit with 0 without having replied; that must not pass for success.
    if (failure.Test() && !status)
        status = 1;
    if (failure.Test()) {
        client->call.CurrentUser()->Message(&failure);
        failure.Clear();
    }
    // One request takes one line. Anything read beyond it is dropped so that it cannot be taken
    // for the answer to the next request.
    pending.Clear();
    return status;
}

int ClientAltSyncHandler::Interpret(const StrPtr& line, const StrPtr& altSync, StrDict* result, int* pass, Error* e)
{
    // Parsing is told not to throw, so bad JSON comes back as a discarded value and is reported
    // with the line itself.
    const Json reply = Json::parse(line.Text(), line.Text() + line.Length(), nullptr, false, false);
    if (reply.is_discarded()) {
        e->Set(MsgClient::AltSyncInvalidJson) << line;
        return 1;
    }
    // A reply that is valid JSON but no object, such as 5 or [1], is treated like an object
    // without "result".
    const auto found = reply.is_object() ? reply.find("result") : reply.end();
    if (found == reply.end() || !(found->is_number_integer() || found->is_boolean() || found->is_string())) {
        e->Set(MsgClient::AltSyncMissingResult) << line;
        return 1;
    }

    int status = 1;
    const std::string command(altSync.Text(), static_cast<size_t>(altSync.Length()));
    if (found->is_string()) {
        const std::string& word = found->get_ref<const std::string&>();
        if (word == "error") {
            status = 1;
        } else if (word == "success" || word == "pass") {
            status = 0;
            if (word == "pass" && pass)
                *pass = 1;
        } else {
            e->Set(MsgClient::AltSyncInvalidResult) << line;
            return 1;
        }
    } else {
        // Booleans and numbers run opposite ways: true and 0 both mean success, false and 1 both
        // mean failure.
        status = found->is_boolean() ? (found->get<bool>() ? 0 : 1) : ResultOf(*found);
        // With a numeric or boolean result, the hand-back is a member named after the command: for
        // "check", {"result":0,"check":"pass"} sets pass.
        const auto member = reply.find(command);
        if (pass && member != reply.end() && member->is_string() && member->get_ref<const std::string&>() == "pass")
            *pass = 1;
    }

    // The agent's own text becomes the error. Without a usable "error" member the call still
    // fails, but no message is shown.
    if (status != 0) {
        const auto error = reply.find("error");
        std::string text;
        if (error != reply.end() && ToText(*error, text))
            e->Set(MsgClient::AltSyncAgentError) << text.c_str();
    }
    // Members are copied unless an error was set, "result" itself included; kinds that ToText
    // refuses are skipped.
    if (!e->Test() && result) {
        for (const auto& [key, member] : reply.items()) {
            std::string text;
            if (ToText(member, text))
                result->DoSetVar(StrView(key.c_str(), static_cast<int>(key.size())),
                               StrView(text.c_str(), static_cast<int>(text.size())));
        }
    }
    // The root comes from the call's own "clientRoot" variable. A failed check, or a call without
    // that variable, leaves the former root in place.
    if (status == 0 && !e->Test() && command == "check")
        if (const StrPtr* root = client->call.GetVar("clientRoot"))
            clientRoot.Set(*root);
    return status;
}
