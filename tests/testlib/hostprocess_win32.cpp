#ifdef _WIN32

#include "testlib/hostprocess.h"

#include <windows.h>

#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <sstream>
#include <thread>

#include "testlib/testlib.h"
#include "testlib/widetext.h"

namespace testlib {

namespace {

using Clock = std::chrono::steady_clock;

// A word for the shell: single-quoted, with each quote closed, escaped and reopened.
std::string Quoted(const std::string& word)
{
    std::string out = "'";
    for (char c : word)
        out += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return out + "'";
}

// Starts /bin/sh on a script, which reports its end through a file. For a
// Linux program Wine fills the process information with no handles of its
// own (values left from elsewhere, "pid 282eab8e"): closing them closed
// handles of this program, its standard output among them, so they are left.
bool StartShell(const std::string& script)
{
    std::wstring line = L"/bin/sh " + Wide(script);
    STARTUPINFOW si{};
    si.cb = sizeof si;
    PROCESS_INFORMATION pi{};
    if (!CreateProcessW(nullptr, line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &pi)) {
        ADD_FAILURE() << "cannot start /bin/sh (error " << GetLastError() << ")";
        return false;
    }
    return true;
}

bool Exists(const std::string& path) { return GetFileAttributesW(Wide(path).c_str()) != INVALID_FILE_ATTRIBUTES; }

// The exit status the script wrote to `path`, waiting at most ms for it; -2 while none came.
int WaitForStatus(const std::string& path, int ms)
{
    auto until = Clock::now() + std::chrono::milliseconds(ms);
    for (auto pause = std::chrono::milliseconds(1);; pause = std::min(pause * 2, std::chrono::milliseconds(20))) {
        if (Exists(path)) {
            std::string text = ReadHostFile(path);
            return text.empty() ? -1 : std::atoi(text.c_str());
        }
        if (Clock::now() >= until)
            return -2;
        std::this_thread::sleep_for(pause);
    }
}

// The script's last lines: the exit status of what ran before, moved into
// place whole so that a reader never sees half of it.
std::string StatusLines(const std::string& status)
{
    return "echo $? >" + Quoted(status + ".tmp") + " && mv " + Quoted(status + ".tmp") + " " + Quoted(status) + "\n";
}

}  // namespace

bool HostProgramsReachable()
{
    // Wine's ntdll exports its version; Windows' does not.
    static const bool wine = GetProcAddress(GetModuleHandleW(L"ntdll.dll"), "wine_get_version") != nullptr;
    return wine;
}

int RunHostShell(const std::string& command)
{
    if (!HostProgramsReachable()) {
        ADD_FAILURE() << "no Linux side to run: " << command;
        return -1;
    }
    TempDir work;
    std::string status = work.HostPath("status");
    WriteHostFile(work.HostPath("run.sh"), "(" + command + ")\n" + StatusLines(status));
    if (!StartShell(work.HostPath("run.sh")))
        return -1;
    int code = WaitForStatus(status, kWaitSeconds * 1000);
    if (code == -2)
        ADD_FAILURE() << "no end of: " << command;
    return code < 0 ? -1 : code;
}

HostProcess::~HostProcess()
{
    if (running)
        Stop(0);
}

bool HostProcess::Start(const std::vector<std::string>& argv, const std::string& errPath, const std::string& dir)
{
    static int count = 0;
    work = dir + "/hostprocess" + std::to_string(++count);
    outPath = work + ".out";
    std::string command;
    for (const std::string& a : argv)
        command += (command.empty() ? "" : " ") + Quoted(a);
    // Its standard input a fifo it holds open itself: never an end, and
    // nothing else to keep alive. The fifo goes with it: Wine blocks in
    // opening a fifo without a writer, as removing the folder would.
    std::string in = Quoted(work + ".in");
    std::string script = "rm -f " + in + "\nmkfifo " + in + " || exit 1\n" + command + " <>" + in + " >" +
                         Quoted(outPath) + " 2>>" + Quoted(errPath) + " &\necho $! >" + Quoted(work + ".pid") +
                         "\nwait $!\nset -- $?\nrm -f " + in + "\n(exit $1)\n" + StatusLines(work + ".status");
    WriteHostFile(work + ".sh", script);
    WriteHostFile(outPath, "");
    if (!HostProgramsReachable()) {
        ADD_FAILURE() << "no Linux side to run " << argv[0] << " (a Windows test program runs it under Wine)";
        return false;
    }
    if (!StartShell(work + ".sh"))
        return false;
    running = true;
    return true;
}

std::string HostProcess::ReadLine(int seconds)
{
    auto until = Clock::now() + std::chrono::seconds(seconds);
    for (auto pause = std::chrono::milliseconds(1);; pause = std::min(pause * 2, std::chrono::milliseconds(20))) {
        size_t nl = pending.find('\n');
        if (nl != std::string::npos) {
            std::string line = pending.substr(0, nl);
            pending.erase(0, nl + 1);
            return line;
        }
        std::ifstream f(outPath, std::ios::binary);
        f.seekg(outRead);
        std::ostringstream more;
        more << f.rdbuf();
        outRead += static_cast<long long>(more.str().size());
        pending += more.str();
        if (pending.find('\n') != std::string::npos)
            continue;
        if (Clock::now() >= until || Exists(work + ".status"))
            return {};
        std::this_thread::sleep_for(pause);
    }
}

bool HostProcess::Wait(int ms)
{
    int code = WaitForStatus(work + ".status", ms);
    if (code == -2)
        return false;
    status = code;
    return true;
}

int HostProcess::WaitForExit(int ms)
{
    if (!running)
        return status;
    if (!Wait(ms))
        return -1;
    running = false;
    return status;
}

int HostProcess::Stop(int graceMs)
{
    if (!running)
        return status;
    running = false;
    // No standard input to close: the program ends on SIGTERM as on its end.
    std::string pid = "\"$(cat " + Quoted(work + ".pid") + ")\"";
    RunHostShell("kill -TERM " + pid + " 2>/dev/null");
    if (!Wait(graceMs + 2000)) {
        RunHostShell("kill -KILL " + pid + " 2>/dev/null");
        if (!Wait(2000))
            status = 128 + 9;
    }
    return status;
}

}  // namespace testlib

#endif  // _WIN32
