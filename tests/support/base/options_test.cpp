/*
 * Runs command lines through CommandOptions and checks option values, leftover arguments and error
 * ids, and pins the shape of the LongOption table behind the long names. Parsed carries the parser
 * tests: its constructor turns strings into a StrPtr array, calls Parse, and keeps the parser, the
 * error and the changed argc and argv for inspection. Errors are compared as lists of unique
 * codes, in the order they were added.
 */
#include "support/base/options.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "support/base/error.h"
#include "support/base/msgs_support.h"

namespace {

constexpr ErrorId kUsage = {TARN_MSG(E_FAILED, 0, 1, 1, 999), "usage: test [options]"};
// The long options allowed by default, as table codes ended by 0. Letters can be codes themselves:
// 100 is 'd' and 102 is 'f'. Explain expects help in this order.
const int kTrust[] = {1175, 100, 1121, 1173, 1174, 102, 1176, 0};

// The words own the characters, ptrs views them and argv points into ptrs, so neither vector may
// change after Parse. A copied Parsed would still have argv pointing into the source's ptrs.
struct Parsed {
    CommandOptions opts;
    Error e;
    std::vector<std::string> words;
    std::vector<StrPtr> ptrs;
    int argc = 0;
    StrPtr* argv = nullptr;

    Parsed(std::vector<std::string> in, const char* optString = "hyndflri:", const int* longOpts = kTrust,
           int flags = CommandOptions::kNoArgs)
        : words(std::move(in))
    {
        for (const std::string& w : words)
            ptrs.push_back(StrView(w.c_str()));
        argc = static_cast<int>(ptrs.size());
        argv = ptrs.data();
        // Parse moves argc and argv on to what is left after the options, which is why they are
        // members and not locals.
        opts.Parse(argc, argv, optString, longOpts, flags, kUsage, &e);
    }

    std::string Value(int code, int n = 0, char sub = 0) const
    {
        const StrPtr* v = opts.GetValue(code, sub, n);
        return v ? std::string(v->Text(), v->Length()) : "<none>";
    }
    // -1 means there is no entry at i, which the tables below use for "no error".
    int Id(int i) const { return e.GetId(i) ? e.GetId(i)->UniqueCode() : -1; }
    std::vector<int> Ids() const
    {
        std::vector<int> ids;
        for (int i = 0; i < e.GetErrorCount(); ++i)
            ids.push_back(Id(i));
        return ids;
    }
};

int U(const ErrorId& id) { return id.UniqueCode(); }

}  // namespace

// The counts pin the whole table, so adding or removing a row means changing them here. The kinds
// must add up to the rows: 231 + 133 + 28 + 5 + 2 = 399.
TEST(LongOption, TableShape)
{
    int rows = 0, letterCodes = 0, noLetter = 0, noHelp = 0;
    std::map<int, int> kinds;
    std::map<int, int> codes;
    for (const LongOption* r = LongOption::list; r->name; ++r) {
        ++rows;
        ++kinds[r->kind];
        ++codes[r->code];
        letterCodes += r->code < 256;
        noLetter += r->letter == 0;
        noHelp += r->help == nullptr;
        // A code below 256 is a letter; the others start at 1001, so the two ranges cannot meet.
        if (r->code >= 256) {
            EXPECT_GE(r->code, 1001);
            EXPECT_LE(r->code, 2117);
        }
        if (r->help) {
            EXPECT_EQ(r->help->Severity(), E_INFO);
        }
    }
    EXPECT_EQ(rows, 399);
    EXPECT_EQ(letterCodes, 28);
    EXPECT_EQ(noLetter, 115);
    EXPECT_EQ(noHelp, 9);
    EXPECT_EQ(kinds[0], 231);
    EXPECT_EQ(kinds[':'], 133);
    EXPECT_EQ(kinds['#'], 28);
    EXPECT_EQ(kinds['?'], 5);
    EXPECT_EQ(kinds['$'], 2);
    EXPECT_EQ(codes.size(), 399u);  // every row is found through its code

    const LongOption* value = LongOption::FindCode(1175);
    ASSERT_NE(value, nullptr);
    EXPECT_STREQ(value->name, "value");
    EXPECT_EQ(value->letter, 'i');
    EXPECT_EQ(value->kind, ':');
    EXPECT_STREQ(value->help->fmt, "%'--value (-i)'%: specifies the value.");
    EXPECT_STREQ(LongOption::FindCode(1121)->help->fmt,
                 "%'--status (-l)'%: specifies that status information should be displayed");
    EXPECT_STREQ(LongOption::FindCode('f')->name, "force");
    EXPECT_STREQ(LongOption::FindCode('d')->name, "delete");
}

