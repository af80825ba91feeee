// Secrets (passwords, tickets, answers typed at a prompt) are overwritten
// before their memory goes back to the heap, so that no copy outlives its
// use.
#pragma once

#include <cstddef>
#include <utility>

#include "support/base/strbuf.h"

// Overwrites count bytes at text with zeros in a way the compiler keeps.
void WipeBytes(void* text, std::size_t count);
// Overwrites a buffer's bytes (its whole allocation) and empties it.
void WipeText(StrBuf& text);

// A StrBuf that holds a secret: its bytes are wiped whenever it is set
// again, cleared or destroyed. Appending is not offered, as growing would
// free the old bytes unwiped; build the text elsewhere and Set it.
class SecretBuf : public StrBuf {
public:
    SecretBuf() = default;
    explicit SecretBuf(const StrPtr& s) { Set(s); }
    SecretBuf(const SecretBuf& s) : StrBuf() { Set(s); }
    SecretBuf(SecretBuf&& s) noexcept = default;
    ~SecretBuf() { WipeText(*this); }

    SecretBuf& operator=(const SecretBuf& s)
    {
        Set(s);
        return *this;
    }
    SecretBuf& operator=(const StrPtr& s)
    {
        Set(s);
        return *this;
    }
    SecretBuf& operator=(SecretBuf&& s) noexcept
    {
        WipeText(*this);
        StrBuf::operator=(std::move(s));
        return *this;
    }

    void Set(const char* s, int n);
    void Set(const StrPtr& s) { Set(s.Text(), s.Length()); }
    void Set(const char* s);
    void Clear() { WipeText(*this); }

    template <typename... A>
    void Append(A&&...) = delete;
    template <typename A>
    SecretBuf& operator<<(A&&) = delete;
    char* Alloc(unsigned) = delete;
};
