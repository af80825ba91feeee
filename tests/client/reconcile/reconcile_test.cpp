// Reconcile over the scripted server: the Edit statuses, full and summary
// listings judged against find, stat and md5sum, batching, mapping, the
// permitted-path check of the scanned folder, of edited paths (links out of
// the workspace) and of match candidates, and names in the server's
// character set judged against iconv.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <map>
#include <nlohmann/json.hpp>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "client/connection/clientapi.h"
#include "client/clienttestutil.h"
#include "client/depottestutil.h"

namespace {

using clienttest::RecordingUser;
using json = nlohmann::json;
namespace fs = std::filesystem;

// One listed file as the client reported it (absent fields stay empty).
struct Listed {
    std::string file, size, digest, type, time;
    bool operator<(const Listed& o) const
    {
        return std::tie(file, size, digest, type, time) < std::tie(o.file, o.size, o.digest, o.type, o.time);
    }
    bool operator==(const Listed& o) const = default;
};

std::ostream& operator<<(std::ostream& out, const Listed& l)
{
    return out << "{" << l.file << " " << l.size << " " << l.digest << " " << l.type << " " << l.time << "}";
}

// The replies named `func` in the transcript, each as a name -> value map.
std::vector<std::map<std::string, std::string>> Replies(const testlib::TestServer& server, const std::string& func)
{
    std::vector<std::map<std::string, std::string>> out;
    std::istringstream lines(testlib::ReadHostFile(server.Dir().HostPath("transcript.jsonl")));
    for (std::string line; std::getline(lines, line);) {
        const json message = json::parse(line);
        if (message["dir"] != "recv" || message["func"] != func)
            continue;
        std::map<std::string, std::string> vars;
        for (const auto& pair : message["vars"])
            vars[pair[0].get<std::string>()] = pair[1].get<std::string>();
        out.push_back(std::move(vars));
    }
    return out;
}

std::vector<Listed> Entries(const std::map<std::string, std::string>& reply)
{
    std::vector<Listed> out;
    auto get = [&](const std::string& name) {
        auto it = reply.find(name);
        return it == reply.end() ? std::string() : it->second;
    };
    for (int i = 0; reply.count("file" + std::to_string(i)); ++i) {
        const std::string n = std::to_string(i);
        out.push_back({get("file" + n), get("fileSize" + n), get("digest" + n), get("type" + n), get("time" + n)});
    }
    return out;
}

// A folder of workspace files on drive V:, and one command run against a
// script of server calls (each a JSON step) made once the files exist.
struct Session {
    testlib::TempDir files{'V'};
    std::unique_ptr<testlib::TestServer> server;
    RecordingUser user;
    int final = 0;

    static std::string Script(const std::vector<std::string>& steps)
    {
        std::string s = R"({"protocol": {"xfiles": "7", "server2": "60"}, "connections": [[{"expect": "user-reconcile"},)";
        for (const auto& step : steps)
            s += step + ",";
        return s + R"({"release": {}}]]})";
    }

    void Go(const std::vector<std::string>& steps, const char* charset = "none")
    {
        server = std::make_unique<testlib::TestServer>(testlib::TestServerOptions{.scriptJson = Script(steps)});
        ClientApi api;
        api.SetCharset(charset);
        Error e;
        api.Init(&e);
        ASSERT_FALSE(e.Test());
        api.Run("reconcile", &user);
        final = api.Final(&e);
        EXPECT_TRUE(server->Verify());
    }

    std::string Host(const std::string& rel) const { return files.HostPath(rel); }

    void Write(const std::string& rel, const std::string& bytes) const
    {
        const std::string path = Host(rel);
        fs::create_directories(fs::path(path).parent_path());
        testlib::WriteHostFile(path, bytes);
    }

    // The Windows path of a file: V:\ plus the relative path.
    std::string Win(std::string rel) const
    {
        for (char& c : rel)
            if (c == '/')
                c = '\\';
        return files.Win(rel);
    }

