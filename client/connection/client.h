// Client: the client side of one connection to the server. It is the RPC
// connection itself, so variables set on it go into the next message and
// variables read from it come from the message being handled. It keeps the
// settings of the connection, sends commands with their identity variables,
// queues up to three commands in flight with the ClientUser of each, counts
// errors, checks the server's key, and registers the handlers of the
// server's "client-" calls. ClientApi is its public front.
#pragma once

#include <memory>

#include "client/connection/clientservices.h"
#include "client/connection/clientsession.h"
#include "client/connection/transferstate.h"
#include "client/connection/workspacefiles.h"
#include "client/connection/clientuser.h"
#include "platform/win32/win32.h"  // keeps the SDK's SetPort macro off the method
#include "rpc/rpc.h"
#include "rpc/rpcservice.h"
#include "support/base/error.h"
#include "support/files/filesys.h"
#include "support/base/secrettext.h"
#include "support/base/strarray.h"
#include "support/base/strbuf.h"

class FileSys;
class ClientScript;
class Enviro;
class Ignore;

class Client : public Rpc {
    // The parts that own what handlers use; first, so that the Part's
    // fields below can name theirs.
    ClientSession sessionState;
    WorkspaceFiles workspaceState;
    // Before the transfers, whose handles may keep the view: it outlives them.
    ClientServices services{*this, sessionState, workspaceState, transferState};
    TransferState transferState;

public:
    // With a null Enviro the Client makes and owns one.
    explicit Client(Enviro* env = nullptr);
    ~Client() override;

    void DoSetVar(const StrPtr& name, const StrPtr& value) override;
    int RpcType() override { return 0; }

    // --- Connection and commands (client.cpp, clientrun.cpp) ---
    void Init(Error* e);
    void Run(const char* func, ClientUser* user);
    void RunTag(const char* func, ClientUser* user);
    // Dispatches until the user's command has finished (null: every queued one).
    void WaitTag(ClientUser* user = nullptr);
    int Final(Error* e);

    // Character-set numbers (CharSetApi); TRANS_FOLLOW takes the content set
    // from output, the file-name set from content and the dialog set from output.
    enum : int { TRANS_FOLLOW = -2 };
    void SetTrans(int output, int content = TRANS_FOLLOW, int fnames = TRANS_FOLLOW, int dialog = TRANS_FOLLOW);
    int GetTrans() const { return sessionState.OutputCharset(); }
    int IsUnicode() const { return sessionState.IsUnicode(); }
    void SetArgv(int argc, const char* const* argv);
    int GetArgs() const { return args.Count(); }
    const StrPtr* GetArgs(int i) const { return args.Get(i); }
    void SetProtocol(const char* name, const char* value);
    void SetProtocolV(const char* text);
    // The server's protocol value by name as decimal text, or null.
    const char* GetProtocol(const char* name);

    void SendIdentity();
    void SendReply(const char* func);
    // SendReply with the variables of an earlier message, kept by the caller.
    void SendReplyCopying(StrDict* received, const char* func);
    void PrepareTranslation() { sessionState.PrepareTranslation(); }
    int GetCharsetNum() { return sessionState.GetCharsetNum(); }
    StrDict* GetFstatDict(StrDict* message) { return sessionState.GetFstatDict(message); }
    void ClearFstatDict() { sessionState.ClearFstatDict(); }
    void ReportTransferStats();

    void EnableExtensions(Error* e);
    void DisableExtensions() { extensionsOn = 0; }
    int IsExtensionsEnabled() const { return extensionsOn; }
    ClientScript* GetScript() { return script; }
    // Installs the extension runner of the scripting layer.
    void SetScript(ClientScript* s, bool owns);

    int GetErrors() const { return errorCount; }
    void CountError() { ++errorCount; }
    int IsConnectionBroken();
    bool IsFinalized() const { return finalized; }

    // --- Settings (clientsettings.cpp) ---
    void SetCharset(const char* s) { charset.Set(s); }
    void SetClient(const StrPtr& s) { clientName.Set(s); }
    void SetCwd(const StrPtr& s) { cwd.Set(s); }
    void SetHost(const char* s) { host.Set(s); }
    void SetIgnoreFile(const char* s) { ignoreFile.Set(s); }
    void SetLanguage(const char* s) { language.Set(s); }
    void SetPassword(const StrPtr& s);
    void SetPort(const StrPtr& s) { port.Set(s); }
    void SetProg(const StrPtr& s) { prog.Set(s); }
    void SetTicketFile(const char* s) { ticketFile.Set(s); }
    void SetTrustFile(const char* s) { trustFile.Set(s); }
    void SetUser(const StrPtr& s);
    void SetVersion(const StrPtr& s);
    void SetServerAddress(const StrPtr& s) { serverAddress.Set(s); }

