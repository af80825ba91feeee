/*
 * Runs the "trust" command by comparing the key fingerprint of the connected server with the trust
 * file and then listing, adding or removing entries there. ClientTrustCommand builds one
 * TrustCommand for each call, and its Run makes every decision. Run must fill the fingerprint, the
 * addresses and the label before Store or Remove, which read them from the object. Text for the
 * reader goes to the user object, and usage or file failures stay in the caller's error. A
 * declined or refused trust also raises the client's error count.
 */
#include "client/connection/clienttrust.h"

#include <memory>
#include <vector>

#include "client/connection/client.h"
#include "net/sslcredentials.h"
#include "support/env/errorlog.h"
#include "client/connection/msgs_client.h"
#include "net/msgs_net.h"
#include "support/base/msgs_support.h"
#include "support/base/options.h"
#include "support/env/ticketfile.h"
#include "support/base/tunables.h"

namespace {

// The trust file is handled as a ticket file, and these texts stand where a ticket has its user
// name. The 'r' option picks the second, so both kinds of entry can exist for one address.
const StrView kTrustedKey("**++**");
const StrView kReplacementKey("++++++");

// --yes, --no, --delete, --force, --status, --value.
const int kTrustLongOptions[] = {1173, 1174, 100, 102, 1121, 1143, 0};

bool IsHex(char c)
{
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

// Lives for a single run and owns none of the three objects it points to.
class TrustCommand {
public:
    TrustCommand(Client* client, ClientUser* user, Error* e) : client(client), user(user), e(e) {}

    void Run();

private:
    bool Has(char letter) const { return options.GetValue(letter, 0, 0) != nullptr; }
    void Output(const StrPtr& text) { user->TryOutputText(text.Text(), text.Length()); }
    void ShowFingerprintNotice();
    void Store(const StrPtr& fingerprint);
    void Remove();
    void AddedOrRemoved(const char* what);
    bool Confirmed();

    Client* client;
    ClientUser* user;
    Error* e;
    CommandOptions options;
    StrBuf fingerprint;
    StrBuf numeric;
    StrBuf name;
    StrBuf label;
    StrView key = kTrustedKey;
    int trustName = 1;
};

void TrustCommand::Run()
{
    ErrorLogger::SetTag("trust");

    const int argc = client->GetArgc();
    std::vector<StrPtr> words;
    for (int i = 0; i < argc; ++i)
        words.push_back(*client->GetArgi(i));
    int left = argc;
    StrPtr* argv = words.data();
    options.Parse(left, argv, "hyndflri:", kTrustLongOptions, CommandOptions::kNoArgs, MsgClient::TrustUsage, e);
    if (e->Test())
        return;

    const StrPtr* given = options.GetValue('i', 0, 0);
    if (!given)
        given = options.GetValue('v', 0, 0);
    // Each option present counts as 1, so 'l' with 'd' gives 2 and is refused. One of them
    // together with a given fingerprint is refused too, while 'f' and 'r' aren't counted and may
    // join the others.
    const int exclusive = Has('h') + Has('l') + Has('d') + Has('n') + Has('y');
    if (exclusive > 1 || (exclusive && given)) {
        e->Set(MsgSupport::OptionsTooMany);
        e->Set(MsgClient::TrustUsage);
        return;
    }
    if (Has('h')) {
        Error help;
        help.Set(MsgClient::TrustHelp);
        user->Message(&help);
        return;
    }
    StrBuf installed;
    if (given) {
        // Only the fingerprint form may reach the trust file: anything else
        // could never match a key, or could break the file's lines.
        if (!IsFingerprintForm(*given)) {
            e->Set(MsgClient::TrustBadFingerprint) << *given;
            return;
        }
        installed.Set(*given);
        // Puts the digits in upper case, so "ab:0c" is stored as "AB:0C" whichever way it was
        // typed.
        for (int i = 0; i < installed.Length(); ++i)
            if (installed[i] >= 'a' && installed[i] <= 'f')
                installed.Text()[i] = static_cast<char>(installed[i] - 'a' + 'A');
    }

    client->GetPeerFingerprint(fingerprint);
    NetSslCredentials* credentials = client->GetPeerCredentials();
    // A connection without a fingerprint or credentials has no key to trust. The user gets a
    // message, and e stays empty.
    if (!fingerprint.Length() || !credentials) {
        Error only;
        only.Set(MsgClient::TrustOnlySsl);
        user->Message(&only);
        return;
    }

    if (const StrPtr* a = client->GetPeerAddress(2))
        numeric.Set(*a);
    // Decides which addresses Store writes: 0 means the numeric one only, 1 adds the name if one
    // was accepted, and 2 leaves out the numeric one.
    trustName = Tunables::Get(TUN_SSL_CLIENT_TRUST_NAME);
    if (trustName) {
        const StrPtr* nameAddress = client->GetPeerAddress(6);
        if (!credentials->IsSelfSigned() && nameAddress && nameAddress->Length()) {
            StrBuf host(*client->GetPeerAddress(4));
            StrBuf address(*client->GetPeerAddress(0));
            // The subject check has an error of its own, so a certificate that doesn't fit the
            // host only leaves name empty and doesn't end the command.
            Error subject;
            credentials->ValidateSubject(&host, &address, &subject);
            if (!subject.Test())
                name.Set(*nameAddress);
        } else if (trustName == 2) {
            e->Set(MsgClient::TrustSelfSignedByName);
        }
        if (e->Test())
            return;
    }
    label << "'" << client->GetPort() << "' (" << (name.Length() ? name : numeric) << ")";
    if (Has('r'))
        key = kReplacementKey;

    // Listing comes before the trust check, so it works for an unknown or changed key without a
    // notice about it.
    if (Has('l')) {
        StrBuf list;
        TicketFile(&client->GetTrustFile()).ListForUser(key, &list);
        Output(list);
        return;
    }

    // The check reports into its own error because an unknown or changed key is an expected result
    // here, which the steps below act on.
    Error check;
    client->CheckServerTrust(&check, client->GetTrustFile());
    const bool unknown = check.CheckId(MsgNet::TrustNotEstablished);
    const bool changed = check.CheckId(MsgNet::TrustChanged);
    if (check.Test()) {
        if (unknown)
            ShowFingerprintNotice();
        else
            user->Message(&check);
    }

    // A fingerprint given by the user is stored whatever the check found, and without a question.
    if (given) {
        Store(installed);
        return;
    }
    if (!check.Test()) {
        if (Has('d'))
            Remove();
        else
            Output(StrView("Trust already established.\n"));
        return;
    }
    if (Has('d')) {
        Remove();
        return;
    }
    // 'n' answers the question in advance with no; the error count records that trust was not
    // established.
    if (Has('n')) {
        client->CountError();
        return;
    }
    // A changed key needs 'f' even when 'y' is given, so a blanket yes can't replace a known key.
    if (changed && !Has('f')) {
        Output(StrView("Can't trust mismatched TARNPORT key without the '-f' force option.\n"));
        client->CountError();
        return;
    }
    // With 'y' the second condition isn't evaluated, so no question is asked.
    if (!Has('y') && !Confirmed()) {
        client->CountError();
        return;
    }
    Store(fingerprint);
    if (e->Test())
        client->CountError();
}

bool TrustCommand::Confirmed()
{
    StrBuf answer;
    Error promptError;
    user->Prompt(StrView("Are you sure you want to establish trust (yes/no)? "), answer, 0, &promptError);
    // Only the exact answers "y" and "yes" count, so "Yes" means no, and so does a failed read.
    return !promptError.Test() && (answer == "y" || answer == "yes");
}

void TrustCommand::ShowFingerprintNotice()
{
    StrBuf notice;
    notice << "The fingerprint of the server of your TARNPORT setting\n"
           << label << " is not known.\n"
           << "That fingerprint is " << fingerprint << "\n";
    Output(notice);
}

void TrustCommand::Store(const StrPtr& value)
{
    const StrPtr& file = client->GetTrustFile();
    if (trustName < 2)
        TicketFile(&file).UpdateTicket(numeric, key, value, 0, e);
    // The second entry is written only after the first succeeded, and the success line appears
    // only when e is still empty.
    if (!e->Test() && name.Length())
        TicketFile(&file).UpdateTicket(name, key, value, 0, e);
    if (!e->Test())
        AddedOrRemoved("Added");
}

void TrustCommand::Remove()
{
    const StrPtr& file = client->GetTrustFile();
    // The empty value and the 1 mark a removal, where Store passes the fingerprint and 0.
    TicketFile(&file).UpdateTicket(numeric, key, StrView(""), 1, e);
    if (!e->Test() && name.Length())
        TicketFile(&file).UpdateTicket(name, key, StrView(""), 1, e);
    if (!e->Test())
        AddedOrRemoved("Removed");
}

void TrustCommand::AddedOrRemoved(const char* what)
{
    StrBuf line;
    line << what << " trust for TARNPORT " << label << "\n";
    Output(line);
}

}  // namespace

bool IsFingerprintForm(const StrPtr& text)
{
    const int n = text.Length();
    // Pairs joined by colons take three characters each, less one: "AB:0C" has 5, and 5 + 1
    // divides by 3. A single pair passes, and empty text fails the first test.
    if (n < 2 || (n + 1) % 3)
        return false;
    for (int i = 0; i < n; ++i) {
        // Counting from 0, positions 2, 5, 8 and so on must hold the colons, and all others a
        // digit.
        const bool separator = i % 3 == 2;
        if (separator ? text[i] != ':' : !IsHex(text[i]))
            return false;
    }
    return true;
}

void ClientTrustCommand(Client* client, ClientUser* user, Error* e)
{
    TrustCommand(client, user, e).Run();
}
