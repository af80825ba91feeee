/*
 * Each LoadTokens reads the input once from front to back, hashes it token by token and hands each
 * hash to the sequence with Append; CompareTokens later seeks back to two tokens and decides
 * whether they really match. The two must follow the same rules: tokens meant to match need equal
 * hashes, so what a reader ignores or folds must not show in its hash. All loaders stop once the
 * Error is set, and they append a last token that lacks its end.
 */
#include "support/diffsequencer.h"

#include "support/diffinput.h"
#include "support/diffsequence.h"
#include "support/error.h"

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
    // Seeks the sequence's own input, so nothing else may read from that input while the cursor is
    // in use.
    TokenCursor(Sequence* s, int i) : in(s->Input()), left(s->TokenLength(i)) { s->SeekToken(i); }
    // Gives -1 once the token is used up, even if the input goes on, so a comparison cannot run
    // into the next token.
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

// Reads one line end whose first byte c was just taken: CR LF is one.
inline void TakeLineEnd(DiffInput* in, int c)
{
    if (c == '\r' && in->Peek() == '\n')
        in->Get();
}

}  // namespace

Sequencer::~Sequencer() = default;

bool LineReader::CompareTokens(int i, Sequence* other, int j)
{
    // Unequal lengths settle it without reading. After that both inputs must stand at their
    // tokens, as CompareBytes is given only a count.
    int64_t n = sequence->TokenLength(i);
    if (n != other->TokenLength(j))
        return false;
    sequence->SeekToken(i);
    other->SeekToken(j);
    return input->CompareBytes(other->Input(), n) == 0;
}

void LineReader::LoadTokens(Error* e)
{
    uint32_t h = 0;
    // Needed because a hash of 0 does not mean an empty token: a last line of one NUL byte hashes
    // to 0 and still has to be appended.
    bool open = false;
    for (int c; !e->Test() && (c = input->Get()) >= 0;) {
        // The LF is hashed too: "a" with its LF gives 97 * 293 + 10 = 28431, a last line "a"
        // without it gives 97.
        h = Mix(h, c);
        open = true;
        if (c == '\n') {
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
    uint32_t h = 0;
    bool open = false;
    for (int c; !e->Test() && (c = input->Get()) >= 0;) {
        h = Mix(h, c);
        open = true;
        // The white-space byte closes the word before it, so "a  b" becomes "a ", " " and "b", and
        // the LF of a CR LF is a token by itself.
        if (IsSpace(c)) {
            sequence->Append(static_cast<int32_t>(h), e);
            h = 0;
            open = false;
        }
    }
    if (open && !e->Test())
        sequence->Append(static_cast<int32_t>(h), e);
}

void WClassReader::LoadTokens(Error* e)
{
    enum { NONE, CR, LF, WORD, SPACE, OTHER };
    auto classOf = [](int c) {
        if (c == '\r')
            return CR;
        if (c == '\n')
            return LF;
        // Bytes from 0x80 up count as letters, which keeps a UTF-8 character together with the
        // word around it.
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
        // Closing at once keeps two LFs apart, while CR CR LF, whose CRs form one run, comes out
        // as one token.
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
    uint32_t h = 0;
    bool open = false;
    for (int c; !e->Test() && (c = input->Get()) >= 0;) {
        open = true;
        if (IsLineEnd(c)) {
            // Takes the LF of a CR LF before Append, so that it belongs to this token and not to
            // the next.
            TakeLineEnd(input, c);
            sequence->Append(static_cast<int32_t>(Mix(h, '\n')), e);
            h = 0;
            open = false;
        } else {
            h = Mix(h, c);
        }
    }
    // A last line without its end hashes as if it had one.
    if (open && !e->Test())
        sequence->Append(static_cast<int32_t>(Mix(h, '\n')), e);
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
    uint32_t h = 0;
    bool open = false;
    for (int c; !e->Test() && (c = input->Get()) >= 0;) {
        open = true;
        if (IsBlank(c)) {
            // A run counts as one space, and not at all at the line end.
            while (IsBlank(input->Peek()))
                input->Get();
            // Looks past the run: "a", space, tab, "b" hashes as "a b", and blanks before a line
            // end or at the end of the file add nothing.
            int next = input->Peek();
            if (next >= 0 && !IsLineEnd(next))
                h = Mix(h, ' ');
        } else if (IsLineEnd(c)) {
            TakeLineEnd(input, c);
            sequence->Append(static_cast<int32_t>(h), e);
            h = 0;
            open = false;
        } else {
            h = Mix(h, c);
        }
    }
    if (open && !e->Test())
        sequence->Append(static_cast<int32_t>(h), e);
}

bool DiffbReader::CompareTokens(int i, Sequence* other, int j)
{
    TokenCursor a(sequence, i);
    TokenCursor b(other, j);
    for (;;) {
        // Blanks are skipped only when both sides have white space here, so "a  b" matches "a b",
        // but "a b" against "ab" stops at the space and fails below.
        if (IsWhite(a.Peek()) && IsWhite(b.Peek())) {
            a.SkipBlanks();
            b.SkipBlanks();
        }
        int ca = a.Peek();
        if (ca < 0 || ca != b.Peek())
            break;
        a.Next();
        b.Next();
    }
    // What is left may only be white space, which lets differing line ends and trailing blanks
    // match.
    return a.RestIsWhite() && b.RestIsWhite();
}

void DiffwReader::LoadTokens(Error* e)
{
    uint32_t h = 0;
    bool open = false;
    for (int c; !e->Test() && (c = input->Get()) >= 0;) {
        open = true;
        if (IsLineEnd(c)) {
            TakeLineEnd(input, c);
            sequence->Append(static_cast<int32_t>(h), e);
            h = 0;
            open = false;
        } else if (!IsBlank(c)) {
            // Blanks leave no trace in the hash, so "a b" and "ab" agree, as they must for
            // CompareTokens to pair them.
            h = Mix(h, c);
        }
    }
    if (open && !e->Test())
        sequence->Append(static_cast<int32_t>(h), e);
}

bool DiffwReader::CompareTokens(int i, Sequence* other, int j)
{
    TokenCursor a(sequence, i);
    TokenCursor b(other, j);
    for (;;) {
        a.SkipBlanks();
        b.SkipBlanks();
        int ca = a.Peek();
        if (ca < 0 || ca != b.Peek())
            break;
        a.Next();
        b.Next();
    }
    return a.RestIsWhite() && b.RestIsWhite();
}
