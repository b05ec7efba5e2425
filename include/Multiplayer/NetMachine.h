// One participant of the session: a connected client or the server's own console, and the
// 256-slot table of them indexed by the index that travels in packets.
#pragma once

#include <cstdint>
#include <string>
#include <unordered_map>

#include "Engine/ArgumentMap.h"
#include "Engine/Object.h"
#include "Network/NetSystem.h"

namespace Corvane3D {

class CNetObject;
class CNetObjectMgr;
class Stream;

class CNetMachine : public CBaseObject
{
public:
    static constexpr size_t NAME_SIZE = 256;

    CNetMachine() = default;
    ~CNetMachine() override = default;

    // Joins the machine to its element manager: it becomes a script Client.
    void SetManager(CNetObjectMgr* pManager);
    CNetObjectMgr* GetManager() const { return m_pManager; }

    // Sends to this machine's peer; false for the console or without a network system.
    bool SendPacket(Packet* pPacket, ePacketPriority priority, uint32_t flags, uint8_t channel);
    // The machine record: flags, game, game version, player id, name, data block.
    bool Write(Stream* pStream) const;
    // The data block: a 16-bit entry count, then per entry key, tag byte and payload.
    bool WriteData(Stream* pStream) const;
    // Script data replicated to every client. The value is cloned; null or nil removes the key.
    // False only when the value cannot be cloned.
    bool SetData(const char* szKey, const CArgument* pValue, bool bSync);
    bool RemoveData(const char* szKey);
    void ClearData();
    // The administrator and console flags, to everyone.
    void SendUpdate();
    // Packet 5 to this machine: its player element's id, or -1 (no element, or not created for it).
    void SendPlayer();
    // The player element; the stored id is authoritative, the reference a cache.
    CNetObject* GetPlayer();
    // Renames the element to the machine's name and tells everyone (packet 28), then this machine.
    void SetPlayer(CNetObject* pPlayer);
    // Destroys the player element, if any, and forgets it.
    void DespawnPlayer();
    // The player's dimension (its parent's when attached) against the element's; -1 without a player.
    bool IsObjectOnMyDimension(CNetObject* pObject);
    int32_t GetDimension();
    const CArgumentMap& GetData() const { return m_Data; }

    uint8_t GetFlags() const { return static_cast<uint8_t>((m_bAdministrator ? 1 : 0) | (m_bConsole ? 2 : 0)); }

    CNetSystem* m_pNetSystem = nullptr;
    CIPAddress m_Address;
    // Fixed while the machine sits in a slot: the table finds it by this.
    tConnection m_Connection;
    std::string m_GameIdentifier;
    int32_t m_iGame = -1;
    uint8_t m_ucGameVersion = 255;
    int32_t m_iIndex = -1;
    char m_szName[NAME_SIZE] = {};
    int32_t m_iPlayerId = -1;
    bool m_bJoined = false;
    bool m_bAdministrator = false;
    bool m_bConsole = false;
    bool m_bAcceptsElements = true;

private:
    bool SendToEveryone(Packet* pPacket);

    CNetObjectMgr* m_pManager = nullptr;
    Weak<CBaseObject> m_pPlayer;
    CArgumentMap m_Data;
};

class CNetMachines
{
public:
    static constexpr int32_t SLOT_COUNT = 256;
    static constexpr int32_t CONSOLE_INDEX = 255;

    CNetMachines() = default;
    CNetMachines(const CNetMachines&) = delete;
    CNetMachines& operator=(const CNetMachines&) = delete;
    ~CNetMachines() { Clear(); }

    CNetMachine* Get(int32_t index) const
    {
        return index >= 0 && index < SLOT_COUNT ? m_rgpMachines[index].Get() : nullptr;
    }
    // Takes a reference; the slot must be free and the machine's connection not in the table.
    bool Set(int32_t index, CNetMachine* pMachine);
    void Remove(int32_t index);
    // The lowest free slot below the console's, or -1.
    int32_t FindFreeSlot() const;
    // Constant time: the table keeps an index by connection.
    CNetMachine* GetMachineFromConnection(const tConnection& connection) const;
    // Releases the slots from the highest index down.
    void Clear();

    int32_t m_iLocalIndex = CONSOLE_INDEX;

private:
    Strong<CNetMachine> m_rgpMachines[SLOT_COUNT];
    std::unordered_map<tConnection, int32_t, tConnectionHash> m_ByConnection;
};

} // namespace Corvane3D
