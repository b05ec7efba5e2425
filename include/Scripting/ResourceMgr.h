// The resource manager: finds resources below /resources, keeps them by case-insensitive name,
// starts and stops them, and owns the scripting host with the event registry. The game server
// derives from it to announce state changes and to remove a stopped resource's elements.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "Engine/Object.h"
#include "Scripting/Resource.h"

namespace Corvane3D {

class CCommandHandlers;
class CElementChunk;
class CEventHandlers;
class CEventType;
class CHTTPMgr;
class CKeyBinds;
class CNativeModules;
class CTimerHandlers;
class CXmlInterface;
class CScripting;
class Context;
class ReflectedClass;

class CResourceMgr
{
public:
    // Builds the host and the event registry and registers the resource, file, event and
    // command functions. pCommands is the command registry scripts and consoles share; it
    // must outlive the manager. A null context means the process-wide one.
    CResourceMgr(Context* pContext, CCommandHandlers* pCommands, bool bPublish);
    // Stops every resource, then releases the registries, the engines and the host.
    virtual ~CResourceMgr();
    CResourceMgr(const CResourceMgr&) = delete;
    CResourceMgr& operator=(const CResourceMgr&) = delete;

    // A new, empty resource; the caller owns one reference.
    virtual CResource* NewResource(const char* szName);
    // After a console start, stop or restart succeeded; the server announces the change.
    virtual void RefreshResourceState(CResource* pResource) {}
    // While a resource stops, before its handlers are removed: its game state goes.
    virtual void RemoveThingsAssociatedWithResource(CResource* pResource) {}
    // After every resource scan, once the manifests were read (and client files published).
    virtual void OnResourcesRefreshed() {}
    // After a resource finished starting, and after a started one finished stopping (however it
    // stopped); a start that failed tells neither.
    virtual void OnResourceStarted(CResource* pResource) {}
    virtual void OnResourceStopped(CResource* pResource) {}
    // A map of a starting resource; false fails the start.
    virtual bool LoadMap(CElementChunk* pRoot, CResource* pResource) { return true; }

    CResource* FindResourceByName(const char* szName) const;
    CResource* EnsureLoadedResource(const char* szName, const char* szFolder, const char* szArchive, bool bPublish,
        bool bVerbose);
    // Rescans /resources and reloads every manifest; false when the folder could not be listed.
    bool RefreshResources(bool bVerbose);
    // Stops every started resource; the number stopped.
    int32_t StopAllResources();
    // Stops everything, drops every resource and collects garbage.
    void ClearAllResources();
    // Registers start, stop, restart, stopall, refresh (console only) on the command registry.
    void RegisterCommands();

    // Names that cannot be a resource: empty, too long, or carrying a path separator or "..".
    static bool IsValidResourceName(const char* szName);

    CScripting* GetScripting() const { return m_pScripting.get(); }
    CEventHandlers* GetEventHandlers() const { return m_pEventHandlers.get(); }
    CTimerHandlers* GetTimers() const { return m_pTimers.get(); }
    CKeyBinds* GetKeyBinds() const { return m_pKeyBinds.get(); }
    CHTTPMgr* GetHTTPRequests() const { return m_pHTTP.get(); }
    // The native modules loaded at start-up; they are unloaded after every resource stopped.
    CNativeModules* GetModules() const { return m_pModules.get(); }
    CCommandHandlers* GetCommandHandlers() const { return m_pCommands; }
    // The context given at construction, or the process-wide one.
    Context* GetContext() const;
    bool GetPublish() const { return m_bPublish; }
    ReflectedClass* GetResourceClass() const { return m_pResourceClass; }
    const std::vector<Strong<CResource>>& GetResources() const { return m_Resources; }
    CEventType* GetResourceStartEvent() const { return m_pOnResourceStart; }
    CEventType* GetResourceStopEvent() const { return m_pOnResourceStop; }

private:
    void RegisterResourceFunctions();
    void RegisterFileFunctions();
    void DropResource(CResource* pResource, bool bVerbose);

    Context* m_pContext;
    CCommandHandlers* m_pCommands;
    bool m_bPublish;
    std::unique_ptr<CScripting> m_pScripting;
    std::unique_ptr<CEventHandlers> m_pEventHandlers;
    std::unique_ptr<CTimerHandlers> m_pTimers;
    std::unique_ptr<CKeyBinds> m_pKeyBinds;
    std::unique_ptr<CHTTPMgr> m_pHTTP;
    std::unique_ptr<CXmlInterface> m_pXml;
    std::unique_ptr<CNativeModules> m_pModules;
    // Insertion order is the order scripts and clients see.
    std::vector<Strong<CResource>> m_Resources;
    ReflectedClass* m_pResourceClass = nullptr;
    CEventType* m_pOnResourceStart = nullptr;
    CEventType* m_pOnResourceStop = nullptr;
    std::vector<std::string> m_RegisteredCommands;
};

} // namespace Corvane3D
