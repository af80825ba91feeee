// Parallel transfer: the server's "client-ReceiveFiles" runs "transmit" on
// several new connections at once, each on a thread of its own.
#include <algorithm>
#include <future>
#include <memory>
#include <vector>

#include "client/connection/clientapi.h"
#include "client/connection/clientdispatch.h"
#include "client/connection/msgs_client.h"
#include "client/transfer/threadedtransfer.h"
#include "support/env/enviro.h"
#include "support/base/error.h"
#include "support/base/interrupt.h"
#include "support/base/strarray.h"
#include "support/base/strbufdict.h"

namespace {

// However many connections a server asks for, no more run at once.
constexpr int kMaxThreads = 32;

// The "transmit" arguments of a batch: each option joined to its value.
void TransmitArgs(Client* client, const StrPtr& token, StrArray& args)
{
    // The token is appended to the option in the same argument, so a token abc gives -tabc.
    StrBuf* arg = args.Put(StrView("-t"));
    arg->Append(token);
    if (const StrPtr* blockCount = client->GetVar("blockCount"))
        args.Put(StrView("-b"))->Append(*blockCount);
    if (const StrPtr* scanSize = client->GetVar("scanSize"))
        args.Put(StrView("-s"))->Append(*scanSize);
    // Only the presence of the variable counts here and for doPublish; their values are not looked
    // at.
    if (client->GetVar("clientSend"))
        args.Put(StrView("-r"));
    if (client->GetVar("doPublish"))
        args.Put(StrView("-p"));
}

// Collects what every worker sets as protocol variables before it connects. The two proxy flags
// are passed on as present with an empty value, whatever value they came with, while app keeps its
// own.
void WorkerVars(Client* client, StrBufDict& vars)
{
    for (const char* flag : {"proxyload", "proxyverbose"}) {
        if (client->GetVar(flag))
            vars.SetVar(flag, StrView(""));
    }
    if (const StrPtr* app = client->GetVar("app"))
        vars.SetVar("app", *app);
}

int ThreadCount(const StrPtr& peer)
{
    // Clamped in 64 bits before the cast, so a huge number cannot wrap into a small or negative
    // int: 40 gives 32 and -1 gives 0. With 0 the threaded transfer starts no worker and counts no
    // failure.
    const int64_t asked = peer.Atoi64();
    return static_cast<int>(std::clamp<int64_t>(asked, 0, kMaxThreads));
}

}  // namespace

// A worker's own user. Running a command points its user at that worker's
// connection, environment and output character set; one user shared by all
// workers would have them overwrite each other's, and keep pointing at
// connections already gone. What a worker reports goes through the transfer.
class ThreadedTransfer::WorkerUser : public ClientUser {
public:
    explicit WorkerUser(ThreadedTransfer& transfer) : transfer(transfer) {}

    void HandleError(Error* err) override { transfer.HandleError(err); }
    void Message(Error* err) override { transfer.Message(err); }
    void OutputError(const char* text) override { transfer.OutputError(text); }
    void OutputInfo(char level, const char* text) override { transfer.OutputInfo(level, text); }
    void OutputBinary(const char* data, int length) override { transfer.OutputBinary(data, length); }
    void OutputText(const char* data, int length) override { transfer.OutputText(data, length); }
    void OutputStat(StrDict* dict) override { transfer.OutputStat(dict); }
    int OutputStatPartial(StrDict* dict) override { return transfer.OutputStatPartial(dict); }
    ClientProgress* CreateProgress(int type) override { return transfer.CreateProgress(type); }
    ClientProgress* CreateProgress(int type, int64_t size) override { return transfer.CreateProgress(type, size); }

private:
    // Shared by all workers' users; it stays valid because Transfer waits for every worker before
    // it returns.
    ThreadedTransfer& transfer;
};

