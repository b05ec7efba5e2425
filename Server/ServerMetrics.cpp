#include "ServerMetrics.h"

#include <algorithm>
#include <cinttypes>
#include <cstdarg>
#include <cstdio>
#include <unistd.h>

#include "Engine/OS.h"
#include "Multiplayer/NetMachine.h"
#include "Network/Protocol.h"
#include "Scripting/Resource.h"
#include "Scripting/ResourceMgr.h"

using namespace Corvane3D;

namespace {

constexpr size_t STATUS_RESOURCES = 5;

const char* DescribeRefusal(uint32_t reason)
{
    switch (reason)
    {
    case DISCONNECT_SERVER_FULL: return "server_full";
    case DISCONNECT_UNSUPPORTED_CLIENT: return "unsupported_client";
    case DISCONNECT_WRONG_GAME: return "wrong_game";
    case DISCONNECT_WRONG_PASSWORD: return "wrong_password";
    case DISCONNECT_BANNED: return "banned";
    case DISCONNECT_BAD_ADDRESS: return "bad_address";
    case DISCONNECT_INVALID_NICKNAME: return "invalid_nickname";
    case DISCONNECT_NICKNAME_IN_USE: return "nickname_in_use";
    default: return "other";
    }
}

// Label values escape backslash, double quote and line feed.
std::string EscapeLabel(const std::string& value)
{
    std::string escaped;
    escaped.reserve(value.size());
    for (char c : value)
    {
        if (c == '\\' || c == '"')
            escaped += '\\';
        if (c == '\n')
        {
            escaped += "\\n";
            continue;
        }
        escaped += c;
    }
    return escaped;
}

// A page in the text exposition format, metric by metric: HELP and TYPE once, then samples.
class CPageWriter
{
public:
    void Begin(const char* szName, const char* szType, const char* szHelp)
    {
        Append("# HELP %s %s\n# TYPE %s %s\n", szName, szHelp, szName, szType);
    }
    void Sample(const char* szName, double dValue, const std::string& labels = std::string())
    {
        if (labels.empty())
            Append("%s %.17g\n", szName, dValue);
        else
            Append("%s{%s} %.17g\n", szName, labels.c_str(), dValue);
    }
    std::string Take() { return std::move(m_Text); }

private:
    void Append(const char* szFormat, ...) __attribute__((format(printf, 2, 3)))
    {
        char szLine[1024];
        va_list arguments;
        va_start(arguments, szFormat);
        int length = vsnprintf(szLine, sizeof(szLine), szFormat, arguments);
        va_end(arguments);
        if (length > 0)
            m_Text.append(szLine, std::min<size_t>(static_cast<size_t>(length), sizeof(szLine) - 1));
    }

    std::string m_Text;
};

std::string Label(const char* szName, const std::string& value)
{
    return std::string(szName) + "=\"" + EscapeLabel(value) + "\"";
}

// Resident and virtual size from the kernel's page counts; zeros where /proc is missing.
void ReadProcessMemory(uint64_t& resident, uint64_t& virtualSize)
{
    resident = virtualSize = 0;
    FILE* pFile = std::fopen("/proc/self/statm", "r");
    if (!pFile)
        return;
    unsigned long long pages = 0;
    unsigned long long residentPages = 0;
    if (std::fscanf(pFile, "%llu %llu", &pages, &residentPages) == 2)
    {
        uint64_t pageSize = static_cast<uint64_t>(sysconf(_SC_PAGESIZE));
        resident = residentPages * pageSize;
        virtualSize = pages * pageSize;
    }
    std::fclose(pFile);
}

} // namespace

CServerMetrics::CServerMetrics(tMetricsSources sources) : m_Sources(std::move(sources))
{
    m_uStartedMs = m_uLastSampleMs = OS::GetMilliseconds();
}

void CServerMetrics::OnFrame(uint64_t uMicroseconds, uint64_t nowMs)
{
    m_Frames.Add(uMicroseconds, nowMs);
    if (nowMs - m_uLastSampleMs < PUBLISH_INTERVAL_MS)
        return;
    Sample(nowMs);
    if (m_bPublishing)
        m_Page.Publish(WritePage());
}

