#include "GameIdentifiers.h"

#include <strings.h>

namespace {
const char* const g_rgszGames[GAME_IDENTIFIER_COUNT] = {
    "", "gta:iii", "gta:vc", "gta:sa", "", "gta:iv", "gta:iv_eflc", "bully",
};
}

const char* GetGameIdentifier(int32_t iGame)
{
    if (iGame < 0 || iGame >= GAME_IDENTIFIER_COUNT || !g_rgszGames[iGame])
        return "";
    return g_rgszGames[iGame];
}

int32_t FindGameIdentifier(const char* szGame)
{
    if (!szGame)
        return -1;
    for (int32_t i = 0; i < GAME_IDENTIFIER_COUNT; ++i)
    {
        if (strcasecmp(szGame, GetGameIdentifier(i)) == 0)
            return i;
    }
    return -1;
}
