/*
 * Converts text between UTF-8 and other character sets, with Create choosing the converter for a
 * pair. The base class copies bytes unchanged and supplies the buffer handling; derived converters
 * override ConvertStep, which advances the source and target pointers until the text ends, room
 * runs out or an error stops it. The wrappers read the stop from the source position and lastErr,
 * and on lack of room they restore the saved state and start again with a larger buffer. State
 * saved this way includes line and character counts and, for converters from UTF-8, the byte order
 * mark.
 */
#include "support/charset/charsetcvt.h"

#include <climits>
#include <cstring>

#include "support/charset/charsetcvt8bit.h"
#include "support/charset/charsetcvtutf.h"
#include "support/charset/charstep.h"
#include "support/base/debug.h"

namespace {

// A stop for lack of room leaves at most a few bytes; more room than this at
// a partial stop means the text ends inside a character.
constexpr long kPartialSlack = 10;

// Needs two writable bytes at end, which the callers reserve beyond the room given to ConvertStep.
// Two zeros also terminate text of 16-bit units; the reported length leaves them out.
void Finish(char* start, char* end, int* outLength)
{
    if (outLength)
        *outLength = static_cast<int>(end - start);
    end[0] = 0;
    end[1] = 0;
}

}  // namespace

CharSetCvt::~CharSetCvt() = default;

CharSetCvt* CharSetCvt::Duplicate() const { return new CharSetCvt; }

// Plain copying is its own inverse, so a duplicate serves for the other direction.
CharSetCvt* CharSetCvt::Reversed() const { return Duplicate(); }

int CharSetCvt::ConvertStep(const char*& ss, const char* se, char*& ts, char* te)
{
    // Copies the smaller of what is left and what fits. A full target leaves ss short of se with
    // no error set, which the callers take as a request for more room.
    long n = se - ss;
    if (te - ts < n)
        n = te - ts;
    if (n > 0) {
        std::memcpy(ts, ss, n);
        ss += n;
        ts += n;
    }
    return 0;
}

void CharSetCvt::SaveState(State& s) const
{
    s.lines = lineCnt;
    s.chars = charCnt;
}

void CharSetCvt::RestoreState(const State& s)
{
    lineCnt = s.lines;
    charCnt = s.chars;
}

bool CharSetCvt::WriteSubstitute(char*& ts, char* te)
{
    if (ts >= te)
        return false;
    *ts++ = '?';
    return true;
}

// Returns a new array that the caller must release with delete[], or null on failure.
char* CharSetCvt::ConvertToNew(const char* text, int length, int* outLength)
{
    if (length < 0)
        return nullptr;
    State saved;
    SaveState(saved);
    const char* end = text + length;
    // Rounds an odd length up to an even size: 5 gives 6, while 4 stays 4. The two bytes for
    // Finish are added at allocation.
    long size = (static_cast<long>(length) + 1) & ~1L;
    ClearError();
    for (;;) {
        std::unique_ptr<char[]> buf(new char[size + 2]);
        const char* s = text;
        char* t = buf.get();
        ConvertStep(s, end, t, buf.get() + size);
        if (s >= end) {
            Finish(buf.get(), t, outLength);
            return buf.release();
        }
        if (lastErr == NOMAPPING)
            return nullptr;
        // A partial stop near the end of the buffer may only mean lack of room, so it is retried.
        // With more than kPartialSlack bytes free, a larger buffer would not help.
        if (lastErr == PARTIAL && t + kPartialSlack < buf.get() + size)
            return nullptr;
        if (size > INT_MAX / 2)
            return nullptr;
        // Doubling would leave a size of 0 at 0, so empty room grows to 2 first.
        size = size ? size * 2 : 2;
        ClearError();
        // The next attempt begins at the start of the text; without this the lines and characters
        // of the failed attempt would be counted twice.
        RestoreState(saved);
    }
}

char* CharSetCvt::ConvertToOwn(const char* text, int length, int* outLength)
{
    return Convert(text, length, outLength, false);
}

char* CharSetCvt::ConvertToOwnLossy(const char* text, int length, int* outLength)
{
    return Convert(text, length, outLength, true);
}

