// Elements that clients made on their own (traffic, parked cars, pedestrians) and ask the server
// to share: packets 111 and 116, answered with packet 112. Only with synclocalentities.
// Main thread only.
#pragma once

#include <cstdint>

class CGameClient;
class CGTAServerManager;

namespace Corvane3D {
class CNetObject;
class Stream;
}

class CLocalElements
{
public:
    // Traffic and parked cars closer than this to an existing entity are refused: two clients
    // spawn the same parked car at the same spot.
    static constexpr float MIN_DISTANCE = 10.0f;
    // One client cannot fill the element table that scripts and other clients share.
    static constexpr int32_t MAX_PER_CLIENT = 64;

    explicit CLocalElements(CGTAServerManager& manager) : m_Manager(manager) {}

    // Packet 111 (type 142) or 116 (type 30): reads, checks, registers and answers.
    void Create(CGameClient* pClient, int32_t type, Corvane3D::Stream* pStream);

private:
    bool IsNearAnEntity(const Corvane3D::CNetObject* pElement) const;
    int32_t CountLocalElementsOf(const CGameClient* pClient) const;
    static void Answer(CGameClient* pClient, int32_t type, int32_t localId, const uint8_t* pToken, int32_t elementId);

    CGTAServerManager& m_Manager;
};
