// The monotonic clock, dynamic symbol lookup and the quit-signal hook.
#pragma once

#include <cstdint>

namespace Corvane3D::OS {

// Picks the raw monotonic clock (nanoseconds) or, failing that, wall-clock microseconds.
void Initialise();
uint64_t GetPerformanceCounter();
uint64_t GetPerformanceFrequency();
// Milliseconds since Initialise (wraps after 49.7 days), and the same without wrapping.
uint32_t GetTicks();
uint64_t GetMilliseconds();
void SleepMilliseconds(uint32_t milliseconds);

// Looks the symbol up, then the same name with one leading underscore.
void* LoadFunction(void* pLibrary, const char* szName);

// Installs the handler of SIGINT, SIGTERM and SIGHUP; the procedure runs on the first of them
// only. It runs inside a signal handler, so it may only touch lock-free atomics.
typedef void (*QuitProcedure)();
void InstallInterruptHandler(QuitProcedure procedure);

} // namespace Corvane3D::OS
