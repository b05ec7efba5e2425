// The Lua bridge: one Lua state for every resource, one environment table per resource, the
// reflection registry published as tables, metatables and C closures.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "Engine/Scripting.h"

struct lua_State;

namespace Corvane3D {

class CArgument;
class CArgumentArray;
class CReturnValue;

// Shared by the bridge and every handle it gives out, so a handle that outlives the state
// (a class handle, a held function, a value reference) never touches a closed state.
struct tLuaLife
{
    lua_State* m_pState = nullptr;
};

class CLuaScripting : public CScriptingVM
{
public:
    // How many VM instructions run between two looks at the call deadline.
    static constexpr int HOOK_INSTRUCTIONS = 1000;
    // Nested entries from native code into Lua beyond this are refused: each one uses C stack.
    static constexpr int MAX_CALL_DEPTH = 100;
    static constexpr size_t DEFAULT_MEMORY_LIMIT = size_t(1) << 30;
    // No one resource may hold more than this of the shared limit.
    static constexpr size_t DEFAULT_RESOURCE_MEMORY_LIMIT = size_t(256) << 20;

    explicit CLuaScripting(CScripting* pScripting);
    // Closes the state first (running every finaliser), then frees the bridge's own data.
    ~CLuaScripting() override;

    // Creates the state, opens and trims the libraries; false (logged) on failure.
    bool Initialise();

    bool DefineClasses() override;
    void CollectGarbage() override;
    CScriptEnvironment* CreateEnvironment(const char* szName) override;

    // Called on the main thread when a script calls os.exit; the server asks for its orderly
    // shutdown here. Without one the request is logged and ignored.
    void SetShutdownRequest(std::function<void()> request) { m_ShutdownRequest = std::move(request); }
    void RequestShutdown();

    // Scripts of every resource share this budget; an allocation beyond it fails with Lua's
    // memory error. 0 switches the limit off.
    void SetMemoryLimit(size_t uBytes) { m_uMemoryLimit = uBytes; }
    size_t GetMemoryUsed() const { return m_uMemoryUsed; }
    // Each resource is charged for the blocks allocated while its code runs, until they are
    // freed, whoever runs then; one that would go beyond this gets the memory error while the
    // others go on. 0 switches the per-resource limit off.
    void SetResourceMemoryLimit(size_t uBytes) { m_uResourceMemoryLimit = uBytes; }
    size_t GetResourceMemoryUsed(const CScriptEnvironment* pEnvironment) const;

    lua_State* GetState() const { return m_pState; }
    const std::shared_ptr<tLuaLife>& GetLife() const { return m_pLife; }
    static CLuaScripting* FromState(lua_State* L);

    // ---- used by the bridge's own files ----

    // Runs fn(L) in protected mode on the main thread under the call deadline; false (and the
    // error logged) when it raised.
    bool RunProtected(int (*fn)(lua_State*), void* pContext);
    // A thread of its own for one entry into Lua, so script code never sees the frames of the
    // entry it is nested in; null past the nesting limit.
    lua_State* AcquireCallThread();
    void ReleaseCallThread();
    // A call thread that a script got hold of (coroutine.running) is never handed out again.
    void ForgetCallThread(lua_State* L);
    int GetCallDepth() const { return m_iCallDepth; }
    // Logs the error on top of L in the bridge's format and pops it. A deadline abort is logged
    // once, by the outermost entry.
    void ReportError(lua_State* L);

    // Argument storage reused by nested native calls, one slot per nesting level.
    struct tCallSlot;
    tCallSlot* AcquireCallSlot();
    void ReleaseCallSlot();
    // An entry restores the slot depth it began with: a Lua error can skip a release.
    size_t GetCallSlotDepth() const { return m_uCallSlotDepth; }
    void RestoreCallSlotDepth(size_t uDepth) { m_uCallSlotDepth = uDepth; }

    // Allocations inside this section ignore the memory limit: the bridge's own bookkeeping
    // outside protected calls (registry references) must not fail.
    void BeginUnlimited() { ++m_iUnlimited; }
    void EndUnlimited() { --m_iUnlimited; }

    // The one entry a call trampoline may serve; a trampoline called any other way does nothing.
    void* m_pPendingEntry = nullptr;

private:
    static void* Allocate(void* pUserData, void* pBlock, size_t uOldSize, size_t uNewSize);
    static int Panic(lua_State* L);

    lua_State* m_pState = nullptr;
    std::shared_ptr<tLuaLife> m_pLife = std::make_shared<tLuaLife>();
    std::function<void()> m_ShutdownRequest;
    size_t m_uMemoryLimit = DEFAULT_MEMORY_LIMIT;
    size_t m_uMemoryUsed = 0;
    size_t m_uResourceMemoryLimit = DEFAULT_RESOURCE_MEMORY_LIMIT;
    // Bytes charged to each environment, by its memory owner number (0: the bridge itself).
    std::vector<size_t> m_ResourceMemoryUsed = std::vector<size_t>(1, 0);
    int m_iUnlimited = 0;
    int m_iCallDepth = 0;
    std::vector<lua_State*> m_CallThreads;
    std::vector<std::unique_ptr<tCallSlot>> m_CallSlots;
    size_t m_uCallSlotDepth = 0;
};

// Creates and initialises the Lua bridge; null (logged) when it cannot.
CScriptingVM* CreateLuaScripting(CScripting* pScripting);

} // namespace Corvane3D