    std::vector<std::map<std::string, std::string>> Replies(const std::string& func) const
    {
        return ::Replies(*server, func);
    }
};

using testlib::JsonEscaped;

// What find (with stat's size and time) and md5sum say about every file
// under ws/, less `known`.
std::set<Listed> Oracle(const Session& s, const std::set<std::string>& known)
{
    const std::string cd = "cd '" + s.files.Host() + "' && ";
    std::map<std::string, Listed> byPath;
    std::istringstream stats(testlib::RunTool(cd + "find ws -type f -printf '%p %s %Ts\\n'").out);
    for (std::string rel, size, time; stats >> rel >> size >> time;)
        byPath[rel] = {s.Win(rel), size, "", "", time};
    std::istringstream sums(testlib::RunTool(cd + "find ws -type f -exec md5sum {} +").out);
    for (std::string digest, rel; sums >> digest >> rel;)
        byPath[rel].digest = digest;
    std::set<Listed> out;
    for (const auto& [rel, l] : byPath)
        if (!known.count(rel))
            out.insert(l);
    return out;
}

std::set<Listed> Comparable(std::vector<Listed> entries)
{
    std::set<Listed> out;
    for (auto& l : entries) {
        for (char& c : l.digest)
            c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        l.type.clear();
        out.insert(l);
    }
    return out;
}

// As the server sends digests: md5sum's, in upper case.
std::string Md5(const std::string& bytes)
{
    std::string hex = testlib::RunTool("md5sum", bytes).out.substr(0, 32);
    for (char& c : hex)
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return hex;
}

std::string MTime(const Session& s, const std::string& rel)
{
    const auto r = testlib::RunTool("stat -c %Y '" + s.Host(rel) + "'");
    return r.out.substr(0, r.out.find('\n'));
}

std::string Edit(const std::string& path, const std::string& extra, const std::string& status)
{
    return R"({"send": "client-ReconcileEdit", "vars": {"path": ")" + JsonEscaped(path) + R"(", "confirm": "ts-edit")" +
           extra + R"(}}, {"expect": "ts-edit", "vars": {"status": ")" + status + R"("}})";
}

const char* kAllFlags = R"("sendFileSize": "", "sendDigest": "", "sendTime": "", "sendType": "", "traverse": "")";

// A tree of text and binary files, nested so that a known "a\b\c" and a new
// "a\b.txt" sort in different orders as whole paths and per folder.
void MakeTree(const Session& s)
{
    s.Write("ws/a/b/c", "known, unchanged\n");
    s.Write("ws/a/b.txt", "new beside a known file\n");
    s.Write("ws/a/b/d.txt", "changed now\n");
    s.Write("ws/top.txt", "top\nlevel\n");
    s.Write("ws/empty", "");
    s.Write("ws/bin.dat", std::string("\x00\x01\xff\x7f binary", 11));
    s.Write("ws/skip/x.txt", "excluded by the map\n");
    for (int i = 0; i < 30; ++i)
        s.Write("ws/many/f" + std::to_string(i) + ".txt", std::string(i * 7 + 1, 'a' + i % 26));
}

TEST(Reconcile, EditStatusesThenFullListingMatchesFindStatAndMd5sum)
{
    std::vector<std::string> steps;
    Session s;
    MakeTree(s);
    const std::string topTime = MTime(s, "ws/top.txt");
    steps.push_back(Edit(s.Win("ws/a/b/c"), R"(, "digest": ")" + Md5("known, unchanged\n") + "\"", "same"));
    steps.push_back(Edit(s.Win("ws/a/b/d.txt"), R"(, "digest": ")" + Md5("as it was\n") + "\"", "exists"));
    // The time alone decides, even though the content differs.
    steps.push_back(Edit(s.Win("ws/top.txt"),
                         R"(, "digest": ")" + Md5("other\n") + R"(", "time": ")" + topTime + "\"", "same"));
    // With digestType the digest is always computed.
    steps.push_back(Edit(s.Win("ws/empty"),
                         R"(, "digest": ")" + Md5("x") + R"(", "digestType": "md5", "time": ")" +
                             MTime(s, "ws/empty") + "\"",
                         "exists"));
    steps.push_back(Edit(s.Win("ws/gone.txt"), R"(, "digest": ")" + Md5("x") + "\"", "missing"));
    steps.push_back(R"({"send": "client-ReconcileAdd", "vars": {"dir": ")" + JsonEscaped(s.Win("ws")) +
                    R"(", "confirm": "ts-add", )" + kAllFlags + R"(, "mapTable0": "&)" + JsonEscaped(s.Win("ws")) +
                    R"(\\...", "mapTable1": "-)" + JsonEscaped(s.Win("ws/skip")) + R"(\\..."}}, {"expect": "ts-add"})");
    steps.push_back(R"({"send": "client-ReconcileFlush", "vars": {}})");
    s.Go(steps);
    EXPECT_EQ(s.final, 0) << testing::PrintToString(s.user.log);

    const auto replies = s.Replies("ts-add");
    ASSERT_EQ(replies.size(), 1u);
    const auto entries = Entries(replies[0]);
    // Paths that Edit examined (c, d.txt, top.txt, empty) are not new.
    std::set<std::string> known = {"ws/a/b/c", "ws/a/b/d.txt", "ws/top.txt", "ws/empty"};
    std::set<Listed> expected = Oracle(s, known);
    std::erase_if(expected, [&](const Listed& l) { return l.file.find("\\skip\\") != std::string::npos; });
    EXPECT_EQ(Comparable(entries), expected);
    for (const auto& l : entries) {
        if (l.file.ends_with("bin.dat"))
            EXPECT_EQ(l.type, "binary");
        else
            EXPECT_EQ(l.type, "text") << l.file;
    }
}

