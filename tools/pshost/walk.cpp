// tarn-walk: a user's walk through the plug-in, for `make demo`. It loads the
// plug-in library in the stand-in host and, against the stateful test server
// that scripts/demo started, adds a document, checks it in, checks it out and
// locks it, checks it in again, views its history and an older revision,
// syncs that revision, undoes a change and logs in again after the ticket
// expired. Every step prints the dialogs and message boxes it showed and the
// state it left, and is checked against the files on disk and the server's
// own state. Exits 0 only when every step did what it should; it stops at the
// first step that did not, since the later ones build on it.
//
//   tarn-walk --library LIB --work DIR --workspace DIR --pictures DIR
//             --control-fd N --reply-fd N --password TEXT
//
// scripts/demo maps the workspace folder to drive W: (TARNLINK_DRIVES) and
// hands over the server's control channel; the walk sets the client's
// settings itself, with its trust, ticket and environment files in DIR.
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "platform/win32/drives.h"
#include "platform/ui/uitest.h"
#include "tools/pshost/pshost.h"

namespace ui = platform::ui;
using nlohmann::json;

namespace {

// Menu command ids and dialog templates, as the plug-in's menu and resources name them.
enum : int {
    MenuAdd = 24550,
    MenuCheckOut = 24551,
    MenuCheckIn = 24552,
    MenuUndo = 24554,
    MenuConnectionInfo = 24559,
    MenuFileHistory = 24565,
    MenuOptions = 24561,
    MenuOpenFrom = 24564,
    DialogConfirmation = 2000,
    DialogNewerRevision = 2004,
    DialogFileHistory = 2023,
    DialogResult = 2026,
    DialogCheckIn = 2027,
    DialogPassword = 2031,
    DialogAddCheckIn = 2032,
    DialogOptions = 2033,
    DialogOpenFrom = 2007,
    OpenFromLookIn = 47021,
    OpenFromList = 47015,
    CheckInDescription = 47002,
    PasswordBox = 47064,
    HistoryList = 47022,
    HistoryView = 47025,
    HistorySync = 47028,
    ResultBox = 47001,
};

const char kDepotFile[] = "//depot/art/poster.psd";
const char kDocument[] = "W:\\art\\poster.psd";
const std::string kFirst = "8BPS poster, first version\n";
const std::string kSecond = "8BPS poster, second version with the title in red\n";

struct Options {
    std::string library, work, workspace, pictures, password;
    int controlFd = -1, replyFd = -1;
};

std::string ReadFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return in ? out.str() : std::string("(unreadable)");
}

void WriteFile(const std::string& path, const std::string& bytes)
{
    std::error_code ignored;  // a file not there yet has no mode to change
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    std::filesystem::permissions(path, std::filesystem::perms::owner_write, std::filesystem::perm_options::add,
                                 ignored);
    std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
}

bool ReadOnly(const std::string& path)
{
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && !(st.st_mode & S_IWUSR);
}

