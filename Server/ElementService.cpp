#include "ElementService.h"

#include <algorithm>
#include <ctime>

#include "ElementTypes.h"
#include "GameDefines.h"
#include "PacketRouter.h"
#include "Engine/OS.h"
#include "Engine/Scripting.h"
#include "Engine/Stream.h"
#include "Engine/StreamRangeStream.h"
#include "Multiplayer/NetMachine.h"
#include "Network/Protocol.h"

using namespace Corvane3D;

CElementService::CElementService(CScripting* pScripting, CEventHandlers* pEvents, CNetCompatibilityShim& network,
    CNetMachines& machines, const tServerSettings& settings)
    : m_Manager(pEvents, &network, &machines, settings), m_Machines(machines), m_Settings(settings)
{
    if (!pScripting)
        return;
    m_Manager.RegisterScriptInterface(pScripting);
    m_Manager.RegisterGameScriptInterface(pScripting);
    RegisterElementTypeDefines(pScripting->GetDefines());
    RegisterElementManagerDefines(pScripting->GetDefines());
}

CElementService::~CElementService()
{
    m_Manager.Shutdown();
}

void CElementService::Process(const FrameTimeInfo&)
{
    uint64_t now = OS::GetMilliseconds();
    if (m_bPassed && now - m_LastPassMs < PASS_INTERVAL_MS)
        return;
    m_bPassed = true;
    m_LastPassMs = now;
    RunPass();
}

void CElementService::RegisterPackets(CPacketRouter& router)
{
    router.Register(PACKET_SYNC, GATE_JOINED,
        [this](const tRoutedPacket& packet) { HandleSync(packet.m_pClient, packet.m_pStream); });
    router.Register(PACKET_ELEMENTS_GONE, GATE_JOINED,
        [this](const tRoutedPacket& packet) { HandleElementsGone(packet.m_pClient, packet.m_pStream); });
    router.Register(PACKET_SYNCER_REQUEST, GATE_JOINED,
        [this](const tRoutedPacket& packet) { HandleSyncerRequest(packet.m_pClient, packet.m_pStream); });
}

namespace {

double ThreadCpuMs()
{
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) * 1000.0 + static_cast<double>(now.tv_nsec) / 1.0e6;
}

double Percentile(std::vector<float>& values, double fraction)
{
    size_t at = std::min(values.size() - 1, static_cast<size_t>(fraction * static_cast<double>(values.size())));
    std::nth_element(values.begin(), values.begin() + static_cast<long>(at), values.end());
    return values[at];
}

} // namespace

bool CElementService::GetPassTimes(double& dMedianMs, double& dP99Ms, size_t& count) const
{
    if (m_PassCpuMs.empty())
        return false;
    std::vector<float> samples = m_PassCpuMs;
    count = samples.size();
    dMedianMs = Percentile(samples, 0.5);
    dP99Ms = Percentile(samples, 0.99);
    return true;
}

void CElementService::RunPass()
{
    double start = ThreadCpuMs();
    RunPassBody();
    auto spent = static_cast<float>(ThreadCpuMs() - start);
    if (m_PassCpuMs.size() < PASS_SAMPLES)
        m_PassCpuMs.push_back(spent);
    else
        m_PassCpuMs[m_NextSample] = spent;
    m_NextSample = (m_NextSample + 1) % PASS_SAMPLES;
}

void CElementService::RunPassBody()
{
    m_Manager.BeginPass();
    for (int32_t i = 0; i < CNetMachines::SLOT_COUNT; ++i)
    {
        CNetMachine* pClient = m_Machines.Get(i);
        if (!pClient || !pClient->m_bJoined)
            continue;
        Strong<CNetMachine> pHold(pClient);
        // Vehicles first, so that what sits in them finds them on the client.
        m_Manager.CreateObjectsAsNeeded(pClient, ELEMENT_VEHICLE);
        m_Manager.CreateObjectsAsNeeded(pClient, 0);
        m_Manager.DeleteFarAwayStuff(pClient);
    }
    auto priority = static_cast<ePacketPriority>(m_Settings.m_ucSyncPacketPriority);
    m_Manager.BeginSyncRound();
    for (int32_t i = 0; i < CNetMachines::SLOT_COUNT; ++i)
    {
        CNetMachine* pClient = m_Machines.Get(i);
        bool bReplay = m_rgbReplayPending[i];
        m_rgbReplayPending[i] = false;
        if (!pClient || !pClient->m_bJoined)
            continue;
        if (m_Settings.m_SyncMethod == SYNC_METHOD_INTERVAL || (bReplay && m_Settings.m_SyncMethod == SYNC_METHOD_REPLAY))
            m_Manager.SendSync(pClient, priority, m_Settings.m_ucSyncPacketFlags);
    }
    m_Manager.EndSyncRound();
    m_Manager.FindSyncers();
    m_Manager.EndPass();
}