    const StrPtr& GetCharset();
    const StrPtr& GetClient();
    const StrPtr& GetClientPath();
    const StrPtr& GetCwd();
    const StrPtr& GetHost();
    const StrPtr& GetIgnoreFile();
    const StrPtr& GetInitRoot();
    const StrPtr& GetLanguage();
    const StrPtr& GetLocale();
    const StrPtr& GetLoginSSO();
    const StrPtr& GetOs();
    const StrPtr& GetPassword() { return GetPasswordFor(nullptr, false); }
    const StrPtr& GetPasswordAsSet() const { return passwordAsSet; }
    const StrPtr& GetPort();
    const StrPtr& GetProg();
    const StrPtr& GetTempDir();
    const StrPtr& GetTicketFile();
    const StrPtr& GetTrustFile();
    const StrPtr& GetUser();
    const StrPtr& GetVersion() const { return version; }
    const StrPtr& GetZeroSync();
    const StrPtr& GetAltSync();
    const StrPtr& GetPasswordFor(const StrPtr* user, bool force);
    void SetPasswordPersist(const StrPtr& text, Error* e);
    StrPtr GetConfig() const;
    Enviro* GetEnviro() { return enviro; }
    Ignore* GetIgnore() { return ignore.get(); }
    // True when the path is one of the client's own control files.
    bool BuildSystemIgnore(const StrPtr& path) { return workspaceState.IsSystemIgnored(path); }

    // --- What the handlers use (clientdispatch.cpp and the handler files) ---
    // The view of this connection that handlers are given (clientservices.h).
    ClientServices& Services() { return services; }
    // The protocol values, the translation and the converters (clientsession.h).
    ClientSession& Session() { return sessionState; }
    // File objects for the server's paths and their checks (workspacefiles.h).
    WorkspaceFiles& Workspace() { return workspaceState; }
    // The handle table, the receive lane, chunked receiving and the transfer
    // statistics (transferstate.h).
    TransferState& Transfers() { return transferState; }
    // The ClientUser of the command being dispatched; never null.
    ClientUser* CurrentUser();
    void ReportHandlerError(Error* e);
    // Held-back work settles before any call but those of receiving files,
    // and before the link is waited on.
    void SettleBeforeCall(const char* func) override;
    void SettleBeforeWait() override;
    void ForgetSecrets()
    {
        lastPromptAnswer.Clear();
        lastPasswordDigest.Clear();
    }

    // --- Login, passwords and parallel transfer (clientlogin.cpp, clientparallel.cpp) ---
    // After a login: the ticket stored for port and user is the password.
    void SetTicketKey(const StrPtr& ticketPortText, const StrPtr& ticketUserText, const StrPtr& ticket);
    const StrPtr& GetServerAddress() const { return serverAddress; }

    // The server's protocol values (the session's).
    int& xfiles = sessionState.xfiles;
    int& nocase = sessionState.nocase;
    int& security = sessionState.security;
    int& unicode = sessionState.unicode;
    int& extensionsEnabled = sessionState.extensionsEnabled;
    StrBuf& statsFunc = sessionState.statsFunc;
    // The transfer statistics and the last closed file's time (the transfers').
    int& sendFileCount = transferState.sendFileCount;
    int& recvFileCount = transferState.recvFileCount;
    int64_t& sendFileBytes = transferState.sendFileBytes;
    int64_t& recvFileBytes = transferState.recvFileBytes;
    int& lastFileModTime = transferState.lastFileModTime;
    SecretBuf lastPromptAnswer;
    SecretBuf lastPasswordDigest;

private:
    static constexpr int kQueueSize = 4;

    void DiscoverCharset(Error* e);
    void SettleCharset(const StrPtr& name, Error* e);
    void GiveUpConnection();
    bool RunTrustCheck(ClientUser* user);
    void ReportHookFailure(ClientUser* user, Error* e);
    // A command cut short by a pending interrupt: an error of the command.
    void ReportInterrupted(ClientUser* user);
    const StrPtr& Lookup(StrBuf& text, const char* name);
    const StrPtr& LookupOr(StrBuf& text, const char* name, const char* fallback);

    int charsetUnresolved = 1;
    ClientUser* queue[kQueueSize] = {};
    int head = 0;
    int tail = 0;
    int waitedOnce = 0;
    int trustChecked = 0;
    RpcService service;
    int errorCount = 0;
    StrArray args;

    StrBuf charset, locale, clientName, clientPath, tempDir, cwd, host, os, prog, version, port, user;
    SecretBuf password, passwordAsSet;  // a password or a ticket
    StrBuf ticketPort, ticketUser, language, ticketFile, trustFile, loginSSO, zeroSync, altSync, ignoreFile,
        charsetVar, initRoot, serverAddress;

    Enviro* enviro;
    int ownsEnviro = 0;
    std::unique_ptr<Ignore> ignore;
    int hostPortSent = 0;
    StrBuf protocolValue;
    bool finalized = false;
    bool initialized = false;
    int extensionsOn = 0;
    ClientScript* script = nullptr;
    bool ownsScript = true;
    // Stands in for a missing ClientUser, so that no callback is ever made on null.
    ClientUserNULL nullUser;
};
