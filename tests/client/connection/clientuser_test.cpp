// The ClientUser defaults: console output, messages and the edit file, and
// the user's editor, diff and merge programs, which a python3 child records
// exactly as it receives its arguments.
#include <gtest/gtest.h>

#include <cstdlib>

#include "client/connection/clientcommand.h"
#include "client/clienttestutil.h"
#include "platform/win32/shell.h"
#include "support/env/enviro.h"
#include "support/files/filesys.h"
#include "client/connection/msgs_client.h"
#include "support/base/strbufdict.h"

namespace {

using clienttest::RecordingUser;

// The base class's Message, Edit, Diff and Merge, with output recorded.
class DefaultUser : public ClientUser {
public:
    // Errors are logged with the prefix "error: " and informational output as its level character,
    // a colon and the text, so a test can tell which way a message went.
    std::vector<std::string> log;
    void HandleError(Error* err) override
    {
        StrBuf text;
        err->Fmt(text);
        log.push_back("error: " + std::string(text.Text()));
    }
    void OutputInfo(char level, const char* text) override { log.push_back(std::string(1, level) + ":" + text); }
};

// A program that writes its arguments, one per line, to the file named by
// REC_OUT, and exits with REC_STATUS (default 0).
class Recorder {
public:
    // Must be declared before out, whose initializer uses it: members are initialized in the order
    // of declaration.
    testlib::TempDir dir{'R'};
    std::string out = dir.HostPath("args.txt");

