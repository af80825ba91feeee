// Logging in: the server's questions ("client-Prompt"), its challenge
// ("client-Crypto") and the tickets and passwords it hands out
// ("client-SetPassword"). Every secret that leaves here is a digest or
// enciphered, and traces never show one.
#include <cstring>
#include <memory>

#include "client/connection/client.h"
#include "client/connection/clientdispatch.h"
#include "support/charset/charsetcvt.h"
#include "support/base/debug.h"
#include "support/files/digest.h"
#include "support/base/error.h"
#include "support/base/mangle.h"
#include "support/base/secrettext.h"
#include "client/connection/msgs_client.h"
#include "support/base/strutil.h"
#include "support/env/ticketfile.h"
#include "support/charset/transdict.h"

namespace {

// Levels at which the server expects more of the digests.
constexpr int kLevelRememberDigest = 20;
constexpr int kLevelPeerInDigest = 29;
// A password longer than this is cut when the server asks for "truncate".
constexpr int kTruncatedLength = 16;

SecretBuf Md5Of(const StrPtr& a, const StrPtr& b = StrView(""))
{
    MD5 md5;
    md5.Update(a);
    md5.Update(b);
    SecretBuf out;
    md5.Final(out);
    return out;
}

bool IsHex32(const StrPtr& s)
{
    if (s.Length() != 32)
        return false;
    for (int i = 0; i < 32; ++i) {
        const char c = s[i];
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F')))
            return false;
    }
    return true;
}

// The text in UTF-8 when the client translates; unchanged when it does not
// or when the conversion fails.
SecretBuf InUtf8(Client* client, const StrPtr& text)
{
    SecretBuf out(text);
    TransDict* trans = client->Session().CommandTrans();
    if (!client->IsUnicode() || !trans)
        return out;
    CharSetCvt* toUtf8 = trans->FromClient();
    if (!toUtf8)
        return out;
    toUtf8->ClearError();
    int length = 0;
    if (char* converted = toUtf8->ConvertToNew(text.Text(), text.Length(), &length)) {
        out.Set(converted, length);
        WipeBytes(converted, static_cast<std::size_t>(length));
        delete[] converted;
    }
    return out;
}

// The connection's peer address, or null when it has none.
const StrPtr* PeerAddress(Client* client)
{
    return client->GetPeerAddress(0);
}

void LeaveOrReport(Client* client, Error* e)
{
    if (!e->IsFatal())
        client->ReportHandlerError(e);
}

// A password given as itself or as its digest, as its digest.
SecretBuf PasswordDigest(const StrPtr& password)
{
    return IsHex32(password) ? SecretBuf(password) : Md5Of(password);
}

// The answer to a question that asked for a digest or a cipher ("digest" or
// "mangle"); false when the cipher failed (e says why).
bool ProtectAnswer(Client* client, const StrPtr& answer, Error* e)
{
    const StrPtr* digest = client->GetVar("digest");
    const StrPtr* mangle = client->GetVar("mangle");
    const StrPtr* user = client->GetVar("user");
    const int level = client->GetServerLevel();

    SecretBuf secret = InUtf8(client, answer);
    if (client->GetVar("truncate") && secret.Length() > kTruncatedLength)
        secret.Set(secret.Text(), kTruncatedLength);

    if (digest) {
        SecretBuf a = Md5Of(secret);
        if (level >= kLevelRememberDigest)
            client->lastPasswordDigest.Set(a);
        if (digest->Length())
            a = Md5Of(a, *digest);
        if (const StrPtr* peer = PeerAddress(client)) {
            client->SetVar("daddr", *peer);
            if (level >= kLevelPeerInDigest)
                a = Md5Of(a, *peer);
        }
        client->SetVar("data", a);
        return true;
    }

    StrBuf keyText(*mangle);
    if (user)
        keyText << *user;
    const bool useDigest = level >= kLevelRememberDigest && client->lastPasswordDigest.Length();
    if (useDigest) {
        keyText << client->lastPasswordDigest;
        if (client->GetVar("data2"))
            client->lastPasswordDigest.Clear();
    }
    SecretBuf enciphered;
    Mangler().MangleString(secret, Md5Of(keyText), enciphered, e);
    WipeText(keyText);
    if (e->Test())
        return false;
    client->SetVar("data", enciphered);
    return true;
}

// The answer to a plain question: a digest when the question hides what is
// typed or asks for a password, else the answer itself.
void PlainAnswer(Client* client, const StrPtr* data, const Error& question, const StrPtr& answer)
{
    StrBuf text;
    if (data)
        text.Set(*data);
    else
        question.Fmt(text, 0);
    StrUtil::Lower(text);
    const bool hide = answer.Length() && (client->GetVar("noecho") || std::strstr(text.Text(), "pass"));
    client->Session().CommandDict()->SetVar("data", hide ? Md5Of(answer) : StrBuf(answer));
}

// Stores the ticket under the address the server names when that entry is
// this connection's (see TicketFile::UpdateTicketOver), else under the port.
void StoreTicket(Client* client, const StrPtr* serverAddress, const StrPtr& user, const StrPtr& ticket, Error* e)
{
    const StrPtr& path = client->GetTicketFile();
    const StrPtr& port = client->GetPort();
    const StrPtr* address = serverAddress ? serverAddress : &port;
    if (!TicketFile(&path).UpdateTicketOver(*address, user, ticket, 0, port, e)) {
        if (e->Test())
            return;
        address = &port;
        TicketFile(&path).UpdateTicketOver(port, user, ticket, 0, port, e);
    }
    if (!e->Test())
        client->SetTicketKey(*address, user, ticket);
}

// Removes the entry under the address the server names when it is this
// connection's, then that of the port.
void RemoveTickets(Client* client, const StrPtr* serverAddress, const StrPtr& user, Error* e)
{
    const StrPtr& path = client->GetTicketFile();
    const StrPtr& port = client->GetPort();
    if (serverAddress)
        TicketFile(&path).UpdateTicketOver(*serverAddress, user, StrView(""), 1, port, e);
    if (!e->Test())
        TicketFile(&path).UpdateTicketOver(port, user, StrView(""), 1, port, e);
}

}  // namespace

