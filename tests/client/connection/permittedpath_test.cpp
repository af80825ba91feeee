// The permitted-path check over a run of calls that follow each other, which
// answers a folder's later files from what it read for the first, against
// the same check of each path on its own.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "client/connection/client.h"
#include "client/clienttestutil.h"
#include "client/connection/cleanfolders.h"
#include "support/base/error.h"
#include "support/files/filesys.h"
#include "testlib/testlib.h"

namespace {

namespace fs = std::filesystem;

struct Verdict {
    int permitted;
    std::string message;
    bool operator==(const Verdict&) const = default;
};

Verdict Check(Client& client, const std::string& path)
{
    std::unique_ptr<FileSys> file = FileSys::CreatePtr(FST_TEXT);
    file->Set(StrView(path.c_str()));
    Error e;
    const int permitted = client.Workspace().CheckPermittedPath(file.get(), &e, 0);
    StrBuf text;
    e.Fmt(text);
    return {permitted, text.Text()};
}

class ClientPathScope {
public:
    explicit ClientPathScope(const std::optional<std::string>& value)
    {
        if (const char* old = std::getenv("TARNCLIENTPATH"))
            saved = old;
        if (value)
            testlib::SetEnv("TARNCLIENTPATH", *value);
        else
            testlib::UnsetEnv("TARNCLIENTPATH");
    }
    ~ClientPathScope()
    {
        if (saved)
            testlib::SetEnv("TARNCLIENTPATH", *saved);
        else
            testlib::UnsetEnv("TARNCLIENTPATH");
    }
    ClientPathScope(const ClientPathScope&) = delete;
    ClientPathScope& operator=(const ClientPathScope&) = delete;

private:
    std::optional<std::string> saved;
};

// One path of the run, and what changes on disk just before it is checked.
struct Step {
    std::string path;
    std::function<void()> before;
};

// A workspace with control-file names in either case, a link inward, links
// out of their folder (to a sibling and out of the workspace), a folder
// below a link, missing folders, a folder with a '..' step, a folder that
// turns up as a link out in the middle of the run, and names that are no
// plain name.
TEST(PermittedPath, RunOfCallsAnswersAsEachPathAlone)
{
    SKIP_WITHOUT_SYMLINKS();
    testlib::TempDir ws('W');
    testlib::TempDir outside;
    fs::create_directories(ws.HostPath("a/b"));
    fs::create_directories(ws.HostPath("c"));
    fs::create_directories(outside.HostPath("deep"));
    ASSERT_TRUE(testlib::MakeSymlink(ws.HostPath("a/b"), ws.HostPath("a/in")));
    ASSERT_TRUE(testlib::MakeSymlink(ws.HostPath("c"), ws.HostPath("a/up")));
    ASSERT_TRUE(testlib::MakeSymlink(outside.Host(), ws.HostPath("a/out")));

    const char* folders[] = {"", "a", "a\\b", "a/b", "a\\in", "a\\up", "a\\out", "a\\out\\deep", "c", "missing",
                             "a\\missing", "a\\..\\c"};
    const char* names[] = {"f.txt", ".tarnenviro", "g.txt", ".TarnConfig", "tarnenviro.txt", ".", "..", "",
                           "h.txt"};
    std::vector<Step> steps;
    for (int pass = 0; pass < 2; ++pass)
        for (const char* folder : folders)
            for (const char* name : names)
                steps.push_back({ws.Win(folder) + (*folder ? "\\" : "") + name, nullptr});
    // A folder missing at its first file is a link out at its next.
    steps.push_back({ws.Win("late\\f.txt"), nullptr});
    steps.push_back({ws.Win("late\\g.txt"),
                     [&] { ASSERT_TRUE(testlib::MakeSymlink(outside.Host(), ws.HostPath("late"))); }});
    steps.push_back({ws.Win("late\\h.txt"), nullptr});

    const std::optional<std::string> clientPaths[] = {std::nullopt, ws.Win("a")};
    const std::optional<std::string> cwds[] = {std::nullopt, ws.Win(), ws.Win("a")};
    for (const auto& clientPath : clientPaths) {
        for (const auto& cwd : cwds) {
            fs::remove(ws.HostPath("late"));
            ClientPathScope scope(clientPath);
            Client run, alone;
            if (cwd) {
                run.SetCwd(StrView(cwd->c_str()));
                alone.SetCwd(StrView(cwd->c_str()));
            }
            CleanFolders folders;
            uint64_t call = 0;
            int refused = 0;
            for (const Step& step : steps) {
                if (step.before)
                    step.before();
                run.Workspace().SetCleanFolders(folders.ForCall(++call));
                const Verdict inRun = Check(run, step.path);
                run.Workspace().SetCleanFolders(nullptr);
                const Verdict onItsOwn = Check(alone, step.path);
                EXPECT_EQ(inRun, onItsOwn) << step.path << " / " << inRun.message << " / " << onItsOwn.message
                                           << " (client path " << clientPath.value_or("unset") << ", cwd "
                                           << cwd.value_or("unset") << ")";
                refused += !onItsOwn.permitted;
            }
            // The tree holds both answers, whatever the settings.
            EXPECT_GT(refused, 0);
            EXPECT_LT(refused, static_cast<int>(steps.size()));
        }
    }
}

}  // namespace
