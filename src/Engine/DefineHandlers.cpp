#include "Engine/DefineHandlers.h"

#include "Engine/Object.h"
#include "Engine/SourceCodeParser.h"
#include "Engine/Stream.h"
#include "Engine/VirtualFileMgr.h"

namespace Corvane3D {

namespace {

struct tGameHeader
{
    int32_t m_iGame;
    const char* m_szPath;
    const char* m_szFileName;
};

const tGameHeader g_rgGameHeaders[] = {
    {1, "/GTAInterface/GTAIIIEnums.h", "GTAIIIEnums.h"},
    {2, "/GTAInterface/GTAVCEnums.h", "GTAVCEnums.h"},
    {3, "/GTAInterface/GTASAEnums.h", "GTASAEnums.h"},
    {5, "/GTAInterface/GTAIVEnums.h", "GTAIVEnums.h"},
    {6, "/GTAInterface/GTAIVEnums.h", "GTAIVEnums.h"},
};

struct tFixedDefine
{
    const char* m_szName;
    int32_t m_iValue;
};

const tFixedDefine g_rgVersionDefines[] = {
    {"SERVER_VERSION_MAJOR", 1},
    {"SERVER_VERSION_MINOR", 5},
    {"SERVER_VERSION_PATCH", 8},
};

const tFixedDefine g_rgGameDefines[] = {
    {"GAME_UNKNOWN", 0}, {"GAME_GTA_III", 1}, {"GAME_GTA_VC", 2}, {"GAME_GTA_SA", 3},
    {"GAME_GTA_IV", 5}, {"GAME_GTA_IV_EFLC", 6}, {"GAME_BULLY", 7}, {"GAME_MAFIA_ONE", 10},
    {"GAME_MAFIA_TWO", 11}, {"GAME_MAFIA_THREE", 12}, {"GAME_MAFIA_ONE_DE", 13},
};

const tFixedDefine g_rgElementTypeDefines[] = {
    {"ELEMENT_ELEMENT", 0}, {"ELEMENT_TRANSFORMABLE", 2}, {"ELEMENT_ENTITY", 6},
    {"ELEMENT_PHYSICAL", 14}, {"ELEMENT_PED", 30}, {"ELEMENT_PLAYER", 94},
    {"ELEMENT_VEHICLE", 142}, {"ELEMENT_BLIP", 258}, {"ELEMENT_OBJECT", 526},
    {"ELEMENT_BUILDING", 1030}, {"ELEMENT_TRAIN", 2190}, {"ELEMENT_PICKUP", 4098},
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

void CDefineHandlers::Define(const char* szName, uint32_t value)
{
    m_Defines.push_back(tDefine{szName ? szName : "", true, value});
}

void CDefineHandlers::Define(const char* szName, int32_t value)
{
    m_Defines.push_back(tDefine{szName ? szName : "", false, static_cast<uint32_t>(value)});
}

bool CDefineHandlers::Process(Stream* pStream, const char* szFileName, Logger* pLogger)
{
    CSourceCodeParser parser;
    return parser.Assemble(pStream, szFileName, this, pLogger);
}

bool CDefineHandlers::LoadGameHeader(CVirtualFileMgr* pFiles, int32_t iGame, Logger* pLogger)
{
    if (!pFiles)
        return false;
    for (const tGameHeader& header : g_rgGameHeaders)
    {
        if (header.m_iGame != iGame)
            continue;
        Strong<Stream> pStream = Strong<Stream>::Adopt(pFiles->Open(header.m_szPath, false));
        if (!pStream)
            return false;
        return Process(pStream.Get(), header.m_szFileName, pLogger);
    }
    return false;
}

void RegisterVersionDefines(CDefineHandlers& defines) { DefineAll(defines, g_rgVersionDefines); }

void RegisterGameDefines(CDefineHandlers& defines) { DefineAll(defines, g_rgGameDefines); }

void RegisterElementTypeDefines(CDefineHandlers& defines) { DefineAll(defines, g_rgElementTypeDefines); }

void RegisterElementManagerDefines(CDefineHandlers& defines) { DefineAll(defines, g_rgElementManagerDefines); }

} // namespace Corvane3D
