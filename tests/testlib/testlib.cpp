/*
 * Supplies the platform-neutral helpers: path forms, whole-file reads and writes, captured streams
 * and tool runs. RunTool and StreamCapture both pass their data through files in a TempDir and
 * read them back with ReadHostFile. File errors in writing or opening a capture fail the current
 * test instead of throwing.
 */
#include "testlib/testlib.h"

#include <cstdlib>
#include <fstream>
#include <gtest/gtest.h>
#include <sstream>

#include "testlib/hostprocess.h"

namespace testlib {

std::string TempDir::Win(std::string_view rel) const
{
    // On drive X, "a/b" becomes X:\a\b; without a drive, the folder's own Windows path takes the
    // place of X:.
    std::string base = drive ? std::string(1, drive) + ":" : WindowsPath(host);
    std::string r(rel);
    for (char& c : r)
        if (c == '/')
            c = '\\';
    // A bare "X:" would mean the current folder on that drive, so the root needs its backslash.
    if (r.empty())
        return drive ? base + "\\" : base;
    return base + "\\" + r;
}

std::string SourceDir()
{
    const char* src = std::getenv("TARN_SOURCE_DIR");
    std::string dir = src && *src ? src : ".";
    // The Wine runner hands it over in Windows form; the Linux programs want
    // the path itself, which Z: shows whole.
    if (dir.rfind("Z:\\", 0) == 0 && HostProgramsReachable()) {
        // Only the two characters "Z:" go, since the backslash after them becomes the root:
        // Z:\home\src turns into /home/src.
        dir.erase(0, 2);
        for (char& c : dir)
            if (c == '\\')
                c = '/';
    }
    return dir;
}

ToolResult RunTool(const std::string& command, std::string_view input)
{
    TempDir tmp;
    std::string in = tmp.HostPath("stdin");
    std::string out = tmp.HostPath("stdout");
    WriteHostFile(in, input);
    // The parentheses make the redirections cover the whole command, so in "a; b" both parts write
    // to the file.
    int code = RunHostShell("(" + command + ") < '" + in + "' > '" + out + "'");
    // 127 is the shell's status for a command it cannot find.
    if (code == 127)
        ADD_FAILURE() << "oracle tool missing: " << command;
    return {code, ReadHostFile(out)};
}

StreamCapture::StreamCapture() : file(std::fopen(dir.HostPath("stream").c_str(), "w+b"))
{
    if (!file)
        ADD_FAILURE() << "cannot open " << dir.HostPath("stream");
}

StreamCapture::~StreamCapture() { Close(); }

std::string StreamCapture::Close()
{
    if (!file)
        return {};
    // Closing flushes what stdio still buffers, so it must come before the file is read. The null
    // set next makes a second Close return an empty string.
    std::fclose(file);
    file = nullptr;
    return ReadHostFile(dir.HostPath("stream"));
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
    // A file that cannot be opened reads as empty, with no test failure.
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
        // C:\a comes out as C:\\a; the surrounding quotes are left to the caller.
        if (c == '\\' || c == '"')
            out += '\\';
        out += c;
    }
    return out;
}

}  // namespace testlib
