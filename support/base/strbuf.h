// Byte strings: StrPtr (a borrowed view), StrBuf (an owned, growable buffer),
// StrView, StrDecimal, StrIndexedName and FixedBuffer, and the comparisons
// that obey the process-wide CaseMode. Nothing here decodes characters; case
// folding is ASCII only.
//
// Contracts shared by the family:
// - A string is Text() and Length() bytes; it may hold NULs. Length() >= 0.
// - A StrPtr borrows: it never frees, and its bytes live as long as their owner.
//   A default StrPtr has no text (Text() is null): only Length() is safe on it.
// - A StrBuf owns its bytes and keeps a NUL after the last one, so its Text()
//   is always a C string (possibly with NULs inside). A StrView, StrDecimal
//   and StrIndexedName are NUL-terminated too; a StrPtr made from (text, length)
//   is only if its source was.
// - Functions that take a const char* without a length read up to its NUL;
//   the comparisons named with a C string need NUL-terminated operands.
// - Lengths are int: a string never reaches 2 GiB.
#pragma once

#include <cassert>
#include <cstdint>
#include <cstring>
#include <new>

// Process-wide, one of the CASE_* values; CASE_FOLDED initially.
extern int CaseMode;
enum CaseModeValue : int {
    CASE_EXACT = 0,
    CASE_FOLDED = 1,
    CASE_FOLDED_TIEBREAK = 2,  // folded, with case deciding between equals
};

class StrPtr {
public:
    static const StrPtr Empty;

    StrPtr() = default;
    StrPtr(const char* text, int length) : buffer(const_cast<char*>(text)), length(length)
    {
        assert(length >= 0 && (text || length == 0));
    }

    char* Text() const { return buffer; }
    char* Value() const { return buffer; }
    unsigned char* UText() const { return reinterpret_cast<unsigned char*>(buffer); }
    int Length() const { return length; }
    char* End() const { return buffer + length; }
    // Byte i; i == Length() reads the terminator of a NUL-terminated string.
    char operator[](int i) const
    {
        assert(i >= 0 && i <= length && buffer);
        return buffer[i];
    }

    bool StartsWith(const char* bytes, int n) const;
    bool EndsWith(const char* bytes, int n) const;

    int64_t Atoi64() const { return ToInt64(buffer); }
    bool IsNumeric(bool allowFraction = false) const;

    // Whole-text comparisons for convenience; ordering helpers below obey CaseMode.
    bool operator==(const StrPtr& o) const
    {
        return length == o.length && (length == 0 || std::memcmp(buffer, o.buffer, length) == 0);
    }
    // Against a C string: compares up to this string's NUL, which it must have.
    bool operator==(const char* s) const
    {
        assert(buffer && s);
        return std::strcmp(buffer, s) == 0;
    }
    bool operator!=(const StrPtr& o) const { return !(*this == o); }
    bool operator!=(const char* s) const { return !(*this == s); }
    // Orderings of NUL-terminated strings: exact (X), ASCII-folded (C), CaseMode (S).
    int XCompare(const StrPtr& o) const { return std::strcmp(buffer, o.buffer); }
    int CCompare(const StrPtr& o) const { return CompareFolded(buffer, o.buffer); }
    int SCompare(const StrPtr& o) const { return CompareCaseMode(buffer, o.buffer); }

    static int64_t ToInt64(const char* text);
    static bool TryParseInt64(const char* text, int64_t& out);
    static int CompareFolded(const char* a, const char* b);
    static int CompareFoldedN(const char* a, const char* b, int n);
    static int CompareCaseMode(const char* a, const char* b);
    int CompareNCaseMode(const StrPtr& other) const;
    static int CompareCharCaseMode(unsigned char a, unsigned char b);
    static bool EqualCharCaseMode(unsigned char a, unsigned char b);

    static unsigned char Fold(unsigned char c) { return (c >= 'A' && c <= 'Z') ? c + ('a' - 'A') : c; }

protected:
    char* buffer = nullptr;
    int length = 0;
};

// A view over a NUL-terminated string.
class StrView : public StrPtr {
public:
    StrView() = default;
    StrView(const char* text) : StrPtr(text, static_cast<int>(std::strlen(text))) {}
    StrView(const char* text, int length) : StrPtr(text, length) {}
};

class StrBuf : public StrPtr {
public:
    static char EmptyBuffer[1];

    StrBuf() : StrPtr(EmptyBuffer, 0) {}
    StrBuf(const StrBuf& s) : StrBuf() { AppendDistinct(s); }
    StrBuf(const StrPtr& s) : StrBuf() { AppendDistinct(s); }
    explicit StrBuf(const char* s) : StrBuf() { Append(s); }
    StrBuf(StrBuf&& s) noexcept : StrPtr(s.buffer, s.length), size(s.size)
    {
        s.buffer = EmptyBuffer;
        s.length = 0;
        s.size = 0;
    }
    ~StrBuf();

