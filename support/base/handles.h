// Objects that live from one server call to a later one within a command,
// kept by name for one connection.
#pragma once

#include "support/base/strbuf.h"

class Error;
struct HandleEntry;

// Base of every object kept in a HandleTable; its destructor unhooks it and
// leaves its failure mark behind.
class LastChance {
public:
    LastChance() = default;
    virtual ~LastChance();
    LastChance(const LastChance&) = delete;
    LastChance& operator=(const LastChance&) = delete;

    void SetError() { errorFlag = 1; }

private:
    friend class HandleTable;

    HandleEntry* entry = nullptr;

protected:
    int errorFlag = 0;
};

struct HandleEntry {
    StrBuf name;
    int anyError = 0;
    LastChance* handle = nullptr;

    bool IsFree() const { return !handle && !anyError; }
};

class HandleTable {
public:
    static constexpr int kMaxHandles = 10;

    HandleTable() = default;
    ~HandleTable();
    HandleTable(const HandleTable&) = delete;
    HandleTable& operator=(const HandleTable&) = delete;

    // Takes ownership of handle unless the table is full.
    void Install(const StrPtr& name, LastChance* handle, Error* e);
    HandleEntry* Find(const StrPtr& name, Error* e);
    LastChance* Get(const StrPtr& name, Error* e);
    // Reports and resets the failures recorded under name.
    int AnyErrors(const StrPtr& name);

private:
    int count = 0;
    HandleEntry entries[kMaxHandles];
};