void CElementService::AdoptMachine(CNetMachine* pClient)
{
    pClient->SetManager(&m_Manager);
}

void CElementService::OnClientLeaving(CNetMachine* pClient)
{
    int32_t index = pClient->m_iIndex;
    for (int32_t slot = 0; slot < CNetObjectMgr::MAX_OBJECTS; ++slot)
    {
        CNetObject* pObject = m_Manager.GetObjectInSlot(slot);
        if (!pObject)
            continue;
        Strong<CNetObject> pHold(pObject);
        if (pObject->GetSyncer() == pClient)
            pObject->SetSyncer(nullptr, false);
        pObject->ResetMachineState(index);
        m_Manager.PossiblyDeleteObject(pObject);
    }
    pClient->DespawnPlayer();
    if (index >= 0 && index < CNetMachines::SLOT_COUNT)
        m_rgbReplayPending[index] = false;
}

// ---- packets ----

// Records are read one by one, each through a window of its own size, so an element reads
// nothing of its neighbours. A size below 8 or one that runs past the packet ends the packet.
void CElementService::HandleSync(CNetMachine* pClient, Stream* pStream)
{
    uint16_t count = 0;
    if (!pStream->ReadUInt16(count))
        return;
    for (uint16_t i = 0; i < count; ++i)
    {
        uint16_t size = 0;
        if (!pStream->ReadUInt16(size) || size < 8)
            break;
        int64_t start = pStream->Tell();
        int64_t end = start + size;
        if (end > pStream->GetLength())
            break;
        ApplySyncRecord(pClient, pStream, start, size);
        if (!pStream->Seek(end, SEEK_SET))
            break;
    }
    if (m_Settings.m_SyncMethod == SYNC_METHOD_REPLAY && pClient->m_iIndex >= 0 && pClient->m_iIndex < 256)
        m_rgbReplayPending[pClient->m_iIndex] = true;
}

// Only the element's syncer may move it: anyone else's record is skipped.
void CElementService::ApplySyncRecord(CNetMachine* pClient, Stream* pStream, int64_t start, uint16_t size)
{
    uint32_t unused = 0;
    uint32_t id = 0;
    if (!pStream->ReadUInt32(unused) || !pStream->ReadUInt32(id))
        return;
    CNetObject* pObject = m_Manager.FromId(static_cast<int32_t>(id));
    if (!pObject || pObject->GetSyncer() != pClient)
        return;
    Strong<CNetObject> pHold(pObject);
    pObject->SetMachineStateExcept(pClient->m_iIndex, MACHINE_SYNC_PENDING);
    Strong<CStreamRangeStream> pRecord =
        Strong<CStreamRangeStream>::Adopt(new CStreamRangeStream(pStream, start + 8, size - 8));
    pObject->ReadSyncPacket(pRecord.Get());
}

// The client no longer has these elements. An element that must exist for its syncer cannot
// live without it; any other element the client synced looks for a new syncer.
void CElementService::HandleElementsGone(CNetMachine* pClient, Stream* pStream)
{
    uint16_t count = 0;
    if (!pStream->ReadUInt16(count))
        return;
    for (uint16_t i = 0; i < count; ++i)
    {
        uint32_t id = 0;
        if (!pStream->ReadUInt32(id))
            return;
        CNetObject* pObject = m_Manager.FromId(static_cast<int32_t>(id));
        if (!pObject)
            continue;
        Strong<CNetObject> pHold(pObject);
        pObject->SetMachineState(pClient->m_iIndex, MACHINE_CREATED | MACHINE_EXISTS_FOR, false);
        if (pObject->GetSyncer() == pClient)
        {
            if (pObject->HasFlag(NETOBJECT_ALWAYS_EXIST_FOR_SYNCER))
            {
                m_Manager.DestroyObject(pObject, true, false);
                return;
            }
            pObject->SetSyncer(nullptr);
        }
        m_Manager.PossiblyDeleteObject(pObject);
    }
}

// Granted through the automatic assignment only, which a forced syncer refuses, and only for
// an element the client has.
void CElementService::HandleSyncerRequest(CNetMachine* pClient, Stream* pStream)
{
    uint32_t id = 0;
    if (!pStream->ReadUInt32(id))
        return;
    CNetObject* pObject = m_Manager.FromId(static_cast<int32_t>(id));
    if (!pObject || !pObject->IsCreatedFor(pClient) || !pObject->CanBeSyncer(pClient))
        return;
    pObject->SetSyncer(pClient);
}
