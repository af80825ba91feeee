// Shared by the diff tests: files in a drive-mapped folder, our diff of two
// texts captured in memory, and GNU diff's output in our header form.
#pragma once

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "support/diff/diff.h"
#include "support/base/error.h"
#include "support/files/filesys.h"
#include "testlib/testlib.h"

namespace difftest {

class Folder {
public:
    explicit Folder(char drive) : dir(drive) {}

    std::unique_ptr<FileSys> Put(const std::string& rel, const std::string& bytes, FileSysType type = FST_BINARY)
    {
        testlib::WriteHostFile(dir.HostPath(rel), bytes);
        std::unique_ptr<FileSys> f = FileSys::CreatePtr(type);
        f->Set(StrBuf(dir.Win(rel).c_str()));
        return f;
    }

    // Our output for the option letters, written to a stream of our own.
    std::string Run(const std::string& a, const std::string& b, const char* options, Error* e = nullptr)
    {
        std::unique_ptr<FileSys> fa = Put("a.txt", a);
        std::unique_ptr<FileSys> fb = Put("b.txt", b);
        DiffMode mode;
        mode.Parse(options);
        Error own;
        Error* err = e ? e : &own;
        Diff diff;
        diff.CompareFiles(fa.get(), fb.get(), &mode, err);
        testlib::StreamCapture out;
        diff.SetOutputFile(out.File());
        if (!err->Test())
            diff.WriteByMode(mode);
        return out.Close();
    }

    // GNU diff over the same two files (written by the last Run).
    std::string Gnu(const std::string& flags)
    {
        testlib::ToolResult r =
            testlib::RunTool("cd '" + dir.Host() + "' && diff " + flags + " a.txt b.txt; test $? -le 1");
        return r.out;
    }

    // Applies a diff with GNU patch to a copy of a.txt; returns the result.
    std::string Patch(const std::string& diffText, const std::string& flags)
    {
        testlib::WriteHostFile(dir.HostPath("d.diff"), diffText);
        testlib::ToolResult r = testlib::RunTool("cd '" + dir.Host() + "' && cp a.txt p.txt && patch -s " + flags +
                                                 " p.txt d.diff >/dev/null 2>&1 && cat p.txt");
        return r.status == 0 ? r.out : "<patch failed>";
    }

    testlib::TempDir dir;
};

inline std::vector<std::string> Lines(const std::string& text)
{
    std::vector<std::string> out;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);)
        out.push_back(line);
    return out;
}

// Drops GNU's two file-name header lines.
inline std::string Body(const std::string& gnu)
{
    size_t p = gnu.find('\n');
    p = p == std::string::npos ? p : gnu.find('\n', p + 1);
    return p == std::string::npos ? std::string() : gnu.substr(p + 1);
}

struct Range {
    int start;  // first line, 0-based
    int count;
};

// GNU's "l" or "l,n" of a unified hunk header as a 0-based range: an empty
// range names the line before it.
inline Range UnifiedRange(const std::string& text)
{
    size_t comma = text.find(',');
    int l = std::stoi(text.substr(0, comma));
    int n = comma == std::string::npos ? 1 : std::stoi(text.substr(comma + 1));
    return {n == 0 ? l : l - 1, n};
}

// The hunk ranges of GNU unified output, A and B per hunk.
inline std::vector<std::pair<Range, Range>> Hunks(const std::string& unified)
{
    std::vector<std::pair<Range, Range>> out;
    static const std::regex header("^@@ -([0-9,]+) \\+([0-9,]+) @@.*");
    std::smatch m;
    for (const std::string& line : Lines(unified))
        if (std::regex_match(line, m, header))
            out.push_back({UnifiedRange(m[1]), UnifiedRange(m[2])});
    return out;
}

// GNU unified output in our header form: "start,count" always.
inline std::string OurUnified(const std::string& gnu)
{
    std::vector<std::pair<Range, Range>> hunks = Hunks(gnu);
    std::string out;
    size_t h = 0;
    std::istringstream in(Body(gnu));
    for (std::string line; std::getline(in, line);) {
        if (line.rfind("@@ ", 0) == 0) {
            const auto& [a, b] = hunks[h++];
            char buf[96];
            std::snprintf(buf, sizeof buf, "@@ -%d,%d +%d,%d @@", a.start + (a.count > 0), a.count,
                          b.start + (b.count > 0), b.count);
            line = buf;
        }
        out += line + "\n";
    }
    if (!gnu.empty() && gnu.back() != '\n')
        out.pop_back();
    return out;
}

// GNU context output in our header form ("*** first,last ****" always with
// two numbers), taking the ranges from GNU's unified output of the same
// width, where they are unambiguous.
inline std::string OurContext(const std::string& gnuContext, const std::string& gnuUnified)
{
    std::vector<std::pair<Range, Range>> hunks = Hunks(gnuUnified);
    std::string out;
    size_t h = 0;
    std::istringstream in(Body(gnuContext));
    char buf[96];
    for (std::string line; std::getline(in, line);) {
        if (line.rfind("*** ", 0) == 0 && line.size() > 5 && line.compare(line.size() - 5, 5, " ****") == 0) {
            const Range& a = hunks[h].first;
            std::snprintf(buf, sizeof buf, "*** %d,%d ****", a.start + 1, a.start + a.count);
            line = buf;
        } else if (line.rfind("--- ", 0) == 0 && line.size() > 5 && line.compare(line.size() - 5, 5, " ----") == 0) {
            const Range& b = hunks[h++].second;
            std::snprintf(buf, sizeof buf, "--- %d,%d ----", b.start + 1, b.start + b.count);
            line = buf;
        }
        out += line + "\n";
    }
    return out;
}

}  // namespace difftest