// The returned pointer refers to the converter's own buffer: the caller must not free it, and a
// later call overwrites or replaces it.
char* CharSetCvt::Convert(const char* text, int length, int* outLength, bool lossy)
{
    // This limit keeps 2 * length + 2 within an int: the largest accepted length, 1073741822,
    // gives 2147483646.
    if (length < 0 || length > INT_MAX / 2 - 1)
        return nullptr;
    if (ownSize < length + 2) {
        own.reset();
        ownSize = 2 * length + 2;
        own.reset(new char[ownSize]);
    }
    State saved;
    SaveState(saved);
    const char* end = text + length;
    ClearError();
    for (;;) {
        const char* s = text;
        char* t = own.get();
        char* te = own.get() + ownSize - 2;
        bool done = false;
        bool substituted = false;
        for (;;) {
            ConvertStep(s, end, t, te);
            if (s >= end) {
                done = true;
                break;
            }
            // Only an unmappable character in lossy mode, with room for its substitute, lets the
            // pass go on. Other stops leave the inner loop to be judged below.
            if (!lossy || lastErr != NOMAPPING || t >= te || !WriteSubstitute(t, te))
                break;
            substituted = true;
            s = SkipCharacter(s, end);
            if (s >= end) {
                done = true;
                break;
            }
            // A later stop must show its own cause, not this character's.
            lastErr = NONE;
        }
        if (done) {
            // Clearing the error after each substitution hid the loss, so it is set again: a
            // successful lossy result still reports NOMAPPING.
            if (substituted)
                lastErr = NOMAPPING;
            Finish(own.get(), t, outLength);
            return own.get();
        }
        // In a lossy attempt an unmappable stop here only lacked room for "?".
        if (lastErr == NOMAPPING && !lossy)
            return nullptr;
        if (lastErr == PARTIAL && t + kPartialSlack < te)
            return nullptr;
        if (ownSize > INT_MAX / 2)
            return nullptr;
        int size = ownSize * 2;
        own.reset();
        own.reset(new char[size]);
        ownSize = size;
        ClearError();
        RestoreState(saved);
    }
}

const char* CharSetCvt::SkipCharacter(const char* s, const char* end) const
{
    // Steppers look a few bytes ahead and stop on a 0 byte; near the end
    // they walk a zero-padded copy so that they never read past the text.
    constexpr long kLookAhead = 8;
    if (end - s >= kLookAhead) {
        std::unique_ptr<CharStep> step(NewCharStep(s));
        return step->Next();
    }
    char tail[kLookAhead + 1] = {};
    std::memcpy(tail, s, end - s);
    std::unique_ptr<CharStep> step(NewCharStep(tail));
    // The distance stepped in the padded copy is applied to the original pointer, as the copy
    // disappears on return.
    return s + (step->Next() - tail);
}

void CharSetCvt::PrintMapping(int from, int to) const
{
    DebugOutput::Printf("%04x -> %04x\n", from & 0xFFFF, to & 0xFFFF);
}

void CharSetCvt::PrintMap(int from, int to, int back) const
{
    // The value 0xFFFE stands for a missing way back and is printed as "unknown".
    if (back == 0xFFFE)
        DebugOutput::Printf("%04x -> %04x -> unknown\n", from & 0xFFFF, to & 0xFFFF);
    else
        DebugOutput::Printf("%04x -> %04x -> %04x\n", from & 0xFFFF, to & 0xFFFF, back & 0xFFFF);
}

CharStep* CharSetCvt::NewCharStep(const char* pos) const { return new CharStep(pos); }

// Binary search for the first entry not below key; the table must be sorted ascending by from.
// With from values 10, 20, 30 and key 20, the range shrinks from 0..3 to 0..1 to 1..1, and entry 1
// matches. A count of 0 returns missing.
uint16_t CharSetCvt::TableLookup(uint16_t key, const CharSetPair* table, int count, uint16_t missing)
{
    int low = 0, high = count;
    while (low < high) {
        int middle = low + (high - low) / 2;
        if (table[middle].from < key)
            low = middle + 1;
        else
            high = middle;
    }
    return low < count && table[low].from == key ? table[low].to : missing;
}

