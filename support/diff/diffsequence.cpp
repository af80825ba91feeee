#include "support/diff/diffsequence.h"

#include <algorithm>
#include <climits>
#include <cstring>
#include <new>

#include "platform/win32/win32.h"
#include "support/diff/diffmode.h"
#include "support/diff/diffsequencer.h"
#include "support/base/error.h"

VSequence::~VSequence() = default;

Sequencer* Sequence::MakeSequencer(Sequence* owner, const DiffMode* mode)
{
    DiffInput* in = &owner->input;
    switch (mode ? mode->readerKind : DRK_LINE) {
    case DRK_WORD: return new WordReader(owner, in);
    case DRK_LINE_ENDS: return new DifflReader(owner, in);
    case DRK_SPACE_AMOUNT: return new DiffbReader(owner, in);
    case DRK_ALL_SPACE: return new DiffwReader(owner, in);
    case DRK_CHAR_CLASS: return new WClassReader(owner, in);
    default: return new LineReader(owner, in);
    }
}

Sequence::Sequence(FileSys* file, const DiffMode* mode, Error* e) : tokenizer(MakeSequencer(this, mode))
{
    input.Open(file, e);
    if (e->Test())
        return;
    Grow(e);
    if (e->Test())
        return;
    tokens[0] = {0, 0};
    tokens[1] = {0, 0};
    tokenizer->LoadTokens(e);
    // A read error ends the tokens where it struck; the tokens stand, but a
    // comparison of half a file must not pass for a whole one.
    if (!e->Test() && input.ReadError().Test())
        e->Merge(input.ReadError());
}

Sequence::Sequence(const DiffToken* stored, int n, int cap, const DiffMode* mode)
    : count(n), capacity(std::max(cap, n + 2)), tokenizer(MakeSequencer(this, mode))
{
    tokens.reset(new DiffToken[capacity]);
    tokens[0] = tokens[1] = {0, 0};
    if (stored)
        std::copy(stored, stored + n + 1, tokens.get());
}

Sequence::~Sequence()
{
    // The tokenizer points into this object; the input closes the file.
    tokenizer.reset();
    input.Close();
}

void Sequence::Grow(Error* e)
{
    // The first size is a guess from the file size; the second uses the
    // token length measured so far, so that most files grow at most twice.
    const int64_t size = input.FileSize();
    int64_t want;
    if (growths == 0) {
        want = size / 32 + 200;
    } else if (growths == 1) {
        int average = static_cast<int>(tokens[count].offset / std::max(count, 1));
        want = average > 0 ? size / 10 * 13 / average : int64_t{capacity} * 2;
    } else {
        want = int64_t{capacity} * 2;
    }
    // The measured guess can fall short (content longer than the file on
    // disk, a size unknown): never grow by less than doubling then.
    if (want < int64_t{count} + 2)
        want = std::max(int64_t{capacity} * 2, int64_t{count} + 2);
    want = std::min<int64_t>(want, INT_MAX);
    DiffToken* grown = want >= int64_t{count} + 2 ? new (std::nothrow) DiffToken[want] : nullptr;
    if (!grown) {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        e->SetSystemError("new", "out of memory");
        return;
    }
    if (tokens)
        std::memcpy(grown, tokens.get(), sizeof(DiffToken) * (count + 1));
    tokens.reset(grown);
    capacity = static_cast<int>(want);
    ++growths;
}

void Sequence::Append(int32_t hash, Error* e)
{
    if (count + 1 >= capacity) {
        Grow(e);
        if (e->Test())
            return;
    }
    tokens[count].hash = hash;
    tokens[count + 1].offset = input.Tell();
    ++count;
}

bool Sequence::HashEqual(int i, VSequence* other, int j) const
{
    auto* o = dynamic_cast<Sequence*>(other);
    return o && tokens[i].hash == o->tokens[j].hash;
}

bool Sequence::Equal(int i, VSequence* other, int j)
{
    auto* o = dynamic_cast<Sequence*>(other);
    return o && tokens[i].hash == o->tokens[j].hash && tokenizer->CompareTokens(i, o, j);
}

bool Sequence::CopyLines(FILE* out, int, int to, int lineEndMode)
{
    const int64_t end = tokens[std::min(to, count)].offset;
    char piece[1024];
    bool any = false;
    char last = 0;
    for (;;) {
        int64_t left = end - input.Tell();
        if (left <= 0)
            break;
        int n = input.CopyText(piece, sizeof piece, left, lineEndMode);
        if (n <= 0)
            break;
        std::fwrite(piece, 1, n, out);
        last = piece[n - 1];
        any = true;
    }
    return !any || last == '\n';
}
