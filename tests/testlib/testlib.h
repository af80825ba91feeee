// Shared test helpers: temporary folders (optionally mapped to a drive) and
// running an external oracle tool.
#pragma once

#include <cstdio>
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
// Its host path names it for the test's own file calls and for the Linux
// programs a test runs (under Wine a rooted path on Z:, the Linux root).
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

// The source tree (TARN_SOURCE_DIR, else "."), as a host path.
std::string SourceDir();

// The Windows form of a host path: what the library is given.
std::string WindowsPath(const std::string& hostPath);

// Sets or removes a variable of the process's environment (the C run time's
// and the system's), which the children it starts inherit.
void SetEnv(const std::string& name, const std::string& value);
void UnsetEnv(const std::string& name);

// Maps a drive letter to a host folder; an empty folder unmaps it. (Under
// Wine a drive is a link in the prefix's dosdevices folder.)
void SetDrive(char letter, const std::string& hostDir);

// Makes a host file or folder its owner's only (a folder traversable): the
// POSIX modes; on Windows an access list of the current user alone.
void OwnerOnly(const std::string& hostPath);

// Sends this process the interrupt a user's Ctrl-C is (SIGINT, which the
// Windows run time raises for a console's Ctrl-C).
void RaiseInterrupt();

// A FILE* for code that writes to a stream, and what was written to it.
class StreamCapture {
public:
    StreamCapture();
    ~StreamCapture();
    StreamCapture(const StreamCapture&) = delete;
    StreamCapture& operator=(const StreamCapture&) = delete;

    FILE* File() const { return file; }
    // Closes the stream and returns its bytes.
    std::string Close();

private:
    TempDir dir;
    FILE* file;
};

// The lines, each ended by a newline: a log for a failure message.
std::string Joined(const std::vector<std::string>& lines);

// Text for inside a JSON string: backslashes and quotes escaped (a Windows
// path in a server script).
std::string JsonEscaped(std::string_view text);

// Writes and reads whole host files.
void WriteHostFile(const std::string& path, std::string_view bytes);
std::string ReadHostFile(const std::string& path);

}  // namespace testlib
