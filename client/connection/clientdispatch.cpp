/*
 * Maps the names of the calls a server makes to the functions that carry them out, and holds three
 * functions for the connection's own calls, whose names have no "client-" prefix. Those three take
 * the Rpc they are given as a Client and work on it directly: one reads the protocol, the other
 * two end the dispatch after reporting transfer figures or a fatal error.
 */
#include "client/connection/clientdispatch.h"

#include "client/connection/client.h"
#include "client/connection/msgs_client.h"

// File, diff and match calls share their open, write and close handlers, and both merge opens
// share one. A handler is passed a connection and an Error but not the name it was called by, so
// any difference between such calls has to come from the connection. The null row closes the
// table; new rows belong above it.
const RpcServiceEntry ClientDispatchTable[] = {
    {"client-OpenFile", clientOpenFile},
    {"client-OpenDiff", clientOpenFile},
    {"client-OpenMatch", clientOpenFile},
    {"client-WriteFile", clientWriteFile},
    {"client-ChunkMap", clientChunkMap},
    {"client-WriteFileChunks", clientWriteFileChunks},
    {"client-WriteDiff", clientWriteFile},
    {"client-WriteMatch", clientWriteFile},
    {"client-CloseFile", clientCloseFile},
    {"client-CloseDiff", clientCloseFile},
    {"client-CloseMatch", clientCloseFile},
    {"client-AckMatch", clientAckMatch},
    {"client-DeleteFile", clientDeleteFile},
    {"client-ChmodFile", clientChmodFile},
    {"client-CheckFile", clientCheckFile},
    {"client-ConvertFile", clientConvertFile},
    {"client-ReconcileEdit", clientReconcileEdit},
    {"client-MoveFile", clientMoveFile},
    {"client-ActionResolve", clientActionResolve},
    {"client-OpenMerge2", clientOpenMerge},
    {"client-OpenMerge3", clientOpenMerge},
    {"client-WriteMerge", clientWriteMerge},
    {"client-CloseMerge", clientCloseMerge},
    {"client-ReceiveFiles", clientReceiveFiles},
    {"client-SendFile", clientSendFile},
    {"client-EditData", clientEditData},
    {"client-InputData", clientInputData},
    {"client-ReconcileAdd", clientReconcileAdd},
    {"client-ReconcileFlush", clientReconcileFlush},
    {"client-ExactMatch", clientExactMatch},
    {"client-Prompt", clientPrompt},
    {"client-Progress", clientProgress},
    {"client-ErrorPause", clientErrorPause},
    {"client-HandleError", clientHandleError},
    {"client-Message", clientMessage},
    {"client-OutputError", clientOutputError},
    {"client-OutputInfo", clientOutputInfo},
    {"client-OutputData", clientOutputInfo},
    {"client-OutputText", clientOutputText},
    {"client-OutputBinary", clientOutputBinary},
    {"client-FstatInfo", clientFstatInfo},
    {"client-FstatPartial", clientFstatPartial},
    {"client-OpenUrl", clientOpenUrl},
    {"client-WriteVarPartial", clientWriteVarPartial},
    {"client-AltSync", clientAltSync},
    {"client-Ack", clientAck},
    {"client-Ping", clientPing},
    {"client-Crypto", clientCrypto},
    {"client-SetPassword", clientSetPassword},
    {"client-SSO", clientSSO},
    {"release", clientRelease},
    {"protocol", clientProtocol},
    {"errorHandler", clientErrorHandler},
    {nullptr, nullptr},
};

void clientProtocol(Rpc* rpc, Error*)
{
    // static_cast checks nothing at run time: the Rpc must really be a Client.
    static_cast<Client*>(rpc)->ReadProtocol();
}

void clientRelease(Rpc* rpc, Error*)
{
    Client* client = static_cast<Client*>(rpc);
    client->ReportTransferStats();
    client->SetEndDispatch();
}

void clientErrorHandler(Rpc* rpc, Error* e)
{
    Client* client = static_cast<Client*>(rpc);
    e->Set(MsgClient::FatalClientError);
    // The error is counted and handed to the user object before the secrets are forgotten; the
    // dispatch is told to end last.
    client->CountError();
    client->CurrentUser()->HandleError(e);
    client->ForgetSecrets();
    client->SetEndDispatch();
}