void clientPrompt(Client& client, Error* e)
{
    client.ClearFstatDict();
    client.PrepareTranslation();

    Error missingData;
    const StrPtr* data = client.Session().CommandDict()->GetVar("data", &missingData);
    const StrPtr* confirm = client.GetVar("confirm", e);
    const bool noEcho = client.GetVar("noecho") != nullptr;

    // Without "data" the question comes as a message in the variables; it
    // refers to the texts of the view it was read through, so it takes its
    // copies while that view lives.
    Error question;
    if (!data) {
        std::unique_ptr<TransDictQues> lossy;
        StrDict* variables = client.Session().CommandDict();
        if (client.IsUnicode() && variables != &client) {
            lossy.reset(client.Session().MakeTransDictQues());
            variables = lossy.get();
        }
        question.UnpackDict(variables);
        question.Snap();
        if (!question.GetErrorCount())
            e->Merge(missingData);
    }
    if (e->Test()) {
        LeaveOrReport(&client, e);
        return;
    }

    SecretBuf answer;
    if (client.GetVar("noprompt"))
        answer.Set(client.lastPromptAnswer);
    else if (data)
        client.CurrentUser()->Prompt(*data, answer, noEcho, e);
    else
        client.CurrentUser()->Prompt(&question, answer, noEcho, e);
    client.lastPromptAnswer.Set(answer);
    if (e->Test())
        return;

    // The answer travels in "data"; its trace must not show it.
    DebugSecretScope hideAnswer("data");
    if ((client.GetVar("mangle") || client.GetVar("digest")) && answer.Length()) {
        if (!ProtectAnswer(&client, answer, e))
            return;
    } else {
        PlainAnswer(&client, data, question, answer);
    }
    client.SendReply(confirm->Text());
}

