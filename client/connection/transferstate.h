// TransferState: what the file handlers of one connection keep from one
// server call to the next: the handle table, the lane that writes received
// files beside the calls, the chunk map and temporary files of chunked
// receiving, and the transfer statistics. The Client owns one; handlers
// reach it through ClientServices::transfers.
//
// The chunked-receiving bodies are in clientchunks.cpp.
#pragma once

#include <cstdint>
#include <memory>

#include "client/connection/receivelane.h"
#include "support/base/handles.h"

class CDCStats;
class ChunkMap;
class ClientTempFiles;
class Error;
class Rpc;

class TransferState {
public:
    // The chunk map is read from the connection's message.
    explicit TransferState(Rpc& connection) : connection(connection) {}
    TransferState(const TransferState&) = delete;
    TransferState& operator=(const TransferState&) = delete;

    // Named per-command objects (HandleTable, at most ten).
    HandleTable& Handles() { return handles; }
    // The lane that writes received files beside the calls; made on first use.
    ReceiveLane& Lane()
    {
        if (!receiveLane)
            receiveLane = std::make_unique<ReceiveLane>();
        return *receiveLane;
    }
    bool LaneBusy() const { return receiveLane && receiveLane->Busy(); }
    // Runs the lane's held-back work and steps; nothing without a lane.
    void SettleLane()
    {
        if (receiveLane)
            receiveLane->Settle();
    }

    // The server's chunk map of the call: from the handle "chunkMapHandle"
    // names (the handle is used up) or from "chunkMap"; null with e set
    // when neither is given or the map does not parse. The caller deletes it.
    ChunkMap* GetChunkMap(Error* e);
    // The statistics of content-defined chunking, made on first use.
    CDCStats* GetCdcStats(Error* e);
    // The temporary files of chunked receiving; null without create when
    // there are none yet.
    ClientTempFiles* GetClientTempFiles(Error* e, int create);

    // Raised by the file handlers, reported and reset by "release".
    int sendFileCount = 0;
    int recvFileCount = 0;
    int64_t sendFileBytes = 0;
    int64_t recvFileBytes = 0;
    // The modification time of the last file closed by "client-CloseFile".
    int lastFileModTime = 0;

private:
    Rpc& connection;
    HandleTable handles;
    // After the handle table, so it goes first: its dropped steps refer to
    // no handle.
    std::unique_ptr<ReceiveLane> receiveLane;
};
