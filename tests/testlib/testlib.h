// Shared test helpers: temporary folders (optionally mapped to a drive) and
// running an external oracle tool.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace testlib {

// Every wait of a test for something that is bound to come (a peer that
// listens, an answer, a child's exit): it only ends a test that hangs, so it
// is generous enough for a machine running several builds beside the suite.
inline constexpr int kWaitSeconds = 120;

// A fresh temporary folder, removed with everything in it on destruction.
// When given a drive letter, the letter maps to the folder while it lives.
class TempDir {
public:
    explicit TempDir(char drive = 0);
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    const std::string& Host() const { return host; }
    std::string HostPath(std::string_view rel) const { return host + "/" + std::string(rel); }
    // Windows form of a path inside the folder: "X:\rel" when mapped.
    std::string Win(std::string_view rel = {}) const;
    char Drive() const { return drive; }

private:
    std::string host;
    char drive;
};

struct ToolResult {
    int status;  // exit status, or -1 when the tool could not run
    std::string out;
};

// Runs a shell command with `input` on its standard input and returns its
// standard output. Fails the calling test when the tool is missing.
ToolResult RunTool(const std::string& command, std::string_view input = {});

// The lines, each ended by a newline: a log for a failure message.
std::string Joined(const std::vector<std::string>& lines);

// Text for inside a JSON string: backslashes and quotes escaped (a Windows
// path in a server script).
std::string JsonEscaped(std::string_view text);

// Writes and reads whole host files.
void WriteHostFile(const std::string& path, std::string_view bytes);
std::string ReadHostFile(const std::string& path);

}  // namespace testlib
