/*
 * Decides whether a setting is a template and turns a template into a command line. The template
 * is scanned once: characters and filled placeholders gather in a WordBuilder, and a blank outside
 * quotes flushes the word into the line. Values go straight into the current word and are not
 * scanned again, so a blank, quote or percent sign in a value neither splits a word nor starts a
 * placeholder.
 */
#include "client/connection/clientcommand.h"

#include <cstring>

#include "support/base/strdict.h"
#include "support/base/strutil.h"
#include "support/env/childprocess.h"
#include "support/env/servervalues.h"

namespace ClientCommand {

bool IsTemplate(const char* setting)
{
    const char* p = std::strchr(setting, '%');
    if (!p)
        return false;
    while (p) {
        const char* close = std::strchr(p + 1, '%');
        if (!close)
            return false;
        for (const char* q = p + 1; q < close; ++q)
            if (*q == ' ')
                return false;
        // The search goes on behind the closing sign, so signs are taken in pairs: "%a%b%" fails
        // on its third, while "%%" passes with nothing between.
        p = std::strchr(close + 1, '%');
    }
    return true;
}

namespace {

bool IsQuoteName(const char* p, const char* end)
{
    return end - p == 5 && !std::memcmp(p, "quote", 5);
}

// One word of a template: its text with the placeholders filled.
struct WordBuilder {
    StrBuf text;
    bool started = false;  // a quote, a character or a value made it a word

    void Flush(StrBuf& commandLine)
    {
        // cmd.exe, should it read the line, takes its operators as text
        // only inside quotes.
        if (started && ServerValues::HasCmdOperator(text)) {
            ChildProcess::AddQuotedWord(commandLine, text.Text());
        } else if (started) {
            if (commandLine.Length())
                commandLine.Append(" ", 1);
            StrUtil::QuoteArg(commandLine, text);
        }
        text.Clear();
        started = false;
    }
};

}  // namespace

void ExpandTemplate(StrBuf& commandLine, const char* tmpl, StrDict* values, bool keepUnknown)
{
    WordBuilder word;
    // Toggled by a written quote and by %quote% alike; one left open makes the rest of the
    // template a single word.
    bool quoted = false;
    for (const char* p = tmpl; *p;) {
        if (*p == '%') {
            const char* close = std::strchr(p + 1, '%');
            if (!close) {
                // A percent sign without a partner stands for itself, as in "50%".
                word.text.Append(p, 1);
                word.started = true;
                ++p;
                continue;
            }
            if (IsQuoteName(p + 1, close)) {
                quoted = !quoted;
                word.started = true;
            } else if (close > p + 1) {
                StrBuf name;
                name.Set(p + 1, static_cast<int>(close - p - 1));
                if (const StrPtr* value = values ? values->GetVar(name.Text()) : nullptr) {
                    word.text.Append(*value);
                    // Set even for an empty value, so that it is still flushed as a word; an
                    // unknown name standing alone without keepUnknown leaves no word.
                    word.started = true;
                } else if (keepUnknown) {
                    word.text.Append(p, static_cast<int>(close + 1 - p));
                    word.started = true;
                }
            } else {
                word.text.Append("%", 1);  // "%%"
                word.started = true;
            }
            p = close + 1;
        } else if (*p == '"') {
            quoted = !quoted;
            word.started = true;
            ++p;
        } else if ((*p == ' ' || *p == '\t') && !quoted) {
            // In a run of blanks the later flushes find no started word and add nothing.
            word.Flush(commandLine);
            ++p;
        } else {
            word.text.Append(p++, 1);
            word.started = true;
        }
    }
    word.Flush(commandLine);
}

}  // namespace ClientCommand