TEST(CommandOptions, TrustCommandForms)
{
    Parsed a({"-yf"});
    EXPECT_FALSE(a.e.Test());
    EXPECT_EQ(a.Value('y'), "true");
    EXPECT_EQ(a.Value('f'), "true");
    EXPECT_EQ(a.Value('n'), "<none>");
    EXPECT_EQ(a.argc, 0);

    EXPECT_EQ(Parsed({"-ifoo"}).Value('i'), "foo");
    Parsed sep({"-i", "foo"});
    EXPECT_EQ(sep.Value('i'), "foo");
    EXPECT_EQ(sep.argc, 0);

    // Repeated options keep their values in the order given, and long and short forms share one
    // sequence: "--yes" is 'y' number 0 and "-y" is number 1. Count counts occurrences, not
    // distinct options.
    Parsed longs({"--yes", "--value=ab", "-y", "--value", "cd"});
    EXPECT_FALSE(longs.e.Test());
    EXPECT_EQ(longs.Value('y', 0), "true");
    EXPECT_EQ(longs.Value('y', 1), "true");
    EXPECT_EQ(longs.Value('i', 0), "ab");
    EXPECT_EQ(longs.Value('i', 1), "cd");
    EXPECT_EQ(longs.opts.Count(), 4);
}

TEST(CommandOptions, Errors)
{
    struct Case {
        std::vector<std::string> args;
        std::vector<int> ids;
    };
    // The specific error is added first and the usage text second. A lone "-" ends the options, so
    // the "-y" after it is left over as an argument and not parsed.
    const Case cases[] = {
        {{"--yes=1"}, {U(MsgSupport::OptionsUnexpectedArgs), U(kUsage)}},
        {{"--"}, {U(MsgSupport::OptionsInvalid), U(kUsage)}},
        {{"--bogus"}, {U(MsgSupport::OptionsInvalid), U(kUsage)}},
        {{"--port"}, {U(MsgSupport::OptionsInvalid), U(kUsage)}},  // in the table, not allowed
        {{"-yq"}, {U(MsgSupport::OptionsInvalid), U(kUsage)}},
        {{"-i"}, {U(MsgSupport::OptionsNeedsArg), U(kUsage)}},
        {{"--value"}, {U(MsgSupport::OptionsNeedsArg), U(kUsage)}},
        {{"-y", "extra"}, {U(MsgSupport::OptionsUnexpectedArgs), U(kUsage)}},
        {{"-", "-y"}, {U(MsgSupport::OptionsUnexpectedArgs), U(kUsage)}},
    };
    for (const Case& c : cases) {
        Parsed p(c.args);
        EXPECT_TRUE(p.e.Test()) << c.args[0];
        EXPECT_EQ(p.Ids(), c.ids) << c.args[0];
    }
    // Long options show with both dashes; letters with the rest of their argument.
    StrBuf text;
    // Fmt puts the latest entry first, so usage leads although it was added last. The "=1" is not
    // part of the name shown.
    Parsed(std::vector<std::string>{"--bogus=1"}).e.Fmt(text);
    EXPECT_EQ(std::string(text.Text()), "usage: test [options]\nInvalid option: --bogus.");
    Parsed(std::vector<std::string>{"-yqz"}).e.Fmt(text);
    EXPECT_EQ(std::string(text.Text()), "usage: test [options]\nInvalid option: -qz.");

    // The same line that failed above passes once two arguments are allowed, and "-" itself is one
    // of them.
    Parsed dash({"-", "-y"}, "hyndflri:", kTrust, CommandOptions::kTwoArgs);
    EXPECT_FALSE(dash.e.Test());
    ASSERT_EQ(dash.argc, 2);
    EXPECT_STREQ(dash.argv[0].Text(), "-");
}

