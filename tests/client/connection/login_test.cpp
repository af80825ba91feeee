// Logging in against the stateful test server: the login prompt, the
// challenge of every command, tickets in the ticket file, the pre-ticket
// password call and single sign-on. The server checks every digest chain
// with python3's hashlib; the client must match it at each protocol level.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "client/connection/client.h"
#include "client/connection/clientapi.h"
#include "client/connection/clientsso.h"
#include "client/clienttestutil.h"
#include "client/statefuldepot.h"
#include "support/base/debug.h"
#include "support/env/enviro.h"
#include "support/base/strdict.h"

namespace {

using clienttest::AnsweringUser;
using Depot = clienttest::StatefulDepot;

const char kUnset[] = "Tarn password (TARNPASSWD) invalid or unset.";

bool Contains(const std::string& text, const std::string& part)
{
    return text.find(part) != std::string::npos;
}

std::string PyMd5(const std::string& text)
{
    return testlib::RunTool("python3 -c 'import hashlib,sys; "
                            "print(hashlib.md5(sys.stdin.buffer.read()).hexdigest().upper(), end=\"\")'",
                            text)
        .out;
}

// A command that needs the user's password or ticket.
int RunOpened(Depot& depot, AnsweringUser& user)
{
    return depot.Run(user, "opened");
}

std::string TicketLine(Depot& depot, const std::string& user)
{
    return depot.server.Port() + "=" + user + ":";
}

struct LoginCase {
    int level;
    const char* prompt;  // how the server asks: "digest" or "mangle"
    bool maskTicket;
};

class Login : public testing::TestWithParam<LoginCase> {};

TEST_P(Login, TicketFromLoginServesLaterCommandsUntilLogout)
{
    const LoginCase& c = GetParam();
    Depot depot;
    depot.SetLevel(c.level);
    depot.Seed({{"users", {{"alice", {{"password", "Sesame 17"}}}}},
                {"settings", {{"loginPrompt", c.prompt}, {"maskTicket", c.maskTicket}}}});

    AnsweringUser before;
    EXPECT_EQ(RunOpened(depot, before), 1);
    EXPECT_TRUE(Contains(before.Text(), kUnset)) << before.Text();

    AnsweringUser login;
    login.answer = "Sesame 17";
    EXPECT_EQ(depot.Run(login, "login"), 0) << login.Text();
    ASSERT_EQ(login.questions.size(), 1u);
    EXPECT_EQ(login.questions[0], "Enter password:  [noecho]");
    EXPECT_TRUE(Contains(login.Text(), "User alice logged in.")) << login.Text();

    auto tickets = depot.State()["users"]["alice"]["tickets"];
    ASSERT_EQ(tickets.size(), 1u);
    const std::string ticket = tickets.begin().key();
    const std::string file = testlib::ReadHostFile(depot.server.TicketsFile());
    EXPECT_TRUE(Contains(file, TicketLine(depot, "alice") + ticket)) << file;

    AnsweringUser after;
    EXPECT_EQ(RunOpened(depot, after), 0) << after.Text();

    AnsweringUser logout;
    EXPECT_EQ(depot.Run(logout, "logout"), 0) << logout.Text();
    EXPECT_FALSE(Contains(testlib::ReadHostFile(depot.server.TicketsFile()), ticket));
    AnsweringUser gone;
    EXPECT_EQ(RunOpened(depot, gone), 1);
    EXPECT_TRUE(Contains(gone.Text(), kUnset)) << gone.Text();
}

INSTANTIATE_TEST_SUITE_P(Levels, Login,
                         testing::Values(LoginCase{19, "digest", false}, LoginCase{20, "digest", true},
                                         LoginCase{28, "digest", false}, LoginCase{29, "digest", true},
                                         LoginCase{54, "digest", true}, LoginCase{19, "mangle", false},
                                         LoginCase{20, "mangle", false}, LoginCase{29, "mangle", false},
                                         LoginCase{54, "mangle", false}));

TEST(Login, WrongPasswordIsRefusedAndNoTicketIsWritten)
{
    Depot depot;
    depot.Seed({{"users", {{"alice", {{"password", "right"}}}}}});
    AnsweringUser login;
    login.answer = "wrong";
    EXPECT_EQ(depot.Run(login, "login"), 1);
    EXPECT_TRUE(Contains(login.Text(), "Password invalid.")) << login.Text();
    EXPECT_FALSE(Contains(testlib::ReadHostFile(depot.server.TicketsFile()), TicketLine(depot, "alice")));
}

// The challenge of every command, answered from the password as set, as
// TARNPASSWD gives it, or from a stale ticket with the password as second
// answer.
struct ChallengeCase {
    int level;
    const char* how;  // "set", "env", "env-digest", "stale-ticket", "wrong", "none"
    bool accepted;
};

class Challenge : public testing::TestWithParam<ChallengeCase> {};

TEST_P(Challenge, AnswersFromThePasswordItHolds)
{
    const ChallengeCase& c = GetParam();
    Depot depot;
    depot.SetLevel(c.level);
    depot.Seed({{"users", {{"alice", {{"password", "Open Sesame"}}}}}});
    const std::string how = c.how;
    if (how == "env")
        testlib::SetEnv("TARNPASSWD", "Open Sesame");
    if (how == "env-digest")
        testlib::SetEnv("TARNPASSWD", PyMd5("Open Sesame"));
    if (how == "stale-ticket")
        testlib::WriteHostFile(depot.server.TicketsFile(),
                               TicketLine(depot, "alice") + "0123456789ABCDEF0123456789ABCDEF\n");

    AnsweringUser user;
    const int failed = depot.Run(user, "opened", {}, [&](ClientApi& api) {
        if (how == "set" || how == "stale-ticket")
            api.SetPassword("Open Sesame");
        if (how == "wrong")
            api.SetPassword("Open Sesame!");
    });
    testlib::UnsetEnv("TARNPASSWD");
    EXPECT_EQ(failed, c.accepted ? 0 : 1) << user.Text();
    EXPECT_EQ(Contains(user.Text(), kUnset), !c.accepted) << user.Text();
}

INSTANTIATE_TEST_SUITE_P(Levels, Challenge,
                         testing::Values(ChallengeCase{28, "set", true}, ChallengeCase{29, "set", true},
                                         ChallengeCase{54, "env", true}, ChallengeCase{28, "env-digest", true},
                                         ChallengeCase{54, "env-digest", true},
                                         ChallengeCase{54, "stale-ticket", true}, ChallengeCase{29, "wrong", false},
                                         ChallengeCase{54, "none", false}));

TEST(Login, PasswordChangeBeforeTicketsIsStoredAsTarnpasswd)
{
    Depot depot;
    depot.SetLevel(17);
    depot.Seed({{"users", {{"alice", {{"password", "old one"}}}}}});
    const std::string newDigest = PyMd5("new one");

    int question = 0;
    struct Answers : AnsweringUser {
        int* asked;
        void Prompt(const StrPtr& msg, StrBuf& response, int noEcho, int o, Error* e) override
        {
            AnsweringUser::Prompt(msg, response, noEcho, o, e);
            response.Set((*asked)++ == 0 ? "old one" : "new one");
        }
    } answers;
    answers.asked = &question;
    EXPECT_EQ(depot.Run(answers, "passwd", {}, [](ClientApi& api) { api.SetPassword("old one"); }), 0)
        << answers.Text();
    EXPECT_EQ(question, 3);
    EXPECT_EQ(depot.State()["users"]["alice"]["password"], newDigest);
    // Stored (sealed) in the user's registry ...
    Enviro enviro;
    const char* stored = enviro.Get("TARNPASSWD");
    EXPECT_EQ(std::string(stored ? stored : ""), newDigest);

    // ... where it answers the next challenge.
    AnsweringUser later;
    EXPECT_EQ(RunOpened(depot, later), 0) << later.Text();
    Error e;
    enviro.Set("TARNPASSWD", "", &e);
    EXPECT_FALSE(e.Test());
}

TEST(Login, TracesShowNoPasswordTicketOrAnswer)
{
    struct Capture : DebugSink {
        std::string text;
        Capture()
        {
            DebugOutput::SetThreadLevel(DT_RPC, 9);
            DebugOutput::SetThreadSink(this);
        }
        ~Capture() override
        {
            DebugOutput::SetThreadSink(nullptr);
            DebugOutput::SetThreadLevel(DT_RPC, -1);
        }
        void Flush(const StrPtr& t) override { text.append(t.Text(), t.Length()); }
    };
    Depot depot;
    depot.Seed({{"users", {{"alice", {{"password", "Hush 42"}}}}}, {"settings", {{"maskTicket", true}}}});
    std::string trace;
    {
        Capture capture;
        AnsweringUser login;
        login.answer = "Hush 42";
        EXPECT_EQ(depot.Run(login, "login"), 0) << login.Text();
        AnsweringUser after;
        EXPECT_EQ(RunOpened(depot, after), 0) << after.Text();
        trace = capture.text;
    }
    const std::string ticket = depot.State()["users"]["alice"]["tickets"].begin().key();
    ASSERT_TRUE(Contains(trace, "RpcSendBuffer data = ***")) << trace;  // the traced answer, hidden
    EXPECT_FALSE(Contains(trace, ticket)) << trace;
    EXPECT_FALSE(Contains(trace, "Hush 42"));
    EXPECT_FALSE(Contains(trace, PyMd5("Hush 42")));
    EXPECT_TRUE(Contains(trace, "token = ***")) << trace;
}

// The client's password and the answer it keeps for "noprompt" are wiped
// when replaced or forgotten (the allocation stays, so it can be read).
TEST(Login, ReplacedPasswordsAndForgottenAnswersAreWiped)
{
    auto expectWiped = [](const char* bytes, int from, int to) {
        for (int i = from; i < to; ++i)
            ASSERT_EQ(bytes[i], 0) << "byte " << i;
    };
    ClientApi api;
    api.SetPassword("hunter2-hunter2");
    const char* asSet = api.GetPasswordAsSet().Text();
    api.SetPassword("x");
    ASSERT_EQ(api.GetPasswordAsSet().Text(), asSet);
    expectWiped(asSet, 2, 15);

    Client* client = api.GetClientObject();
    client->lastPromptAnswer.Set("open sesame");
    const char* answer = client->lastPromptAnswer.Text();
    client->ForgetSecrets();
    expectWiped(answer, 0, 11);
}

// Single sign-on, from the caller's handler or from TARNLOGINSSO.
class FixedSSO : public SSOHandler {
public:
    FixedSSO(int code, const char* credential) : code(code), credential(credential) {}
    int Authorize(StrDict& vars, int maxLength, StrBuf& result) override
    {
        EXPECT_EQ(maxLength, 131072);
        EXPECT_TRUE(vars.GetVar("TARNPORT"));
        EXPECT_TRUE(vars.GetVar("data"));
        EXPECT_FALSE(vars.GetVar("confirm"));
        result.Set(credential);
        return code;
    }

private:
    int code;
    const char* credential;
};

struct SSOCase {
    int level;
    int code;  // the handler's answer; -1: no handler
    const char* loginSSO;  // TARNLOGINSSO template, "" for unset; %s is the script
    const char* expected;  // text in the output
    int failed;
};

class SignOn : public testing::TestWithParam<SSOCase> {};

TEST_P(SignOn, ReplyReachesTheServer)
{
    const SSOCase& c = GetParam();
    Depot depot;
    depot.SetLevel(c.level);
    // The expected credential: the handler's, or what the script makes of
    // its arguments and its standard input.
    depot.Seed({{"users", {{"alice", nlohmann::json::object()}}},
                {"settings", {{"ssoUsers", {{"alice", c.code >= 0 ? "handler-cred" : "alice|--realm test|32"}}}}}});
    const std::string script = depot.server.Dir().HostPath("sso.py");
    testlib::WriteHostFile(script,
                           "import sys\n"
                           "data = sys.stdin.read()\n"
                           "print('|'.join(sys.argv[1:] + [str(len(data))]), end='')\n");
    std::string setting = c.loginSSO;
    if (size_t at = setting.find("%s"); at != std::string::npos)
        setting.replace(at, 2, script);
    if (!setting.empty())
        testlib::SetEnv("TARNLOGINSSO", setting);

    AnsweringUser user;
    if (c.code >= 0)
        user.SetSSOHandler(new FixedSSO(c.code, "handler-cred"));
    EXPECT_EQ(depot.Run(user, "login"), c.failed) << user.Text();
    testlib::UnsetEnv("TARNLOGINSSO");
    EXPECT_TRUE(Contains(user.Text(), c.expected)) << user.Text();
    EXPECT_EQ(depot.State()["users"]["alice"]["tickets"].size(), c.failed ? 0u : 1u);
}

INSTANTIATE_TEST_SUITE_P(
    Kinds, SignOn,
    testing::Values(SSOCase{54, SSOHandler::PASS, "", "User alice logged in.", 0},
                    SSOCase{54, SSOHandler::FAIL, "", "Single sign-on failed: handler-cred", 1},
                    SSOCase{54, SSOHandler::UNSET, "", "set TARNLOGINSSO", 1},
                    SSOCase{54, -1, "", "set TARNLOGINSSO", 1},
                    SSOCase{46, SSOHandler::EXIT, "", "aborted by the client", 1},
                    SSOCase{45, SSOHandler::EXIT, "", "Single sign-on failed: Client aborted SSO", 1},
                    // Not handled by the handler: TARNLOGINSSO decides.
                    SSOCase{54, SSOHandler::NOT_HANDLED, "", "set TARNLOGINSSO", 1},
                    // Each server value is one argument; "data" goes to standard input.
                    SSOCase{54, -1, "python3 %s %user% %ssoArgs%", "User alice logged in.", 0},
                    // A template naming %data% gets no standard input.
                    SSOCase{54, -1, "python3 %s %user% %ssoArgs% %data%", "Single sign-on failed: alice|--realm test|", 1},
                    SSOCase{54, -1, "python3 -c \"import sys; sys.exit(3)\"", "Single sign-on failed", 1}));

// The prompt's answer forms and what "client-SetPassword" keeps, against a
// scripted server that sends exactly these calls.
TEST(LoginScript, PromptAnswersAndStoredTickets)
{
    clienttest::Scripted s(R"({"connections": [[{"expect": "user-login"},
        {"send": "client-Prompt", "vars": {"data": "Enter Password: ", "confirm": "ts-1"}},
        {"expect": "ts-1", "vars": {"data": {"md5": "Sesame 17"}}},
        {"send": "client-Prompt", "vars": {"data": "Your name? ", "confirm": "ts-2"}},
        {"expect": "ts-2", "vars": {"data": "Sesame 17"}},
        {"send": "client-Prompt", "vars": {"data": "Again? ", "confirm": "ts-3", "noprompt": ""}},
        {"expect": "ts-3", "vars": {"data": "Sesame 17"}},
        {"send": "client-OpenUrl", "vars": {"url": "ftp://example.com/"}},
        {"send": "client-Prompt", "vars": {"data": "Again? ", "confirm": "ts-4", "noprompt": ""}},
        {"expect": "ts-4", "vars": {"data": ""}},
        {"send": "client-SetPassword", "vars": {"data": "T1", "data2": "login", "user": "alice"}},
        {"send": "client-SetPassword", "vars": {"data": "T2", "data2": "login", "user": "alice",
                                                "serverAddress": "other:1666"}},
        {"send": "client-SetPassword", "vars": {"data": "T3", "output": ""}},
        {"send": "client-SetPassword", "vars": {"data": "", "data2": "logout", "user": "alice"}},
        {"barrier": {}},
        {"release": {}}]]})");
    AnsweringUser user;
    user.answer = "Sesame 17";
    ASSERT_NO_FATAL_FAILURE(clienttest::RunOnce("login", user));
    EXPECT_TRUE(s.server.Verify()) << s.server.Log();

    // Asked twice: the stored answer served the first "noprompt"; after the
    // reported error there was none left to serve the second.
    EXPECT_EQ(user.questions, (std::vector<std::string>{"Enter Password: ", "Your name? "}));
    EXPECT_TRUE(Contains(user.Text(), "error: Can't navigate to URL")) << user.Text();
    // "output" shows the ticket and stores nothing; a logout without the
    // server's address removes only the entry of the configured port.
    EXPECT_TRUE(Contains(user.Text(), "message 1: T3\n")) << user.Text();
    // A ticket for another address that has no entry here is kept under the
    // port: no entry that a later connection to that address would answer
    // with is made. So the logout removed it.
    EXPECT_EQ(testlib::ReadHostFile(s.server.TicketsFile()), "");
}

