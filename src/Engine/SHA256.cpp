#include "Engine/SHA256.h"

#include <openssl/evp.h>

#include "Engine/Stream.h"

namespace Corvane3D {

CSHA256::CSHA256() : m_pContext(EVP_MD_CTX_new()), m_bValid(false)
{
    Restart();
}

CSHA256::~CSHA256()
{
    EVP_MD_CTX_free(m_pContext);
}

bool CSHA256::Restart()
{
    m_bValid = m_pContext && EVP_DigestInit_ex(m_pContext, EVP_sha256(), nullptr) == 1;
    return m_bValid;
}

bool CSHA256::Update(const void* pData, size_t size)
{
    if (!m_bValid)
        return false;
    if (size == 0)
        return true;
    if (!pData || EVP_DigestUpdate(m_pContext, pData, size) != 1)
    {
        // A digest with a gap in its input must never be reported.
        m_bValid = false;
        return false;
    }
    return true;
}

bool CSHA256::Final(uint8_t rgDigest[SHA256_DIGEST_SIZE])
{
    bool bDone = m_bValid && EVP_DigestFinal_ex(m_pContext, rgDigest, nullptr) == 1;
    Restart();
    return bDone;
}

bool SHA256(const void* pData, size_t size, uint8_t rgDigest[SHA256_DIGEST_SIZE])
{
    CSHA256 hash;
    return hash.Update(pData, size) && hash.Final(rgDigest);
}

bool SHA256Stream(Stream* pStream, uint8_t rgDigest[SHA256_DIGEST_SIZE])
{
    if (!pStream)
        return false;
    CSHA256 hash;
    uint8_t rgBlock[4096];
    for (;;)
    {
        size_t read = pStream->Read(rgBlock, sizeof(rgBlock));
        if (read == 0)
            break;
        if (!hash.Update(rgBlock, read))
            return false;
    }
    return hash.Final(rgDigest);
}

void SHA256ToHex(const uint8_t rgDigest[SHA256_DIGEST_SIZE], char szHex[SHA256_HEX_SIZE])
{
    static const char szDigits[] = "0123456789ABCDEF";
    for (size_t i = 0; i < SHA256_DIGEST_SIZE; ++i)
    {
        szHex[i * 2] = szDigits[rgDigest[i] >> 4];
        szHex[i * 2 + 1] = szDigits[rgDigest[i] & 0x0F];
    }
    szHex[SHA256_DIGEST_SIZE * 2] = '\0';
}

} // namespace Corvane3D
