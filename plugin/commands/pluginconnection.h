// TarnwickConnection: one server command of the plug-in (or a few, for a
// check-in or a browsing dialog) on its own connection. It is at once the
// library's command interface and its callback object: answers land in a
// ResultList, a refused password is asked for and the command retried, and
// a failed command becomes an exception for the caller to show.
#pragma once

#include <stdexcept>

#include "client/connection/clientapi.h"
#include "client/connection/clientuser.h"
#include "platform/win32/win32.h"
#include "support/base/strbuf.h"

class CommandArgs;
class PluginCommands;
class ResultList;

class TarnwickConnection : public ClientApi, public ClientUser {
public:
    // Does not connect: the first RunCommand does. The working directory and
    // configuration files are those of the process's current directory now.
    explicit TarnwickConnection(PluginCommands* owner);
    ~TarnwickConnection() override;

    // Runs one command into receiver; throws std::runtime_error with the
    // answers' text when it failed.
    void RunCommand(CommandArgs& args, ResultList& receiver);

    // The connection's working directory in UTF-16, valid while it lives.
    const WCHAR* CwdWide();

    // ClientUser.
    void InputData(StrBuf* buffer, Error* e) override;
    void OutputError(const char* text) override;
    void OutputInfo(char level, const char* text) override;
    void OutputStat(StrDict* dict) override;
    void Prompt(const StrPtr& msg, StrBuf& response, int noEcho, Error* e) override;
    // The console form would read standard input, which a host has not got.
    void Prompt(const StrPtr& msg, StrBuf& response, int noEcho, int noOutput, Error* e) override;
    // Text output is what the trust command speaks in; it is kept for the
    // question it leads to.
    void OutputText(const char* data, int length) override;

private:
    void FirstUse(ResultList& receiver);
    void EstablishTrust(ResultList& receiver);
    void LearnServerLevel(ResultList& receiver);
    void RunOnce(const char* name, int argc, const char* const* argv);
    bool AskPasswordAndLogIn(ResultList& receiver);
    bool TrustAnswer();

    PluginCommands* owner;
    CommandArgs* arguments = nullptr;
    bool initialised = false;
    ResultList* receiver = nullptr;
    const WCHAR* loginPassword = nullptr;
    bool trusting = false;
    StrBuf trustText;  // what the trust command printed, UTF-8
    StrBuf cwd;        // wide
};

// Raises the formatted messages of an error as a std::runtime_error.
[[noreturn]] void ThrowErrorText(const Error& e);
