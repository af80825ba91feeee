// Secrets typed by the user (passwords) are overwritten before their memory
// goes back to the heap, so that no copy outlives its use.
#pragma once

#include <cstddef>

class StrBuf;

// Overwrites count bytes at text with zeros in a way the compiler keeps.
void WipeBytes(void* text, std::size_t count);
// Overwrites a buffer's bytes (its whole allocation) and empties it.
void WipeText(StrBuf& text);