// Runs the batch and waits for it. The server gets a reply from here only when something failed
// and it named a confirm function; success is silent.
void clientReceiveFiles(Client& client, Error* e)
{
    const StrPtr* token = client.GetVar("token", e);
    const StrPtr* peer = client.GetVar("peer", e);
    if (e->Test()) {
        client.ReportHandlerError(e);
        return;
    }
    StrArray args;
    TransmitArgs(&client, *token, args);
    StrBufDict vars;
    WorkerVars(&client, vars);
    const int threads = ThreadCount(*peer);
    const StrPtr* confirmVar = client.GetVar("confirm");
    // Copied before the transfer runs, because the reply is sent after it; confirmVar itself is
    // afterwards only tested for null.
    const StrBuf confirm(confirmVar ? *confirmVar : StrView(""));

    ClientUser* user = client.CurrentUser();
    std::unique_ptr<ThreadedTransfer> own;
    // A transfer supplied by the user takes precedence; otherwise a threaded one is made that
    // lives for this call.
    ClientTransfer* engine = user->GetTransfer();
    if (!engine) {
        own = std::make_unique<ThreadedTransfer>();
        engine = own.get();
    }
    ClientApi api(&client);
    Error transferError;
    int failures = engine->Transfer(&api, user, "transmit", args, vars, threads, &transferError);
    // The workers gave up on an interrupt: so does the command.
    if (InterruptHandler::IsPending())
        client.NoteInterrupted();
    // An error of the transfer itself counts as a failure even when no worker failed.
    if (transferError.Test())
        ++failures;
    if (!failures)
        return;
    client.CountError();
    if (confirmVar)
        client.SendReply(confirm.Text());
}

// 0 tells the connection to stop, 1 to go on. Pending has to be tested as well, since a blocked
// interrupt would otherwise go unnoticed until the transfer ended.
int ThreadedKeepAlive::IsAlive()
{
    // The transfer runs blocked: an interrupt is only ever pending here.
    return InterruptHandler::IsInterrupted() || InterruptHandler::IsPending() ? 0 : 1;
}

// Returns how many workers failed, counting those whose thread could not start or that ended in an
// exception. Starting stops for none of these: the remaining workers still run.
int ThreadedTransfer::Transfer(ClientApi* api, ClientUser* user, const char* command, StrArray& args, StrDict& vars,
                               int threads, Error* e)
{
    parent = user;
    // An interrupt that arrives meanwhile stays pending after the transfer,
    // so that the command it belongs to ends too.
    InterruptHandler::Block();
    // Extensions are off while the workers run and come back only if they were on before.
    const bool extensions = api->IsExtensionsEnabled() != 0;
    api->DisableExtensions();

    std::vector<std::future<bool>> tasks;
    int failed = 0;
    for (int i = 0; i < threads; ++i) {
        try {
            // The async policy forces a thread of its own; without it the work could be deferred
            // and run one by one in get. The lambda refers to this call's arguments, which is
            // sound only because the loop below waits for each task.
            tasks.push_back(std::async(std::launch::async, [&] { return Worker(api, command, args, vars); }));
        } catch (...) {
            ++failed;  // no thread for this worker
        }
    }
    for (std::future<bool>& task : tasks) {
        try {
            // get waits for the worker and rethrows what it threw; true from Worker means failure.
            failed += task.get() ? 1 : 0;
        } catch (...) {
            ++failed;
        }
    }

    InterruptHandler::Unblock();
    if (extensions)
        api->EnableExtensions(e);
    return failed;
}

