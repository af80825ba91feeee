// Comparisons the server browsers sort and match with: wide texts ignoring
// letter case, and decimal numbers read from wide texts.
#pragma once

#include "platform/win32/win32.h"

// One code unit folded to lower case (ASCII and Latin-1 letters).
WCHAR FoldCase(WCHAR c);
// -1, 0 or +1, comparing two zero-terminated texts ignoring letter case.
int WideCompareNoCase(const WCHAR* a, const WCHAR* b);
// The decimal value at the start of a text (an optional sign, then digits);
// 0 when there is none. Values past the 64-bit range stop growing.
long long WideNumber(const WCHAR* text);
// -1, 0 or +1.
int CompareNumbers(long long a, long long b);
