// Submitting by chunks against the stateful depot: the server offers the
// chunk map of the revision the file was opened at, the client answers with
// its own map and the chunks that revision lacks, and the server rebuilds the
// new revision from both. python3 judges what the depot stored against the
// workspace file, and cuts the two contents (with the test server's chunker,
// chunks compared by their bytes) to say which chunks had to travel.
#include <gtest/gtest.h>

#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

#include "client/depottestutil.h"
#include "client/statefuldepot.h"

namespace {

using clienttest::AnsweringUser;
using Depot = clienttest::StatefulDepot;

// Bytes of a pseudo-random stream, so that chunk boundaries fall as in real data.
std::string Noise(size_t n, unsigned seed)
{
    std::string out(n, '\0');
    for (char& c : out) {
        seed = seed * 1103515245u + 12345u;
        c = static_cast<char>(seed >> 16);
    }
    return out;
}

// What must travel from each new file against its old one, a line each: the
// road ("chunks" or "whole"), the number and bytes of distinct chunks of new
// that old lacks, the length of new's map (0 when the file is too small to
// send one), and 1 when the depot's newest revision is new byte for byte.
const char* const kOracle = R"(
import base64, json, sys
sys.path.insert(0, sys.argv[1])
import chunkmap
files = json.load(open(sys.argv[2]))["state"]["files"]
for depot_file, old_path, new_path in zip(sys.argv[3::3], sys.argv[4::3], sys.argv[5::3]):
    old, new = (open(p, "rb").read() for p in (old_path, new_path))
    have = {old[o:o + n] for o, n in chunkmap.chunks(old)}
    cuts = chunkmap.chunks(new)
    missing = []
    for o, n in cuts:
        piece = new[o:o + n]
        if piece not in have and piece not in missing:
            missing.append(piece)
    big = len(new) >= 131072
    road = "chunks" if big and 90 * len(cuts) >= 100 * len(missing) else "whole"
    stored = base64.b64decode(files[depot_file][-1]["content64"])
    print(road, len(missing), sum(map(len, missing)), 33 + 36 * len(cuts) if big else 0, int(stored == new))
)";

struct Expected {
    std::string road;
    int chunks = 0;
    long chunkBytes = 0;
    long mapBytes = 0;
    int stored = 0;
};

// Files opened for edit at revision 1, each with new content in the workspace.
struct EditedFile {
    std::string name;
    std::string before;
    std::string after;
};

// The oracle's verdict on each file, in order, from the depot's dump and the
// workspace files (one python3 run: it starts slowly).
std::vector<Expected> Oracle(Depot& depot, const nlohmann::json& dump, const std::vector<EditedFile>& files)
{
    testlib::TempDir scratch;
    testlib::WriteHostFile(scratch.HostPath("oracle.py"), kOracle);
    testlib::WriteHostFile(scratch.HostPath("dump.json"), dump.dump());
    std::string command = "python3 " + scratch.HostPath("oracle.py") + " " + testlib::SourceDir() +
                          "/tools/testserver " + scratch.HostPath("dump.json");
    for (const EditedFile& f : files) {
        testlib::WriteHostFile(scratch.HostPath(f.name + ".old"), f.before);
        command += " //depot/" + f.name + " " + scratch.HostPath(f.name + ".old") + " " +
                   depot.server.Workspace().HostPath(f.name);
    }
    const testlib::ToolResult run = testlib::RunTool(command);
    EXPECT_EQ(run.status, 0) << run.out;
    std::vector<Expected> out;
    std::istringstream lines(run.out);
    Expected e;
    while (lines >> e.road >> e.chunks >> e.chunkBytes >> e.mapBytes >> e.stored)
        out.push_back(e);
    EXPECT_EQ(out.size(), files.size()) << run.out;
    out.resize(files.size());
    return out;
}

void SeedEdits(Depot& depot, const std::vector<EditedFile>& files)
{
    nlohmann::json revs = nlohmann::json::object(), have = nlohmann::json::object(), opened = nlohmann::json::array();
    for (const EditedFile& f : files) {
        const std::string depotFile = "//depot/" + f.name;
        revs[depotFile] = {{{"content64", clienttest::Base64(f.before)}, {"type", "binary"}}};
        have[depotFile] = 1;
        opened.push_back({{"client", "ws1"}, {"depotFile", depotFile}, {"user", "alice"}, {"action", "edit"}, {"rev", 1}});
        testlib::WriteHostFile(depot.server.Workspace().HostPath(f.name), f.after);
    }
    depot.Seed({{"files", revs},
                {"clients", {{"ws1", {{"root", depot.server.Workspace().Win()}, {"have", have}}}}},
                {"opened", opened}});
}

// The depot's record of the send of one file.
nlohmann::json SendOf(const nlohmann::json& dump, const std::string& name)
{
    for (const nlohmann::json& sent : dump["sends"])
        if (sent["depotFile"] == "//depot/" + name)
            return sent;
    ADD_FAILURE() << "no send of " << name;
    return nlohmann::json::object();
}

std::vector<EditedFile> Edits()
{
    // Three chunks, the last one short; the others just pass the minimum
    // size for a map (131072 bytes).
    const std::string base = Noise(420000, 7);
    const std::string small = Noise(140000, 11);
    std::string middle = base;
    middle.replace(210000, 12, "CHANGED HERE");
    return {
        {"middle.bin", base, middle},
        {"append.bin", base, base + Noise(90000, 8)},
        {"truncate.bin", base, base.substr(0, 300000)},
        {"unrelated.bin", small, Noise(140000, 9)},
        {"emptied.bin", small, ""},
        {"fromempty.bin", "", Noise(140000, 10)},
    };
}

