// The extension search of the client: search entries, the script file
// rule, and which files a search finds.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <memory>

#include "client/connection/client.h"
#include "client/connection/clientscript.h"
#include "testlib/testlib.h"

namespace {

// Runs one search and returns the paths in the order FindScripts delivered them. Whatever the
// search puts in e is dropped, so a failed search shows up in a test as missing paths.
std::vector<std::string> Found(ClientScript& script, const std::string& base, int mode)
{
    VarArray found;
    Error e;
    script.FindScripts(StrView(base.c_str()), mode, found, &e);
    std::vector<std::string> paths;
    for (int i = 0; i < found.Count(); ++i) {
        // The array holds untyped pointers, and the caller must free the entries. The unique_ptr
        // does so at the end of each pass, after the path has been copied into a string.
        std::unique_ptr<ClientScript::Entry> entry(static_cast<ClientScript::Entry*>(found.Get(i)));
        paths.push_back(entry->path.Text());
    }
    return paths;
}

TEST(ClientScript, SearchEntriesAndTheScriptFileRule)
{
    // An inherited value would supply search entries of its own, and the check for an empty search
    // path below would fail.
    testlib::UnsetEnv("TARNEXTENSIONS");
    Client client;
    ClientScript script(&client);
    EXPECT_FALSE(script.HasSearchPaths());
    // The text is split at commas, blanks around a piece are trimmed, and the empty piece after
    // the last comma yields no entry, so the count is 2.
    script.SetSearchPath(" a , b ,");
    ASSERT_EQ(script.SearchPaths().Count(), 2);
    EXPECT_STREQ(script.SearchPaths().Get(0)->Text(), "a");
    EXPECT_STREQ(script.SearchPaths().Get(1)->Text(), "b");

    // Type 1 needs the exact ending ".53.lua". "audit.53.LUA" fails on case and "53.lua" on the
    // missing dot, while ".53.lua" passes with nothing before the ending.
    struct Case {
        const char* path;
        int type;
    } cases[] = {
        {"C:\\x\\audit.53.lua", 1}, {"audit.53.LUA", 0}, {"audit.lua", 0}, {"audit.54.lua", 0},
        {"a.b.53.lua", 1},          {"53.lua", 0},       {".53.lua", 1},   {"x.5 3.lua", 0},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ClientScript::ScriptTypeOf(StrView(c.path)), c.type) << c.path;

    Error e;
    // The entries a and b lead to no script, so nothing runs and the action is PASS.
    ClientScript::Result r = script.Run("preCommand", "info", nullptr, false, &e);
    EXPECT_EQ(r.count, 0);
    EXPECT_EQ(r.action, ClientScript::PASS);
}

TEST(ClientScript, SearchFindsMatchingScriptsInNameOrder)
{
    testlib::TempDir exts('X');
    for (const char* name : {"audit.53.lua", "audit-extra.53.lua", "audit.lua", "other.53.lua"})
        testlib::WriteHostFile(exts.HostPath(name), "return 2\n");
    testlib::UnsetEnv("TARNEXTENSIONS");
    Client client;
    ClientScript script(&client);
    // An entry is a path prefix. "audit" matches two of the four files: audit.lua fails the ending
    // rule and other.53.lua the prefix. The second entry names a folder that does not exist, which
    // adds nothing and does not stop the search.
    script.SetSearchPath((exts.Win("audit") + "," + exts.Win("sub\\")).c_str());
    // '-' sorts before '.', so audit-extra comes first.
    EXPECT_EQ(Found(script, "C:\\", 1),
              (std::vector<std::string>{exts.Win("audit-extra.53.lua"), exts.Win("audit.53.lua")}));
}

// A relative entry would name scripts of the current directory, the
// workspace, whose files come from the depot: it is ignored, with a warning
// that names it; absolute entries still find their scripts.
TEST(ClientScript, RelativeEntriesAreIgnoredWithAWarning)
{
    testlib::TempDir root('Y');
    // This file lies in the folder passed as the base. If "audit-x" were resolved against it, the
    // result would hold two paths instead of one.
    testlib::WriteHostFile(root.HostPath("audit-x.53.lua"), "return 2\n");
    testlib::WriteHostFile(root.HostPath("hook.53.lua"), "return 2\n");
    testlib::UnsetEnv("TARNEXTENSIONS");
    Client client;
    ClientScript script(&client);
    script.SetSearchPath(("audit-x, .\\hook, " + root.Win("hook")).c_str());
    for (int mode : {0, 1}) {
        // Capture is started afresh for each mode, which shows that the second search warns again.
        testing::internal::CaptureStderr();
        EXPECT_EQ(Found(script, root.Win(), mode), std::vector<std::string>{root.Win("hook.53.lua")});
        const std::string warning = testing::internal::GetCapturedStderr();
        EXPECT_NE(warning.find("Relative TARNEXTENSIONS entries ignored"), std::string::npos) << warning;
        EXPECT_NE(warning.find("audit-x, .\\hook"), std::string::npos) << warning;
    }
}

}  // namespace