// Issue 45: a question sent as a message (no "data") reaches the user
// formatted, in unicode mode through the lossy view of its variables, which
// once went before the question was copied out of it.
TEST(LoginScript, QuestionSentAsAMessageInEveryMode)
{
    const std::string ask = R"({"expect": "user-login"},
        {"send": "client-Prompt", "vars": {"code0": "1090519040", "fmt0": "Name for %text%? ", "text": "zoë",
                                           "confirm": "ts-1"}},
        {"expect": "ts-1", "vars": {"data": "Zoë Q"}},
        {"release": {}})";
    clienttest::Scripted s(R"({"connections": [[)" + ask + "], [" + ask + "]]}");
    for (const char* charset : {"utf8", "none"}) {
        SCOPED_TRACE(charset);
        AnsweringUser user;
        user.answer = "Zoë Q";
        ClientApi api;
        api.SetCharset(charset);
        Error e;
        api.Init(&e);
        ASSERT_FALSE(e.Test()) << testlib::ErrorText(e);
        api.Run("login", &user);
        api.Final(&e);
        EXPECT_EQ(user.questions, std::vector<std::string>{"Name for zoë? "}) << user.Text();
    }
    EXPECT_TRUE(s.server.Verify()) << s.server.Log();
}

// A server reached on this port relays another server's challenge and names
// that server's address: the ticket kept there answers only when it was
// written over this port, and "client-SetPassword" changes only this port's
// entries or one paired with it.
TEST(LoginScript, TicketOfAnotherAddressServesOnlyThePortItWasWrittenOver)
{
    const std::string real = "realserver.example:1666";
    const std::string ticket = "0123456789ABCDEF0123456789ABCDEF";
    struct Case {
        const char* via;  // the pairing line after the stored entry: "" none, "PORT" this port
        const char* call;  // what the server then asks: "login" (ticket EVIL) or "logout"
        bool answered;
        const char* after;  // the file afterwards; R is the stored entry, PORT this port
    } cases[] = {
        {"", "login", false, "R=alice:T\r\nPORT=alice:EVIL\r\n"},
        {"", "logout", false, "R=alice:T\r\n"},
        {"10.9.8.7:1666", "login", false, "R=alice:T\r\n#via 10.9.8.7:1666\r\nPORT=alice:EVIL\r\n"},
        {"PORT", "login", true, "R=alice:EVIL\r\n#via PORT\r\n"},
        {"PORT", "logout", true, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.via) + " " + c.call);
        const bool login = std::string(c.call) == "login";
        const std::string answer = c.answered ? PyMd5("C0FFEE" + ticket) : "";
        clienttest::Scripted s(R"({"protocol": {"server2": "20"}, "connections": [[{"expect": "user-opened"},
            {"send": "client-Crypto", "vars": {"token": "C0FFEE", "user": "alice", "confirm": "ts-c",
                                               "serverAddress": ")" + real + R"("}},
            {"expect": "ts-c", "vars": {"token": ")" + answer + R"("}},
            {"send": "client-SetPassword", "vars": {"data": ")" + (login ? "EVIL" : "") + R"(", "data2": ")" +
                               c.call + R"(", "user": "alice", "serverAddress": ")" + real + R"("}},
            {"release": {}}]]})");
        auto expand = [&](std::string text) {
            for (auto [from, to] : {std::pair<std::string, std::string>{"PORT", s.server.Port()}, {"R=", real + "="},
                                    {"=alice:T\r", "=alice:" + ticket + "\r"}})
                for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
                    text.replace(at, from.size(), to);
            return text;
        };
        const std::string via = *c.via ? "#via " + std::string(c.via) + "\r\n" : "";
        testlib::WriteHostFile(s.server.TicketsFile(), expand("R=alice:T\r\n" + via));

        AnsweringUser user;
        ASSERT_NO_FATAL_FAILURE(clienttest::RunOnce("opened", user));
        EXPECT_TRUE(s.server.Verify()) << s.server.Log();
        EXPECT_EQ(testlib::ReadHostFile(s.server.TicketsFile()), expand(c.after));
    }
}

}  // namespace