    StrBuf& operator=(const StrBuf& s);
    StrBuf& operator=(const StrPtr& s);
    StrBuf& operator=(const char* s)
    {
        Set(s);
        return *this;
    }
    StrBuf& operator=(StrBuf&& s) noexcept;

    StrBuf& operator<<(const StrPtr& s)
    {
        Append(s);
        return *this;
    }
    StrBuf& operator<<(const char* s)
    {
        Append(s);
        return *this;
    }
    StrBuf& operator<<(int64_t v)
    {
        AppendInt64(v);
        return *this;
    }
    StrBuf& operator<<(int v) { return *this << static_cast<int64_t>(v); }

    unsigned Size() const { return size; }

    void Set(const char* s);
    void Set(const char* s, int n)
    {
        Clear();
        Append(s, n);
    }
    void Set(const StrPtr& s)
    {
        if (s.Text() != buffer) {
            Clear();
            Append(s);
        }
    }
    // Sets the length; does not write a NUL (call Terminate() when the text
    // must stay a C string). A length past Size() must be followed by
    // GrowExact(), which allocates it, before the bytes are touched.
    void SetLength(int n)
    {
        assert(n >= 0);
        length = n;
    }

    // Lengthens the string by n bytes and returns where they start: the caller
    // fills them. The old bytes stay; the address may change (earlier Text()
    // pointers are stale). No NUL is written: Terminate() when done.
    char* Alloc(unsigned n);
    // As Alloc, but growing to exactly the new length, for a known final size.
    char* AllocExact(unsigned n);
    // Reallocates to exactly Length() bytes, keeping the first keep.
    void GrowExact(unsigned keep);

    // The Append family copies and keeps the NUL after the last byte; s may
    // point into this string's own bytes. n >= 0.
    void Append(const char* s);
    void Append(const char* s, int n);
    void Append(const StrPtr& s) { Append(s.Text(), s.Length()); }
    void Append(const StrPtr* s) { Append(s->Text(), s->Length()); }
    // As Append, for a source that is known not to lie inside this string.
    void AppendDistinct(const char* s);
    void AppendDistinct(const char* s, int n);
    void AppendDistinct(const StrPtr& s) { AppendDistinct(s.Text(), s.Length()); }
    void AppendBytes(const char* s, int n);
    void AppendInt64(int64_t v);
    void AppendChar(char c) { *Alloc(1) = c; }

    // Empties the string and keeps its allocation. The old NUL is not moved:
    // Text() is a C string again after the next Append or Terminate().
    void Clear() { length = 0; }
    void Terminate()
    {
        *Alloc(1) = 0;
        --length;
    }
    void Fill(const char* c, int n);
    void TrimSpaces();
    void TruncateTrailingSpaces();

private:
    void Grow(unsigned keep);

    unsigned size = 0;
};

// The decimal text of a signed 64-bit value, in inline storage.
class StrDecimal : public StrPtr {
public:
    explicit StrDecimal(int64_t v)
    {
        buffer = Render(v, store + sizeof(store));
        length = static_cast<int>((store + sizeof(store) - 1) - buffer);
    }
    StrDecimal(const StrDecimal&) = delete;
    StrDecimal& operator=(const StrDecimal&) = delete;

    // Writes v so that its NUL is the byte before end; returns the first byte.
    static char* Render(int64_t v, char* end);

private:
    char store[24];
};

// A variable name followed by one index, or by two joined with a comma.
class StrIndexedName : public StrPtr {
public:
    StrIndexedName(const StrPtr& name, int64_t x);
    StrIndexedName(const StrPtr& name, int64_t x, int64_t y);
    StrIndexedName(const StrIndexedName&) = delete;
    StrIndexedName& operator=(const StrIndexedName&) = delete;

private:
    void Build(const StrPtr& name, const int64_t* idx, int n);
    char store[64];
};

// An owned block of bytes whose size is set explicitly. It starts on a
// 64-byte boundary: file reads land in it, and on some processors the
// kernel copies from the page cache at a fifth of the speed into a
// destination 1 to 31 bytes past a page boundary, and the allocator starts
// the large blocks it maps on their own 16 bytes past one.
class FixedBuffer {
public:
    FixedBuffer() = default;
    ~FixedBuffer() { Free(); }
    FixedBuffer(const FixedBuffer&) = delete;
    FixedBuffer& operator=(const FixedBuffer&) = delete;

    void SetSize(int n);
    char* Data() const { return data; }
    int Size() const { return size; }

private:
    static constexpr std::align_val_t Alignment{64};
    void Free() { ::operator delete[](data, Alignment); }

    char* data = nullptr;
    int size = 0;
};
