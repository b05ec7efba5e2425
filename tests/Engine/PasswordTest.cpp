// bcrypt password hashes and SHA-256 digests.
#include <gtest/gtest.h>

#include <crypt.h>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "Engine/MemoryStream.h"
#include "Engine/Password.h"
#include "Engine/SHA256.h"

using namespace Corvane3D;

namespace {

// The published bcrypt reference vector, cost 5, in the stored form.
const char* const REFERENCE = "b$2a$05$CCCCCCCCCCCCCCCCCCCCC.E5YPO9kmyuRGyh0XouQYb4YMJKvyOeW";

std::string Hex(const uint8_t rgDigest[SHA256_DIGEST_SIZE])
{
    char szHex[SHA256_HEX_SIZE];
    SHA256ToHex(rgDigest, szHex);
    return szHex;
}

} // namespace

TEST(Password, ReferenceVectorVerifies)
{
    EXPECT_TRUE(VerifyPassword("U*U", REFERENCE));
    EXPECT_FALSE(VerifyPassword("U*u", REFERENCE));
    EXPECT_FALSE(VerifyPassword("U*U ", REFERENCE));
    EXPECT_FALSE(VerifyPassword("", REFERENCE));
    EXPECT_FALSE(VerifyPassword(nullptr, REFERENCE));
}

TEST(Password, HashesDifferAndBothVerify)
{
    char szFirst[PASSWORD_HASH_SIZE];
    char szSecond[PASSWORD_HASH_SIZE];
    size_t firstLength = 0;
    size_t secondLength = 0;
    ASSERT_TRUE(HashPassword("hunter2", szFirst, firstLength));
    ASSERT_TRUE(HashPassword("hunter2", szSecond, secondLength));

    EXPECT_EQ(firstLength, 61u);
    EXPECT_EQ(std::strlen(szFirst), firstLength);
    EXPECT_EQ(std::string(szFirst, 8), "b$2a$10$");
    EXPECT_EQ(secondLength, 61u);
    EXPECT_STRNE(szFirst, szSecond);

    EXPECT_TRUE(VerifyPassword("hunter2", szFirst));
    EXPECT_TRUE(VerifyPassword("hunter2", szSecond));
    EXPECT_FALSE(VerifyPassword("", szFirst));
    // The bare bcrypt text, without the scheme letter, never verifies.
    EXPECT_FALSE(VerifyPassword("hunter2", szFirst + 1));
}

TEST(Password, MalformedStoredTextsNeverVerify)
{
    const std::string tail = "CCCCCCCCCCCCCCCCCCCCC.E5YPO9kmyuRGyh0XouQYb4YMJKvyOeW";
    const std::string rgStored[] = {
        "$2a$05$" + tail,         // no scheme letter
        "a$2a$05$" + tail,        // wrong scheme letter
        "b$2a$03$" + tail,        // cost below 4
        "b$2a$31$" + tail,        // cost above 30
        "b$3a$05$" + tail,        // version above 2
        "b$2b$05$" + tail,        // variant other than a
        "b$2a$5$" + tail,         // one-digit cost
        "b$2a$0x$" + tail,        // non-digit cost
        "b$2a$05" + tail,         // missing separator
        "b$1$05$" + tail,         // not a bcrypt version
        "b$2a$05$CCCCCCCCCCCCCCCCCCCCC", // 21 salt characters
        "b$2a$05$CCCCCCCCCCCCCCCCCCCCC.", // salt only, no hash
        "b$2a$05$" + tail + "x",  // trailing garbage
        "b$2a$05$" + tail.substr(0, tail.size() - 1), // one character short
        "",
        "b",
    };
    for (const std::string& stored : rgStored)
    {
        SCOPED_TRACE(stored);
        EXPECT_FALSE(VerifyPassword("U*U", stored.c_str()));
    }
    EXPECT_FALSE(VerifyPassword("U*U", nullptr));
}

