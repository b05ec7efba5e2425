#include "GameDefines.h"

#include "ElementTypes.h"
#include "GameIdentifiers.h"
#include "ServerVersion.h"
#include "Engine/DefineHandlers.h"

using namespace Corvane3D;

namespace {

struct tGameHeader
{
    int32_t m_iGame;
    const char* m_szPath;
};

const tGameHeader g_rgGameHeaders[] = {
    {GAME_GTA_III, "/GTAInterface/GTAIIIEnums.h"},
    {GAME_GTA_VC, "/GTAInterface/GTAVCEnums.h"},
    {GAME_GTA_SA, "/GTAInterface/GTASAEnums.h"},
    {GAME_GTA_IV, "/GTAInterface/GTAIVEnums.h"},
    {GAME_GTA_IV_EFLC, "/GTAInterface/GTAIVEnums.h"},
};

struct tFixedDefine
{
    const char* m_szName;
    int32_t m_iValue;
};

const tFixedDefine g_rgVersionDefines[] = {
    {"SERVER_VERSION_MAJOR", SERVER_VERSION_MAJOR},
    {"SERVER_VERSION_MINOR", SERVER_VERSION_MINOR},
    {"SERVER_VERSION_PATCH", SERVER_VERSION_PATCH},
};

const tFixedDefine g_rgGameDefines[] = {
    {"GAME_UNKNOWN", GAME_UNKNOWN}, {"GAME_GTA_III", GAME_GTA_III}, {"GAME_GTA_VC", GAME_GTA_VC},
    {"GAME_GTA_SA", GAME_GTA_SA}, {"GAME_GTA_IV", GAME_GTA_IV}, {"GAME_GTA_IV_EFLC", GAME_GTA_IV_EFLC},
    {"GAME_BULLY", GAME_BULLY}, {"GAME_MAFIA_ONE", GAME_MAFIA_ONE}, {"GAME_MAFIA_TWO", GAME_MAFIA_TWO},
    {"GAME_MAFIA_THREE", GAME_MAFIA_THREE}, {"GAME_MAFIA_ONE_DE", GAME_MAFIA_ONE_DE},
};

const tFixedDefine g_rgElementTypeDefines[] = {
    {"ELEMENT_ELEMENT", ELEMENT_ELEMENT}, {"ELEMENT_TRANSFORMABLE", ELEMENT_TRANSFORMABLE},
    {"ELEMENT_ENTITY", ELEMENT_ENTITY}, {"ELEMENT_PHYSICAL", ELEMENT_PHYSICAL}, {"ELEMENT_PED", ELEMENT_PED},
    {"ELEMENT_PLAYER", ELEMENT_PLAYER}, {"ELEMENT_VEHICLE", ELEMENT_VEHICLE}, {"ELEMENT_BLIP", ELEMENT_BLIP},
    {"ELEMENT_OBJECT", ELEMENT_OBJECT}, {"ELEMENT_BUILDING", ELEMENT_BUILDING}, {"ELEMENT_TRAIN", ELEMENT_TRAIN},
    {"ELEMENT_PICKUP", ELEMENT_PICKUP},
};

const tFixedDefine g_rgElementManagerDefines[] = {
    {"INVALID_NETWORK_ID", -1}, {"INVALID_CLIENT_ID", -1}, {"CHAT_TYPE_NONE", 0},
    {"CHAT_TYPE_CHAT", 1}, {"CHAT_TYPE_INFO", 2}, {"CHAT_TYPE_DEBUG", 3},
};

template <size_t N>
void DefineAll(CDefineHandlers& defines, const tFixedDefine (&rgDefines)[N])
{
    for (const tFixedDefine& define : rgDefines)
        defines.Define(define.m_szName, define.m_iValue);
}

} // namespace

void RegisterVersionDefines(CDefineHandlers& defines)
{
    DefineAll(defines, g_rgVersionDefines);
}

void RegisterGameDefines(CDefineHandlers& defines)
{
    DefineAll(defines, g_rgGameDefines);
}

void RegisterElementTypeDefines(CDefineHandlers& defines)
{
    DefineAll(defines, g_rgElementTypeDefines);
}

void RegisterElementManagerDefines(CDefineHandlers& defines)
{
    DefineAll(defines, g_rgElementManagerDefines);
}

bool LoadGameHeader(CDefineHandlers& defines, CVirtualFileMgr* pFiles, int32_t iGame, Logger* pLogger)
{
    for (const tGameHeader& header : g_rgGameHeaders)
    {
        if (header.m_iGame == iGame)
            return defines.LoadHeader(pFiles, header.m_szPath, pLogger);
    }
    return false;
}
