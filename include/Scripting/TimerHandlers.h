// Script timers: a function run after a delay, at an interval, or in the next frame, advanced
// once per frame by the main loop. Each timer belongs to the resource that created it.
#pragma once

#include <cstdint>

#include "Engine/Array.h"
#include "Engine/ArgumentArray.h"
#include "Engine/Object.h"

namespace Corvane3D {

class CFunction;
class CResource;
class CScripting;
class CTimerHandlers;
class ReflectedClass;

class CScriptTimer : public CBaseObject
{
public:
    CScriptTimer(CTimerHandlers* pOwner, CResource* pResource, CFunction* pFunction, double dInterval,
        int32_t iRemainingRuns);
    ~CScriptTimer() override;

    CResource* GetResource() const { return m_pResource; }
    int32_t GetSlot() const { return m_iSlot; }
    bool IsActive() const { return m_iSlot >= 0; }
    // Passed to the function on every run.
    CArgumentArray& GetArguments() { return m_Arguments; }

private:
    friend class CTimerHandlers;

    CTimerHandlers* m_pOwner;
    CResource* m_pResource;
    int32_t m_iSlot = -1;
    double m_dInterval;
    double m_dElapsed = 0.0;
    int32_t m_iRemainingRuns;
    CArgumentArray m_Arguments;
    CFunction* m_pFunction; // one counted reference
};

class CTimerHandlers
{
public:
    static constexpr size_t MAX_TIMERS = 4096;

    CTimerHandlers();
    // Removes every timer.
    ~CTimerHandlers();
    CTimerHandlers(const CTimerHandlers&) = delete;
    CTimerHandlers& operator=(const CTimerHandlers&) = delete;

    // The Timer class and the timer functions on the global namespace.
    void RegisterFunctions(CScripting* pScripting);

    // A new timer in the lowest free slot, or null when all slots are used. The slot table
    // holds one reference; the caller gets none.
    CScriptTimer* AddTimer(CResource* pResource, CFunction* pFunction, double dInterval, int32_t iRemainingRuns);
    // False when the timer is not active (any more); never touches another timer's slot.
    bool RemoveTimer(CScriptTimer* pTimer);
    // Every timer of the resource (every timer when null); returns how many.
    size_t RemoveTimers(CResource* pResource);
    size_t RemoveTimers() { return RemoveTimers(nullptr); }

    // Main thread, once per frame, with the frame's time step.
    void Process(double dTimeStep);

    size_t GetCount() const { return m_Timers.GetCount(); }
    ReflectedClass* GetTimerClass() const { return m_pTimerClass; }

private:
    Array<CScriptTimer*> m_Timers{MAX_TIMERS};
    ReflectedClass* m_pTimerClass = nullptr;
};

} // namespace Corvane3D
