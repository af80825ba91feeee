/*
 * Runs a server command for the plug-in and turns its outcome into a filled ResultList or an
 * exception. RunCommand prepares the connection on first use, then hands each attempt to RunOnce,
 * whose Run call passes this same object as the callback target; InputData, the Output methods and
 * Prompt therefore run while RunOnce is still active. They share state set beforehand: arguments
 * feeds forms, receiver collects answers, and trusting and loginPassword decide how a prompt is
 * answered. A password refusal leads to the password dialog and another attempt.
 */
#include "plugin/commands/pluginconnection.h"

#include <cstdlib>
#include <cstring>

#include "plugin/text/commandargs.h"
#include "plugin/commands/commanddialogs.h"
#include "plugin/commands/plugincommands.h"
#include "plugin/host/pluginhost.h"
#include "plugin/dialogs/resultlist.h"
#include "support/base/secrettext.h"
#include "plugin/text/widetext.h"
#include "support/charset/charsetapi.h"
#include "support/env/enviro.h"
#include "support/spec/spec.h"
#include "support/spec/specdata.h"

namespace {

constexpr int kLoginLevel = 18;    // "login" instead of a password per command
constexpr int kSubmitFLevel = 22;  // "submit -f" and its option

const char kPasswordUnset[] = "Tarn password (TARNPASSWD) invalid or unset.";
const char kLoginAgain[] = "please login again";
const char kNoFilesToSubmit[] = "No files to submit.";
const char kTrustMismatch[] = "Can't trust mismatched TARNPORT key";

// Text of a wide buffer as UTF-8, wiped when it goes: it may be a password.
class SecretUtf8 {
public:
    explicit SecretUtf8(const WCHAR* wide) { WideToUtf8(wide, text); }
    ~SecretUtf8() { WipeText(text); }
    // Not copyable, so that no second copy of the password is left behind unwiped.
    SecretUtf8(const SecretUtf8&) = delete;
    SecretUtf8& operator=(const SecretUtf8&) = delete;
    const StrBuf& Text() const { return text; }

private:
    StrBuf text;
};

bool StartsWith(const StrBuf& text, const char* prefix)
{
    return std::strncmp(text.Text(), prefix, std::strlen(prefix)) == 0;
}

}  // namespace

void ThrowErrorText(const Error& e)
{
    StrBuf text;
    e.Fmt(text, EF_NEWLINE);
    throw std::runtime_error(text.Text());
}

TarnwickConnection::TarnwickConnection(PluginCommands* owner) : owner(owner) {}

TarnwickConnection::~TarnwickConnection()
{
    // initialised is set as the last step of FirstUse, so a connection whose Init failed is not
    // finalised. Errors from Final stay in the local object, since a destructor must not throw.
    if (initialised) {
        Error e;
        Final(&e);
    }
}

const WCHAR* TarnwickConnection::CwdWide()
{
    Utf8ToWide(GetCwd().Text(), cwd);
    return WideText(cwd);
}

void TarnwickConnection::RunCommand(CommandArgs& args, ResultList& results)
{
    // Both pointers must be set before anything runs: the trust and info commands below already
    // deliver their answers through receiver.
    arguments = &args;
    receiver = &results;
    if (!initialised)
        FirstUse(results);

    StrBuf version;
    WideToUtf8(owner->Host()->GetPluginVersion(), version);
    SetProg("tarnlink");
    SetVersion(version);

    // This has to come before the loop, because AskPasswordAndLogIn chooses between a login and a
    // stored password by LoginMode(). As long as that is false, info is sent ahead of each
    // command.
    if (!owner->LoginMode())
        LearnServerLevel(results);

    // Ends on success, on a failure that is not about the password, or on Cancel. A wrong password
    // simply makes the next attempt fail in the same way and brings the dialog back.
    for (;;) {
        RunOnce(args.CommandName(), args.Argc(), args.Argv());
        if (!results.Failed())
            return;
        StrBuf text;
        WideToUtf8(results.Text(), text);
        bool refused = StartsWith(text, kPasswordUnset) || std::strstr(text.Text(), kLoginAgain);
        if (!refused || !AskPasswordAndLogIn(results))
            break;
    }

    // After Cancel the list still holds the refusal, because AskPasswordAndLogIn clears it only
    // after OK; the exception then carries that message.
    StrBuf text;
    WideToUtf8(results.Text(), text);
    // With "submit -f" an empty submit counts as success. The text stays in results for the caller
    // to show.
    if (owner->SubmitFMode() && std::strstr(text.Text(), kNoFilesToSubmit))
        return;
    throw std::runtime_error(text.Text());
}

