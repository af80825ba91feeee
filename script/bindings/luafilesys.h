// FileSysLua: a file object whose operations are a script's own functions,
// and its Lua type "FileSys" with the FileOpenMode constants.
#pragma once

#include <memory>
#include <string>

#include "support/files/filesys.h"

struct lua_State;

class FileSysLua : public FileSys {
public:
    // Function slots, in their fixed order.
    enum Slot {
        SlotOpen,
        SlotWrite,
        SlotRead,
        SlotReadLine,
        SlotClose,
        SlotStat,
        SlotStatModeTime,
        SlotTruncate,
        SlotTruncateSize,
        SlotUnlink,
        SlotRename,
        SlotChmod,
        SlotChmodTime,
        SlotCount
    };

    FileSysLua(lua_State* L, const char* language, int apiLevel);
    ~FileSysLua() override;

    void Open(FileOpenMode mode, Error* e) override;
    void Write(const char* buf, int len, Error* e) override;
    int Read(char* buf, int len, Error* e) override;
    void Close(Error* e) override;
    FileStatBits Stat() override;
    int64_t StatModeTime() override;
    int64_t StatAccessTime() override { return 0; }
    void Truncate(int64_t size, Error* e) override;
    void Truncate(Error* e) override;
    void Unlink(Error* e) override;
    void Rename(FileSys* target, Error* e) override;
    void Chmod(FilePermKind kind, Error* e) override;
    void ChmodTime(Error* e) override;
    int ReadLine(StrBuf* line, Error* e) override;

    // The function of a slot (nil when empty) and its replacement from
    // stack index i (nil empties it).
    void PushSlot(Slot slot);
    void SetSlot(Slot slot, int i);
    void PushData();
    void SetData(int i);
    // The object's own userdata.
    void PushSelf();

    // A FileSys object of argument i that Lua owns: Lua no longer does, and
    // the caller deletes it. Null for anything else.
    static FileSysLua* TakeFromLua(lua_State* L, int i);

private:
    // Pushes a fresh script error, the slot's function and (when passed)
    // self; nullptr when the slot is empty. *base is the error's index.
    Error* Begin(Slot slot, bool withSelf, int* base, Error* e);
    // Calls the function pushed by Begin, with the arguments pushed since
    // and the script error last; reports into e and answers true on failure.
    bool Finish(int base, int nresults, Error* scriptError, const char* context, Error* e);
    // An operation whose only results are failures.
    void Simple(Slot slot, const char* context, Error* e, void (*args)(lua_State*, const void*), const void* arg);
    bool WithSelf() const { return apiLevel != 1; }
    bool StateAlive() const { return !life.expired(); }

    lua_State* L;
    std::weak_ptr<void> life;
    int slots[SlotCount];
    int data;
    std::string language;
    int apiLevel;
};

namespace LuaFileSysType {

inline constexpr const char* TypeName = "Orvel.Core.TARNAPI.FileSys";

}  // namespace LuaFileSysType

// Sets FileOpenMode and then FileSys in the table at stack index `table`.
// The Error type must be registered in the same state.
void RegisterFileSysLua(lua_State* L, int table, const char* language, int apiLevel);
