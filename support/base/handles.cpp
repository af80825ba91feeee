/*
 * Ties named objects to a fixed array of entries and keeps a record of failures after an object is
 * gone. Install links object and entry both ways, so deleting the object empties its entry and
 * leaves its failure mark there. The name stays too, which lets Get tell a deleted handle from an
 * unknown one until the slot is reused.
 */
#include "support/base/handles.h"

#include "support/base/debug.h"
#include "support/base/error.h"
#include "support/base/msgs_os.h"

LastChance::~LastChance()
{
    if (!entry)
        return;
    if (DebugLevel(DT_HANDLE) >= 1)
        DebugOutput::Printf("finish handle %s\n", entry->name.Text());
    entry->handle = nullptr;
    // Or-ing keeps earlier failures: a count of 2 stays 2 when errorFlag is 0.
    entry->anyError |= errorFlag;
}

HandleTable::~HandleTable()
{
    for (int i = 0; i < count; ++i)
        delete entries[i].handle;  // unhooks itself
}

void HandleTable::Install(const StrPtr& name, LastChance* handle, Error* e)
{
    if (DebugLevel(DT_HANDLE) >= 1)
        DebugOutput::Printf("set handle %s\n", name.Text());

    // A name already in the table wins over an earlier free slot, so a name
    // never ends up in two entries.
    HandleEntry* slot = nullptr;
    for (int i = 0; i < count && !slot; ++i)
        if (entries[i].name == name)
            slot = &entries[i];
    // An empty entry with unread failures is passed over, so another name cannot take over its
    // record.
    for (int i = 0; i < count && !slot; ++i)
        if (entries[i].IsFree())
            slot = &entries[i];

    if (!slot) {
        if (count == kMaxHandles) {
            e->Set(MsgOs::TooManyHandles) << name;
            return;
        }
        slot = &entries[count++];
        slot->anyError = 0;
    }

    // The old object's destructor nulls slot->handle, so it must run before the new pointer is
    // stored.
    if (slot->handle && slot->handle != handle)
        delete slot->handle;

    // A handle moved here from another entry leaves that one.
    if (handle->entry && handle->entry != slot)
        handle->entry->handle = nullptr;

    slot->name.Set(name);
    slot->handle = handle;
    handle->entry = slot;
}

HandleEntry* HandleTable::Find(const StrPtr& name, Error* e)
{
    for (int i = 0; i < count; ++i)
        if (entries[i].name == name)
            return &entries[i];
    if (e)
        e->Set(MsgOs::NoSuchHandle) << name;
    return nullptr;
}

LastChance* HandleTable::Get(const StrPtr& name, Error* e)
{
    if (DebugLevel(DT_HANDLE) >= 1)
        DebugOutput::Printf("get handle %s\n", name.Text());

    HandleEntry* entry = Find(name, e);
    if (!entry)
        return nullptr;
    if (entry->handle)
        return entry->handle;

    if (e)
        e->Set(MsgOs::DeletedHandle) << name;
    // The miss itself counts as a failure, so AnyErrors reports it even when e is null.
    ++entry->anyError;
    return nullptr;
}

int HandleTable::AnyErrors(const StrPtr& name)
{
    HandleEntry* entry = Find(name, nullptr);
    if (!entry)
        return 0;
    const int value = entry->anyError;
    entry->anyError = 0;
    if (DebugLevel(DT_HANDLE) >= 1)
        DebugOutput::Printf("anyError handle %s = %d\n", name.Text(), value);
    return value;
}