TEST(CommandOptions, ModifiersAndArgumentCounts)
{
    const int none[] = {0};
    // In the option string '#' asks for a non-negative integer, '+' for a modifier letter and then
    // a value, and '.' for a value that may be missing: "-m" gives an empty one and leaves "-xbw"
    // to be parsed next.
    Parsed p({"-n5", "-xa", "v", "-m", "-xbw", "-s", "--after", "-q", "tail"}, "n#x+m.s$q", none,
             CommandOptions::kTwoArgs);
    EXPECT_FALSE(p.e.Test());
    EXPECT_EQ(p.Value('n'), "5");
    EXPECT_EQ(p.Value('x', 0, 'a'), "v");
    EXPECT_EQ(p.Value('x', 0, 'b'), "w");
    // A value stored under a modifier is not found without it.
    EXPECT_EQ(p.Value('x'), "<none>");
    EXPECT_EQ(p.Value('m'), "");
    EXPECT_EQ(p.Value('s'), "--after");  // after "$" everything is an argument
    ASSERT_EQ(p.argc, 2);
    EXPECT_STREQ(p.argv[0].Text(), "-q");

    struct Case {
        std::vector<std::string> args;
        int id;
    };
    const Case bad[] = {
        {{"-n-3"}, U(MsgSupport::OptionsNeedsNonNegInt)},
        {{"-n", "1.5"}, U(MsgSupport::OptionsNeedsNonNegInt)},
        {{"-n"}, U(MsgSupport::OptionsNeedsArg)},
        {{"-x"}, U(MsgSupport::OptionsNeedsFlagArg)},
        {{"-xa"}, U(MsgSupport::OptionsNeedsArg)},
    };
    for (const Case& c : bad) {
        Parsed q(c.args, "n#x+", none, CommandOptions::kNoArgs);
        EXPECT_EQ(q.Id(0), c.id) << c.args[0];
        EXPECT_EQ(q.Id(1), U(kUsage)) << c.args[0];
    }
    // A leading blank and a plus sign pass the integer check, and the value keeps its text as
    // typed.
    EXPECT_EQ(Parsed({"-n", " +7"}, "n#", none).Value('n'), " +7");

    // Remaining-argument counts against the flags.
    struct Count {
        int args;
        int flags;
        int id;  // 0: accepted
    };
    // Count flags combine: one or three arguments allowed still refuses two. When kNoArgs is among
    // the flags, a wrong count is reported as unexpected arguments instead.
    const Count counts[] = {
        {0, CommandOptions::kNoArgs, 0},
        {0, CommandOptions::kOneArg, U(MsgSupport::OptionsWrongArgCount)},
        {1, CommandOptions::kOneArg, 0},
        {2, CommandOptions::kOneArg | CommandOptions::kThreeArgs, U(MsgSupport::OptionsWrongArgCount)},
        {3, CommandOptions::kThreeArgs, 0},
        {5, CommandOptions::kMoreArgs, 0},
        {4, CommandOptions::kThreeArgs | CommandOptions::kNoArgs, U(MsgSupport::OptionsUnexpectedArgs)},
    };
    for (const Count& c : counts) {
        Parsed q(std::vector<std::string>(c.args, "w"), "", none, c.flags);
        EXPECT_EQ(q.Id(0), c.id ? c.id : -1) << c.args << " " << c.flags;
        if (!c.id) {
            EXPECT_EQ(q.argc, c.args);
        }
    }
    // With nothing left, kNoArgsNull gives a count of 1 and a null argv, so a loop over argc runs
    // once and must not read argv.
    Parsed nul({"-y"}, "y", none, CommandOptions::kNoArgsNull);
    EXPECT_FALSE(nul.e.Test());
    EXPECT_EQ(nul.argc, 1);
    EXPECT_EQ(nul.argv, nullptr);
}

TEST(CommandOptions, TooManyOptions)
{
    const int none[] = {0};
    // Each letter of a cluster takes a slot: 256 fit, and one more is a fatal error.
    Parsed full({"-" + std::string(256, 'y')}, "y", none);
    EXPECT_FALSE(full.e.Test());
    EXPECT_EQ(full.opts.Count(), 256);
    Parsed over({"-" + std::string(257, 'y')}, "y", none);
    EXPECT_EQ(over.Ids(), (std::vector<int>{U(MsgSupport::OptionsTooMany), U(kUsage)}));
    EXPECT_TRUE(over.e.IsFatal());
}

TEST(CommandOptions, Explain)
{
    auto help = [](int code) { return LongOption::FindCode(code)->help->UniqueCode(); };
    std::vector<int> all{U(kUsage)};
    for (const int* c = kTrust; *c; ++c)
        all.push_back(help(*c));

    struct Case {
        std::vector<std::string> args;
        std::vector<int> ids;
    };
    // Options named after "--explain" narrow the help to their own rows; without a valid one the
    // full list follows. An unknown option puts its error before usage and the full list, even
    // when a valid one comes after it.
    const Case cases[] = {
        {{"--explain"}, all},
        {{"--explain", "--no"}, {U(kUsage), help(1174)}},
        {{"--explain", "-i"}, {U(kUsage), help(1175)}},
        {{"--explain", "-h"}, {U(kUsage), U(MsgSupport::OptionsInvalid)}},  // offered, no row
        {{"--explain", "-q"}, {}},                                        // filled below
        {{"--explain", "--bogus", "-y"}, {}},
    };
    for (const Case& c : cases) {
        Parsed p(c.args);
        std::vector<int> want = c.ids;
        if (want.empty()) {
            want = {U(MsgSupport::OptionsInvalid)};
            want.insert(want.end(), all.begin(), all.end());
        }
        EXPECT_EQ(p.Ids(), want) << c.args.back();
        // Help travels in the Error behind a usage entry of severity E_FAILED, so Test is true
        // even for a correct request.
        EXPECT_TRUE(p.e.Test());
    }
}
