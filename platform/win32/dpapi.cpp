/*
 * Seals a caller's bytes with AES-256-GCM under a key kept in a file, and opens them again. Both
 * calls get the key from UserKey, which makes the file when it is missing, and both build the
 * associated data with Aad, so a blob opens only with the entropy it was sealed with. A blob is
 * the magic, a 12-byte IV, the ciphertext and a 16-byte tag; the ciphertext covers a
 * length-prefixed description and then the data. Results are handed out in LocalAlloc memory,
 * which the caller releases with LocalFree.
 */
#include "platform/win32/dpapi.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <memory>
#include <mutex>
#include <openssl/evp.h>
#include <openssl/rand.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/win32/registry.h"
#include "platform/win32/unicode.h"

namespace {

constexpr char kMagic[4] = {'T', 'D', 'P', '1'};
constexpr int kKeyLen = 32, kIvLen = 12, kTagLen = 16;

std::string KeyFile()
{
    std::string reg = platform::RegistryFile();
    std::size_t slash = reg.rfind('/');
    return (slash == std::string::npos ? std::string(".") : reg.substr(0, slash)) + "/dpapi.key";
}

// False for a missing file, for a symbolic link as the last component (O_NOFOLLOW) and for a file
// shorter than the key.
bool ReadKey(const std::string& path, unsigned char* key)
{
    int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0)
        return false;
    ssize_t n = ::read(fd, key, kKeyLen);
    ::close(fd);
    return n == kKeyLen;
}

// Loads the user's key, creating it on first use. The key is written to a
// private temporary file and linked into place, so a concurrent creator
// either wins or reads the complete key of the winner.
bool UserKey(unsigned char* key)
{
    // The mutex orders the threads of this process; other processes are dealt with by the link
    // step below.
    static std::mutex lock;
    std::lock_guard<std::mutex> g(lock);
    std::string path = KeyFile();
    if (ReadKey(path, key))
        return true;
    std::string dir = path.substr(0, path.rfind('/'));
    // Creates each parent in turn: "/a/b" makes "/a", then "/a/b". Results are ignored because the
    // directories usually exist; one that could not be made shows up when mkstemp fails.
    for (std::size_t i = 1; i <= dir.size(); ++i)
        if (i == dir.size() || dir[i] == '/')
            ::mkdir(dir.substr(0, i).c_str(), 0700);
    unsigned char fresh[kKeyLen];
    if (RAND_bytes(fresh, kKeyLen) != 1)
        return false;
    std::string tmp = path + ".XXXXXX";
    int fd = ::mkstemp(tmp.data());  // created 0600
    if (fd < 0)
        return false;
    // Synced before it is linked, so the final name never stands for a key that is only partly
    // written.
    bool ok = ::write(fd, fresh, kKeyLen) == kKeyLen && ::fsync(fd) == 0;
    ::close(fd);
    // link does not replace an existing file. EEXIST means another creator was first, which is no
    // failure: the read below then returns that creator's key, and the fresh one is dropped.
    if (ok && ::link(tmp.c_str(), path.c_str()) != 0 && errno != EEXIST)
        ok = false;
    ::unlink(tmp.c_str());
    return ok && ReadKey(path, key);
}

// Frees the context on every return path; callers test ctx for null before using it.
struct CipherCtx {
    EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
    ~CipherCtx() { EVP_CIPHER_CTX_free(ctx); }
};

// Null entropy and entropy of zero length give the same associated data, the magic alone.
std::string Aad(const DATA_BLOB* entropy)
{
    std::string aad(kMagic, sizeof kMagic);
    if (entropy && entropy->cbData)
        aad.append(reinterpret_cast<const char*>(entropy->pbData), entropy->cbData);
    return aad;
}

BOOL Fail(DWORD code)
{
    SetLastError(code);
    return FALSE;
}

bool Output(DATA_BLOB* out, const std::string& bytes)
{
    // At least one byte is asked for, so an empty result still has a non-null pointer and null
    // means only that memory ran out.
    out->pbData = static_cast<BYTE*>(LocalAlloc(0, bytes.size() ? bytes.size() : 1));
    if (!out->pbData)
        return false;
    std::memcpy(out->pbData, bytes.data(), bytes.size());
    out->cbData = static_cast<DWORD>(bytes.size());
    return true;
}

}  // namespace

// The memory comes back zeroed, and CryptUnprotectData relies on that for the end of its
// description string.
HLOCAL LocalAlloc(UINT, std::size_t bytes) { return std::calloc(1, bytes); }

HLOCAL LocalFree(HLOCAL mem)
{
    std::free(mem);
    return nullptr;
}

