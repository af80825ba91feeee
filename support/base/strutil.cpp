/*
 * Expands %name% templates from a StrDict, quotes and splits words, converts to and from hex, and
 * reads packed fields. The template functions keep pos at the first byte not yet copied and move
 * literal stretches with Find and AppendRange. Some functions append to the caller's buffer and
 * others clear it first, so an input must not be a view of the output. The unpackers take a
 * cursor, move it past what they read, and so must be called in the order of the fields.
 */
#include "support/base/strutil.h"

#include <algorithm>
#include <cctype>
#include <climits>
#include <cstring>
#include <string_view>

#include "support/base/debug.h"
#include "support/base/error.h"
#include "support/base/regex.h"
#include "support/base/strdict.h"

namespace {

// Position of the first c in [from, end), or null.
const char* Find(const char* from, const char* end, char c)
{
    return from < end ? static_cast<const char*>(std::memchr(from, c, end - from)) : nullptr;
}

// An empty or reversed range adds nothing, which callers rely on: for the text %'% UnquoteFormat
// passes an end that lies before the start. The buffer is not terminated here; callers do that
// once at the end.
void AppendRange(StrBuf& out, const char* from, const char* to)
{
    if (to > from)
        out.Append(from, static_cast<int>(to - from));
}

// Position of the first "'%" at or after from, or null.
const char* FindLiteralEnd(const char* from, const char* end)
{
    // A quote without a '%' after it belongs to the literal, so the search resumes one byte later.
    for (const char* q = Find(from, end, '\''); q; q = Find(q + 1, end, '\'')) {
        if (q + 1 < end && q[1] == '%')
            return q;
    }
    return nullptr;
}

// Longer names in a format are cut to this many bytes before the lookup; the buffer that holds
// them has one byte more for the NUL.
constexpr int MaxNameLength = 63;

}  // namespace

