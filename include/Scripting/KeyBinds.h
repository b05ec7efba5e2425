// Key binds: script functions run when a client reports a key press or release. Each bind
// belongs to the resource that created it.
#pragma once

#include <cstdint>
#include <map>

#include "Engine/Object.h"

namespace Corvane3D {

class CDefineHandlers;
class CFunction;
class CResource;
class CScripting;
class ReflectedClass;
class CKeyBinds;

enum eKeyState : int32_t
{
    KEYSTATE_UP = 0,
    KEYSTATE_DOWN = 1,
    KEYSTATE_BOTH = 2,
};

class CKeyEvent : public CBaseObject
{
public:
    CKeyEvent(ReflectedClass* pClass) { SetReflectedClass(pClass); }

    bool m_bDefaultPrevented = false;
    int32_t m_iScanCode = 0;
    int32_t m_iKeyCode = 0;
    int16_t m_sModState = 0;
    int32_t m_iRepeat = 0;
    bool m_bDown = false;
};

class CKeyBinds
{
public:
    CKeyBinds() = default;
    ~CKeyBinds();
    CKeyBinds(const CKeyBinds&) = delete;
    CKeyBinds& operator=(const CKeyBinds&) = delete;

    // bindKey, unbindKey, unbindAllKeys and the KeyEvent class.
    void RegisterFunctions(CScripting* pScripting);

    // Binds of the resource, every bind when null; deferred while a dispatch runs.
    void RemoveHandlers(CResource* pResource);
    // Also for every bind of the resource on one key; true when one matched.
    bool RemoveHandlers(CResource* pResource, uint32_t uKeyCode);

    // Runs every bind of the key that wants this state. pClient is passed on when pass-client
    // is set (the game server does).
    void Dispatch(CBaseObject* pClient, uint32_t uKeyCode, int32_t iScanCode, int16_t sModState, int32_t iRepeat,
        bool bDown);

    void AddBind(CResource* pResource, uint32_t uKeyCode, int32_t iKeyState, CFunction* pFunction, bool bRepeat);
    size_t GetCount() const { return m_Binds.size(); }
    void SetPassClient(bool bPassClient) { m_bPassClient = bPassClient; }
    ReflectedClass* GetKeyEventClass() const { return m_pKeyEventClass; }

private:
    struct tBind
    {
        bool m_bRemoved = false;
        CResource* m_pResource = nullptr;
        int32_t m_iKeyState = KEYSTATE_DOWN;
        bool m_bRepeat = false;
        Strong<CFunction> m_pFunction;
    };

    // Deletes the bind now, or marks it for the end of the running dispatch.
    void Remove(std::multimap<uint32_t, tBind*>::iterator it);
    void DeleteRemoved();

    bool m_bPassClient = false;
    int32_t m_iIterating = 0;
    std::multimap<uint32_t, tBind*> m_Binds;
    ReflectedClass* m_pKeyEventClass = nullptr;
};

// KEYSTATE_*, KMOD_*, SDL_SCANCODE_* and SDLK_* in their registration order.
void RegisterKeyDefines(CDefineHandlers& defines);

} // namespace Corvane3D
