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
//   tarn-walk --library LIB --work DIR --pictures DIR --control HOST:PORT --password TEXT
//
// The same source is the walk on Linux, over the user-interface stand-in, and
// on Windows (under Wine), over the real user32: only the driver differs
// (walkdriver.h). The workspace is drive W: (scripts/demo maps it); DIR, in
// Windows form, holds the client's trust, ticket and environment files and
// its temporary folder; the pictures go to their folder in the platform's own
// form; HOST:PORT is the test server's control channel.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "platform/ui/uicontrols.h"
#include "platform/ui/uidialog.h"
#include "platform/ui/uimenu.h"
#include "platform/win32/fileapi.h"
#include "platform/win32/sysinfo.h"
#include "platform/win32/unicode.h"
#include "platform/win32/winsock.h"
#include "tools/pshost/pshost.h"
#include "tools/pshost/walkdriver.h"

using nlohmann::json;

namespace {

// Menu command ids and dialog templates, as the plug-in's menu and resources name them.
enum : int {
    // Walk::Menu hands these ids to the driver's ChooseMenuItem. An id that is absent from the
    // plug-in's menu bar, or disabled there, fails the running step.
    MenuAdd = 24550,
    MenuCheckOut = 24551,
    MenuCheckIn = 24552,
    MenuUndo = 24554,
    MenuConnectionInfo = 24559,
    MenuFileHistory = 24565,
    MenuOptions = 24561,
    MenuOpenFrom = 24564,
    // The template id is how ExpectDialog tells one dialog from another, so an id that differs
    // from the plug-in's resources makes the right dialog count as an unexpected one.
    DialogConfirmation = 2000,
    DialogNewerRevision = 2004,
    DialogFileHistory = 2023,
    DialogResult = 2026,
    DialogCheckIn = 2027,
    DialogPassword = 2031,
    DialogAddCheckIn = 2032,
    DialogOptions = 2033,
    DialogOpenFrom = 2007,
    // Control ids inside those dialogs, used by the Type, Click and Select actions and by
    // GetDlgItem in the Inspect ones.
    OpenFromLookIn = 47021,
    OpenFromList = 47015,
    CheckInDescription = 47002,
    PasswordBox = 47064,
    HistoryList = 47022,
    HistoryView = 47025,
    HistorySync = 47028,
    ResultBox = 47001,
};

// The same file seen from the server and from the workspace. Run() seeds a view of //depot/...
// onto //demo-ws/... with root W:\, so //depot/art/poster.psd lies at W:\art\poster.psd. Change
// the two together, and keep the .psd ending that the seeded typemap matches.
const char kDepotFile[] = "//depot/art/poster.psd";
const char kDocument[] = "W:\\art\\poster.psd";
// The checks tell the revisions apart by these bytes alone, so the two texts must differ. Both are
// under 60 bytes (27 and 50), so ShowFileState prints them whole.
const std::string kFirst = "8BPS poster, first version\n";
const std::string kSecond = "8BPS poster, second version with the title in red\n";

// main fills these from the command line and refuses to start while one is empty.
struct Options {
    std::string library, work, pictures, control, password;
};

using WideString = std::basic_string<WCHAR>;

// The first call, with no buffer, returns the number of units needed and the second fills them in.
// The length is passed explicitly, so no terminating null is counted; empty text gives 0 units and
// an empty string.
WideString Wide(const std::string& text)
{
    int n = MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
    WideString wide(static_cast<std::size_t>(n), 0);
    MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), wide.data(), n);
    return wide;
}

// Takes a count of units, not a terminated string, and converts in two calls as Wide does. Zero
// units give an empty string.
std::string Utf8(const WCHAR* text, int units)
{
    int n = WideCharToMultiByte(CP_UTF8, 0, text, units, nullptr, 0, nullptr, nullptr);
    std::string out(static_cast<std::size_t>(n), '\0');
    WideCharToMultiByte(CP_UTF8, 0, text, units, out.data(), n, nullptr, nullptr);
    return out;
}

