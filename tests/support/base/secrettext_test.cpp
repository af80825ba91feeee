#include <gtest/gtest.h>

#include <string>

#include "support/base/secrettext.h"

namespace {

// Every byte of an allocation that Clear and a fitting Set keep (so that it
// can still be read) from `from` to its end is zero.
void ExpectZeros(const char* bytes, unsigned from, unsigned size)
{
    for (unsigned i = from; i < size; ++i)
        ASSERT_EQ(bytes[i], 0) << "byte " << i;
}

TEST(SecretText, WipedSecretsLeaveZerosInTheirBuffer)
{
    StrBuf secret;
    secret.Set("hunter2-hunter2");
    const char* bytes = secret.Text();
    unsigned size = secret.Size();
    WipeText(secret);
    EXPECT_EQ(secret.Length(), 0);
    ExpectZeros(bytes, 0, size);
}

TEST(SecretText, SecretBufWipesWhatItReplacesOrClears)
{
    SecretBuf secret;
    secret.Set("hunter2-hunter2");
    const char* bytes = secret.Text();
    const unsigned size = secret.Size();

    secret.Set("abc");  // fits: the same allocation, the old tail wiped
    ASSERT_EQ(secret.Text(), bytes);
    EXPECT_EQ(std::string(secret.Text(), secret.Length()), "abc");
    ExpectZeros(bytes, 4, size);

    secret = StrView("hunter2-hunter2");
    secret.Set(secret.Text() + 8, 7);  // a source inside itself is copied out first
    EXPECT_EQ(std::string(secret.Text(), secret.Length()), "hunter2");
    ExpectZeros(secret.Text(), 8, secret.Size());

    secret.Clear();
    EXPECT_EQ(secret.Length(), 0);
    ExpectZeros(secret.Text(), 0, secret.Size());
}

}  // namespace