void TarnwickConnection::FirstUse(ResultList& results)
{
    SetProtocol("specstring");
    SetProtocol("tag");
    SetProtocol("api", "57");
    SetProtocol("enableStreams");
    const StrPtr& charset = GetCharset();
    if (charset.Length() && CharSetApi::Lookup(charset.Text()) > 0) {
        // Switching translation on reads the working directory again, from
        // the process's folder by now: keep the document's.
        StrBuf folder(GetCwd());
        SetTrans(CharSetApi::UTF8);
        GetClientObject()->SetCwd(folder);
        ClientApi::GetEnviro()->LoadConfig(folder);
    }

    Error e;
    // A failure here throws with initialised still false, so the next RunCommand goes through the
    // whole setup again.
    Init(&e);
    if (e.Test())
        ThrowErrorText(e);
    SetLanguage("en");
    // Works through RunOnce and not RunCommand, which would enter FirstUse again while initialised
    // is still false.
    EstablishTrust(results);
    initialised = true;
}

// The trust command asks before it stores a key it has not seen (the prompt
// reaches TrustAnswer), and refuses a changed key unless forced: that is
// asked here, showing the warning with the new fingerprint. A refusal leaves
// the key untrusted, and the command that follows fails on it.
void TarnwickConnection::EstablishTrust(ResultList& results)
{
    // While this is set, OutputText collects into trustText and Prompt asks TrustAnswer instead of
    // supplying a password.
    trusting = true;
    trustText.Clear();
    results.Clear();
    RunOnce("trust", 0, nullptr);
    if (std::strstr(trustText.Text(), kTrustMismatch)) {
        StrBuf question;
        SetWide(question, results.Text());
        AppendWide(question, WIDE("\r\nDo you want to trust the server's new key and connect?"));
        // No is the default button, so pressing Enter keeps the changed key refused.
        if (owner->Message(WideText(question), WIDE("Tarnlink - Server Identification Changed"),
                           MB_YESNO | MB_ICONWARNING | MB_DEFBUTTON2) == IDYES) {
            const char* const force[] = {"-f", "-y"};
            results.Clear();
            RunOnce("trust", 2, force);
        }
    }
    trusting = false;
}

bool TarnwickConnection::TrustAnswer()
{
    StrBuf question;
    Utf8ToWide(trustText.Text(), question);
    AppendWide(question, WIDE("\r\nDo you want to trust this server and connect?"));
    return owner->Message(WideText(question), WIDE("Tarnlink - Server Trust"),
                          MB_YESNO | MB_ICONQUESTION | MB_DEFBUTTON2) == IDYES;
}

void TarnwickConnection::LearnServerLevel(ResultList& results)
{
    results.Clear();
    RunOnce("info", 0, nullptr);
    // Read after info has run, when the server has answered. A level of "20" reports login as
    // known but not "submit -f"; a null level leaves the owner's settings as they were.
    const char* level = GetProtocol("server2");
    if (level)
        owner->NoteServerLevel(std::atoi(level) >= kLoginLevel, std::atoi(level) >= kSubmitFLevel);
}

