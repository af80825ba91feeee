// ClientServices: what a handler of the server's "client-" calls works with,
// so that handler files need not see all of Client. It is a view of the
// connection the call came on: its variables (read from the message being
// handled, set into the next one), replies, the user of the command, file
// opening and the permitted-path check, the converters, the handle table,
// the path and command dictionaries and the protocol levels handlers read.
// Client owns one (Client::Services) and the dispatch adaptor hands it to
// each handler; the Client serves what the view does not hold itself.
//
// The call's variables live until the handler sends a message (SendReply,
// Invoke): copy what it needs past that. File objects returned belong to the
// caller.
#pragma once

#include <cstdint>

#include "client/connection/clientsession.h"
#include "client/connection/workspacefiles.h"
#include "rpc/rpc.h"
#include "support/base/handles.h"
#include "support/base/strdict.h"
#include "support/files/filesys.h"

class CDCStats;
class CharSetCvt;
class CharSetCvtCache;
class ChunkMap;
class ClientFile;
class ClientScript;
class ClientTempFiles;
class ClientUser;
class Enviro;
class Error;
class Ignore;
class ReceiveLane;
class StrBuf;
class TransDictQues;

// The server's protocol levels and the transfer counters handlers read and
// count. They live on the Client, which names them in its public face; the
// view refers to them.
struct ClientServiceFields {
    int& lastFileModTime;
    int& sendFileCount;
    int& recvFileCount;
    int64_t& sendFileBytes;
    int64_t& recvFileBytes;
};

class ClientServices : public StrDict, public ClientServiceFields {
public:
    ClientServices(Rpc& connection, ClientSession& session, WorkspaceFiles& workspace,
                   const ClientServiceFields& fields)
        : ClientServiceFields(fields), session(session), workspace(workspace), rpc(connection)
    {
    }
    ~ClientServices() override = default;
    ClientServices(const ClientServices&) = delete;
    ClientServices& operator=(const ClientServices&) = delete;

    // --- The call's variables: those of the connection ---
    StrDictIterator* GetIterator() override { return rpc.GetIterator(); }
    StrPtr* DoGetVar(const StrPtr& name) override { return rpc.DoGetVar(name); }
    void DoSetVar(const StrPtr& name, const StrPtr& value) override { rpc.DoSetVar(name, value); }
    void DoRemoveVar(const StrPtr& name) override { rpc.DoRemoveVar(name); }
    int DoGetVarAt(int index, StrPtr& name, StrPtr& value) override { return rpc.DoGetVarAt(index, name, value); }
    void DoSetMissingError(const StrPtr& name, Error* e) override { rpc.DoSetMissingError(name, e); }
    void DoClear() override { rpc.DoClear(); }
    void DoClearAndFree() override { rpc.DoClearAndFree(); }
    int DoGetVarCount() override { return rpc.DoGetVarCount(); }

    // --- The connection's own calls ---
    void Invoke(const char* func) { rpc.Invoke(func); }
    StrBuf* MakeVar(const char* name) { return rpc.MakeVar(name); }
    int GetServerLevel() const { return rpc.GetServerLevel(); }
    uint64_t DispatchCount() const { return rpc.DispatchCount(); }
    void SetEndDispatch() { rpc.SetEndDispatch(); }
    // The connection itself, for a call passed on through a dispatch table.
    Rpc* Connection() { return &rpc; }

    // --- The command and its replies ---
    // The ClientUser of the command being dispatched; never null.
    virtual ClientUser* CurrentUser() = 0;
    // Hands a failure that ends only this call to the user and clears it.
    virtual void ReportHandlerError(Error* e) = 0;
    virtual void CountError() = 0;
    // Sends the variables set so far as the call "func".
    virtual void SendReply(const char* func) = 0;
    // The same with the variables of an earlier call, kept by the handler.
    virtual void SendReplyCopying(StrDict* received, const char* func) = 0;
    virtual int IsConnectionBroken() = 0;
    virtual int IsExtensionsEnabled() = 0;
    virtual ClientScript* GetScript() = 0;
    virtual void ReportTransferStats() = 0;
    virtual void ForgetSecrets() = 0;

    // The protocol values, the translation and the converters.
    ClientSession& session;

    // File objects for the server's paths and the permitted-path check.
    WorkspaceFiles& workspace;

    // --- The handle table and what handlers keep in it (clientchunks.cpp,
    // clientcheckfile.cpp, clientmatch.cpp) ---
    virtual HandleTable& Handles() = 0;
    // The lane that writes received files beside the calls (receivelane.h).
    virtual ReceiveLane& Lane() = 0;
    ChunkMap* GetChunkMap(Error* e);
    CDCStats* GetCdcStats(Error* e);
    ClientTempFiles* GetClientTempFiles(Error* e, int create);
    // Asks the alternate-sync agent about the call's file; 1 when it answered
    // the server with replyName (or the agent could not be had, e set).
    int AltSyncCheckFile(const StrPtr& replyName, const StrPtr& type, Error* e);
    // Scores the candidates of the file's match request against its content
    // and notes the best in the request.
    void CloseMatch(ClientFile* from, Error* e);

    // --- Settings handlers read ---
    virtual const StrPtr& GetAltSync() = 0;
    virtual const StrPtr& GetClient() = 0;
    virtual const StrPtr& GetClientPath() = 0;
    virtual StrPtr GetConfig() = 0;
    virtual const StrPtr& GetCwd() = 0;
    virtual Enviro* GetEnviro() = 0;
    virtual Ignore* GetIgnore() = 0;
    virtual const StrPtr& GetIgnoreFile() = 0;
    virtual const StrPtr& GetInitRoot() = 0;
    virtual const StrPtr& GetLoginSSO() = 0;
    virtual const StrPtr& GetPort() = 0;
    virtual const StrPtr& GetTempDir() = 0;
    virtual const StrPtr& GetUser() = 0;
    virtual const StrPtr& GetZeroSync() = 0;

private:
    Rpc& rpc;
};
