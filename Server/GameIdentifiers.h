// The game identifier table: index = game number (the GAME_* script constants).
#pragma once

#include <cstdint>

constexpr int32_t GAME_UNKNOWN = 0;
constexpr int32_t GAME_GTA_III = 1;
constexpr int32_t GAME_GTA_VC = 2;
constexpr int32_t GAME_GTA_SA = 3;
constexpr int32_t GAME_GTA_IV = 5;
constexpr int32_t GAME_GTA_IV_EFLC = 6;
constexpr int32_t GAME_BULLY = 7;
// Reserved for games that cannot start a server; only their script constants exist.
constexpr int32_t GAME_MAFIA_ONE = 10;
constexpr int32_t GAME_MAFIA_TWO = 11;
constexpr int32_t GAME_MAFIA_THREE = 12;
constexpr int32_t GAME_MAFIA_ONE_DE = 13;
constexpr int32_t GAME_IDENTIFIER_COUNT = 32;

// Text of a game number; empty for unused entries and out-of-range numbers.
const char* GetGameIdentifier(int32_t iGame);
// Compared without case in index order; an empty text matches entry 0; no match gives -1.
int32_t FindGameIdentifier(const char* szGame);
