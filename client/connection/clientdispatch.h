// The client dispatch table: the handlers of the calls the server makes on
// the client while a command runs.
#pragma once

#include "rpc/rpcdispatcher.h"

class Client;
class Error;
class Rpc;

extern const RpcServiceEntry ClientDispatchTable[];

// Handlers are written against the Client whose connection carries the call.
using ClientHandler = void (*)(Client& client, Error* e);

// The Client a connection is (client.cpp). Only a Client registers the
// tables that hold ForClient entries, so every connection they see is one.
Client& AsClient(Rpc* rpc);

// The table entry of a client handler: the one place a call's connection is
// taken for its Client.
template <ClientHandler handler>
void ForClient(Rpc* rpc, Error* e)
{
    handler(AsClient(rpc), e);
}

// Handlers of the connection's own calls (clientcontrol.cpp).
void clientProtocol(Client& client, Error* e);
void clientRelease(Client& client, Error* e);
void clientErrorHandler(Client& client, Error* e);

// Receiving files (clientreceive.cpp), chunked receiving and partial
// variables (clientchunks.cpp), the file check (clientcheckfile.cpp).
void clientOpenFile(Client& client, Error* e);
void clientWriteFile(Client& client, Error* e);
void clientCloseFile(Client& client, Error* e);
void clientAck(Client& client, Error* e);
void clientChunkMap(Client& client, Error* e);
void clientWriteFileChunks(Client& client, Error* e);
void clientWriteVarPartial(Client& client, Error* e);
void clientCheckFile(Client& client, Error* e);

// Workspace deletes, moves, permissions and conversions (clientdelete.cpp,
// clientmove.cpp, clientchmod.cpp, clientconvert.cpp).
void clientDeleteFile(Client& client, Error* e);
void clientChmodFile(Client& client, Error* e);
void clientConvertFile(Client& client, Error* e);
void clientMoveFile(Client& client, Error* e);

// Output, input and progress relays (clientrelays.cpp).
void clientMessage(Client& client, Error* e);
void clientHandleError(Client& client, Error* e);
void clientOutputError(Client& client, Error* e);
void clientOutputInfo(Client& client, Error* e);
void clientOutputText(Client& client, Error* e);
void clientOutputBinary(Client& client, Error* e);
void clientFstatInfo(Client& client, Error* e);
void clientFstatPartial(Client& client, Error* e);
void clientErrorPause(Client& client, Error* e);
void clientInputData(Client& client, Error* e);
void clientEditData(Client& client, Error* e);
void clientOpenUrl(Client& client, Error* e);
void clientProgress(Client& client, Error* e);
void clientPing(Client& client, Error* e);

// Resolve and merge (clientresolve.cpp) and the alternate-sync agent
// (clientaltsynccall.cpp).
void clientActionResolve(Client& client, Error* e);
void clientOpenMerge(Client& client, Error* e);
void clientWriteMerge(Client& client, Error* e);
void clientCloseMerge(Client& client, Error* e);
void clientAltSync(Client& client, Error* e);

// Prompts, the login challenge, passwords and single sign-on
// (clientlogin.cpp, clientssocall.cpp).
void clientPrompt(Client& client, Error* e);
void clientCrypto(Client& client, Error* e);
void clientSetPassword(Client& client, Error* e);
void clientSSO(Client& client, Error* e);

// Sending files and parallel transfer (clientsend.cpp, clientparallel.cpp).
void clientSendFile(Client& client, Error* e);
void clientReceiveFiles(Client& client, Error* e);

// Reconcile and its matching (clientreconcile.cpp, clientscan.cpp,
// clientmatch.cpp).
void clientAckMatch(Client& client, Error* e);
void clientReconcileEdit(Client& client, Error* e);
void clientReconcileAdd(Client& client, Error* e);
void clientReconcileFlush(Client& client, Error* e);
void clientExactMatch(Client& client, Error* e);

// The zero-sync step that follows a "saved" message (clientzerosync.cpp).
void ClientZeroSync(Client* client, Error* e);