void TarnwickConnection::RunOnce(const char* name, int argc, const char* const* argv)
{
    // Set again for every attempt, so a password just stored by AskPasswordAndLogIn takes effect
    // on the retry. With none stored, SetPassword is not called at all.
    if (WideLength(owner->Password())) {
        SecretUtf8 password(WideText(owner->Password()));
        SetPassword(password.Text());
    }
    // Clearing here lets RunCommand judge this attempt alone and not a refusal left by the
    // previous one.
    receiver->Clear();
    SetArgv(argc, argv);
    Run(name, this);
}

// Asks for the password; on OK either logs in with it (servers that know
// "login") or keeps it for every later command. False on Cancel.
bool TarnwickConnection::AskPasswordAndLogIn(ResultList& results)
{
    StrBuf user, port, typed;
    Utf8ToWide(GetUser().Text(), user);
    Utf8ToWide(GetPort().Text(), port);
    INT_PTR answer = owner->Dialogs().AskPassword(*owner, WideText(user), WideText(port), typed);
    if (answer != IDOK) {
        WipeText(typed);
        return false;
    }
    // The outcome of the login is not checked here: true only means that a password was given, and
    // the repeated command shows whether it was right.
    if (owner->LoginMode()) {
        CommandArgs* running = arguments;
        // Points into typed, where Prompt picks it up during Run. It must be reset before typed is
        // wiped below.
        loginPassword = WideText(typed);
        results.Clear();
        SetArgv(0, nullptr);
        Run("login", this);
        loginPassword = nullptr;
        arguments = running;
    } else {
        owner->SetPassword(WideText(typed));
    }
    WipeText(typed);
    return true;
}

// Supplies the form for commands that read one, a line per field: the field Change with the value
// "new" becomes "Change:", a tab and "new". Without arguments the form is empty.
void TarnwickConnection::InputData(StrBuf* buffer, Error*)
{
    buffer->Clear();
    if (!arguments)
        return;
    StrPtr name, value;
    StrBufDict& fields = arguments->Fields();
    for (int i = 0; fields.DoGetVarAt(i, name, value); ++i)
        *buffer << name << ":\t" << value << "\n";
}

void TarnwickConnection::OutputError(const char* text)
{
    receiver->AddError(text);
}

void TarnwickConnection::OutputInfo(char level, const char* text)
{
    receiver->AddInfo(level, text);
}

void TarnwickConnection::OutputStat(StrDict* dict)
{
    StrPtr* data = dict->GetVar("data");
    StrPtr* specdef = dict->GetVar("specdef");
    // Only an answer with both a form text and its definition is parsed into fields; any other
    // dictionary is stored as it came.
    if (!data || !specdef) {
        receiver->AddStat(*dict);
        return;
    }
    Error e;
    SpecDefinition definition(specdef->Text(), "", &e);
    SpecDataTable form;
    if (!e.Test()) {
        StrBuf text(*data);
        definition.Parse(text.Text(), &form, &e, false);
    }
    // Catches a bad definition as well as a form that does not fit it; in both cases the error is
    // reported and no record is added.
    if (e.Test()) {
        HandleError(&e);
        return;
    }
    // The unparsed form text is kept beside the parsed fields.
    form.Dict()->SetVar("data", *data);
    receiver->AddStat(*form.Dict());
}

void TarnwickConnection::Prompt(const StrPtr& msg, StrBuf& response, int noEcho, Error* e)
{
    Prompt(msg, response, noEcho, 0, e);
}

void TarnwickConnection::Prompt(const StrPtr&, StrBuf& response, int, int, Error*)
{
    // Trust questions take precedence over the login password. When neither applies, the response
    // is left as it was passed in.
    if (trusting) {
        response.Set(TrustAnswer() ? "yes" : "no");
        return;
    }
    if (loginPassword) {
        SecretUtf8 password(loginPassword);
        response.Append(password.Text());
    }
}

void TarnwickConnection::OutputText(const char* data, int length)
{
    if (trusting)
        trustText.Append(data, length);
    else
        ClientUser::OutputText(data, length);
}
