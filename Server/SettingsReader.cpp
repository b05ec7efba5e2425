#include "SettingsReader.h"

#include <cstdio>
#include <strings.h>

#include "GameIdentifiers.h"
#include "ModuleLoader.h"
#include "RuleList.h"
#include "ServerConfiguration.h"
#include "ServerResourceMgr.h"
#include "Engine/CVarSystem.h"
#include "Engine/Context.h"
#include "Engine/ElementChunk.h"
#include "Engine/Password.h"
#include "Engine/StringManager.h"
#include "Engine/Strings.h"
#include "Engine/VirtualFileMgr.h"

using namespace Corvane3D;

namespace {

// The index of the word in the table, compared without case, or -1.
int FindWord(const char* const* rgszWords, int count, const char* szWord)
{
    for (int i = 0; i < count; ++i)
    {
        if (strcasecmp(szWord, rgszWords[i]) == 0)
            return i;
    }
    return -1;
}

} // namespace

bool CSettingsReader::Read(const CServerConfiguration& config)
{
    ReadLog(config);
    if (!ReadIdentity(config))
        return false;
    if (!ReadNetworkSettings(config))
        return false;
    ReadSyncSettings(config);
    if (!ReadPasswords(config))
        return false;
    ReadScriptTimeout(config);
    LoadModules(config);
    if (!PrepareResources())
        return false;
    ReadResourceList(config);
    ReadCVarsAndRules(config);
    ReadGame(config);
    ReadFloodLimits(config);
    m_Settings.m_fStreamInDistance = config.GetFloat("streamindistance", 100.0f);
    m_Settings.m_fStreamOutDistance = config.GetFloat("streamoutdistance", 200.0f);
    return true;
}

void CSettingsReader::ReadLog(const CServerConfiguration& config)
{
    Context* pContext = Context::Get();
    const char* szLogPath = config.GetText("logpath", "");
    m_Settings.m_LogPath = szLogPath;
    // Unlike other settings, an empty logtimestamp element is meaningful: no timestamps.
    const char* szTimestamp = config.FindElement("logtimestamp") ? config.GetText("logtimestamp", "") : "%d/%m/%Y - %X";
    pContext->GetFileLog().SetTimestampFormat(szTimestamp);
    if (szLogPath[0] != '\0')
        pContext->GetFileLog().Open(szLogPath);
}

bool CSettingsReader::ReadIdentity(const CServerConfiguration& config)
{
    Context* pContext = Context::Get();
    _strlcpy(m_Settings.m_szBindIP, config.GetText("bindip", ""), sizeof(m_Settings.m_szBindIP));
    _strlcpy(m_Settings.m_szServerName, config.GetText("servername", ""), sizeof(m_Settings.m_szServerName));
    _strlcpy(m_Settings.m_szGameMode, config.GetText("gamemode", ""), sizeof(m_Settings.m_szGameMode));
    _strlcpy(m_Settings.m_szServerListingURL, config.GetText("serverlistingurl", tServerSettings::DEFAULT_LISTING_HOST),
        sizeof(m_Settings.m_szServerListingURL));
    m_Settings.m_bServerBrowser = config.GetBoolean("serverbrowser", false);
    m_Settings.m_iMaxPlayers = config.GetInteger("maxplayers", 32);
    if (m_Settings.m_iMaxPlayers == 0)
    {
        pContext->LogError("The max players should at least be 1!");
        return false;
    }
    if (m_Settings.m_iMaxPlayers < 0 || m_Settings.m_iMaxPlayers > 127)
    {
        pContext->LogError("The max players should not be set to anything more than 127!");
        return false;
    }
    return true;
}