// One worker from set-up to end: copies the settings of the parent connection, connects, runs the
// command and returns true on failure.
bool ThreadedTransfer::Worker(ClientApi* api, const char* command, StrArray& args, StrDict& vars)
{
    WorkerUser user(*this);  // outlives the worker's connection
    // Set-up reads the shared api, so workers do it one at a time. The output methods take this
    // same mutex, which is not recursive, so nothing may be reported through the transfer while it
    // is held.
    std::unique_lock<std::mutex> setUp(lock);
    Enviro enviro(*api->GetEnviro());
    // Declared after enviro, whose address it gets, so that it is destroyed first.
    auto worker = std::make_unique<ClientApi>(&enviro);
    StrPtr name, value;
    for (int i = 0; vars.DoGetVarAt(i, name, value); ++i)
        worker->SetProtocol(name.Text(), value.Text());
    worker->SetProtocol("api", "99999");
    worker->SetProtocol("enableStreams");
    worker->SetProtocol("enableGraph");
    worker->SetProtocol("expandAndmaps");
    if (api->GetTrans())
        worker->SetTrans(api->GetTrans());
    worker->SetPort(api->GetPort());
    worker->SetUser(api->GetUser());
    worker->SetClient(api->GetClient());
    if (api->GetPasswordAsSet().Length())
        worker->SetPassword(api->GetPasswordAsSet());
    worker->SetProtocolV("tag");
    worker->SetProg(api->GetProg());
    Error e;
    worker->Init(&e);
    worker->SetVersion(api->GetVersion());
    // A break set on the parent connection is shared by all workers and may be asked from several
    // threads at once.
    worker->SetBreak(api->GetBreak() ? api->GetBreak() : &alive);
    // Released before the command runs, or the workers would go one after another, and before
    // HandleError below, which would deadlock on it.
    setUp.unlock();

    if (e.GetSeverity() > E_INFO) {
        HandleError(&e);
        return true;
    }
    const bool transmit = StrView(command) == StrView("transmit");
    if (transmit)
        InterruptHandler::Block();
    std::vector<const char*> argv;
    // The pointers lead into args, which all workers share, so it must not change until the last
    // of them ends.
    for (int i = 0; i < args.Count(); ++i)
        argv.push_back(args.Get(i)->Text());
    worker->SetArgv(static_cast<int>(argv.size()), argv.data());
    worker->Run(command, &user);
    worker->Final(&e);
    if (transmit)
        InterruptHandler::Unblock();
    if (e.GetSeverity() > E_INFO) {
        HandleError(&e);
        return true;
    }
    // Errors that went to the user during the run need not show in e, so the connection's own
    // count decides.
    return worker->GetErrors() != 0;
}

void ThreadedTransfer::HandleError(Error* err)
{
    // The command the workers serve says it once.
    if (err->CheckId(MsgClient::CommandInterrupted))
        return;
    // Workers report from their own threads; the lock lets the parent user handle one call at a
    // time, here and in the output methods below. The parent must therefore not call back into
    // them from inside such a call.
    std::lock_guard<std::mutex> hold(lock);
    parent->HandleError(err);
}

void ThreadedTransfer::Message(Error* err)
{
    std::lock_guard<std::mutex> hold(lock);
    parent->Message(err);
}

void ThreadedTransfer::OutputError(const char* text)
{
    std::lock_guard<std::mutex> hold(lock);
    parent->OutputError(text);
}

void ThreadedTransfer::OutputInfo(char level, const char* text)
{
    std::lock_guard<std::mutex> hold(lock);
    parent->OutputInfo(level, text);
}

void ThreadedTransfer::OutputBinary(const char* data, int length)
{
    std::lock_guard<std::mutex> hold(lock);
    parent->OutputBinary(data, length);
}

void ThreadedTransfer::OutputText(const char* data, int length)
{
    std::lock_guard<std::mutex> hold(lock);
    parent->OutputText(data, length);
}

void ThreadedTransfer::OutputStat(StrDict* dict)
{
    std::lock_guard<std::mutex> hold(lock);
    parent->OutputStat(dict);
}

int ThreadedTransfer::OutputStatPartial(StrDict* dict)
{
    // Held until the parent has returned its answer, which goes back to the worker unchanged.
    std::lock_guard<std::mutex> hold(lock);
    return parent->OutputStatPartial(dict);
}

ClientProgress* ThreadedTransfer::CreateProgress(int type)
{
    // Without parallel progress the worker gets null and shows none. Unlike the output methods
    // this takes no lock, so a parent that answers yes must expect calls from several threads at
    // once.
    return parent->CanParallelProgress() ? parent->CreateProgress(type) : nullptr;
}

ClientProgress* ThreadedTransfer::CreateProgress(int type, int64_t size)
{
    return parent->CanParallelProgress() ? parent->CreateProgress(type, size) : nullptr;
}
