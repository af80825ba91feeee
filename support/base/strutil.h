// StrUtil: stateless text helpers. The message-format expansion used by every
// catalog message, server template expansion, percent escapes, hexadecimal
// forms, word splitting, and the cursor readers of packed server data.
//
// A cursor is a StrPtr whose text is the next unread byte and whose length is
// what is left; every reader moves it past what it consumed and never reads
// beyond its end.
#pragma once

#include <cstdint>

#include "support/base/strbuf.h"

class Error;
class StrDict;

namespace StrUtil {

// Appends fmt expanded against args (may be null): %name%, %%, %'literal'%
// and [text %name% text|alternative] groups.
void ExpandFormat(StrBuf& out, const StrPtr& fmt, StrDict* args);

// Appends a server template with %name% replaced from values and %% as one
// '%'. A missing name stays as %name% and, when missing is given, is set in
// it with an empty value. With quoteValues, each inserted value is quoted as
// one command-line argument (QuoteArg), so that a value cannot split into
// several arguments of the command the template becomes.
void ExpandVars(StrBuf& out, const StrPtr& tmpl, StrDict* values, StrDict* missing = nullptr,
                bool quoteValues = false);

// Appends arg so that the Windows command-line parser reads it back as one
// argument, unchanged: bare when it needs no quoting, otherwise in double
// quotes with quotes and the backslashes before them escaped.
void QuoteArg(StrBuf& out, const StrPtr& arg);

// Doubles every '%' at or after offset start, so the text expands literally.
void EscapePercents(StrBuf& buf, int start);

// Appends fmt with its %'literal'% pieces reduced to their text.
void UnquoteFormat(StrBuf& out, const StrPtr& fmt);

// Writes a printable form of the bytes to the debug output.
void Dump(const char* bytes, int n);

// Replaces out with src (up to its NUL) where unacceptable bytes become %XX.
void PercentEncode(const char* src, StrBuf& out, bool encodePercent, bool strict);

// Appends text with a tab before every line; the last line gets a newline.
void IndentLines(StrBuf& out, const StrPtr& text);

bool IsHexDigest32(const StrPtr& text);
void Lower(StrBuf& buf);
void StrToHex(const StrPtr& src, StrBuf& out);
char* BytesToHex(const void* bytes, int n, StrBuf& out);
char* BytesToHexLower(const void* bytes, int n, StrBuf& out);
// Decodes 2 × n hexadecimal characters into n bytes; the text is not checked.
void HexToBytes(const char* text, unsigned char* out, int n);

// out = text with every occurrence of pattern replaced; an empty pattern
// replaces nothing.
void Replace(StrBuf& out, const StrPtr& text, const StrPtr& pattern, const StrPtr& replacement);
void ReplaceChar(char* s, char from, char to);
// Removes one trailing "\n", then one trailing "\r".
void StripLineEnd(StrBuf& buf);

// Splits text at runs of sep, double quotes grouping ("" is one literal
// quote), into NUL-ended words in out; returns the count (at most max).
int SplitWords(StrBuf& out, const char* text, char** words, int max, char sep);

// Splits a command line at blanks and tabs, with "..." and '...' quoting.
// words needs room for max + 1 pointers. 0 words when the matcher fails.
int SplitQuotedWords(StrBuf& out, const StrPtr& text, char** words, int max, Error* e);

// Cursor readers.
void SkipString(StrPtr& cursor, char* dest, int n);
uint32_t UnpackInt(StrPtr& cursor);
void UnpackString(StrPtr& cursor, StrPtr& out);
int UnpackDecimal(StrPtr& cursor);
void UnpackDecimalString(StrPtr& cursor, StrBuf& out);

}  // namespace StrUtil
