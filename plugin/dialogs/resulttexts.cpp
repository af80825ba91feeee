/*
 * Turns answer records into wide text, mostly by walking tables of tags and labels in row order.
 * The status and connection tables are split into head and tail because one line between them
 * needs special handling: a converted time or the caller's directory. The functions append to the
 * buffer they are given without clearing it, so a caller can combine several texts.
 */
#include "plugin/dialogs/resulttexts.h"

#include <cstdio>
#include <ctime>

#include "plugin/text/unistrdict.h"
#include "plugin/text/widetext.h"

namespace {

struct Labelled {
    const char* tag;
    const WCHAR* label;
};

void AppendLine(StrBuf& wide, const WCHAR* label, const StrBuf& value)
{
    AppendWide(wide, label);
    AppendWide(wide, value);
    AppendWide(wide, WIDE("\r\n"));
}

// The table's order sets the line order, whatever order the record has. Tags that no table names
// are ignored.
void AppendLabelled(UniStrDict& record, const Labelled* rows, int count, StrBuf& wide)
{
    for (int i = 0; i < count; ++i) {
        if (StrBuf* value = record.GetWide(rows[i].tag))
            AppendLine(wide, rows[i].label, *value);
    }
}

const Labelled kStatusHead[] = {
    {"depotFile", WIDE("Depot file: ")},
    {"clientFile", WIDE("Your file: ")},
    {"headAction", WIDE("Latest (head) action in depot: ")},
    {"headType", WIDE("File type: ")},
};

const Labelled kStatusTail[] = {
    {"headRev", WIDE("Latest (head) revision in depot: ")},
    {"headChange", WIDE("Latest (head) changelist in depot: ")},
    {"haveRev", WIDE("Revision in your workspace: ")},
    {"action", WIDE("Open by you for: ")},
    {"change", WIDE("In changelist: ")},
    {"actionOwner", WIDE("Open by Tarn user: ")},
};

const Labelled kInfoHead[] = {
    {"userName", WIDE("User name: ")},
    {"clientName", WIDE("Client name: ")},
    {"clientHost", WIDE("Client host: ")},
    {"clientRoot", WIDE("Client root: ")},
};

const Labelled kInfoTail[] = {
    {"clientAddress", WIDE("Client address: ")}, {"unicode", WIDE("Unicode: ")},
    {"serverAddress", WIDE("Server address: ")}, {"serverRoot", WIDE("Server root: ")},
    {"serverDate", WIDE("Server date: ")},       {"serverVersion", WIDE("Server version: ")},
    {"serverLicense", WIDE("Server license: ")},
};

// Takes the row count from the array type, so tables can grow freely; passing a mere pointer would
// not compile.
template <int N>
constexpr int Count(const Labelled (&)[N])
{
    return N;
}

// Parses a decimal text of seconds; false for anything else.
bool ParseSeconds(const WCHAR* text, long long& seconds)
{
    bool negative = *text == '-';
    if (negative)
        ++text;
    // Rejects a text with no digits, including a lone minus sign.
    if (!*text)
        return false;
    long long value = 0;
    for (; *text; ++text) {
        // The limit is tested before the multiplication: value is then at most 999999999999, so
        // the next step gives at most 9999999999999 and cannot overflow. Thirteen digits pass,
        // while a fourteenth fails unless there are leading zeros.
        if (*text < '0' || *text > '9' || value > (999999999999LL))
            return false;
        value = value * 10 + (*text - '0');
    }
    // The output is written on success only; a failed parse leaves the caller's value alone.
    seconds = negative ? -value : value;
    return true;
}

}  // namespace

void AppendLocalTime(const StrBuf& seconds, StrBuf& wide)
{
    long long value = 0;
    std::tm* local = nullptr;
    if (ParseSeconds(WideText(seconds), value)) {
        std::time_t t = static_cast<std::time_t>(value);
        // The result points to storage that belongs to the C library and that later calls may
        // overwrite, so it is formatted at once.
        local = std::localtime(&t);
    }
    // Still null in two cases: the text was no number, or the library could not convert the time.
    if (!local) {
        AppendWide(wide, seconds);
        return;
    }
    char text[64];
    // tm_year counts from 1900 and tm_mon from 0, so 124 and 0 print as 2024/01.
    std::snprintf(text, sizeof text, "%04d/%02d/%02d %02d:%02d:%02d", local->tm_year + 1900, local->tm_mon + 1,
                  local->tm_mday, local->tm_hour, local->tm_min, local->tm_sec);
    // The formatted text is plain ASCII, so each character widens by a simple cast.
    for (const char* p = text; *p; ++p) {
        WCHAR c = static_cast<WCHAR>(*p);
        AppendWide(wide, &c, 1);
    }
}

void AppendStatusText(UniStrDict& record, StrBuf& wide)
{
    AppendLabelled(record, kStatusHead, Count(kStatusHead), wide);
    if (StrBuf* time = record.GetWide("headTime")) {
        AppendWide(wide, WIDE("Last modified in depot: "));
        AppendLocalTime(*time, wide);
        AppendWide(wide, WIDE("\r\n"));
    }
    AppendLabelled(record, kStatusTail, Count(kStatusTail), wide);
    // Walks the numbered openers from 0 and stops at the first index without "otherOpen", so
    // entries after a gap are not shown. The matching "otherAction" is optional and does not end
    // the loop.
    for (int n = 0; StrBuf* opener = record.GetWide("otherOpen", n); ++n) {
        AppendLine(wide, WIDE("Also open by: "), *opener);
        if (StrBuf* action = record.GetWide("otherAction", n))
            AppendLine(wide, WIDE("Opened by them for: "), *action);
    }
    // Presence alone counts for both lock tags; their values are not looked at.
    if (record.GetWide("ourLock"))
        AppendWide(wide, WIDE("Locked by you\r\n"));
    if (record.GetWide("otherLock"))
        AppendWide(wide, WIDE("Locked by someone else\r\n"));
}

void AppendConnectionInfo(UniStrDict& record, const WCHAR* directory, StrBuf& wide)
{
    AppendLabelled(record, kInfoHead, Count(kInfoHead), wide);
    AppendWide(wide, WIDE("Current directory: "));
    if (directory)
        AppendWide(wide, directory);
    AppendWide(wide, WIDE("\r\n"));
    AppendLabelled(record, kInfoTail, Count(kInfoTail), wide);
}

// Each separator is written even when its tag is missing, which keeps the line's shape. With
// //depot/a.psd, 3, edit, 12 and binary the result is "//depot/a.psd#3 - edit 12 change (binary)";
// without "rev" it starts "//depot/a.psd# - edit".
void AppendCheckedOutItem(UniStrDict& record, StrBuf& wide)
{
    struct Piece {
        const char* tag;
        const WCHAR* after;
    };
    static const Piece pieces[] = {
        {"depotFile", WIDE("#")}, {"rev", WIDE(" - ")},      {"action", WIDE(" ")},
        {"change", WIDE(" change (")}, {"type", WIDE(")")},
    };
    for (const Piece& piece : pieces) {
        if (StrBuf* value = record.GetWide(piece.tag))
            AppendWide(wide, *value);
        AppendWide(wide, piece.after);
    }
}
