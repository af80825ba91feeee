// A stateful test server with its depot, and the client runs that tests of
// the file handlers make against it.
#pragma once

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "client/connection/clientapi.h"
#include "client/clienttestutil.h"
#include "support/base/tunables.h"
#include "testlib/testlib.h"

namespace clienttest {

inline std::string Base64(const std::string& bytes)
{
    static const char* digits = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    size_t i = 0;
    for (; i + 2 < bytes.size(); i += 3) {
        const unsigned v = (static_cast<unsigned char>(bytes[i]) << 16) |
                           (static_cast<unsigned char>(bytes[i + 1]) << 8) | static_cast<unsigned char>(bytes[i + 2]);
        out += {digits[v >> 18], digits[(v >> 12) & 63], digits[(v >> 6) & 63], digits[v & 63]};
    }
    if (i + 1 == bytes.size()) {
        const unsigned v = static_cast<unsigned char>(bytes[i]) << 16;
        out += {digits[v >> 18], digits[(v >> 12) & 63], '=', '='};
    } else if (i + 2 == bytes.size()) {
        const unsigned v = (static_cast<unsigned char>(bytes[i]) << 16) | (static_cast<unsigned char>(bytes[i + 1]) << 8);
        out += {digits[v >> 18], digits[(v >> 12) & 63], digits[(v >> 6) & 63], '='};
    }
    return out;
}

// Points TEMP at a folder of the test's for as long as it lives: the
// client's temporary files (and its probe for symbolic links) stay there.
struct TempScope {
    std::string saved;
    bool wasSet;

    explicit TempScope(const testlib::TempDir& dir)
    {
        const char* temp = std::getenv("TEMP");
        wasSet = temp != nullptr;
        saved = temp ? temp : "";
        testlib::SetEnv("TEMP", testlib::WindowsPath(dir.Host()));
    }
    ~TempScope()
    {
        if (wasSet)
            testlib::SetEnv("TEMP", saved);
        else
            testlib::UnsetEnv("TEMP");
    }
    TempScope(const TempScope&) = delete;
    TempScope& operator=(const TempScope&) = delete;
};

struct Depot {
    testlib::TestServer server;
    TempScope temp;

    explicit Depot(std::vector<std::string> args = {})
        : server({.args = WithDepot(std::move(args))}), temp(server.Dir())
    {
        FilesOnHostDrive(server);
    }

    static std::vector<std::string> WithDepot(std::vector<std::string> args)
    {
        args.insert(args.begin(), "--depot");
        return args;
    }

    // A revision submitted by bob (at `time`, else now); returns the control reply.
    std::string Add(const std::string& depotFile, const std::string& bytes, const std::string& type = "text",
                    long time = 0)
    {
        std::string timeField = time ? R"(, "time": )" + std::to_string(time) : "";
        return server.Control(R"({"op": "add-revision", "depotFile": ")" + depotFile + R"(", "type": ")" + type +
                              R"(", "content64": ")" + Base64(bytes) + "\"" + timeField + "}");
    }

    // Depot settings, as a JSON object's members ("noclobber": true).
    std::string Settings(const std::string& members)
    {
        return server.Control(R"({"op": "seed", "state": {"settings": {)" + members + "}}}");
    }

    std::string Fault(const std::string& command, const std::string& kind)
    {
        return server.Control(R"({"op": "fault", "command": ")" + command + R"(", "kind": ")" + kind + R"("})");
    }

    // Runs one command on a fresh connection; returns what Final returns.
    int Run(const std::string& command, const std::vector<std::string>& args, ClientUser& user,
            const char* charset = "none")
    {
        ClientApi api;
        api.SetCharset(charset);
        Error e;
        api.Init(&e);
        if (e.Test())
            return -1;
        std::vector<const char*> argv;
        for (const std::string& a : args)
            argv.push_back(a.c_str());
        api.SetArgv(static_cast<int>(argv.size()), argv.data());
        api.Run(command.c_str(), &user);
        return api.Final(&e);
    }

    std::string HostPath(const std::string& rel) const { return server.Workspace().HostPath(rel); }
    std::string Read(const std::string& rel) const { return testlib::ReadHostFile(HostPath(rel)); }
    void Write(const std::string& rel, const std::string& bytes) const { testlib::WriteHostFile(HostPath(rel), bytes); }

    // The names in a workspace folder, sorted, without the configuration file.
    std::vector<std::string> Entries(const std::string& rel = "") const
    {
        std::vector<std::string> names;
        for (const auto& entry : std::filesystem::directory_iterator(HostPath(rel)))
            if (entry.path().filename() != ".tarnconfig")
                names.push_back(entry.path().filename().string());
        std::sort(names.begin(), names.end());
        return names;
    }

    // A link itself, not followed.
    testlib::HostStat Stat(const std::string& rel) const { return testlib::StatHost(HostPath(rel)); }
};

// Sets tunables for one test and puts the given defaults back.
struct TunableScope {
    std::string restore;
    TunableScope(const char* set, const char* defaults) : restore(defaults) { Tunables::SetList(set); }
    ~TunableScope() { Tunables::SetList(restore.c_str()); }
};

using testlib::Joined;

}  // namespace clienttest
