#include "Engine/Password.h"

#include <crypt.h>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <openssl/crypto.h>
#include <openssl/rand.h>

namespace Corvane3D {

namespace {

// bcrypt reads at most 72 key bytes; cutting here gives the same hash and lets passwords of
// any length through the hashing library, which refuses very long ones.
const size_t MAX_KEY_BYTES = 72;
const int COST = 10;
const size_t SALT_BYTES = 16;
const size_t MIN_SALT_CHARS = 22;

struct CCryptDataDeleter
{
    void operator()(crypt_data* pData) const
    {
        OPENSSL_cleanse(pData, sizeof(*pData));
        std::free(pData);
    }
};

using CryptData = std::unique_ptr<crypt_data, CCryptDataDeleter>;

// The working area is about 32 KiB: too big for small thread stacks. Zeroed as the library wants.
CryptData NewCryptData()
{
    return CryptData(static_cast<crypt_data*>(std::calloc(1, sizeof(crypt_data))));
}

// Hashes the password against a bcrypt setting into szOut; false when the library refuses.
bool Bcrypt(const char* szPassword, const char* szSetting, char* szOut, size_t outSize)
{
    CryptData pData = NewCryptData();
    if (!pData)
        return false;
    char szKey[MAX_KEY_BYTES + 1];
    size_t keyLength = strnlen(szPassword, MAX_KEY_BYTES);
    std::memcpy(szKey, szPassword, keyLength);
    szKey[keyLength] = '\0';
    const char* szResult = crypt_rn(szKey, szSetting, pData.get(), sizeof(crypt_data));
    OPENSSL_cleanse(szKey, sizeof(szKey));
    if (!szResult || szResult[0] != '$')
        return false;
    size_t length = std::strlen(szResult);
    if (length >= outSize)
        return false;
    std::memcpy(szOut, szResult, length + 1);
    return true;
}

bool IsDigit(char c)
{
    return c >= '0' && c <= '9';
}

// "b$", a version digit not above 2, an optional 'a', "$", a cost of 04..30, "$" and at least
// 22 more characters. Returns the bcrypt text after the "b", or null.
const char* ParseStored(const char* szStored)
{
    if (!szStored || szStored[0] != 'b' || szStored[1] != '$')
        return nullptr;
    const char* p = szStored + 2;
    if (!IsDigit(*p) || *p > '2')
        return nullptr;
    ++p;
    if (*p == 'a')
        ++p;
    if (*p++ != '$')
        return nullptr;
    if (!IsDigit(p[0]) || !IsDigit(p[1]))
        return nullptr;
    int cost = (p[0] - '0') * 10 + (p[1] - '0');
    if (cost < 4 || cost > 30)
        return nullptr;
    p += 2;
    if (*p++ != '$')
        return nullptr;
    if (strnlen(p, MIN_SALT_CHARS) < MIN_SALT_CHARS)
        return nullptr;
    return szStored + 1;
}

// Walks the longer of the two texts in full; no early exit.
bool ConstantTimeEquals(const char* szA, const char* szB)
{
    size_t lengthA = std::strlen(szA);
    size_t lengthB = std::strlen(szB);
    size_t length = lengthA > lengthB ? lengthA : lengthB;
    unsigned difference = lengthA != lengthB ? 1u : 0u;
    for (size_t i = 0; i < length; ++i)
    {
        unsigned char a = i < lengthA ? static_cast<unsigned char>(szA[i]) : 0;
        unsigned char b = i < lengthB ? static_cast<unsigned char>(szB[i]) : 0;
        difference |= static_cast<unsigned>(a ^ b);
    }
    return difference == 0;
}

} // namespace

bool HashPassword(const char* szPassword, char* szHash, size_t& length)
{
    if (!szPassword || !szHash)
        return false;
    szHash[0] = '\0';
    unsigned char rgSalt[SALT_BYTES];
    if (RAND_bytes(rgSalt, sizeof(rgSalt)) != 1)
        return false;
    char szSetting[CRYPT_GENSALT_OUTPUT_SIZE];
    const char* szGenerated = crypt_gensalt_rn("$2a$", COST, reinterpret_cast<const char*>(rgSalt), sizeof(rgSalt),
        szSetting, sizeof(szSetting));
    if (!szGenerated)
        return false;
    if (!Bcrypt(szPassword, szSetting, szHash + 1, PASSWORD_HASH_SIZE - 1))
    {
        szHash[0] = '\0';
        return false;
    }
    szHash[0] = 'b';
    length = std::strlen(szHash);
    return true;
}

bool VerifyPassword(const char* szCandidate, const char* szStored)
{
    if (!szCandidate)
        return false;
    const char* szSetting = ParseStored(szStored);
    if (!szSetting)
        return false;
    // Versions 0 and 1 pass the format check but are not bcrypt; the hashing library would
    // route "$1$" to a different algorithm.
    if (szSetting[1] != '2')
        return false;
    char szComputed[PASSWORD_HASH_SIZE];
    if (!Bcrypt(szCandidate, szSetting, szComputed, sizeof(szComputed)))
        return false;
    bool bEqual = ConstantTimeEquals(szComputed, szSetting);
    OPENSSL_cleanse(szComputed, sizeof(szComputed));
    return bEqual;
}

} // namespace Corvane3D
