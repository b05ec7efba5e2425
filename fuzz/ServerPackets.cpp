// Drives the server's packet handling with arbitrary packets from admitted and unadmitted
// peers, and the same bytes through the transport's header check and the query handler.
#include <cstdint>
#include <cstring>
#include <vector>

#include "ElementService.h"
#include "Elements/ServerBlip.h"
#include "Elements/ServerPed.h"
#include "Elements/ServerVehicle.h"
#include "ElementTypes.h"
#include "GamePackets.h"
#include "InProcessServer.h"
#include "TestClient/TestClient.h"
#include "TestElement.h"
#include "Engine/Context.h"

using namespace Corvane3D;

namespace {

std::vector<uint8_t> ConnectRequest(const char* szName)
{
    tTestClientOptions options;
    options.m_Name = szName;
    return FramePacket(PACKET_CONNECT, BuildConnectPayload(options));
}

// A small world for the element packets (sync uploads, elements gone, syncer requests): a
// player for Alpha, an element it syncs, one that must exist for its syncer, a child, and an
// element nobody syncs. Their ids are 0 to 4, so random ids hit them often.
void BuildWorld(CInProcessServer& server)
{
    CNetObjectMgr& elements = server.GetElements()->GetManager();
    CNetMachine* pAlpha = server.GetMachines().Get(0);
    std::vector<CTestElement*> made;
    for (int32_t i = 0; i < 5; ++i)
    {
        Strong<CTestElement> pElement = Strong<CTestElement>::Adopt(new CTestElement(&elements, {i * 60.0f, 0, 0}));
        elements.RegisterNetObject(pElement.Get());
        made.push_back(pElement.Get());
    }
    made[0]->SetSyncer(pAlpha, true);
    pAlpha->SetPlayer(made[0]);
    made[1]->SetSyncer(pAlpha, false);
    made[2]->SetFlag(NETOBJECT_ALWAYS_EXIST_FOR_SYNCER | NETOBJECT_TRANSIENT, true);
    made[2]->SetSyncer(pAlpha, false);
    made[3]->SetParent(made[1]);
}

// One game element of each kind after the test elements (ids 5 to 14), all synced by Alpha, so
// its uploads reach every kind's sync reader: a ped sits in the vehicle, a blip rides on it.
void BuildGameWorld(CInProcessServer& server)
{
    CGTAServerManager& elements = server.GetElements()->GetManager();
    CNetMachine* pAlpha = server.GetMachines().Get(0);
    const int32_t rgTypes[] = {ELEMENT_VEHICLE, ELEMENT_TRAIN, ELEMENT_PED, ELEMENT_PLAYER, ELEMENT_OBJECT,
        ELEMENT_BUILDING, ELEMENT_BLIP, ELEMENT_PICKUP, ELEMENT_MARKER, ELEMENT_ENTITY};
    std::vector<CNetObject*> made;
    for (int32_t type : rgTypes)
    {
        Strong<CNetObject> pElement = Strong<CNetObject>::Adopt(elements.Create(type));
        pElement->SetPosition({10.0f * static_cast<float>(made.size()), 0, 0});
        elements.RegisterNetObject(pElement.Get());
        pElement->SetSyncer(pAlpha, true);
        made.push_back(pElement.Get());
    }
    auto* pVehicle = static_cast<CServerVehicle*>(made[0]);
    static_cast<CServerPed*>(made[2])->SetVehicleEnteringState(pVehicle, 0, VEHICLE_STATE_IN);
    made[6]->SetParent(pVehicle);
}

// Whatever sync data left in an element, its create data reads back into a fresh element of
// its kind and writes the same bytes again: no reader and writer disagree.
void CheckCreateRoundTrip(CGTAServerManager& elements)
{
    for (int32_t slot = 0; slot < CNetObjectMgr::MAX_OBJECTS; ++slot)
    {
        CNetObject* pObject = elements.GetObjectInSlot(slot);
        if (!pObject || pObject->GetType() == CTestElement::TYPE)
            continue;
        Packet first;
        if (!pObject->WriteCreatePacket(&first))
            continue;
        Strong<CNetObject> pCopy = Strong<CNetObject>::Adopt(elements.Create(pObject->GetType()));
        first.Seek(0, SEEK_SET);
        Packet second;
        if (!pCopy->ReadCreatePacket(&first) || !pCopy->WriteCreatePacket(&second))
            __builtin_trap();
        // The syncer and parent travel as ids the copy cannot resolve; the rest must match.
        if (first.GetLength() != second.GetLength()
            || std::memcmp(first.GetData() + 8, second.GetData() + 8, static_cast<size_t>(first.GetLength()) - 8) != 0)
            __builtin_trap();
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static Context* pContext = [] {
        auto* p = new Context();
        p->MakeCurrent();
        return p;
    }();
    (void)pContext;
    // Quiet: the handlers log refusals and chat, which would flood the fuzzer's output.
    static FILE* pNull = freopen("/dev/null", "w", stdout);
    (void)pNull;

    CInProcessServer server(3);
    // Two admitted peers (one joined), two that never asked.
    server.Receive(0, ConnectRequest("Alpha"));
    server.Receive(1, ConnectRequest("Beta"));
    server.Receive(0, FramePacket(PACKET_JOINED));
    BuildWorld(server);
    BuildGameWorld(server);
    server.GetElements()->RunPass();
    // Half the inputs run with GTA IV's session relays on.
    tGamePacketSettings settings;
    settings.m_bIVNativeMultiplayer = size % 2 == 1;
    settings.m_iIVEpisode = 2;
    server.GetGamePackets().Configure(settings);

    // The input is a series of records: peer byte, id byte, length byte, payload.
    size_t position = 0;
    while (position + 3 <= size)
    {
        tConnection connection = CFakeNetSystem::MakeConnection(data[position] % 4);
        uint8_t id = data[position + 1];
        size_t length = std::min<size_t>(data[position + 2], size - position - 3);
        Packet packet(id);
        packet.Write(data + position + 3, length);
        server.PacketEvent(connection, static_cast<size_t>(packet.GetLength()), packet.GetData());
        position += 3 + length;
    }
    // Streaming, synchronisation and syncers over whatever the packets left.
    server.GetElements()->RunPass();
    CheckCreateRoundTrip(server.GetElements()->GetManager());
    // The raw bytes as a datagram: the header check and the query protocol.
    server.PacketEvent(CFakeNetSystem::MakeConnection(1), size, data);
    std::vector<uint8_t> answer;
    server.GetQueryHandler().BuildAnswer(data, size, answer);
    if (answer.size() > 1400)
        __builtin_trap();
    return 0;
}
