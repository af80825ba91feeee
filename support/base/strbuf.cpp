/*
 * Parses, compares and stores the byte strings of the family. Appends run through Alloc, which
 * adds the new bytes to length first and calls Grow when that passes size; the caller then fills
 * them in. A StrBuf without an allocation points at the shared EmptyBuffer with size 0, which must
 * not be freed, so the code that frees or replaces a buffer tests for it. The CaseMode comparisons
 * read the mode on each call, so an order built under one mode may not hold under another.
 */
#include "support/base/strbuf.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>

int CaseMode = CASE_FOLDED;

namespace {
// Gives StrPtr::Empty a readable NUL, where a default StrPtr has a null Text().
char emptyText[1] = {0};

bool IsBlank(unsigned char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r'; }
}  // namespace

const StrPtr StrPtr::Empty(emptyText, 0);
char StrBuf::EmptyBuffer[1] = {0};

// ---- StrPtr ----

bool StrPtr::StartsWith(const char* bytes, int n) const
{
    // The length test keeps memcmp inside this string, and n of 0 returns before it, as the buffer
    // may then be null. Case counts whatever CaseMode says.
    if (length < n)
        return false;
    if (n <= 0)
        return true;
    return std::memcmp(buffer, bytes, n) == 0;
}

bool StrPtr::EndsWith(const char* bytes, int n) const
{
    if (length < n)
        return false;
    if (n <= 0)
        return true;
    return std::memcmp(buffer + length - n, bytes, n) == 0;
}

int64_t StrPtr::ToInt64(const char* text)
{
    const unsigned char* p = reinterpret_cast<const unsigned char*>(text);
    while (*p < 0x80 && IsBlank(*p))
        ++p;
    bool negative = false;
    if (*p == '+' || *p == '-')
        negative = *p++ == '-';
    // Accumulate unsigned and saturate, so that long input neither wraps nor
    // overflows a signed value.
    const uint64_t limit = negative ? uint64_t(INT64_MAX) + 1 : uint64_t(INT64_MAX);
    uint64_t value = 0;
    bool over = false;
    for (; *p >= '0' && *p <= '9'; ++p) {
        unsigned d = *p - '0';
        // Tests before multiplying: with 922337203685477580 read so far, a 7 still fits the
        // positive limit and an 8 does not. The flag stays set, since a smaller digit later could
        // pass the test again.
        if (over || value > (limit - d) / 10)
            over = true;
        else
            value = value * 10 + d;
    }
    if (over)
        value = limit;
    // The magnitude of INT64_MIN does not fit an int64_t, so it is returned directly and not by
    // negation.
    if (negative)
        return value == uint64_t(INT64_MAX) + 1 ? INT64_MIN : -static_cast<int64_t>(value);
    return static_cast<int64_t>(value);
}

// Unlike ToInt64, takes the base from the prefix ("0x10" is 16, "010" is 8) and rejects empty
// input, trailing bytes and values out of range. out is written even when the result is false.
bool StrPtr::TryParseInt64(const char* text, int64_t& out)
{
    int saved = errno;
    // strtoll sets errno only on failure, so a stale ERANGE would make a genuine LLONG_MAX look
    // like overflow. The caller's errno is put back below.
    errno = 0;
    char* end = nullptr;
    long long v = std::strtoll(text, &end, 0);
    out = v;
    bool ok = end != text && *end == 0 && !((v == LLONG_MAX || v == LLONG_MIN) && errno == ERANGE);
    errno = saved;
    return ok;
}

bool StrPtr::IsNumeric(bool allowFraction) const
{
    const unsigned char* p = UText();
    const unsigned char* e = p + length;
    while (p < e && *p < 0x80 && IsBlank(*p))
        ++p;
    if (p < e && (*p == '+' || *p == '-'))
        ++p;
    const unsigned char* start = p;
    while (p < e && *p >= '0' && *p <= '9')
        ++p;
    if (allowFraction && p < e && *p == '.') {
        ++p;
        while (p < e && *p >= '0' && *p <= '9')
            ++p;
    }
    // Something must follow the blanks and sign, and nothing may be left over: "+" and "12 " both
    // fail.
    return p == e && p > start;
}

int StrPtr::CompareFolded(const char* a, const char* b)
{
    const unsigned char* x = reinterpret_cast<const unsigned char*>(a);
    const unsigned char* y = reinterpret_cast<const unsigned char*>(b);
    for (;; ++x, ++y) {
        int d = Fold(*x) - Fold(*y);
        // Equal folded bytes with a NUL in a mean that b ends here too. Only the sign of the
        // result matters, as it is a byte difference.
        if (d || !*x)
            return d;
    }
}

int StrPtr::CompareFoldedN(const char* a, const char* b, int n)
{
    const unsigned char* x = reinterpret_cast<const unsigned char*>(a);
    const unsigned char* y = reinterpret_cast<const unsigned char*>(b);
    for (; n > 0; --n, ++x, ++y) {
        int d = Fold(*x) - Fold(*y);
        if (d || !*x)
            return d;
    }
    return 0;
}

namespace {

// The shared rule of the case-mode comparisons. With prefix set, only the
// first n bytes of a (or up to its NUL) take part, and a match of all of them is 0.
int CompareWithMode(const unsigned char* a, const unsigned char* b, bool prefix, long n)
{
    auto ended = [&](long k) { return prefix ? (k >= n || !a[k]) : false; };
    long i = 0;
    while (!ended(i) && a[i] && a[i] == b[i])
        ++i;
    if (ended(i) || (!a[i] && !b[i]))
        return 0;
    // The first exact difference decides CASE_EXACT and is kept as the tie-break. "Ab" against
    // "aB" gives -32 here; the folded loop finds no difference, so CASE_FOLDED returns 0 and
    // CASE_FOLDED_TIEBREAK returns -32.
    int exact = a[i] - b[i];
    if (CaseMode == CASE_EXACT)
        return exact;
    // From the first exact difference on, compare folded bytes until they
    // differ or a ends (its NUL takes part, so a shorter a sorts first).
    for (long k = i; !ended(k); ++k) {
        int d = StrPtr::Fold(a[k]) - StrPtr::Fold(b[k]);
        if (d)
            return d;
        if (!a[k])
            break;
    }
    return CaseMode == CASE_FOLDED_TIEBREAK ? exact : 0;
}

}  // namespace

int StrPtr::CompareCaseMode(const char* a, const char* b)
{
    return CompareWithMode(reinterpret_cast<const unsigned char*>(a), reinterpret_cast<const unsigned char*>(b),
                           false, 0);
}

// Only this string's length bounds the comparison, so 0 means that other begins with this string
// under the mode; an empty string matches anything.
int StrPtr::CompareNCaseMode(const StrPtr& other) const
{
    return CompareWithMode(UText(), other.UText(), true, length);
}

int StrPtr::CompareCharCaseMode(unsigned char a, unsigned char b)
{
    if (CaseMode == CASE_EXACT)
        return a - b;
    return Fold(a) - Fold(b);
}

bool StrPtr::EqualCharCaseMode(unsigned char a, unsigned char b)
{
    // The tie-break mode compares exactly here: 'A' and 'a' are unequal, though
    // CompareCharCaseMode gives 0 for them.
    if (CaseMode == CASE_FOLDED)
        return Fold(a) == Fold(b);
    return a == b;
}

// ---- StrBuf ----

StrBuf::~StrBuf()
{
    if (buffer != EmptyBuffer)
        delete[] buffer;
}

StrBuf& StrBuf::operator=(const StrBuf& s)
{
    if (s.buffer != buffer) {
        length = 0;
        AppendDistinct(s);
    }
    return *this;
}

StrBuf& StrBuf::operator=(const StrPtr& s)
{
    if (s.Text() != buffer) {
        length = 0;
        AppendDistinct(s);
    }
    return *this;
}

StrBuf& StrBuf::operator=(StrBuf&& s) noexcept
{
    // Moving onto itself would free the buffer it is about to keep. Afterwards s is an empty
    // string that owns nothing, so its destructor frees nothing.
    if (this != &s) {
        if (buffer != EmptyBuffer)
            delete[] buffer;
        buffer = s.buffer;
        length = s.length;
        size = s.size;
        s.buffer = EmptyBuffer;
        s.length = 0;
        s.size = 0;
    }
    return *this;
}

// Expects length to be the new, larger length already; keep is the count of old bytes to carry
// over. A first short allocation gets one spare byte, later ones about half as much again: "hello"
// asks for 6 with its NUL and gets 7, and growing to 11 then gives (33 + 90) / 2 = 61.
void StrBuf::Grow(unsigned keep)
{
    unsigned need = static_cast<unsigned>(length);
    if (buffer == EmptyBuffer) {
        size = need < 4096 ? need + 1 : need;
        buffer = new char[size];
        return;
    }
    uint64_t newSize = need < 0x70000000u ? (3 * uint64_t(need) + 90) / 2 : 0xFFFFFFFFu;
    char* block = new char[newSize];
    std::memcpy(block, buffer, keep);
    delete[] buffer;
    buffer = block;
    size = static_cast<unsigned>(newSize);
}

char* StrBuf::Alloc(unsigned n)
{
    unsigned old = static_cast<unsigned>(length);
    length = static_cast<int>(old + n);
    if (size < static_cast<unsigned>(length))
        Grow(old);
    return buffer + old;
}

char* StrBuf::AllocExact(unsigned n)
{
    unsigned old = static_cast<unsigned>(length);
    length = static_cast<int>(old + n);
    if (size >= static_cast<unsigned>(length))
        return buffer + old;
    size = static_cast<unsigned>(length);
    char* block = new char[size];
    if (buffer != EmptyBuffer) {
        std::memcpy(block, buffer, old);
        delete[] buffer;
    }
    buffer = block;
    return buffer + old;
}

// Runs after SetLength, so length is already the new size; keep must not exceed the old allocation
// or the new length.
void StrBuf::GrowExact(unsigned keep)
{
    size = static_cast<unsigned>(length);
    char* block = new char[size];
    if (buffer != EmptyBuffer) {
        std::memcpy(block, buffer, keep);
        delete[] buffer;
    }
    buffer = block;
}

void StrBuf::Set(const char* s)
{
    // Given its own buffer, it measures the text again up to the first NUL, which picks up a
    // length changed by writing into the buffer directly.
    if (s == buffer) {
        length = static_cast<int>(std::strlen(buffer));
        return;
    }
    length = 0;
    Append(s);
}

void StrBuf::Append(const char* s)
{
    Append(s, static_cast<int>(std::strlen(s)));
}

void StrBuf::Append(const char* s, int n)
{
    // The source may lie inside this buffer: remember it as an offset so that
    // a reallocation does not leave it dangling.
    bool inside = buffer != EmptyBuffer && s >= buffer && s < buffer + size;
    std::size_t offset = inside ? static_cast<std::size_t>(s - buffer) : 0;
    // The NUL is allocated with the text and then taken off the length: appending "abc" to "x"
    // moves length from 1 to 5 and back to 4.
    char* dst = Alloc(static_cast<unsigned>(n) + 1);
    const char* src = inside ? buffer + offset : s;
    // Set() with a pointer into this buffer empties it first, so the text slides down over itself
    // and the ranges can overlap.
    std::memmove(dst, src, n);
    dst[n] = 0;
    --length;
}

void StrBuf::AppendDistinct(const char* s)
{
    AppendDistinct(s, static_cast<int>(std::strlen(s)));
}

void StrBuf::AppendDistinct(const char* s, int n)
{
    char* dst = Alloc(static_cast<unsigned>(n) + 1);
    // An empty StrPtr may have null text, which memcpy must not be given even for 0 bytes.
    if (n)
        std::memcpy(dst, s, n);
    dst[n] = 0;
    --length;
}

// Writes no NUL: call Terminate() before using the text as a C string.
void StrBuf::AppendBytes(const char* s, int n)
{
    char* dst = Alloc(static_cast<unsigned>(n));
    if (n)
        std::memcpy(dst, s, n);
}

void StrBuf::AppendInt64(int64_t v)
{
    StrDecimal d(v);
    AppendDistinct(d);
}

void StrBuf::Fill(const char* c, int n)
{
    // Overwrites from the start with the first byte of c and never lengthens the string.
    int k = std::min(length, n);
    if (k > 0)
        std::memset(buffer, c[0], k);
}

void StrBuf::TrimSpaces()
{
    int start = 0;
    while (start < length && buffer[start] == ' ')
        ++start;
    int end = length;
    while (end > start && buffer[end - 1] == ' ')
        --end;
    if (start == 0 && end == length)
        return;
    // At least one space has gone by now, so the NUL below fits without allocating.
    std::memmove(buffer, buffer + start, end - start);
    length = end - start;
    buffer[length] = 0;
}

void StrBuf::TruncateTrailingSpaces()
{
    int end = length;
    while (end > 0 && buffer[end - 1] == ' ')
        --end;
    if (end == length)
        return;
    length = end;
    Terminate();
}

// ---- StrDecimal, StrIndexedName, FixedBuffer ----

char* StrDecimal::Render(int64_t v, char* end)
{
    char* p = end - 1;
    *p = 0;
    // Negating as unsigned gives INT64_MIN its magnitude without signed overflow. The longest
    // result is 20 characters and a NUL, which the callers' 24 bytes hold.
    uint64_t mag = v < 0 ? 0 - static_cast<uint64_t>(v) : static_cast<uint64_t>(v);
    // Runs at least once, so that zero yields "0".
    do {
        *--p = static_cast<char>('0' + mag % 10);
        mag /= 10;
    } while (mag);
    if (v < 0)
        *--p = '-';
    return p;
}

StrIndexedName::StrIndexedName(const StrPtr& name, int64_t x)
{
    Build(name, &x, 1);
}

StrIndexedName::StrIndexedName(const StrPtr& name, int64_t x, int64_t y)
{
    int64_t idx[2] = {x, y};
    Build(name, idx, 2);
}

void StrIndexedName::Build(const StrPtr& name, const int64_t* idx, int n)
{
    // Room for the indexes first; the name is cut when it would not fit.
    char digits[2][24];
    int lens[2] = {0, 0};
    int total = 0;
    for (int i = 0; i < n; ++i) {
        char* p = StrDecimal::Render(idx[i], digits[i] + 24);
        lens[i] = static_cast<int>((digits[i] + 23) - p);
        // Render leaves the digits at the end of the array; they move to its front, and the two
        // ranges may overlap.
        std::memmove(digits[i], p, lens[i]);
        total += lens[i];
    }
    total += n - 1;  // the comma
    // Indexes 12 and 345 take 6 bytes with the comma, leaving 63 - 6 = 57 for the name. The
    // indexes are never cut.
    int nameLen = std::min(name.Length(), static_cast<int>(sizeof(store)) - 1 - total);
    if (nameLen < 0)
        nameLen = 0;
    char* p = store;
    std::memcpy(p, name.Text(), nameLen);
    p += nameLen;
    for (int i = 0; i < n; ++i) {
        if (i)
            *p++ = ',';
        std::memcpy(p, digits[i], lens[i]);
        p += lens[i];
    }
    *p = 0;
    buffer = store;
    length = static_cast<int>(p - store);
}

// The same size keeps the block and its bytes; another size discards them without copying.
void FixedBuffer::SetSize(int n)
{
    if (n == size)
        return;
    Free();
    // The allocation below may throw, and a stale pointer would then be freed again by the
    // destructor.
    data = nullptr;
    size = n;
    data = static_cast<char*>(::operator new[](n, Alignment));
}
