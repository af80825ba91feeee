// Every relay of the server's output, input and progress calls, over TCP
// against the scripted server, as the current user receives them.
#include <gtest/gtest.h>

#include <cstdlib>

#include "client/connection/clientapi.h"
#include "client/clienttestutil.h"
#include "support/files/filesys.h"

namespace {

using clienttest::RecordingUser;

using clienttest::InitKnownCharset;

// Leaves an edited file as it was, or rewrites it.
class EditingUser : public RecordingUser {
public:
    std::string replacement;  // empty: leave the text alone

    // Logs the call before touching the file, then rewrites it only when a replacement is set.
    // With an empty replacement the text stays as the server sent it and the answer has to say
    // "same"; a different text has to give "diff".
    void Edit(FileSys* file, Error* e) override
    {
        log.push_back("edit");
        if (!replacement.empty())
            file->WriteAll(StrView(replacement.c_str()), e);
    }
};

// One connection whose steps run in order: "send" is a call made to the client, "expect" an answer
// the client must give. The three client-FstatPartial calls build on each other, and
// client-FstatInfo ends the record by adding haveRev to the fields gathered so far. The hex data
// carries bytes that JSON text cannot hold as they are: e9 followed by c3 is not valid UTF-8, and
// with "trans" set to "no" it must arrive unconverted. For client-Ping the answer's desc stops at
// 1000000 bytes although fileSize asks for 5000000, and the unknown "extra" is not sent back.
const char* kRelayScript = R"({"connections": [[
    {"expect": "user-relay"},
    {"send": "client-Message", "error": {"messages": [{"severity": 1, "generic": 2, "subsystem": 7,
                                                       "subcode": 40, "fmt": "note %n%"}], "args": {"n": "one"}}},
    {"send": "client-HandleError", "vars": {"data": {"text-error": {"severity": 3, "generic": 1,
                                                     "messages": [["file %s missing", ["a.txt"]]]}}}},
    {"send": "client-OutputError", "vars": {"data": "just a warning", "warning": ""}},
    {"send": "client-OutputInfo", "vars": {"data": "deep", "level": "2"}},
    {"send": "client-OutputData", "vars": {"data": "plain"}},
    {"send": "client-OutputText", "vars": {"data": {"hex": "e9c3a90a"}, "trans": "no"}},
    {"send": "client-OutputBinary", "vars": {"data": {"hex": "00ff01"}}},
    {"send": "client-FstatPartial", "vars": {"depotFile": "//d/a"}},
    {"send": "client-FstatPartial", "vars": {"headRev": "2"}},
    {"send": "client-FstatPartial", "vars": {"headType": "binary"}},
    {"send": "client-FstatInfo", "vars": {"haveRev": "1"}},
    {"send": "client-ErrorPause", "vars": {"data": "wait here"}},
    {"send": "client-InputData", "vars": {"confirm": "ts-input", "tag": "t1"}},
    {"expect": "ts-input", "vars": {"data": "typed form", "tag": "t1", "confirm": "ts-input"}},
    {"send": "client-EditData", "vars": {"data": "spec text\n", "confirm": "ts-edit", "decline": "ts-no",
                                         "compare": ""}},
    {"expect": "ts-edit", "vars": {"compare": "same", "data": "spec text\n"}},
    {"send": "client-OpenUrl", "vars": {"url": "HTTPS://example.com/x"}},
    {"send": "client-OpenUrl", "vars": {"url": "file:///etc/passwd"}},
    {"send": "client-Progress", "vars": {"handle": "p", "type": "3", "desc": "copying", "units": "2",
                                         "total": "10"}},
    {"send": "client-Progress", "vars": {"handle": "p", "update": "4"}},
    {"send": "client-Progress", "vars": {"handle": "p", "done": "1"}},
    {"send": "client-Progress", "vars": {"handle": "q", "type": "1", "done": "0"}},
    {"send": "client-Ping", "vars": {"fileSize": "5000000", "value": "v", "token": "k", "extra": "x"}},
    {"expect": "dm-Ping", "vars": {"desc": {"pattern": "b{1000000}"}, "fileSize": "5000000", "value": "v",
                                   "token": "k", "extra": {"absent": true}, "tag": {"absent": true}}},
    {"release": {}}
]]})";

