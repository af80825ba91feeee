// The action-resolve prompt loop over the server's texts, with a scripted
// user: which answers are taken, the defaults, help, refusals, preview and
// the two notices.
#include <gtest/gtest.h>

#include <algorithm>

#include "client/merge/clientresolveaction.h"
#include "client/merge/mergetestutil.h"

namespace {

using mergetest::ScriptedUser;
using RA = ResolveAction;

// Builds an informational message id. Ids with the same args share one code, so the tests tell
// them apart by their text alone. args is the number of %name% parameters in fmt: none for the
// plain texts, two for kPromptAction.
ErrorId Id(const char* fmt, int args = 0)
{
    return ErrorId{ErrorId::MakeCode(E_INFO, args, 0, 7, 500), fmt};
}

const ErrorId kType = Id("content"), kTheirs = Id("take theirs"), kYours = Id("keep yours"),
              kMerge = Id("merge both");
// The first parameter of kPromptAction is bound by the Action constructor and the second by the
// prompt loop, which fills in the text of the action: "at" and then "take theirs" give "  at
// action: take theirs".
const ErrorId kPromptType = Id("Resolve type: %type%", 1), kPromptAction = Id("  %option% action: %action%", 2);
const ErrorId kUserPrompt = Id("Choose (%default%): ", 1), kUserHelp = Id("Help on %type%", 1),
              kUserError = Id("Not an option: %answer%", 1);
const ErrorId kIgnored = Id("readd ignored"), kSkipped = Id("readd skipped");

// An action resolve as a server would send it; `actions` names the
// "rAction" messages sent (t, y, m).
struct Action {
    // Declared before action, whose initializer takes its address; members are built in this order
    // and destroyed in reverse.
    ScriptedUser user;
    RA action{&user};

    Action(const std::string& actions, int autoResult)
    {
        action.Get(RA::ActionType).Set(kType);
        action.Get(RA::PromptType).Set(kPromptType);
        static const struct {
            char letter;
            RA::Message action, prompt;
            const ErrorId* text;
            const char* option;
        } sides[] = {
            {'t', RA::ActionTheirs, RA::PromptTheirs, &kTheirs, "at"},
            {'y', RA::ActionYours, RA::PromptYours, &kYours, "ay"},
            {'m', RA::ActionMerge, RA::PromptMerge, &kMerge, "am"},
        };
        // All three prompts are set whatever `actions` says, and just the action texts depend on
        // it. With "y" the loop therefore has a prompt for theirs but no action, and must neither
        // show "at" nor take it as an answer.
        for (const auto& s : sides) {
            action.Get(s.prompt).Set(kPromptAction) << s.option;  // the server bound the first argument
            if (actions.find(s.letter) != std::string::npos)
                action.Get(s.action).Set(*s.text);
        }
        // These texts are what an answer is compared with, and the one belonging to the automatic
        // result is also shown as the default.
        const std::pair<RA::Message, const char*> options[] = {
            {RA::OptMerge, "am"}, {RA::OptYours, "ay"}, {RA::OptTheirs, "at"},
            {RA::OptHelp, "?"},   {RA::OptSkip, "s"},   {RA::OptAuto, "a"},
        };
        for (const auto& [slot, text] : options)
            action.Get(slot).Set(Id(text));
        action.Get(RA::UserPrompt).Set(kUserPrompt);
        action.Get(RA::UserHelp).Set(kUserHelp);
        action.Get(RA::UserError).Set(kUserError);
        action.SetAutoResult(autoResult);
    }

