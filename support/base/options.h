// Option parsing for client-side commands: one-letter options from an option
// string, long options from the process-wide LongOption table.
#pragma once

#include "support/base/errorid.h"
#include "support/base/strbuf.h"

class Error;

// One row of the long-option table. Kind is 0 (flag), ':' (value), '#'
// (non-negative integer), '?' (optional value after '=') or '$' (value,
// then everything is an argument).
struct LongOption {
    const char* name;
    int code;
    int letter;
    int kind;
    const ErrorId* help;

    // The table, ended by a row with a null name.
    static const LongOption list[];
    // The first row with that code, or null.
    static const LongOption* FindCode(int code);
};

class CommandOptions {
public:
    static constexpr int kMaxOptions = 256;

    // Argument-count flags of Parse.
    enum : int {
        kOneArg = 0x01,
        kTwoArgs = 0x02,
        kThreeArgs = 0x04,
        kMoreArgs = 0x08,
        kNoArgs = 0x10,
        kNoArgsNull = 0x20,
    };

    // Consumes the options at the front of argv; afterwards argc and argv
    // describe the remaining arguments. longOpts is ended by 0 (may be null).
    void Parse(int& argc, StrPtr*& argv, const char* opts, const int* longOpts, int flags, const ErrorId& usage,
               Error* e);

    // The n-th value (from 0) of the options with that code and sub-flag.
    const StrPtr* GetValue(int code, char subflag, int n) const;

    int Count() const { return count; }

private:
    bool Add(int code, char subflag, const StrPtr& value, const ErrorId& usage, Error* e);
    void Explain(int argc, StrPtr* argv, const char* opts, const int* longOpts, const ErrorId& usage, Error* e);

    int count = 0;
    int flags[kMaxOptions] = {};
    char subflags[kMaxOptions] = {};
    StrPtr values[kMaxOptions];
};
