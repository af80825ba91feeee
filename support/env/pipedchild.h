// A child program that talks to the parent through pipes.
#pragma once

#include "support/env/childprocess.h"

class PipedChildProcess : public ChildProcess {
public:
    PipedChildProcess() = default;
    ~PipedChildProcess() override;

    // Starts cmd with a hidden window and exchanges input for its output.
    int Run(const StrPtr& cmd, const StrPtr& input, StrBuf& output, Error* e);
    // Feeds input while collecting all output, then waits for the exit code.
    int Exchange(const StrPtr& input, StrBuf& output, Error* e);
    int Read(char* buffer, int size, Error* e, bool closeInput);
    // The next line with its "\n"; at the end of the output, just "\n".
    int ReadLine(StrBuf& line, Error* e);
    void Write(const StrPtr& text, Error* e);

    // Adopts pipe ends from StartWithPipes.
    void SetPipes(const int fds[2])
    {
        readFd = fds[0];
        writeFd = fds[1];
    }
    int ReadFd() const { return readFd; }
    int WriteFd() const { return writeFd; }

private:
    // Writes all of input and closes the pipe; a failure is kept as text.
    void WriteInput(const StrPtr& input, StrBuf& failure);
    void CloseRead();
    void CloseWrite();

    int readFd = -1;
    int writeFd = -1;
    StrBuf pending;
};
