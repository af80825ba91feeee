// Programs of the Linux side that a test runs beside itself: the python3 test
// servers and the oracle tools. In a Linux test program they are child
// processes. A Windows test program runs them under Wine, which starts a Linux
// program but gives it no pipe that works and no process handle that can be
// waited on: there a /bin/sh wrapper gives the program files for its standard
// streams and writes its exit status to a file when it ends.
#pragma once

#include <string>
#include <vector>

namespace testlib {

// True where Linux programs can be run: on Linux, and under Wine.
bool HostProgramsReachable();

// Runs a shell command line on the Linux side and waits for its end (under
// Wine bounded, failing the test when it does not end). Its exit status, -1
// when it could not run.
int RunHostShell(const std::string& command);

class HostProcess {
public:
    HostProcess() = default;
    ~HostProcess();
    HostProcess(const HostProcess&) = delete;
    HostProcess& operator=(const HostProcess&) = delete;

    // Starts argv (a Linux program, found on PATH) with its standard error
    // written to the host file errPath; its standard input stays open, with
    // nothing to read, until Stop. `work` is a host folder for the files
    // the wrapper needs. False (and a test failure) when it cannot start.
    bool Start(const std::vector<std::string>& argv, const std::string& errPath, const std::string& work);

    // The next line of its standard output, waiting at most `seconds`;
    // empty when none came.
    std::string ReadLine(int seconds);

    // Waits up to `ms` for it to end by itself, its standard input left
    // open; its exit status, or -1 while it still runs.
    int WaitForExit(int ms);
    // Ends it: closes its standard input and waits up to graceMs for it to
    // go, then SIGTERM (2 s), then SIGKILL. Returns its exit status (128 +
    // the signal when one ended it), -1 when it never ran.
    int Stop(int graceMs);

    bool Running() const { return running; }

private:
    bool running = false;
    int status = -1;
    std::string pending;  // output read that is not a line yet
#ifdef _WIN32
    std::string work;
    std::string outPath;
    long long outRead = 0;
    bool Wait(int ms);
#else
    int pid = -1;
    int toChild = -1;
    int fromChild = -1;
    bool Reap(int ms);
#endif
};

}  // namespace testlib
