// The walk's driver on the user-interface stand-in: its expectations go to
// the stand-in's scripted modal loops (platform/ui/uitest.h), which run them
// synchronously inside DialogBoxParamW and MessageBoxW. The pictures are the
// stand-in's own SVG drawings.
#include <algorithm>
#include <cstdlib>
#include <filesystem>

#include "platform/ui/uitest.h"
#include "platform/win32/unicode.h"
#include "tools/pshost/walkdriver.h"

namespace walk {

namespace ui = platform::ui;

namespace {

std::u16string Wide(const std::string& text)
{
    return platform::Utf8ToUtf16(text);
}

std::string Narrow(const std::u16string& text)
{
    return platform::Utf16ToUtf8(text);
}

// Text goes over as UTF-16. Inspect has no return in the switch: it breaks out to the last line,
// which also gives the function a return on every path.
ui::Action Translate(const Action& a)
{
    switch (a.kind) {
    case Action::Kind::Type:
        return ui::Type(a.id, Wide(a.text));
    case Action::Kind::Click:
        return ui::Click(a.id);
    case Action::Kind::Select:
        return ui::Select(a.id, a.index);
    case Action::Kind::Inspect:
        break;
    }
    return ui::Inspect(a.inspect);
}

class StandInDriver : public Driver {
public:
    explicit StandInDriver(std::string pictures) : pictures(std::move(pictures))
    {
        // The parameter shares the member's name and is already moved from when the body runs, so
        // both lines need this->; the bare name would hand over an emptied string.
        std::filesystem::create_directories(this->pictures);
        // The variable belongs to the whole process and the final 1 replaces a value already set,
        // so the driver made last decides it.
        setenv("TARNLINK_UI_SNAPSHOTS", this->pictures.c_str(), 1);
    }

    void ExpectDialog(int templateId, std::vector<Action> actions) override
    {
        std::vector<ui::Action> translated;
        for (const Action& a : actions)
            translated.push_back(Translate(a));
        ui::ExpectDialog(templateId, std::move(translated));
    }

    void ExpectMessageBox(int answer, std::string textPart) override { ui::ExpectMessageBox(answer, Wide(textPart)); }

    bool ChooseMenuItem(HWND host, UINT id) override
    {
        // Searches from the end of the list and skips the host's own window. The first other
        // window with a menu settles the answer, even when that menu refuses the item; false also
        // means that no such window exists.
        auto windows = ui::TopLevelWindows();
        for (auto w = windows.rbegin(); w != windows.rend(); ++w)
            if (*w != host && GetMenu(*w))
                return ui::ChooseMenuItem(*w, id);
        return false;
    }

    std::vector<std::string> Settle() override
    {
        // The stand-in's dialogs come and go inside the calls that show them.
        std::vector<std::string> failures = ui::TakeFailures();
        // Expectations still queued count as a failure too: with two left, the text starts with "2
        // expected". An empty result therefore means that nothing failed and nothing is
        // outstanding.
        if (std::size_t pending = ui::PendingExpectations())
            failures.push_back(std::to_string(pending) + " expected dialog(s) or message box(es) never shown");
        return failures;
    }

    void SetTrace(std::function<void(const std::string&)> sink) override { ui::SetTraceSink(std::move(sink)); }

    std::vector<std::vector<std::string>> ListViewRows(HWND list) override
    {
        std::vector<std::vector<std::string>> rows;
        for (const auto& row : ui::ListViewRows(list)) {
            // The row is added before its cells, so back() is the current row and a row without
            // cells still keeps its place.
            rows.emplace_back();
            for (const auto& cell : row)
                rows.back().push_back(Narrow(cell));
        }
        return rows;
    }

    // One SVG per modal dialog, numbered in the order they were shown.
    std::vector<Picture> Pictures() override
    {
        std::vector<std::string> files;
        for (const auto& entry : std::filesystem::directory_iterator(pictures))
            if (entry.path().extension() == ".svg")
                files.push_back(entry.path().filename().string());
        // Directory order is unspecified, and the loop below pairs files with dialogs by index.
        // The pairing holds as long as the names sort as text in the order the dialogs were shown.
        std::sort(files.begin(), files.end());
        const auto& dialogs = ui::Dialogs();
        std::vector<Picture> out;
        // A file beyond the recorded dialogs gets an empty caption: with three files and two
        // dialogs, the third is listed by name alone.
        for (std::size_t i = 0; i < files.size(); ++i)
            out.push_back({files[i], i < dialogs.size() ? Narrow(dialogs[i].caption) : std::string()});
        return out;
    }

private:
    std::string pictures;
};

}  // namespace

std::unique_ptr<Driver> MakeDriver(const std::string& picturesFolder)
{
    return std::make_unique<StandInDriver>(picturesFolder);
}

}  // namespace walk
