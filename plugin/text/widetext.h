// Wide text in a StrBuf: UTF-16 code units in the buffer's bytes, followed by
// a 16-bit zero that the length does not count. The plug-in speaks UTF-8 to
// the library and UTF-16 to Windows; these helpers carry text between them.
#pragma once

#include "platform/win32/win32.h"
#include "support/base/strbuf.h"

// The zero-terminated UTF-16 text of a wide buffer (an empty text when the
// buffer has never held any).
const WCHAR* WideText(const StrBuf& wide);
// Number of UTF-16 code units (bytes / 2).
int WideLength(const StrBuf& wide);
// Number of code units of a zero-terminated UTF-16 text.
int WideLength(const WCHAR* text);

void Utf8ToWide(const char* utf8, StrBuf& out);
void WideToUtf8(const WCHAR* wide, StrBuf& out);

void SetWide(StrBuf& out, const StrBuf& source);
void SetWide(StrBuf& out, const WCHAR* text);
void SetWide(StrBuf& out, const WCHAR* text, int bytes);
void AppendWide(StrBuf& out, const StrBuf& source);
void AppendWide(StrBuf& out, const WCHAR* text);
void AppendWide(StrBuf& out, const WCHAR* text, int units);
// Appends the decimal text of a number: as UTF-16 to a wide buffer.
void AppendDecimal(StrBuf& wide, long long value);

// Whole-text comparison of two zero-terminated UTF-16 texts.
bool WideEquals(const WCHAR* a, const WCHAR* b);
// Position of needle in text, or -1.
int WideFind(const WCHAR* text, const WCHAR* needle);

// A new copy of text with every LF replaced by replacement; the caller frees
// it with delete[].
WCHAR* ExpandNewlines(const WCHAR* text, const WCHAR* replacement);
// The part of a depot path after its last "/" (the whole text without one).
const WCHAR* FindLastWide(const WCHAR* text);
