// One resource's Squirrel environment: a thread of the bridge's VM with its own root table
// and its own constant table.
#pragma once

#include <squirrel.h>

#include "Engine/Scripting.h"

namespace Corvane3D {

class CSqScripting;

class CSqScriptEnvironment : public CScriptEnvironment
{
public:
    // Creates the thread, its root table with the allowed slots and the published global
    // namespace, and its constant table with every registered constant.
    explicit CSqScriptEnvironment(CSqScripting* pBridge);
    // Unlinks from the bridge and releases the thread and the constant table.
    ~CSqScriptEnvironment() override;

    // Deletes the environment; while its own code is still running, once that code returns.
    void Destroy() override;
    bool DoFile(Stream* pStream, const char* szFileName) override;

    // Runs call (which pushes, calls and pops on the thread) with this environment's constant
    // table current; false when call failed.
    template <typename Call>
    bool Run(Call call);

    HSQUIRRELVM GetThread() const { return m_Thread; }
    bool IsUsable() const { return m_Thread != nullptr; }
    // Releases the thread and the constant table now (the bridge closing, or deletion).
    void Detach();
    // Completes a Destroy that came while this environment's code was running.
    void EndRun();

private:
    bool CompileAndRun(const char* szSource, size_t length, const char* szFileName);
    void CopyRootSlots();
    void CreateConstants();
    void SwapInConstants();
    void SwapOutConstants();
    bool EndSuspension();

    CSqScripting* m_pBridge;
    HSQUIRRELVM m_Thread = nullptr;
    HSQOBJECT m_ThreadObject;
    HSQOBJECT m_ConstTable;
    int32_t m_iRunning = 0;
    bool m_bDeletePending = false;
};

template <typename Call>
bool CSqScriptEnvironment::Run(Call call)
{
    if (!m_Thread)
        return false;
    ++m_iRunning;
    SwapInConstants();
    SQInteger iTop = sq_gettop(m_Thread);
    bool bResult = call(m_Thread);
    if (EndSuspension())
        bResult = false;
    sq_settop(m_Thread, iTop);
    SwapOutConstants();
    --m_iRunning;
    return bResult;
}

} // namespace Corvane3D
