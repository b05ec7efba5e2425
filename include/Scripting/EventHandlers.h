// Named events: native components and scripts create event types, scripts add handlers, and a
// trigger runs every matching handler in registration order with one shared event object.
// Names are case-insensitive; a cancellable trigger reports whether a handler prevented the
// default action.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "Engine/ArgumentArray.h"
#include "Engine/Object.h"

namespace Corvane3D {

class CEventHandlers;
class CEventType;
class CFunction;
class CResource;
class CScripting;
class ReflectedClass;

// What every trigger hands its handlers; scripts see it as Event.
class CEvent : public CBaseObject
{
public:
    CEvent(CEventType* pType, ReflectedClass* pClass);
    CEventType* GetType() const { return m_pType; }

private:
    CEventType* m_pType;
};

// Scripts see it as CancellableEvent: handlers may prevent the default action.
class CCancellableEvent : public CEvent
{
public:
    using CEvent::CEvent;
    void PreventDefault() { m_bDefaultPrevented = true; }
    bool IsDefaultPrevented() const { return m_bDefaultPrevented; }

private:
    bool m_bDefaultPrevented = false;
};

// Counted so that a dispatch can hold the handlers it runs while scripts remove them.
class CEventHandler : public CRefCounted
{
public:
    // Main thread, from a trigger; szUnused is always null.
    virtual void Execute(CEvent* pEvent, const char* szUnused, CArgumentArray* pArguments) = 0;

    CEventType* m_pOwner = nullptr;
    CResource* m_pResource = nullptr;
    // Null for a handler that is not bound; reads null once the source is destroyed.
    Weak<CBaseObject> m_pSource;
    bool m_bBound = false;
    // Set when removed, so a dispatch that still holds it skips it.
    bool m_bRemoved = false;
};

class CScriptEventHandler : public CEventHandler
{
public:
    explicit CScriptEventHandler(CFunction* pFunction);
    void Execute(CEvent* pEvent, const char* szUnused, CArgumentArray* pArguments) override;
    CFunction* GetFunction() const { return m_pFunction.Get(); }

private:
    Strong<CFunction> m_pFunction;
};

class CEventType
{
public:
    CEventType(CEventHandlers* pOwner, const char* szName, const char* szDescription, int32_t iArgumentCount,
        bool bCancellable);
    ~CEventType();
    CEventType(const CEventType&) = delete;
    CEventType& operator=(const CEventType&) = delete;

    // Appends the handler and takes over the caller's reference.
    void AddHandler(CEventHandler* pHandler);
    // Every handler of that resource; the count removed.
    size_t RemoveHandlers(CResource* pResource);
    // Handlers bound to pSource; a null resource matches every resource.
    size_t RemoveHandlersWithSource(CBaseObject* pSource, CResource* pResource);
    void RemoveAllHandlers();

    // With a plain event; true when at least one handler ran.
    bool Trigger(CArgumentArray* pArguments);
    // With a cancellable event; bPrevented tells whether a handler prevented the default.
    bool Trigger(CArgumentArray* pArguments, bool& bPrevented);

    const char* GetName() const { return m_Name.c_str(); }
    const char* GetDescription() const { return m_Description.c_str(); }
    uint32_t GetKey() const { return m_uiKey; }
    size_t GetHandlerCount() const { return m_Handlers.size(); }

    int32_t m_iArgumentCount;
    bool m_bCancellable;
    int32_t m_iSourceArgument = -1;

private:
    bool TriggerWithEvent(CEvent* pEvent, CArgumentArray* pArguments);
    template <typename Match>
    size_t RemoveIf(Match match);

    CEventHandlers* m_pOwner;
    uint32_t m_uiKey;
    std::string m_Name;
    std::string m_Description;
    std::vector<CEventHandler*> m_Handlers; // one reference each
};

class CEventHandlers
{
public:
    // Registers the Event and CancellableEvent classes and the event functions on the host.
    explicit CEventHandlers(CScripting* pScripting);
    ~CEventHandlers();
    CEventHandlers(const CEventHandlers&) = delete;
    CEventHandlers& operator=(const CEventHandlers&) = delete;

    // Null when an event of the same key exists.
    CEventType* CreateEventType(const char* szName, const char* szDescription, int32_t iArgumentCount,
        bool bCancellable);
    CEventType* GetEventType(const char* szName) const;
    // Every handler of that resource on every event; the count removed.
    size_t RemoveHandlers(CResource* pResource);

    CScripting* GetScripting() const { return m_pScripting; }
    ReflectedClass* GetEventClass() const { return m_pEventClass; }
    ReflectedClass* GetCancellableEventClass() const { return m_pCancellableEventClass; }
    const std::unordered_map<uint32_t, std::unique_ptr<CEventType>>& GetEventTypes() const { return m_Types; }

private:
    void RegisterFunctions();

    CScripting* m_pScripting;
    std::unordered_map<uint32_t, std::unique_ptr<CEventType>> m_Types;
    ReflectedClass* m_pEventClass = nullptr;
    ReflectedClass* m_pCancellableEventClass = nullptr;
};

} // namespace Corvane3D
