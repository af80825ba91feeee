/*
 * Turns a string of option letters into the four numbers of a diff mode, read left to right. Later
 * letters overwrite what earlier ones set, so "hl" keeps HTML output with the line-end reader,
 * while "lh" ends with the word reader.
 */
#include "support/diff/diffmode.h"

#include <climits>

// An empty buffer is passed on as null, which leaves context at 0 rather than -1.
void DiffMode::Parse(const StrBuf* options) { Parse(options && options->Length() ? options->Text() : nullptr); }

void DiffMode::Parse(const char* options)
{
    outputType = readerKind = extra = context = 0;
    if (!options)
        return;
    bool digits = false;
    for (const char* p = options; *p; ++p) {
        switch (*p) {
        case 'c':
        case 'C': outputType = DOT_CONTEXT; break;
        case 'u':
        case 'U': outputType = DOT_UNIFIED; break;
        case 'n': outputType = DOT_RCS; break;
        case 'h':
        case 'H':
            outputType = DOT_HTML;
            readerKind = DRK_WORD;
            break;
        case 'v':
            outputType = DOT_HTML;
            readerKind = DRK_CHAR_CLASS;
            break;
        case 's': outputType = DOT_SUMMARY; break;
        case 'l': readerKind = DRK_LINE_ENDS; break;
        case 'b': readerKind = DRK_SPACE_AMOUNT; break;
        case 'w': readerKind = DRK_ALL_SPACE; break;
        case 't':
        case 'T': extra = 2; break;
        case 'g':
        // Either order of g and x gives 4, but a t between them resets the pair: "gtx" ends at 3.
        case 'G': extra = extra == 3 ? 4 : 1; break;
        case 'x':
        case 'X': extra = extra == 1 ? 4 : 3; break;
        default:
            // Digits add up even across letters, so "1u2" gives 12.
            if (*p >= '0' && *p <= '9') {
                // Saturates rather than overflow on absurdly long numbers.
                context = context > (INT_MAX - 9) / 10 ? INT_MAX : context * 10 + (*p - '0');
                digits = true;
            }
            break;
        }
    }
    if (!digits)
        context = -1;
}
