// ClientServices: what a handler of the server's "client-" calls works with,
// one hop from each service: the connection the call came on, and the parts
// of the Client that own the state and code handlers use. The Client holds
// one (Client::Services) and the dispatch adaptor hands it to each handler.
//
// Through `call` a handler reads the call's variables (from the message
// being handled), sets those of its reply, replies (SendReply), reaches the
// command's user (CurrentUser) and reports (ReportHandlerError). The call's
// variables live until the handler sends a message (SendReply, Invoke):
// copy what it needs past that. File objects handed out belong to the caller.
#pragma once

class Client;
class ClientSession;
class TransferState;
class WorkspaceFiles;

struct ClientServices {
    // The connection: the call's variables, the replies, the user of the
    // command, the settings.
    Client& call;
    // The protocol values, the translation and the converters.
    ClientSession& session;
    // File objects for the server's paths and the permitted-path check.
    WorkspaceFiles& workspace;
    // The handle table, the receive lane, chunked receiving, the statistics.
    TransferState& transfers;
};
