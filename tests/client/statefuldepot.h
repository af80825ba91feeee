// The stateful test server (tarnd.py --depot) for the login and send tests: seeding and
// dumping its state, and running one command on a fresh connection.
#pragma once

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <string>
#include <utility>
#include <vector>

#include "client/connection/clientapi.h"
#include "client/clienttestutil.h"
#include "support/base/error.h"

namespace clienttest {

// A RecordingUser that answers every question with the same text.
class AnsweringUser : public RecordingUser {
public:
    std::string answer;
    std::vector<std::string> questions;

    using ClientUser::Prompt;
    void Prompt(const StrPtr& msg, StrBuf& response, int noEcho, int, Error*) override
    {
        questions.push_back(std::string(msg.Text()) + (noEcho ? " [noecho]" : ""));
        response.Set(answer.c_str());
    }

    // The log as one text, for substring checks.
    std::string Text() const
    {
        std::string all;
        for (const std::string& line : log)
            all += line + "\n";
        return all;
    }
};

struct StatefulDepot {
    testlib::TestServer server;

    explicit StatefulDepot(std::vector<std::string> args = {}) : server({.args = WithDepot(std::move(args))})
    {
        FilesOnHostDrive(server);
    }

    nlohmann::json Control(const nlohmann::json& request)
    {
        nlohmann::json reply = nlohmann::json::parse(server.Control(request.dump()));
        EXPECT_TRUE(reply.value("ok", false)) << reply.dump();
        return reply;
    }
    void Seed(const nlohmann::json& state) { Control({{"op", "seed"}, {"state", state}}); }
    void SetLevel(int level) { Control({{"op", "set-level"}, {"level", level}}); }
    nlohmann::json State() { return Control({{"op", "dump"}})["state"]; }

    // One command on its own connection; Final's result. Set-up runs on the
    // ClientApi before Init.
    template <class SetUp>
    int Run(ClientUser& user, const char* command, const std::vector<const char*>& args, SetUp&& setUp)
    {
        ClientApi api;
        setUp(api);
        Error e;
        api.Init(&e);
        EXPECT_FALSE(e.Test());
        api.SetArgv(static_cast<int>(args.size()), args.data());
        api.Run(command, &user);
        Error f;
        return api.Final(&f);
    }
    int Run(ClientUser& user, const char* command, const std::vector<const char*>& args = {})
    {
        return Run(user, command, args, [](ClientApi&) {});
    }

private:
    static std::vector<std::string> WithDepot(std::vector<std::string> args)
    {
        args.insert(args.begin(), "--depot");
        return args;
    }
};

}  // namespace clienttest