void CServerMetrics::Sample(uint64_t nowMs)
{
    double dSeconds = static_cast<double>(nowMs - m_uLastSampleMs) / 1000.0;
    m_dFramesPerSecond = static_cast<double>(m_Frames.GetCount() - m_uFramesAtSample) / dSeconds;
    m_uFramesAtSample = m_Frames.GetCount();
    m_uLastSampleMs = nowMs;

    m_ScriptTimes.clear();
    m_uRunningResources = 0;
    CResourceMgr* pResources = m_Sources.m_GetResources ? m_Sources.m_GetResources() : nullptr;
    if (!pResources)
        return;
    for (const Strong<CResource>& pResource : pResources->GetResources())
    {
        CScriptTime& time = pResource->GetScriptTime();
        time.Sample();
        m_uRunningResources += pResource->IsStarted() ? 1 : 0;
        if (time.GetTotalNanoseconds() != 0)
            m_ScriptTimes.push_back(tResourceScriptTime{pResource->GetName(), time.GetAverageMsPerSecond(),
                static_cast<double>(time.GetTotalNanoseconds()) / 1e9});
    }
    std::stable_sort(m_ScriptTimes.begin(), m_ScriptTimes.end(),
        [](const tResourceScriptTime& a, const tResourceScriptTime& b) {
            return a.m_dAverageMsPerSecond > b.m_dAverageMsPerSecond;
        });
}

void CServerMetrics::CountPlayers(size_t& joined, size_t& connecting) const
{
    joined = connecting = 0;
    if (!m_Sources.m_pMachines)
        return;
    for (int32_t i = 0; i < CNetMachines::SLOT_COUNT; ++i)
    {
        CNetMachine* pMachine = m_Sources.m_pMachines->Get(i);
        if (!pMachine || pMachine->m_bConsole)
            continue;
        (pMachine->m_bJoined ? joined : connecting) += 1;
    }
}

