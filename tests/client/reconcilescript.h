// One "reconcile" command against a scripted server, with the client's
// temporary files in a folder of the test's own.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "client/depottestutil.h"

namespace clienttest {

struct ReconcileScript {
    Scripted s;
    testlib::TempDir temps;
    TempScope temp{temps};

    // The server calls (JSON steps) that follow the command's start.
    explicit ReconcileScript(const std::vector<std::string>& steps) : s(Compose(steps)) {}

    static std::string Compose(const std::vector<std::string>& steps)
    {
        std::string json = R"({"connections": [[{"expect": "user-reconcile"})";
        for (const auto& step : steps)
            json += ", " + step;
        return json + R"(, {"release": {}}]]})";
    }

    // A workspace file (under W:\), its folders made.
    void Write(const std::string& rel, const std::string& text) const
    {
        const std::string host = s.server.Workspace().HostPath(rel);
        std::filesystem::create_directories(std::filesystem::path(host).parent_path());
        testlib::WriteHostFile(host, text);
    }

    int Run(RecordingUser& user)
    {
        ClientApi api;
        clienttest::InitKnownCharset(api);
        Error e;
        api.Run("reconcile", &user);
        const int result = api.Final(&e);
        EXPECT_TRUE(s.server.Verify()) << Joined(user.log);
        return result;
    }
};

}  // namespace clienttest
