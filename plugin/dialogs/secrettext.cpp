#include "plugin/dialogs/secrettext.h"

#include "support/base/strbuf.h"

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
    text.Clear();
}
