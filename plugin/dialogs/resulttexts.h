// The texts that the result dialogs build from answer records.
#pragma once

#include "platform/win32/win32.h"

class StrBuf;
class UniStrDict;

// The file-status view of an "fstat" record: one "label value" line per
// present tag, CR LF after each.
void AppendStatusText(UniStrDict& record, StrBuf& wide);

// The connection information of one tagged "info" record, with the given
// current directory (none gives an empty value).
void AppendConnectionInfo(UniStrDict& record, const WCHAR* directory, StrBuf& wide);

// One line of the checked-out files list: "depotFile#rev - action change
// change (type)"; a missing tag is left empty.
void AppendCheckedOutItem(UniStrDict& record, StrBuf& wide);

// Seconds since 1970 (a decimal text) as local time "YYYY/MM/DD hh:mm:ss";
// a text that is no such time is shown as it stands.
void AppendLocalTime(const StrBuf& seconds, StrBuf& wide);
