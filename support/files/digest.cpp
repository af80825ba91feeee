/*
 * Feeds bytes to an OpenSSL digest context and hands the result back as raw bytes or hexadecimal
 * text. The constructor looks the algorithm up by name and leaves either a ready context or a null
 * one. The later steps test that pointer, so a failed set-up makes them skip their OpenSSL calls.
 */
#include "support/files/digest.h"

#include <openssl/evp.h>

#include <cstring>

#include "support/base/strutil.h"

namespace {

// The algorithm of a name, fetched once for the process: a fetch searches
// the providers under a lock, which a digest per small file would pay each
// time. Null when the name has none.
const EVP_MD* Algorithm(const char* name)
{
    // The first call fetches these three together, whichever name it asks for; C++ makes the
    // initialisation of local statics thread-safe.
    static const EVP_MD* const md5 = EVP_MD_fetch(nullptr, "MD5", nullptr);
    static const EVP_MD* const sha1 = EVP_MD_fetch(nullptr, "SHA1", nullptr);
    static const EVP_MD* const sha256 = EVP_MD_fetch(nullptr, "SHA256", nullptr);
    if (!std::strcmp(name, "MD5"))
        return md5;
    if (!std::strcmp(name, "SHA1"))
        return sha1;
    if (!std::strcmp(name, "SHA256"))
        return sha256;
    return nullptr;
}

}  // namespace

EvpDigest::EvpDigest(const char* name)
{
    const EVP_MD* md = Algorithm(name);
    if (!md)
        return;
    context = EVP_MD_CTX_new();
    // A context that cannot be initialised is dropped, so a non-null one is ready for data.
    if (context && EVP_DigestInit_ex(context, md, nullptr) != 1) {
        EVP_MD_CTX_free(context);
        context = nullptr;
    }
}

EvpDigest::~EvpDigest() { EVP_MD_CTX_free(context); }

void EvpDigest::Update(const char* bytes, int length)
{
    if (context && length > 0)
        EVP_DigestUpdate(context, bytes, static_cast<size_t>(length));
}

void EvpDigest::FinalBytes(unsigned char* out, int size)
{
    // The zeroes stay when the digest is longer than size: 32 bytes asked for with size 20 are
    // left out whole, not cut.
    for (int i = 0; i < size; ++i)
        out[i] = 0;
    if (!context)
        return;
    unsigned char md[EVP_MAX_MD_SIZE];
    unsigned int n = 0;
    if (EVP_DigestFinal_ex(context, md, &n) == 1 && n <= static_cast<unsigned>(size))
        for (unsigned i = 0; i < n; ++i)
            out[i] = md[i];
}

void EvpDigest::ToHexLower(const unsigned char* digest, int size, StrBuf& out)
{
    out.Clear();
    StrUtil::BytesToHexLower(digest, size, out);
}

const char* MD5::Final(StrBuf& out)
{
    out.Clear();
    if (!context)
        return nullptr;
    unsigned char md[EVP_MAX_MD_SIZE];
    unsigned int n = 0;
    EVP_DigestFinal_ex(context, md, &n);
    return StrUtil::BytesToHex(md, static_cast<int>(n), out);
}
