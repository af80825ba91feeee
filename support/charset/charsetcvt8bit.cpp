/*
 * Converts between UTF-8 and the one-byte sets, either by arithmetic or through numbered tables.
 * Each ConvertStep passes its cursors, counters and error state to utf8frame::Decode or Encode,
 * together with small functions that read or write a byte and map one code. The table number ties
 * everything together: kTableSets, SimpleCharSetTables and kReverseIndexes must keep the same
 * order.
 */
#include "support/charset/charsetcvt8bit.h"

#include <array>
#include <cassert>
#include <utility>

#include "support/charset/charsetindex.h"
#include "support/charset/utf8frame.h"

using utf8frame::kMissing;

namespace {

using uchar = unsigned char;

// Character set number of each table, by table number.
constexpr int kTableSets[SimpleCharSetTable::Count] = {
    CharSetApi::WINOEM,    CharSetApi::MACOSROMAN, CharSetApi::ISO8859_15, CharSetApi::ISO8859_5,
    CharSetApi::KOI8_R,    CharSetApi::CP1251,     CharSetApi::WINANSI,    CharSetApi::CP850,
    CharSetApi::CP858,     CharSetApi::CP1253,     CharSetApi::ISO8859_7,  CharSetApi::CP737,
    CharSetApi::CP1250,    CharSetApi::CP852,      CharSetApi::ISO8859_2,
};

// One byte is one code.
constexpr auto ReadByte = [](const uchar* s, const uchar*, int&, int&) -> long { return *s; };

// One code is one byte; the frame calls with room for it.
constexpr auto PutByte = [](uint32_t code, char*& t, const char*) {
    *t++ = static_cast<char>(code);
    return true;
};

// Table N's reverse pairs indexed on first use and kept for the process, as
// the double-byte code pages' are: a binary search per character cost the
// encoder more than all its other work.
template <int N>
const CharSetIndex& ReverseIndexOf()
{
    // A function-local static is built once per N, even when several threads get here together.
    static const CharSetIndex index(SimpleCharSetTables[N].reverse, SimpleCharSetTables[N].reverseCount, kMissing);
    return index;
}

// Expands 0 to Count - 1 into an array of function pointers, so that a table number known only at
// run time can pick a template instance. Filling the array builds no index; calling an entry does.
template <int... N>
constexpr std::array<const CharSetIndex& (*)(), sizeof...(N)> ReverseIndexes(std::integer_sequence<int, N...>)
{
    return {&ReverseIndexOf<N>...};
}

constexpr auto kReverseIndexes = ReverseIndexes(std::make_integer_sequence<int, SimpleCharSetTable::Count>());

}  // namespace

// The position in kTableSets is the table number, so CP1251 gives 5. Test for -1 before
// constructing a converter, since the constructors index the tables without a check.
int SimpleCharSetTable::ForSet(int set)
{
    for (int i = 0; i < Count; ++i)
        if (kTableSets[i] == set)
            return i;
    return -1;
}

// --- ISO 8859-1 ---

CharSetCvt* CharSetCvt8859_1toUTF8::Duplicate() const { return new CharSetCvt8859_1toUTF8; }

CharSetCvt* CharSetCvt8859_1toUTF8::Reversed() const { return new CharSetCvtUTF8to8859_1; }

int CharSetCvt8859_1toUTF8::ConvertStep(const char*& ss, const char* se, char*& ts, char* te)
{
    utf8frame::Decode<CharSetCvt>(ss, se, ts, te, lastErr, lineCnt, charCnt, 0x80, ReadByte,
                                  [](uint32_t b) { return b; });
    return 0;
}

CharSetCvt* CharSetCvtUTF8to8859_1::Duplicate() const { return new CharSetCvtUTF8to8859_1; }

CharSetCvt* CharSetCvtUTF8to8859_1::Reversed() const { return new CharSetCvt8859_1toUTF8; }

int CharSetCvtUTF8to8859_1::ConvertStep(const char*& ss, const char* se, char*& ts, char* te)
{
    utf8frame::Encode<CharSetCvtFromUTF8>(
        ss, se, ts, te, lastErr, lineCnt, charCnt, streamStart, 0x80,
        [](uint32_t v) { return v <= 0xFF ? long(v) : -1L; }, PutByte);
    return 0;
}

// --- table code pages ---

CharSetCvt* CharSetCvtSimpletoUTF8::Duplicate() const
{
    // Pointer subtraction recovers the table number. The new converter starts with fresh counts
    // and error state.
    return new CharSetCvtSimpletoUTF8(static_cast<int>(table - SimpleCharSetTables));
}

CharSetCvt* CharSetCvtSimpletoUTF8::Reversed() const
{
    return new CharSetCvtUTF8toSimple(static_cast<int>(table - SimpleCharSetTables));
}

int CharSetCvtSimpletoUTF8::ConvertStep(const char*& ss, const char* se, char*& ts, char* te)
{
    const SimpleCharSetTable* tab = table;
    utf8frame::Decode<CharSetCvt>(ss, se, ts, te, lastErr, lineCnt, charCnt, 0x80, ReadByte, [tab](uint32_t b) {
        // Where firstByte is 0xA0, byte 0x85 has no entry and must not index the table; byte 0xA5
        // reads forward[5].
        return b < uint32_t(tab->firstByte) ? kMissing : uint32_t(tab->forward[b - tab->firstByte]);
    });
    return 0;
}

// Inside the initializers, table is the int parameter, which must lie in 0 to Count - 1. The first
// converter for a table pays for building its index.
CharSetCvtUTF8toSimple::CharSetCvtUTF8toSimple(int table)
    : table(&SimpleCharSetTables[table]), reverse(kReverseIndexes[static_cast<size_t>(table)]())
{
}

CharSetCvt* CharSetCvtUTF8toSimple::Duplicate() const { return new CharSetCvtUTF8toSimple(Index()); }

CharSetCvt* CharSetCvtUTF8toSimple::Reversed() const { return new CharSetCvtSimpletoUTF8(Index()); }

int CharSetCvtUTF8toSimple::ConvertStep(const char*& ss, const char* se, char*& ts, char* te)
{
    const CharSetIndex& index = reverse;
    utf8frame::Encode<CharSetCvtFromUTF8>(ss, se, ts, te, lastErr, lineCnt, charCnt, streamStart, 0x80,
        [&index](uint32_t v) {
            // The frame hands over characters of at most three bytes.
            assert(v <= 0xFFFF);
            // A larger value would wrap in this cast and find the wrong character's byte.
            const uint16_t b = index[static_cast<uint16_t>(v)];
            return b != kMissing ? long(b) : -1L;
        },
        PutByte);
    return 0;
}
