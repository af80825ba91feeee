// ClientUser: the callback interface through which a command's results reach
// its caller. The base class is a console client: output to the standard
// streams, input from the standard input, and the external editor, diff and
// merge programs that the environment names. ClientUserNULL drops output and
// keeps the last error, for exchanges that have no caller.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>

#include "support/base/strbuf.h"

class Client;
class ClientMerge;
class ClientProgress;
class ClientTransfer;
class SSOHandler;
class Enviro;
class Error;
class FileSys;
class ResolveAction;
class StrDict;

class ClientUser {
public:
    ClientUser() = default;
    virtual ~ClientUser();
    ClientUser(const ClientUser&) = delete;
    ClientUser& operator=(const ClientUser&) = delete;

    virtual void InputData(StrBuf* buffer, Error* e);
    virtual void HandleError(Error* err);
    virtual void Message(Error* err);
    virtual int TryOutputError(const char* text);
    virtual void OutputError(const char* text);
    virtual int TryOutputInfo(char level, const char* text);
    virtual void OutputInfo(char level, const char* text);
    virtual int TryOutputBinary(const char* data, int length);
    virtual void OutputBinary(const char* data, int length);
    virtual int TryOutputText(const char* data, int length);
    virtual void OutputText(const char* data, int length);
    virtual void OutputStat(StrDict* dict);
    virtual int OutputStatPartial(StrDict* dict);
    virtual void Prompt(const StrPtr& msg, StrBuf& response, int noEcho, int noOutput, Error* e);
    virtual void Prompt(const StrPtr& msg, StrBuf& response, int noEcho, Error* e);
    virtual void Prompt(Error* msg, StrBuf& response, int noEcho, int noOutput, Error* e);
    virtual void Prompt(Error* msg, StrBuf& response, int noEcho, Error* e);
    virtual void ErrorPause(const char* text, Error* e);
    virtual void OpenUrl(const StrPtr& url);
    virtual void Edit(FileSys* file, Error* e);
    virtual void Diff(FileSys* f1, FileSys* f2, FileSys* output, int doPage, const char* flags, Error* e);
    virtual void Diff(FileSys* f1, FileSys* f2, int doPage, const char* flags, Error* e);
    virtual void Merge(FileSys* base, FileSys* theirs, FileSys* yours, FileSys* result, Error* e);
    virtual int Resolve(ResolveAction* action, int preview, Error* e);
    virtual int Resolve(ClientMerge* merge, Error* e);
    virtual int TryHelp(const char* const* help);
    virtual void Help(const char* const* help);
    virtual FileSys* File(int type);
    virtual ClientProgress* CreateProgress(int type);
    virtual ClientProgress* CreateProgress(int type, int64_t size);
    virtual int ProgressIndicator() { return 0; }
    virtual int CanParallelProgress() { return 0; }
    virtual void Finished() {}
    virtual void SetOutputCharset(int set) { outputCharset = set; }
    virtual void SetTransfer(ClientTransfer* t);
    virtual ClientTransfer* GetTransfer() { return transfer; }
    virtual void SetSSOHandler(SSOHandler* handler);
    virtual SSOHandler* GetSSOHandler() { return ssoHandler; }

    void SetClient(StrDict* client);
    void SetEnviro(Enviro* env);

    // What the defaults read: the current message and the environment.
    StrDict* GetVarList() const { return varList; }
    Enviro* GetEnviro() const { return enviro; }
    const StrPtr& GetEditFile() const { return editFile; }
    // A caller that owns the edited file (a merge) takes its fate over.
    void ForgetEditFile() { editFile.Clear(); }

protected:
    // The setting's value through the user's Enviro, or null.
    const char* Setting(const char* name) const;
    // The setting named by name followed by suffix (a file extension).
    const char* Setting(const char* name, const StrPtr& suffix) const;
    // Runs a prepared command line with the output flushed first and the
    // console interrupt ignored meanwhile.
    static void RunCommand(const StrPtr& commandLine, Error* e);

    StrDict* varList = nullptr;
    Enviro* enviro = nullptr;
    int binaryMode = 0;
    std::mutex mutex;
    int outputCharset = 0;
    StrBuf editFile;
    ClientTransfer* transfer = nullptr;
    SSOHandler* ssoHandler = nullptr;

private:
    void SettleEditFile(bool keep);
    void BuiltInDiff(FileSys* f1, FileSys* f2, FileSys* output, const char* pager, int outSet, const char* flags,
                     Error* e);
};

class ClientUserNULL : public ClientUser {
public:
    explicit ClientUserNULL(Error* error = nullptr) : error(error) {}

    void HandleError(Error* err) override;
    void OutputError(const char*) override {}
    void OutputInfo(char, const char*) override {}
    void OutputText(const char*, int) override {}

    void SetError(Error* e) { error = e; }

private:
    Error* error;
};