void clientCrypto(Client& client, Error* e)
{
    const StrPtr* confirm = client.GetVar("confirm", e);
    const StrPtr* token = client.GetVar("token", e);
    if (e->Test())
        return;
    const bool truncate = client.GetVar("truncate") != nullptr;

    StrBuf user;
    if (const StrPtr* named = client.GetVar("user"))
        user.Set(*named);
    if (client.nocase)
        StrUtil::Lower(user);
    const StrPtr* serverAddress = client.GetVar("serverAddress");
    client.SetServerAddress(serverAddress ? *serverAddress : StrView(""));

    const StrPtr* peer = PeerAddress(&client);
    if (peer)
        client.SetVar("daddr", *peer);

    const SecretBuf password(client.GetPasswordFor(user.Length() ? &user : nullptr, false));
    const SecretBuf asSet(client.GetPasswordAsSet());
    if (!password.Length()) {
        client.SetVar("token", StrView(""));
    } else {
        auto answer = [&](const StrPtr& secret) {
            SecretBuf s;
            if (IsHex32(secret)) {
                s.Set(secret);
            } else if (client.IsUnicode()) {
                s = Md5Of(InUtf8(&client, secret));
            } else {
                SecretBuf cut(secret);
                if (truncate && cut.Length() > kTruncatedLength)
                    cut.Set(cut.Text(), kTruncatedLength);
                s = Md5Of(cut);
            }
            s = Md5Of(*token, s);
            if (peer && client.GetServerLevel() >= kLevelPeerInDigest)
                s = Md5Of(s, *peer);
            return s;
        };
        client.SetVar("token", answer(password));
        if (asSet.Length() && asSet != password)
            client.SetVar("token2", answer(asSet));
    }
    client.Invoke(confirm->Text());
}

void clientSetPassword(Client& client, Error* e)
{
    client.PrepareTranslation();
    const StrPtr* data = client.GetVar("data", e);
    if (e->Test())
        return;
    const StrPtr* serverAddress = client.GetVar("serverAddress");
    const StrPtr* named = client.GetVar("user");
    const StrPtr* digest = client.GetVar("digest");
    const StrPtr* data2 = client.GetVar("data2");
    const bool ownUser = !named || !named->SCompare(client.GetUser());

    SecretBuf value(*data);
    if (digest) {
        SecretBuf key;
        if (client.lastPasswordDigest.Length() && (client.GetVar("userChanged") || ownUser))
            key.Set(client.lastPasswordDigest);
        else
            key = PasswordDigest(client.GetPassword());
        SecretBuf mask;
        Mangler mangler;
        mangler.MangleBlock(*digest, key, mask, 1, e);
        if (!e->Test()) {
            value.Set(mask);
            mangler.XorHex(value, *data, e);
        }
        if (e->Test())
            return;
    }

    client.lastPasswordDigest.Clear();
    if (client.GetVar("noprompt"))
        client.lastPromptAnswer.Clear();

    if (client.GetVar("output")) {
        Error shown;
        shown.Set(MsgClient::TicketShown) << value;
        client.CurrentUser()->Message(&shown);
        return;
    }

    StrBuf ticketUser(named ? StrPtr(*named) : StrView("******"));
    if (client.nocase)
        StrUtil::Lower(ticketUser);
    if (data2 && *data2 == "login") {
        StoreTicket(&client, serverAddress, ticketUser, value, e);
    } else if (data2 && *data2 == "logout") {
        RemoveTickets(&client, serverAddress, ticketUser, e);
    } else {
        client.SetPasswordPersist(value, e);
        e->Clear();
    }
}

void Client::SetTicketKey(const StrPtr& ticketPortText, const StrPtr& ticketUserText, const StrPtr& ticket)
{
    ticketPort.Set(ticketPortText);
    ticketUser.Set(ticketUserText);
    password.Set(ticket);
}
