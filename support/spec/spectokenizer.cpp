/*
 * Cuts form text into tags, values, text blocks and kept comments with a state machine. For each
 * character NextToken finds its class, looks up the next state and action in kTable, and loops
 * until an action returns a token. Start must come first; position and state then carry over, so
 * each call resumes where the last one stopped. The text is read in place, not copied, and must
 * stay valid until the last call. T_END stands for both the end of input and an error, so the
 * caller has to check the Error.
 */
#include "support/spec/spectokenizer.h"

#include <cstring>

#include "support/base/debug.h"
#include "support/base/error.h"
#include "support/base/msgs_support.h"

namespace {

// The rows of kTable and the entries of kStateNames follow this order. States starting with t read
// plain values, those starting with b read text blocks.
enum State { START, TAG, tTAGV, tVAL, tLOOK, tIND, QUOTE, QUOTE2, bTAGV, bVAL, bLOOK, bIND };

enum Class { cSP, cNL, cCOLON, cHASH, cQUOTE, cOTHER, cEOS };

// kActionNames follows this order. An action that calls stepOne must not appear in the EOS column
// of kTable, or reading would run past the closing null.
enum Action {
    aEOS,
    aADVANCE,
    aADVANCE_BLANK,
    aCOMMENT,
    aDONE,
    aERROR,
    aNO_ENDQUOTE,
    aNEWLINE,
    aSAVE_AFTER,
    aSAVE_EOL,
    aSAVE,
    aTAG,
    aVALUE,
    aAPPEND,
    aAPPEND_NL,
};

const char* const kStateNames[] = {"START", "TAG",    "tTAGV", "tVAL",  "tLOOK", "tIND",
                                   "QUOTE", "QUOTE2", "bTAGV", "bVAL",  "bLOOK", "bIND"};
const char* const kClassNames[] = {"sp", "nl", ":", "#", "\"", "*", "EOS"};
const char* const kActionNames[] = {"EOS",
                                    "advance",
                                    "advance blank",
                                    "comment",
                                    "done values",
                                    "error",
                                    "no endquote",
                                    "add newline",
                                    "save start after advance",
                                    "save eol",
                                    "save start",
                                    "return tag",
                                    "return value",
                                    "append line",
                                    "append line + nl"};

struct Step {
    unsigned char next;
    unsigned char action;
};

// Next state and action by state and character class.
constexpr Step kTable[12][7] = {
    // sp                  nl                   :                    #                   quote                *                    EOS
    {{START, aADVANCE}, {START, aADVANCE}, {START, aERROR}, {START, aCOMMENT}, {TAG, aSAVE}, {TAG, aSAVE}, {START, aEOS}},
    {{START, aERROR}, {START, aERROR}, {tTAGV, aTAG}, {START, aERROR}, {TAG, aADVANCE}, {TAG, aADVANCE}, {START, aERROR}},
    {{tTAGV, aADVANCE}, {tLOOK, aADVANCE}, {tVAL, aSAVE}, {tTAGV, aCOMMENT}, {QUOTE, aSAVE}, {tVAL, aSAVE}, {START, aERROR}},
    {{tVAL, aADVANCE_BLANK}, {tLOOK, aVALUE}, {tVAL, aADVANCE}, {tLOOK, aVALUE}, {QUOTE, aADVANCE}, {tVAL, aADVANCE}, {tLOOK, aVALUE}},
    {{tIND, aSAVE_AFTER}, {tLOOK, aNEWLINE}, {START, aERROR}, {tLOOK, aCOMMENT}, {START, aDONE}, {START, aDONE}, {START, aDONE}},
    {{tIND, aSAVE_AFTER}, {tLOOK, aNEWLINE}, {tVAL, aADVANCE}, {tLOOK, aCOMMENT}, {QUOTE, aADVANCE}, {tVAL, aADVANCE}, {START, aERROR}},
    {{QUOTE, aADVANCE}, {QUOTE2, aSAVE_EOL}, {QUOTE, aADVANCE}, {QUOTE, aADVANCE}, {tVAL, aADVANCE}, {QUOTE, aADVANCE}, {QUOTE2, aSAVE_EOL}},
    {{QUOTE2, aADVANCE}, {QUOTE2, aADVANCE}, {QUOTE2, aADVANCE}, {QUOTE2, aADVANCE}, {tVAL, aADVANCE}, {QUOTE2, aADVANCE}, {QUOTE, aNO_ENDQUOTE}},
    {{bTAGV, aADVANCE}, {bLOOK, aADVANCE}, {bVAL, aSAVE}, {bVAL, aSAVE}, {bVAL, aSAVE}, {bVAL, aSAVE}, {START, aERROR}},
    {{bVAL, aADVANCE}, {bLOOK, aAPPEND}, {bVAL, aADVANCE}, {bVAL, aADVANCE}, {bVAL, aADVANCE}, {bVAL, aADVANCE}, {bLOOK, aAPPEND_NL}},
    {{bIND, aSAVE_AFTER}, {bLOOK, aNEWLINE}, {START, aERROR}, {bLOOK, aCOMMENT}, {START, aDONE}, {START, aDONE}, {START, aDONE}},
    {{bIND, aADVANCE}, {bLOOK, aNEWLINE}, {bVAL, aADVANCE}, {bVAL, aADVANCE}, {bVAL, aADVANCE}, {bVAL, aADVANCE}, {START, aERROR}},
};

int ClassOf(char c)
{
    switch (c) {
    // As a blank, a carriage return falls off the end of a plain value, but it stays in the text
    // of a block.
    case ' ': case '\t': case '\r': return cSP;
    case '\n': return cNL;
    case ':': return cCOLON;
    case '#': return cHASH;
    case '"': return cQUOTE;
    case 0: return cEOS;
    default: return cOTHER;
    }
}

}  // namespace

