// The calls that carry a message, a line of output, a status record, a
// question or a progress step to the current user, and the user's answers
// back to the server.
#include <algorithm>
#include <memory>

#include "client/connection/client.h"
#include "client/connection/clientuser.h"
#include "client/connection/clientdispatch.h"
#include "client/connection/clientprogress.h"
#include "support/base/error.h"
#include "support/files/filesys.h"
#include "client/connection/msgs_client.h"
#include "net/msgs_server.h"
#include "support/charset/transdict.h"

namespace {

// A progress object kept between "client-Progress" calls.
class ProgressHandle : public LastChance {
public:
    explicit ProgressHandle(ClientProgress* p) : progress(p) {}
    ClientProgress* Get() const { return progress.get(); }

private:
    std::unique_ptr<ClientProgress> progress;
};

// A missing required variable is left for the dispatcher when it is fatal
// and reported otherwise.
void LeaveOrReport(ClientServices* client, Error* e)
{
    if (!e->IsFatal())
        client->call.ReportHandlerError(e);
}

// The start of an output relay: the fstat record ends, the message's
// translation is refreshed, and "data" is read from source (the command
// dictionary unless given). Null when it is missing, after leaving or
// reporting the error.
const StrPtr* RelayData(ClientServices* client, Error* e, StrDict* source = nullptr)
{
    client->session.ClearFstatDict();
    client->session.PrepareTranslation();
    const StrPtr* data = (source ? source : client->session.CommandDict())->GetVar("data", e);
    if (!data)
        LeaveOrReport(client, e);
    return data;
}

// The severity above which a server message counts as an error of the command.
void CountIfError(ClientServices* client, const Error& err)
{
    if (err.GetSeverity() > E_WARN)
        client->call.CountError();
}

}  // namespace

void clientMessage(ClientServices& client, Error*)
{
    client.session.ClearFstatDict();
    client.session.PrepareTranslation();
    Error err;
    // The lossy view is deleted at the end of this block while err is read further down, so Snap
    // has to run before the view goes. The command dictionary of the other branch stays in place.
    if (client.session.CommandTrans()) {
        std::unique_ptr<TransDictQues> lossy(client.session.MakeTransDictQues());
        err.UnpackDict(lossy.get());
        err.Snap();
    } else {
        err.UnpackDict(client.session.CommandDict());
    }
    CountIfError(&client, err);
    client.call.CurrentUser()->Message(&err);
    // A lower bar than for counting: a warning drops the secrets but leaves the error count alone,
    // because CountIfError asks for more than E_WARN.
    if (err.GetSeverity() > E_INFO)
        client.call.ForgetSecrets();

    if (err.CheckId(MsgServer::DomainSaved) && client.call.GetVar("zerosync")) {
        Error zero;
        ClientZeroSync(&client, &zero);
        if (zero.GetSeverity() > E_INFO)
            client.call.CurrentUser()->Message(&zero);
    }
}

void clientHandleError(ClientServices& client, Error* e)
{
    const StrPtr* data = RelayData(&client, e);
    if (!data)
        return;
    Error err;
    // The data holds a whole packed error, not plain text, so its severity is there to be counted.
    // The secrets are dropped whatever that severity is, unlike in clientMessage.
    err.UnpackText(*data);
    CountIfError(&client, err);
    client.call.CurrentUser()->HandleError(&err);
    client.call.ForgetSecrets();
}

void clientOutputError(ClientServices& client, Error* e)
{
    // Counted before the data is read, so the error counts even when the data is missing. The mere
    // presence of "warning" prevents it, whatever its value.
    if (!client.call.GetVar("warning"))
        client.call.CountError();
    if (const StrPtr* data = RelayData(&client, e))
        client.call.CurrentUser()->TryOutputError(data->Text());
}

void clientOutputInfo(ClientServices& client, Error* e)
{
    const StrPtr* data = RelayData(&client, e);
    if (!data)
        return;
    const StrPtr* level = client.call.GetVar("level");
    // Only the first character of the level is used, and a missing or empty level becomes '0':
    // "12" gives '1'.
    const char shown = level && level->Length() ? (*level)[0] : '0';
    client.call.CurrentUser()->TryOutputInfo(shown, data->Text());
}

