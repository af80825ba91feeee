// Per-user data protection: round trips, entropy, and altered blobs.
#include <gtest/gtest.h>

#include <string>

#include "platform/win32/dpapi.h"
#include "tests/win32/conformance.h"

namespace {

// Owns the buffer that the DPAPI calls allocate for their output and that the caller must release
// with LocalFree. It starts null, so nothing is freed when a call fails before filling it.
struct Blob {
    DATA_BLOB blob = {0, nullptr};
    ~Blob()
    {
        if (blob.pbData)
            LocalFree(blob.pbData);
    }
};

// Points into the string without copying, so the string must outlive the blob and keep its size.
DATA_BLOB Of(std::string& s) { return DATA_BLOB{DWORD(s.size()), reinterpret_cast<BYTE*>(&s[0])}; }

TEST(Dpapi, RoundTripsWithAndWithoutEntropy)
{
    // Ordinary text, a single NUL and 3000 bytes: the length counts, not a terminator.
    for (std::string secret : {std::string("ticket 0123456789ABCDEF"), std::string(1, '\0'), std::string(3000, 'x')}) {
        for (bool withEntropy : {false, true}) {
            std::string salt = "entropy";
            DATA_BLOB in = Of(secret), entropy = Of(salt);
            Blob sealed, opened;
            ASSERT_TRUE(CryptProtectData(&in, WIDE("conformance"), withEntropy ? &entropy : nullptr, nullptr, nullptr,
                                         CRYPTPROTECT_UI_FORBIDDEN, &sealed.blob))
                << GetLastError();
            const std::string sealedText(reinterpret_cast<char*>(sealed.blob.pbData), sealed.blob.cbData);
            // A lone zero byte may well occur in the sealed blob by chance, so the search says
            // something only for longer secrets.
            if (secret.size() > 1) {
                EXPECT_EQ(sealedText.find(secret), std::string::npos);  // not in the clear
            }
            ASSERT_TRUE(CryptUnprotectData(&sealed.blob, nullptr, withEntropy ? &entropy : nullptr, nullptr, nullptr,
                                           CRYPTPROTECT_UI_FORBIDDEN, &opened.blob))
                << GetLastError();
            EXPECT_EQ(std::string(reinterpret_cast<char*>(opened.blob.pbData), opened.blob.cbData), secret);
        }
    }
}

TEST(Dpapi, OtherEntropyOrAnAlteredBlobFails)
{
    // The wrong entropy differs from the right one in the case of one letter.
    std::string secret = "password", salt = "entropy", other = "Entropy";
    DATA_BLOB in = Of(secret), entropy = Of(salt), wrong = Of(other);
    Blob sealed;
    ASSERT_TRUE(CryptProtectData(&in, nullptr, &entropy, nullptr, nullptr, CRYPTPROTECT_UI_FORBIDDEN, &sealed.blob));
    // Leaving the entropy out has to fail just as a wrong one does.
    for (DATA_BLOB* e : {&wrong, static_cast<DATA_BLOB*>(nullptr)}) {
        Blob opened;
        EXPECT_FALSE(CryptUnprotectData(&sealed.blob, nullptr, e, nullptr, nullptr, CRYPTPROTECT_UI_FORBIDDEN,
                                        &opened.blob));
        EXPECT_EQ(GetLastError(), ERROR_INVALID_DATA);
    }
    // One flipped bit in the last byte is enough. The right entropy is passed below, so the
    // alteration alone causes the failure.
    sealed.blob.pbData[sealed.blob.cbData - 1] ^= 1;
    Blob opened;
    EXPECT_FALSE(CryptUnprotectData(&sealed.blob, nullptr, &entropy, nullptr, nullptr, CRYPTPROTECT_UI_FORBIDDEN,
                                    &opened.blob));
}

}  // namespace