    // Calls the base class's loop directly. The log is not cleared and the Error is dropped, so a
    // failed prompt shows up just as the result 0.
    int Run(std::vector<std::string> answers, int preview = 0)
    {
        user.answers.assign(answers.begin(), answers.end());
        Error e;
        return user.ClientUser::Resolve(&action, preview, &e);
    }
};

TEST(ResolveAction, AnswersAndDefaults)
{
    const std::vector<std::string> shownAll = {"message: Resolve type: content", "message:   at action: take theirs",
                                               "message:   ay action: keep yours", "message:   am action: merge both"};
    // The numbers serve both as automatic result and as return value: 1 skip, 2 merge, 4 theirs, 5
    // yours. `after` is compared as a prefix, since a refused answer makes the log go on with
    // another round.
    struct {
        const char* name;
        std::string actions;
        int autoResult;
        std::vector<std::string> answers;
        int result;
        std::vector<std::string> after;  // the log after the first showing of the actions
    } cases[] = {
        {"the automatic answer with automatic skip is refused",
         "tym", 1, {"a", "s"}, 1,
         {"prompt: Choose (s): ", "message: Not an option: a"}},
        {"an option whose action was not sent is refused",
         "y", 5, {"at", "ay"}, 5,
         {"prompt: Choose (ay): ", "message: Not an option: at"}},
        {"an empty answer takes the automatic result's option", "tym", 4, {""}, 4, {"prompt: Choose (at): "}},
        {"the automatic answer takes the automatic result", "tym", 2, {"a"}, 2, {"prompt: Choose (am): "}},
        {"h and the help text show the help",
         "tym", 1, {"h", "?", "ay"}, 5,
         {"prompt: Choose (s): ", "message: Help on content"}},
        {"answers are compared whole", "tym", 1, {"at ", "AY", "ay"}, 5, {"prompt: Choose (s): ", "message: Not an option: at "}},
        {"a failed prompt is 0", "tym", 4, {}, 0, {"prompt: Choose (at): "}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Action a(c.actions, c.autoResult);
        EXPECT_EQ(a.Run(c.answers), c.result);
        // The type and the actions sent, in the order theirs, yours, merge.
        std::vector<std::string> shown = {shownAll[0]};
        // The letters of "tym" stand in the order of shownAll's entries 1 to 3, so "y" leaves the
        // type line and the "ay" line.
        for (int i = 0; i < 3; ++i)
            if (c.actions.find("tym"[i]) != std::string::npos)
                shown.push_back(shownAll[i + 1]);
        // Stops here when the log is too short; the iterator ranges below would otherwise run past
        // its end.
        ASSERT_GE(a.user.log.size(), shown.size() + c.after.size());
        EXPECT_EQ(std::vector<std::string>(a.user.log.begin(), a.user.log.begin() + shown.size()), shown);
        EXPECT_EQ(std::vector<std::string>(a.user.log.begin() + shown.size(),
                                           a.user.log.begin() + shown.size() + c.after.size()),
                  c.after);
        // Every refused answer draws the messages and the question again.
        const auto count = [&](const std::string& line) { return std::count(a.user.log.begin(), a.user.log.end(), line); };
        // The type line appears once for each question. {"h", "?", "ay"} gives 3; an empty list
        // gives 0 + 1, because the question that failed was shown too.
        EXPECT_EQ(count(shownAll[0]), static_cast<long>(c.answers.size() + (c.result ? 0 : 1)));
    }
}

TEST(ResolveAction, PreviewAndNotices)
{
    // Preview shows the type line and three actions, four lines in all, and returns skip. The
    // answer still in the queue proves that nothing was asked.
    Action preview("tym", 4);
    EXPECT_EQ(preview.Run({"at"}, 1), 1);
    EXPECT_EQ(preview.user.log.size(), 4u);
    EXPECT_EQ(preview.user.answers.size(), 1u);

    // With both notices set, the loop shows them and returns skip without listing actions or
    // reading "at". Each notice takes the place of the default in the user prompt's format and
    // arrives as a message, not as a prompt.
    Action notices("tym", 4);
    notices.action.Get(RA::MoveReaddIntegConflictIgnored).Set(kIgnored);
    notices.action.Get(RA::MoveReaddIntegConflictSkip).Set(kSkipped);
    EXPECT_EQ(notices.Run({"at"}), 1);
    EXPECT_EQ(notices.user.log,
              (std::vector<std::string>{"message: Choose (readd ignored): ", "message: Choose (readd skipped): "}));

    // The ignored notice alone does not end the resolve: it is shown first, and then the empty
    // answer takes the default, theirs.
    Action ignoredOnly("t", 4);
    ignoredOnly.action.Get(RA::MoveReaddIntegConflictIgnored).Set(kIgnored);
    EXPECT_EQ(ignoredOnly.Run({""}), 4);
    EXPECT_EQ(ignoredOnly.user.log.front(), "message: Choose (readd ignored): ");
}

TEST(ResolveAction, AutomaticResultFromTheOptionName)
{
    ScriptedUser user;
    RA action(&user);
    // An unknown name falls back to 1, skip, and so does a null pointer below.
    const std::pair<const char*, int> names[] = {
        {"rOptTheirs", 4}, {"rOptMerge", 2}, {"rOptYours", 5}, {"rOptSkip", 1}, {"other", 1}};
    for (const auto& [name, result] : names) {
        StrBuf value(name);
        action.SetAutoResult(&value);
        EXPECT_EQ(action.GetAutoResult(), result) << name;
    }
    action.SetAutoResult(static_cast<const StrPtr*>(nullptr));
    EXPECT_EQ(action.GetAutoResult(), 1);
}

}  // namespace
