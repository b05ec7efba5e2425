#include "Scripting/KeyBinds.h"

#include "Engine/Assert.h"
#include "Engine/NativeBinder.h"
#include "Engine/Scripting.h"
#include "Scripting/ScriptTime.h"

namespace Corvane3D {

CKeyBinds::~CKeyBinds()
{
    GASSERT(m_iIterating == 0);
    for (auto& entry : m_Binds)
        delete entry.second;
}

void CKeyBinds::AddBind(CResource* pResource, uint32_t uKeyCode, int32_t iKeyState, CFunction* pFunction,
    bool bRepeat)
{
    tBind* pBind = new tBind;
    pBind->m_pResource = pResource;
    pBind->m_iKeyState = iKeyState;
    pBind->m_bRepeat = bRepeat;
    pBind->m_pFunction = pFunction;
    // A multimap keeps equal keys in insertion order, so binds of a key run as registered.
    m_Binds.emplace(uKeyCode, pBind);
}

void CKeyBinds::Remove(std::multimap<uint32_t, tBind*>::iterator it)
{
    if (m_iIterating > 0)
    {
        it->second->m_bRemoved = true;
        return;
    }
    delete it->second;
    m_Binds.erase(it);
}

void CKeyBinds::RemoveHandlers(CResource* pResource)
{
    for (auto it = m_Binds.begin(); it != m_Binds.end();)
    {
        auto next = std::next(it);
        if (!it->second->m_bRemoved && (!pResource || it->second->m_pResource == pResource))
            Remove(it);
        it = next;
    }
}

bool CKeyBinds::RemoveHandlers(CResource* pResource, uint32_t uKeyCode)
{
    bool bMatched = false;
    auto range = m_Binds.equal_range(uKeyCode);
    for (auto it = range.first; it != range.second;)
    {
        auto next = std::next(it);
        if (!it->second->m_bRemoved && (!pResource || it->second->m_pResource == pResource))
        {
            Remove(it);
            bMatched = true;
        }
        it = next;
    }
    return bMatched;
}

void CKeyBinds::DeleteRemoved()
{
    for (auto it = m_Binds.begin(); it != m_Binds.end();)
    {
        if (!it->second->m_bRemoved)
        {
            ++it;
            continue;
        }
        delete it->second;
        it = m_Binds.erase(it);
    }
}

// Binds removed while a dispatch runs are only marked, so iterators stay valid; binds added
// meanwhile may or may not be visited, which is harmless.
void CKeyBinds::Dispatch(CBaseObject* pClient, uint32_t uKeyCode, int32_t iScanCode, int16_t sModState,
    int32_t iRepeat, bool bDown)
{
    Strong<CKeyEvent> pEvent = Strong<CKeyEvent>::Adopt(new CKeyEvent(m_pKeyEventClass));
    pEvent->m_iKeyCode = static_cast<int32_t>(uKeyCode);
    pEvent->m_iScanCode = iScanCode;
    pEvent->m_sModState = sModState;
    pEvent->m_iRepeat = iRepeat;
    pEvent->m_bDown = bDown;

    ++m_iIterating;
    CScriptTimeScope scriptTime;
    auto range = m_Binds.equal_range(uKeyCode);
    for (auto it = range.first; it != range.second; ++it)
    {
        tBind* pBind = it->second;
        if (pBind->m_bRemoved || (iRepeat > 0 && !pBind->m_bRepeat))
            continue;
        bool bWanted = pBind->m_iKeyState == KEYSTATE_BOTH || (pBind->m_iKeyState == KEYSTATE_DOWN && bDown) ||
            (pBind->m_iKeyState == KEYSTATE_UP && !bDown);
        if (!bWanted)
            continue;
        Strong<CArgumentArray> pArguments = Strong<CArgumentArray>::Adopt(new CArgumentArray);
        pArguments->AddObject(pEvent.Get());
        if (m_bPassClient)
        {
            if (pClient)
                pArguments->AddObject(pClient);
            else
                pArguments->AddNull();
        }
        Strong<CFunction> pFunction = pBind->m_pFunction;
        scriptTime.Switch(pBind->m_pResource);
        pFunction->Call(pArguments.Get());
    }
    if (--m_iIterating == 0)
        DeleteRemoved();
}

// ---- script functions ----

namespace {

using Binds = Data<CKeyBinds>;
using KeyEvent = This<CKeyEvent>;

bool BindKey(Binds pBinds, Caller caller, uint32_t uKeyCode, int32_t iKeyState, CFunction* pFunction,
    Optional<bool, false> bRepeat)
{
    pBinds->AddBind(caller.m_pResource, uKeyCode, iKeyState, pFunction, bRepeat);
    return true;
}

bool UnbindKey(Binds pBinds, Caller caller, uint32_t uKeyCode)
{
    return pBinds->RemoveHandlers(caller.m_pResource, uKeyCode);
}

void UnbindAllKeys(Binds pBinds, Caller caller)
{
    pBinds->RemoveHandlers(caller.m_pResource);
}

void PreventDefault(KeyEvent pEvent) { pEvent->m_bDefaultPrevented = true; }
bool IsDefaultPrevented(KeyEvent pEvent) { return pEvent->m_bDefaultPrevented; }

template <int32_t CKeyEvent::*pField>
int32_t GetInteger(KeyEvent pEvent)
{
    return pEvent->*pField;
}

int32_t GetMod(KeyEvent pEvent) { return static_cast<int32_t>(pEvent->m_sModState); }
bool GetDown(KeyEvent pEvent) { return pEvent->m_bDown; }

} // namespace

void CKeyBinds::RegisterFunctions(CScripting* pScripting)
{
    ReflectedNamespace& global = pScripting->m_Global;
    global.Bind<&BindKey>("bindKey", "iic", this);
    global.Bind<&UnbindKey>("unbindKey", "i", this);
    global.Bind<&UnbindAllKeys>("unbindAllKeys", "", this);

    m_pKeyEventClass = global.NewClass("KeyEvent");
    m_pKeyEventClass->Bind<&PreventDefault>("preventDefault", "t", this);
    m_pKeyEventClass->Bind<&IsDefaultPrevented>("isDefaultPrevented", "t", this);
    m_pKeyEventClass->BindProperty<&GetInteger<&CKeyEvent::m_iKeyCode>>(this, "keyCode", ARGUMENT_INTEGER);
    m_pKeyEventClass->BindProperty<&GetInteger<&CKeyEvent::m_iScanCode>>(this, "scanCode", ARGUMENT_INTEGER);
    m_pKeyEventClass->BindProperty<&GetMod>(this, "mod", ARGUMENT_INTEGER);
    m_pKeyEventClass->BindProperty<&GetInteger<&CKeyEvent::m_iRepeat>>(this, "repeat", ARGUMENT_INTEGER);
    m_pKeyEventClass->BindProperty<&GetDown>(this, "down", ARGUMENT_BOOLEAN);
}

} // namespace Corvane3D
