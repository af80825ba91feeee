/*
 * Wraps one OpenSSL digest context per object: the constructor prepares it, Update feeds it, Final
 * takes the result once and the destructor frees it. When an algorithm cannot be had the context
 * stays null, and the later steps allow for that: updates do nothing, MD5 gives null and the SHA
 * classes give zeroes.
 */
#include "support/digest.h"

#include <openssl/evp.h>

#include "support/strutil.h"

namespace {

EVP_MD_CTX* NewContext(const char* name)
{
    EVP_MD* md = EVP_MD_fetch(nullptr, name, nullptr);
    if (!md)
        return nullptr;
    EVP_MD_CTX* ctx = EVP_MD_CTX_new();
    if (ctx && EVP_DigestInit_ex(ctx, md, nullptr) != 1) {
        EVP_MD_CTX_free(ctx);
        ctx = nullptr;
    }
    EVP_MD_free(md);  // the context keeps its own reference
    return ctx;
}

void Feed(EVP_MD_CTX* ctx, const char* bytes, int length)
{
    // The test keeps a negative length from becoming a huge size_t in the cast.
    if (ctx && length > 0)
        EVP_DigestUpdate(ctx, bytes, static_cast<size_t>(length));
}

// Zeroes the output, then copies the digest when it has exactly that size.
void Finish(EVP_MD_CTX* ctx, unsigned char* out, int size)
{
    for (int i = 0; i < size; ++i)
        out[i] = 0;
    if (!ctx)
        return;
    // Sized for the largest digest, since the call writes the full digest whatever size the caller
    // has.
    unsigned char md[EVP_MAX_MD_SIZE];
    unsigned int n = 0;
    // A digest longer than the output is dropped rather than cut.
    if (EVP_DigestFinal_ex(ctx, md, &n) == 1 && n <= static_cast<unsigned>(size))
        for (unsigned i = 0; i < n; ++i)
            out[i] = md[i];
}

}  // namespace

MD5::MD5() : context(NewContext("MD5")) {}

MD5::~MD5() { EVP_MD_CTX_free(context); }

void MD5::Update(const char* bytes, int length)
{
    Feed(context, bytes, length);
    byteCount += length;
}

const char* MD5::Final(StrBuf& out)
{
    out.Clear();
    if (!context)
        return nullptr;
    unsigned char md[EVP_MAX_MD_SIZE];
    unsigned int n = 0;
    EVP_DigestFinal_ex(context, md, &n);
    StrUtil::BytesToHex(md, static_cast<int>(n), out);
    // The text belongs to out and lasts only until out changes.
    return out.Text();
}

Sha1Digest::Sha1Digest() : context(NewContext("SHA1")) {}

Sha1Digest::~Sha1Digest() { EVP_MD_CTX_free(context); }

void Sha1Digest::Update(const StrPtr& text) { Feed(context, text.Text(), text.Length()); }

void Sha1Digest::Final(unsigned char digest[Size]) { Finish(context, digest, Size); }

void Sha1Digest::ToHex(const unsigned char digest[Size], StrBuf& out)
{
    out.Clear();
    // 20 bytes become 40 characters.
    StrUtil::BytesToHexLower(digest, Size, out);
}

Sha256Digest::Sha256Digest() : context(NewContext("SHA256")) {}

Sha256Digest::~Sha256Digest() { EVP_MD_CTX_free(context); }

void Sha256Digest::Update(const StrPtr& text) { Feed(context, text.Text(), text.Length()); }

void Sha256Digest::Final(unsigned char digest[Size]) { Finish(context, digest, Size); }

void Sha256Digest::ToHex(const unsigned char digest[Size], StrBuf& out)
{
    out.Clear();
    StrUtil::BytesToHexLower(digest, Size, out);
}
