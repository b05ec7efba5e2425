// The console input thread: reads lines from standard input and queues them for the main loop.
#pragma once

#include <string>

#include "Engine/Threads.h"

class CBaseServer;

class CConsoleInput : public Corvane3D::Thread
{
public:
    // Longer lines are cut here; the main loop drops anything over 255 characters anyway.
    static constexpr size_t MAX_PENDING = 4096;

    explicit CConsoleInput(CBaseServer* pServer) : Thread("InputThread"), m_pServer(pServer) {}

protected:
    int Main() override;

private:
    void TakeLines(const char* pData, size_t size);

    CBaseServer* m_pServer;
    std::string m_Pending;
};
