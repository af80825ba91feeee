#include "testlib/testlib.h"

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <ftw.h>
#include <gtest/gtest.h>
#include <sstream>
#include <sys/wait.h>
#include <unistd.h>

#include "platform/win32/drives.h"

namespace testlib {

namespace {

int RemoveEntry(const char* path, const struct stat*, int, struct FTW*)
{
    // Tests may leave files read-only; the owner bit must not stop cleanup.
    ::chmod(path, 0700);
    return ::remove(path);
}

}  // namespace

TempDir::TempDir(char drive) : drive(drive)
{
    const char* base = std::getenv("TMPDIR");
    std::string pattern = std::string(base && *base ? base : "/tmp") + "/tarn-test-XXXXXX";
    if (!::mkdtemp(pattern.data()))
        ADD_FAILURE() << "mkdtemp failed";
    host = pattern;
    if (drive)
        platform::SetDrive(drive, host);
}

TempDir::~TempDir()
{
    if (drive)
        platform::SetDrive(drive, {});
    ::nftw(host.c_str(), RemoveEntry, 16, FTW_DEPTH | FTW_PHYS);
}

std::string TempDir::Win(std::string_view rel) const
{
    std::string base = drive ? std::string(1, drive) + ":" : platform::WindowsPath(host);
    std::string r(rel);
    for (char& c : r)
        if (c == '/')
            c = '\\';
    if (r.empty())
        return drive ? base + "\\" : base;
    return base + "\\" + r;
}

ToolResult RunTool(const std::string& command, std::string_view input)
{
    TempDir tmp;
    std::string in = tmp.HostPath("stdin");
    WriteHostFile(in, input);
    std::string full = "(" + command + ") < '" + in + "'";
    FILE* p = ::popen(full.c_str(), "r");
    if (!p) {
        ADD_FAILURE() << "cannot run: " << command;
        return {-1, {}};
    }
    std::string out;
    char buf[65536];
    std::size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, p)) > 0)
        out.append(buf, n);
    int status = ::pclose(p);
    int code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    if (code == 127)
        ADD_FAILURE() << "oracle tool missing: " << command;
    return {code, out};
}

void WriteHostFile(const std::string& path, std::string_view bytes)
{
    std::ofstream f(path, std::ios::binary | std::ios::trunc);
    f.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    if (!f)
        ADD_FAILURE() << "cannot write " << path;
}

std::string ReadHostFile(const std::string& path)
{
    std::ifstream f(path, std::ios::binary);
    std::ostringstream s;
    s << f.rdbuf();
    return s.str();
}

std::string Joined(const std::vector<std::string>& lines)
{
    std::string out;
    for (const std::string& line : lines)
        out += line + "\n";
    return out;
}

std::string JsonEscaped(std::string_view text)
{
    std::string out;
    for (char c : text) {
        if (c == '\\' || c == '"')
            out += '\\';
        out += c;
    }
    return out;
}

}  // namespace testlib