void SpecTokenizer::Start(const char* text)
{
    position = text;
    charClass = 0;
    line = 1;
    state = START;
    pendingNewlines = 0;
    count = 0;
}

int SpecTokenizer::NextToken(bool block, StrBuf* out, Error* e)
{
    count = 0;
    if (block) {
        out->Clear();
        out->Terminate();
        pendingNewlines = 0;
    }
    const char* start = position;
    const char* end = position;
    const char* eol = position;
    auto stepOne = [this] {
        if (*position == '\n')
            ++line;
        ++position;
    };
    bool trace = DebugLevel(DT_SPEC) >= 5;

    for (;;) {
        // A count above 0 marks a comment as T_COMMENT_LINE: either the tag was just read or a
        // newline was passed in this call. The switch to block states happens only here, so block
        // must be set on the first call after the tag.
        if (state == tTAGV) {
            ++count;
            if (block)
                state = bTAGV;
        }
        charClass = ClassOf(*position);
        Step step = kTable[state][charClass];
        if (trace)
            DebugOutput::Printf("x[%s][%s] -> %s\n", kStateNames[state], kClassNames[charClass],
                                kActionNames[step.action]);
        state = step.next;

        switch (step.action) {
        case aEOS:
            return T_END;
        case aADVANCE:
            stepOne();
            end = position;
            break;
        case aADVANCE_BLANK:
            // Leaving end behind drops trailing blanks from a value; if more text follows,
            // aADVANCE moves end past it and the inner blanks are kept.
            stepOne();
            break;
        case aCOMMENT: {
            const char* hash = position;
            stepOne();
            bool kept = *position == '#';
            while (*position && *position != '\n')
                ++position;
            // A comment with a single # is skipped. Either way position stops before the newline,
            // so the table still sees it and the line is counted.
            if (kept) {
                out->Set(hash, static_cast<int>(position - hash));
                return count > 0 ? T_COMMENT_LINE : T_COMMENT;
            }
            break;
        }
        case aDONE:
            // The character is not consumed; the next call reads it again from START, as the
            // beginning of a tag or the end of the text.
            return block ? T_VALUE : T_DONE;
        case aERROR:
            out->Set(start, static_cast<int>(end - start));
            e->Set(MsgSupport::SpecSyntax) << *out;
            return T_END;
        case aNO_ENDQUOTE:
            out->Set(start, static_cast<int>(eol - start));
            e->Set(MsgSupport::SpecNoEndQuote) << *out;
            return T_END;
        case aNEWLINE:
            stepOne();
            ++count;
            if (block)
                ++pendingNewlines;
            break;
        case aSAVE_AFTER:
            stepOne();
            // In tIND each further blank comes here again, so all indentation goes. In bIND
            // further blanks only advance, so a block line loses just its first blank and keeps
            // deeper indentation.
            start = end = position;
            break;
        case aSAVE_EOL:
            // Marks the end of the quote's first line; if no closing quote follows, the error
            // shows the text only up to here.
            eol = position;
            break;
        case aSAVE:
            start = position;
            stepOne();
            end = position;
            break;
        case aTAG:
            out->Set(start, static_cast<int>(end - start));
            stepOne();
            return T_TAG;
        case aVALUE:
            out->Set(start, static_cast<int>(end - start));
            return T_VALUE;
        case aAPPEND:
        case aAPPEND_NL:
            // Tab-indented lines one and two with an empty line between them give "one\n\ntwo\n":
            // the held newline goes in before two. At the end of the text there is no newline to
            // step over, so aAPPEND_NL adds one.
            if (step.action == aAPPEND)
                stepOne();
            for (; pendingNewlines > 0; --pendingNewlines)
                out->Append("\n", 1);
            out->Append(start, static_cast<int>(position - start));
            if (step.action == aAPPEND_NL)
                out->Append("\n", 1);
            break;
        }
    }
}

void SpecTokenizer::AddLine(Error* e) const { e->Set(MsgSupport::SpecErrorAtLine) << line; }