// The files the walk reads and writes are Windows paths on both platforms:
// the stand-ins map them on Linux.
std::string ReadBytes(const std::string& path)
{
    // Sharing read, write and delete keeps this open from clashing with a handle that already has
    // the file open for writing or deletion.
    HANDLE file = CreateFileW(Wide(path).c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                              nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    // The marker equals neither kFirst nor kSecond, so a missing file makes a comparison fail with
    // a readable state line instead of stopping the walk.
    if (file == INVALID_HANDLE_VALUE)
        return "(unreadable)";
    std::string bytes;
    char buffer[4096];
    DWORD got = 0;
    // At the end of the file ReadFile succeeds with zero bytes, so both that and a real error end
    // the loop. Appending by count keeps null bytes in the content.
    while (::ReadFile(file, buffer, sizeof buffer, &got, nullptr) && got)
        bytes.append(buffer, got);
    CloseHandle(file);
    return bytes;
}

// Creates the parents of path, outermost first, since CreateDirectoryW makes one level at a time.
// The search starts after "W:\", so W:\art\poster.psd finds the backslash at 6 and creates W:\art.
// The part after the last backslash is not created; end the path with a backslash to include it. A
// folder that already exists makes the call fail, which does no harm here.
void MakeFolders(const std::string& path)
{
    for (std::size_t at = path.find('\\', 3); at != std::string::npos; at = path.find('\\', at + 1))
        CreateDirectoryW(Wide(path.substr(0, at)).c_str(), nullptr);
}

// As the user's editor does: the file made writable, then written whole.
bool WriteBytes(const std::string& path, const std::string& bytes)
{
    MakeFolders(path);
    // Must come before the open: CREATE_ALWAYS is refused on a file that has the read-only
    // attribute, which the workspace file carries after a check-in.
    SetFileAttributesW(Wide(path).c_str(), FILE_ATTRIBUTE_NORMAL);  // a file not there yet has none to change
    HANDLE file = CreateFileW(Wide(path).c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL,
                              nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return false;
    DWORD put = 0;
    // A short write counts as a failure, so the byte count is compared as well as the result.
    bool ok = ::WriteFile(file, bytes.data(), static_cast<DWORD>(bytes.size()), &put, nullptr) && put == bytes.size();
    // CloseHandle stands first in the expression so that the handle is closed even when the write
    // failed.
    return CloseHandle(file) && ok;
}

// False for a file that cannot be found. INVALID_FILE_ATTRIBUTES has all its bits set, so without
// the first test a missing file would look read-only.
bool ReadOnly(const std::string& path)
{
    DWORD attributes = GetFileAttributesW(Wide(path).c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_READONLY);
}

// Encodes with the standard alphabet and padding, to compare the walk's bytes with the content64
// text in the server's dump. "8BPS" becomes "OEJQUw==": "8BP" fills one group of four digits, and
// the "S" left over gives two digits and two signs of padding.
std::string Base64(const std::string& bytes)
{
    static const char digits[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    std::size_t i = 0;
    // Written as i + 2 < size and not i < size - 2, because the unsigned subtraction would wrap
    // round for fewer than two bytes.
    for (; i + 2 < bytes.size(); i += 3) {
        // The casts matter: a plain char above 127 may be negative, and its sign bits would push
        // the first index past the 64 digits. For "8BP" v is 0x384250, which splits into 14, 4, 9
        // and 16, the digits O, E, J and Q.
        unsigned v = (unsigned char)bytes[i] << 16 | (unsigned char)bytes[i + 1] << 8 | (unsigned char)bytes[i + 2];
        out += {digits[v >> 18], digits[v >> 12 & 63], digits[v >> 6 & 63], digits[v & 63]};
    }
    // One or two bytes can be left over here. kFirst, with 27 bytes, leaves none and gets no
    // padding; kSecond, with 50, leaves two and ends in a single '='.
    if (i + 1 == bytes.size()) {
        unsigned v = (unsigned char)bytes[i] << 16;
        out += {digits[v >> 18], digits[v >> 12 & 63], '=', '='};
    } else if (i + 2 == bytes.size()) {
        unsigned v = (unsigned char)bytes[i] << 16 | (unsigned char)bytes[i + 1] << 8;
        out += {digits[v >> 18], digits[v >> 12 & 63], digits[v >> 6 & 63], '='};
    }
    return out;
}

// Text beyond 1023 units is cut off, and a window without text gives an empty string, so a check
// that looks for some words in it then fails.
std::string WindowText(HWND window)
{
    WCHAR text[1024] = {};
    int n = GetWindowTextW(window, text, 1024);
    return Utf8(text, n);
}

// What a combo box or ComboBoxEx shows: its selected entry.
std::string SelectedEntry(HWND combo)
{
    WCHAR text[260] = {};
    COMBOBOXEXITEMW item{};
    item.mask = CBEIF_TEXT;
    // CB_GETCURSEL gives a negative value when nothing is selected. The test below catches that
    // before the item is asked for, and the caller gets an empty string.
    item.iItem = SendMessageW(combo, CB_GETCURSEL, 0, 0);
    item.pszText = text;
    item.cchTextMax = 260;
    if (item.iItem < 0 || !SendMessageW(combo, CBEM_GETITEMW, 0, reinterpret_cast<LPARAM>(&item)))
        return {};
    return Utf8(text, static_cast<int>(std::char_traits<WCHAR>::length(text)));
}

// The test server's control channel: one JSON line each way over TCP.
class Control {
public:
    // Also closes a socket whose connection failed, since Connect keeps it in socket_. The object
    // owns the socket, so pass it by reference, as Walk does, and don't copy it.
    ~Control()
    {
        if (socket_ != INVALID_SOCKET)
            closesocket(socket_);
    }

    // Call once, before Ask. The text is split at its last colon, so "host:7000" gives the name
    // "host" and the service "7000", which getaddrinfo takes as text. The first IPv4 address found
    // is the one tried.
    bool Connect(const std::string& address)
    {
        std::size_t colon = address.rfind(':');
        if (colon == std::string::npos)
            return false;
        ADDRINFOA hints{};
        hints.ai_family = AF_INET;
        hints.ai_socktype = SOCK_STREAM;
        PADDRINFOA found = nullptr;
        if (getaddrinfo(address.substr(0, colon).c_str(), address.substr(colon + 1).c_str(), &hints, &found) != 0)
            return false;
        socket_ = socket(found->ai_family, found->ai_socktype, found->ai_protocol);
        // The result is worked out before freeaddrinfo, because connect reads the address inside
        // that list.
        bool ok = socket_ != INVALID_SOCKET && connect(socket_, found->ai_addr, static_cast<int>(found->ai_addrlen)) == 0;
        freeaddrinfo(found);
        return ok;
    }

    // Blocks until the reply line is complete, so requests and replies stay in step. dump()
    // without indentation escapes line breaks inside strings, which leaves the added newline as
    // the one end mark.
    json Ask(const json& request)
    {
        std::string line = request.dump() + "\n";
        // The made-up reply has the same "ok" member as a real one, so a caller that tests "ok"
        // handles a broken channel and a refusal alike.
        if (send(socket_, line.data(), static_cast<int>(line.size()), 0) != static_cast<int>(line.size()))
            return json{{"ok", false}, {"error", "control channel closed"}};
        std::string reply;
        char c;
        // Reading one byte at a time takes nothing beyond the newline, so no leftover has to be
        // kept for the next call.
        while (recv(socket_, &c, 1, 0) == 1 && c != '\n')
            reply += c;
        // The final false turns parse exceptions off: an empty or broken reply comes back as a
        // discarded json value.
        return json::parse(reply, nullptr, false);
    }

private:
    SOCKET socket_ = INVALID_SOCKET;
};

// Plays the steps in order on one host and one server state, so each step finds what the earlier
// ones left. It keeps references to the control channel and the driver, which must outlive it.
class Walk {
public:
    Walk(const Options& options, Control& control, walk::Driver& driver)
        : options(options), control(control), driver(driver)
    {
    }

    int Run();

private:
    // One step: expectations queued, an action, then checks. False when any
    // check failed or the interface showed something the step did not expect.
    bool Step(const std::string& title, const std::function<void()>& act, const std::function<void()>& check);
    void Check(bool ok, const std::string& what);
    void Menu(int id);
    void Show(const std::string& label, const std::string& value) { std::printf("    %s: %s\n", label.c_str(), value.c_str()); }

    // Asks the server afresh at each call, so a check sees the state after the step's action and
    // not a copy from before it.
    json Depot() { return control.Ask({{"op", "dump"}})["state"]; }
    // An empty array when the server doesn't know the file, so size() is 0 before the first
    // check-in. Index 0 is revision 1.
    json Revisions() { return Depot()["files"].value(kDepotFile, json::array()); }
    // Returns a copy of the record for the document in workspace demo-ws, or json null when it is
    // not opened there. Test is_null() before reading members.
    json Opened()
    {
        json depot = Depot();  // kept: the loop reads inside it
        for (const json& o : depot["opened"])
            if (o["depotFile"] == kDepotFile && o["client"] == "demo-ws")
                return o;
        return nullptr;
    }
    void ShowFileState();
    walk::Action TypePassword() const { return walk::Type(PasswordBox, options.password); }

    Options options;
    Control& control;
    walk::Driver& driver;
    pshost::Host host;
    bool stepFailed = false;
};

// Sets stepFailed but does not clear it, so one failure marks the whole step whatever passes
// afterwards. The flush puts the line out even if the plug-in then brings the process down.
void Walk::Check(bool ok, const std::string& what)
{
    std::printf("  %s %s\n", ok ? "ok:    " : "FAILED:", what.c_str());
    std::fflush(stdout);
    if (!ok)
        stepFailed = true;
}

// The dialogs are played while ChooseMenuItem runs, so their expectations must be queued before
// this is called.
void Walk::Menu(int id)
{
    Check(driver.ChooseMenuItem(host.MainWindow(), static_cast<UINT>(id)),
          "menu command " + std::to_string(id) + " was available");
}

void Walk::ShowFileState()
{
    Show("workspace file", "\"" + ReadBytes(kDocument).substr(0, 60) + "\"" +
                               (ReadOnly(kDocument) ? " (read-only)" : " (writable)"));
    json revs = Revisions();
    json opened = Opened();
    // A record without a "locked" member counts as not locked.
    Show("server", std::to_string(revs.size()) + " revision(s); " +
                       (opened.is_null() ? std::string("not opened")
                                         : "opened for " + opened["action"].get<std::string>() +
                                               (opened.value("locked", false) ? ", locked" : "")));
}

// Runs act, then Settle, then check. act carries on after a failed Check inside it, but check is
// skipped once anything has failed, since the state it reads would not be the one it was written
// for.
bool Walk::Step(const std::string& title, const std::function<void()>& act, const std::function<void()>& check)
{
    std::printf("\n== %s\n", title.c_str());
    stepFailed = false;
    act();
    // Settle waits for dialogs still to come and reports expectations not met, so it has to run
    // before the state is checked. It hands over failures since its last call, which keeps them
    // from leaking into the next step.
    std::vector<std::string> failures = driver.Settle();
    for (const std::string& failure : failures)
        Check(false, failure);
    Check(failures.empty(), "every dialog the step expects was shown, and nothing else");
    if (!stepFailed)
        check();
    // Printed for a failed step too, where the state is most useful.
    ShowFileState();
    std::fflush(stdout);
    return !stepFailed;
}

// Seeds the server before the plug-in is loaded, then runs the steps until one fails. Returns the
// exit code: 0 for a full pass, 1 otherwise.
int Walk::Run()
{
    // Lists of pairs spelled out: braces alone would make them objects.
    json state;
    // The names demo and demo-ws must match the TARNUSER and TARNCLIENT values that main sets, and
    // the password is the one TypePassword enters.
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
    // Indents each line of a description separately. "a\nb\n" prints two lines: after the final
    // newline start equals the size and the loop ends, with no empty third line.
    driver.SetTrace([](const std::string& text) {
        std::size_t start = 0;
        while (start < text.size()) {
            std::size_t end = text.find('\n', start);
            if (end == std::string::npos)
                end = text.size();
            std::printf("    | %s\n", text.substr(start, end - start).c_str());
            start = end + 1;
        }
    });

    // These helpers queue expectations and return at once. The order of the calls is the order in
    // which the dialogs must appear, because the driver compares a new dialog with the head of the
    // queue.
    auto passwordDialog = [&] { driver.ExpectDialog(DialogPassword, {TypePassword(), walk::Click(IDOK)}); };
    auto confirm = [&] { driver.ExpectDialog(DialogConfirmation, {walk::Click(IDOK)}); };
    auto checkIn = [&](const std::string& description) {
        driver.ExpectDialog(DialogCheckIn, {walk::Type(CheckInDescription, description), walk::Click(IDOK)});
        driver.ExpectDialog(DialogResult, {walk::Click(IDOK)});
    };
    std::string viewed;

    // Building the list runs nothing; the loop below calls the steps one by one. Locals inside an
    // entry are therefore set when its turn comes, and live until its Step has returned.
    const std::vector<std::function<bool()>> steps = {
        [&] {
            return Step(
                "Start the plug-in and open the document (the server asks for the password)",
                [&] {
                    WriteBytes(kDocument, kFirst);
                    // Queued before Startup, so it holds whether the password is asked for while
                    // starting or while opening the document.
                    passwordDialog();
                    Check(host.Startup() == 0, "the plug-in started");
                    Check(host.UserOpen(kDocument) == 0, std::string("the host opened ") + kDocument);
                },
                [&] {
                    // The file that main names in TARNTICKETS.
                    std::string tickets = ReadBytes(options.work + "\\tickets.txt");
                    Check(tickets.find("demo") != std::string::npos, "a ticket for user demo was stored");
                });
        },
        [&] {
            return Step(
                "Add the document and check it in",
                [&] {
                    // Four dialogs must come in this order: the confirmation, the offer to check
                    // in, the description and the result.
                    confirm();
                    driver.ExpectDialog(DialogAddCheckIn, {walk::Click(IDOK)});
                    checkIn("First version of the poster.");
                    Menu(MenuAdd);
                },
                [&] {
                    json revs = Revisions();
                    Check(revs.size() == 1, "the server holds revision 1");
                    // The size is tested again because a failed Check doesn't return, and revs[0]
                    // must not be read from an empty list.
                    Check(revs.size() == 1 && revs[0].value("content64", "") == Base64(kFirst),
                          "revision 1 holds the document's bytes");
                    Check(Opened().is_null(), "the document is no longer opened");
                    Check(ReadOnly(kDocument), "the workspace file is read-only");
                });
        },
        [&] {
            return Step(
                "Check it out and lock it",
                [&] {
                    confirm();
                    // The answer IDYES is what takes the lock that the checks below look for.
                    driver.ExpectMessageBox(IDYES, "Do you now want to lock the file?");
                    Menu(MenuCheckOut);
                },
                [&] {
                    json opened = Opened();
                    Check(!opened.is_null() && opened["action"] == "edit", "opened for edit");
                    Check(!opened.is_null() && opened.value("locked", false), "locked");
                    Check(!ReadOnly(kDocument), "the workspace file is writable");
                });
        },
        [&] {
            return Step(
                "Change it and check it in again",
                [&] {
                    // The new bytes go to disk first, then the host's edit and save, then the
                    // check-in, whose revision 2 must equal kSecond. No confirmation is queued for
                    // this command, so one that appeared would fail the step.
                    WriteBytes(kDocument, kSecond);
                    host.UserEdit();
                    host.UserSave();
                    checkIn("Title in red.");
                    Menu(MenuCheckIn);
                },
                [&] {
                    json revs = Revisions();
                    Check(revs.size() == 2 && revs[1].value("content64", "") == Base64(kSecond),
                          "revision 2 holds the changed bytes");
                    // The lock is a member of the opened record, so no record means no lock
                    // either.
                    Check(Opened().is_null(), "the lock went with the check-in");
                    Check(ReadOnly(kDocument), "the workspace file is read-only");
                });
        },
        [&] {
            // Counted as the step begins, so it includes the document opened in the first step.
            std::size_t before = host.Documents().size();
            return Step(
                "View its history and the older revision",
                [&] {
                    // The actions run in order, so the rows are printed before the selection and
                    // the click. Index 1 is the second of the two rows, which the checks below
                    // require to be revision 1.
                    driver.ExpectDialog(DialogFileHistory,
                                        {walk::Inspect([&](HWND dialog) {
                                             for (auto& row : driver.ListViewRows(GetDlgItem(dialog, HistoryList)))
                                                 Show("revision", row[0] + " " + row.back());
                                         }),
                                         walk::Select(HistoryList, 1), walk::Click(HistoryView)});
                    Menu(MenuFileHistory);
                },
                [&] {
                    const auto& docs = host.Documents();
                    Check(docs.size() == before + 1, "the host opened the printed revision as another document");
                    // Without the extra document, docs.back() would be some other document, or
                    // nothing at all.
                    if (docs.size() != before + 1)
                        return;
                    viewed = docs.back().path;
                    Show("viewed", viewed);
                    Check(ReadBytes(viewed) == kFirst, "the printed file holds revision 1");
                    Check(ReadOnly(viewed), "the printed file is read-only");
                    Check(viewed.find("Ver-1-poster.psd") != std::string::npos, "it is named Ver-1-poster.psd");
                });
        },
        [&] {
            return Step(
                "Sync the older revision",
                [&] {
                    // The step before opened the printed revision as another document, so the
                    // workspace document is selected again before its history is asked for.
                    host.UserSelect(kDocument);
                    driver.ExpectDialog(DialogFileHistory, {walk::Select(HistoryList, 1), walk::Click(HistorySync)});
                    // The document is reopened at revision 1, and the plug-in
                    // offers the newer one: the walk keeps the old.
                    driver.ExpectDialog(DialogNewerRevision, {walk::Click(IDCANCEL)});
                    Menu(MenuFileHistory);
                },
                [&] {
                    Check(ReadBytes(kDocument) == kFirst, "the workspace file holds revision 1 again");
                    // The default 0 stands for a file the server has no record of in the
                    // workspace, so that case fails the check too.
                    Check(Depot()["clients"]["demo-ws"]["have"].value(kDepotFile, 0) == 1,
                          "the server records revision 1 as the workspace's");
                });
        },
        [&] {
            return Step(
                "Check it out, change it, and undo the change",
                [&] {
                    // Two commands in one step: each one's expectations are queued just before it.
                    // For the check-out the confirmation comes before the message box; for the
                    // undo it comes after.
                    confirm();
                    driver.ExpectMessageBox(IDNO, "Do you now want to lock the file?");
                    Menu(MenuCheckOut);
                    WriteBytes(kDocument, "scribbles\n");
                    driver.ExpectMessageBox(IDYES, "discard changes");
                    confirm();
                    Menu(MenuUndo);
                },
                [&] {
                    Check(Opened().is_null(), "the document is no longer opened");
                    // Undo must bring back revision 1, which the step before synced, and not
                    // revision 2, the newest on the server.
                    Check(ReadBytes(kDocument) == kFirst, "the workspace file holds revision 1, not the change");
                    Check(ReadOnly(kDocument), "the workspace file is read-only");
                });
        },
        [&] {
            // Filled while the dialog is up, because its controls are gone once it closes, and
            // compared afterwards in the checks.
            std::string lookIn;
            std::vector<std::string> listed;
            return Step(
                "Look at the options, then browse the depot and cancel",
                [&] {
                    driver.ExpectDialog(DialogOptions, {walk::Click(IDCANCEL)});
                    Menu(MenuOptions);
                    driver.ExpectDialog(DialogOpenFrom, {walk::Inspect([&](HWND dialog) {
                                                             lookIn = SelectedEntry(GetDlgItem(dialog, OpenFromLookIn));
                                                             for (auto& row :
                                                                  driver.ListViewRows(GetDlgItem(dialog, OpenFromList)))
                                                                 listed.push_back(row[0]);
                                                         }),
                                                         walk::Click(IDCANCEL)});
                    Menu(MenuOpenFrom);
                },
                [&] {
                    Check(lookIn == "depot", "Open From looks in the depot");
                    // Counting, not just finding, makes a folder listed twice fail as well.
                    Check(std::count(listed.begin(), listed.end(), "art") == 1, "the depot's folder art is listed");
                });
        },
        [&] {
            std::string information;
            return Step(
                "Log in again after the ticket expired",
                [&] {
                    // Has to come before the command: with the first step's ticket still valid,
                    // the expected password dialog would have no reason to appear.
                    Check(control.Ask({{"op", "expire-tickets"}}).value("ok", false), "the server expired the ticket");
                    passwordDialog();
                    driver.ExpectDialog(DialogResult, {walk::Inspect([&](HWND dialog) {
                                                           information = WindowText(GetDlgItem(dialog, ResultBox));
                                                       }),
                                                       walk::Click(IDOK)});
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
    // Reached after a failed step as well, so the plug-in is shut down and unloaded either way.
    // The suite count is read after this, when none should remain.
    host.Shutdown();
    host.Unload();
    driver.SetTrace(nullptr);
    std::printf("\npictures of the dialogs: %s\n", options.pictures.c_str());
    for (const walk::Picture& picture : driver.Pictures())
        std::printf("    %s  %s\n", picture.file.c_str(), picture.caption.c_str());
    std::printf("\n%d of %zu steps passed\n", passed, steps.size());
    if (host.AcquiredSuites())
        std::printf("FAILED: %d host suites still acquired after unload\n", host.AcquiredSuites());
    // Needs both conditions: all 9 steps passed with one suite still acquired gives 1, just as 8
    // passed steps do.
    return passed == static_cast<int>(steps.size()) && !host.AcquiredSuites() ? 0 : 1;
}

// Exit code 2 keeps a wrong command line apart from a failed walk, which gives 1.
int Usage()
{
    std::fprintf(stderr,
                 "usage: tarn-walk --library LIB --work DIR --pictures DIR --control HOST:PORT --password TEXT\n");
    return 2;
}

// Changes the environment of this process, which the plug-in library shares once it is loaded, so
// it must be called before Run().
void SetVariable(const char* name, const std::string& value)
{
    SetEnvironmentVariableW(Wide(name).c_str(), Wide(value).c_str());
}

}  // namespace

int main(int argc, char** argv)
{
    Options options;
    // Maps each flag to the member it fills, so the loops below can both store the values and find
    // the missing ones.
    std::map<std::string, std::string*> texts = {{"--library", &options.library},
                                                 {"--work", &options.work},
                                                 {"--pictures", &options.pictures},
                                                 {"--control", &options.control},
                                                 {"--password", &options.password}};
    // Takes flag and value in pairs; a flag given twice keeps its last value. A lone last argument
    // is not read, so a required flag without its value leaves its member empty and ends in
    // Usage().
    for (int i = 1; i + 1 < argc; i += 2) {
        auto text = texts.find(argv[i]);
        if (text == texts.end())
            return Usage();
        *text->second = argv[i + 1];
    }
    for (const auto& [name, text] : texts)
        if (text->empty())
            return Usage();

    // The client's settings; its own files in the walk's folder.
    SetVariable("TARNUSER", "demo");
    SetVariable("TARNCLIENT", "demo-ws");
    // The first pair is spelled out to give the braced list its element type; the others are then
    // built from plain braces.
    for (auto [name, file] : {std::pair{"TARNTRUST", "trust.txt"}, {"TARNTICKETS", "tickets.txt"},
                              {"TARNENVIRO", "enviro.txt"}})
        SetVariable(name, options.work + "\\" + file);
    // Printed revisions go to the walk's own temporary folder.
    std::string temp = options.work + "\\temp";
    // The trailing backslash makes MakeFolders create temp itself and not just its parents.
    MakeFolders(temp + "\\");
    // Both names are set, so a lookup of either one finds the same folder.
    for (const char* name : {"TEMP", "TMP"})
        SetVariable(name, temp);

    WSADATA winsock;
    // Must run before Connect, since Winsock refuses getaddrinfo and socket calls until it has
    // been started.
    WSAStartup(0x0202, &winsock);
    Control control;
    if (!control.Connect(options.control)) {
        std::fprintf(stderr, "walk: no control channel at %s\n", options.control.c_str());
        return 1;
    }
    std::unique_ptr<walk::Driver> driver = walk::MakeDriver(options.pictures);
    // The temporary Walk is destroyed at the end of this statement, before the driver and the
    // control channel it refers to.
    return Walk(options, control, *driver).Run();
}