// A run of edit calls in one folder is answered from one listing of it: each
// kind of entry gets the status a look at its own path gives.
TEST(Reconcile, EditRunInOneFolderAnswersAsALookAtEachPath)
{
    SKIP_WITHOUT_SYMLINKS();
    Session s;
    clienttest::TempScope temp(s.files);  // links can be made
    s.Write("ws/run/same.txt", "same\n");
    s.Write("ws/run/content.txt", "content\n");
    s.Write("ws/run/changed.txt", "changed\n");
    s.Write("ws/run/size.txt", "size\n");
    fs::create_directories(s.Host("ws/run/sub"));
    ASSERT_TRUE(testlib::MakeSymlink("same.txt", s.Host("ws/run/link")));
    testlib::ChmodHost(s.Host("ws/run/content.txt"), 0444);
    const std::string old = R"(, "time": "1000")";
    auto digest = [](const std::string& bytes) { return R"(, "digest": ")" + Md5(bytes) + "\""; };
    s.Go({
        Edit(s.Win("ws/run/same.txt"), digest("other\n") + R"(, "time": ")" + MTime(s, "ws/run/same.txt") + "\"",
             "same"),
        Edit(s.Win("ws/run/content.txt"), digest("content\n") + old, "same"),
        Edit(s.Win("ws/run/changed.txt"), digest("as it was\n") + old, "exists"),
        Edit(s.Win("ws/run/gone.txt"), digest("gone\n"), "missing"),
        Edit(s.Win("ws/run/size.txt"), digest("size\n") + R"(, "fileSize": "99")", "exists"),
        // A link where the server has a file, and a file where it has a link.
        Edit(s.Win("ws/run/link"), digest("same\n"), "exists"),
        Edit(s.Win("ws/run/same.txt"), digest("same\n") + R"(, "type": "6")", "exists"),
        Edit(s.Win("ws/run/sub"), digest("sub\n"), "exists"),
        R"({"send": "client-ReconcileFlush", "vars": {}})",
    });
    EXPECT_EQ(s.final, 0) << testing::PrintToString(s.user.log);
    EXPECT_EQ(s.Replies("ts-edit").size(), 8u);
}

