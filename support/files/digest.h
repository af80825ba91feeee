// MD5, SHA-1 and SHA-256 through OpenSSL's EVP interface. Each object is used
// once: construct, Update, Final. When the system lacks a digest, every call
// does nothing.
#pragma once

#include "support/base/strbuf.h"

struct evp_md_ctx_st;

// The digest context shared by the three kinds.
class EvpDigest {
public:
    EvpDigest(const EvpDigest&) = delete;
    EvpDigest& operator=(const EvpDigest&) = delete;

    void Update(const StrPtr& text) { Update(text.Text(), text.Length()); }
    void Update(const char* bytes, int length);

protected:
    explicit EvpDigest(const char* name);
    ~EvpDigest();
    // Zeroes size bytes, then copies the digest when it fits.
    void FinalBytes(unsigned char* out, int size);
    static void ToHexLower(const unsigned char* digest, int size, StrBuf& out);

    evp_md_ctx_st* context = nullptr;
};

class MD5 : public EvpDigest {
public:
    MD5() : EvpDigest("MD5") {}

    void Update(const StrPtr& text) { Update(text.Text(), text.Length()); }
    void Update(const char* bytes, int length)
    {
        EvpDigest::Update(bytes, length);
        byteCount += length;
    }
    // Upper-case hexadecimal digest into out (cleared first); null when the
    // digest is unavailable.
    const char* Final(StrBuf& out);

private:
    int64_t byteCount = 0;
};

class Sha1Digest : public EvpDigest {
public:
    static constexpr int Size = 20;
    Sha1Digest() : EvpDigest("SHA1") {}
    void Final(unsigned char digest[Size]) { FinalBytes(digest, Size); }
    // Lower-case hexadecimal; out is cleared first.
    static void ToHex(const unsigned char digest[Size], StrBuf& out) { ToHexLower(digest, Size, out); }
};

class Sha256Digest : public EvpDigest {
public:
    static constexpr int Size = 32;
    Sha256Digest() : EvpDigest("SHA256") {}
    void Final(unsigned char digest[Size]) { FinalBytes(digest, Size); }
    static void ToHex(const unsigned char digest[Size], StrBuf& out) { ToHexLower(digest, Size, out); }
};