// Checks both directions of each relay: the user's log shows what the server's calls became, and
// the script's expect steps show what the client answered.
TEST(ClientRelays, EveryRelayReachesTheCurrentUser)
{
    clienttest::Scripted s(kRelayScript);
    testlib::TestServer& server = s.server;
    ClientApi api;
    InitKnownCharset(api);
    Error e;
    EditingUser user;
    // Has to equal the data of the ts-input step in the script, since what the user types is what
    // goes back to the server.
    user.input = "typed form";
    api.Run("relay", &user);

    // The order matters as much as the text. The binary entry needs its explicit length of 11, 8
    // for "binary: " and 3 for the data, because the first data byte is a NUL that would end a
    // plain literal. A "done" of 1 on the wire is logged as 2 and a "done" of 0 as 1, and each is
    // followed by the deletion of that progress object. The second URL leaves an error line and no
    // url line.
    const std::vector<std::string> expected = {
        "message 1: note one",
        "error: file a.txt missing",
        "outputError: just a warning",
        "info 2: deep",
        "info 0: plain",
        "text: \xe9\xc3\xa9\n",
        std::string("binary: \0\xff\x01", 11),
        "partial: depotFile=//d/a",
        "partial: depotFile=//d/a headRev=2",
        "partial: depotFile=//d/a headRev=2 headType=binary",
        "stat: depotFile=//d/a headRev=2 headType=binary haveRev=1",
        "pause: wait here",
        "edit",
        "url: HTTPS://example.com/x",
        "error: Can't navigate to URL: protocol must either be http or https!",
        "create progress 3",
        "desc copying 2",
        "total 10",
        "update 4",
        "done 2",
        "progress deleted",
        "create progress 1",
        "done 1",
        "progress deleted",
    };
    // Compares the whole log, so an extra, missing or reordered call fails the test too.
    EXPECT_EQ(user.log, expected);
    // The failed HandleError and the refused URL; the warning does not count.
    EXPECT_EQ(api.GetErrors(), 2);
    // Final gives 1 here although two errors were counted, so its result must not be read as the
    // number of errors.
    EXPECT_EQ(api.Final(&e), 1);
    EXPECT_TRUE(server.Verify());
}

// The counterpart of the "same" answer above: Edit replaces "old\n", so the client must send
// "diff" together with the new text, not the text it was given.
TEST(ClientRelays, EditDataAnswersDiffForAChangedText)
{
    clienttest::Scripted s(R"({"connections": [[
        {"expect": "user-edit"},
        {"send": "client-EditData", "vars": {"data": "old\n", "confirm": "ts-edit", "compare": ""}},
        {"expect": "ts-edit", "vars": {"compare": "diff", "data": "new text\n"}},
        {"release": {}}
    ]]})");
    testlib::TestServer& server = s.server;
    ClientApi api;
    InitKnownCharset(api);
    Error e;
    EditingUser user;
    user.replacement = "new text\n";
    api.Run("edit", &user);
    EXPECT_EQ(api.Final(&e), 0);
    EXPECT_TRUE(server.Verify());
}

}  // namespace

namespace {

// After a "saved" message with "zerosync", TARNZEROSYNC runs filled with the
// message's values, each value one argument and no shell in between.
TEST(ClientRelays, ZeroSyncRunsTheTemplateWithOneArgumentPerValue)
{
    testlib::TempDir work;
    // Writes every argument after the first to the file named by the first, one per line. A value
    // split at its spaces would therefore show up as additional lines.
    testlib::WriteHostFile(work.HostPath("rec.py"), "import sys\n"
                                                    "open(sys.argv[1], 'w').write('\\n'.join(sys.argv[2:]))\n");
    const std::string out = work.HostPath("args.txt");
    // %domainName% is filled from the arguments of the message and %zerosync% from the variable
    // sent beside it. The template is cut into arguments before the values go in, which is why the
    // spaces inside them do not separate anything.
    testlib::SetEnv("TARNZEROSYNC", "python3 " + work.HostPath("rec.py") + " " + out + " %domainName% %zerosync%");
    // Both values hold spaces and characters that a shell would act on, so they come out unchanged
    // only if no shell reads them.
    clienttest::Scripted s(R"({"connections": [[
        {"expect": "user-client"},
        {"send": "client-Message", "vars": {"zerosync": "sync $(id) & more"},
         "error": {"messages": [{"id": "MsgServer::DomainSaved"}],
                   "args": {"domainType": "Client", "domainName": "ws 1; rm -rf x"}}},
        {"release": {}}
    ]]})");
    testlib::TestServer& server = s.server;
    ClientApi api;
    InitKnownCharset(api);
    Error e;
    RecordingUser user;
    api.Run("client", &user);
    // Cleared as soon as the run is over, so that later tests in the same process do not start the
    // program.
    testlib::UnsetEnv("TARNZEROSYNC");
    EXPECT_EQ(user.log, std::vector<std::string>{"message 1: Client ws 1; rm -rf x saved."});
    // Two values give exactly two lines, with no newline at the end because join only puts one
    // between them. The file is read before Final, so the program must have finished by the time
    // Run returned.
    EXPECT_EQ(testlib::ReadHostFile(out), "ws 1; rm -rf x\nsync $(id) & more");
    EXPECT_EQ(api.Final(&e), 0);
    EXPECT_TRUE(server.Verify());
}

}  // namespace
