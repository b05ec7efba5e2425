// Answers server-browser query datagrams (FF FF "OGP\0") on the game port. Runs on the network
// thread from a snapshot that the main loop rewrites once per frame under this handler's lock.
#pragma once

#include <cstdint>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

#include "Engine/TokenBuckets.h"

namespace Corvane3D {
class CNetSocket;
}

struct tQuerySnapshot
{
    uint8_t m_ucGame = 0;
    std::string m_ProductTitle = "Tarvic";
    bool m_bPassword = false;
    std::string m_ServerName;
    std::string m_GameMode;
    std::string m_MapName;
    uint8_t m_ucPlayerCount = 0;
    uint8_t m_ucPlayerLimit = 0;
    std::vector<std::pair<uint8_t, std::string>> m_Players;
    std::vector<std::pair<std::string, std::string>> m_Rules;
};

class COstrelGameProtocolHandler
{
public:
    // Answers are cut to fit one datagram that crosses any ordinary network unfragmented.
    static constexpr size_t MAX_ANSWER_SIZE = 1400;
    // Per source address: a burst of this many answers, refilled at the rate below.
    static constexpr double BURST_ANSWERS = 20.0;
    static constexpr double ANSWERS_PER_SECOND = 10.0;
    static constexpr size_t MAX_TRACKED_SOURCES = 8192;

    // Main thread: replaces the snapshot, cutting texts and lists to their field sizes.
    void UpdateSnapshot(const tQuerySnapshot& snapshot);

    // Network thread: true when the datagram belongs to the query protocol (it is then
    // consumed, answered or not).
    bool ReceiveDatagram(Corvane3D::CNetSocket* pSocket, uint64_t nowMilliseconds);

    // Builds the answer for a request; false when the request gets no answer.
    bool BuildAnswer(const uint8_t* pData, size_t length, std::vector<uint8_t>& answer);

private:
    bool TakeToken(uint32_t address, uint64_t nowMilliseconds);

    std::mutex m_Lock;
    tQuerySnapshot m_Snapshot;
    std::mutex m_RateLock;
    // Per source address. A full table refuses new sources rather than walk itself for each
    // datagram of a spoofed flood.
    Corvane3D::CTokenBuckets<uint32_t> m_Answers{
        Corvane3D::tTokenBucketLimits{BURST_ANSWERS, ANSWERS_PER_SECOND, 0, MAX_TRACKED_SOURCES, false}};
};
