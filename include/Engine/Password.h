// Passwords are kept only as bcrypt hashes: "b" (the scheme) followed by a 60-character
// "$2a$10$..." text.
#pragma once

#include <cstddef>

#include "Engine/SHA256.h"

namespace Corvane3D {

enum { PASSWORD_HASH_SIZE = 256 };

// Hashes with a fresh random salt at cost 10 into szHash (PASSWORD_HASH_SIZE bytes) and sets
// length to the length of the whole text. Only the first 72 bytes of a password count (bcrypt's
// key limit), whatever its length. False when no random salt could be drawn.
bool HashPassword(const char* szPassword, char* szHash, size_t& length);

// True only when szStored is a well-formed stored hash and szCandidate hashes to it; the
// comparison takes the same time wherever the texts differ.
bool VerifyPassword(const char* szCandidate, const char* szStored);

} // namespace Corvane3D
