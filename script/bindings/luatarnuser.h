// The callback object of a Lua Tarn connection: everything a command
// reports becomes Lua values kept for the script (output texts and tables,
// error and warning texts, Message objects), and input comes from a queue
// the script fills before the command.
#pragma once

#include <deque>
#include <memory>
#include <string>
#include <vector>

#include "client/connection/clientuser.h"
#include "net/keepalive.h"
#include "support/base/error.h"

struct lua_State;

namespace TarnLua {

class SpecManager;
class TarnLua;

// One reported error as the Lua type "Message" shows it; shared between
// the collector and the script's objects.
class TarnError : public Error {
public:
    explicit TarnError(const Error& e) : Error(e) { Snap(); }
};

class ResultCollector {
public:
    ResultCollector() = default;
    ~ResultCollector() { Clear(); }
    ResultCollector(const ResultCollector&) = delete;
    ResultCollector& operator=(const ResultCollector&) = delete;

    void AddMessage(const Error& e, lua_State* L);
    void AddOutputText(const char* data, int length, lua_State* L);
    // The value at stack index i.
    void AddOutputValue(lua_State* L, int i);
    void AddTrackLine(std::string line) { trackLines.push_back(std::move(line)); }
    void ClearTrackLines() { trackLines.clear(); }

    int ErrorCount() const { return static_cast<int>(errors.size()); }
    int WarningCount() const { return static_cast<int>(warnings.size()); }
    const std::vector<std::string>& TrackLines() const { return trackLines; }

    // Each pushes a new sequence of its list.
    void OutputTable(lua_State* L) const;
    void ErrorsTable(lua_State* L) const;
    void WarningsTable(lua_State* L) const;
    void MessagesTable(lua_State* L) const;

    void Clear();

private:
    struct Ref {
        lua_State* L;
        int ref;
    };
    std::vector<Ref> output;
    std::vector<std::string> warnings;
    std::vector<std::string> errors;
    std::vector<std::shared_ptr<TarnError>> messages;
    std::vector<std::string> trackLines;
};

class ClientUserTarnLua : public ClientUser, public KeepAlive {
public:
    ClientUserTarnLua(TarnLua* owner, SpecManager* specs);
    ~ClientUserTarnLua() override;

    void InputData(StrBuf* buffer, Error* e) override;
    void HandleError(Error* err) override;
    void Message(Error* err) override;
    void OutputBinary(const char* data, int length) override;
    void OutputText(const char* data, int length) override;
    void OutputStat(StrDict* dict) override;
    void Prompt(const StrPtr& msg, StrBuf& response, int noEcho, Error* e) override;
    void Diff(FileSys* f1, FileSys* f2, int doPage, const char* flags, Error* e) override;
    // A script cannot be asked: every resolve is aborted.
    int Resolve(ResolveAction* action, int preview, Error* e) override;
    int Resolve(ClientMerge* merge, Error* e) override;
    ClientProgress* CreateProgress(int type) override;
    int ProgressIndicator() override;
    void Finished() override;

    int IsAlive() override { return alive; }

    void Reset();
    // Queues the value at stack index i: a string line by line.
    bool SetInput(lua_State* L, int i);

    void SetCommand(const char* name) { command = name; }
    void SetState(lua_State* L) { state = L; }
    void SetDebug(int level) { debug = level; }
    void SetTrack(bool on) { track = on; }
    ResultCollector& Results() { return results; }

    // A fatal client error arrived while a command ran: the owner finalises
    // the connection once the command has returned (TakeFinalPending).
    void MarkFinalPending() { finalPending = true; }
    bool TakeFinalPending()
    {
        const bool pending = finalPending;
        finalPending = false;
        return pending;
    }

    // A parallel transfer runs its extra connection with this user: that
    // run points the user at its own Client and Enviro and ends with
    // Finished, while the command it serves goes on. The scope puts the
    // pointers back and keeps the queued input for the command.
    class TransferScope {
    public:
        explicit TransferScope(ClientUserTarnLua& user)
            : user(user), vars(user.GetVarList()), env(user.GetEnviro())
        {
            ++user.transfers;
        }
        ~TransferScope()
        {
            --user.transfers;
            user.SetClient(vars);
            user.SetEnviro(env);
        }
        TransferScope(const TransferScope&) = delete;
        TransferScope& operator=(const TransferScope&) = delete;

    private:
        ClientUserTarnLua& user;
        StrDict* vars;
        Enviro* env;
    };

private:
    void ReleaseInput();
    void Trace(const char* text) const;

    std::string command;
    SpecManager* specs;
    ResultCollector results;
    std::deque<int> input;  // registry references
    lua_State* inputState = nullptr;
    int debug = 0;
    bool track = false;
    int alive = 0;
    TarnLua* owner;
    lua_State* state = nullptr;
    bool finalPending = false;
    int transfers = 0;  // running parallel transfers
};

namespace LuaMessageType {

inline constexpr const char* TypeName = "Tarn.Message";

// Sets "Message" in the table at stack index `table`.
void Register(lua_State* L, int table);
// Pushes a Message sharing the error.
void Push(lua_State* L, std::shared_ptr<TarnError> error);

}  // namespace LuaMessageType

}  // namespace TarnLua
