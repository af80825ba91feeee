// ClientUserLua: a ClientUser whose callbacks a script replaces with its own
// functions, and its Lua type "ClientUser".
#pragma once

#include <functional>
#include <string>

#include "client/connection/clientuser.h"
#include "net/keepalive.h"
#include "script/engine/tarnscript.h"

struct lua_State;

class ClientUserLua : public ClientUser, public KeepAlive {
public:
    // Callback slots, in their fixed order.
    enum Slot {
        SlotInputData,
        SlotOutputText,
        SlotOutputBinary,
        SlotOutputInfo,
        SlotOutputStat,
        SlotHandleError,
        SlotOutputError,
        SlotMessage,
        SlotEdit,
        SlotPrompt,
        SlotErrorPause,
        SlotFile,
        SlotCount
    };

    ClientUserLua(lua_State* L, const char* language, int apiLevel);
    ~ClientUserLua() override;

    void InputData(StrBuf* buffer, Error* e) override;
    void HandleError(Error* err) override;
    void Message(Error* err) override;
    void OutputError(const char* text) override;
    void OutputInfo(char level, const char* text) override;
    void OutputBinary(const char* data, int length) override;
    void OutputText(const char* data, int length) override;
    void OutputStat(StrDict* dict) override;
    using ClientUser::Prompt;
    void Prompt(Error* msg, StrBuf& response, int noEcho, Error* e) override;
    void Prompt(Error* msg, StrBuf& response, int noEcho, int noOutput, Error* e) override;
    void ErrorPause(const char* text, Error* e) override;
    void Edit(FileSys* file, Error* e) override;
    FileSys* File(int type) override;

    int IsAlive() override { return 1; }

    // The function of a slot (nil when empty) and its replacement from
    // stack index i (nil empties it).
    void PushSlot(Slot slot);
    void SetSlot(Slot slot, int i);
    void PushData();
    void SetData(int i);

    // Makes one for the script (binding list 1 applied) and pushes it.
    static ClientUserLua* New(lua_State* L, const char* language, int apiLevel,
                              const std::vector<tarnscript::ClientUserBinding>* bindings);

private:
    struct Call;
    bool IsSet(Slot slot) const;
    // Runs the slot's function under protection; false when it raised (the
    // message is then reported into e under the context text).
    bool Invoke(Call& call, Error* e);
    // A callback whose outcome is dropped: push pushes its arguments.
    void Drop(Slot slot, const char* context, const std::function<int(lua_State*)>& push);
    // A callback that gets a fresh Error after its arguments; what the
    // script sets there is merged into e. True when it ran and e is clear.
    bool Report(Slot slot, const char* context, const std::function<int(lua_State*)>& push, int nresults,
                const std::function<void(lua_State*)>& take, Error* e);
    // A Report whose first result, a string, becomes out.
    void Answer(Slot slot, const char* context, const std::function<int(lua_State*)>& push, StrBuf& out, Error* e);
    static std::function<int(lua_State*)> Bytes(const char* bytes, int length);

    lua_State* L;
    int slots[SlotCount];
    int data;
    std::string language;
    int apiLevel;
};

namespace LuaClientUserType {

inline constexpr const char* TypeName = "Orvel.Core.TARNAPI.ClientUser";

// Sets "ClientUser" in the table at stack index `table`. The bindings (list 1
// of the facade) must outlive the state.
void Register(lua_State* L, int table, const std::vector<tarnscript::ClientUserBinding>* bindings,
              const char* language, int apiLevel);

// The ClientUser of argument i (a ClientUser or a type derived from it), or null.
ClientUser* Test(lua_State* L, int i);

}  // namespace LuaClientUserType
