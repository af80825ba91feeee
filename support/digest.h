// MD5, SHA-1 and SHA-256 through OpenSSL's EVP interface. Each object is used
// once: construct, Update, Final.
#pragma once

#include "support/strbuf.h"

struct evp_md_ctx_st;

class MD5 {
public:
    MD5();
    ~MD5();
    MD5(const MD5&) = delete;
    MD5& operator=(const MD5&) = delete;

    void Update(const StrPtr& text) { Update(text.Text(), text.Length()); }
    void Update(const char* bytes, int length);
    // Upper-case hexadecimal digest into out; null when unavailable.
    const char* Final(StrBuf& out);

private:
    evp_md_ctx_st* context = nullptr;
    int64_t byteCount = 0;
};

class Sha1Digest {
public:
    static constexpr int Size = 20;
    Sha1Digest();
    ~Sha1Digest();
    Sha1Digest(const Sha1Digest&) = delete;
    Sha1Digest& operator=(const Sha1Digest&) = delete;

    void Update(const StrPtr& text);
    void Final(unsigned char digest[Size]);
    // Lower-case hexadecimal; out is cleared first.
    static void ToHex(const unsigned char digest[Size], StrBuf& out);

private:
    evp_md_ctx_st* context = nullptr;
};

class Sha256Digest {
public:
    static constexpr int Size = 32;
    Sha256Digest();
    ~Sha256Digest();
    Sha256Digest(const Sha256Digest&) = delete;
    Sha256Digest& operator=(const Sha256Digest&) = delete;

    void Update(const StrPtr& text);
    void Final(unsigned char digest[Size]);
    static void ToHex(const unsigned char digest[Size], StrBuf& out);

private:
    evp_md_ctx_st* context = nullptr;
};
