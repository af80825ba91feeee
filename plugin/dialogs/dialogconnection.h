// What the dialogs that talk to the server need: a connection that runs one
// command into a result list, and a source that makes such connections the
// way the command runner does (in the document's folder) and syncs a file
// through the runner. The per-command connection and the command object
// provide them; tests provide their own.
#pragma once

#include <exception>

#include "plugin/host/pluginui.h"

class CommandArgs;
class ResultList;

class DialogConnection {
public:
    virtual ~DialogConnection() = default;
    // Runs the command into receiver; a failed command throws std::exception
    // carrying the server's text.
    virtual void RunCommand(CommandArgs& args, ResultList& receiver) = 0;
};

class ConnectionSource {
public:
    // A new connection that took its working directory and configuration
    // from the document's folder; owned by the caller.
    virtual DialogConnection* NewConnection() = 0;
    // The runner's sync of one path (with a revision), without throwing:
    // the runner shows its own failures. True when it ran.
    virtual bool SyncFile(const WCHAR* path, bool confirm) = 0;

protected:
    ~ConnectionSource() = default;
};

// Shows a command that failed inside a dialog in an error box owned by the
// dialog, which stays open.
void ShowCommandFailure(HWND dialog, const std::exception& failure);

// A DialogConnection over a connection class that has the same RunCommand
// (the per-command connection); the connection stays the caller's.
template <class Connection>
class DialogConnectionOf final : public DialogConnection {
public:
    explicit DialogConnectionOf(Connection& connection) : connection(connection) {}
    void RunCommand(CommandArgs& args, ResultList& receiver) override { connection.RunCommand(args, receiver); }

private:
    Connection& connection;
};

// A ConnectionSource over a command object that enters and leaves the
// document's folder and syncs through its runner, making connections of a
// class built over that object; each connection is owned by what it returns.
template <class Owner, class Connection>
class ConnectionSourceOf final : public ConnectionSource {
public:
    explicit ConnectionSourceOf(Owner& owner) : owner(owner) {}

    DialogConnection* NewConnection() override
    {
        owner.EnterDocumentDirectory();
        auto* made = new Owned(&owner);
        owner.RestoreDirectory();
        return made;
    }
    bool SyncFile(const WCHAR* path, bool confirm) override { return owner.SyncFile(path, confirm); }

private:
    class Owned final : public DialogConnection {
    public:
        explicit Owned(Owner* owner) : connection(owner) {}
        void RunCommand(CommandArgs& args, ResultList& receiver) override { connection.RunCommand(args, receiver); }

    private:
        Connection connection;
    };

    Owner& owner;
};
