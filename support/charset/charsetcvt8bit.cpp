#include "support/charset/charsetcvt8bit.h"

#include "support/charset/charsetascii.h"

using namespace charsetascii;

namespace {

using uchar = unsigned char;

// Character set number of each table, by table number.
constexpr int kTableSets[SimpleCharSetTable::Count] = {
    CharSetApi::WINOEM,    CharSetApi::MACOSROMAN, CharSetApi::ISO8859_15, CharSetApi::ISO8859_5,
    CharSetApi::KOI8_R,    CharSetApi::CP1251,     CharSetApi::WINANSI,    CharSetApi::CP850,
    CharSetApi::CP858,     CharSetApi::CP1253,     CharSetApi::ISO8859_7,  CharSetApi::CP737,
    CharSetApi::CP1250,    CharSetApi::CP852,      CharSetApi::ISO8859_2,
};

constexpr uint16_t kMissing = 0xFFFD;

// The common frame of the single-byte decoders: ASCII runs are copied, every
// other byte goes through `map`, which gives the value or kMissing.
template <class Map>
void DecodeBytes(const char*& ss, const char* se, char*& ts, char* te, int& lastErr, int& lines, int& chars, Map map)
{
    const uchar* s = reinterpret_cast<const uchar*>(ss);
    const uchar* e = reinterpret_cast<const uchar*>(se);
    char* t = ts;
    while (s < e && t < te) {
        if (*s < 0x80) {
            CopyRun(s, e, t, te, lines, chars);
            continue;
        }
        uint32_t u = map(*s);
        if (u == kMissing) {
            lastErr = CharSetCvt::NOMAPPING;
            break;
        }
        int n = u >= 0x800 ? 3 : 2;
        if (te - t < n) {
            lastErr = CharSetCvt::PARTIAL;
            break;
        }
        if (n == 3) {
            *t++ = static_cast<char>(0xE0 | (u >> 12));
            *t++ = static_cast<char>(0x80 | ((u >> 6) & 0x3F));
        } else {
            *t++ = static_cast<char>(0xC0 | (u >> 6));
        }
        *t++ = static_cast<char>(0x80 | (u & 0x3F));
        ++s;
        ++chars;
    }
    ss = reinterpret_cast<const char*>(s);
    ts = t;
}

// The common frame of the single-byte encoders: ASCII runs are copied, every
// other character (at most three UTF-8 bytes) goes through `map`, which gives
// its byte or kMissing. A mark at the stream start is dropped.
template <class Map>
void EncodeBytes(const char*& ss, const char* se, char*& ts, char* te, int& lastErr, int& lines, int& chars,
                 int& streamStart, Map map)
{
    const uchar* s = reinterpret_cast<const uchar*>(ss);
    const uchar* e = reinterpret_cast<const uchar*>(se);
    char* t = ts;
    while (s < e && t < te) {
        if (*s < 0x80) {
            CopyRun(s, e, t, te, lines, chars);
            streamStart = 0;
            continue;
        }
        uint32_t v;
        int err;
        // Characters past U+FFFF have no place in an 8-bit set.
        int len = CharSetCvtFromUTF8::DecodeUTF8(s, e, &v, 3, &err);
        if (!len) {
            lastErr = err;
            break;
        }
        uint16_t b = map(v);
        if (b != kMissing) {
            *t++ = static_cast<char>(b);
            ++chars;
        } else if (!(streamStart && v == 0xFEFF)) {
            lastErr = CharSetCvt::NOMAPPING;
            break;
        }
        s += len;
        streamStart = 0;
    }
    ss = reinterpret_cast<const char*>(s);
    ts = t;
}

}  // namespace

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
    DecodeBytes(ss, se, ts, te, lastErr, lineCnt, charCnt, [](uchar b) { return uint32_t(b); });
    return 0;
}

CharSetCvt* CharSetCvtUTF8to8859_1::Duplicate() const { return new CharSetCvtUTF8to8859_1; }

CharSetCvt* CharSetCvtUTF8to8859_1::Reversed() const { return new CharSetCvt8859_1toUTF8; }

int CharSetCvtUTF8to8859_1::ConvertStep(const char*& ss, const char* se, char*& ts, char* te)
{
    EncodeBytes(ss, se, ts, te, lastErr, lineCnt, charCnt, streamStart,
                [](uint32_t v) { return v <= 0xFF ? uint16_t(v) : kMissing; });
    return 0;
}

// --- table code pages ---

CharSetCvt* CharSetCvtSimpletoUTF8::Duplicate() const
{
    return new CharSetCvtSimpletoUTF8(static_cast<int>(table - SimpleCharSetTables));
}

CharSetCvt* CharSetCvtSimpletoUTF8::Reversed() const
{
    return new CharSetCvtUTF8toSimple(static_cast<int>(table - SimpleCharSetTables));
}

int CharSetCvtSimpletoUTF8::ConvertStep(const char*& ss, const char* se, char*& ts, char* te)
{
    const SimpleCharSetTable* tab = table;
    DecodeBytes(ss, se, ts, te, lastErr, lineCnt, charCnt, [tab](uchar b) {
        return b < tab->firstByte ? uint32_t(kMissing) : uint32_t(tab->forward[b - tab->firstByte]);
    });
    return 0;
}

CharSetCvt* CharSetCvtUTF8toSimple::Duplicate() const { return new CharSetCvtUTF8toSimple(Index()); }

CharSetCvt* CharSetCvtUTF8toSimple::Reversed() const { return new CharSetCvtSimpletoUTF8(Index()); }

int CharSetCvtUTF8toSimple::ConvertStep(const char*& ss, const char* se, char*& ts, char* te)
{
    const SimpleCharSetTable* tab = table;
    EncodeBytes(ss, se, ts, te, lastErr, lineCnt, charCnt, streamStart, [tab](uint32_t v) {
        return CharSetCvt::TableLookup(static_cast<uint16_t>(v), tab->reverse, tab->reverseCount, kMissing);
    });
    return 0;
}
