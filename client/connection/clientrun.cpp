// Running commands: the queue of commands in flight, the trust check before
// the first command, the extension hooks around each, and the end of the
// connection.
#include <cstring>

#include "client/connection/client.h"
#include "client/connection/receivelane.h"
#include "client/connection/clientscript.h"
#include "client/connection/clienttrust.h"
#include "support/env/enviro.h"
#include "support/base/interrupt.h"
#include "client/connection/msgs_client.h"
#include "net/msgs_net.h"

namespace {

void ProgrammingError(ClientUser* user, const char* what)
{
    Error e;
    e.Set(MsgClient::ProgrammingError) << what;
    user->HandleError(&e);
}

}  // namespace

void Client::Run(const char* func, ClientUser* user)
{
    if (!user)
        user = &nullUser;
    if (finalized) {
        ProgrammingError(user, "Run() after Final()");
        ++errorCount;
        return;
    }
    // An interrupt during a sync is deferred until the command has ended,
    // so that files are settled by the client's own thread: its waits end
    // on the pending interrupt.
    if (func && !std::strcmp(func, "sync")) {
        InterruptHandler::Block();
        RunTag(func, user);
        WaitTag(nullptr);
        InterruptHandler::Unblock();
    } else {
        RunTag(func, user);
        WaitTag(nullptr);
    }
}

void Client::RunTag(const char* func, ClientUser* user)
{
    ClientUser* shown = user ? user : &nullUser;
    if (finalized || !initialized) {
        ProgrammingError(shown, finalized ? "RunTag() after Final()" : "RunTag() before Init()");
        ++errorCount;
        return;
    }
    if (!hostPortSent) {
        hostPortSent = 1;
        if (!GetInitRoot().Length())
            SetProtocolDynamic("host", GetHost());
        SetProtocolDynamic("port", GetPort());
    }

    queue[tail] = user;
    if (user) {
        user->SetClient(this);
        user->SetEnviro(enviro);
        if (const int output = sessionState.OutputCharset())
            user->SetOutputCharset(output);
    }

    if (func && !std::strcmp(func, "trust")) {
        Error e;
        MoveSendToReceive(&e);
        if (!e.Test())
            ClientTrustCommand(this, shown, &e);
        if (e.GetSeverity() > E_INFO)
            shown->HandleError(&e);
        queue[tail] = nullptr;
        return;
    }

    if (!trustChecked && !RunTrustCheck(shown)) {
        queue[tail] = nullptr;
        return;
    }

    SetVar("prog", GetProg());
    StrBuf call("user-");
    call << (func ? func : "help");
    SendIdentity();

    Error hookError;
    ClientScript::Result pre;
    if (extensionsOn)
        pre = script->Run("preCommand", func, shown, false, &hookError);
    if (hookError.Test() || pre.action == ClientScript::FAIL)
        ReportHookFailure(shown, &hookError);
    if (hookError.Test() || pre.action == ClientScript::FAIL || pre.action == ClientScript::REPLACE) {
        DoClear();  // drops what was prepared for the message
        queue[tail] = nullptr;
        return;
    }

    Invoke(call.Text());
    const int next = (tail + 1) % kQueueSize;
    if (next == head)
        WaitTag(queue[head]);
    tail = next;
    if (!waitedOnce)
        WaitTag(nullptr);

    if (extensionsOn) {
        ClientScript::Result post = script->Run("postCommand", func, shown, true, &hookError);
        if (hookError.Test() || post.action == ClientScript::FAIL)
            ReportHookFailure(shown, &hookError);
    }
}

// The server's key against the trust file; a failure stops the command and
// tells the user which command establishes trust.
bool Client::RunTrustCheck(ClientUser* user)
{
    Error e;
    CheckServerTrust(&e, GetTrustFile());
    if (e.GetSeverity() <= E_INFO) {
        trustChecked = 1;
        return true;
    }
    e << "tarn trust";
    user->HandleError(&e);
    ++errorCount;
    DoClear();  // drops what was prepared for the message
    return false;
}

void Client::ReportInterrupted(ClientUser* user)
{
    Error e;
    e.Set(MsgClient::CommandInterrupted);
    user->HandleError(&e);
    ++errorCount;
}

void Client::ReportHookFailure(ClientUser* user, Error* e)
{
    ++errorCount;
    user->HandleError(e);
}

void Client::WaitTag(ClientUser* user)
{
    if (finalized) {
        ProgrammingError(user ? user : &nullUser, "WaitTag() after Final()");
        ++errorCount;
        return;
    }
    while (head != tail) {
        Dispatch();
        // A link that ended leaves files whose outcome is still to report.
        transferState.SettleLane();
        waitedOnce = 1;
        ClientUser* finished = CurrentUser();
        const bool sendFailed = GetSendError()->Test() && !SentInFlight();
        if (GetReceiveError()->Test() || sendFailed) {
            Error* failed = GetSendError()->Test() ? GetSendError() : GetReceiveError();
            if (!failed->CheckId(MsgNet::TcpRecvInterrupted))
                finished->Message(failed);
        }
        if (TakeInterrupted())
            ReportInterrupted(finished);
        ClientUser* owner = queue[head];
        finished->Finished();
        queue[head] = nullptr;
        head = (head + 1) % kQueueSize;
        if (owner && owner == user)
            break;
    }
}

int Client::Final(Error* e)
{
    finalized = true;
    initialized = false;
    SendRelease();
    Disconnect();
    if (!e->Test()) {
        if (GetSendError()->Test())
            *e = *GetSendError();
        else if (GetReceiveError()->Test())
            *e = *GetReceiveError();
    }
    return e->Test() || errorCount ? 1 : 0;
}
