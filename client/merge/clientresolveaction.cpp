// The action-resolve prompt loop: the server's texts shown, its question
// asked, and the answer compared with its option texts.
#include "client/merge/clientresolveaction.h"

#include "client/merge/clientmerge.h"
#include "client/connection/clientuser.h"

// Asks the user to pick an action, with the wording and the option texts taken from messages the
// server sent. These names have to keep the order of the Message enumeration, since the index that
// reads a variable also selects the message it fills. SetAutoResult comes before Resolve, which
// turns the automatic result into the default answer. Resolve then shows the actions and asks
// until Accepted recognises an answer or the prompt fails; a preview stops before the question.
const char* const ResolveAction::VariableNames[MessageCount] = {
    "rActionMerge", "rActionYours", "rActionTheirs", "rPromptMerge", "rPromptYours",
    "rPromptTheirs", "rOptMerge",   "rOptYours",     "rOptTheirs",   "rOptHelp",
    "rOptSkip",     "rOptAuto",     "rActionType",   "rPromptType",  "rUserHelp",
    "rUserPrompt",  "rUserError",   "rMoveReaddIntegConflictIgnored", "rMoveReaddIntegConflictSkip",
};

void ResolveAction::SetAutoResult(const StrPtr* optionName)
{
    // Skip stays in force for a null or unknown name.
    autoResult = RESOLVE_SKIP;
    if (!optionName)
        return;
    if (*optionName == "rOptTheirs")
        autoResult = RESOLVE_THEIRS;
    else if (*optionName == "rOptMerge")
        autoResult = RESOLVE_MERGED;
    else if (*optionName == "rOptYours")
        autoResult = RESOLVE_YOURS;
}

StrBuf ResolveAction::Text(Message m) const
{
    StrBuf text;
    messages[m].Fmt(text);
    return text;
}

void ResolveAction::Show(Message m, const StrPtr& arg)
{
    // Works on a copy, because the argument is added to the message and the stored one may be
    // shown again in a later round.
    Error shown(messages[m]);
    shown << arg;
    user->Message(&shown);
}

void ResolveAction::ShowActions()
{
    if (WasSent(PromptType))
        Show(PromptType, Text(ActionType));
    static const Message pairs[][2] = {
        {PromptTheirs, ActionTheirs},
        {PromptYours, ActionYours},
        {PromptMerge, ActionMerge},
    };
    for (const auto& [prompt, action] : pairs)
        if (WasSent(action))
            Show(prompt, Text(action));
}

// Compares the answer with the option texts in order and returns -1 for no match, which Resolve
// recognises by its sign. Theirs, yours and merge also need their action to have been sent.
int ResolveAction::Accepted(const StrPtr& answer) const
{
    if (answer == Text(OptSkip))
        return RESOLVE_SKIP;
    if (answer == Text(OptAuto) && autoResult != RESOLVE_SKIP)
        return autoResult;
    if (answer == Text(OptTheirs) && WasSent(ActionTheirs))
        return RESOLVE_THEIRS;
    if (answer == Text(OptYours) && WasSent(ActionYours))
        return RESOLVE_YOURS;
    if (answer == Text(OptMerge) && WasSent(ActionMerge))
        return RESOLVE_MERGED;
    return -1;
}

int ResolveAction::Resolve(int preview, Error* e)
{
    StrBuf defaultAnswer;
    switch (autoResult) {
    case RESOLVE_MERGED: defaultAnswer = Text(OptMerge); break;
    case RESOLVE_THEIRS: defaultAnswer = Text(OptTheirs); break;
    case RESOLVE_YOURS: defaultAnswer = Text(OptYours); break;
    default: defaultAnswer = Text(OptSkip); break;
    }
    const StrBuf help = Text(OptHelp);

    if (WasSent(MoveReaddIntegConflictIgnored))
        Show(UserPrompt, Text(MoveReaddIntegConflictIgnored));
    // This message ends the resolve without a question; the ignored one above is a notice, and the
    // prompt can still follow.
    if (WasSent(MoveReaddIntegConflictSkip)) {
        Show(UserPrompt, Text(MoveReaddIntegConflictSkip));
        return RESOLVE_SKIP;
    }

    for (;;) {
        ShowActions();
        if (preview)
            return RESOLVE_SKIP;

        Error question(messages[UserPrompt]);
        question << defaultAnswer;
        StrBuf answer;
        question.Fmt(answer);
        // The one buffer holds the question going in and the user's answer coming out.
        user->Prompt(answer, answer, 0, e);
        if (e->Test())
            return RESOLVE_ABORTED;
        if (!answer.Length())
            answer = defaultAnswer;

        const int result = Accepted(answer);
        if (result >= 0)
            return result;
        if (answer == help || answer == "h")
            Show(UserHelp, Text(ActionType));
        else
            Show(UserError, answer);
    }
}

int ClientUser::Resolve(ResolveAction* action, int preview, Error* e)
{
    return action->Resolve(preview, e);
}
