/*
 * Runs real programs as child processes and checks what they receive, what comes back and how
 * failures are reported. Words or a configured setting are first quoted into one command line,
 * which a child then splits again, so quoting is tested both as text and by round trip. Most piped
 * cases go through a helper that makes a whole exchange in one call. The others start the child
 * with pipes, hand it the descriptors, and only then write, read and wait. The shell launch is
 * recorded instead of carried out, and that switch must be turned off again afterwards.
 */
#include "support/env/childprocess.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/win32/faults.h"
#include "platform/win32/shell.h"
#include "support/env/commandline.h"
#include "support/base/error.h"
#include "support/base/msgs_os.h"
#include "support/base/msgs_support.h"
#include "support/env/pipedchild.h"

namespace {

// Takes the stored length, so output with NUL bytes, such as that from /dev/zero, is kept whole.
std::string Text(const StrPtr& s) { return std::string(s.Text(), s.Length()); }

std::string FmtError(const Error& e)
{
    StrBuf out;
    e.Fmt(out);
    return out.Text();
}

struct Exchanged {
    int code;
    std::string out;
    // Whether the Error was set, kept apart from the exit code because a child can fail without an
    // error of ours.
    bool failed;
};

Exchanged RunPiped(const std::string& cmd, const std::string& input = {})
{
    PipedChildProcess child;
    StrBuf out;
    Error e;
    // The input goes by pointer and length, so it may hold NUL bytes, but its size must fit an
    // int.
    const int code = child.Run(StrView(cmd.c_str()), StrPtr(input.data(), static_cast<int>(input.size())), out, &e);
    return {code, Text(out), e.Test()};
}

}  // namespace

// A setting is one string in which the program's path may itself hold blanks. In these rows a
// blank followed by '-' or '+' ends the path, and from there on each blank splits, so two in a row
// give an empty argument. The hyphen in "my prog-x" follows no blank and splits nothing.
TEST(CommandLine, QuotedWordsAndSettings)
{
    struct Case {
        const char* setting;
        const char* line;
    };
    const Case cases[] = {
        {"C:\\Program Files\\Editor\\ed.exe -a -b", "\"C:\\Program Files\\Editor\\ed.exe\" \"-a\" \"-b\""},
        {"C:\\Program Files\\ed.exe", "\"C:\\Program Files\\ed.exe\""},
        {"vi +10 /x", "\"vi\" \"+10\" \"/x\""},
        {"ed -a  b", "\"ed\" \"-a\" \"\" \"b\""},
        {"my prog-x", "\"my prog-x\""},
    };
    for (const Case& c : cases) {
        StrBuf line;
        ChildProcess::SetQuotedCommand(line, c.setting);
        EXPECT_EQ(Text(line), c.line) << c.setting;
    }

    CommandLine cmd;
    // A word that starts with a quote is taken as already quoted and copied unchanged. Others are
    // put in quotes, needed or not.
    cmd.AddArg("\"already quoted\" as is");
    cmd.AddArg("next");
    EXPECT_EQ(Text(cmd), "\"already quoted\" as is \"next\"");

    ProcessArgs args;
    args.AddArg("first");
    args.AddArg("has blank");
    StrBuf text;
    EXPECT_STREQ(args.ToText(text), "first \"has blank\"");
    ProcessArgs setting;
    setting.SetCommand("C:\\My Tools\\sso.exe -x");
    // Stops the test before Get(0) is dereferenced if the setting was split wrongly.
    ASSERT_EQ(setting.Count(), 2);
    EXPECT_EQ(Text(*setting.Get(0)), "C:\\My Tools\\sso.exe");
}

// Awkward words survive AddQuotedArg and the Windows argument rules as one
// argument each, unchanged.
TEST(CommandLine, QuotedArgumentsRoundTrip)
{
    const std::vector<std::string> words = {
        "plain", "two words", "", "trailing\\", "trail two\\\\", "say \"hi\"", "\"", "\\\"", "a\\\\\"b", "tab\tin",
        "back\\slash", "-dash", "%PATH%",
    };
    CommandLine cmd;
    cmd.AddArg("prog");
    // Words that start with a quote would be passed through unquoted, so they get an x in front to
    // reach the quoting rules. The temporary string lives until AddArg returns, which keeps its
    // c_str() valid for the call.
    for (const std::string& w : words)
        cmd.AddArg(w.empty() || w[0] != '"' ? w.c_str() : ("x" + w).c_str());
    const std::vector<std::string> args = platform::CommandLineToArgs(cmd.Text());
    ASSERT_EQ(args.size(), words.size() + 1) << cmd.Text();
    for (size_t i = 0; i < words.size(); ++i) {
        // Repeats the x from above, so the comparison is with what was really added.
        const std::string want = words[i].empty() || words[i][0] != '"' ? words[i] : "x" + words[i];
        EXPECT_EQ(args[i + 1], want) << cmd.Text();
    }

    // ProcessArgs quotes only where needed, with the same rules.
    ProcessArgs pa;
    pa.AddArg("prog");
    // No x here: ProcessArgs must carry a leading quote through as data.
    for (const std::string& w : words)
        pa.AddArg(w.c_str());
    StrBuf text;
    const std::vector<std::string> back = platform::CommandLineToArgs(pa.ToText(text));
    EXPECT_EQ(std::vector<std::string>(back.begin() + 1, back.end()), words) << text.Text();
}

