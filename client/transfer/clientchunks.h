// The handle objects of delta transfers: the server's chunk maps kept in
// temporary files until their chunks arrive, the statistics of one command,
// and a variable that arrives in pieces.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <vector>

#include "client/mapping/strinttree.h"
#include "support/base/handles.h"
#include "support/base/strbuf.h"

class Error;
class FileSys;

// The error of a file assembled from chunks that differs from the server's
// chunk map, from `offset` on.
void SetMapMismatch(const StrPtr& path, uint64_t offset, Error* e);

// Handle "clientTempFiles".
class ClientTempFiles : public LastChance {
public:
    ClientTempFiles();
    ~ClientTempFiles() override;

    // Takes the temporary recorded for a workspace path out of the list;
    // null when there is none.
    std::unique_ptr<FileSys> Take(const StrPtr& path);

    StrIntTree byPath;
    std::vector<std::unique_ptr<FileSys>> files;  // delete-on-close
};

// Handle "cdcStats": kept while the debug category dltxfer is 1 or more.
class CDCStats : public LastChance {
public:
    ~CDCStats() override;

    int files = 0;
    int64_t fileBytes = 0;
    int chunkMaps = 0;
    int64_t chunkMapBytes = 0;
    int chunks = 0;
    int64_t chunkBytes = 0;
    int64_t time = 0;
};

// A variable assembled from pieces ("client-WriteVarPartial"). Pieces are
// kept as they come, so memory follows what arrived, not what the server
// announced; `data` is built when the variable is read.
class ClientVarHandle : public LastChance {
public:
    ClientVarHandle(int count, int64_t size) : expected(count), size(size) {}

    // The variable kept under `name`; null with e set when there is none or
    // the name holds another kind of object.
    static ClientVarHandle* Find(HandleTable& handles, const StrPtr& name, Error* e);

    bool IsFailed() const { return errorFlag != 0; }
    // Stores a piece; false when it lies outside the announced size. Where
    // it overlaps pieces stored before, its bytes replace theirs.
    bool Store(int64_t offset, const StrPtr& piece);
    // The assembled variable: the pieces that run on from the start, up to
    // the first gap, so that a variable with a gap reads short.
    const StrBuf& Data();

    StrBuf data;
    int expected;
    int received = 0;
    int64_t size;
    int64_t total = 0;

private:
    void Overwrite(int64_t offset, const StrPtr& piece);

    std::map<int64_t, StrBuf> pieces;
};