bool CSettingsReader::ReadNetworkSettings(const CServerConfiguration& config)
{
    m_Settings.m_usPort = static_cast<uint16_t>(config.GetInteger("port", 22000));
    m_Settings.m_usHTTPPort = static_cast<uint16_t>(config.GetInteger("httpport", 22000));
    m_Settings.m_HTTPURL = config.GetText("httpurl", "");
    m_Settings.m_usRConPort = static_cast<uint16_t>(config.GetInteger("rconport", 23000));
    m_Settings.m_bHTTPServer = config.GetBoolean("httpserver", true);
    m_Settings.m_bMetrics = config.GetBoolean("metrics", false);
    m_Settings.m_MetricsAllow = config.GetText("metricsallow", "127.0.0.1 ::1");
    m_Settings.m_bRCon = config.GetBoolean("rcon", false);
    if (!m_Settings.m_bRCon)
        return true;
    if (m_Settings.m_usHTTPPort == m_Settings.m_usRConPort)
    {
        Context::Get()->LogError("The rconport and httpport cannot match!");
        return false;
    }
    const char* szPassword = config.FindText("rconpassword");
    if (!szPassword)
        return true;
    if (!HashPassword(szPassword, m_Settings.m_szRConPasswordHash, m_Settings.m_RConPasswordLength))
    {
        Context::Get()->LogError("Failed to set the rcon password!");
        m_Settings.m_RConPasswordLength = 0;
        m_Settings.m_bRCon = false;
    }
    return true;
}

void CSettingsReader::ReadSyncSettings(const CServerConfiguration& config)
{
    m_Settings.m_usSyncInterval = static_cast<uint16_t>(config.GetInteger("syncinterval", 30));

    static const char* const rgszMethods[] = {"none", "interval", "replay"};
    int iMethod = FindWord(rgszMethods, 3, config.GetText("syncmethod", "interval"));
    if (iMethod < 0)
        Context::Get()->LogError("Invalid syncmethod specified, using interval!");
    m_Settings.m_SyncMethod = static_cast<eSyncMethod>(iMethod < 0 ? SYNC_METHOD_INTERVAL : iMethod);

    static const char* const rgszPriorities[] = {"immediate", "high", "medium", "low"};
    int iPriority = FindWord(rgszPriorities, 4, config.GetText("syncpacketpriority", "low"));
    if (iPriority < 0)
        Context::Get()->LogError("Invalid syncpriority specified, using low!");
    m_Settings.m_ucSyncPacketPriority = static_cast<uint8_t>(iPriority < 0 ? 3 : iPriority);

    m_Settings.m_ucSyncPacketFlags = 0;
    if (config.GetBoolean("syncpacketreliable", false))
        m_Settings.m_ucSyncPacketFlags |= 1;
    if (config.GetBoolean("syncpacketunsequenced", false))
        m_Settings.m_ucSyncPacketFlags |= 2;
    m_Settings.m_bDuplicateNames = config.GetBoolean("duplicatenames", false);

    int32_t* piVersion = m_Settings.m_rgiMinClientVersion;
    piVersion[0] = 1;
    piVersion[1] = piVersion[2] = piVersion[3] = 0;
    if (const char* szVersion = config.FindText("minclientversion"))
        sscanf(szVersion, "%d.%d.%d.%d", &piVersion[0], &piVersion[1], &piVersion[2], &piVersion[3]);
}

// A password that cannot be hashed must not leave the server open to everyone.
bool CSettingsReader::ReadPasswords(const CServerConfiguration& config)
{
    m_Settings.m_PasswordLength = 0;
    const char* szPassword = config.FindText("password");
    if (!szPassword)
        return true;
    if (HashPassword(szPassword, m_Settings.m_szPasswordHash, m_Settings.m_PasswordLength))
        return true;
    m_Settings.m_PasswordLength = 0;
    Context::Get()->LogError("Failed to set the server password!");
    return false;
}

// Milliseconds; a negative value counts as no limit rather than as an enormous one.
void CSettingsReader::ReadScriptTimeout(const CServerConfiguration& config)
{
    int32_t iTimeout = config.GetInteger("scripttimeout", 5000);
    m_Settings.m_uiScriptTimeout = iTimeout > 0 ? static_cast<uint32_t>(iTimeout) : 0;
}

void CSettingsReader::LoadModules(const CServerConfiguration& config)
{
    if (!m_pResources)
        return;
    std::string serverFolder;
    Context::Get()->GetFileSystem()->ResolvePath(serverFolder);
    LoadConfiguredModules(config, *m_pResources->GetModules(), serverFolder);
}

bool CSettingsReader::PrepareResources()
{
    if (!m_pResources)
        return true;
    if (!m_pResources->DefineClasses())
        return false;
    m_pResources->RefreshResources(false);
    return true;
}

