/*
 * Folds, orders and parses zero-terminated wide texts without locale calls; both comparisons
 * reduce to -1, 0 or +1, so a sort can use the result directly.
 */
#include "plugin/text/widecompare.h"

WCHAR FoldCase(WCHAR c)
{
    if (c >= 'A' && c <= 'Z')
        return static_cast<WCHAR>(c + ('a' - 'A'));
    if (c >= 0xC0 && c <= 0xDE && c != 0xD7)  // Latin-1 capitals, not the multiplication sign
        return static_cast<WCHAR>(c + 0x20);
    return c;
}

int WideCompareNoCase(const WCHAR* a, const WCHAR* b)
{
    for (;; ++a, ++b) {
        WCHAR x = FoldCase(*a), y = FoldCase(*b);
        if (x != y)
            return x < y ? -1 : 1;
        if (!x)
            return 0;
    }
}

long long WideNumber(const WCHAR* text)
{
    constexpr long long kLimit = 922337203685477580LL;  // max / 10
    bool negative = *text == '-';
    if (*text == '-' || *text == '+')
        ++text;
    long long value = 0;
    for (; *text >= '0' && *text <= '9'; ++text) {
        // The last growth starts from at most kLimit - 1 and gives at most 9223372036854775799, so
        // it cannot overflow; further digits are read but ignored.
        if (value < kLimit)
            value = value * 10 + (*text - '0');
    }
    return negative ? -value : value;
}

int CompareNumbers(long long a, long long b)
{
    return a < b ? -1 : a > b ? 1 : 0;
}
