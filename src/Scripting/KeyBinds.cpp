#include "Scripting/KeyBinds.h"

#include "Engine/Assert.h"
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

CKeyBinds* Binds(void* pData)
{
    return static_cast<CKeyBinds*>(pData);
}

bool FunctionBindKey(CNativeState* pState, int32_t iArgumentCount, void* pData)
{
    uint32_t uKeyCode = 0;
    int32_t iKeyState = 0;
    if (!pState->CheckNumber(0, uKeyCode) || !pState->CheckNumber(1, iKeyState))
        return false;
    CFunction* pFunction = pState->CheckFunction(2);
    if (!pFunction)
        return false;
    bool bRepeat = false;
    if (iArgumentCount > 3 && !pState->CheckBoolean(3, bRepeat))
        return false;
    Binds(pData)->AddBind(pState->m_pResource, uKeyCode, iKeyState, pFunction, bRepeat);
    pState->m_RVal.AddBoolean(true);
    return true;
}

bool FunctionUnbindKey(CNativeState* pState, int32_t iArgumentCount, void* pData)
{
    uint32_t uKeyCode = 0;
    if (!pState->CheckNumber(0, uKeyCode))
        return false;
    pState->m_RVal.AddBoolean(Binds(pData)->RemoveHandlers(pState->m_pResource, uKeyCode));
    return true;
}

bool FunctionUnbindAllKeys(CNativeState* pState, int32_t iArgumentCount, void* pData)
{
    Binds(pData)->RemoveHandlers(pState->m_pResource);
    return true;
}

bool GetKeyEvent(CNativeState* pState, void* pData, CKeyEvent** ppEvent)
{
    return pState->GetThis(Binds(pData)->GetKeyEventClass(), ppEvent);
}

bool FunctionKeyEventPreventDefault(CNativeState* pState, int32_t, void* pData)
{
    CKeyEvent* pEvent = nullptr;
    if (!GetKeyEvent(pState, pData, &pEvent))
        return false;
    pEvent->m_bDefaultPrevented = true;
    return true;
}

bool FunctionKeyEventIsDefaultPrevented(CNativeState* pState, int32_t, void* pData)
{
    CKeyEvent* pEvent = nullptr;
    if (!GetKeyEvent(pState, pData, &pEvent))
        return false;
    pState->m_RVal.AddBoolean(pEvent->m_bDefaultPrevented);
    return true;
}

template <int32_t CKeyEvent::*pField>
bool FunctionKeyEventGetInteger(CNativeState* pState, int32_t, void* pData)
{
    CKeyEvent* pEvent = nullptr;
    if (!GetKeyEvent(pState, pData, &pEvent))
        return false;
    pState->m_RVal.AddNumber(pEvent->*pField);
    return true;
}

bool FunctionKeyEventGetMod(CNativeState* pState, int32_t, void* pData)
{
    CKeyEvent* pEvent = nullptr;
    if (!GetKeyEvent(pState, pData, &pEvent))
        return false;
    pState->m_RVal.AddNumber(static_cast<int32_t>(pEvent->m_sModState));
    return true;
}

bool FunctionKeyEventGetDown(CNativeState* pState, int32_t, void* pData)
{
    CKeyEvent* pEvent = nullptr;
    if (!GetKeyEvent(pState, pData, &pEvent))
        return false;
    pState->m_RVal.AddBoolean(pEvent->m_bDown);
    return true;
}

} // namespace

void CKeyBinds::RegisterFunctions(CScripting* pScripting)
{
    ReflectedNamespace& global = pScripting->m_Global;
    global.RegisterFunction("bindKey", "iic", FunctionBindKey, this);
    global.RegisterFunction("unbindKey", "i", FunctionUnbindKey, this);
    global.RegisterFunction("unbindAllKeys", "", FunctionUnbindAllKeys, this);

    m_pKeyEventClass = global.NewClass("KeyEvent");
    m_pKeyEventClass->RegisterFunction("preventDefault", "t", FunctionKeyEventPreventDefault, this);
    m_pKeyEventClass->RegisterFunction("isDefaultPrevented", "t", FunctionKeyEventIsDefaultPrevented, this);
    m_pKeyEventClass->AddProperty(this, "keyCode", ARGUMENT_INTEGER, FunctionKeyEventGetInteger<&CKeyEvent::m_iKeyCode>,
        nullptr);
    m_pKeyEventClass->AddProperty(this, "scanCode", ARGUMENT_INTEGER,
        FunctionKeyEventGetInteger<&CKeyEvent::m_iScanCode>, nullptr);
    m_pKeyEventClass->AddProperty(this, "mod", ARGUMENT_INTEGER, FunctionKeyEventGetMod, nullptr);
    m_pKeyEventClass->AddProperty(this, "repeat", ARGUMENT_INTEGER, FunctionKeyEventGetInteger<&CKeyEvent::m_iRepeat>,
        nullptr);
    m_pKeyEventClass->AddProperty(this, "down", ARGUMENT_BOOLEAN, FunctionKeyEventGetDown, nullptr);
}

} // namespace Corvane3D
