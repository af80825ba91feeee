#include "support/diff/diffsequencer.h"

#include <cstring>

#include "support/diff/diffinput.h"
#include "support/diff/diffsequence.h"
#include "support/base/error.h"

namespace {

// The hash of a token: h * 293 + byte over the hashed bytes, wrapping.
inline uint32_t Mix(uint32_t h, int c) { return h * 293u + static_cast<unsigned char>(c); }

// The C library's isspace and isalnum in the default locale.
inline bool IsSpace(int c) { return c == ' ' || (c >= '\t' && c <= '\r'); }
inline bool IsAlnum(int c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
inline bool IsBlank(int c) { return c == ' ' || c == '\t'; }
inline bool IsLineEnd(int c) { return c == '\r' || c == '\n'; }
inline bool IsWhite(int c) { return IsBlank(c) || IsLineEnd(c); }

// A token being re-read: its input and the bytes it has left.
struct TokenCursor {
    TokenCursor(Sequence* s, int i) : in(s->Input()), left(s->TokenLength(i)) { s->SeekToken(i); }
    int Peek() const { return left > 0 ? in->Peek() : -1; }
    void Next()
    {
        in->Get();
        --left;
    }
    void SkipBlanks()
    {
        while (IsBlank(Peek()))
            Next();
    }
    bool RestIsWhite()
    {
        for (int c; (c = Peek()) >= 0; Next())
            if (!IsWhite(c))
                return false;
        return true;
    }
    DiffInput* in;
    int64_t left;
};

// Mix over the bytes [p, end): four bytes a step as one sum of
// independent products, equal to four steps of Mix.
inline uint32_t MixBytes(uint32_t h, const char* p, const char* end)
{
    constexpr uint32_t m1 = 293u, m2 = m1 * m1, m3 = m2 * m1, m4 = m3 * m1;
    auto byte = [](const char* q) { return static_cast<uint32_t>(static_cast<unsigned char>(*q)); };
    for (; end - p >= 4; p += 4)
        h = h * m4 + byte(p) * m3 + byte(p + 1) * m2 + byte(p + 2) * m1 + byte(p + 3);
    for (; p < end; ++p)
        h = Mix(h, *p);
    return h;
}

// Reads one line end whose first byte c was just taken: CR LF is one.
inline void TakeLineEnd(DiffInput* in, int c)
{
    if (c == '\r' && in->Peek() == '\n')
        in->Get();
}

// Tokens that end with (and include) a byte for which ends(c) holds.
template <class Ends>
void LoadEndedTokens(Sequence* seq, DiffInput* in, Error* e, Ends ends)
{
    uint32_t h = 0;
    bool open = false;
    for (int c; !e->Test() && (c = in->Get()) >= 0;) {
        h = Mix(h, c);
        open = true;
        if (ends(c)) {
            seq->Append(static_cast<int32_t>(h), e);
            h = 0;
            open = false;
        }
    }
    if (open && !e->Test())
        seq->Append(static_cast<int32_t>(h), e);
}

// Lines ended by CR, LF or CR LF. hashByte folds a byte of the line into the
// hash (or skips it); the end is hashed as one LF when hashEnd says so, also
// for a last line without one.
template <class HashByte>
void LoadLines(Sequence* seq, DiffInput* in, Error* e, bool hashEnd, HashByte hashByte)
{
    uint32_t h = 0;
    bool open = false;
    auto end = [&] {
        seq->Append(static_cast<int32_t>(hashEnd ? Mix(h, '\n') : h), e);
        h = 0;
        open = false;
    };
    for (int c; !e->Test() && (c = in->Get()) >= 0;) {
        open = true;
        if (IsLineEnd(c)) {
            TakeLineEnd(in, c);
            end();
        } else {
            h = hashByte(h, c);
        }
    }
    if (open && !e->Test())
        end();
}

// Walks two lines where white space is loosely compared: always skipping
// spaces and tabs, or only where both sides hold white space. Equal when
// what differs, or remains, is white space on both sides.
template <bool SkipAlways>
bool CompareSpaced(TokenCursor& a, TokenCursor& b)
{
    for (;;) {
        if (SkipAlways || (IsWhite(a.Peek()) && IsWhite(b.Peek()))) {
            a.SkipBlanks();
            b.SkipBlanks();
        }
        int ca = a.Peek();
        if (ca < 0 || ca != b.Peek())
            break;
        a.Next();
        b.Next();
    }
    return a.RestIsWhite() && b.RestIsWhite();
}

}  // namespace

Sequencer::~Sequencer() = default;

bool LineReader::CompareTokens(int i, Sequence* other, int j)
{
    int64_t n = sequence->TokenLength(i);
    if (n != other->TokenLength(j))
        return false;
    sequence->SeekToken(i);
    other->SeekToken(j);
    return input->CompareBytes(other->Input(), n) == 0;
}

// Lines ending with (and including) LF, as LoadEndedTokens reads them, a
// buffer at a time: a search for each LF and the bytes before it hashed in
// one run.
void LineReader::LoadTokens(Error* e)
{
    uint32_t h = 0;
    bool open = false;
    int n;
    for (const char* p; !e->Test() && (p = input->Buffered(&n)) != nullptr;) {
        // The input is past a line when it is appended: its end is taken
        // from the read position.
        const char* lf = static_cast<const char*>(std::memchr(p, '\n', static_cast<size_t>(n)));
        const char* stop = lf ? lf + 1 : p + n;
        h = MixBytes(h, p, stop);
        input->Skip(static_cast<int>(stop - p));
        open = true;
        if (lf) {
            sequence->Append(static_cast<int32_t>(h), e);
            h = 0;
            open = false;
        }
    }
    if (open && !e->Test())
        sequence->Append(static_cast<int32_t>(h), e);
}

void WordReader::LoadTokens(Error* e)
{
    LoadEndedTokens(sequence, input, e, IsSpace);
}

void WClassReader::LoadTokens(Error* e)
{
    enum { NONE, CR, LF, WORD, SPACE, OTHER };
    auto classOf = [](int c) {
        if (c == '\r')
            return CR;
        if (c == '\n')
            return LF;
        if (IsAlnum(c) || c >= 0x80)
            return WORD;
        return IsSpace(c) ? SPACE : OTHER;
    };
    uint32_t h = 0;
    int run = NONE;
    for (int c; !e->Test() && (c = input->Peek()) >= 0;) {
        int k = classOf(c);
        // The token before the read position ends where the class changes;
        // an LF ends a run of CRs and is otherwise a token of its own.
        if (run != NONE && k != run && !(k == LF && run == CR)) {
            sequence->Append(static_cast<int32_t>(h), e);
            h = 0;
            run = NONE;
            continue;
        }
        input->Get();
        h = Mix(h, c);
        run = k;
        if (k == LF) {
            sequence->Append(static_cast<int32_t>(h), e);
            h = 0;
            run = NONE;
        }
    }
    if (run != NONE && !e->Test())
        sequence->Append(static_cast<int32_t>(h), e);
}

void DifflReader::LoadTokens(Error* e)
{
    LoadLines(sequence, input, e, true, Mix);
}

bool DifflReader::CompareTokens(int i, Sequence* other, int j)
{
    int64_t la = sequence->TokenLength(i);
    int64_t lb = other->TokenLength(j);
    if (la - lb > 1 || lb - la > 1)
        return false;
    TokenCursor a(sequence, i);
    TokenCursor b(other, j);
    for (;;) {
        int ca = a.Peek();
        int cb = b.Peek();
        if (ca < 0 && cb < 0)
            return true;
        if (ca < 0 || cb < 0) {
            // One is used up: the other may hold one more line-end byte.
            TokenCursor& rest = ca < 0 ? b : a;
            return rest.left == 1 && IsLineEnd(ca < 0 ? cb : ca);
        }
        if (ca != cb)
            return IsLineEnd(ca) || IsLineEnd(cb);
        a.Next();
        b.Next();
    }
}

void DiffbReader::LoadTokens(Error* e)
{
    // A run of blanks counts as one space, and not at all at the line end.
    DiffInput* in = input;
    LoadLines(sequence, in, e, false, [in](uint32_t h, int c) {
        if (!IsBlank(c))
            return Mix(h, c);
        while (IsBlank(in->Peek()))
            in->Get();
        int next = in->Peek();
        return next >= 0 && !IsLineEnd(next) ? Mix(h, ' ') : h;
    });
}

bool DiffbReader::CompareTokens(int i, Sequence* other, int j)
{
    TokenCursor a(sequence, i);
    TokenCursor b(other, j);
    return CompareSpaced<false>(a, b);
}

void DiffwReader::LoadTokens(Error* e)
{
    LoadLines(sequence, input, e, false, [](uint32_t h, int c) { return IsBlank(c) ? h : Mix(h, c); });
}

bool DiffwReader::CompareTokens(int i, Sequence* other, int j)
{
    TokenCursor a(sequence, i);
    TokenCursor b(other, j);
    return CompareSpaced<true>(a, b);
}
