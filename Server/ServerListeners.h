// Server events for the services that follow the server's state without holding the server:
// clients joining, leaving and being renamed, the server's texts, resources starting and
// stopping. Everything here runs on the main thread.
#pragma once

#include <algorithm>
#include <cstdint>
#include <vector>

namespace Corvane3D {
class CNetMachine;
class CResource;
}

class IServerListener
{
public:
    virtual ~IServerListener() = default;
    // A client took its slot; its index, name and game are set. Must not disconnect it.
    virtual void OnClientJoined(const Corvane3D::CNetMachine& client) {}
    // The client in the slot has left; the slot is free again.
    virtual void OnClientLeft(int32_t index) {}
    // The client's name changed.
    virtual void OnClientRenamed(const Corvane3D::CNetMachine& client) {}
    // A script or the configuration changed the server name or the game mode.
    virtual void OnServerNameChanged(const char* szName) {}
    virtual void OnGameModeChanged(const char* szGameMode) {}
    // A resource finished starting, or finished stopping.
    virtual void OnResourceStarted(Corvane3D::CResource* pResource) {}
    virtual void OnResourceStopped(Corvane3D::CResource* pResource) {}
};

// The listeners, told in the order they subscribed. A listener unsubscribes before it dies.
class CServerListeners
{
public:
    void Subscribe(IServerListener* pListener) { m_Listeners.push_back(pListener); }
    void Unsubscribe(IServerListener* pListener)
    {
        m_Listeners.erase(std::remove(m_Listeners.begin(), m_Listeners.end(), pListener), m_Listeners.end());
    }

    // Calls the operation on every listener; a copy, so that a listener may unsubscribe.
    template <typename Operation, typename... Arguments>
    void Tell(Operation operation, const Arguments&... arguments)
    {
        std::vector<IServerListener*> listeners = m_Listeners;
        for (IServerListener* pListener : listeners)
            (pListener->*operation)(arguments...);
    }

private:
    std::vector<IServerListener*> m_Listeners;
};
