// DiffMode: the diff options as four numbers, parsed from a short string of
// option letters ("u", "c5", "hx", "lb" ...).
#pragma once

#include "support/base/strbuf.h"

// Output types.
enum DiffOutputType {
    DOT_NORMAL = 0,
    DOT_CONTEXT = 1,
    DOT_UNIFIED = 2,
    DOT_RCS = 3,
    DOT_HTML = 4,
    DOT_SUMMARY = 5,
};

// Reader kinds: the tokenizer of a diff sequence.
enum DiffReaderKind {
    DRK_LINE = 0,
    DRK_WORD = 1,
    DRK_LINE_ENDS = 2,   // line endings ignored
    DRK_SPACE_AMOUNT = 3,  // changes in the amount of white space ignored
    DRK_ALL_SPACE = 4,   // all white space ignored
    DRK_CHAR_CLASS = 5,
};

struct DiffMode {
    int outputType = 0;
    int readerKind = 0;
    int extra = 0;  // 1 to 4 from the letters g, t and x
    int context = 0;  // -1 when no digit appeared

    void Parse(const char* options);
    void Parse(const StrBuf* options);
};
