// ResolveAction: a resolve that chooses between actions rather than merging
// content. The server sends every text the user sees, the accepted answers
// included; the object shows them, asks, compares the answer with the
// option texts and returns which option was taken.
#pragma once

#include "support/base/error.h"

class ClientUser;

class ResolveAction {
public:
    // The messages the server may send, by their variable names.
    enum Message {
        ActionMerge,
        ActionYours,
        ActionTheirs,
        PromptMerge,
        PromptYours,
        PromptTheirs,
        OptMerge,
        OptYours,
        OptTheirs,
        OptHelp,
        OptSkip,
        OptAuto,
        ActionType,
        PromptType,
        UserHelp,
        UserPrompt,
        UserError,
        MoveReaddIntegConflictIgnored,
        MoveReaddIntegConflictSkip,
        MessageCount,
    };
    static const char* const VariableNames[MessageCount];

    explicit ResolveAction(ClientUser* user) : user(user) {}

    // The message slot to fill (binary unpacking into it, then Snap()).
    Error& Get(Message m) { return messages[m]; }
    bool WasSent(Message m) const { return messages[m].GetSeverity() != E_EMPTY; }
    // From the name of the option the server would take itself.
    void SetAutoResult(const StrPtr* optionName);
    void SetAutoResult(int result) { autoResult = result; }
    int GetAutoResult() const { return autoResult; }

    // 0 when the prompt failed, 1 skip, 2 merge, 4 theirs, 5 yours.
    int Resolve(int preview, Error* e);

private:
    StrBuf Text(Message m) const;
    // Shows message m with arg bound to its next unbound argument.
    void Show(Message m, const StrPtr& arg);
    void ShowActions();
    // The result an answer names, or -1 when it names none.
    int Accepted(const StrPtr& answer) const;

    ClientUser* user;
    Error messages[MessageCount];
    int autoResult = 1;
};
