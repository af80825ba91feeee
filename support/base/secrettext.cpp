#include "support/base/secrettext.h"

#include <cstring>

void WipeBytes(void* text, std::size_t count)
{
    // Volatile stores: an overwrite just before a free is otherwise a dead
    // store that the optimiser may drop.
    volatile unsigned char* bytes = static_cast<volatile unsigned char*>(text);
    for (std::size_t i = 0; i < count; ++i)
        bytes[i] = 0;
}

void WipeText(StrBuf& text)
{
    if (text.Size())
        WipeBytes(text.Text(), text.Size());
    text.StrBuf::Clear();
}

void SecretBuf::Set(const char* s, int n)
{
    if (s == Text() && n == Length())
        return;
    // A source inside this buffer is copied out before the buffer is wiped.
    const bool inside = Size() && s >= Text() && s < Text() + Size();
    StrBuf copy;
    if (inside) {
        copy.Set(s, n);
        s = copy.Text();
    }
    // Wiped first: a longer text moves to a new allocation and frees this one.
    WipeText(*this);
    StrBuf::Set(s, n);
    if (inside)
        WipeText(copy);
}

void SecretBuf::Set(const char* s)
{
    Set(s, static_cast<int>(std::strlen(s)));
}
