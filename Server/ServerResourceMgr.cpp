#include "ServerResourceMgr.h"

#include "Engine/Context.h"
#include "Engine/Scripting.h"
#include "Scripting/CommandHandlers.h"
#include "Scripting/EventHandlers.h"
#include "Scripting/KeyBinds.h"
#include "Scripting/TimerHandlers.h"

// Each bridge is optional: a build without one runs resources in the other languages.
#if __has_include("LuaScripting/LuaScripting.h")
#include "LuaScripting/LuaScripting.h"
#define TARVIC_HAVE_LUA 1
#endif
#if __has_include("JSScripting/JSScripting.h")
#include "JSScripting/JSScripting.h"
#define TARVIC_HAVE_JS 1
#endif
#if __has_include("SquirrelScripting/SquirrelScripting.h")
#include "SquirrelScripting/SquirrelScripting.h"
#define TARVIC_HAVE_SQUIRREL 1
#endif

using namespace Corvane3D;

CServerResourceMgr::CServerResourceMgr(CCommandHandlers* pCommands)
    : CResourceMgr(nullptr, pCommands, true), m_ServerEvents(*GetEventHandlers())
{
    pCommands->m_bPassClient = true;
    GetKeyBinds()->SetPassClient(true);
    RegisterCommands();
    CreateEngines();
}

CServerResourceMgr::~CServerResourceMgr() = default;

void CServerResourceMgr::CreateEngines()
{
    CScripting* pScripting = GetScripting();
    CScriptingVM* rgpEngines[] = {
#ifdef TARVIC_HAVE_LUA
        CreateLuaScripting(pScripting),
#endif
#ifdef TARVIC_HAVE_JS
        CreateJSScripting(pScripting),
#endif
#ifdef TARVIC_HAVE_SQUIRREL
        CreateSquirrelScripting(pScripting),
#endif
        nullptr,
    };
    for (CScriptingVM* pEngine : rgpEngines)
    {
        if (pEngine)
            pScripting->AddVM(pEngine);
    }
}

bool CServerResourceMgr::DefineClasses()
{
    if (GetScripting()->DefineClasses())
        return true;
    GetContext()->LogError("Unable to define all classes");
    return false;
}

void CServerResourceMgr::StartResources(const std::vector<std::string>& names)
{
    Context* pContext = GetContext();
    pContext->Log("Starting resources...");
    int iStarted = 0;
    int iFailed = 0;
    for (const std::string& name : names)
    {
        CResource* pResource = FindResourceByName(name.c_str());
        if (!pResource)
        {
            pContext->LogError("Error loading resource %s: resource not found!", name.c_str());
            ++iFailed;
            continue;
        }
        // Started already (as another one's dependency) counts as loaded.
        if (pResource->IsStarted() || pResource->Start())
        {
            ++iStarted;
            continue;
        }
        pContext->LogError("Error loading resource %s!", name.c_str());
        ++iFailed;
    }
    pContext->LogMessage(iFailed ? LOGTYPE_WARN : LOGTYPE_INFO, "%i/%i Resources loaded, %i failed", iStarted,
        static_cast<int>(names.size()), iFailed);
}

void CServerResourceMgr::Process(const FrameTimeInfo& info)
{
    GetTimers()->Process(info.m_dDelta);
}

void CServerResourceMgr::Stop()
{
    ClearAllResources();
}
