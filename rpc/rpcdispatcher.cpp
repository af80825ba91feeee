/*
 * Finds the row for a name by scanning table after table, from the last added back to the first.
 */
#include "rpc/rpcdispatcher.h"

#include <cstring>

const RpcServiceEntry* RpcDispatcher::Find(const char* name) const
{
    for (int t = tables.Count() - 1; t >= 0; --t) {
        auto* row = static_cast<const RpcServiceEntry*>(tables.Get(t));
        for (; row->name; ++row)
            if (row->name[0] == name[0] && !std::strcmp(row->name, name))
                return row;
    }
    return nullptr;
}
