// The command registry: console, remote-console and chat-typed commands by case-insensitive
// name. A line without a leading slash is the argument text of "say".
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "Engine/Context.h"

namespace Corvane3D {

class CCommandHandlers;
class CResource;

class CCommandHandler
{
public:
    virtual ~CCommandHandler() = default;
    // Runs on the main thread; szArguments has no trailing CR or LF. The handler may remove
    // itself (or its resource's handlers) while it runs: the registry frees it afterwards.
    virtual void Execute(const char* szCommand, const char* szArguments, CBaseObject* pClient) = 0;

    // Output of a command goes through the registry's current logger, so the remote console
    // can show it to whoever typed the command.
    void Reply(eLogType type, const char* szFormat, ...) __attribute__((format(printf, 3, 4)));

    CCommandHandlers* m_pOwner = nullptr;
    CResource* m_pResource = nullptr;
    uint32_t m_uiKey = 0;
    std::string m_Name;
    bool m_bConsoleOnly = true;
};

// Reports an unknown command through the registry's logger.
class CUnhandledCommandHandler : public CCommandHandler
{
public:
    void Execute(const char* szCommand, const char* szArguments, CBaseObject* pClient) override;
};

class CCommandHandlers
{
public:
    static constexpr size_t MAX_LINE = 255;

    CCommandHandlers();
    ~CCommandHandlers();
    CCommandHandlers(const CCommandHandlers&) = delete;
    CCommandHandlers& operator=(const CCommandHandlers&) = delete;

    // Takes ownership on success; false (caller keeps it) when the name is taken.
    bool AddCommandHandler(CCommandHandler* pHandler, const char* szName);
    bool RemoveCommandHandler(const char* szName);
    CCommandHandler* FindCommandHandler(const char* szName) const;
    void RemoveHandlers(CResource* pResource);
    void SetUnhandledCommandHandler(CCommandHandler* pHandler);

    bool Trigger(const char* szCommand, const char* szArguments, CBaseObject* pClient, bool bTrusted);
    // Trigger, falling back to the unhandled-command handler when it may run; true when a
    // handler of that name ran.
    bool Execute(const char* szCommand, const char* szArguments, CBaseObject* pClient, bool bTrusted);
    // The slash dialect: "/name args" is a command, anything else is said as chat.
    bool ConsoleCommand(const char* szLine, bool bTrusted);
    // A line without its leading slash: the name runs to the first blank, CR or LF.
    bool ConsoleCommandOnly(const char* szLine, CBaseObject* pClient, bool bTrusted);

    Logger& GetLogger() { return *m_pLogger; }
    // Command output goes here until reset; null restores the default logger.
    void SetLogger(Logger* pLogger) { m_pLogger = pLogger ? pLogger : &m_DefaultLogger; }

    bool m_bPassClient = false;

private:
    bool MayRunUnhandled(bool bTrusted) const;
    void RunHandler(CCommandHandler* pHandler, const char* szCommand, const char* szArguments, CBaseObject* pClient);
    // Frees a handler now, or after the outermost running command when one runs.
    void Retire(std::unique_ptr<CCommandHandler> pHandler);

    std::unordered_map<uint32_t, std::unique_ptr<CCommandHandler>> m_Handlers;
    std::unique_ptr<CCommandHandler> m_pUnhandled;
    // Handlers removed while a command runs wait here until it returns.
    std::vector<std::unique_ptr<CCommandHandler>> m_Retired;
    int m_iRunning = 0;
    Logger m_DefaultLogger;
    Logger* m_pLogger = &m_DefaultLogger;
};

} // namespace Corvane3D
