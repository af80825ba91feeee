/*
 * Runs the connection's life around the command loop. Init settles the character set when one is
 * named, connects, shakes hands and, if the set is still open or extension scripts wait, sends one
 * extra "discover" exchange whose reply supplies the protocol values both depend on. Replies are
 * built by setting variables on the connection and then calling Invoke. Handler errors pass
 * through one function that settles held-back file work first, so users see results in order. The
 * Enviro and the script are each deleted only while their owns flag is set.
 */
#include "client/connection/client.h"

#include <cassert>
#include <cstring>

#include "client/connection/clientdispatch.h"
#include "client/connection/clientscript.h"
#include "client/mapping/ignore.h"
#include "support/charset/charsetapi.h"
#include "support/env/enviro.h"
#include "client/connection/msgs_client.h"
#include "net/msgs_net.h"
#include "net/msgs_server.h"
#include "support/charset/transdict.h"
#include "support/base/tunables.h"

// The base gets the address of service before that member is constructed, so Rpc's constructor may
// only keep the pointer.
Client::Client(Enviro* env)
    : Rpc(&service),
      sessionState(*this),
      workspaceState(*this),
      transferState(*this),
      enviro(env),
      ignore(std::make_unique<Ignore>()),
      nullUser(nullptr)
{
    // Only an Enviro made here has its config loaded now; a caller's is used as it comes and stays
    // the caller's to delete.
    if (!enviro) {
        enviro = new Enviro;
        ownsEnviro = 1;
        enviro->LoadConfig(GetCwd());
    }
    service.AddTable(ClientDispatchTable);
    service.SetProtocol("cmpfile", StrView(""));
    service.SetProtocol("altSync", StrView(""));
    service.SetProtocol("client", StrView("100"));
    script = new ClientScript(this);
}

Client& AsClient(Rpc* rpc)
{
    // The cast is unchecked: each Rpc handed to this function must really be a Client.
    assert(rpc);
    return *static_cast<Client*>(rpc);
}

ClientServices& ServicesOf(Rpc* rpc)
{
    return AsClient(rpc).Services();
}

Client::~Client()
{
    if (ownsScript)
        delete script;
    if (ownsEnviro)
        delete enviro;
}

void Client::SettleBeforeCall(const char* func)
{
    // With an idle lane the call costs nothing. Otherwise the name must match one of four exactly
    // to run beside the lane's work: "client-WriteFile" returns early, while "client-DeleteFile"
    // settles the lane first.
    if (!transferState.LaneBusy())
        return;
    static constexpr const char* kBeside[] = {"client-OpenFile", "client-WriteFile", "client-CloseFile", "client-Ack"};
    for (const char* beside : kBeside)
        if (!std::strcmp(func, beside))
            return;
    transferState.SettleLane();
}

void Client::SettleBeforeWait()
{
    // While more input is ready the lane may stay busy; it settles only when the link would have
    // to be waited on.
    if (transferState.LaneBusy() && !InputReady())
        transferState.SettleLane();
}

void Client::DoSetVar(const StrPtr& name, const StrPtr& value)
{
    // A stale translated copy of the name must not shadow the new value.
    if (TransDict* trans = sessionState.CommandTrans())
        trans->DoRemoveVar(name);
    Rpc::DoSetVar(name, value);
}

void Client::SetScript(ClientScript* s, bool owns)
{
    // The old script goes first, so s must not be the script already owned here. With owns false,
    // the caller keeps s alive as long as this Client uses it.
    if (ownsScript)
        delete script;
    script = s;
    ownsScript = owns;
}

void Client::EnableExtensions(Error*)
{
    // Init reads this flag, so it has to be set before Init for scripts to be loaded there.
    extensionsOn = 1;
}

void Client::SetProtocol(const char* name, const char* value)
{
    // A null value is registered as an empty one, so the name is still announced.
    service.SetProtocol(name, StrView(value ? value : ""));
}

void Client::SetProtocolV(const char* text)
{
    service.SetProtocolV(text);
}

const char* Client::GetProtocol(const char* name)
{
    int value;
    if (!std::strcmp(name, "server2") || !std::strcmp(name, "server"))
        value = GetServerLevel();
    else if (!std::strcmp(name, "nocase")) {
        // A zero here reads as "not set" and gives null, whereas "unicode" at zero gives the text
        // "0".
        if (!nocase)
            return nullptr;
        value = nocase;
    } else if (!std::strcmp(name, "security"))
        value = security;
    else if (!std::strcmp(name, "unicode"))
        value = unicode;
    else if (!std::strcmp(name, "extensionsEnabled"))
        value = extensionsEnabled;
    else
        return nullptr;
    // The result points into this one buffer, so the next successful call overwrites it.
    protocolValue.Clear();
    protocolValue << value;
    return protocolValue.Text();
}