void clientOutputText(ClientServices& client, Error* e)
{
    const StrPtr* trans = client.call.GetVar("trans");
    // With trans set to "no" the text is read straight from the connection and stays unconverted;
    // any other value, or none, reads it through the command dictionary.
    const StrPtr* data = RelayData(&client, e, trans && *trans == "no" ? &client.call : nullptr);
    if (!data)
        return;
    client.call.CurrentUser()->TryOutputText(data->Text(), data->Length());
}

void clientOutputBinary(ClientServices& client, Error* e)
{
    // There is no translation step here: the bytes come from the connection itself, since a
    // character set conversion could alter them.
    client.session.ClearFstatDict();
    if (const StrPtr* data = client.call.GetVar("data", e))
        client.call.CurrentUser()->TryOutputBinary(data->Text(), data->Length());
}

void clientFstatInfo(ClientServices& client, Error*)
{
    client.session.PrepareTranslation();
    // GetFstatDict adds this message to whatever earlier partial messages left in the tree. If a
    // partial one brought variable a and this one brings b, OutputStat sees both. Clearing
    // afterwards keeps them out of the next record.
    client.call.CurrentUser()->OutputStat(client.session.GetFstatDict(client.session.CommandDict()));
    client.session.ClearFstatDict();
}

void clientFstatPartial(ClientServices& client, Error*)
{
    client.session.PrepareTranslation();
    // A nonzero result empties the tree; on zero it stays, and the next partial or final message
    // adds to it.
    if (client.call.CurrentUser()->OutputStatPartial(client.session.GetFstatDict(client.session.CommandDict())))
        client.session.ClearFstatDict();
}

void clientErrorPause(ClientServices& client, Error* e)
{
    client.session.ClearFstatDict();
    client.session.PrepareTranslation();
    if (const StrPtr* data = client.session.CommandDict()->GetVar("data", e))
        client.call.CurrentUser()->ErrorPause(data->Text(), e);
}

void clientInputData(ClientServices& client, Error* e)
{
    client.session.PrepareTranslation();
    const StrPtr* confirm = client.call.GetVar("confirm", e);
    if (!confirm)
        return;
    const StrBuf reply(*confirm);
    StrBuf input;
    client.call.CurrentUser()->InputData(&input, e);
    // Set through the command dictionary, so that the typed text is converted for the server just
    // as command texts are converted for the user.
    client.session.CommandDict()->SetVar("data", input);
    client.call.SendReply(reply.Text());
}

void clientEditData(ClientServices& client, Error* e)
{
    const StrPtr* data = client.call.GetVar("data", e);
    if (!data)
        return;
    const StrBuf original(*data);
    const StrPtr* confirm = client.call.GetVar("confirm");
    const StrPtr* decline = client.call.GetVar("decline");
    const bool compare = client.call.GetVar("compare") != nullptr;
    ClientUser* user = client.call.CurrentUser();

    StrBuf edited;
    {
        std::unique_ptr<FileSys> file(user->File(FST_UNICODE));
        file->contentCharSet = client.session.ContentCharset();
        if (confirm)
            file->perms = FPM_RWO;
        // The dialog converters are a pair: the forward one is in place while the text is written,
        // the reversed one while it is read back. Both are null without a dialog character set.
        file->SetCharSetCvt(client.session.DialogCvt());
        file->CreateTempFile(nullptr, e);
        // Each step runs only while e is clear, so the first failure skips the rest and the
        // decline call is chosen below.
        if (!e->Test())
            file->Write(original.Text(), original.Length(), e);
        if (!e->Test())
            file->Close(e);
        if (!e->Test())
            user->Edit(file.get(), e);
        file->SetCharSetCvt(client.session.DialogCvtBack());
        if (!e->Test())
            file->ReadAll(&edited, e);
    }

    // Either name may be missing, and then no reply is sent: a failed edit without "decline" is
    // only reported.
    const StrPtr* reply = e->Test() ? decline : confirm;
    if (reply) {
        const StrBuf name(*reply);
        if (compare)
            client.call.SetVar("compare", edited == original ? "same" : "diff");
        client.call.SetVar("data", edited);
        client.call.SendReply(name.Text());
    }
    client.call.ReportHandlerError(e);
}

