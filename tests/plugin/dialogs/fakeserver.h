// A stand-in for the server behind the dialogs: the connections it makes
// answer command lines from a table the test fills, and record every line.
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <initializer_list>
#include <map>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "plugin/text/commandargs.h"
#include "plugin/dialogs/dialogconnection.h"
#include "plugin/dialogs/resultlist.h"
#include "plugin/text/widetext.h"
#include "support/base/strbufdict.h"

namespace plugintest {

using Tags = std::initializer_list<std::pair<const char*, const char*>>;

// Adds one tagged record, as the connection's OutputStat does.
inline void AddRecord(ResultList& results, Tags tags)
{
    StrBufDict record;
    for (auto& [name, value] : tags)
        record.SetVar(name, value);
    results.AddStat(record);
}

class FakeServer : public ConnectionSource {
public:
    using Answer = std::function<void(ResultList&)>;

    // The answer to one command line ("dirs -C //depot/*"); it may throw.
    void On(const std::string& line, Answer answer) { answers[line] = std::move(answer); }
    // A command that fails with the text, as the connection reports it.
    void Fail(const std::string& line, const std::string& text)
    {
        On(line, [text](ResultList&) { throw std::runtime_error(text); });
    }

    // Every command line run, in order.
    std::vector<std::string> calls;
    std::vector<std::string> syncs;
    int connections = 0;

    DialogConnection* NewConnection() override
    {
        ++connections;
        return new Connection(*this);
    }

    bool SyncFile(const WCHAR* path, bool) override
    {
        StrBuf utf8;
        WideToUtf8(path, utf8);
        syncs.push_back(utf8.Text());
        return true;
    }

private:
    class Connection : public DialogConnection {
    public:
        explicit Connection(FakeServer& server) : server(server) {}
        void RunCommand(CommandArgs& args, ResultList& receiver) override
        {
            std::string line = args.CommandName();
            for (int i = 0; i < args.Argc(); ++i)
                line += std::string(" ") + args.Argv()[i];
            server.calls.push_back(line);
            receiver.Clear();
            auto found = server.answers.find(line);
            if (found == server.answers.end()) {
                ADD_FAILURE() << "unexpected command: " << line;
                throw std::runtime_error("unexpected command: " + line);
            }
            found->second(receiver);
        }

    private:
        FakeServer& server;
    };

    std::map<std::string, Answer> answers;
};

}  // namespace plugintest
