// The byte trace of one direction of a link (net debug level 5). It shows
// frame headers, variable names and lengths, and the value of "func" only:
// whether a value is a secret (a ticket in "data", a prompt's answer, a
// challenge's answer) depends on the message's function, which may come
// after it. Frames are followed across chunks; bytes that cannot be placed
// in a frame (a malformed frame, or once the stream is compressed) are all
// hidden.
#pragma once

#include <cstdint>

#include "support/base/strbuf.h"

class NetByteTrace {
public:
    // Prints the bytes from..to as moved in the direction `what`.
    void Trace(const char* what, const char* from, const char* to, bool compressed);

private:
    enum class Part { Header, Name, Length, Value, ValueEnd, Lost };

    // Hides in place the bytes that must not be shown, moving through the frames.
    void Mask(char* p, int n);
    void Step(char& c);
    void HeaderByte(unsigned char c);
    void NameByte(unsigned char c);
    void LengthByte(unsigned char c);

    Part part = Part::Header;
    unsigned char gathered[5] = {};  // header or length bytes read so far
    int got = 0;
    uint32_t bodyLeft = 0;   // bytes of the frame's body not yet seen
    uint32_t valueLeft = 0;  // bytes of the current value not yet seen
    StrBuf name;             // of the current variable
    bool showValue = false;
};