TEST(Reconcile, MissingFileMakesAddSendSizesAndBatchesOf1000)
{
    Session s;
    for (int i = 0; i < 1000; ++i)
        s.Write("ws/n" + std::to_string(1000 + i), "x");
    const std::string dir = JsonEscaped(s.Win("ws"));
    std::vector<std::string> steps = {
        Edit(s.Win("ws/deleted"), R"(, "digest": ")" + Md5("x") + "\"", "missing"),
        R"({"send": "client-ReconcileAdd", "vars": {"dir": ")" + dir + R"(", "confirm": "ts-add", "traverse": "", )" +
            R"("mapTable0": ")" + dir + R"(\\..."}}, {"expect": "ts-add"}, {"expect": "ts-add"})",
        R"({"send": "client-ReconcileAdd", "vars": {"dir": ")" + dir +
            R"(", "confirm": "ts-sum", "summary": "", "traverse": "", "mapTable0": ")" + dir +
            R"(\\..."}}, {"expect": "ts-sum"}, {"expect": "ts-sum"})",
    };
    s.Go(steps);

    const auto full = s.Replies("ts-add");
    ASSERT_EQ(full.size(), 2u);
    EXPECT_EQ(Entries(full[0]).size(), 999u);
    EXPECT_EQ(Entries(full[1]).size(), 1u);
    // No sizes or digests were asked, but a file went missing: sizes go.
    EXPECT_EQ(Entries(full[0])[0].size, "1");
    const auto summary = s.Replies("ts-sum");
    ASSERT_EQ(summary.size(), 2u);
    EXPECT_EQ(Entries(summary[0]).size(), 1000u);
    EXPECT_EQ(Entries(summary[1]).size(), 0u);
}

TEST(Reconcile, SummaryWildcards)
{
    Session s;
    s.Write("ws/new.txt", "new at the top\n");
    s.Write("ws/known.txt", "known\n");
    s.Write("ws/d1/known.txt", "known\n");
    s.Write("ws/d1/deep/n1.txt", "new\n");
    s.Write("ws/d1/deep/n2.txt", "new\n");
    s.Write("ws/d2/n.txt", "whole new tree\n");
    s.Write("ws/d2/sub/m.txt", "whole new tree\n");
    s.Write("ws/d3/known.txt", "all known\n");
    const std::string dir = JsonEscaped(s.Win("ws"));
    auto add = [&](const std::string& confirm, const std::string& extra) {
        return R"({"send": "client-ReconcileAdd", "vars": {"dir": ")" + dir + R"(", "confirm": ")" + confirm +
               R"(", "summary": "", "traverse": "", "mapTable0": ")" + dir + R"(\\...", "depotFiles0": ")" +
               JsonEscaped(s.Win("ws/known.txt")) + R"(", "depotFiles1": ")" + JsonEscaped(s.Win("ws/d1/known.txt")) +
               R"(", "depotFiles2": ")" + JsonEscaped(s.Win("ws/d3/known.txt")) +
               R"(", "depotDirs0": "d1", "depotDirs1": "d3")" + extra + R"(}}, {"expect": ")" + confirm + "\"}";
    };
    s.Go({add("ts-sum", ""), add("ts-cur", R"(, "skipCurrent": "")")});

    auto files = [](const std::map<std::string, std::string>& reply) {
        std::set<std::string> out;
        for (const auto& l : Entries(reply))
            out.insert(l.file);
        return out;
    };
    const auto summary = s.Replies("ts-sum");
    ASSERT_EQ(summary.size(), 1u);
    EXPECT_EQ(files(summary[0]), (std::set<std::string>{s.Win("ws/new.txt"), s.Win("ws/d1") + "\\...",
                                                         s.Win("ws/d2") + "\\..."}));
    EXPECT_EQ(Entries(summary[0]).size(), 3u);
    const auto current = s.Replies("ts-cur");
    ASSERT_EQ(current.size(), 1u);
    EXPECT_EQ(files(current[0]), (std::set<std::string>{s.Win("ws") + "\\..."}));
}

TEST(Reconcile, ScanAndCandidatesStayInsideThePermittedPaths)
{
    Session s;
    s.Write("ws/in.txt", "inside\n");
    s.Write("other/secret.txt", "outside\n");
    // The temporary folder is permitted too: keep it inside the workspace.
    testlib::SetEnv("TARNCLIENTPATH", s.Win("ws"));
    const std::string temp = getenv("TEMP") ? getenv("TEMP") : "";
    testlib::SetEnv("TEMP", s.Win("ws"));
    const std::string outside = JsonEscaped(s.Win("other"));
    s.Go({
                  R"({"send": "client-ReconcileAdd", "vars": {"dir": ")" + outside +
                      R"(", "confirm": "ts-add", "traverse": "", "sendDigest": "", "mapTable0": ")" + outside +
                      R"(\\..."}}, {"expect": "ts-add", "vars": {"file0": {"absent": true}}})",
                  R"({"send": "client-ExactMatch", "vars": {"digest": ")" + Md5("outside\n") +
                      R"(", "confirm": "ts-exact", "toFile0": ")" + JsonEscaped(s.Win("other/secret.txt")) +
                      R"(", "index0": "1"}}, {"expect": "ts-exact", "vars": {"toFile": {"absent": true}}})",
              });
    testlib::UnsetEnv("TARNCLIENTPATH");
    if (temp.empty())
        testlib::UnsetEnv("TEMP");
    else
        testlib::SetEnv("TEMP", temp);
    EXPECT_NE(s.final, 0);
}

