// Address bans, kept in memory for the run. Expired bans are removed when next tested.
#pragma once

#include <cstdint>
#include <string>
#include <unordered_map>

class CBanList
{
public:
    // A duration of 0 bans until the server stops; any earlier ban of the address is replaced.
    void Ban(const std::string& address, uint32_t durationMs, uint32_t nowTicks);
    bool Unban(const std::string& address);
    bool IsBanned(const std::string& address, uint32_t nowTicks);

private:
    // Address text (without port) to expiry tick, 0 for no expiry.
    std::unordered_map<std::string, uint32_t> m_Bans;
};