int Client::IsConnectionBroken()
{
    // A send error alone does not count while sent data is still in flight, as replies may yet
    // arrive.
    return GetReceiveError()->Test() || (GetSendError()->Test() && !SentInFlight()) ? 1 : 0;
}

// --- Init ---

void Client::Init(Error* e)
{
    finalized = false;
    errorCount = 0;
    hostPortSent = 0;

    // An empty name leaves the flag set, which makes the discover exchange below choose the set.
    if (charsetUnresolved) {
        const StrPtr& name = GetCharset();
        if (name.Length())
            SettleCharset(name, e);
    }
    if (Tunables::Get(TUN_NET_DELTA_TRANSFER_MINSIZE))
        service.SetProtocol("chunking", StrView(""));

    if (!e->Test())
        service.SetEndpoint(GetPort().Text(), e);
    if (!e->Test())
        Connect(e);
    // An unknown character set ends here too, since each step above is skipped once e is set.
    if (e->Test()) {
        e->Set(MsgClient::ConnectFailed);
        return;
    }

    initialized = true;
    DoHandshake(e);
    if (e->Test())
        return;

    // The extra round trip is spent only when its reply is needed.
    const bool loadScripts = extensionsOn && script->HasSearchPaths();
    if (charsetUnresolved || loadScripts)
        DiscoverCharset(e);
    if (e->Test())
        GiveUpConnection();
}

void Client::SettleCharset(const StrPtr& name, Error* e)
{
    // Cleared before the lookup, so even an unknown name counts as settled and is not tried again.
    charsetUnresolved = 0;
    const int set = CharSetApi::Lookup(name.Text());
    if (set < 0) {
        e->Set(MsgClient::UnknownCharset) << name;
        return;
    }
    SetTrans(set);
}

// The connection's first exchange: "discover" under a stand-in user, which
// brings the server's protocol reply (and the trust check) before any
// command of the caller's.
void Client::DiscoverCharset(Error* e)
{
    ClientUserNULL stand(e);  // RunTag sets "prog"
    // Both values are zeroed for this internal command and put back afterwards, so the caller's
    // first command finds them untouched.
    const int savedExtensions = extensionsOn;
    const int savedWaited = waitedOnce;
    extensionsOn = 0;
    waitedOnce = 0;
    RunTag("discover", &stand);
    WaitTag(nullptr);
    extensionsOn = savedExtensions;
    waitedOnce = savedWaited;

    // A server that does not know "discover" has still answered, which is all this exchange needs.
    if (e->CheckId(MsgServer::UnknownCommand)) {
        e->Clear();
        errorCount = 0;
    }
    if (e->CheckId(MsgNet::TrustNotEstablished) || e->CheckId(MsgNet::TrustChanged) ||
        e->CheckId(MsgNet::SslCertInvalid) || e->CheckId(MsgNet::SslChainInvalid)) {
        // Deferred: the caller's first command reports it, and "trust" can run.
        e->Clear();
        errorCount = 0;
        // Leaves before scripts load or the set is settled, so charsetUnresolved keeps its value.
        return;
    }
    if (e->Test())
        return;

    // Kept apart from e so that a failed load does not stop the character set from being settled.
    Error loadError;
    if (extensionsOn && extensionsEnabled)
        script->LoadScripts(ClientScript::LOAD_ASCENDING, &loadError);

    if (charsetUnresolved) {
        // The server's unicode value decides: nonzero gives "auto", zero gives "none". The choice
        // is also stored under charsetVar when that has a name; a failure to store it goes to a
        // local Error and does not fail Init.
        const char* settled = unicode ? "auto" : "none";
        charset.Set(settled);
        Error stored;
        if (charsetVar.Length())
            enviro->Set(charsetVar.Text(), settled, &stored);
        errorCount = 0;
        SettleCharset(charset, e);
    }
    // A script that failed to load ends Init, whether or not this exchange
    // also settled the character set.
    if (loadError.Test())
        e->Merge(loadError);
}

void Client::GiveUpConnection()
{
    finalized = true;
    initialized = false;
    // The release has to go out while the link is still up.
    SendRelease();
    Disconnect();
}

// --- Translation ---

void Client::SetTrans(int output, int content, int fnames, int dialog)
{
    // The order matters, as fnames takes content after content is resolved. With output 5 and
    // content 0, fnames becomes 0 and dialog 5.
    if (content == TRANS_FOLLOW)
        content = output;
    if (fnames == TRANS_FOLLOW)
        fnames = content;
    if (dialog == TRANS_FOLLOW)
        dialog = output;
    charsetUnresolved = 0;

    if (sessionState.IsUnicode()) {
        sessionState.DropTranslation();
        enviro->SetCharSet(0);
    }
    if (!output && !content && !fnames && !dialog) {
        ProcessCharSet::Set(0);
        return;
    }

    // The file-name set must be in force before the config is read again, and cwd is cleared so
    // that GetCwd works it out afresh.
    enviro->SetCharSet(fnames);
    ProcessCharSet::Set(fnames);
    cwd.Clear();
    enviro->LoadConfig(GetCwd());
    sessionState.StartTranslation(output, content, fnames, dialog);
}