namespace StrUtil {

// Appends fmt with its variables filled in. With f set to a.c, "[file %f%|no file]" gives "file
// a.c"; with f unset or empty it gives "no file". A break out of the loop means an unfinished
// piece, or no '%' left, and the rest is copied from pos.
void ExpandFormat(StrBuf& out, const StrPtr& fmt, StrDict* args)
{
    const char* pos = fmt.Text();
    const char* end = fmt.End();
    for (;;) {
        const char* p = Find(pos, end, '%');
        if (!p)
            break;

        // This form is tested before the search for a closing '%', because a literal may contain
        // one: %'100%'% gives 100%.
        if (p + 1 < end && p[1] == '\'') {
            const char* q = FindLiteralEnd(p + 2, end);
            if (!q)
                break;
            AppendRange(out, pos, p);
            AppendRange(out, p + 2, q);
            pos = q + 2;
            continue;
        }

        const char* q = Find(p + 1, end, '%');
        if (!q)
            break;
        if (q == p + 1) {
            AppendRange(out, pos, p);
            out.Append("%", 1);
            pos = q + 1;
            continue;
        }

        // The name is copied to get a NUL after it, since in the format it is followed by '%' and
        // dictionaries such as StrPairDict compare names as C strings.
        char name[MaxNameLength + 1];
        int nameLength = std::min(static_cast<int>(q - p - 1), MaxNameLength);
        std::memcpy(name, p + 1, nameLength);
        name[nameLength] = 0;
        // With args null or the name unset, the variable expands to nothing outside brackets and
        // selects the alternative inside them.
        const StrPtr* value = args ? args->DoGetVar(StrPtr(name, nameLength)) : nullptr;

        const char* open = Find(pos, p, '[');
        if (!open) {
            AppendRange(out, pos, p);
            if (value)
                out.Append(*value);
            pos = q + 1;
            continue;
        }

        // The bracketed part expands one variable. Text between it and the '|' or ']' is copied as
        // it stands, so a second %name% there stays unexpanded.
        const char* close = Find(q + 1, end, ']');
        if (!close)
            break;
        AppendRange(out, pos, open);
        const char* alt = Find(q + 1, close, '|');
        if (value && value->Length()) {
            AppendRange(out, open + 1, p);
            out.Append(*value);
            AppendRange(out, q + 1, alt ? alt : close);
        } else if (alt) {
            AppendRange(out, alt + 1, close);
        }
        pos = close + 1;
    }
    // Malformed pieces are kept as they stand.
    AppendRange(out, pos, end);
    out.Terminate();
}

void QuoteArg(StrBuf& out, const StrPtr& arg)
{
    const char* s = arg.Text();
    int n = arg.Length();
    // An empty argument is not plain and comes out as two quotes, since without them the word
    // would vanish from the command line.
    bool plain = n > 0;
    for (int i = 0; i < n && plain; ++i)
        plain = !std::strchr(" \t\n\v\"", s[i]) && s[i];
    if (plain) {
        out.Append(arg);
        return;
    }
    out.Append("\"", 1);
    for (int i = 0; i < n;) {
        int slashes = 0;
        while (i < n && s[i] == '\\') {
            ++slashes;
            ++i;
        }
        // Backslashes count only before a quote; there they are doubled.
        int copies = (i == n || s[i] == '"') ? 2 * slashes : slashes;
        for (int k = 0; k < copies; ++k)
            out.Append("\\", 1);
        if (i == n)
            break;
        if (s[i] == '"')
            out.Append("\\\"", 2);
        else
            out.Append(s + i, 1);
        ++i;
    }
    out.Append("\"", 1);
}

// Unlike ExpandFormat, this keeps an unknown %name% in the output and sets its name in missing.
// With a set to 1 and b unset, "%a%-%%-%b%" gives "1-%-%b%" and missing receives b.
void ExpandVars(StrBuf& out, const StrPtr& tmpl, StrDict* values, StrDict* missing, bool quoteValues)
{
    const char* pos = tmpl.Text();
    const char* end = tmpl.End();
    StrBuf name;
    for (;;) {
        const char* p = Find(pos, end, '%');
        if (!p)
            break;
        AppendRange(out, pos, p);
        const char* q = Find(p + 1, end, '%');
        if (!q) {
            // An unterminated '%' is dropped.
            pos = p + 1;
            break;
        }
        pos = q + 1;
        if (q == p + 1) {
            out.Append("%", 1);
            continue;
        }
        name.Set(p + 1, static_cast<int>(q - p - 1));
        const StrPtr* value = values ? values->DoGetVar(name) : nullptr;
        if (value) {
            if (quoteValues)
                QuoteArg(out, *value);
            else
                out.Append(*value);
            continue;
        }
        AppendRange(out, p, q + 1);
        if (missing)
            missing->SetVar(name.Text());
    }
    AppendRange(out, pos, end);
    out.Terminate();
}

// Doubles each '%' from start on, in place, so that the text passes through a later format
// expansion unchanged. A negative start means the whole buffer.
void EscapePercents(StrBuf& buf, int start)
{
    if (start < 0)
        start = 0;
    int length = buf.Length();
    int extra = 0;
    for (int i = start; i < length; ++i)
        extra += buf.Text()[i] == '%';
    if (!extra)
        return;
    // The buffer is lengthened before its text pointer is taken, because growing it can move the
    // block.
    buf.Alloc(extra);
    buf.Terminate();
    // Fill from the back so every byte moves once.
    char* s = buf.Text();
    // The gap between to and from is the number of '%' still to be doubled. Once it closes, the
    // bytes in front are already in place: in a%b the loop moves b, writes two '%' and stops
    // before a.
    for (int from = length - 1, to = length + extra - 1; from >= start && to > from; --from) {
        s[to--] = s[from];
        if (s[from] == '%')
            s[to--] = '%';
    }
}

// Replaces %'literal'% by its bare text but leaves %name% and %% as they are, so the result is
// still a format: "%'a'% %b%" becomes "a %b%".
void UnquoteFormat(StrBuf& out, const StrPtr& fmt)
{
    const char* pos = fmt.Text();
    const char* end = fmt.End();
    for (;;) {
        const char* p = Find(pos, end, '%');
        if (!p || p + 1 >= end)
            break;
        if (p[1] == '%') {
            AppendRange(out, pos, p + 2);
            pos = p + 2;
            continue;
        }
        // For a literal the search starts after its opening quote; the byte before the '%' it
        // finds is the closing quote, which is left out below.
        const char* q = Find(p + 1 + (p[1] == '\''), end, '%');
        if (!q)
            break;
        if (p[1] == '\'') {
            AppendRange(out, pos, p);
            AppendRange(out, p + 2, q - 1);
        } else {
            AppendRange(out, pos, q + 1);
        }
        pos = q + 1;
    }
    AppendRange(out, pos, end);
    out.Terminate();
}

void Dump(const char* bytes, int n)
{
    for (int i = 0; i < n; ++i) {
        // isprint needs an unsigned char value; a negative char would be undefined behaviour. A
        // newline byte is shown as <0a>.
        unsigned char c = static_cast<unsigned char>(bytes[i]);
        if (std::isprint(c))
            DebugOutput::Printf("%c", c);
        else
            DebugOutput::Printf("<%02x>", c);
    }
    DebugOutput::Printf("\n");
}

// Encodes a NUL-terminated string, replacing what out held. In strict mode just ASCII letters and
// digits pass. Otherwise printable ASCII passes, as do bytes from 0x80 up, so UTF-8 text stays
// readable; a newline becomes %0A. Leaving encodePercent off in that mode lets existing escapes
// through unchanged.
void PercentEncode(const char* src, StrBuf& out, bool encodePercent, bool strict)
{
    static const char hex[] = "0123456789ABCDEF";
    out.Clear();
    auto acceptable = [&](unsigned char c) {
        if (c == '%' && encodePercent)
            return false;
        if (strict)
            return std::isalnum(c) && c < 0x80;
        return c >= 0x80 || (c < 0x80 && std::isprint(c));
    };
    const unsigned char* s = reinterpret_cast<const unsigned char*>(src);
    while (*s) {
        const unsigned char* run = s;
        while (*s && acceptable(*s))
            ++s;
        if (s > run)
            out.Append(reinterpret_cast<const char*>(run), static_cast<int>(s - run));
        if (!*s)
            break;
        char enc[3] = {'%', hex[*s >> 4], hex[*s & 15]};
        out.Append(enc, 3);
        ++s;
    }
    out.Terminate();
}

// Text ends at its first NUL here, whatever its length says. A last line without a newline gets
// one, so "a\nb" becomes two tabbed lines that both end in a newline; empty text adds nothing.
void IndentLines(StrBuf& out, const StrPtr& text)
{
    const char* s = text.Text();
    const char* end = s + std::strlen(s);
    while (s < end) {
        const char* nl = Find(s, end, '\n');
        const char* next = nl ? nl + 1 : end;
        out.Append("\t", 1);
        AppendRange(out, s, next);
        if (!nl)
            out.Append("\n", 1);
        s = next;
    }
    out.Terminate();
}

bool IsHexDigest32(const StrPtr& text)
{
    if (text.Length() != 32)
        return false;
    for (int i = 0; i < 32; ++i) {
        unsigned char c = text.UText()[i];
        if (!(c < 0x80 && std::isxdigit(c)))
            return false;
    }
    return true;
}

// Changes ASCII letters alone, so UTF-8 sequences stay intact and the locale has no influence.
void Lower(StrBuf& buf)
{
    char* s = buf.Text();
    for (int i = 0; i < buf.Length(); ++i) {
        if (s[i] >= 'A' && s[i] <= 'Z')
            s[i] += 'a' - 'A';
    }
}

namespace {

// The digits go after what out already holds, yet the returned pointer is the start of the whole
// buffer. A negative n adds nothing.
char* AppendHex(const void* bytes, int n, StrBuf& out, const char* digits)
{
    const unsigned char* b = static_cast<const unsigned char*>(bytes);
    char* p = out.Alloc(2 * std::max(n, 0));
    for (int i = 0; i < n; ++i) {
        *p++ = digits[b[i] >> 4];
        *p++ = digits[b[i] & 15];
    }
    out.Terminate();
    return out.Text();
}

// A character that is not a hex digit counts as 0 and is not reported.
int HexValue(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return 0;
}

}  // namespace

void StrToHex(const StrPtr& src, StrBuf& out)
{
    AppendHex(src.Text(), src.Length(), out, "0123456789ABCDEF");
}

char* BytesToHex(const void* bytes, int n, StrBuf& out)
{
    return AppendHex(bytes, n, out, "0123456789ABCDEF");
}

char* BytesToHexLower(const void* bytes, int n, StrBuf& out)
{
    return AppendHex(bytes, n, out, "0123456789abcdef");
}

// n counts output bytes, so text must supply 2 * n characters; a NUL does not stop the loop. "1f"
// gives 1 * 16 + 15 = 31.
void HexToBytes(const char* text, unsigned char* out, int n)
{
    for (int i = 0; i < n; ++i)
        out[i] = static_cast<unsigned char>((HexValue(text[2 * i]) << 4) | HexValue(text[2 * i + 1]));
}

void Replace(StrBuf& out, const StrPtr& text, const StrPtr& pattern, const StrPtr& replacement)
{
    out.Clear();
    const char* pos = text.Text();
    const char* end = text.End();
    const std::string_view needle(pattern.Text(), static_cast<size_t>(pattern.Length()));
    // An empty pattern would match at the same position for ever, so the text is then copied
    // unchanged.
    if (!needle.empty()) {
        const std::string_view hay(pos, static_cast<size_t>(end - pos));
        for (size_t at = hay.find(needle); at != std::string_view::npos; at = hay.find(needle, at)) {
            const char* hit = hay.data() + at;
            AppendRange(out, pos, hit);
            out.Append(replacement.Text());
            // The search resumes after the match, so matches do not overlap and replaced text is
            // not searched again: aa to b turns aaa into ba.
            at += needle.size();
            pos = hay.data() + at;
        }
    }
    AppendRange(out, pos, end);
    out.Terminate();
}

// to may be 0: the loop has stepped past the byte by the time it tests for the end, so it still
// reaches the original NUL.
void ReplaceChar(char* s, char from, char to)
{
    for (; *s; ++s) {
        if (*s == from)
            *s = to;
    }
}

// Removes one line end at most. The '\n' goes first, since a '\r' before it is at the end only
// then; a lone '\r' goes too.
void StripLineEnd(StrBuf& buf)
{
    int n = buf.Length();
    if (n && buf.Text()[n - 1] == '\n')
        --n;
    if (n && buf.Text()[n - 1] == '\r')
        --n;
    buf.SetLength(n);
    buf.Terminate();
}

// Cuts text at sep into at most max words and ignores the rest. The words lie one after another in
// out, each with its NUL, and the pointers hold until out changes.
int SplitWords(StrBuf& out, const char* text, char** words, int max, char sep)
{
    int length = static_cast<int>(std::strlen(text));
    out.Clear();
    // All the room is taken up front, since a later growth could move the block under the stored
    // pointers. One extra byte is enough: each NUL takes the place of a separator, except the
    // last.
    out.Alloc(length + 1);
    out.Clear();
    char* start = out.Text();
    char* w = start;
    const char* s = text;
    int count = 0;
    while (count < max) {
        while (*s == sep)
            ++s;
        if (!*s)
            break;
        words[count++] = w;
        bool quoted = false;
        // Quotes may open and close inside a word and are dropped, while a doubled quote yields
        // one quote character: "a""b" gives a"b, and "b c" stays one word when sep is a space.
        for (; *s && (quoted || *s != sep); ++s) {
            if (*s != '"') {
                *w++ = *s;
            } else if (s[1] == '"') {
                *w++ = '"';
                ++s;
            } else {
                quoted = !quoted;
            }
        }
        *w++ = 0;
    }
    out.SetLength(static_cast<int>(w - start));
    return count;
}

// Splits at blanks and at quotes, so ab"c d" gives the two words ab and c d, where SplitWords
// would join them. words needs max + 1 slots, because the slot after the last word receives the
// end position. An error on e, even one set before the call, makes the result 0.
int SplitQuotedWords(StrBuf& out, const StrPtr& text, char** words, int max, Error* e)
{
    RegexMatcher re(2);
    re.Compile("\"([^\"]*)\"|'([^']*)'|([^\"' \t]+)", e);
    if (e->Test())
        return 0;

    const char* s = text.Text();
    int length = text.Length();
    out.Clear();
    out.Alloc(length + 1);
    out.Clear();
    char* w = out.Text();
    words[0] = w;
    int count = 0;
    for (int cur = 0; count < max && cur < length;) {
        char c = s[cur];
        if (c == ' ' || c == '\t') {
            ++cur;
            continue;
        }
        if (!re.Match(s + cur, e)) {
            if (e->Test())
                return 0;
            break;
        }
        int begin = static_cast<int>(re.MatchBegin());
        int end = static_cast<int>(re.MatchEnd());
        const char* from = s + cur + begin;
        const char* to = s + cur + end;
        if (c == '"' || c == '\'') {
            from = s + cur + 1;
            // At a quote, a match at offset 0 can only be a quoted form, as the bare-word form
            // excludes both quotes. A later start means no closing quote was found.
            if (begin == 0) {
                --to;  // the closing quote
            } else {
                // A quote that is never closed runs to the end of the text.
                to = s + length;
                end = length - cur;
            }
        }
        std::memcpy(w, from, to - from);
        w += to - from;
        *w++ = 0;
        words[++count] = w;
        // Straight after the match: a word may follow a quoted one directly.
        cur += end;
    }
    out.SetLength(static_cast<int>(w - out.Text()));
    return count;
}

// Takes bytes up to and including a NUL, but no more than n; dest may be null to skip them.
// Without a NUL in that range dest is left unterminated. With n 4, the bytes a, b, NUL, c leave
// the cursor at c.
void SkipString(StrPtr& cursor, char* dest, int n)
{
    int i = 0;
    while (i < n && i < cursor.Length()) {
        char c = cursor.Text()[i++];
        if (dest)
            *dest++ = c;
        if (!c)
            break;
    }
    cursor = StrPtr(cursor.Text() + i, cursor.Length() - i);
}

// Reads four bytes, lowest first: 1, 2, 0, 0 gives 513. With fewer than four left it returns 0 and
// the cursor stays put, so the caller cannot tell this from a stored 0.
uint32_t UnpackInt(StrPtr& cursor)
{
    if (cursor.Length() < 4)
        return 0;
    const unsigned char* b = cursor.UText();
    // The top byte is made unsigned before the shift, since 128 or more shifted by 24 does not fit
    // a signed int.
    uint32_t v = b[0] | (b[1] << 8) | (b[2] << 16) | (uint32_t(b[3]) << 24);
    cursor = StrPtr(cursor.Text() + 4, cursor.Length() - 4);
    return v;
}

// out becomes a view of the cursor's own bytes, not a copy, and is good only as long as they are.
// The length is limited while still unsigned, because a huge one would turn negative as an int.
void UnpackString(StrPtr& cursor, StrPtr& out)
{
    uint32_t length = UnpackInt(cursor);
    int n = static_cast<int>(std::min<uint32_t>(length, static_cast<uint32_t>(cursor.Length())));
    out = StrPtr(cursor.Text(), n);
    cursor = StrPtr(cursor.Text() + n, cursor.Length() - n);
}

// Reads decimal text up to a NUL or the end of the cursor and steps over the NUL. An empty field
// gives 0.
int UnpackDecimal(StrPtr& cursor)
{
    const char* s = cursor.Text();
    const char* end = cursor.End();
    bool negative = s < end && *s == '-';
    if (negative)
        ++s;
    // Server input: the magnitude is clamped at each step (2^31 still lets
    // the most negative value through), so no digit run can overflow.
    constexpr int64_t limit = int64_t(1) << 31;
    int64_t value = 0;
    for (; s < end && *s; ++s)
        value = std::clamp<int64_t>(value * 10 + (static_cast<unsigned char>(*s) - '0'), -limit, limit);
    if (s < end)
        ++s;  // the NUL that ends the number
    cursor = StrPtr(s, static_cast<int>(end - s));
    if (negative)
        value = -value;
    // A positive 2^31 gets through the loop and is lowered to INT_MAX here; its negative fits as
    // it is.
    return static_cast<int>(std::clamp<int64_t>(value, INT_MIN, INT_MAX));
}

// The length comes first as decimal text: "3", a NUL and "abcX" put abc in out and leave the
// cursor at X. A negative length counts as 0 and one too large as all that is left. Unlike
// UnpackString, this hands the bytes to a StrBuf.
void UnpackDecimalString(StrPtr& cursor, StrBuf& out)
{
    int length = UnpackDecimal(cursor);
    length = std::clamp(length, 0, cursor.Length());
    out.Set(cursor.Text(), length);
    cursor = StrPtr(cursor.Text() + length, cursor.Length() - length);
}

}  // namespace StrUtil