class ChunkedSubmit : public testing::TestWithParam<int> {};  // the map piece size, 0: whole

TEST_P(ChunkedSubmit, RebuildsEachFileFromOnlyTheChangedChunks)
{
    Depot depot;
    depot.Seed({{"settings", {{"chunkMapPiece", GetParam()}}}});
    const std::vector<EditedFile> files = Edits();
    SeedEdits(depot, files);

    AnsweringUser user;
    EXPECT_EQ(depot.Run(user, "submit", {"-d", "by chunks"}), 0) << user.Text();
    const nlohmann::json dump = depot.Control({{"op", "dump"}});
    ASSERT_EQ(dump["sends"].size(), files.size()) << user.Text();
    const std::vector<Expected> oracle = Oracle(depot, dump, files);
    for (size_t i = 0; i < files.size(); ++i) {
        const EditedFile& f = files[i];
        SCOPED_TRACE(f.name);
        const Expected& want = oracle[i];
        EXPECT_EQ(dump["state"]["files"]["//depot/" + f.name].size(), 2u);
        EXPECT_EQ(want.stored, 1);
        const nlohmann::json sent = SendOf(dump, f.name);
        EXPECT_EQ(sent["mapOffered"], GetParam() ? "pieces" : "whole");
        EXPECT_EQ(sent["road"], want.road);
        EXPECT_EQ(sent["chunks"], want.road == "chunks" ? want.chunks : 0);
        EXPECT_EQ(sent["chunkBytes"], want.road == "chunks" ? want.chunkBytes : 0);
        EXPECT_EQ(sent["blockBytes"], want.road == "chunks" ? 0 : static_cast<long>(f.after.size()));
        EXPECT_EQ(sent["mapBytes"], want.mapBytes);
    }
    // The cases show both roads and savings, or they test less than they claim.
    EXPECT_EQ(SendOf(dump, "middle.bin")["road"], "chunks");
    EXPECT_LT(SendOf(dump, "middle.bin")["chunkBytes"].get<long>(), 420000 - 128000);
    EXPECT_EQ(SendOf(dump, "unrelated.bin")["road"], "whole");
}

INSTANTIATE_TEST_SUITE_P(MapWholeOrInPieces, ChunkedSubmit, testing::Values(0, 30));

// A map the client cannot use fails that file with its message; nothing is
// submitted, least of all a revision rebuilt from a wrong map.
TEST(ChunkedSubmit, BrokenMapFailsTheFile)
{
    struct Case {
        const char* fault;
        int piece;
        const char* message;
    };
    const Case cases[] = {
        {"bad-chunk-map", 0, "Chunk map format error: 'CopyBuf', '', 'digest mismatch!'"},
        {"bad-chunk-map", 100, "Chunk map format error: 'CopyBuf', '', 'digest mismatch!'"},
        {"unknown-map-handle", 0, "never-sent: no such handle!"},
    };
    const std::string before = Noise(300000, 21);
    std::string after = before;
    after.replace(150000, 4, "EDIT");
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.fault) + " " + std::to_string(c.piece));
        Depot depot;
        depot.Seed({{"settings", {{"chunkMapPiece", c.piece}}}});
        SeedEdits(depot, {{"f.bin", before, after}});
        depot.Control({{"op", "fault"}, {"command", "submit"}, {"kind", c.fault}});

        AnsweringUser user;
        EXPECT_EQ(depot.Run(user, "submit", {"-d", "x"}), 1);
        EXPECT_NE(user.Text().find(c.message), std::string::npos) << user.Text();
        const nlohmann::json dump = depot.Control({{"op", "dump"}});
        EXPECT_EQ(dump["state"]["files"]["//depot/f.bin"].size(), 1u);
        EXPECT_EQ(dump["sends"][0]["road"], "unsent");
        EXPECT_EQ(dump["sends"][0]["chunks"], 0);
        EXPECT_TRUE(testlib::ReadHostFile(depot.server.Workspace().HostPath("f.bin")) == after);
    }
}

// Maps sent in pieces for files that go whole are never read; they must not
// stay in the client's handle table, or a submit of more files than it holds
// fails half-way with "too many handles!".
TEST(ChunkedSubmit, UnreadMapsInPiecesDoNotFillTheHandleTable)
{
    Depot depot;
    depot.Seed({{"settings", {{"chunkMapPiece", 40}}}});
    std::vector<EditedFile> files;
    for (int i = 0; i < 12; ++i)
        files.push_back({"small" + std::to_string(i) + ".bin", "old bytes", "new bytes " + std::to_string(i)});
    SeedEdits(depot, files);

    AnsweringUser user;
    EXPECT_EQ(depot.Run(user, "submit", {"-d", "many"}), 0) << user.Text();
    const nlohmann::json dump = depot.Control({{"op", "dump"}});
    for (const EditedFile& f : files)
        EXPECT_EQ(dump["state"]["files"]["//depot/" + f.name].back()["content64"], clienttest::Base64(f.after)) << f.name;
    EXPECT_EQ(dump["sends"][0]["mapOffered"], "pieces");
}

}  // namespace
