// The command object against the stateful test server: a host that keeps
// one document, and dialogs that answer as a test tells them and record
// what they were asked.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/win32/drives.h"
#include "plugin/commands/commanddialogs.h"
#include "plugin/commands/plugincommands.h"
#include "plugin/host/pluginhost.h"
#include "plugin/plugintest.h"
#include "testlib/testlib.h"
#include "testlib/testserver.h"

namespace plugintest {

inline std::string Utf8(const std::u16string& text)
{
    StrBuf out;
    WideToUtf8(reinterpret_cast<const WCHAR*>(text.c_str()), out);
    return out.Text();
}

// Expects a dialog whose result box (id 47001) is read into shown before OK.
inline void ExpectResultText(int templateId, std::string& shown)
{
    ui::ExpectDialog(templateId, {ui::Inspect([&shown](HWND dialog) {
                                      shown = Utf8(ui::WindowText(GetDlgItem(dialog, 47001)));
                                  }),
                                  ui::Click(IDOK)});
}

class FakeHost final : public PluginHost {
public:
    const WCHAR* GetApplicationName() override { return WIDE("Tarnlink-Photoshop"); }
    const WCHAR* GetPluginVersion() override { return WIDE("2026.1.304.3412.;"); }
    const WCHAR* GetTitle() override { return WIDE("Tarnlink - Photoshop."); }
    const WCHAR* GetHostVersion() override { return WIDE("Photoshop version: 25.0.0"); }
    int HasOpenDocument() override { return document.empty() ? 0 : 1; }
    bool GetCurrentDocumentPath(StrBuf& wide) override
    {
        if (document.empty())
            return false;
        Utf8ToWide(document.c_str(), wide);
        return true;
    }
    bool IsDocumentDirty() override
    {
        ++dirtyQuestions;
        return dirty;
    }
    int SaveDocument() override
    {
        ++saves;
        return 0;
    }
    int ReloadDocument() override
    {
        ++reloads;
        return 0;
    }
    void OpenDocument(const StrBuf& wide) override
    {
        StrBuf utf8;
        WideToUtf8(WideText(wide), utf8);
        opened.push_back(utf8.Text());
    }
    bool SupportsFileReferences() override { return false; }
    bool SupportsMultipleDocuments() override { return true; }
    HWND Window() override { return nullptr; }
    HINSTANCE ModuleInstance() override { return nullptr; }

    std::string document;  // Windows form, UTF-8; empty: none open
    bool dirty = false;
    int dirtyQuestions = 0;
    int saves = 0;
    int reloads = 0;
    std::vector<std::string> opened;
};

// Answers each question with what the test set, recording what was asked.
class FakeDialogs final : public CommandDialogs {
public:
    INT_PTR AskPassword(PluginCommands&, const WCHAR* user, const WCHAR* port, StrBuf& password) override
    {
        asked.push_back("password " + Utf8(user) + " " + Utf8(port));
        if (passwords.empty())
            return IDCANCEL;
        Utf8ToWide(passwords.front().c_str(), password);
        passwords.erase(passwords.begin());
        return IDOK;
    }
    INT_PTR AskResolve(PluginCommands&, int& choice) override
    {
        asked.push_back("resolve");
        choice = resolveChoice;
        return resolveChoice ? IDOK : IDCANCEL;
    }
    INT_PTR AskAddCheckIn(PluginCommands&) override
    {
        asked.push_back("add-check-in");
        return IDCANCEL;
    }
    INT_PTR AskNewerRevision(PluginCommands&, const WCHAR* name, const WCHAR* have, const WCHAR* head,
                             int& choice) override
    {
        asked.push_back("newer " + Utf8(name) + " " + Utf8(have) + " " + Utf8(head));
        choice = 0;
        return 0;
    }
    INT_PTR AskCheckIn(PluginCommands&, TarnwickConnection&, ResultList& form, const WCHAR* depotFile, int,
                       CheckInAnswers&) override
    {
        asked.push_back("check-in " + Utf8(depotFile));
        if (checkIn)
            checkIn(form);
        return IDCANCEL;
    }
    INT_PTR BrowseDepot(PluginCommands&, FileTypeFilterList&, StrBuf&) override
    {
        asked.push_back("browse");
        return IDCANCEL;
    }
    INT_PTR ShowHistory(PluginCommands&, ResultList& history, int& pressed, StrBuf&) override
    {
        asked.push_back("history");
        if (this->history)
            this->history(history);
        pressed = 0;
        return 0;
    }

    static std::string Utf8(const WCHAR* wide)
    {
        StrBuf text;
        WideToUtf8(wide ? wide : WIDE(""), text);
        return text.Text();
    }

    std::vector<std::string> asked;
    std::vector<std::string> passwords;
    int resolveChoice = 0;
    std::function<void(ResultList&)> checkIn;
    std::function<void(ResultList&)> history;
};

// A command object over the fake host, against a stateful test server
// whose workspace is drive W: (the current directory while it lives).
class CommandTest : public UiTest {
protected:
    void SetUp() override
    {
        UiTest::SetUp();
        server = std::make_unique<testlib::TestServer>(Options());
        platform::RegistryReload();
        // The client's own files in Windows form: a rooted host path would
        // be read on the workspace's drive.
        setenv("TARNTRUST", platform::WindowsPath(server->TrustFile()).c_str(), 1);
        setenv("TARNTICKETS", platform::WindowsPath(server->TicketsFile()).c_str(), 1);
        setenv("TARNENVIRO", platform::WindowsPath(server->EnviroFile()).c_str(), 1);
        SeedWorkspace();
        commands = std::make_unique<PluginCommands>(&host);
        commands->SetDialogs(&dialogs);
    }
    void TearDown() override
    {
        commands.reset();
        server.reset();
        UiTest::TearDown();
    }

    virtual testlib::TestServerOptions Options() { return {.args = {"--depot"}}; }
    // The client ws1 with its root at the workspace.
    virtual void SeedWorkspace()
    {
        Seed(R"({"clients": {"ws1": {"root": ")" + Escaped(server->Workspace().Win()) +
             R"(", "view": [["//depot/...", "//ws1/..."]]}}})");
    }

    void Seed(const std::string& state)
    {
        std::string line = R"({"op": "seed", "state": )" + state + "}";
        for (char& c : line)
            if (c == '\n')
                c = ' ';  // one control command per line
        std::string reply = server->Control(line);
        ASSERT_NE(reply.find("\"ok\": true"), std::string::npos) << reply;
    }

    // JSON text of a Windows path.
    static std::string Escaped(const std::string& text) { return testlib::JsonEscaped(text); }

    // How many commands of that name reached the server.
    int CommandsSeen(const std::string& name) const
    {
        std::string transcript = testlib::ReadHostFile(server->Dir().HostPath("transcript.jsonl"));
        std::string needle = "\"func\": \"user-" + name + "\"";
        int count = 0;
        for (std::size_t at = transcript.find(needle); at != std::string::npos; at = transcript.find(needle, at + 1))
            ++count;
        return count;
    }

    std::string Last(const std::vector<ui::MessageBoxRecord>& boxes) const
    {
        if (boxes.empty())
            return "(none)";
        StrBuf text;
        WideToUtf8(reinterpret_cast<const WCHAR*>(boxes.back().text.c_str()), text);
        return text.Text();
    }

    FakeHost host;
    FakeDialogs dialogs;
    std::unique_ptr<testlib::TestServer> server;
    std::unique_ptr<PluginCommands> commands;
};

}  // namespace plugintest
