// SHA-256 digests, computed incrementally (resource file checksums and hash names).
#pragma once

#include <cstddef>
#include <cstdint>

struct evp_md_ctx_st;

namespace Corvane3D {

class Stream;

enum { SHA256_DIGEST_SIZE = 32, SHA256_HEX_SIZE = 65 };

class CSHA256
{
public:
    CSHA256();
    ~CSHA256();
    CSHA256(const CSHA256&) = delete;
    CSHA256& operator=(const CSHA256&) = delete;

    bool Update(const void* pData, size_t size);
    // Writes the digest of everything added since construction or the last Final, then starts
    // over. False (and nothing written) when the digest could not be computed.
    bool Final(uint8_t rgDigest[SHA256_DIGEST_SIZE]);

private:
    ::evp_md_ctx_st* m_pContext;
    bool m_bValid;

    bool Restart();
};

bool SHA256(const void* pData, size_t size, uint8_t rgDigest[SHA256_DIGEST_SIZE]);
// Digest of the stream from its current position to its end.
bool SHA256Stream(Stream* pStream, uint8_t rgDigest[SHA256_DIGEST_SIZE]);
// 64 upper-case hexadecimal digits and a terminator.
void SHA256ToHex(const uint8_t rgDigest[SHA256_DIGEST_SIZE], char szHex[SHA256_HEX_SIZE]);

} // namespace Corvane3D