// What a real program receives, judged by python3.
TEST(ChildProcess, ArgumentsReachTheChild)
{
    // The last word would be expanded or cut at the semicolon if a shell handled the line on its
    // way to the child.
    const std::vector<std::string> words = {"two words", "", "trailing\\", "say \"hi\"", "a\\\\\"b", "$HOME;`id`"};
    CommandLine cmd;
    cmd.AddArg("python3");
    cmd.AddArg("-c");
    cmd.AddArg("import sys; print('|'.join(sys.argv[1:]))");
    std::string expect;
    for (size_t i = 0; i < words.size(); ++i) {
        cmd.AddArg(words[i].c_str());
        expect += (i ? "|" : "") + words[i];
    }
    const Exchanged r = RunPiped(cmd.Text());
    EXPECT_EQ(r.code, 0);
    // print ends its line with a newline, which the exchange removes, so none is expected.
    EXPECT_EQ(r.out, expect);
}

TEST(PipedChildProcess, ExchangesWithRealPrograms)
{
    // One mebibyte with a newline at every 97th byte. The last byte is made a newline as well, so
    // that it is known what the exchange strips from the end.
    std::string big(1 << 20, 'x');
    for (size_t i = 0; i < big.size(); i += 97)
        big[i] = '\n';
    big.back() = '\n';

    // More input than the pipes hold, echoed while it is written.
    Exchanged cat = RunPiped("cat", big);
    EXPECT_EQ(cat.code, 0);
    EXPECT_EQ(cat.out.size(), big.size() - 1);  // the final newline goes
    EXPECT_TRUE(cat.out == big.substr(0, big.size() - 1));

    // A child that writes a lot before it reads.
    Exchanged first = RunPiped("sh -c \"head -c 300000 /dev/zero; cat >/dev/null; echo done\"", big);
    EXPECT_EQ(first.code, 0);
    EXPECT_EQ(first.out, std::string(300000, '\0') + "done");

    // A child that fails without a word still gives the caller some text to show.
    Exchanged quiet = RunPiped("sh -c \"exit 3\"");
    EXPECT_EQ(quiet.code, 3);
    EXPECT_EQ(quiet.out, "no error message");

    // A CR before the final newline is removed together with it.
    EXPECT_EQ(RunPiped("printf \"x\\r\\n\"").out, "x");
    // What follows /C runs as a command line of its own, including the part after the semicolon,
    // whose exit code is the one returned. The next case shows that a small /c works too.
    EXPECT_EQ(RunPiped("cmd /C printf 'x\\r\\n'; exit 4").code, 4);
    EXPECT_EQ(RunPiped("cmd /c printf 'y\\r\\n'").out, "y");

    Exchanged zeros = RunPiped("head -c 100000 /dev/zero");
    EXPECT_EQ(zeros.code, 0);
    // With no newline at the end nothing is taken off, and the NUL bytes count as output.
    EXPECT_EQ(zeros.out, std::string(100000, '\0'));
}

TEST(PipedChildProcess, ChildThatIgnoresItsInput)
{
    // The write fails (no reader); the failure becomes output text and this
    // process is not killed by SIGPIPE.
    Exchanged r = RunPiped("sh -c \"exec 0<&-; echo out\"", std::string(1 << 20, 'z'));
    // The failed write leaves the Error clear, and the child's own exit code and output still come
    // through, with its text on the line after the message.
    EXPECT_FALSE(r.failed);
    EXPECT_EQ(r.code, 0);
    EXPECT_EQ(r.out.rfind("write: command: ", 0), 0u) << r.out;
    EXPECT_NE(r.out.find("\nout"), std::string::npos) << r.out;
}

TEST(PipedChildProcess, ReadLineWriteAndRead)
{
    PipedChildProcess child;
    Error e;
    int fds[2];
    child.StartWithPipes(StrView("sh -c \"read a; echo got $a; printf tail\""), ChildProcess::kHideWindow, fds, &e);
    // Gives the child object both descriptors. Reading and writing below go through it, so this
    // must come first.
    child.SetPipes(fds);
    ASSERT_FALSE(e.Test()) << FmtError(e);
    child.Write(StrView("hello\n"), &e);
    StrBuf line;
    // The result is the length with the newline: 9 letters and blanks plus 1.
    EXPECT_EQ(child.ReadLine(line, &e), 10);
    EXPECT_EQ(Text(line), "got hello\n");
    EXPECT_EQ(child.ReadLine(line, &e), 5);
    EXPECT_EQ(Text(line), "tail\n");  // the last line gets its newline
    EXPECT_EQ(child.ReadFd(), -1);
    // Reading on after the end gives a bare newline and a length of 1, not 0. A loop over lines
    // must therefore watch ReadFd for -1 and not the returned length.
    EXPECT_EQ(child.ReadLine(line, &e), 1);
    EXPECT_EQ(Text(line), "\n");
    char buf[8];
    EXPECT_EQ(child.Read(buf, sizeof(buf), &e, true), 0);
    EXPECT_EQ(child.WaitForExit(), 0);
    EXPECT_FALSE(e.Test());
    child.Write(StrView("late"), &e);  // the write end is closed
    EXPECT_TRUE(e.CheckId(MsgOs::Sys));
}

