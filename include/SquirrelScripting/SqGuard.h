// Guards on every Squirrel call frame. Squirrel 3.1 has no limit on script recursion and no
// way to stop running code from outside (its debug hook cannot raise, scripts can replace it,
// and a loop on one line never reaches it). The library enters and leaves every call frame
// through two exported functions, so the bridge interposes them: a frame is refused with a
// script error when the call depth or the machine stack runs out, or when the call deadline
// has passed. A loop that makes no call at all cannot be stopped this way; for it a monitor
// logs where it is stuck once per second.
#pragma once

#include <squirrel.h>

#include <cstddef>
#include <cstdint>

namespace Corvane3D {

class CSqScripting;

namespace SqGuard {

// The error a refused frame raises when the call depth or the machine stack runs out.
constexpr const char* OVERFLOW_ERROR = "stack overflow";

// Resolves the library's own entry points; false when they cannot be found.
bool Install();
// The bridge whose deadline and limits apply to the frames entered from now on.
void SetActiveBridge(CSqScripting* pBridge);
void ClearActiveBridge(CSqScripting* pBridge);
CSqScripting* GetActiveBridge();
// An outermost entry into script code begins: recount the call depth from zero.
void BeginOutermostEntry();
// False when szError is the overflow error and this entry already reported one: it passes
// every nested thread and native call on its way out.
bool TakeOverflowReport(const char* szError);
// Machine stack left below the caller (very large when unknown).
size_t GetStackLeft();
// Current call depth counted by the guard.
int32_t GetCallDepth();
// Starts the stuck-script monitor for this bridge (called from the watchdog thread).
void RequestStuckReport(CSqScripting* pBridge);
// Records what the monitor reports for the running code: the resource and the thread.
void SetRunningCode(const char* szResource, HSQUIRRELVM thread);
// Stops the monitor of this bridge (bridge destruction).
void StopMonitor(CSqScripting* pBridge);

} // namespace SqGuard
} // namespace Corvane3D