std::string Base64(const std::string& bytes)
{
    static const char digits[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    std::size_t i = 0;
    for (; i + 2 < bytes.size(); i += 3) {
        unsigned v = (unsigned char)bytes[i] << 16 | (unsigned char)bytes[i + 1] << 8 | (unsigned char)bytes[i + 2];
        out += {digits[v >> 18], digits[v >> 12 & 63], digits[v >> 6 & 63], digits[v & 63]};
    }
    if (i + 1 == bytes.size()) {
        unsigned v = (unsigned char)bytes[i] << 16;
        out += {digits[v >> 18], digits[v >> 12 & 63], '=', '='};
    } else if (i + 2 == bytes.size()) {
        unsigned v = (unsigned char)bytes[i] << 16 | (unsigned char)bytes[i + 1] << 8;
        out += {digits[v >> 18], digits[v >> 12 & 63], digits[v >> 6 & 63], '='};
    }
    return out;
}

std::string Utf8(const std::u16string& text)
{
    std::string out;
    for (char16_t c : text) {
        if (c < 0x80) {
            out += static_cast<char>(c);
        } else if (c < 0x800) {
            out += static_cast<char>(0xC0 | c >> 6);
            out += static_cast<char>(0x80 | (c & 63));
        } else {
            out += static_cast<char>(0xE0 | c >> 12);
            out += static_cast<char>(0x80 | (c >> 6 & 63));
            out += static_cast<char>(0x80 | (c & 63));
        }
    }
    return out;
}

// The test server's control channel: one JSON line each way.
class Control {
public:
    Control(int out, int in) : out(out), in(in) {}

    json Ask(const json& request)
    {
        std::string line = request.dump() + "\n";
        if (::write(out, line.data(), line.size()) != static_cast<ssize_t>(line.size()))
            return json{{"ok", false}, {"error", "control channel closed"}};
        std::string reply;
        char c;
        while (::read(in, &c, 1) == 1 && c != '\n')
            reply += c;
        return json::parse(reply, nullptr, false);
    }

private:
    int out, in;
};

class Walk {
public:
    explicit Walk(const Options& options) : options(options), control(options.controlFd, options.replyFd) {}

    int Run();

private:
    // One step: expectations queued, an action, then checks. False when any
    // check failed or the interface showed something the step did not expect.
    bool Step(const std::string& title, const std::function<void()>& act, const std::function<void()>& check);
    void Check(bool ok, const std::string& what);
    void Menu(int id);
    void Show(const std::string& label, const std::string& value) { std::printf("    %s: %s\n", label.c_str(), value.c_str()); }

    json Depot() { return control.Ask({{"op", "dump"}})["state"]; }
    json Revisions() { return Depot()["files"].value(kDepotFile, json::array()); }
    json Opened()
    {
        json depot = Depot();  // kept: the loop reads inside it
        for (const json& o : depot["opened"])
            if (o["depotFile"] == kDepotFile && o["client"] == "demo-ws")
                return o;
        return nullptr;
    }
    std::string DocumentFile() const { return options.workspace + "/art/poster.psd"; }
    void ShowFileState();
    ui::Action TypePassword() const
    {
        return ui::Type(PasswordBox, std::u16string(options.password.begin(), options.password.end()));
    }

    Options options;
    Control control;
    pshost::Host host;
    bool stepFailed = false;
    std::vector<std::string> shown;
};

void Walk::Check(bool ok, const std::string& what)
{
    std::printf("  %s %s\n", ok ? "ok:    " : "FAILED:", what.c_str());
    if (!ok)
        stepFailed = true;
}

void Walk::Menu(int id)
{
    HWND window = nullptr;
    for (HWND w : ui::TopLevelWindows())
        if (w != host.MainWindow() && GetMenu(w))
            window = w;
    Check(window && ui::ChooseMenuItem(window, id), "menu command " + std::to_string(id) + " was available");
}

void Walk::ShowFileState()
{
    std::string path = DocumentFile();
    Show("workspace file", "\"" + ReadFile(path).substr(0, 60) + "\"" + (ReadOnly(path) ? " (read-only)" : " (writable)"));
    json revs = Revisions();
    json opened = Opened();
    Show("server", std::to_string(revs.size()) + " revision(s); " +
                       (opened.is_null() ? std::string("not opened")
                                         : "opened for " + opened["action"].get<std::string>() +
                                               (opened.value("locked", false) ? ", locked" : "")));
}

bool Walk::Step(const std::string& title, const std::function<void()>& act, const std::function<void()>& check)
{
    std::printf("\n== %s\n", title.c_str());
    stepFailed = false;
    act();
    for (const std::string& failure : ui::TakeFailures())
        Check(false, failure);
    Check(ui::PendingExpectations() == 0, "every dialog the step expects was shown");
    if (!stepFailed)
        check();
    ShowFileState();
    return !stepFailed;
}

int Walk::Run()
{
    // Lists of pairs spelled out: braces alone would make them objects.
    json state;
    state["users"]["demo"]["password"] = options.password;
    state["clients"]["demo-ws"]["root"] = "W:\\";
    state["clients"]["demo-ws"]["view"] = json::array({json::array({"//depot/...", "//demo-ws/..."})});
    state["typemap"] = json::array({json::array({"binary+l", "//....psd"})});
    json seeded = control.Ask({{"op", "seed"}, {"state", state}});
    if (!seeded.value("ok", false)) {
        std::fprintf(stderr, "walk: the test server refused its seed: %s\n", seeded.dump().c_str());
        return 1;
    }
    std::string error;
    if (!host.Load(options.library, &error)) {
        std::fprintf(stderr, "walk: %s\n", error.c_str());
        return 1;
    }
    ui::SetTraceSink([](const std::string& text) {
        std::istringstream lines(text);
        for (std::string line; std::getline(lines, line);)
            std::printf("    | %s\n", line.c_str());
    });

    const std::string password = options.password;
    auto passwordDialog = [&] { ui::ExpectDialog(DialogPassword, {TypePassword(), ui::Click(IDOK)}); };
    auto confirm = [&] { ui::ExpectDialog(DialogConfirmation, {ui::Click(IDOK)}); };
    auto checkIn = [&](const std::u16string& description) {
        ui::ExpectDialog(DialogCheckIn, {ui::Type(CheckInDescription, description), ui::Click(IDOK)});
        ui::ExpectDialog(DialogResult, {ui::Click(IDOK)});
    };
    std::string viewed;

    const std::vector<std::function<bool()>> steps = {
        [&] {
            return Step(
                "Start the plug-in and open the document (the server asks for the password)",
                [&] {
                    WriteFile(DocumentFile(), kFirst);
                    passwordDialog();
                    Check(host.Startup() == 0, "the plug-in started");
                    Check(host.UserOpen(kDocument) == 0, std::string("the host opened ") + kDocument);
                },
                [&] {
                    std::string tickets = ReadFile(options.work + "/tickets.txt");
                    Check(tickets.find("demo") != std::string::npos, "a ticket for user demo was stored");
                });
        },
        [&] {
            return Step(
                "Add the document and check it in",
                [&] {
                    confirm();
                    ui::ExpectDialog(DialogAddCheckIn, {ui::Click(IDOK)});
                    checkIn(u"First version of the poster.");
                    Menu(MenuAdd);
                },
                [&] {
                    json revs = Revisions();
                    Check(revs.size() == 1, "the server holds revision 1");
                    Check(revs.size() == 1 && revs[0].value("content64", "") == Base64(kFirst),
                          "revision 1 holds the document's bytes");
                    Check(Opened().is_null(), "the document is no longer opened");
                    Check(ReadOnly(DocumentFile()), "the workspace file is read-only");
                });
        },
        [&] {
            return Step(
                "Check it out and lock it",
                [&] {
                    confirm();
                    ui::ExpectMessageBox(IDYES, u"Do you now want to lock the file?");
                    Menu(MenuCheckOut);
                },
                [&] {
                    json opened = Opened();
                    Check(!opened.is_null() && opened["action"] == "edit", "opened for edit");
                    Check(!opened.is_null() && opened.value("locked", false), "locked");
                    Check(!ReadOnly(DocumentFile()), "the workspace file is writable");
                });
        },
        [&] {
            return Step(
                "Change it and check it in again",
                [&] {
                    WriteFile(DocumentFile(), kSecond);
                    host.UserEdit();
                    host.UserSave();
                    checkIn(u"Title in red.");
                    Menu(MenuCheckIn);
                },
                [&] {
                    json revs = Revisions();
                    Check(revs.size() == 2 && revs[1].value("content64", "") == Base64(kSecond),
                          "revision 2 holds the changed bytes");
                    Check(Opened().is_null(), "the lock went with the check-in");
                    Check(ReadOnly(DocumentFile()), "the workspace file is read-only");
                });
        },
        [&] {
            std::size_t before = host.Documents().size();
            return Step(
                "View its history and the older revision",
                [&] {
                    ui::ExpectDialog(DialogFileHistory, {ui::Inspect([&](HWND dialog) {
                                                             for (auto& row :
                                                                  ui::ListViewRows(GetDlgItem(dialog, HistoryList)))
                                                                 Show("revision", Utf8(row[0]) + " " + Utf8(row.back()));
                                                         }),
                                                         ui::Select(HistoryList, 1), ui::Click(HistoryView)});
                    Menu(MenuFileHistory);
                },
                [&] {
                    const auto& docs = host.Documents();
                    Check(docs.size() == before + 1, "the host opened the printed revision as another document");
                    if (docs.size() != before + 1)
                        return;
                    viewed = docs.back().path;
                    Show("viewed", viewed);
                    std::string hostPath;
                    Check(platform::HostPath(viewed, hostPath) && ReadFile(hostPath) == kFirst,
                          "the printed file holds revision 1");
                    Check(ReadOnly(hostPath), "the printed file is read-only");
                    Check(viewed.find("Ver-1-poster.psd") != std::string::npos, "it is named Ver-1-poster.psd");
                });
        },
        [&] {
            return Step(
                "Sync the older revision",
                [&] {
                    host.UserSelect(kDocument);
                    ui::ExpectDialog(DialogFileHistory, {ui::Select(HistoryList, 1), ui::Click(HistorySync)});
                    // The document is reopened at revision 1, and the plug-in
                    // offers the newer one: the walk keeps the old.
                    ui::ExpectDialog(DialogNewerRevision, {ui::Click(IDCANCEL)});
                    Menu(MenuFileHistory);
                },
                [&] {
                    Check(ReadFile(DocumentFile()) == kFirst, "the workspace file holds revision 1 again");
                    Check(Depot()["clients"]["demo-ws"]["have"].value(kDepotFile, 0) == 1,
                          "the server records revision 1 as the workspace's");
                });
        },
        [&] {
            return Step(
                "Check it out, change it, and undo the change",
                [&] {
                    confirm();
                    ui::ExpectMessageBox(IDNO, u"Do you now want to lock the file?");
                    Menu(MenuCheckOut);
                    WriteFile(DocumentFile(), "scribbles\n");
                    ui::ExpectMessageBox(IDYES, u"discard changes");
                    confirm();
                    Menu(MenuUndo);
                },
                [&] {
                    Check(Opened().is_null(), "the document is no longer opened");
                    Check(ReadFile(DocumentFile()) == kFirst, "the workspace file holds revision 1, not the change");
                    Check(ReadOnly(DocumentFile()), "the workspace file is read-only");
                });
        },
        [&] {
            std::string lookIn, listed;
            return Step(
                "Look at the options, then browse the depot and cancel",
                [&] {
                    ui::ExpectDialog(DialogOptions, {ui::Click(IDCANCEL)});
                    Menu(MenuOptions);
                    ui::ExpectDialog(DialogOpenFrom, {ui::Inspect([&](HWND dialog) {
                                                          lookIn = Utf8(ui::WindowText(GetDlgItem(dialog, OpenFromLookIn)));
                                                          listed = ui::DescribeWindow(GetDlgItem(dialog, OpenFromList));
                                                      }),
                                                      ui::Click(IDCANCEL)});
                    Menu(MenuOpenFrom);
                },
                [&] {
                    Check(lookIn == "depot", "Open From looks in the depot");
                    Check(listed.find("art") != std::string::npos, "the depot's folder art is listed");
                });
        },
        [&] {
            std::string information;
            return Step(
                "Log in again after the ticket expired",
                [&] {
                    Check(control.Ask({{"op", "expire-tickets"}}).value("ok", false), "the server expired the ticket");
                    passwordDialog();
                    ui::ExpectDialog(DialogResult, {ui::Inspect([&](HWND dialog) {
                                                        information = Utf8(ui::WindowText(GetDlgItem(dialog, ResultBox)));
                                                    }),
                                                    ui::Click(IDOK)});
                    Menu(MenuConnectionInfo);
                },
                [&] {
                    Check(information.find("User name: demo") != std::string::npos,
                          "the information names user demo");
                });
        },
    };

    int passed = 0;
    for (const auto& step : steps) {
        if (!step())
            break;
        ++passed;
    }
    host.Shutdown();
    host.Unload();
    ui::SetTraceSink(nullptr);
    std::printf("\npictures of the dialogs: %s\n", options.pictures.c_str());
    std::vector<std::string> pictures;
    for (const auto& entry : std::filesystem::directory_iterator(options.pictures))
        if (entry.path().extension() == ".svg")
            pictures.push_back(entry.path().filename().string());
    std::sort(pictures.begin(), pictures.end());
    // One picture per modal dialog, numbered in the order they were shown.
    const auto& dialogs = ui::Dialogs();
    for (std::size_t i = 0; i < pictures.size(); ++i)
        std::printf("    %s  %s\n", pictures[i].c_str(), i < dialogs.size() ? Utf8(dialogs[i].caption).c_str() : "");
    std::printf("\n%d of %zu steps passed\n", passed, steps.size());
    if (host.AcquiredSuites())
        std::printf("FAILED: %d host suites still acquired after unload\n", host.AcquiredSuites());
    return passed == static_cast<int>(steps.size()) && !host.AcquiredSuites() ? 0 : 1;
}

int Usage()
{
    std::fprintf(stderr,
                 "usage: tarn-walk --library LIB --work DIR --workspace DIR --pictures DIR --control-fd N "
                 "--reply-fd N --password TEXT\n");
    return 2;
}

}  // namespace

