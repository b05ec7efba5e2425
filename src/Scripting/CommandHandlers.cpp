#include "Scripting/CommandHandlers.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "Engine/CRC32.h"
#include "Engine/Strings.h"

namespace Corvane3D {

void CCommandHandler::Reply(eLogType type, const char* szFormat, ...)
{
    char szText[LOG_BUFFER_SIZE];
    va_list args;
    va_start(args, szFormat);
    vsnprintf(szText, sizeof(szText), szFormat, args);
    va_end(args);
    if (m_pOwner)
        m_pOwner->GetLogger().Log(type, szText);
    else
        Logger().Log(type, szText);
}

void CUnhandledCommandHandler::Execute(const char* szCommand, const char* szArguments, CBaseObject* pClient)
{
    Reply(LOGTYPE_ERROR, "'%s' is not recognized as an internal or external command, operable program or batch file.",
        szCommand);
}

CCommandHandlers::CCommandHandlers() = default;

CCommandHandlers::~CCommandHandlers()
{
    m_Handlers.clear();
    m_pUnhandled.reset();
    m_Retired.clear();
}

bool CCommandHandlers::AddCommandHandler(CCommandHandler* pHandler, const char* szName)
{
    uint32_t uiKey = NameKey(szName);
    if (!pHandler || m_Handlers.count(uiKey))
        return false;
    pHandler->m_pOwner = this;
    pHandler->m_uiKey = uiKey;
    pHandler->m_Name = szName;
    m_Handlers.emplace(uiKey, std::unique_ptr<CCommandHandler>(pHandler));
    return true;
}

bool CCommandHandlers::RemoveCommandHandler(const char* szName)
{
    auto it = m_Handlers.find(NameKey(szName));
    if (it == m_Handlers.end())
        return false;
    std::unique_ptr<CCommandHandler> pHandler = std::move(it->second);
    m_Handlers.erase(it);
    Retire(std::move(pHandler));
    return true;
}

void CCommandHandlers::Retire(std::unique_ptr<CCommandHandler> pHandler)
{
    if (m_iRunning > 0)
        m_Retired.push_back(std::move(pHandler));
}

void CCommandHandlers::RunHandler(CCommandHandler* pHandler, const char* szCommand, const char* szArguments,
    CBaseObject* pClient)
{
    ++m_iRunning;
    pHandler->Execute(szCommand, szArguments, pClient);
    if (--m_iRunning == 0)
        m_Retired.clear();
}

CCommandHandler* CCommandHandlers::FindCommandHandler(const char* szName) const
{
    auto it = m_Handlers.find(NameKey(szName));
    return it == m_Handlers.end() ? nullptr : it->second.get();
}

void CCommandHandlers::RemoveHandlers(CResource* pResource)
{
    for (auto it = m_Handlers.begin(); it != m_Handlers.end();)
    {
        if (it->second->m_pResource != pResource)
        {
            ++it;
            continue;
        }
        Retire(std::move(it->second));
        it = m_Handlers.erase(it);
    }
}

void CCommandHandlers::SetUnhandledCommandHandler(CCommandHandler* pHandler)
{
    Retire(std::move(m_pUnhandled));
    m_pUnhandled.reset(pHandler);
    if (pHandler)
        pHandler->m_pOwner = this;
}

bool CCommandHandlers::Trigger(const char* szCommand, const char* szArguments, CBaseObject* pClient, bool bTrusted)
{
    if (!szArguments)
        szArguments = "";
    if (std::strlen(szArguments) >= 256)
        return false;
    auto it = m_Handlers.find(NameKey(szCommand));
    if (it == m_Handlers.end())
        return false;
    CCommandHandler* pHandler = it->second.get();
    if (pHandler->m_bConsoleOnly && !bTrusted)
        return false;
    char szCopy[256];
    _strlcpy(szCopy, szArguments, sizeof(szCopy));
    size_t length = std::strlen(szCopy);
    while (length > 0 && (szCopy[length - 1] == '\r' || szCopy[length - 1] == '\n'))
        szCopy[--length] = '\0';
    RunHandler(pHandler, szCommand, szCopy, pClient);
    return true;
}

bool CCommandHandlers::MayRunUnhandled(bool bTrusted) const
{
    return m_pUnhandled && (!m_pUnhandled->m_bConsoleOnly || bTrusted);
}

bool CCommandHandlers::ConsoleCommand(const char* szLine, bool bTrusted)
{
    if (!szLine)
        return false;
    size_t length = std::strlen(szLine);
    if (length == 0 || length > MAX_LINE)
        return false;
    if (szLine[0] == '/')
        return szLine[1] != '\0' && ConsoleCommandOnly(szLine + 1, nullptr, bTrusted);
    if (Trigger("say", szLine, nullptr, bTrusted))
        return true;
    if (MayRunUnhandled(bTrusted))
        RunHandler(m_pUnhandled.get(), "say", szLine, nullptr);
    return false;
}

bool CCommandHandlers::ConsoleCommandOnly(const char* szLine, CBaseObject* pClient, bool bTrusted)
{
    char szCopy[257];
    _strlcpy(szCopy, szLine, sizeof(szCopy));
    char* szArguments = szCopy + std::strcspn(szCopy, " \r\n");
    if (*szArguments != '\0')
        *szArguments++ = '\0';
    return Execute(szCopy, szArguments, pClient, bTrusted);
}

bool CCommandHandlers::Execute(const char* szCommand, const char* szArguments, CBaseObject* pClient, bool bTrusted)
{
    if (Trigger(szCommand, szArguments, pClient, bTrusted))
        return true;
    if (MayRunUnhandled(bTrusted))
        RunHandler(m_pUnhandled.get(), szCommand, szArguments ? szArguments : "", pClient);
    return false;
}

} // namespace Corvane3D
