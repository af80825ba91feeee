// Server values on a line that cmd.exe parses: CreateProcess runs a batch
// file through cmd.exe, which reads & | < > in the rest of the line as
// operators, so a value quoted for the C run time alone can start a second
// command. The rule that refuses such values (ServerValues) is judged here
// against what cmd.exe really does: every value it refuses runs a second
// command or redirects, every value it lets through stays an argument.
#include <gtest/gtest.h>

#include <string>

#include "platform/win32/process.h"
#include "support/env/servervalues.h"
#include "tests/win32/conformance.h"

using conformance::TempFolder;
using conformance::Wide;
using conformance::WString;

namespace {

struct Outcome {
    BOOL started = FALSE;
    DWORD exitCode = 0;
    bool marker = false;  // marker.txt appeared in the folder
};

// The line a template "helper.bat %value%" gives: a value with no blank or
// quote is left as it is by the C run time's quoting.
std::string LineFor(const TempFolder& dir, const std::string& value)
{
    return "\"" + conformance::Narrow(dir.Path("helper.bat")) + "\" " + value;
}

Outcome RunLine(const TempFolder& dir, const std::string& line)
{
    Outcome run;
    STARTUPINFOW startup = {};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;  // none: cmd.exe echoes the batch's lines
    PROCESS_INFORMATION info = {};
    WString wide = Wide(line);
    const WString folder = dir.Path();
    run.started = CreateProcessW(nullptr, &wide[0], nullptr, nullptr, FALSE, 0, nullptr, folder.c_str(), &startup,
                                 &info);
    if (!run.started)
        return run;
    EXPECT_EQ(WaitForSingleObject(info.hProcess, 20000), WAIT_OBJECT_0);
    GetExitCodeProcess(info.hProcess, &run.exitCode);
    CloseHandle(info.hProcess);
    CloseHandle(info.hThread);
    const WString marker = dir.Path("marker.txt");
    run.marker = GetFileAttributesW(marker.c_str()) != INVALID_FILE_ATTRIBUTES;
    DeleteFileW(marker.c_str());
    return run;
}

TEST(CmdValues, ValuesTheRuleRefusesRunCommandsThroughABatchFile)
{
    TempFolder dir;
    // Silent and successful for cmd.exe and for the stand-in's shell alike.
    ASSERT_TRUE(conformance::WriteText(dir.Path("helper.bat"), "cd .\n"));
    ASSERT_TRUE(ServerValues::GoesThroughCmd(StrView(LineFor(dir, "x").c_str())));

    for (const char* value : {"realm&&echo x>marker.txt", "realm&echo x>marker.txt", "realm|echo x>marker.txt",
                              "realm>marker.txt"}) {
        SCOPED_TRACE(value);
        EXPECT_FALSE(ServerValues::SafeForCmd(StrView(value)));
        // Not refused, the line runs the value's own command.
        const Outcome run = RunLine(dir, LineFor(dir, value));
        ASSERT_TRUE(run.started) << GetLastError();
        EXPECT_TRUE(run.marker);
    }
    for (const char* value : {"realm-id", "user@example.com", "a.b_c:1/2", "x=y,z", "C:\\path\\file.txt"}) {
        SCOPED_TRACE(value);
        EXPECT_TRUE(ServerValues::SafeForCmd(StrView(value)));
        const Outcome run = RunLine(dir, LineFor(dir, value));
        ASSERT_TRUE(run.started) << GetLastError();
        EXPECT_FALSE(run.marker);
        EXPECT_EQ(run.exitCode, 0u);
    }
}

// Names of a batch file that Win32 opens as that file, and an unquoted
// path with a blank that CreateProcess finds by trying each text before a
// blank: each runs through cmd.exe, and the rule says so.
TEST(CmdValues, NameFormsOfABatchFileRunThroughCmd)
{
    TempFolder dir;
    ASSERT_TRUE(CreateDirectoryW(dir.Path("tool dir").c_str(), nullptr));
    ASSERT_TRUE(conformance::WriteText(dir.Path("helper.bat"), "cd .\n"));
    ASSERT_TRUE(conformance::WriteText(dir.Path("tool dir\\helper.bat"), "cd .\n"));
    ASSERT_TRUE(conformance::WriteText(dir.Path("UPPER.BAT"), "cd .\n"));
    const std::string folder = conformance::Narrow(dir.Path());
    const std::string value = " realm&echo x>marker.txt";
    for (const std::string& program : {"\"" + folder + "helper.bat.\"", "\"" + folder + "helper.bat \"",
                                       "\"" + folder + "UPPER.BAT\"", folder + "tool dir\\helper.bat"}) {
        SCOPED_TRACE(program);
        const std::string line = program + value;
        EXPECT_TRUE(ServerValues::GoesThroughCmd(StrView(line.c_str())));
        const Outcome run = RunLine(dir, line);
        ASSERT_TRUE(run.started) << GetLastError();
        EXPECT_TRUE(run.marker);
    }
    // Windows runs the file's content stream too; Wine has no streams.
    const std::string stream = "\"" + folder + "helper.bat::$DATA\"" + value;
    EXPECT_TRUE(ServerValues::GoesThroughCmd(StrView(stream.c_str())));
}

}  // namespace