// One side must be UTF8, otherwise the result is null. The caller owns the new converter. UTF8 on
// both sides gives a validating copy.
CharSetCvt* CharSetCvt::Create(int from, int to)
{
    bool fromUTF8;
    int other;
    if (from == UTF8) {
        fromUTF8 = true;
        other = to;
    } else if (to == UTF8) {
        fromUTF8 = false;
        other = from;
    } else {
        return nullptr;
    }

    // Byte order and mark of the UTF-16 and UTF-32 sets.
    int order = -1, mark = 0;
    // Sets that do not fix a byte order keep order at -1; UTF16 and UTF32 still ask for a mark.
    switch (other) {
    case UTF16LE: case UTF32LE: order = 1; break;
    case UTF16BE: case UTF32BE: order = 0; break;
    case UTF16LE_BOM: case UTF32LE_BOM: order = 1; mark = 1; break;
    case UTF16BE_BOM: case UTF32BE_BOM: order = 0; mark = 1; break;
    case UTF16: case UTF32: mark = 1; break;
    default: break;
    }

    switch (other) {
    case UTF8:
        return new CharSetCvtUTF8UTF8(1, CharSetCvtUTF8UTF8::VALIDATE);
    case ISO8859_1:
        // The cast gives both branches a common type, since pointers to two sibling classes have
        // none of their own.
        return fromUTF8 ? static_cast<CharSetCvt*>(new CharSetCvtUTF8to8859_1) : new CharSetCvt8859_1toUTF8;
    case UTF16_NOBOM: case UTF16LE: case UTF16BE: case UTF16LE_BOM: case UTF16BE_BOM: case UTF16:
        return fromUTF8 ? static_cast<CharSetCvt*>(new CharSetCvtUTF816(order, mark))
                        : new CharSetCvtUTF168(order, mark);
    case UTF32_NOBOM: case UTF32LE: case UTF32BE: case UTF32LE_BOM: case UTF32BE_BOM: case UTF32:
        return fromUTF8 ? static_cast<CharSetCvt*>(new CharSetCvtUTF832(order, mark))
                        : new CharSetCvtUTF328(order, mark);
    case UTF8_BOM:
        return new CharSetCvtUTF8UTF8(fromUTF8 ? 1 : -1, CharSetCvtUTF8UTF8::MARK | CharSetCvtUTF8UTF8::VALIDATE);
    case UTF8UNCHECKED:
        return new CharSetCvt;
    case UTF8UNCHECKED_BOM:
        return new CharSetCvtUTF8UTF8(fromUTF8 ? 1 : -1, CharSetCvtUTF8UTF8::MARK);
    case SHIFTJIS: case EUCJP: case CP949: case CP936: case CP950:
        return CreateDoubleByteCvt(other, fromUTF8);
    default:
        break;
    }

    // The remaining sets are table driven; a negative index means there is no table and so no
    // converter.
    int table = SimpleCharSetTable::ForSet(other);
    if (table < 0)
        return nullptr;
    return fromUTF8 ? static_cast<CharSetCvt*>(new CharSetCvtUTF8toSimple(table))
                    : new CharSetCvtSimpletoUTF8(table);
}

// Makes the next conversion count as the start of a stream again, for reusing one converter on
// separate texts.
void CharSetCvtFromUTF8::RestartBOM()
{
    streamStart = 1;
    markWritten = false;
}

// The source is UTF-8, so skipping an unmappable character must pass all of its bytes, not just
// the first.
CharStep* CharSetCvtFromUTF8::NewCharStep(const char* pos) const { return new CharStepUTF8(pos); }

void CharSetCvtFromUTF8::SaveState(State& s) const
{
    CharSetCvt::SaveState(s);
    // Without these two fields, a retry after a full buffer would believe the mark was already
    // written and the new buffer would lack it.
    s.streamStart = streamStart;
    s.markWritten = markWritten;
}

void CharSetCvtFromUTF8::RestoreState(const State& s)
{
    CharSetCvt::RestoreState(s);
    streamStart = s.streamStart;
    markWritten = s.markWritten;
}

bool CharSetCvtFromUTF8::WriteSubstitute(char*& ts, char* te)
{
    if (!CharSetCvt::WriteSubstitute(ts, te))
        return false;
    // The substitute counts as output, so what follows is no longer at the start of the stream. If
    // there was no room, the state stays as it was.
    streamStart = 0;
    return true;
}
