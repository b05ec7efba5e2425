// Address bans, kept in memory for the run. Expired bans are removed when next tested.
#pragma once

#include <cstdint>
#include <string>
#include <unordered_map>

class CBanList
{
public:
    // A duration of 0 bans until the server stops; any earlier ban of the address is replaced.
    void Ban(const std::string& address, uint32_t durationMs, uint64_t nowMs);
    bool Unban(const std::string& address);
    bool IsBanned(const std::string& address, uint64_t nowMs);
    void Clear() { m_Bans.clear(); }

private:
    // Address text (without port) to expiry time on the 64-bit clock, 0 for no expiry.
    std::unordered_map<std::string, uint64_t> m_Bans;
};