void clientOpenUrl(ClientServices& client, Error* e)
{
    const StrPtr* url = client.call.GetVar("url", e);
    // A comparison gives nonzero for a difference, so the error is set only when the address
    // starts with neither prefix.
    if (url && StrView("http://").CompareNCaseMode(*url) && StrView("https://").CompareNCaseMode(*url))
        e->Set(MsgClient::UrlProtocol);
    if (!e->Test())
        client.call.CurrentUser()->OpenUrl(*url);
    else
        LeaveOrReport(&client, e);
}

void clientProgress(ClientServices& client, Error* e)
{
    client.session.PrepareTranslation();
    const StrPtr* handleName = client.call.GetVar("handle", e);
    if (!handleName)
        return;
    const StrBuf name(*handleName);

    // The first call for a name finds no handle and creates the progress object; later calls find
    // it here and only feed it.
    auto* handle = dynamic_cast<ProgressHandle*>(client.transfers.Handles().Get(name, nullptr));
    ClientProgress* progress = handle ? handle->Get() : nullptr;
    std::unique_ptr<ClientProgress> fresh;
    if (!handle) {
        const StrPtr* type = client.call.GetVar("type", e);
        if (!type)
            return;
        fresh.reset(client.call.CurrentUser()->CreateProgress(static_cast<int>(type->Atoi64())));
        if (!fresh)
            return;
        progress = fresh.get();
    }

    if (const StrPtr* desc = client.session.CommandDict()->GetVar("desc")) {
        const StrPtr* units = client.call.GetVar("units");
        progress->Description(*desc, units ? static_cast<int>(units->Atoi64()) : 0);
    }
    if (const StrPtr* total = client.call.GetVar("total"))
        progress->Total(static_cast<int>(total->Atoi64()));
    if (const StrPtr* update = client.call.GetVar("update"))
        progress->Update(static_cast<int>(update->Atoi64()));

    if (const StrPtr* done = client.call.GetVar("done")) {
        // A nonzero done is passed on as 2 and zero as 1, so done=0 still ends the progress.
        progress->Done(done->Atoi64() ? 2 : 1);
        delete handle;  // with its progress; a fresh one goes with `fresh`
        return;
    }
    if (fresh) {
        // Only a progress that is still running enters the table. Until this point `fresh` owns
        // it, so the early returns above free it.
        auto* kept = new ProgressHandle(fresh.release());
        client.transfers.Handles().Install(name, kept, e);
        if (e->Test())
            delete kept;  // the table was full and did not take it
    }
}

void clientPing(ClientServices& client, Error*)
{
    // Copies first: setting variables may not disturb the received message,
    // but the values must outlive this reading.
    const char* const names[] = {"fileSize", "value", "blockCount", "token", "tag", "time"};
    StrBuf values[6];
    bool present[6] = {};
    for (int i = 0; i < 6; ++i)
        if (const StrPtr* v = client.call.GetVar(names[i])) {
            values[i].Set(*v);
            present[i] = true;
        }
    // The reply carries a filler of the requested size, held between 0 and 1000000: fileSize 5
    // gives "bbbbb", -3 an empty text and 2000000 a million letters.
    if (present[0]) {
        const int64_t size = std::clamp<int64_t>(values[0].Atoi64(), 0, 1000000);
        StrBuf desc;
        char* at = desc.Alloc(static_cast<unsigned>(size));
        std::fill(at, at + size, 'b');
        desc.Terminate();
        client.call.SetVar("desc", desc);
    }
    for (int i = 0; i < 6; ++i)
        if (present[i])
            client.call.SetVar(names[i], values[i]);
    client.call.Invoke("dm-Ping");
}
