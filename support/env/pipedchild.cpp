/*
 * Runs the parent's side of a conversation with a child over two pipe descriptors, where -1 marks
 * a closed end. ReadLine can read beyond the line it returns and keeps the surplus in pending,
 * which Exchange puts at the front of its output before reading on. Exchange finishes the
 * conversation: it closes both ends in the course of a successful run and collects the exit code.
 */
#include "support/env/pipedchild.h"

#include <algorithm>
#include <cstring>
#include <thread>

#include "support/base/error.h"
#include "support/base/strutil.h"


PipedChildProcess::~PipedChildProcess()
{
    // The pipes close before the wait, because a child still reading its input ends only when it
    // sees the end of it.
    CloseRead();
    CloseWrite();
    pending.Clear();
    if (process && !detached)
        WaitForExit();
}

void PipedChildProcess::CloseRead()
{
    if (readFd >= 0) {
        _close(readFd);
        readFd = -1;
    }
}

void PipedChildProcess::CloseWrite()
{
    if (writeFd >= 0) {
        _close(writeFd);
        writeFd = -1;
    }
}

int PipedChildProcess::Run(const StrPtr& cmd, const StrPtr& input, StrBuf& output, Error* e)
{
    int fds[2];
    StartWithPipes(cmd, kHideWindow, fds, e);
    SetPipes(fds);
    return Exchange(input, output, e);
}

int PipedChildProcess::Exchange(const StrPtr& input, StrBuf& output, Error* e)
{
    if (e->Test())
        return -1;
    output.Clear();

    // Pending text first, in steps of at most 1023 bytes.
    for (int at = 0; at < pending.Length(); at += 1023)
        output.Append(pending.Text() + at, std::min(1023, pending.Length() - at));
    pending.Clear();

    // Input is written on a thread of its own while this one reads the
    // output: a child that answers before it has read everything must never
    // find both sides waiting on each other.
    StrBuf writeFailure;
    std::thread writer;
    // With nothing to send, the pipe closes at once so that the child sees the end of its input.
    if (!input.Length())
        CloseWrite();
    else
        writer = std::thread([&] { WriteInput(input, writeFailure); });

    char buf[1024];
    int got = 0;
    // closeInput is false because the write end belongs to the writer thread until the join.
    while ((got = Read(buf, sizeof(buf), e, false)) > 0)
        output.Append(buf, got);
    // The thread refers to input and writeFailure, so it must end before this method returns or
    // reads the failure text; destroying a joinable thread would also end the process.
    if (writer.joinable())
        writer.join();
    if (got < 0)
        return -1;

    int code = WaitForExit();
    // The failure text goes ahead of whatever the child printed, and the child's exit code is
    // still what is returned.
    if (writeFailure.Length()) {
        writeFailure.Append(output);
        output = writeFailure;
    }
    if (code != 0 && !output.Length())
        output.Set("no error message");
    StrUtil::StripLineEnd(output);
    return code;
}

void PipedChildProcess::WriteInput(const StrPtr& input, StrBuf& failure)
{
    if (_write(writeFd, input.Text(), static_cast<unsigned>(input.Length())) < 0) {
        // The error is local because the reading thread may be setting the caller's Error at the
        // same time.
        Error e;
        e.SetSystemError("write", "command");
        e.Fmt(failure, EF_NEWLINE);
    }
    CloseWrite();
}

int PipedChildProcess::Read(char* buffer, int size, Error* e, bool closeInput)
{
    if (closeInput)
        CloseWrite();
    if (readFd < 0)
        return 0;
    const int n = _read(readFd, buffer, static_cast<unsigned>(size));
    if (n == 0)
        CloseRead();
    else if (n < 0)
        e->SetSystemError("read", "command");
    return n;
}

int PipedChildProcess::ReadLine(StrBuf& line, Error* e)
{
    while (!std::memchr(pending.Text(), '\n', pending.Length())) {
        if (readFd < 0) {
            pending.Append("\n", 1);
            break;
        }
        const int have = pending.Length();
        char* room = pending.Alloc(4096);
        const int n = _read(readFd, room, 4096);
        // Alloc has already counted all 4096 bytes, so the length is cut back to what arrived, or
        // to the old length when the read failed.
        pending.SetLength(have + std::max(n, 0));
        if (n > 0)
            continue;
        if (n == 0)
            CloseRead();
        else
            e->SetSystemError("read", "command");
        // The added line end completes a last line without one and ends the loop after an end or
        // an error, so the search below finds a match.
        pending.Append("\n", 1);
    }
    const char* nl = static_cast<const char*>(std::memchr(pending.Text(), '\n', pending.Length()));
    const int length = static_cast<int>(nl - pending.Text()) + 1;
    line.Set(pending.Text(), length);
    // With "ab\ncd" pending, line gets "ab\n", 3 is returned and "cd" is kept. The rest goes
    // through a second buffer because it lies inside pending itself.
    StrBuf rest(StrPtr(pending.Text() + length, pending.Length() - length));
    pending = rest;
    return length;
}

void PipedChildProcess::Write(const StrPtr& text, Error* e)
{
    if (_write(writeFd, text.Text(), static_cast<unsigned>(text.Length())) < 0)
        e->SetSystemError("write", "command");
}
