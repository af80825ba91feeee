// A ClientUser that records every callback as one line, for tests that
// check what reached the caller, and small helpers for scripted servers.
#pragma once

#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "client/connection/clientapi.h"
#include "client/connection/clientprogress.h"
#include "client/connection/clientuser.h"
#include "support/base/error.h"
#include "support/base/strdict.h"
#include "support/files/filesys.h"
#include "testlib/errortext.h"
#include "testlib/hostfiles.h"
#include "testlib/testlib.h"
#include "testlib/testserver.h"

namespace clienttest {

class RecordingUser : public ClientUser {
public:
    std::vector<std::string> log;
    Error lastError;        // the last error handed to HandleError
    int partialResult = 0;  // what OutputStatPartial answers
    int finished = 0;
    std::string input;      // what InputData gives

    void HandleError(Error* err) override
    {
        StrBuf text;
        err->Fmt(text);
        log.push_back("error: " + std::string(text.Text()));
        lastError = *err;
        lastError.Snap();
    }
    void Message(Error* err) override
    {
        StrBuf text;
        err->Fmt(text);
        log.push_back("message " + std::to_string(err->GetSeverity()) + ": " + text.Text());
    }
    void OutputError(const char* text) override { log.push_back(std::string("outputError: ") + text); }
    void OutputInfo(char level, const char* text) override
    {
        log.push_back(std::string("info ") + level + ": " + text);
    }
    void OutputText(const char* data, int length) override { log.push_back("text: " + std::string(data, length)); }
    void OutputBinary(const char* data, int length) override
    {
        log.push_back("binary: " + std::string(data, length));
    }
    void OutputStat(StrDict* dict) override { log.push_back("stat:" + Fields(dict)); }
    int OutputStatPartial(StrDict* dict) override
    {
        log.push_back("partial:" + Fields(dict));
        return partialResult;
    }
    void ErrorPause(const char* text, Error*) override { log.push_back(std::string("pause: ") + text); }
    void InputData(StrBuf* buffer, Error*) override { buffer->Set(input.c_str()); }
    void OpenUrl(const StrPtr& url) override { log.push_back("url: " + std::string(url.Text())); }
    ClientProgress* CreateProgress(int type) override;
    void Finished() override { ++finished; }

    static std::string Fields(StrDict* dict)
    {
        std::string out;
        StrPtr name, value;
        for (int i = 0; dict->DoGetVarAt(i, name, value); ++i)
            if (name != "func")
                out += std::string(" ") + name.Text() + "=" + value.Text();
        return out;
    }
};

class RecordingProgress : public ClientProgress {
public:
    explicit RecordingProgress(std::vector<std::string>& log) : log(log) {}
    ~RecordingProgress() override { log.push_back("progress deleted"); }
    void Description(const StrPtr& d, int units) override
    {
        log.push_back("desc " + std::string(d.Text()) + " " + std::to_string(units));
    }
    void Total(int t) override { log.push_back("total " + std::to_string(t)); }
    void Update(int p) override { log.push_back("update " + std::to_string(p)); }
    void Done(int how) override { log.push_back("done " + std::to_string(how)); }

private:
    std::vector<std::string>& log;
};

inline ClientProgress* RecordingUser::CreateProgress(int type)
{
    log.push_back("create progress " + std::to_string(type));
    return new RecordingProgress(log);
}

// The fixture names the client's files by host path; the client reads
// Windows paths, where a rooted path lies on the current drive (the
// workspace's). Name them in full Windows form.
inline void FilesOnHostDrive(const testlib::TestServer& server)
{
    testlib::SetEnv("TARNENVIRO", testlib::WindowsPath(server.EnviroFile()));
    testlib::SetEnv("TARNTRUST", testlib::WindowsPath(server.TrustFile()));
    testlib::SetEnv("TARNTICKETS", testlib::WindowsPath(server.TicketsFile()));
}

// Init with the character set known, so that no discover exchange runs; a
// failed Init fails the test. Whether it succeeded.
inline bool InitKnownCharset(ClientApi& api)
{
    api.SetCharset("none");
    Error e;
    api.Init(&e);
    EXPECT_FALSE(e.Test()) << testlib::ErrorText(e);
    return !e.Test();
}

// Runs one command with the user on a connection of its own.
inline void RunOnce(const char* command, ClientUser& user)
{
    ClientApi api;
    ASSERT_TRUE(InitKnownCharset(api));
    api.Run(command, &user);
    Error e;
    api.Final(&e);
}

// A file of the type with these bytes in the folder, and the FileSys that
// names it.
inline std::unique_ptr<FileSys> WrittenFile(const testlib::TempDir& dir, const char* name, int type,
                                            const std::string& bytes)
{
    testlib::WriteHostFile(dir.HostPath(name), bytes);
    std::unique_ptr<FileSys> f(FileSys::Create(type));
    f->Set(StrView(dir.Win(name).c_str()));
    return f;
}

// Writes a script into the server's folder and returns its path.
inline std::string Script(const testlib::TempDir& dir, const std::string& name, const std::string& json)
{
    std::string path = dir.HostPath(name);
    testlib::WriteHostFile(path, json);
    return path;
}

// A test server that runs the connections of one script.
struct Scripted {
    testlib::TempDir scripts;
    std::string path;
    testlib::TestServer server;

    explicit Scripted(const std::string& json, std::vector<std::string> args = {})
        : path(Script(scripts, "script.json", json)), server({.script = path, .args = std::move(args)})
    {
        FilesOnHostDrive(server);
    }
};

// Whether the host makes symbolic links (asked once). Wine 8's
// CreateSymbolicLinkW reports a link made and makes none, so a test that
// lays links out skips there (SKIP_WITHOUT_SYMLINKS).
inline bool HostMakesSymlinks()
{
    static const bool makes = [] {
        testlib::TempDir dir;
        testlib::WriteHostFile(dir.HostPath("target"), "x");
        return testlib::MakeSymlink("target", dir.HostPath("link")) && testlib::StatHost(dir.HostPath("link")).link;
    }();
    return makes;
}

}  // namespace clienttest

#define SKIP_WITHOUT_SYMLINKS()                                                                          \
    do {                                                                                                 \
        if (!clienttest::HostMakesSymlinks())                                                            \
            GTEST_SKIP() << "the host makes no symbolic link (Wine: Files.ASymbolicLinkThatIsMadeIsThere)"; \
    } while (0)