TEST(ChildProcess, WaitHasExitedAndTerminate)
{
    ChildProcess none;
    // An object that has started nothing counts as finished, with exit code 0, so waiting on it
    // returns at once.
    EXPECT_TRUE(none.HasExited(0));
    EXPECT_EQ(none.WaitForExit(), 0);

    PipedChildProcess child;
    Error e;
    int fds[2];
    // With its input pipe held open and nothing written, cat stays alive for as long as the test
    // needs.
    child.StartWithPipes(StrView("cat"), ChildProcess::kHideWindow, fds, &e);
    child.SetPipes(fds);
    ASSERT_FALSE(e.Test());
    EXPECT_FALSE(child.HasExited(0));
    EXPECT_FALSE(child.HasExited(20));
    child.Terminate();
    // Given time, as a process may need a moment to end after being told to.
    EXPECT_TRUE(child.HasExited(5000));
    // A terminated child reports 1, which a program that fails by itself may return too.
    EXPECT_EQ(child.WaitForExit(), 1);

    ChildProcess run;
    EXPECT_EQ(run.Run(StrView("sh -c \"exit 7\""), &e), 7);
    // 255 must come back as it is and not as -1, which Run uses for a child that could not be
    // started.
    EXPECT_EQ(run.Run(StrView("cmd /C exit 255"), &e), 255);
    EXPECT_FALSE(e.Test());
}

TEST(ChildProcess, StartFailures)
{
    ChildProcess child;
    Error e;
    EXPECT_EQ(child.Run(StrView("no-such-program-here --x"), &e), -1);
    EXPECT_TRUE(e.CheckId(MsgOs::Sys));
    EXPECT_EQ(FmtError(e).rfind("Execution Failed: no-such-program-here --x: ", 0), 0u) << FmtError(e);

    // A fresh Error for each attempt, so that one left from an earlier failure cannot satisfy the
    // check.
    Error e2;
    // Preset to 7 so that the -1 below proves StartWithPipes wrote it. Callers can then tell from
    // the descriptors that there is nothing to close.
    int fds[2] = {7, 7};
    child.StartWithPipes(StrView(""), ChildProcess::kHideWindow, fds, &e2);
    EXPECT_TRUE(e2.CheckId(MsgSupport::MissingCommand));
    EXPECT_EQ(fds[0], -1);

    Error e3;
    child.StartWithPipes(StrView("no-such-program-here"), 0, fds, &e3);
    EXPECT_TRUE(e3.CheckId(MsgOs::Sys));
    EXPECT_EQ(fds[0], -1);
    EXPECT_EQ(fds[1], -1);

    // Exchange on a failed start reports -1 and keeps the error.
    PipedChildProcess piped;
    StrBuf out;
    Error e4;
    EXPECT_EQ(piped.Run(StrView("no-such-program-here"), StrView("in"), out, &e4), -1);
    EXPECT_TRUE(e4.Test());
}

TEST(ChildProcess, LaunchOpensWithTheShell)
{
    // From here the shell calls are only noted down, so the test opens no browser or editor.
    platform::SetShellRecordOnly(true);
    platform::ClearShellCalls();
    ChildProcess doc;
    Error e;
    EXPECT_EQ(doc.Launch("https://example.invalid/help", &e), 0);
    EXPECT_FALSE(e.Test());
    const auto calls = platform::ShellCalls();
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].file, "https://example.invalid/help");
    // An empty verb asks the shell for the default action of the file or address.
    EXPECT_EQ(calls[0].verb, "");
    EXPECT_EQ(calls[0].show, SW_SHOWMAXIMIZED);
    EXPECT_EQ(calls[0].mask, 0u);
    EXPECT_TRUE(calls[0].comInitialized);

    // Makes the shell call fail as it does for a file type without a program. Launch then returns
    // 1 instead of 0, and the message names the file.
    platform::ArmFault("ShellExecuteExA", "", ERROR_NO_ASSOCIATION, 1);
    EXPECT_EQ(doc.Launch("C:\\doc.psd", &e), 1);
    EXPECT_EQ(FmtError(e).rfind("start: C:\\doc.psd: ", 0), 0u) << FmtError(e);
    // Faults and recording are shared by the whole test program and would otherwise carry over
    // into later tests.
    platform::DisarmFaults();
    platform::SetShellRecordOnly(false);
    platform::ClearShellCalls();
}