// The edit calls probe each folder once while they follow each other; a link
// out of the workspace is refused all the same, whether it stood there from
// the start or the server's own calls put it in place of a folder already
// found clean (a delete that takes the emptied folder, a link written there).
TEST(Reconcile, EditRefusesLinksOutOfTheWorkspaceMadeBeforeOrDuringTheScan)
{
    SKIP_WITHOUT_SYMLINKS();
    Session s;
    clienttest::TempScope temp(s.files);  // links can be made, so they are looked for
    testlib::TempDir outside;
    testlib::WriteHostFile(outside.HostPath("secret.txt"), "secret\n");
    s.Write("ws/d/a.txt", "a\n");
    s.Write("ws/d/b.txt", "b\n");
    s.Write("ws/e/c.txt", "c\n");
    fs::create_directories(s.Host("ws/pre"));
    ASSERT_TRUE(testlib::MakeSymlink(outside.Host(), s.Host("ws/pre/out")));
    const std::string secret = R"(, "digest": ")" + Md5("secret\n") + "\"";
    // No reply comes for a refused path: the transcript shows whether one did.
    auto probe = [&](const std::string& rel) {
        return R"({"send": "client-ReconcileEdit", "vars": {"path": ")" + JsonEscaped(s.Win(rel)) +
               R"(", "confirm": "ts-leak")" + secret + "}}";
    };
    const std::string link = JsonEscaped(testlib::WindowsPath(outside.Host()));
    s.Go({
        Edit(s.Win("ws/d/a.txt"), R"(, "digest": ")" + Md5("a\n") + "\"", "same"),
        Edit(s.Win("ws/d/b.txt"), R"(, "digest": ")" + Md5("b\n") + "\"", "same"),
        probe("ws/pre/out/secret.txt"),
        Edit(s.Win("ws/e/c.txt"), R"(, "digest": ")" + Md5("c\n") + "\"", "same"),
        R"({"send": "client-DeleteFile", "vars": {"path": ")" + JsonEscaped(s.Win("ws/d/a.txt")) +
            R"(", "confirm": "ts-del"}}, {"expect": "ts-del"})",
        R"({"send": "client-DeleteFile", "vars": {"path": ")" + JsonEscaped(s.Win("ws/d/b.txt")) +
            R"(", "rmdir": "", "confirm": "ts-del"}}, {"expect": "ts-del"})",
        R"({"send": "client-OpenFile", "vars": {"path": ")" + JsonEscaped(s.Win("ws/d")) + R"(", "handle": "h", "type": "4"}},
           {"send": "client-WriteFile", "vars": {"handle": "h", "data": ")" + link + R"("}},
           {"send": "client-CloseFile", "vars": {"handle": "h", "commit": ""}},
           {"send": "client-Ack", "vars": {"handle": "h", "confirm": "ts-yes", "decline": "ts-no"}},
           {"expect": "ts-yes"})",
        probe("ws/d/secret.txt"),
        R"({"send": "client-ReconcileFlush", "vars": {}})",
    });
    ASSERT_TRUE(testlib::StatHost(s.Host("ws/d")).link);
    EXPECT_TRUE(s.Replies("ts-leak").empty());
    EXPECT_EQ(s.Replies("ts-edit").size(), 3u);
    const std::string log = clienttest::Joined(s.user.log);
    EXPECT_NE(log.find(s.Win("ws/pre/out") + ", which leads outside"), std::string::npos) << log;
    EXPECT_NE(log.find(s.Win("ws/d") + ", which leads outside"), std::string::npos) << log;
    EXPECT_NE(s.final, 0);
}