void Client::SetArgv(int argc, const char* const* argv)
{
    args.Clear();
    for (int i = 0; i < argc; ++i) {
        const StrView arg(argv[i]);
        if (!sessionState.IsUnicode()) {
            args.Put(arg);
            Rpc::DoSetVar(StrView(""), arg);
            continue;
        }
        TransDict* trans = sessionState.CommandTrans();
        StrBuf utf8;
        int length = 0;
        char* converted = nullptr;
        if (trans) {
            // Clears what an earlier argument left, so one bad argument does not spoil the next.
            trans->FromClient()->ClearError();
            converted = trans->FromClient()->ConvertToNew(arg.Text(), arg.Length(), &length);
        }
        // A failed conversion leaves "?" in the kept list.
        if (converted)
            utf8.Set(converted, length);
        else
            utf8.Set(trans ? "?" : arg.Text());
        delete[] converted;
        args.Put(utf8);
        // The dictionary gets the argument as given, not the converted copy, which would otherwise
        // be translated twice.
        sessionState.CommandDict()->DoSetVar(StrView(""), arg);
    }
}

// --- Identity and replies ---

void Client::SendIdentity()
{
    StrDict* commandDict = sessionState.CommandDict();
    StrDict* pathDict = sessionState.PathDict();
    commandDict->SetVar("client", GetClient());
    pathDict->SetVar("cwd", GetCwd());
    // After a translation error the paths go through the command dictionary as well, provided it
    // is a different one.
    const bool alsoCommand = sessionState.TranslationError().Test() && pathDict != commandDict;
    if (alsoCommand)
        commandDict->SetVar("cwd", GetCwd());
    // An init root is sent in place of the host, never beside it.
    if (!GetInitRoot().Length()) {
        Rpc::DoSetVar(StrView("host"), GetHost());
    } else {
        pathDict->SetVar("initroot", GetInitRoot());
        if (alsoCommand)
            commandDict->SetVar("initroot", GetInitRoot());
    }
    if (GetLanguage().Length())
        commandDict->SetVar("language", GetLanguage());
    Rpc::DoSetVar(StrView("os"), GetOs());
    Rpc::DoSetVar(StrView("locale"), GetLocale());
    commandDict->SetVar("user", GetUser());
    if (sessionState.IsUnicode()) {
        Rpc::DoSetVar(StrView("unicode"), StrView(""));
        SetVar(StrView("charset"), sessionState.ContentCharset());
    } else if (const int set = CharSetApi::FromCodePage()) {
        SetVar(StrView("charset"), set);
    }
    SetVar(StrView("utf8bom"), Tunables::Get(TUN_FILESYS_UTF8BOM));
    SetVar(StrView("clientCase"), CaseMode);
    // With no user in the head slot, the one at the tail decides about progress.
    ClientUser* shown = queue[head] ? queue[head] : queue[tail];
    if (shown && shown->ProgressIndicator())
        SetVar(StrView("progress"), shown->ProgressIndicator());
}

void Client::SendReply(const char* func)
{
    SendReplyCopying(this, func);
}

void Client::SendReplyCopying(StrDict* received, const char* func)
{
    // Servers below level 6 get the identity with each reply.
    if (GetServerLevel() < 6)
        SendIdentity();
    CopyVarsFrom(received);
    Invoke(func);
}

void Client::ReportTransferStats()
{
    // Without a function name the counters are left as they are. Otherwise only positive ones are
    // sent, and all are reset: 2 files received and nothing sent gives recvFileCount=2 and no
    // sendFileCount.
    if (!statsFunc.Length())
        return;
    const bool any = sendFileCount || recvFileCount || sendFileBytes || recvFileBytes;
    if (sendFileCount > 0)
        SetVar(StrView("sendFileCount"), sendFileCount);
    if (recvFileCount > 0)
        SetVar(StrView("recvFileCount"), recvFileCount);
    if (sendFileBytes > 0)
        SetVar(StrView("sendFileBytes"), sendFileBytes);
    if (recvFileBytes > 0)
        SetVar(StrView("recvFileBytes"), recvFileBytes);
    if (any)
        Invoke(statsFunc.Text());
    sendFileCount = recvFileCount = 0;
    sendFileBytes = recvFileBytes = 0;
}

// --- Handler support ---

ClientUser* Client::CurrentUser()
{
    ClientUser* user = queue[head];
    return user ? user : &nullUser;
}

void Client::ReportHandlerError(Error* e)
{
    if (!e->Test())
        return;
    // What the files before it came to is reported first.
    transferState.SettleLane();
    ++errorCount;
    CurrentUser()->HandleError(e);
    // The caller gets e back empty and can go on using it; kept prompt answers and password
    // digests are dropped with the failure.
    e->Clear();
    ForgetSecrets();
}
