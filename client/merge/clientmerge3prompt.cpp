// The three-way merge's prompt loop (also the one of the merge without a
// base): the suggestion decides the default answer, the answers accept,
// compare, edit or merge, and an edit or merge re-examines the result.
#include <string_view>

#include "client/merge/clientmerge.h"
#include "client/connection/clientuser.h"
#include "support/base/error.h"
#include "client/connection/msgs_client.h"

namespace {

// Runs the question loop that turns the user's answers into a ResolveResult. AutoResolve in force
// mode supplies the first suggestion; each round maps it to a default answer, reads an answer, and
// either returns a result or carries out a diff, edit or merge and asks again. Editing or merging
// the result leads to Reexamine, which updates both the suggestion and the markerCount used in the
// next round. A new answer has to be added to the help text, to the codes given to AnswerCode and
// to the branches.
const char* const kHelp3[] = {
    "Three-way merge options:",
    "",
    "    Accept:",
    "            at              Keep only changes to their file.",
    "            ay              Keep only changes to your file.",
    "            am              Keep merged file.",
    "            ae              Keep merged and edited file.",
    "            a               Keep autoselected file.",
    "",
    "    Diff:",
    "            dt              See their changes alone.",
    "            dy              See your changes alone.",
    "            dm              See merged changes.",
    "            d               Diff your file against merged file.",
    "",
    "    Edit:",
    "            et              Edit their file (read only).",
    "            ey              Edit your file (read/write).",
    "            e               Edit merged file (read/write).",
    "",
    "    Misc:",
    "            m               Run '$TARNMERGE base theirs yours merged'.",
    "            s               Skip this file.",
    "            h               Print this help message.",
    "            ^C              Quit the resolve operation.",
    "",
    "The autoselected 'accept' option is shown in []'s on the prompt.",
    "",
    nullptr,
};

const char* const kCodes2[] = {"ae", "am", "at", "ay", "dm", "dt", "dy", "et", "ey", nullptr};

}  // namespace

ResolveResult ClientMerge3::Resolve(Error* e)
{
    ResolveResult suggestion = AutoResolve(MERGE_FORCE);

    for (;;) {
        const char* defaultAnswer = "s";
        switch (suggestion) {
        case RESOLVE_MERGED: defaultAnswer = "am"; break;
        // While marker lines remain the default is to edit, so accepting such a text takes an
        // explicit answer; with none left the default becomes accepting the edit.
        case RESOLVE_EDIT: defaultAnswer = markerCount ? "e" : "ae"; break;
        case RESOLVE_THEIRS: defaultAnswer = "at"; break;
        case RESOLVE_YOURS: defaultAnswer = "ay"; break;
        default: break;
        }

        e->Clear();
        StrBuf answer;
        if (!Ask(MsgClient::MergePrompt3, defaultAnswer, answer, e))
            return RESOLVE_ABORTED;
        std::string_view code = AnswerCode(answer, kCodes2, "adems?h");
        // Sends the short form through the same marker confirmation as "ae"; other suggestions are
        // returned by "a" without a further question.
        if (code == "a" && suggestion == RESOLVE_EDIT)
            code = "ae";

        bool reexamine = false;
        if (code == "a")
            return suggestion;
        if (code == "ae") {
            // A refused confirmation returns nothing, so the loop asks again.
            if (!markerCount || Confirm(MsgClient::MergeConfirmMarkers))
                return RESOLVE_EDIT;
        } else if (code == "am") {
            if (suggestion != RESOLVE_EDIT || Confirm(MsgClient::MergeConfirmEdits))
                return RESOLVE_MERGED;
        } else if (code == "at") {
            // Taking theirs discards your own and the conflicting changes. With yourChunks 2 and
            // conflictChunks 0 the sum is 2 and the user must confirm; with both at 0 no question
            // is asked.
            if (!(conflictChunks + yourChunks) || Confirm(MsgClient::MergeConfirmTheirs))
                return RESOLVE_THEIRS;
        } else if (code == "ay") {
            return RESOLVE_YOURS;
        } else if (code == "d") {
            user->Diff(yours.get(), result.get(), 1, DiffFlags(), e);
        } else if (code == "dm") {
            user->Diff(base.get(), result.get(), 1, DiffFlags(), e);
        } else if (code == "dt") {
            user->Diff(base.get(), theirs.get(), 1, DiffFlags(), e);
        } else if (code == "dy") {
            user->Diff(base.get(), yours.get(), 1, DiffFlags(), e);
        } else if (code == "e") {
            EditFile(result.get(), e);
            reexamine = true;
        } else if (code == "et") {
            // Editing theirs or yours leaves the result as it was, so no new suggestion is worked
            // out.
            EditFile(theirs.get(), e);
        } else if (code == "ey") {
            EditFile(yours.get(), e);
        } else if (code == "m") {
            user->Merge(base.get(), theirs.get(), yours.get(), result.get(), e);
            reexamine = true;
        } else if (code == "?" || code == "h") {
            user->TryHelp(kHelp3);
        } else if (code == "s") {
            return RESOLVE_SKIP;
        } else {
            e->Set(MsgClient::MergeUnknownFlag);
        }

        // A failed edit or merge keeps the previous suggestion and is reported below before the
        // next question.
        if (reexamine && !e->Test())
            suggestion = Reexamine(markerCount != 0);
        if (e->Test()) {
            Report(*e);
            e->Clear();
        }
    }
}
