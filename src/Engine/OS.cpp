#include "Engine/OS.h"

#include <atomic>
#include <csignal>
#include <cstring>
#include <ctime>
#include <dlfcn.h>
#include <mutex>
#include <string>
#include <sys/time.h>

namespace Corvane3D::OS {

namespace {
// Set once, before any reader sees them: several threads read the clock from their first frame.
std::once_flag g_InitialiseOnce;
bool g_bMonotonic = false;
uint64_t g_Frequency = 1000000;
uint64_t g_StartCounter = 0;
std::atomic<QuitProcedure> g_QuitProcedure{nullptr};

void OnInterrupt(int)
{
    QuitProcedure procedure = g_QuitProcedure.exchange(nullptr);
    if (procedure)
        procedure();
}

uint64_t ReadCounter()
{
    if (g_bMonotonic)
    {
        timespec ts;
        clock_gettime(CLOCK_MONOTONIC_RAW, &ts);
        return static_cast<uint64_t>(ts.tv_sec) * 1000000000ull + static_cast<uint64_t>(ts.tv_nsec);
    }
    timeval tv;
    gettimeofday(&tv, nullptr);
    return static_cast<uint64_t>(tv.tv_sec) * 1000000ull + static_cast<uint64_t>(tv.tv_usec);
}

void InitialiseClock()
{
    timespec ts;
    g_bMonotonic = clock_gettime(CLOCK_MONOTONIC_RAW, &ts) == 0;
    g_Frequency = g_bMonotonic ? 1000000000ull : 1000000ull;
    g_StartCounter = ReadCounter();
}
} // namespace

void Initialise()
{
    std::call_once(g_InitialiseOnce, InitialiseClock);
}

uint64_t GetPerformanceCounter()
{
    Initialise();
    return ReadCounter();
}

uint64_t GetPerformanceFrequency()
{
    Initialise();
    return g_Frequency;
}

// Divides before it multiplies, so the difference never overflows however long the process runs.
uint64_t GetMilliseconds()
{
    Initialise();
    return (GetPerformanceCounter() - g_StartCounter) / (g_Frequency / 1000);
}

uint32_t GetTicks()
{
    return static_cast<uint32_t>(GetMilliseconds());
}

void SleepMilliseconds(uint32_t milliseconds)
{
    timespec ts{static_cast<time_t>(milliseconds / 1000), static_cast<long>(milliseconds % 1000) * 1000000L};
    while (nanosleep(&ts, &ts) != 0)
    {
    }
}

void* LoadFunction(void* pLibrary, const char* szName)
{
    void* pSymbol = dlsym(pLibrary, szName);
    if (pSymbol)
        return pSymbol;
    std::string underscored = std::string("_") + szName;
    return dlsym(pLibrary, underscored.c_str());
}

void InstallInterruptHandler(QuitProcedure procedure)
{
    g_QuitProcedure.store(procedure);
    struct sigaction action;
    std::memset(&action, 0, sizeof(action));
    action.sa_handler = &OnInterrupt;
    sigemptyset(&action.sa_mask);
    action.sa_flags = 0;
    // Service managers stop a program with SIGTERM and a closed terminal sends SIGHUP: both
    // end the server the orderly way, as Ctrl-C does.
    for (int signal : {SIGINT, SIGTERM, SIGHUP})
        sigaction(signal, &action, nullptr);
}

} // namespace Corvane3D::OS