TEST(Password, OnlyTheFirst72BytesCount)
{
    // The reference is made by the hashing library itself from the 72-byte prefix, at cost 4.
    std::string longPassword(600, 'p');
    longPassword[71] = 'z';
    std::string prefix = longPassword.substr(0, 72);
    crypt_data* pData = static_cast<crypt_data*>(std::calloc(1, sizeof(crypt_data)));
    ASSERT_NE(pData, nullptr);
    const char* szReference = crypt_rn(prefix.c_str(), "$2a$04$abcdefghijklmnopqrstuu", pData, sizeof(crypt_data));
    ASSERT_NE(szReference, nullptr);
    std::string stored = std::string("b") + szReference;
    std::free(pData);

    std::string otherTail = prefix + std::string(100, 'q');
    EXPECT_TRUE(VerifyPassword(longPassword.c_str(), stored.c_str()));
    EXPECT_TRUE(VerifyPassword(otherTail.c_str(), stored.c_str()));
    EXPECT_FALSE(VerifyPassword(prefix.substr(0, 71).c_str(), stored.c_str()));

    // Longer than the hashing library accepts on its own.
    char szStored[PASSWORD_HASH_SIZE];
    size_t length = 0;
    ASSERT_TRUE(HashPassword(longPassword.c_str(), szStored, length));
    EXPECT_TRUE(VerifyPassword(otherTail.c_str(), szStored));
}

TEST(SHA256, KnownAnswers)
{
    uint8_t rgDigest[SHA256_DIGEST_SIZE];
    ASSERT_TRUE(SHA256("abc", 3, rgDigest));
    EXPECT_EQ(Hex(rgDigest), "BA7816BF8F01CFEA414140DE5DAE2223B00361A396177A9CB410FF61F20015AD");
    ASSERT_TRUE(SHA256("", 0, rgDigest));
    EXPECT_EQ(Hex(rgDigest), "E3B0C44298FC1C149AFBF4C8996FB92427AE41E4649B934CA495991B7852B855");
}

TEST(SHA256, IncrementalUpdatesEqualOneShot)
{
    const char* szText = "abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq";
    const char* const szExpected = "248D6A61D20638B8E5C026930C3E6039A33CE45964FF2167F6ECEDD419DB06C1";
    CSHA256 hash;
    size_t length = std::strlen(szText);
    for (size_t i = 0; i < length; i += 7)
        ASSERT_TRUE(hash.Update(szText + i, length - i < 7 ? length - i : 7));
    ASSERT_TRUE(hash.Update(nullptr, 0));
    uint8_t rgDigest[SHA256_DIGEST_SIZE];
    ASSERT_TRUE(hash.Final(rgDigest));
    EXPECT_EQ(Hex(rgDigest), szExpected);

    // Final starts over, so the object can be reused.
    ASSERT_TRUE(hash.Update("abc", 3));
    ASSERT_TRUE(hash.Final(rgDigest));
    EXPECT_EQ(Hex(rgDigest), "BA7816BF8F01CFEA414140DE5DAE2223B00361A396177A9CB410FF61F20015AD");
}

TEST(SHA256, StreamFromCurrentPositionAcrossBlocks)
{
    // One million 'a' (FIPS 180 test vector), read in several blocks.
    std::vector<uint8_t> bytes(1000000, 'a');
    CMemoryStream* pStream = new CMemoryStream(nullptr, bytes.data(), bytes.size(), CMemoryStream::ACCESS_READ);
    uint8_t rgDigest[SHA256_DIGEST_SIZE];
    ASSERT_TRUE(SHA256Stream(pStream, rgDigest));
    EXPECT_EQ(Hex(rgDigest), "CDC76E5C9914FB9281A1C7E284D73E67F1809A48A497200E046D39CCC7112CD0");

    std::memcpy(bytes.data(), "xyzabc", 6);
    ASSERT_TRUE(pStream->Seek(3, 0));
    std::vector<uint8_t> tail(bytes.begin() + 3, bytes.end());
    uint8_t rgExpected[SHA256_DIGEST_SIZE];
    ASSERT_TRUE(SHA256(tail.data(), tail.size(), rgExpected));
    ASSERT_TRUE(SHA256Stream(pStream, rgDigest));
    EXPECT_EQ(Hex(rgDigest), Hex(rgExpected));
    pStream->Release();

    EXPECT_FALSE(SHA256Stream(nullptr, rgDigest));
}
