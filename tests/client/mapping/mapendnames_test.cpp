#include "client/mapping/mapendnames.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "client/mapping/maptestutil.h"

namespace {

using maptest::CaseModeScope;

std::string_view LastName(std::string_view path)
{
    const size_t slash = path.rfind('/');
    return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

// The table's own lookup is the judge: a path that some entry matches is
// never ruled out, and a table whose entries all end in fixed names rules
// out the paths that end otherwise, under either case mode.
TEST(MapEndNames, RulesOutOnlyPathsTheTableCannotMatch)
{
    using Entries = std::vector<std::pair<const char*, MapType>>;
    const std::string longName(70, 'n');
    const std::string longPattern = ".../" + longName, longPath = "C:/x/" + longName;
    struct Table {
        Entries entries;
        bool fixedNames;  // every entry that can decide ends in a fixed name
    } tables[] = {
        {{{".../.tarnenviro", MapInclude},
          {".../tarnconfig.txt", MapInclude},
          {"C:/Users/u/.tarntickets", MapInclude},
          {".../keep/tarnconfig.txt", MapExclude},
          {"C:/x/*.cfg", MapExclude},
          {longPattern.c_str(), MapInclude}},
         true},
        {{{"name", MapInclude}, {"C:/a/", MapInclude}, {"C:/*/%%1/b.txt", MapInclude}}, true},
        {{{".../.tarnenviro", MapInclude}, {".../*.cfg", MapInclude}}, false},
        {{{"C:/a/...", MapInclude}}, false},
        {{{".../x/%%1", MapInclude}}, false},
        {{{"...name", MapInclude}}, false},
        {{}, true},
    };
    const char* paths[] = {
        "C:/x/.tarnenviro", "C:/x/.TarnEnviro", "C:/x/.tarnenviro/y", "C:/x/tarnconfig.txt",
        "C:/x/keep/tarnconfig.txt", "C:/Users/u/.tarntickets", "C:/USERS/U/.TARNTICKETS", "C:/Users/u/.tarnticket",
        "name", "NAME", "a/name", "C:/x/foo.cfg", "C:/a/b", "C:/a/", "C:/a", "C:/q/r/b.txt", "C:/q/r/B.TXT",
        "C:/q/b.txt", "", "C:/x/y", "C:/x/surname", longPath.c_str(),
    };
    for (const int mode : {CASE_FOLDED, CASE_EXACT}) {
        CaseModeScope caseMode(mode);
        for (const Table& t : tables) {
            MapTable table;
            for (const auto& [pattern, type] : t.entries)
                table.Insert(StrView(pattern), StrView(""), type);
            const MapEndNames names(table);
            int ruledOut = 0;
            for (const char* path : paths) {
                const bool may = names.MayEndWith(LastName(path));
                ruledOut += !may;
                if (table.Match(0, StrView(path))) {
                    EXPECT_TRUE(may) << path << " in mode " << mode;
                }
            }
            if (t.fixedNames)
                EXPECT_GT(ruledOut, 0) << t.entries.size() << " entries, mode " << mode;
            else
                EXPECT_EQ(ruledOut, 0) << t.entries.size() << " entries, mode " << mode;
        }
    }
    EXPECT_TRUE(MapEndNames().MayEndWith("anything"));
}

// A name is compared as the patterns compare it: folded or exact as the
// process's case mode says when the table follows it.
TEST(MapEndNames, NamesFollowTheCaseMode)
{
    MapTable table;
    table.Insert(StrView(".../.tarnenviro"), StrView(""), MapInclude);
    const MapEndNames names(table);
    {
        CaseModeScope caseMode(CASE_FOLDED);
        EXPECT_TRUE(names.MayEndWith(".TarnEnviro"));
        EXPECT_FALSE(names.MayEndWith(".tarnenvir"));
    }
    CaseModeScope caseMode(CASE_EXACT);
    EXPECT_FALSE(names.MayEndWith(".TarnEnviro"));
    EXPECT_TRUE(names.MayEndWith(".tarnenviro"));
}

}  // namespace
