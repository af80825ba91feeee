// The alternate-sync agent: an outside program to which a workspace hands
// file operations. A call that carries "altSync" goes to the agent as one
// line of JSON and one line of JSON comes back. The agent is a child program
// on pipes, or, with TARNALTSYNC "pipe:<name>", a pipe or file opened by name.
#pragma once

#include <memory>

#include "platform/win32/win32.h"
#include "support/base/handles.h"
#include "support/base/strbuf.h"

struct ClientServices;
class Error;
class PipedChildProcess;
class StrDict;

// A pipe or file opened by name, read and written as a byte stream.
class StdioPipe {
public:
    explicit StdioPipe(const StrPtr& path) : path(path) {}
    ~StdioPipe();
    StdioPipe(const StdioPipe&) = delete;
    StdioPipe& operator=(const StdioPipe&) = delete;

    void Open(Error* e);
    void Close(Error* e);
    bool IsOpen() const { return open; }
    // Bytes waiting to be read; 0 also when the pipe is gone.
    int Available(Error* e);
    // The next line without its newline; its length, 0 when nothing came.
    int ReadLine(StrBuf& line, StrBuf& pending, Error* e);
    void Write(const StrPtr& text, Error* e);

private:
    StrBuf path;
    HANDLE handle = INVALID_HANDLE_VALUE;
    bool open = false;
};

class ClientAltSyncHandler : public LastChance {
public:
    // The longest reply line taken from an agent.
    static constexpr int kMaxReplyLine = 1 << 20;

    // The command's handler, made (not started) on first use; null when
    // TARNALTSYNC is unset, or with e set when it cannot be kept.
    static ClientAltSyncHandler* Get(ClientServices* client, Error* e);

    explicit ClientAltSyncHandler(ClientServices* client);
    ~ClientAltSyncHandler() override;

    // Sends the current call to the agent: 0 success, non-zero failure, -1
    // (with e set) when the call has no "altSync" or no agent could be
    // started. Other failures are shown to the user and cleared. result, when
    // given, receives the reply's members; pass is set when the agent hands
    // the call back to the client.
    int Request(Error* e, StrDict* result = nullptr, int* pass = nullptr);
    void Start(Error* e);
    int Stop(Error* e);
    bool IsRunning();

    // The client root that the agent's last successful "check" reported.
    const StrPtr& GetClientRoot() const { return clientRoot; }

private:
    void BuildRequestVars(StrDict& out);
    void WriteLine(const StrPtr& line, Error* e);
    int ReadReply(StrBuf& line, Error* e);
    int Interpret(const StrPtr& line, const StrPtr& altSync, StrDict* result, int* pass, Error* e);

    bool started = false;
    ClientServices* client;
    std::unique_ptr<PipedChildProcess> child;
    std::unique_ptr<StdioPipe> pipe;
    StrBuf pending;
    StrBuf clientRoot;
};