    Recorder()
    {
        // The script opens its file for appending and ends each call with a line "--". Several
        // runs therefore collect in one file and can still be told apart, and an argument split in
        // two would show as an extra line.
        testlib::WriteHostFile(dir.HostPath("rec.py"),
                               "import os, sys\n"
                               "with open(os.environ['REC_OUT'], 'a') as f:\n"
                               "    f.write('\\n'.join(sys.argv[1:]) + '\\n--\\n')\n");
        // The child process inherits this variable, which is how the script learns where to write.
        testlib::SetEnv("REC_OUT", out);
    }
    ~Recorder() { testlib::UnsetEnv("REC_OUT"); }
    // The setting that runs the recorder, followed by extra.
    std::string Program(const std::string& extra = "") const
    {
        return "python3 " + dir.HostPath("rec.py") + (extra.empty() ? "" : " " + extra);
    }
    std::string Calls() const { return testlib::ReadHostFile(out); }
};

// Sets an environment variable for the life of the object.
class EnvVar {
public:
    // Keeps the pointer and not a copy of the name, so the name must outlive the object; the
    // string literals used here do. The destructor unsets the variable and does not bring back a
    // former value.
    EnvVar(const char* name, const std::string& value) : name(name) { testlib::SetEnv(name, value); }
    ~EnvVar() { testlib::UnsetEnv(name); }

private:
    const char* name;
};

using clienttest::WrittenFile;

TEST(ClientUserDefaults, OutputStatLevelsAndSkippedNames)
{
    DefaultUser user;
    StrBufDict record;
    // func and specFormatted do not appear in the output. Of the rest, depotFile comes out at
    // level 1 and otherOpen at level 2, and an empty line at level 0 closes the record.
    record.SetVar("func", "client-FstatInfo");
    record.SetVar("depotFile", "//d/a");
    record.SetVar("otherOpen", "2");
    record.SetVar("specFormatted", "");
    user.OutputStat(&record);
    EXPECT_EQ(user.log, (std::vector<std::string>{"1:depotFile //d/a", "2:otherOpen 2", "0:"}));
    EXPECT_EQ(user.OutputStatPartial(&record), 0);
    EXPECT_EQ(user.CreateProgress(1, 1023), nullptr);
}

TEST(ClientUserDefaults, InformationalMessageGoesToOutputInfoWithItsGeneric)
{
    DefaultUser user;
    Error info;
    // The 4 in the code comes back as the level character '4' in the log. The second message, a
    // failure, goes to HandleError instead.
    info.Set(ErrorId{ErrorId::MakeCode(E_INFO, 0, 4, 7, 1), "all done"});
    user.Message(&info);
    Error failure;
    failure.Set(MsgClient::ConnectFailed);
    user.Message(&failure);
    EXPECT_EQ(user.log, (std::vector<std::string>{"4:all done", "error: Connect to server failed; check $TARNPORT."}));
}

TEST(ClientUserDefaults, EditFileFateIsDecidedByTheNextMessage)
{
    testlib::TempDir dir('E');
    // The program true succeeds without touching the file, so what happens to the file afterwards
    // is decided by the user object alone.
    EnvVar editor("TARNEDITOR", "true");
    Enviro env;
    // Severity alone does not settle the outcome: FormNotCorrected and ConnectFailed keep the
    // file, while FormError and an unrelated informational message let it be deleted.
    struct Case {
        ErrorId id;
        bool kept;
    } cases[] = {
        {MsgClient::FormNotCorrected, true},
        {ErrorId{ErrorId::MakeCode(E_INFO, 0, 0, 7, 2), "other info"}, false},
        {MsgClient::FormError, false},
        {MsgClient::ConnectFailed, true},
    };
    for (const Case& c : cases) {
        DefaultUser user;
        user.SetEnviro(&env);
        std::unique_ptr<FileSys> f = WrittenFile(dir, "spec.txt", FST_TEXT, "Spec:\n");
        // Edit has to take this mark over. If it stayed on the file object, f.reset() would delete
        // the file before the message that decides its fate arrives.
        f->MarkDeleteOnClose();
        Error e;
        user.Edit(f.get(), &e);
        EXPECT_FALSE(e.Test());
        f.reset();  // no longer deletes the file
        Error msg;
        msg.Set(c.id) << "client";
        user.Message(&msg);
        EXPECT_EQ(FileSys::Exists(dir.Win("spec.txt").c_str()), c.kept) << c.id.fmt;
        // The note about the kept file is part of the last logged text exactly when the file
        // survives.
        EXPECT_EQ(user.log.back().find("kept due to errors") != std::string::npos, c.kept) << c.id.fmt;
        // The path is forgotten after one message, so a later one cannot act on the same file
        // again.
        EXPECT_EQ(user.GetEditFile().Length(), 0);
    }
}

TEST(ClientUserDefaults, EditRunsTheEditorWithThePathAsOneArgument)
{
    testlib::TempDir dir('E');
    Recorder rec;
    EnvVar editor("TARNEDITOR", rec.Program());
    Enviro env;
    DefaultUser user;
    user.SetEnviro(&env);
    // The blank in the name is the point: pasted into a command line unquoted, the path would be
    // recorded as two lines. The FST_UNICODE type shows that Unicode text is accepted for editing.
    std::unique_ptr<FileSys> f = WrittenFile(dir, "my spec.txt", FST_UNICODE, "Spec:\n");
    Error e;
    user.Edit(f.get(), &e);
    EXPECT_FALSE(e.Test());
    EXPECT_EQ(rec.Calls(), dir.Win("my spec.txt") + "\n--\n");
}

TEST(ClientUserDefaults, EditRefusesBinaryFilesButRemembersThePath)
{
    testlib::TempDir dir('E');
    DefaultUser user;
    // No Enviro is given to the user here, as the refusal depends on the file's type and not on an
    // editor setting.
    std::unique_ptr<FileSys> f = WrittenFile(dir, "a.bin", FST_BINARY, "\x01\x02");
    Error e;
    user.Edit(f.get(), &e);
    StrBuf text;
    e.Fmt(text);
    EXPECT_EQ(std::string(text.Text()), dir.Win("a.bin") + " - can't edit this type of file!");
    // The path is remembered even though no editor ran.
    EXPECT_EQ(std::string(user.GetEditFile().Text()), dir.Win("a.bin"));
}

TEST(ClientUserDefaults, DiffProgramGetsPathsAndFlagsAsArguments)
{
    testlib::TempDir dir('D');
    Recorder rec;
    std::unique_ptr<FileSys> left = WrittenFile(dir, "left side.txt", FST_TEXT, "a\n");
    std::unique_ptr<FileSys> right = WrittenFile(dir, "right.txt", FST_TEXT, "b\n");
    {
        EnvVar diff("TARNDIFF", rec.Program("-q"));
        Enviro env;  // an Enviro keeps what it looked up: one per setting
        DefaultUser user;
        user.SetEnviro(&env);
        Error e;
        // The flags "du" become the single argument -du, placed after the setting's own -q and
        // before the two paths.
        user.Diff(left.get(), right.get(), 0, "du", &e);
        EXPECT_FALSE(e.Test());
    }
    {
        // A per-extension program wins over TARNDIFF.
        EnvVar diff("TARNDIFF", "never-run");
        // Both files end in .txt, so this setting applies. If TARNDIFF were used instead, the
        // recorder would not run and the second call would be absent from its file.
        EnvVar byExt("TARNDIFF.txt", rec.Program());
        Enviro env;
        DefaultUser user;
        user.SetEnviro(&env);
        Error e;
        // Empty flags add no argument, not even an empty one, so the second record begins with the
        // left path.
        user.Diff(left.get(), right.get(), 0, "", &e);
    }
    EXPECT_EQ(rec.Calls(), "-q\n-du\n" + dir.Win("left side.txt") + "\n" + dir.Win("right.txt") + "\n--\n" +
                               dir.Win("left side.txt") + "\n" + dir.Win("right.txt") + "\n--\n");
}

// Values from the server fill a template one argument each: blanks, quotes
// and shell characters in a name never split it or reach a shell.
TEST(ClientUserDefaults, TemplateValuesStayOneArgumentEach)
{
    testlib::TempDir dir('D');
    Recorder rec;
    Enviro env;
    // A template states where its values go, so the paths are not appended again at the end.
    // %leftName% is embedded in a larger argument, and %quote% groups the left path without
    // leaving quote characters in what the program receives.
    EnvVar diff("TARNDIFF", rec.Program("%diffFlag% --left=%leftName% %quote%%leftPath%%quote% %rightPath%"));
    std::unique_ptr<FileSys> left = WrittenFile(dir, "l.txt", FST_TEXT, "a\n");
    std::unique_ptr<FileSys> right = WrittenFile(dir, "r.txt", FST_TEXT, "b\n");
    StrBufDict message;
    // The double quote would end a quoted argument, and ;, & and $( ) would act in a shell. The
    // recorder must get the text unchanged and joined to --left=.
    message.SetVar("leftName", "//d/a b\"; rm -rf x & echo $(id)");
    DefaultUser user;
    user.SetEnviro(&env);
    // leftName is taken from this message, whereas the two paths come from the files passed to
    // Diff.
    user.SetClient(&message);
    Error e;
    user.Diff(left.get(), right.get(), 0, "c", &e);
    EXPECT_FALSE(e.Test());
    EXPECT_EQ(rec.Calls(), "-c\n--left=//d/a b\"; rm -rf x & echo $(id)\n" + dir.Win("l.txt") + "\n" +
                               dir.Win("r.txt") + "\n--\n");
}

TEST(ClientUserDefaults, MergeProgramAndTemplate)
{
    testlib::TempDir dir('M');
    Recorder rec;
    auto base = WrittenFile(dir, "base.txt", FST_TEXT, "a\n");
    auto theirs = WrittenFile(dir, "theirs.txt", FST_TEXT, "b\n");
    auto yours = WrittenFile(dir, "yours.txt", FST_TEXT, "c\n");
    auto result = WrittenFile(dir, "result.txt", FST_TEXT, "");
    DefaultUser user;
    {
        Enviro env;
        user.SetEnviro(&env);
        Error e;
        // With no program set, the merge reports NoMergeProgram and starts nothing, so the
        // recorder's file holds two calls at the end and not three.
        user.Merge(base.get(), theirs.get(), yours.get(), result.get(), &e);
        EXPECT_TRUE(e.CheckId(MsgClient::NoMergeProgram));
    }
    {
        EnvVar merge("TARNMERGE", rec.Program());
        Enviro env;
        user.SetEnviro(&env);
        Error e;
        // A setting without percent signs gets four paths appended in a fixed order: base, theirs,
        // yours, result.
        user.Merge(base.get(), theirs.get(), yours.get(), result.get(), &e);
        EXPECT_FALSE(e.Test());
    }
    {
        StrBufDict message;
        message.SetVar("theirName", "their file;x");
        user.SetClient(&message);
        // baseName is not in the message, so that placeholder vanishes without leaving an empty
        // argument. The other two give one argument each, although theirName holds a blank and a
        // semicolon.
        EnvVar merge("TARNMERGE", rec.Program("%resultPath% %theirName% %baseName%"));
        Enviro env;
        user.SetEnviro(&env);
        Error e;
        user.Merge(base.get(), theirs.get(), yours.get(), result.get(), &e);
    }
    EXPECT_EQ(rec.Calls(), dir.Win("base.txt") + "\n" + dir.Win("theirs.txt") + "\n" + dir.Win("yours.txt") + "\n" +
                               dir.Win("result.txt") + "\n--\n" + dir.Win("result.txt") + "\ntheir file;x\n--\n");
}

TEST(ClientUserDefaults, BinaryFilesWithoutProgramAreComparedByContent)
{
    testlib::TempDir dir('D');
    Enviro env;
    DefaultUser user;
    user.SetEnviro(&env);
    // The files a and b have the same length and differ in their second byte, while c repeats the
    // content of a under another name.
    auto a = WrittenFile(dir, "a", FST_BINARY, "\x01\x02");
    auto b = WrittenFile(dir, "b", FST_BINARY, "\x01\x03");
    auto same = WrittenFile(dir, "c", FST_BINARY, "\x01\x02");
    std::unique_ptr<FileSys> out(FileSys::Create(FST_BINARY));
    out->Set(StrView(dir.Win("out").c_str()));
    Error e;
    user.Diff(a.get(), b.get(), out.get(), 0, "", &e);
    EXPECT_FALSE(e.Test());
    EXPECT_EQ(testlib::ReadHostFile(dir.HostPath("out")), "(... files differ ...)\n");
    std::unique_ptr<FileSys> out2(FileSys::Create(FST_BINARY));
    out2->Set(StrView(dir.Win("out2").c_str()));
    user.Diff(a.get(), same.get(), out2.get(), 0, "", &e);
    // Equal files produce no output at all: the output file is not even created.
    EXPECT_FALSE(FileSys::Exists(dir.Win("out2").c_str()));
}

TEST(ClientUserDefaults, OpenUrlHandsTheAddressToTheShellAsOneTarget)
{
#ifdef _WIN32
    GTEST_SKIP() << "watches ShellExecute through the stand-in's record of its calls; on Windows it opens a browser";
#else
    // In this mode calls are recorded and nothing is opened. The switch belongs to the whole
    // process, so the test turns it off again at its end.
    platform::SetShellRecordOnly(true);
    platform::ClearShellCalls();
    Enviro env;
    DefaultUser user;
    user.SetEnviro(&env);
    const char* url = "https://example.com/a b?x=\"1\"&y=$(id)";
    user.OpenUrl(StrView(url));
    ASSERT_EQ(platform::ShellCalls().size(), 1u);
    // The address arrives unchanged as one target in spite of its blank, quotes, & and $( ).
    EXPECT_EQ(platform::ShellCalls()[0].file, url);
    EXPECT_EQ(user.log, std::vector<std::string>{std::string("error: Navigate to URL: ") + url});
    {
        // "No" turns the browser off, so the number of recorded calls stays at 1. The new Enviro
        // makes sure the setting is looked up afresh.
        EnvVar off("TARNUSEBROWSER", "No");
        Enviro fresh;
        user.SetEnviro(&fresh);
        user.OpenUrl(StrView("http://example.com"));
    }
    EXPECT_EQ(platform::ShellCalls().size(), 1u);
    platform::SetShellRecordOnly(false);
#endif
}

TEST(ClientUserDefaults, NullUserKeepsTheLastErrorOnly)
{
    // The error object belongs to the test and must outlive the user, which writes into it.
    Error kept;
    ClientUserNULL user(&kept);
    Error first;
    first.Set(MsgClient::ConnectFailed);
    user.Message(&first);
    Error second;
    second.Set(MsgClient::UnknownCharset) << "x";
    user.HandleError(&second);
    // The second error replaces the first instead of being added to it, whether it arrives through
    // Message or HandleError, so the count is 1.
    EXPECT_EQ(kept.GetErrorCount(), 1);
    EXPECT_TRUE(kept.CheckId(MsgClient::UnknownCharset));
    Error info;
    info.Set(MsgClient::NavigateToUrl) << "u";
    user.Message(&info);  // informational: dropped
    EXPECT_TRUE(kept.CheckId(MsgClient::UnknownCharset));
}

TEST(ClientCommand, TemplatesNeedEveryPercentClosedWithoutBlanks)
{
    // Percent signs are taken in pairs. "x %a%%b%" has two closed pairs and "x %% y" an empty one,
    // while "x %a" leaves its sign open and "%left Path%" has a blank inside.
    struct Case {
        const char* setting;
        bool isTemplate;
    } cases[] = {
        {"mydiff %leftPath% %rightPath%", true}, {"mydiff", false},       {"mydiff %left Path%", false},
        {"x %a", false},                         {"x %a%%b%", true},      {"x %% y", true},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ClientCommand::IsTemplate(c.setting), c.isTemplate) << c.setting;

    StrBufDict values;
    values.SetVar("a", "one two");
    StrBuf line;
    // Outside quotes, a value with a blank is put in quotes; inside quotes that are already there
    // it goes in bare. The two names without a value disappear along with the blanks before them,
    // so the line ends right after the last quote.
    ClientCommand::ExpandTemplate(line, "prog %a% \"x %a%\" %missing% %kept%", &values, false);
    EXPECT_STREQ(line.Text(), "prog \"one two\" \"x one two\"");
    line.Clear();
    // With true as the last argument, a name without a value stays in the line as written, so a
    // later pass can still fill it.
    ClientCommand::ExpandTemplate(line, "prog %kept%", &values, true);
    EXPECT_STREQ(line.Text(), "prog %kept%");
}

}  // namespace
