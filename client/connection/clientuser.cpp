/*
 * Gives a client its default console behaviour: results go to standard output, errors to standard
 * error, and answers come from standard input. The Try functions call their plain counterparts and
 * return 0. Server messages enter through Message, which prints them and then settles the fate of
 * a file that was being edited. The shorter forms of Prompt end in the one that reads the line.
 * The object owns its transfer and sign-on handlers, while the environment and the variable list
 * belong to others.
 */
#include "client/connection/clientuser.h"

#include <cstdio>
#include <cstring>

#include "client/connection/clientprogress.h"
#include "client/connection/clientsso.h"
#include "client/connection/clienttransfer.h"
#include "support/env/childprocess.h"
#include "support/env/enviro.h"
#include "support/base/error.h"
#include "support/base/secrettext.h"
#include "support/files/filesys.h"
#include "support/base/interrupt.h"
#include "client/connection/msgs_client.h"
#include "support/base/strdict.h"

namespace {

// The longest line Prompt reads.
constexpr int kPromptLineMax = 2047;
// Below this size CreateProgress shows nothing.
constexpr int64_t kProgressMinSize = 1024;

}  // namespace

ClientUser::~ClientUser()
{
    delete transfer;
    delete ssoHandler;
}

void ClientUser::SetClient(StrDict* client)
{
    std::lock_guard<std::mutex> hold(mutex);
    varList = client;
}

void ClientUser::SetEnviro(Enviro* env)
{
    std::lock_guard<std::mutex> hold(mutex);
    enviro = env;
}

const char* ClientUser::Setting(const char* name) const
{
    // Without an environment every setting reads as absent, so callers must expect null.
    return enviro ? enviro->Get(name) : nullptr;
}

const char* ClientUser::Setting(const char* name, const StrPtr& suffix) const
{
    StrBuf full(name);
    full << suffix;
    return Setting(full.Text());
}

void ClientUser::InputData(StrBuf* buffer, Error* e)
{
    (void)e;
    buffer->Clear();
    const int block = FileSys::BufferSize();
    for (;;) {
        // Alloc extends the buffer by a full block before the read, and SetLength then takes back
        // what wasn't filled: with a block of 4096 and 100 bytes read, the length drops by 3996. A
        // short read ends the loop, whether from end of input or a read error.
        char* at = buffer->Alloc(static_cast<unsigned>(block));
        const std::size_t got = std::fread(at, 1, static_cast<std::size_t>(block), stdin);
        buffer->SetLength(buffer->Length() - block + static_cast<int>(got));
        if (got < static_cast<std::size_t>(block))
            break;
    }
    buffer->Terminate();
}

void ClientUser::HandleError(Error* err)
{
    StrBuf text;
    err->Fmt(text, EF_NEWLINE);
    TryOutputError(text.Text());
}

void ClientUser::Message(Error* err)
{
    bool keep;
    if (err->IsInfo()) {
        StrBuf text;
        err->Fmt(text);
        // The generic code becomes a digit that serves as the output level, so 1 turns into '1'
        // and is shown with one "... " in front.
        TryOutputInfo(static_cast<char>('0' + err->GetGeneric()), text.Text());
        keep = err->CheckId(MsgClient::FormNotCorrected);
    } else {
        HandleError(err);
        // An error keeps the edited file unless it is FormError, whereas an informational message
        // keeps it only for FormNotCorrected.
        keep = !err->CheckId(MsgClient::FormError);
    }
    SettleEditFile(keep);
}

// A file handed to Edit lives until the next message says whether the
// server took it: kept (and said so) after a failure, removed otherwise.
void ClientUser::SettleEditFile(bool keep)
{
    if (!editFile.Length())
        return;
    if (keep) {
        Error kept;
        kept.Set(MsgClient::EditFileKept) << editFile;
        HandleError(&kept);
    } else {
        std::unique_ptr<FileSys> f(File(FST_UNICODE));
        if (f) {
            // A failed removal isn't reported, as the message that led here has already been
            // shown.
            Error ignored;
            f->Set(editFile);
            f->Unlink(&ignored);
        }
    }
    // Clearing the name makes this happen once for each edited file; later messages find nothing
    // to settle.
    editFile.Clear();
}

int ClientUser::TryOutputError(const char* text)
{
    OutputError(text);
    return 0;
}

void ClientUser::OutputError(const char* text)
{
    // Standard output is buffered, so it is flushed first to keep the error after the text that
    // came before it.
    std::fflush(stdout);
    std::fputs(text, stderr);
}

int ClientUser::TryOutputInfo(char level, const char* text)
{
    OutputInfo(level, text);
    return 0;
}

void ClientUser::OutputInfo(char level, const char* text)
{
    if (level == '1')
        std::fputs("... ", stdout);
    else if (level == '2')
        std::fputs("... ... ", stdout);
    std::fputs(text, stdout);
    std::fputc('\n', stdout);
}

int ClientUser::TryOutputBinary(const char* data, int length)
{
    OutputBinary(data, length);
    return 0;
}

void ClientUser::OutputBinary(const char* data, int length)
{
    // A call with length 0 writes nothing and switches binary mode off again. Each switch flushes
    // first, so output from the two modes doesn't mix in the buffer.
    const int wantBinary = length != 0;
    if (wantBinary != binaryMode) {
        std::fflush(stdout);
        binaryMode = wantBinary;
    }
    std::fwrite(data, 1, static_cast<std::size_t>(length), stdout);
}

int ClientUser::TryOutputText(const char* data, int length)
{
    OutputText(data, length);
    return 0;
}

