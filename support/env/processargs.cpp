/*
 * Collects the words of a child's command line and joins them into one text, quoting each word as
 * it is appended. SetCommand and AddArg both append, so the program must be set before its
 * arguments.
 */
#include "support/env/processargs.h"

#include <cstring>

#include "support/base/strutil.h"

void ProcessArgs::SplitSetting(const char* setting, StrArray& words)
{
    const char* split = nullptr;
    // "C:\My Tools\ed.exe -n 5" splits first before "-n", giving the path, "-n" and "5". The test
    // of p[1] matters because strchr would also match the terminating null.
    for (const char* p = setting; *p && !split; ++p)
        if (*p == ' ' && p[1] && std::strchr("-+/", p[1]))
            split = p;
    if (!split) {
        words.Put(StrView(setting));
        return;
    }
    words.Put(StrPtr(setting, static_cast<int>(split - setting)));
    for (const char* start = split + 1;;) {
        const char* blank = std::strchr(start, ' ');
        if (!blank) {
            words.Put(StrView(start));
            return;
        }
        words.Put(StrPtr(start, static_cast<int>(blank - start)));
        start = blank + 1;
    }
}

void ProcessArgs::AddArg(const char* arg)
{
    args.Put(StrView(arg));
}

void ProcessArgs::SetCommand(const char* setting)
{
    SplitSetting(setting, args);
}

const char* ProcessArgs::ToText(StrBuf& out) const
{
    out.Clear();
    for (int i = 0; i < args.Count(); ++i) {
        if (i)
            out.Append(" ", 1);
        StrUtil::QuoteArg(out, *args.Get(i));
    }
    out.Terminate();
    return out.Text();
}
