// Command lines of the external programs a user names in settings
// (TARNEDITOR, TARNDIFF, TARNMERGE, TARNZEROSYNC ...). A setting is either a
// program with arguments or a template with %name% placeholders. Values that
// fill a template come from the server or the workspace, so each one stays
// inside the argument it was written in: the template is cut into words
// first, then each word is filled and becomes exactly one argument, quoted
// whenever it holds one of cmd.exe's operators. Where cmd.exe reads the
// line (a batch file), ServerValues judges what the values may hold.
#pragma once

#include "support/base/strbuf.h"

class StrDict;

namespace ClientCommand {

// True when the setting holds a '%' and every '%' is closed by a second one
// with no blank between the two.
bool IsTemplate(const char* setting);

// Appends the command line of a template; unknown names fill nothing, or
// stay as written with keepUnknown. The name "quote" stands for a double
// quote that groups words, as a quote written in the template does.
void ExpandTemplate(StrBuf& commandLine, const char* tmpl, StrDict* values, bool keepUnknown = false);

}  // namespace ClientCommand
