// The close-match step on its own: scores judged by GNU diff, the size
// window, ties, thread counts, matched indexes and the permitted paths.
#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "client/connection/client.h"
#include "client/connection/clientdispatch.h"
#include "client/transfer/clientfile.h"
#include "client/reconcile/clientreconcile.h"
#include "support/base/debug.h"
#include "support/files/filesys.h"
#include "support/base/strbufdict.h"
#include "testlib/testlib.h"

namespace {

std::string Lines(int from, int count, const std::string& tag = "line")
{
    std::string out;
    for (int i = from; i < from + count; ++i)
        out += tag + " " + std::to_string(i) + "\n";
    return out;
}

// Common lines as GNU diff sees them: the lines of a that diff keeps.
int64_t DiffCommon(const std::string& a, const std::string& b)
{
    // Counts the lines of a that diff drops. grep still prints 0 when nothing matches but exits
    // with 1, which "|| true" hides.
    const auto r = testlib::RunTool("diff -d '" + a + "' '" + b + "' | grep -c '^<' || true");
    const auto lines = testlib::RunTool("wc -l < '" + a + "'");
    // With 60 lines in a and 25 of them dropped, the score is 35. stoll stops at the newline that
    // ends each tool's output.
    return std::stoll(lines.out) - std::stoll(r.out);
}

// The client outlives a single Close, so a match recorded in its reconcile handle still counts in
// later calls on the same fixture.
struct MatchFixture {
    testlib::TempDir dir{'M'};
    Client client;

    std::string Write(const std::string& name, const std::string& text)
    {
        testlib::WriteHostFile(dir.HostPath(name), text);
        return dir.Win(name);
    }

    // Runs the close step for "from" against candidates; returns the
    // request with what it found.
    std::unique_ptr<ClientFile> Close(const std::string& from, const std::vector<std::string>& candidates,
                                      const std::string& threads, const std::string& matchlines = "")
    {
        auto file = std::make_unique<ClientFile>(FileSys::Create(FST_TEXT));
        file->file->Set(StrView(from.c_str()));
        StrBufDict message;
        message.SetVar("fromFile", "//depot/from");
        message.SetVar("key", "k1");
        for (size_t i = 0; i < candidates.size(); ++i) {
            // Candidate i becomes the numbered pair toFile and index. Indexes start at 100, so a
            // result that reported the list position instead would be noticed.
            message.SetVar(StrView("toFile"), static_cast<int>(i), StrView(candidates[i].c_str()));
            message.SetVar(StrView("index"), static_cast<int>(i), static_cast<int32_t>(100 + i));
        }
        // An empty argument leaves the variable out of the message altogether, so the step runs on
        // its own default.
        if (!threads.empty())
            message.SetVar("threads", threads.c_str());
        if (!matchlines.empty())
            message.SetVar("matchlines", matchlines.c_str());
        Error e;
        // CloseMatch is handed the ClientFile but not the message, so the request has to be set up
        // in the file first.
        file->SetupMatch(&message, &e);
        EXPECT_FALSE(e.Test());
        CloseMatch(client.Services(), file.get(), &e);
        EXPECT_FALSE(e.Test());
        return file;
    }

