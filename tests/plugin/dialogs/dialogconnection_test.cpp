// The adapters that give the dialogs the per-command connection and the
// command object's way of making one.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "plugin/text/commandargs.h"
#include "plugin/dialogs/dialogconnection.h"
#include "plugin/dialogs/resultlist.h"

namespace {

struct Owner {
    std::vector<std::string> steps;
    void EnterDocumentDirectory() { steps.push_back("enter"); }
    void RestoreDirectory() { steps.push_back("restore"); }
    bool SyncFile(const WCHAR*, bool confirm)
    {
        steps.push_back(confirm ? "sync confirmed" : "sync");
        return true;
    }
};

struct Connection {
    explicit Connection(Owner* owner) : owner(owner) { owner->steps.push_back("connection made"); }
    ~Connection() { owner->steps.push_back("connection gone"); }
    void RunCommand(CommandArgs& args, ResultList& receiver)
    {
        owner->steps.push_back(std::string("run ") + args.CommandName());
        receiver.AddInfo('0', "done");
    }
    Owner* owner;
};

}  // namespace

TEST(DialogConnection, SourceMakesConnectionsInTheDocumentFolder)
{
    Owner owner;
    ConnectionSourceOf<Owner, Connection> source(owner);
    {
        // The caller owns the new connection. The inner block ends it before SyncFile, which puts
        // "connection gone" ahead of "sync" in the list.
        std::unique_ptr<DialogConnection> made(source.NewConnection());
        ResultList results;
        CommandArgs args(WIDE("depots"));
        made->RunCommand(args, results);
        EXPECT_EQ(results.Count(), 1);
    }
    source.SyncFile(WIDE("//depot/a.psd#1"), false);
    // The folder is restored before the command runs, so it is in force only while the connection
    // is being made.
    EXPECT_EQ(owner.steps, (std::vector<std::string>{"enter", "connection made", "restore", "run depots",
                                                     "connection gone", "sync"}));

    // Here the connection belongs to the test, and the adapter only refers to it.
    Connection borrowed(&owner);
    DialogConnectionOf<Connection> view(borrowed);
    ResultList results;
    CommandArgs args(WIDE("jobspec"), WIDE("-o"));
    view.RunCommand(args, results);
    EXPECT_EQ(owner.steps.back(), "run jobspec");
}
