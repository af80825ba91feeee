// ServerValues: the values a command template is filled with, seen through a
// dictionary that remembers which of them it handed out. Quoting keeps each
// value one argument for the C run-time's rules, but when the program is
// cmd itself or a batch file (which CreateProcess runs through cmd.exe),
// cmd.exe reads the whole line: there & | < > ^ are operators, % and !
// expand, and \" does not escape a quote. Such a line is refused when a
// value from the server holds any of those, a parenthesis or a control
// character.
#pragma once

#include <string>
#include <vector>

#include "support/base/strdict.h"

class Error;

class ServerValues : public StrDict {
public:
    // Every value of `values` counts as the server's but those named in
    // `ownNames`, which the client itself supplies.
    explicit ServerValues(StrDict* values, std::vector<const char*> ownNames = {});

    StrPtr* DoGetVar(const StrPtr& name) override;
    int DoGetVarCount() override;

    // True when cmd.exe parses the line: its program is cmd or cmd.exe, in
    // any folder, or ends in .bat or .cmd.
    static bool GoesThroughCmd(const StrPtr& commandLine);
    // True when cmd.exe would read the value as plain text.
    static bool SafeForCmd(const StrPtr& value);
    // The program of a command line as CreateProcess takes it: up to the
    // first blank outside quotes, the quotes dropped.
    static std::string ProgramOf(const StrPtr& commandLine);

    // On a line that cmd.exe parses, sets an error naming the first server
    // value handed out that is not safe for it, and returns false.
    bool Check(const StrPtr& commandLine, Error* e) const;

private:
    bool IsOwnName(const StrPtr& name) const;

    StrDict* values;
    std::vector<const char*> ownNames;
    std::vector<StrBuf> handedOut;  // names of the server values used
};