    // A variable that was never set reads as "", which is how the tests recognise that no
    // candidate was chosen.
    static std::string Get(ClientFile& f, const char* name)
    {
        const StrPtr* v = f.matchDict->GetVar(name);
        return v ? v->Text() : "";
    }
};

TEST(ReconcileMatch, ScoresAgreeWithGnuDiffWithOneAndManyThreads)
{
    MatchFixture m;
    // The fixed seed gives the same texts on each run. Sixty lines drawn from twelve words repeat
    // a lot, so there are many ways to align them.
    std::mt19937 random(7);
    std::string from;
    for (int i = 0; i < 60; ++i)
        from += "w" + std::to_string(random() % 12) + "\n";
    const std::string fromPath = m.Write("from", from);
    std::vector<std::string> candidates;
    std::vector<int64_t> scores;
    for (int c = 0; c < 6; ++c) {
        std::string text;
        for (int i = 0; i < 40 + c * 5; ++i)
            text += "w" + std::to_string(random() % (12 + c)) + "\n";
        const std::string name = "c" + std::to_string(c);
        candidates.push_back(m.Write(name, text));
        scores.push_back(DiffCommon(m.dir.HostPath("from"), m.dir.HostPath(name)));
    }
    // The strict comparison keeps the earliest of equal scores, the same tie rule that is expected
    // of the client: 30, 35, 35 picks candidate 1.
    int best = 0;
    for (int c = 1; c < 6; ++c)
        if (scores[c] > scores[best])
            best = c;

    for (const char* threads : {"", "1", "32", "100"}) {
        MatchFixture fresh;  // a new reconcile handle: nothing matched yet
        // The candidates are copied unchanged, so the scores computed from the first fixture hold
        // for this one too.
        for (int c = 0; c < 6; ++c)
            testlib::WriteHostFile(fresh.dir.HostPath("c" + std::to_string(c)),
                                   testlib::ReadHostFile(m.dir.HostPath("c" + std::to_string(c))));
        fresh.Write("from", from);
        std::vector<std::string> names;
        for (int c = 0; c < 6; ++c)
            names.push_back(fresh.dir.Win("c" + std::to_string(c)));
        auto f = fresh.Close(fresh.dir.Win("from"), names, threads);
        EXPECT_EQ(MatchFixture::Get(*f, "lower"), std::to_string(scores[best])) << "threads " << threads;
        EXPECT_EQ(MatchFixture::Get(*f, "index"), std::to_string(100 + best)) << "threads " << threads;
        EXPECT_EQ(MatchFixture::Get(*f, "toFile"), names[best]);
        EXPECT_EQ(MatchFixture::Get(*f, "upper"), "60");
    }
    (void)fromPath;
}

TEST(ReconcileMatch, EqualScoresGoToTheFirstListedWithAnyThreadCount)
{
    for (const char* threads : {"1", "4", "32"}) {
        MatchFixture m;
        const std::string from = m.Write("from", Lines(0, 20));
        std::vector<std::string> c;
        // Each candidate gets four "other" lines starting at i * 3, so the texts differ while
        // their scores stay equal.
        for (int i = 0; i < 40; ++i)  // all share 10 lines with from
            c.push_back(m.Write("c" + std::to_string(i), Lines(5, 10) + Lines(i * 3, 4, "other")));
        c.push_back(m.Write("best-late", Lines(0, 15)));
        c.push_back(m.Write("tie-later", Lines(5, 15)));
        auto f = m.Close(from, c, threads);
        EXPECT_EQ(MatchFixture::Get(*f, "toFile"), m.dir.Win("best-late")) << threads;
        EXPECT_EQ(MatchFixture::Get(*f, "lower"), "15");
    }
}

TEST(ReconcileMatch, SizeWindowNoShareAndMatchedIndexes)
{
    MatchFixture m;
    const std::string from = m.Write("from", Lines(0, 100));
    // 49 lines are outside the 50..200 window even though all are shared.
    const std::string small = m.Write("small", Lines(0, 49));
    // Sixty lines fall inside the window, and the 50 shared with from are the expected lower.
    const std::string fits = m.Write("fits", Lines(0, 50) + Lines(0, 10, "x"));
    auto f = m.Close(from, {small, fits}, "", "50");
    EXPECT_EQ(MatchFixture::Get(*f, "toFile"), fits);
    EXPECT_EQ(MatchFixture::Get(*f, "lower"), "50");

    auto none = m.Close(from, {m.Write("unrelated", Lines(0, 80, "zzz"))}, "");
    EXPECT_EQ(MatchFixture::Get(*none, "toFile"), "");
    EXPECT_EQ(MatchFixture::Get(*none, "lower"), "");

    // Once an index is recorded as matched, the candidate is passed over.
    Error e;
    ReconcileHandle* handle = ReconcileHandle::Get(&m.client.Services(), false, &e);
    ASSERT_NE(handle, nullptr);
    // Close numbers from 100, so 101 is the second candidate, fits. With it passed over, small
    // wins in the next call, which leaves out the 50 setting.
    handle->RecordMatch(101, &e);
    auto again = m.Close(from, {small, fits}, "", "");
    EXPECT_EQ(MatchFixture::Get(*again, "toFile"), small);
}

TEST(ReconcileMatch, CandidatesOutsideThePermittedPathsAreNeverRead)
{
    MatchFixture m;
    testlib::TempDir outside{'N'};
    // The content equals from, so this file would be a perfect match if it were read.
    testlib::WriteHostFile(outside.HostPath("secret"), Lines(0, 30));
    const std::string from = m.Write("from", Lines(0, 30));
    // The temporary folder is permitted as well: keep it inside too.
    const char* temp = getenv("TEMP");
    // Copied because changing the environment may invalidate the pointer that getenv returned.
    const std::string savedTemp = temp ? temp : "";
    testlib::SetEnv("TARNCLIENTPATH", m.dir.Win());
    testlib::SetEnv("TEMP", m.dir.Win());
    // The second path starts in the permitted folder but climbs out of it through "..".
    auto f = m.Close(from, {outside.Win("secret"), m.dir.Win("..\\x")}, "4");
    // The environment belongs to the whole process, so it is restored before the result is
    // checked. A TEMP that was unset before is unset again, not left empty.
    testlib::UnsetEnv("TARNCLIENTPATH");
    if (temp)
        testlib::SetEnv("TEMP", savedTemp);
    else
        testlib::UnsetEnv("TEMP");
    EXPECT_EQ(MatchFixture::Get(*f, "toFile"), "");
}

TEST(ReconcileMatch, StatisticsPrintSixtyFourBitCounts)
{
    struct Sink : DebugSink {
        std::string text;
        void Flush(const StrPtr& t) override { text += t.Text(); }
    } sink;
    DebugOutput::SetThreadSink(&sink);
    DebugOutput::SetThreadLevel(DT_PERF, 1);
    {
        // The statistics are printed when the handle is destroyed, so the inner scope ends while
        // the sink and level are still in place.
        auto handle = std::make_unique<ReconcileHandle>();
        // Both large values exceed 32 bits: cut to that width, 5000000000 would print as 705032704
        // and 4294967297 as 1.
        handle->digestCount = 5000000000;
        handle->digestMs = 1;
        handle->diffMs = 4294967297;
    }
    DebugOutput::SetThreadLevel(DT_PERF, -1);
    // The sink is a local variable, so it must be detached before the test returns.
    DebugOutput::SetThreadSink(nullptr);
    EXPECT_EQ(sink.text,
              "Reconcile performance stats:\nDigest/Sequence/Diff count+time(ms):\n5000000000+1 0+0 0+4294967297\n");
}

}  // namespace
