// Dispatch tables of {name, handler}; the newest table wins.
#pragma once

#include "support/base/vararray.h"

class Error;
class Rpc;

struct RpcServiceEntry {
    const char* name;
    void (*handler)(Rpc* rpc, Error* e);
};

class RpcDispatcher {
public:
    // A table is a static array of rows ended by a row whose name is null.
    void Add(const RpcServiceEntry* table) { tables.Put(const_cast<RpcServiceEntry*>(table)); }
    const RpcServiceEntry* Find(const char* name) const;

private:
    VarArray tables;
};
