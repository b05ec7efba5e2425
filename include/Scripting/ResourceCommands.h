// The console commands that start, stop, restart and rescan resources. Console only.
#pragma once

#include "Scripting/CommandHandlers.h"

namespace Corvane3D {

class CResourceMgr;

class CResourceCommandHandler : public CCommandHandler
{
public:
    explicit CResourceCommandHandler(CResourceMgr* pManager) : m_pManager(pManager) {}

protected:
    // The resource the argument names, or null after reporting why.
    CResource* FindArgument(const char* szArguments);
    void Report(eLogType type, const char* szFormat, const char* szName);

    CResourceMgr* m_pManager;
};

class CStartResourceCommandHandler : public CResourceCommandHandler
{
public:
    using CResourceCommandHandler::CResourceCommandHandler;
    void Execute(const char* szCommand, const char* szArguments, CBaseObject* pClient) override;
};

class CStopResourceCommandHandler : public CResourceCommandHandler
{
public:
    using CResourceCommandHandler::CResourceCommandHandler;
    void Execute(const char* szCommand, const char* szArguments, CBaseObject* pClient) override;
};

class CRestartResourceCommandHandler : public CResourceCommandHandler
{
public:
    using CResourceCommandHandler::CResourceCommandHandler;
    void Execute(const char* szCommand, const char* szArguments, CBaseObject* pClient) override;
};

class CStopAllResourcesCommandHandler : public CResourceCommandHandler
{
public:
    using CResourceCommandHandler::CResourceCommandHandler;
    void Execute(const char* szCommand, const char* szArguments, CBaseObject* pClient) override;
};

class CRefreshResourcesCommandHandler : public CResourceCommandHandler
{
public:
    using CResourceCommandHandler::CResourceCommandHandler;
    void Execute(const char* szCommand, const char* szArguments, CBaseObject* pClient) override;
};

} // namespace Corvane3D
