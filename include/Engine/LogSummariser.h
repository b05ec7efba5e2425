// Keeps a flood of alike log lines from filling the disk or hiding other lines: past a burst
// far above what people produce, further lines of one kind about one address are only counted,
// and one summary line per window says how many were held back. Floods spread over many
// addresses are summarised too: past a larger burst of one kind from all addresses together,
// every further line of that kind is counted in one summary for the window.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <unordered_set>
#include <utility>

namespace Corvane3D {

class CLogSummariser
{
public:
    static constexpr uint32_t DEFAULT_BURST = 50;
    // Lines of one kind from all addresses together per window before they are only counted.
    static constexpr uint32_t DEFAULT_KIND_BURST = 200;
    static constexpr uint64_t DEFAULT_WINDOW_MS = 10000;
    // Beyond this many kinds and addresses at once, the rest share one entry.
    static constexpr size_t MAX_ENTRIES = 4096;

    explicit CLogSummariser(uint32_t burst = DEFAULT_BURST, uint64_t windowMs = DEFAULT_WINDOW_MS,
        uint32_t kindBurst = DEFAULT_KIND_BURST);

    // True when the line may be written; false when it was counted instead. kind is a short
    // label that the summary line starts with ("CONNECT").
    bool Allow(const char* szKind, const std::string& address, uint64_t nowMs);
    // Once per frame: writes one warning per window that ended with lines held back:
    // "CONNECT: … and 1,234 more from 1.2.3.4 in the last 10 s", and per kind flooded from
    // many addresses "CONNECT: … and 12,345 more from 250 addresses in the last 10 s".
    void Flush(uint64_t nowMs);

private:
    struct tWindow
    {
        uint64_t m_StartMs = 0;
        uint32_t m_uiLines = 0;
        uint64_t m_HeldBack = 0;
    };
    // All addresses together for one kind, with the addresses whose lines were held back.
    struct tKindWindow : tWindow
    {
        std::unordered_set<std::string> m_Addresses;
    };
    using Key = std::pair<std::string, std::string>;

    // False when the kind's window is past its burst: the line was counted there.
    bool AllowKind(const char* szKind, const std::string& address, uint64_t nowMs);
    void Summarise(const Key& key, const tWindow& window) const;
    void SummariseKind(const std::string& kind, const tKindWindow& window) const;

    uint32_t m_uiBurst;
    uint64_t m_WindowMs;
    uint32_t m_uiKindBurst;
    std::map<Key, tWindow> m_Windows;
    std::map<std::string, tKindWindow> m_Kinds;
};

// 1234567 as "1,234,567".
std::string GroupThousands(uint64_t value);

} // namespace Corvane3D