BOOL CryptProtectData(DATA_BLOB* in, LPCWSTR description, DATA_BLOB* entropy, void*, void*, DWORD, DATA_BLOB* out)
{
    if (!in || !out || (in->cbData && !in->pbData))
        return Fail(ERROR_INVALID_PARAMETER);
    // The IV is drawn anew for each call, as GCM must not see the same IV twice under one key;
    // equal inputs therefore give different blobs.
    unsigned char key[kKeyLen], iv[kIvLen], tag[kTagLen];
    if (!UserKey(key) || RAND_bytes(iv, kIvLen) != 1)
        return Fail(ERROR_ACCESS_DENIED);

    // Plaintext: the description's length and UTF-8 text, then the data.
    std::string desc = description ? platform::Utf16ToUtf8(std::u16string_view(description, platform::WideLength(description)))
                                   : std::string();
    // The length takes four bytes, lowest first: a description of 300 bytes is written as 2C 01 00
    // 00. No description is stored as length 0.
    std::string plain(4, '\0');
    for (int i = 0; i < 4; ++i)
        plain[i] = static_cast<char>((desc.size() >> (8 * i)) & 0xFF);
    plain += desc;
    plain.append(reinterpret_cast<const char*>(in->pbData), in->cbData);

    std::string aad = Aad(entropy);
    std::string sealed(plain.size(), '\0');
    CipherCtx c;
    int len = 0, fin = 0;
    // An update with a null output feeds associated data and must come before the plaintext; the
    // second update overwrites len with the ciphertext's length.
    bool ok = c.ctx && EVP_EncryptInit_ex(c.ctx, EVP_aes_256_gcm(), nullptr, key, iv) == 1 &&
              EVP_EncryptUpdate(c.ctx, nullptr, &len, reinterpret_cast<const unsigned char*>(aad.data()),
                                static_cast<int>(aad.size())) == 1 &&
              EVP_EncryptUpdate(c.ctx, reinterpret_cast<unsigned char*>(sealed.data()), &len,
                                reinterpret_cast<const unsigned char*>(plain.data()), static_cast<int>(plain.size())) == 1 &&
              EVP_EncryptFinal_ex(c.ctx, reinterpret_cast<unsigned char*>(sealed.data()) + len, &fin) == 1 &&
              EVP_CIPHER_CTX_ctrl(c.ctx, EVP_CTRL_GCM_GET_TAG, kTagLen, tag) == 1;
    OPENSSL_cleanse(key, sizeof key);
    OPENSSL_cleanse(plain.data(), plain.size());
    if (!ok)
        return Fail(ERROR_INVALID_DATA);

    std::string blob(kMagic, sizeof kMagic);
    blob.append(reinterpret_cast<char*>(iv), kIvLen);
    blob += sealed;
    blob.append(reinterpret_cast<char*>(tag), kTagLen);
    if (!Output(out, blob))
        return Fail(ERROR_NOT_ENOUGH_MEMORY);
    return TRUE;
}

BOOL CryptUnprotectData(DATA_BLOB* in, LPWSTR* description, DATA_BLOB* entropy, void*, void*, DWORD, DATA_BLOB* out)
{
    if (!in || !out || (in->cbData && !in->pbData))
        return Fail(ERROR_INVALID_PARAMETER);
    // The overhead is 4 + 12 + 16 = 32 bytes, and the sealed part holds at least the four length
    // bytes, so a blob under 36 bytes is refused before any offset is used.
    const std::size_t overhead = sizeof kMagic + kIvLen + kTagLen;
    if (in->cbData < overhead + 4 || std::memcmp(in->pbData, kMagic, sizeof kMagic) != 0)
        return Fail(ERROR_INVALID_DATA);
    unsigned char key[kKeyLen];
    if (!UserKey(key))
        return Fail(ERROR_ACCESS_DENIED);

    const unsigned char* iv = in->pbData + sizeof kMagic;
    const unsigned char* sealed = iv + kIvLen;
    std::size_t sealedLen = in->cbData - overhead;
    unsigned char tag[kTagLen];
    std::memcpy(tag, sealed + sealedLen, kTagLen);
    std::string aad = Aad(entropy);
    std::string plain(sealedLen, '\0');
    CipherCtx c;
    int len = 0, fin = 0;
    // The tag has to be set before the final call, which compares it. Until that succeeds the
    // decrypted bytes are unverified, so plain is parsed only after the check of ok.
    bool ok = c.ctx && EVP_DecryptInit_ex(c.ctx, EVP_aes_256_gcm(), nullptr, key, iv) == 1 &&
              EVP_DecryptUpdate(c.ctx, nullptr, &len, reinterpret_cast<const unsigned char*>(aad.data()),
                                static_cast<int>(aad.size())) == 1 &&
              EVP_DecryptUpdate(c.ctx, reinterpret_cast<unsigned char*>(plain.data()), &len, sealed,
                                static_cast<int>(sealedLen)) == 1 &&
              EVP_CIPHER_CTX_ctrl(c.ctx, EVP_CTRL_GCM_SET_TAG, kTagLen, tag) == 1 &&
              EVP_DecryptFinal_ex(c.ctx, reinterpret_cast<unsigned char*>(plain.data()) + len, &fin) == 1;
    OPENSSL_cleanse(key, sizeof key);
    if (!ok)
        return Fail(ERROR_INVALID_DATA);

    std::size_t descLen = 0;
    for (int i = 0; i < 4; ++i)
        descLen |= static_cast<std::size_t>(static_cast<unsigned char>(plain[i])) << (8 * i);
    // plain has at least four bytes here, so the subtraction cannot wrap; comparing this way also
    // avoids adding to a length read from the blob.
    if (descLen > plain.size() - 4)
        return Fail(ERROR_INVALID_DATA);
    if (description) {
        std::u16string w = platform::Utf8ToUtf16(std::string_view(plain).substr(4, descLen));
        auto* d = static_cast<WCHAR*>(LocalAlloc(0, (w.size() + 1) * sizeof(WCHAR)));
        if (!d)
            return Fail(ERROR_NOT_ENOUGH_MEMORY);
        // Only the text is copied; the extra WCHAR stays zero from LocalAlloc and ends the string.
        std::memcpy(d, w.data(), w.size() * sizeof(WCHAR));
        *description = d;
    }
    bool written = Output(out, plain.substr(4 + descLen));
    OPENSSL_cleanse(plain.data(), plain.size());
    if (!written)
        return Fail(ERROR_NOT_ENOUGH_MEMORY);
    return TRUE;
}