void ClientUser::OutputText(const char* data, int length)
{
    std::fwrite(data, 1, static_cast<std::size_t>(length), stdout);
}

void ClientUser::OutputStat(StrDict* dict)
{
    StrPtr name;
    StrPtr value;
    for (int i = 0; dict->DoGetVarAt(i, name, value); ++i) {
        if (name == "func" || name == "specFormatted")
            continue;
        StrBuf line;
        line << name << " " << value;
        // Names starting with "other" are set one level deeper: "otherOpen" with value 2 prints as
        // "... ... otherOpen 2".
        TryOutputInfo(name.StartsWith("other", 5) ? '2' : '1', line.Text());
    }
    // The blank line marks the end of one record.
    OutputInfo('0', "");
}

int ClientUser::OutputStatPartial(StrDict*)
{
    return 0;
}

void ClientUser::Prompt(const StrPtr& msg, StrBuf& response, int noEcho, int noOutput, Error* e)
{
    if (!noOutput)
        std::fputs(msg.Text(), stdout);
    // The question has no newline at its end, so it might stay in the buffer while the program
    // waits. The flush also runs when noOutput is set.
    std::fflush(stdout);

    ConsoleEchoOff* echoOff = noEcho ? new ConsoleEchoOff : nullptr;
    char line[kPromptLineMax + 1];
    // Reads at most 2047 characters; the rest of a longer line stays in standard input for the
    // next read.
    const bool got = std::fgets(line, sizeof line, stdin) != nullptr;
    // Must come before the early return below, so that end of input doesn't leave the echo off.
    delete echoOff;

    response.Clear();
    if (!got) {
        response.Terminate();
        e->Set(MsgClient::EofReadingTerminal);
        return;
    }
    int n = static_cast<int>(std::strlen(line));
    // The newline goes first, then a carriage return before it, so "yes\r\n" and "yes\n" both give
    // "yes".
    if (n && line[n - 1] == '\n')
        --n;
    if (n && line[n - 1] == '\r')
        --n;
    response.Set(line, n);
    WipeBytes(line, sizeof line);  // the answer may be a password
}

void ClientUser::Prompt(const StrPtr& msg, StrBuf& response, int noEcho, Error* e)
{
    Prompt(msg, response, noEcho, 0, e);
}

void ClientUser::Prompt(Error* msg, StrBuf& response, int noEcho, int noOutput, Error* e)
{
    StrBuf text;
    msg->Fmt(text);
    Prompt(text, response, noEcho, noOutput, e);
}

void ClientUser::Prompt(Error* msg, StrBuf& response, int noEcho, Error* e)
{
    StrBuf text;
    msg->Fmt(text);
    Prompt(text, response, noEcho, e);
}

void ClientUser::ErrorPause(const char* text, Error* e)
{
    TryOutputError(text);
    StrBuf answer;
    Prompt(StrView(MsgClient::HitReturn.fmt), answer, 0, e);
    // The answer itself is dropped; once the user has confirmed, the edited file is removed, not
    // kept.
    SettleEditFile(false);
}

void ClientUser::OpenUrl(const StrPtr& url)
{
    Error notice;
    notice.Set(MsgClient::NavigateToUrl) << url;
    HandleError(&notice);
    const char* browser = Setting("TARNUSEBROWSER");
    // The comparison gives 0 for equal text in any letter case, so "False" or "NO" ends here with
    // the address shown but no browser started.
    if (browser && (!StrPtr::CompareFolded(browser, "false") || !StrPtr::CompareFolded(browser, "no")))
        return;
    // The address goes to the shell-open call as one target, never through
    // a command line.
    ChildProcess opener;
    Error ignored;
    opener.Launch(url.Text(), &ignored);
}

int ClientUser::TryHelp(const char* const* help)
{
    Help(help);
    return 0;
}

void ClientUser::Help(const char* const* help)
{
    // The list has no count, so its last entry must be null.
    for (; *help; ++help) {
        std::fputs(*help, stdout);
        std::fputc('\n', stdout);
    }
}

FileSys* ClientUser::File(int type)
{
    return FileSys::Create(static_cast<FileSysType>(type));
}

ClientProgress* ClientUser::CreateProgress(int)
{
    return nullptr;
}

ClientProgress* ClientUser::CreateProgress(int type, int64_t size)
{
    // A size of 1023 gets no progress display, while 1024 is passed on. The one-argument form here
    // also answers null, so a display appears only if a derived class supplies one.
    if (size < kProgressMinSize)
        return nullptr;
    return CreateProgress(type);
}

void ClientUser::SetTransfer(ClientTransfer* t)
{
    // Takes ownership and deletes the previous object first, so t must not be the one already
    // held. Null just removes it.
    delete transfer;
    transfer = t;
}

void ClientUser::SetSSOHandler(SSOHandler* handler)
{
    delete ssoHandler;
    ssoHandler = handler;
}

void ClientUser::RunCommand(const StrPtr& commandLine, Error* e)
{
    // Flushing first puts the program's earlier output ahead of the child's. Interrupts are
    // ignored from here until the child has ended, then caught again.
    std::fflush(stdout);
    InterruptHandler::Ignore();
    ChildProcess child;
    child.Run(commandLine, e);
    InterruptHandler::Catch();
}

void ClientUserNULL::HandleError(Error* err)
{
    // Nothing is printed: the error is copied to the place the owner named, or dropped if there is
    // none. Each new error replaces the one before.
    if (!error)
        return;
    *error = *err;
    error->Snap();
}