// The first child named resource and every element sibling after it, whatever its name.
void CSettingsReader::ReadResourceList(const CServerConfiguration& config)
{
    const CElementChunk* pResources = config.FindElement("resources");
    if (!pResources)
        return;
    for (const CElementChunk* pEntry = pResources->FindElement(0, "resource"); pEntry; pEntry = pEntry->NextElement())
    {
        const char* szName = pEntry->Attribute("src");
        if (!szName)
            continue;
        m_StartupResources.push_back(szName);
        const char* szPrivileged = pEntry->Attribute("privileged");
        CResource* pResource = m_pResources && szPrivileged ? m_pResources->FindResourceByName(szName) : nullptr;
        bool bPrivileged = false;
        if (pResource && StringManager::ToBoolean(szPrivileged, bPrivileged))
            pResource->m_bPrivileged = bPrivileged;
    }
}

void CSettingsReader::ReadCVarsAndRules(const CServerConfiguration& config)
{
    Context* pContext = Context::Get();
    const CElementChunk* pRoot = config.GetRoot();
    for (const CElementChunk* pEntry = pRoot->FindElement(0, "cvar"); pEntry; pEntry = pEntry->NextElement("cvar"))
    {
        const char* szName = pEntry->Attribute("name");
        const char* szValue = pEntry->Attribute("value");
        if (!szName)
            pContext->LogError("CVar in config without name attribute!");
        else if (!szValue)
            pContext->LogError("CVar %s in config without value attribute!", szName);
        else
            m_CVars.Set(szName, szValue);
    }
    for (const CElementChunk* pEntry = pRoot->FindElement(0, "rule"); pEntry; pEntry = pEntry->NextElement("rule"))
    {
        const char* szName = pEntry->Attribute("name");
        const char* szValue = pEntry->Attribute("value");
        if (!szName)
            pContext->LogError("Rule in config without name attribute!");
        else if (!szValue)
            pContext->LogError("Rule %s in config without value attribute!", szName);
        else
            m_Rules.Set(szName, szValue);
    }
}

void CSettingsReader::ReadGame(const CServerConfiguration& config)
{
    const char* szGame = config.GetText("game", GetGameIdentifier(GAME_GTA_III));
    _strlcpy(m_Settings.m_szGame, szGame, sizeof(m_Settings.m_szGame));
    m_Settings.m_iGame = FindGameIdentifier(szGame);
}

// Limits against floods; a value that makes no sense keeps the default with a warning.
void CSettingsReader::ReadFloodLimits(const CServerConfiguration& config)
{
    Context* pContext = Context::Get();
    const tServerSettings defaults;
    m_Settings.m_iMaxConnectingPerAddress = config.GetInteger("maxconnectingperaddress", defaults.m_iMaxConnectingPerAddress);
    if (m_Settings.m_iMaxConnectingPerAddress < 1)
    {
        pContext->LogWarn("Invalid maxconnectingperaddress specified, using %d!", defaults.m_iMaxConnectingPerAddress);
        m_Settings.m_iMaxConnectingPerAddress = defaults.m_iMaxConnectingPerAddress;
    }
    int32_t iBurst = config.GetInteger("chatburst", static_cast<int32_t>(defaults.m_ChatLimits.m_uiBurst));
    if (iBurst < 1)
    {
        pContext->LogWarn("Invalid chatburst specified, using %u!", defaults.m_ChatLimits.m_uiBurst);
        iBurst = static_cast<int32_t>(defaults.m_ChatLimits.m_uiBurst);
    }
    m_Settings.m_ChatLimits.m_uiBurst = static_cast<uint32_t>(iBurst);
    float fRate = config.GetFloat("chatrate", static_cast<float>(defaults.m_ChatLimits.m_dRatePerSecond));
    if (!(fRate > 0.0f))
    {
        pContext->LogWarn("Invalid chatrate specified, using %g!", defaults.m_ChatLimits.m_dRatePerSecond);
        fRate = static_cast<float>(defaults.m_ChatLimits.m_dRatePerSecond);
    }
    m_Settings.m_ChatLimits.m_dRatePerSecond = fRate;
}
