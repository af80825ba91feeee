// The client dispatch table: the handlers of the calls the server makes on
// the client while a command runs.
#pragma once

#include "rpc/rpcdispatcher.h"

class Client;
class Error;
class Rpc;

extern const RpcServiceEntry ClientDispatchTable[];

// Handlers of the connection's own calls (clientdispatch.cpp).
void clientProtocol(Rpc* rpc, Error* e);
void clientRelease(Rpc* rpc, Error* e);
void clientErrorHandler(Rpc* rpc, Error* e);

// Receiving files (clientreceive.cpp), chunked receiving and partial
// variables (clientchunks.cpp), the file check (clientcheckfile.cpp).
void clientOpenFile(Rpc* rpc, Error* e);
void clientWriteFile(Rpc* rpc, Error* e);
void clientCloseFile(Rpc* rpc, Error* e);
void clientAck(Rpc* rpc, Error* e);
void clientChunkMap(Rpc* rpc, Error* e);
void clientWriteFileChunks(Rpc* rpc, Error* e);
void clientWriteVarPartial(Rpc* rpc, Error* e);
void clientCheckFile(Rpc* rpc, Error* e);

// Workspace deletes, moves, permissions and conversions (clientdelete.cpp,
// clientmove.cpp, clientchmod.cpp, clientconvert.cpp).
void clientDeleteFile(Rpc* rpc, Error* e);
void clientChmodFile(Rpc* rpc, Error* e);
void clientConvertFile(Rpc* rpc, Error* e);
void clientMoveFile(Rpc* rpc, Error* e);

// Output, input and progress relays (clientrelays.cpp).
void clientMessage(Rpc* rpc, Error* e);
void clientHandleError(Rpc* rpc, Error* e);
void clientOutputError(Rpc* rpc, Error* e);
void clientOutputInfo(Rpc* rpc, Error* e);
void clientOutputText(Rpc* rpc, Error* e);
void clientOutputBinary(Rpc* rpc, Error* e);
void clientFstatInfo(Rpc* rpc, Error* e);
void clientFstatPartial(Rpc* rpc, Error* e);
void clientErrorPause(Rpc* rpc, Error* e);
void clientInputData(Rpc* rpc, Error* e);
void clientEditData(Rpc* rpc, Error* e);
void clientOpenUrl(Rpc* rpc, Error* e);
void clientProgress(Rpc* rpc, Error* e);
void clientPing(Rpc* rpc, Error* e);

// Resolve and merge (clientresolve.cpp) and the alternate-sync agent
// (clientaltsynccall.cpp).
void clientActionResolve(Rpc* rpc, Error* e);
void clientOpenMerge(Rpc* rpc, Error* e);
void clientWriteMerge(Rpc* rpc, Error* e);
void clientCloseMerge(Rpc* rpc, Error* e);
void clientAltSync(Rpc* rpc, Error* e);

// Prompts, the login challenge, passwords and single sign-on
// (clientlogin.cpp, clientsso.cpp).
void clientPrompt(Rpc* rpc, Error* e);
void clientCrypto(Rpc* rpc, Error* e);
void clientSetPassword(Rpc* rpc, Error* e);
void clientSSO(Rpc* rpc, Error* e);

// Sending files and parallel transfer (clientsend.cpp, clientparallel.cpp).
void clientSendFile(Rpc* rpc, Error* e);
void clientReceiveFiles(Rpc* rpc, Error* e);

// Reconcile and its matching (clientreconcile.cpp, clientscan.cpp,
// clientmatch.cpp).
void clientAckMatch(Rpc* rpc, Error* e);
void clientReconcileEdit(Rpc* rpc, Error* e);
void clientReconcileAdd(Rpc* rpc, Error* e);
void clientReconcileFlush(Rpc* rpc, Error* e);
void clientExactMatch(Rpc* rpc, Error* e);

// The zero-sync step that follows a "saved" message (clientzerosync.cpp).
void ClientZeroSync(Client* client, Error* e);