std::string CServerMetrics::WritePage() const
{
    CPageWriter page;
    size_t joined = 0;
    size_t connecting = 0;
    CountPlayers(joined, connecting);
    page.Begin("server_players", "gauge", "Players by state.");
    page.Sample("server_players", static_cast<double>(joined), Label("state", "joined"));
    page.Sample("server_players", static_cast<double>(connecting), Label("state", "connecting"));

    if (m_Sources.m_CountElements)
    {
        std::map<std::string, size_t> elements;
        m_Sources.m_CountElements(elements);
        page.Begin("server_elements", "gauge", "Elements by type.");
        for (const auto& entry : elements)
            page.Sample("server_elements", static_cast<double>(entry.second), Label("type", entry.first));
    }

    page.Begin("server_frames_per_second", "gauge", "Frames run in the last second.");
    page.Sample("server_frames_per_second", m_dFramesPerSecond);
    page.Begin("server_frame_body_seconds", "histogram", "Time each frame's work took, without the wait.");
    auto cumulative = m_Frames.GetCumulativeCounts();
    for (size_t i = 0; i < cumulative.size(); ++i)
    {
        char szBound[32];
        snprintf(szBound, sizeof(szBound), "%g", CFrameStatistics::BUCKET_BOUNDS[i]);
        page.Sample("server_frame_body_seconds_bucket", static_cast<double>(cumulative[i]), Label("le", szBound));
    }
    page.Sample("server_frame_body_seconds_bucket", static_cast<double>(m_Frames.GetCount()), Label("le", "+Inf"));
    page.Sample("server_frame_body_seconds_sum", m_Frames.GetSumSeconds());
    page.Sample("server_frame_body_seconds_count", static_cast<double>(m_Frames.GetCount()));

    tTrafficCounts traffic;
    if (const tTrafficCounts* pTraffic = m_Sources.m_GetTraffic ? m_Sources.m_GetTraffic() : nullptr)
        traffic = *pTraffic;
    page.Begin("server_packets_total", "counter", "Game packets through the transport.");
    page.Sample("server_packets_total", static_cast<double>(traffic.m_uPacketsIn), Label("direction", "in"));
    page.Sample("server_packets_total", static_cast<double>(traffic.m_uPacketsOut), Label("direction", "out"));
    page.Begin("server_packet_bytes_total", "counter", "Bytes of game packets through the transport.");
    page.Sample("server_packet_bytes_total", static_cast<double>(traffic.m_uBytesIn), Label("direction", "in"));
    page.Sample("server_packet_bytes_total", static_cast<double>(traffic.m_uBytesOut), Label("direction", "out"));

    page.Begin("server_refused_connections_total", "counter", "Join requests refused, by reason.");
    if (m_Sources.m_pRefusals)
    {
        std::map<std::string, uint64_t> byName;
        for (const auto& entry : *m_Sources.m_pRefusals)
            byName[DescribeRefusal(entry.first)] += entry.second;
        for (const auto& entry : byName)
            page.Sample("server_refused_connections_total", static_cast<double>(entry.second), Label("reason", entry.first));
    }

    page.Begin("server_resources_running", "gauge", "Resources started.");
    page.Sample("server_resources_running", static_cast<double>(m_uRunningResources));
    page.Begin("server_script_seconds_total", "counter", "Time each resource's code ran.");
    for (const tResourceScriptTime& time : m_ScriptTimes)
        page.Sample("server_script_seconds_total", time.m_dTotalSeconds, Label("resource", time.m_Name));
    page.Begin("server_script_load_ratio", "gauge", "Script time per second of each resource, averaged over about ten seconds.");
    for (const tResourceScriptTime& time : m_ScriptTimes)
        page.Sample("server_script_load_ratio", time.m_dAverageMsPerSecond / 1000.0, Label("resource", time.m_Name));

    page.Begin("server_http_downloads_in_flight", "gauge", "File transfers under way on the HTTP server.");
    page.Sample("server_http_downloads_in_flight", m_Sources.m_GetDownloads ? m_Sources.m_GetDownloads() : 0.0);

    uint64_t resident = 0;
    uint64_t virtualSize = 0;
    ReadProcessMemory(resident, virtualSize);
    page.Begin("process_resident_memory_bytes", "gauge", "Resident memory size in bytes.");
    page.Sample("process_resident_memory_bytes", static_cast<double>(resident));
    page.Begin("process_virtual_memory_bytes", "gauge", "Virtual memory size in bytes.");
    page.Sample("process_virtual_memory_bytes", static_cast<double>(virtualSize));
    return page.Take();
}

std::vector<std::string> CServerMetrics::DescribeStatus(uint64_t nowMs)
{
    std::vector<std::string> lines;
    char szLine[256];
    uint64_t uptime = (nowMs - m_uStartedMs) / 1000;
    size_t joined = 0;
    size_t connecting = 0;
    CountPlayers(joined, connecting);
    snprintf(szLine, sizeof(szLine), "uptime %" PRIu64 "d %02" PRIu64 ":%02" PRIu64 ":%02" PRIu64
        ", players %zu (+%zu connecting), %.1f fps", uptime / 86400, uptime / 3600 % 24, uptime / 60 % 60,
        uptime % 60, joined, connecting, m_dFramesPerSecond);
    lines.push_back(szLine);
    snprintf(szLine, sizeof(szLine), "frame body over the last minute: median %.2f ms, p99 %.2f ms",
        m_Frames.GetRecentQuantileMs(0.5, nowMs), m_Frames.GetRecentQuantileMs(0.99, nowMs));
    lines.push_back(szLine);
    snprintf(szLine, sizeof(szLine), "%-32s %12s %12s", "resource", "script ms/s", "total s");
    lines.push_back(szLine);
    for (size_t i = 0; i < m_ScriptTimes.size() && i < STATUS_RESOURCES; ++i)
    {
        const tResourceScriptTime& time = m_ScriptTimes[i];
        snprintf(szLine, sizeof(szLine), "%-32.32s %12.2f %12.3f", time.m_Name.c_str(), time.m_dAverageMsPerSecond,
            time.m_dTotalSeconds);
        lines.push_back(szLine);
    }
    return lines;
}
