// ServerValues: the values a command line is filled with, seen through a
// dictionary that remembers which of them it handed out. Quoting keeps each
// value one argument for the C run-time's rules, but when the program is
// cmd itself or a batch file (which CreateProcess runs through cmd.exe),
// cmd.exe reads the whole line: there & | < > ^ ( ) are operators outside
// quotes, % and ! expand even inside them, and \" does not escape a quote.
// On such a line a value from the server (or one that names a workspace
// file) is refused when cmd.exe would read any of it as more than text.
#pragma once

#include <string>
#include <vector>

#include "support/base/strdict.h"

class Error;

class ServerValues : public StrDict {
public:
    // Where a line puts the values it is filled with.
    enum class Placement {
        // Inside text of the setting's own, which may quote it or not.
        InText,
        // Each in a word of its own making that is quoted whole whenever it
        // holds one of cmd.exe's operators (ClientCommand::ExpandTemplate).
        InQuotedWords,
    };

    // Every value of `values` counts as the server's but those named in
    // `ownNames`, which the client itself supplies.
    explicit ServerValues(StrDict* values, std::vector<const char*> ownNames = {},
                          Placement placement = Placement::InText);

    StrPtr* DoGetVar(const StrPtr& name) override;
    int DoGetVarCount() override;

    // The program through which CreateProcess would run cmd.exe for this
    // line, or empty when none would: the quoted first word, or for an
    // unquoted line each text before a blank, as CreateProcess tries them;
    // cmd or cmd.exe, in any folder, or a name that ends in .bat or .cmd,
    // after Win32 drops trailing dots and blanks, on either side of a ':'.
    static std::string CmdProgramOf(const StrPtr& commandLine);
    static bool GoesThroughCmd(const StrPtr& commandLine);
    // True when cmd.exe would read the value, wherever it stands, as text.
    static bool SafeForCmd(const StrPtr& value);
    // True when cmd.exe would read the value inside double quotes as text.
    static bool SafeQuotedForCmd(const StrPtr& value);
    // True when the word, left bare, holds one of cmd.exe's operators.
    static bool HasCmdOperator(const StrPtr& word);

    // On a line that cmd.exe parses, sets an error naming the first server
    // value handed out that is not safe for it, and returns false.
    bool Check(const StrPtr& commandLine, Error* e) const;

    // Appends a word of the server's (or one that names a workspace file)
    // to a line whose program is already in place, quoted so that it stays
    // one argument; on a line that cmd.exe parses, a word that quoting
    // cannot keep from it is refused instead (e names it), and false is
    // returned.
    static bool AddWord(StrBuf& line, const char* name, const char* word, Error* e);

private:
    bool IsOwnName(const StrPtr& name) const;
    static bool SafeFor(const StrPtr& value, const char* specials);

    StrDict* values;
    std::vector<const char*> ownNames;
    Placement placement;
    std::vector<StrBuf> handedOut;  // names of the server values used
};
