#include "QueryHandler.h"

#include <algorithm>
#include <cstring>

#include "Network/NetSystem.h"

namespace {

const uint8_t HEADER[] = {0xFF, 0xFF, 'O', 'G', 'P', 0};

// Reads the request without ever stepping past its end.
class CRequestReader
{
public:
    CRequestReader(const uint8_t* pData, size_t length) : m_pData(pData), m_Length(length) {}
    bool Read(uint8_t& value)
    {
        if (m_Position >= m_Length)
            return false;
        value = m_pData[m_Position++];
        return true;
    }
    bool Expect(const uint8_t* pBytes, size_t count)
    {
        if (m_Length - m_Position < count || std::memcmp(m_pData + m_Position, pBytes, count) != 0)
            return false;
        m_Position += count;
        return true;
    }

private:
    const uint8_t* m_pData;
    size_t m_Length;
    size_t m_Position = 0;
};

// A length byte L, then L - 1 bytes of text, then a zero byte.
void WriteText(std::vector<uint8_t>& out, const std::string& text, size_t maxLength)
{
    size_t length = std::min(text.size(), maxLength);
    out.push_back(static_cast<uint8_t>(length + 1));
    out.insert(out.end(), text.begin(), text.begin() + static_cast<std::ptrdiff_t>(length));
    out.push_back(0);
}

size_t TextSize(const std::string& text, size_t maxLength)
{
    return std::min(text.size(), maxLength) + 2;
}

} // namespace

void COstrelGameProtocolHandler::UpdateSnapshot(const tQuerySnapshot& snapshot)
{
    std::lock_guard<std::mutex> lock(m_Lock);
    m_Snapshot = snapshot;
    auto cut = [](std::string& text, size_t size) {
        if (text.size() > size)
            text.resize(size);
    };
    cut(m_Snapshot.m_ProductTitle, 63);
    cut(m_Snapshot.m_ServerName, 63);
    cut(m_Snapshot.m_GameMode, 63);
    cut(m_Snapshot.m_MapName, 63);
    if (m_Snapshot.m_Players.size() > 256)
        m_Snapshot.m_Players.resize(256);
    if (m_Snapshot.m_Rules.size() > 256)
        m_Snapshot.m_Rules.resize(256);
    for (auto& player : m_Snapshot.m_Players)
        cut(player.second, 255);
    for (auto& rule : m_Snapshot.m_Rules)
    {
        cut(rule.first, 255);
        cut(rule.second, 255);
    }
}

bool COstrelGameProtocolHandler::ReceiveDatagram(Corvane3D::CNetSocket* pSocket, uint64_t nowMilliseconds)
{
    size_t length = 0;
    const uint8_t* pData = pSocket->GetData(length);
    if (!pData || length < 2 || pData[0] != 0xFF || pData[1] != 0xFF)
        return false;
    // The token is taken first, so a flood costs no more than a table look-up.
    uint32_t address = 0;
    std::memcpy(&address, pSocket->GetSender().m_rgucAddress, 4);
    if (!TakeToken(address, nowMilliseconds))
        return true;
    std::vector<uint8_t> answer;
    if (BuildAnswer(pData, length, answer))
        pSocket->Send(answer.data(), answer.size());
    return true;
}

// A token bucket per source address, so a forged source cannot turn small requests into a
// flood of larger answers at someone else.
bool COstrelGameProtocolHandler::TakeToken(uint32_t address, uint64_t nowMilliseconds)
{
    std::lock_guard<std::mutex> lock(m_RateLock);
    return m_Answers.Take(address, nowMilliseconds) == Corvane3D::TOKEN_TAKEN;
}

bool COstrelGameProtocolHandler::BuildAnswer(const uint8_t* pData, size_t length, std::vector<uint8_t>& answer)
{
    CRequestReader request(pData, length);
    uint8_t version = 0;
    uint8_t type = 0;
    if (!request.Expect(HEADER, sizeof(HEADER)) || !request.Read(version) || version != 1 || !request.Read(type))
        return false;

    uint8_t sections = 0;
    uint8_t infoMask = 0;
    uint8_t playerMask = 0;
    uint8_t ignored = 0;
    if (type == 1)
    {
        if (!request.Read(sections))
            return false;
        if ((sections & 1) && !request.Read(infoMask))
            return false;
        if ((sections & 4) && !request.Read(ignored))
            return false;
        if ((sections & 2) && !request.Read(playerMask))
            return false;
        if ((sections & 2) && (playerMask & 0x40) && !request.Read(ignored))
            return false;
    }

    answer.assign(HEADER, HEADER + sizeof(HEADER));
    answer.push_back(1);
    answer.push_back(type == 1 ? 0x81 : 0x80);
    if (type != 1)
        return true;

    std::lock_guard<std::mutex> lock(m_Lock);
    const tQuerySnapshot& snapshot = m_Snapshot;
    answer.push_back(snapshot.m_ucGame);
    answer.push_back(sections & 0x0F);
    if (sections & 1)
    {
        answer.push_back(infoMask & 0x7F);
        if (infoMask & 0x01)
            WriteText(answer, snapshot.m_ProductTitle, 254);
        if (infoMask & 0x02)
            answer.push_back(snapshot.m_bPassword ? 5 : 4);
        if (infoMask & 0x04)
            WriteText(answer, snapshot.m_ServerName, 254);
        if (infoMask & 0x08)
            WriteText(answer, snapshot.m_GameMode, 254);
        if (infoMask & 0x10)
            WriteText(answer, snapshot.m_MapName, 254);
        if (infoMask & 0x20)
            answer.push_back(snapshot.m_ucPlayerCount);
        if (infoMask & 0x40)
            answer.push_back(snapshot.m_ucPlayerLimit);
    }
    if (sections & 4)
        answer.push_back(0);

    // Lists are cut so that the whole answer stays within one datagram; the rules keep room
    // for their own count byte.
    size_t reserveForRules = (sections & 8) ? 1 : 0;
    if (sections & 2)
    {
        size_t countAt = answer.size();
        answer.push_back(0);
        uint8_t mask = playerMask & 0x03;
        size_t count = 0;
        for (const auto& player : snapshot.m_Players)
        {
            if (count == 255)
                break;
            size_t size = ((mask & 1) ? 1 : 0) + ((mask & 2) ? TextSize(player.second, 254) : 0);
            size_t extra = count == 0 ? 1 : 0; // the mask byte before the first entry
            if (answer.size() + extra + size + reserveForRules > MAX_ANSWER_SIZE)
                break;
            if (count == 0)
                answer.push_back(mask);
            if (mask & 1)
                answer.push_back(player.first);
            if (mask & 2)
                WriteText(answer, player.second, 254);
            ++count;
        }
        answer[countAt] = static_cast<uint8_t>(count);
    }
    if (sections & 8)
    {
        size_t countAt = answer.size();
        answer.push_back(0);
        size_t count = 0;
        for (const auto& rule : snapshot.m_Rules)
        {
            if (count == 255)
                break;
            size_t size = TextSize(rule.first, 254) + TextSize(rule.second, 254);
            if (answer.size() + size > MAX_ANSWER_SIZE)
                break;
            WriteText(answer, rule.first, 254);
            WriteText(answer, rule.second, 254);
            ++count;
        }
        answer[countAt] = static_cast<uint8_t>(count);
    }
    return true;
}
