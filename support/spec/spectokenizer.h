// The table-driven lexer of spec form text: tags, values, text blocks and
// kept ("##") comments.
#pragma once

#include "support/base/strbuf.h"

class Error;

class SpecTokenizer {
public:
    enum Token {
        T_END = 0,            // end of input, or an error (the Error says which)
        T_TAG = 1,
        T_VALUE = 2,
        T_COMMENT = 3,        // a "##" comment after a value on its line
        T_COMMENT_LINE = 4,   // a "##" comment on a line of its own, or after the tag
        T_DONE = 5,           // no more values for the current tag
    };

    void Start(const char* text);
    // The next token into out; block reads the value as a text block.
    int NextToken(bool block, StrBuf* out, Error* e);
    // Adds "Error detected at line %line%." with the current line.
    void AddLine(Error* e) const;
    int Line() const { return line; }

private:
    const char* position = nullptr;
    int charClass = 0;
    int line = 1;
    int state = 0;
    int pendingNewlines = 0;
    int count = 0;
};
