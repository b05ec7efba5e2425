// Network events: named messages with argument values between server scripts and clients.
// Handlers are kept by the event name's case-insensitive key, in the order they were added;
// everything here runs on the main thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>

#include "Engine/ArgumentArray.h"
#include "Engine/Object.h"

namespace Corvane3D {

class CFunction;
class CNetworkHandlers;
class CResource;

// Counted so that a dispatch can hold the handlers it runs while scripts remove them.
class CNetworkHandler : public CRefCounted
{
public:
    // Main thread, from a dispatch; pSender is the sending client (or null when there is none).
    virtual void Execute(CBaseObject* pSender, const char* szName, CArgumentArray* pArguments) = 0;

    CNetworkHandlers* m_pRegistry = nullptr;
    CResource* m_pResource = nullptr;
    uint32_t m_uiKey = 0;
    // Set when removed, so a dispatch that still holds it skips it.
    bool m_bRemoved = false;
};

class CScriptNetworkHandler : public CNetworkHandler
{
public:
    explicit CScriptNetworkHandler(CFunction* pFunction);
    void Execute(CBaseObject* pSender, const char* szName, CArgumentArray* pArguments) override;

private:
    Strong<CFunction> m_pFunction;
};

class CNetworkHandlers
{
public:
    // bPassSender: handlers receive the sending client as their first argument (the server).
    explicit CNetworkHandlers(bool bPassSender) : m_bPassSender(bPassSender) {}
    ~CNetworkHandlers();
    CNetworkHandlers(const CNetworkHandlers&) = delete;
    CNetworkHandlers& operator=(const CNetworkHandlers&) = delete;

    // Appends a handler for the name on behalf of the resource (may be null).
    void AddHandler(const char* szName, size_t length, CResource* pResource, CFunction* pFunction);
    // Handlers for the name that belong to the resource (every resource when null); the count.
    size_t RemoveHandlers(const char* szName, size_t length, CResource* pResource);
    // Every handler of the resource, whatever its name; the count.
    size_t RemoveHandlers(CResource* pResource);
    void RemoveAllHandlers();

    bool HasHandlers(const char* szName, size_t length) const;
    // Runs every live handler of the name, in order, with the sender and copies of the
    // arguments; handlers added meanwhile wait for the next event. The number that ran.
    size_t Dispatch(CBaseObject* pSender, const char* szName, size_t length, CArgumentArray* pArguments);

    bool GetPassSender() const { return m_bPassSender; }
    size_t GetHandlerCount() const { return m_Handlers.size(); }

private:
    template <typename Match>
    size_t RemoveIf(Match match);

    bool m_bPassSender;
    // One reference each; a multimap keeps equal keys in insertion order.
    std::multimap<uint32_t, CNetworkHandler*> m_Handlers;
};

} // namespace Corvane3D