int main(int argc, char** argv)
{
    Options options;
    std::map<std::string, std::string*> texts = {{"--library", &options.library},
                                                 {"--work", &options.work},
                                                 {"--workspace", &options.workspace},
                                                 {"--pictures", &options.pictures},
                                                 {"--password", &options.password}};
    for (int i = 1; i + 1 < argc; i += 2) {
        std::string name = argv[i];
        if (texts.count(name))
            *texts[name] = argv[i + 1];
        else if (name == "--control-fd")
            options.controlFd = std::atoi(argv[i + 1]);
        else if (name == "--reply-fd")
            options.replyFd = std::atoi(argv[i + 1]);
        else
            return Usage();
    }
    if (options.library.empty() || options.work.empty() || options.workspace.empty() || options.pictures.empty() ||
        options.controlFd < 0 || options.replyFd < 0)
        return Usage();

    // The client's settings; its own files in the walk's folder, in Windows form.
    std::filesystem::create_directories(options.pictures);
    setenv("TARNLINK_UI_SNAPSHOTS", options.pictures.c_str(), 1);
    setenv("TARNUSER", "demo", 1);
    setenv("TARNCLIENT", "demo-ws", 1);
    for (auto [name, file] : {std::pair{"TARNTRUST", "trust.txt"}, {"TARNTICKETS", "tickets.txt"},
                              {"TARNENVIRO", "enviro.txt"}})
        setenv(name, platform::WindowsPath(options.work + "/" + file).c_str(), 1);
    // Printed revisions go to the walk's own temporary folder.
    std::filesystem::create_directories(options.work + "/temp");
    setenv("TMPDIR", (options.work + "/temp").c_str(), 1);
    return Walk(options).Run();
}
