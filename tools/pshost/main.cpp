// pshost: loads a plug-in library in the stand-in Photoshop host and drives
// it with steps from the command line, printing every dialog and message
// box it shows.
//
//   pshost [--fail-suite NAME]... [--snapshots DIR] LIBRARY STEP...
//
// Steps: startup, about, doit, shutdown, access; open:PATH, close,
// select:PATH, save, edit, quit (the user's document actions); menu:ID (a
// command of the plug-in's menu); dialog:ID:BUTTON (expect dialog ID and
// click BUTTON in it); answer:N (answer the next message box with N).
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "platform/ui/uitest.h"
#include "tools/pshost/pshost.h"

namespace ui = platform::ui;

namespace {

int Usage() {
    std::fprintf(stderr, "usage: pshost [--fail-suite NAME]... [--snapshots DIR] LIBRARY STEP...\n");
    return 2;
}

// The plug-in's floating window: the newest top-level window with a menu bar.
HWND PluginWindow(const pshost::Host& host) {
    auto windows = ui::TopLevelWindows();
    for (auto it = windows.rbegin(); it != windows.rend(); ++it) {
        if (*it != host.MainWindow() && GetMenu(*it)) return *it;
    }
    return nullptr;
}

bool Step(pshost::Host& host, const std::string& step) {
    auto arg = [&](std::size_t prefix) { return step.substr(prefix); };
    auto report = [&](SPErr e) {
        if (!e) return true;
        // Host codes are mostly four characters ('S!Fd'); show them so when they are.
        char code[5] = {static_cast<char>(e >> 24), static_cast<char>(e >> 16), static_cast<char>(e >> 8), static_cast<char>(e), 0};
        bool printable = std::all_of(code, code + 4, [](char c) { return c >= 0x20 && c < 0x7F; });
        std::printf("%s: error %d%s%s%s\n", step.c_str(), static_cast<int>(e), printable ? " '" : "", printable ? code : "", printable ? "'" : "");
        return true;
    };
    if (step == "startup") return report(host.Startup());
    if (step == "about") return report(host.About());
    if (step == "doit") return report(host.DoIt());
    if (step == "shutdown") return report(host.Shutdown());
    if (step == "access") return report(host.Send("SP Access", "Startup"));
    if (step.rfind("open:", 0) == 0) return report(host.UserOpen(arg(5)));
    if (step == "close") return report(host.UserClose());
    if (step.rfind("select:", 0) == 0) return report(host.UserSelect(arg(7)));
    if (step == "save") return report(host.UserSave());
    if (step == "edit") return host.UserEdit(), true;
    if (step == "quit") return host.Quit(), true;
    if (step.rfind("menu:", 0) == 0) {
        HWND window = PluginWindow(host);
        UINT id = static_cast<UINT>(std::strtoul(arg(5).c_str(), nullptr, 10));
        if (!window || !ui::ChooseMenuItem(window, id)) std::printf("menu %u: not available\n", id);
        return true;
    }
    if (step.rfind("dialog:", 0) == 0) {
        std::string rest = arg(7);
        std::size_t colon = rest.find(':');
        if (colon == std::string::npos) return false;
        ui::ExpectDialog(std::atoi(rest.substr(0, colon).c_str()), {ui::Click(std::atoi(rest.substr(colon + 1).c_str()))});
        return true;
    }
    if (step.rfind("answer:", 0) == 0) {
        ui::ExpectMessageBox(std::atoi(arg(7).c_str()));
        return true;
    }
    return false;
}

}  // namespace

int main(int argc, char** argv) {
    pshost::Host host;
    int i = 1;
    for (; i < argc && argv[i][0] == '-'; ++i) {
        std::string option = argv[i];
        if (option == "--fail-suite" && i + 1 < argc) {
            host.FailSuite(argv[++i]);
        } else if (option == "--snapshots" && i + 1 < argc) {
            setenv("TARNLINK_UI_SNAPSHOTS", argv[++i], 1);
        } else {
            return Usage();
        }
    }
    if (i >= argc) return Usage();
    std::string error;
    if (!host.Load(argv[i], &error)) {
        std::fprintf(stderr, "pshost: %s\n", error.c_str());
        return 1;
    }
    ui::SetTraceSink([](const std::string& text) { std::printf("%s\n", text.c_str()); });
    ui::SetFailureReporter([](const std::string& text) { std::printf("! %s\n", text.c_str()); });
    for (++i; i < argc; ++i) {
        if (!Step(host, argv[i])) {
            std::fprintf(stderr, "pshost: unknown step %s\n", argv[i]);
            return Usage();
        }
    }
    host.Unload();
    bool failed = !ui::TakeFailures().empty() || ui::PendingExpectations() > 0;
    if (host.AcquiredSuites()) std::printf("! %d suites still acquired after unload\n", host.AcquiredSuites());
    return failed ? 1 : 0;
}
