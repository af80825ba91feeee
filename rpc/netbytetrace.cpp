/*
 * Writes traced network bytes as one line of debug text, with printable ASCII as it is and other
 * bytes as hex like <0a>. A copy of the bytes runs through a state machine that follows the
 * message frames, a five-byte header and then name, length, value and a closing NUL, and stars out
 * values whose name is not "func". The state lives in the object, so calls must pass the stream in
 * order, and a frame may be split between them.
 */
#include "rpc/netbytetrace.h"

#include "support/base/debug.h"

namespace {

// Names are short printable words; anything else means the trace lost the frames.
constexpr int kLongestName = 128;

bool NameChar(unsigned char c)
{
    return c > 0x20 && c < 0x7F;
}

}  // namespace

void NetByteTrace::Trace(const char* what, const char* from, const char* to, bool compressed)
{
    // Compressed bytes show no frames, and no state leads out of Lost, so this stream is starred
    // from now on.
    if (compressed)
        part = Part::Lost;
    StrBuf work;
    work.Set(from, static_cast<int>(to - from));
    Mask(work.Text(), work.Length());

    StrBuf line;
    for (const char* p = work.Text(); p < work.End(); ++p) {
        const unsigned char c = static_cast<unsigned char>(*p);
        if (c >= 0x20 && c < 0x7F) {
            line.AppendChar(static_cast<char>(c));
        } else {
            static const char hex[] = "0123456789abcdef";
            const char esc[4] = {'<', hex[c >> 4], hex[c & 15], '>'};
            line.Append(esc, 4);
        }
    }
    line.Terminate();
    DebugOutput::Printf("NetBuffer %s %d: %s\n", what, static_cast<int>(to - from), line.Text());
}

void NetByteTrace::Mask(char* p, int n)
{
    for (int i = 0; i < n; ++i)
        Step(p[i]);
}

void NetByteTrace::Step(char& c)
{
    const unsigned char u = static_cast<unsigned char>(c);
    switch (part) {
    case Part::Header:
        HeaderByte(u);
        return;
    case Part::Name:
        NameByte(u);
        return;
    case Part::Length:
        LengthByte(u);
        return;
    case Part::Value:
        if (!showValue)
            c = '*';
        --bodyLeft;
        if (!--valueLeft)
            part = Part::ValueEnd;
        return;
    case Part::ValueEnd:
        --bodyLeft;
        // A value must end in NUL; after it, body bytes still left mean another name, and none
        // left mean a new header.
        part = u ? Part::Lost : bodyLeft ? Part::Name : Part::Header;
        name.Clear();
        return;
    case Part::Lost:
        c = '*';
        return;
    }
}

void NetByteTrace::HeaderByte(unsigned char c)
{
    gathered[got++] = c;
    if (got < 5)
        return;
    got = 0;
    const uint32_t length = uint32_t(gathered[1]) | uint32_t(gathered[2]) << 8 | uint32_t(gathered[3]) << 16 |
                            uint32_t(gathered[4]) << 24;
    // The first byte is the XOR of the four length bytes: a length of 300 is 2c 01 00 00 and needs
    // 2d. A length of 0 is refused.
    const bool sound = gathered[0] == (gathered[1] ^ gathered[2] ^ gathered[3] ^ gathered[4]) && length;
    bodyLeft = length;
    name.Clear();
    part = sound ? Part::Name : Part::Lost;
}

void NetByteTrace::NameByte(unsigned char c)
{
    --bodyLeft;
    if (!c) {
        part = bodyLeft >= 5 ? Part::Length : Part::Lost;  // a length and the value's NUL must follow
        return;
    }
    if (!NameChar(c) || name.Length() >= kLongestName || !bodyLeft) {
        part = Part::Lost;
        return;
    }
    name.AppendChar(static_cast<char>(c));
}

void NetByteTrace::LengthByte(unsigned char c)
{
    --bodyLeft;
    gathered[got++] = c;
    if (got < 4)
        return;
    got = 0;
    valueLeft = uint32_t(gathered[0]) | uint32_t(gathered[1]) << 8 | uint32_t(gathered[2]) << 16 |
                uint32_t(gathered[3]) << 24;
    if (valueLeft >= bodyLeft) {
        part = Part::Lost;  // no room for the value and its NUL
        return;
    }
    showValue = name == StrView("func");
    // An empty value skips the Value state, where counting down from 0 would wrap.
    part = valueLeft ? Part::Value : Part::ValueEnd;
}