// With a character set for file names, Add names new files in the server's
// character set, and a file that the server names in it is known: iconv says
// what each name on disk is in UTF-8.
TEST(Reconcile, AddNamesFilesInTheServersCharacterSet)
{
    struct Case {
        const char* charset;
        const char* iconvName;
        std::string name;  // as on disk
    };
    for (const Case& c : {Case{"iso8859-1", "ISO-8859-1", "caf\xe9"},
                          Case{"shiftjis", "CP932", "\x83\x65\x83\x58\x83\x67"}}) {
        SCOPED_TRACE(c.charset);
        Session s;
        s.Write("ws/" + c.name + ".txt", "new\n");
        s.Write("ws/" + c.name + "/in.txt", "new below\n");
        s.Write("ws/known" + c.name + ".txt", "known\n");
        auto utf8 = [&](const std::string& bytes) {
            return testlib::RunTool(std::string("iconv -f ") + c.iconvName + " -t UTF-8", bytes).out;
        };
        const std::string dir = JsonEscaped(s.Win("ws"));
        const std::string known = utf8(s.Win("ws/known" + c.name + ".txt"));
        const std::string add = R"({"send": "client-ReconcileAdd", "vars": {"dir": ")" + dir +
                                R"(", "traverse": "", "mapTable0": ")" + dir + R"(\\...", )";
        s.Go({Edit(known, R"(, "digest": ")" + Md5("known\n") + "\"", "same"),
              add + R"("confirm": "ts-add"}}, {"expect": "ts-add"})",
              add + R"("confirm": "ts-sum", "summary": "", "depotFiles0": ")" + JsonEscaped(known) +
                  R"("}}, {"expect": "ts-sum"})"},
             c.charset);
        EXPECT_EQ(s.final, 0) << testing::PrintToString(s.user.log);

        auto files = [&](const std::string& confirm) {
            std::set<std::string> out;
            for (const auto& reply : s.Replies(confirm))
                for (const auto& l : Entries(reply))
                    out.insert(l.file);
            return out;
        };
        EXPECT_EQ(files("ts-add"), (std::set<std::string>{utf8(s.Win("ws/" + c.name + ".txt")),
                                                          utf8(s.Win("ws/" + c.name + "/in.txt"))}));
        EXPECT_EQ(files("ts-sum"), (std::set<std::string>{utf8(s.Win("ws/" + c.name + ".txt")),
                                                          utf8(s.Win("ws/" + c.name)) + "\\..."}));
    }
}

TEST(Reconcile, ExactMatchRemembersMatchedIndexes)
{
    Session s;
    s.Write("ws/a.txt", "alpha\n");
    s.Write("ws/b.txt", "beta\n");
    s.Write("ws/b2.txt", "beta\n");
    auto exact = [&](const std::string& confirm, const std::string& expect) {
        return R"({"send": "client-ExactMatch", "vars": {"digest": ")" + Md5("beta\n") + R"(", "confirm": ")" +
               confirm + R"(", "toFile0": ")" + JsonEscaped(s.Win("ws/a.txt")) +
               R"(", "index0": "10", "toFile1": ")" + JsonEscaped(s.Win("ws/b.txt")) + R"(", "index1": "11",
               "toFile2": ")" + JsonEscaped(s.Win("ws/missing.txt")) + R"(", "index2": "12",
               "toFile3": ")" + JsonEscaped(s.Win("ws/b2.txt")) + R"(", "index3": "13"}},
               {"expect": ")" + confirm + R"(", "vars": )" + expect + "}";
    };
    s.Go({exact("ts-1", R"({"index": "11", "toFile": ")" + JsonEscaped((s.Win("ws/b.txt"))) + "\"}"),
                           exact("ts-2", R"({"index": "13", "toFile": ")" + JsonEscaped((s.Win("ws/b2.txt"))) + "\"}"),
                           exact("ts-3", R"({"index": {"absent": true}})")});
    EXPECT_EQ(s.final, 0) << testing::PrintToString(s.user.log);
}

}  // namespace
