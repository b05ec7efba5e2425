#include "ConsoleInput.h"

#include <poll.h>
#include <unistd.h>

#include "BaseServer.h"

// Polls standard input every 50 ms so the thread notices the quit signal even when nobody
// types, and can be joined instead of being left blocked in a read.
int CConsoleInput::Main()
{
    char buffer[512];
    while (!m_pServer->GetQuitSignal().IsSignalled())
    {
        pollfd descriptor{STDIN_FILENO, POLLIN, 0};
        int iReady = poll(&descriptor, 1, 50);
        if (iReady <= 0)
            continue;
        ssize_t length = read(STDIN_FILENO, buffer, sizeof(buffer));
        if (length <= 0)
            break; // end of input or a closed descriptor: nothing more will come
        TakeLines(buffer, static_cast<size_t>(length));
    }
    return 0;
}

// Each complete line keeps its line feed, as the main loop expects.
void CConsoleInput::TakeLines(const char* pData, size_t size)
{
    for (size_t i = 0; i < size; ++i)
    {
        if (m_Pending.size() < MAX_PENDING)
            m_Pending += pData[i];
        if (pData[i] != '\n')
            continue;
        m_pServer->QueueConsoleLine(m_Pending.c_str());
        m_Pending.clear();
    }
}
