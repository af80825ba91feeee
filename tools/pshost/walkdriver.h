// How the walk (walk.cpp) plays a user at the plug-in's dialogs. The walk is
// one source; a driver carries its expectations out on one dialog manager:
// the user-interface stand-in's scripted modal loops on Linux
// (standindriver.cpp), or the real user32's on Windows (user32driver.cpp),
// where a hook sees each dialog and message box as it opens and the actions
// are the messages a user's input produces.
//
// An expected dialog runs its actions in order once it is up; one still open
// after its last action is a failure and is cancelled. A dialog or message
// box that nobody expected, or that is not the one at the head of the queue,
// is a failure too: it is cancelled and the expectation stays queued. Nothing
// waits for ever: a dialog that does not come fails its step after a bound.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/ui/uiwindow.h"

namespace walk {

struct Action {
    enum class Kind {
        Type,     // the user replaces an edit's text, then moves on to the next control
        Click,    // the user clicks a button
        Select,   // the user selects an item (list view, combo box, tab) by index
        Inspect,  // calls a function with the dialog
    };
    Kind kind = Kind::Inspect;
    int id = 0;     // control id
    int index = 0;  // Select: the item
    std::string text;  // Type: UTF-8
    std::function<void(HWND)> inspect;
};

inline Action Type(int id, std::string text) { return {Action::Kind::Type, id, 0, std::move(text), {}}; }
inline Action Click(int id) { return {Action::Kind::Click, id, 0, {}, {}}; }
inline Action Select(int id, int index) { return {Action::Kind::Select, id, index, {}, {}}; }
inline Action Inspect(std::function<void(HWND)> check) { return {Action::Kind::Inspect, 0, 0, {}, std::move(check)}; }

// A picture of a dialog taken just before its actions ran.
struct Picture {
    std::string file;     // the name in the pictures folder
    std::string caption;  // the dialog's caption
};

class Driver {
public:
    virtual ~Driver() = default;

    // A modal dialog from template templateId.
    virtual void ExpectDialog(int templateId, std::vector<Action> actions) = 0;
    // A message box whose text contains textPart (UTF-8; any text when empty), answered with answer.
    virtual void ExpectMessageBox(int answer, std::string textPart = {}) = 0;

    // Chooses command id from the plug-in's menu bar as a user does: the
    // popup that holds it is opened (WM_INITMENUPOPUP) and the item chosen
    // when it is enabled. The plug-in's window is the newest top-level window
    // other than the host's with a menu bar. False when the command is not
    // there or not enabled. The dialogs it shows are played while it runs.
    virtual bool ChooseMenuItem(HWND host, UINT id) = 0;

    // Lets the dialogs that are still to come come (bounded), then returns
    // every failure since the last call, each a sentence; an expectation
    // not met is one.
    virtual std::vector<std::string> Settle() = 0;

    // Receives a description of each dialog (before its actions run) and
    // message box as it is shown; null to stop.
    virtual void SetTrace(std::function<void(const std::string&)> sink) = 0;

    // A list view's rows, each the item's text and its sub-items' (UTF-8).
    virtual std::vector<std::vector<std::string>> ListViewRows(HWND list) = 0;

    // The pictures taken so far, in the order the dialogs were shown.
    virtual std::vector<Picture> Pictures() = 0;
};

// The driver of this platform; pictures go to picturesFolder (a path in the
// platform's own form).
std::unique_ptr<Driver> MakeDriver(const std::string& picturesFolder);

}  // namespace walk
