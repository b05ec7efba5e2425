#include "FakeListingService.h"

#include "Network/WebConnection.h"
#include "Network/WebProtocol.h"

using namespace Corvane3D;

class CFakeListingService::CEndpoint : public WebConnection
{
public:
    bool Start() { return Listen("127.0.0.1", 0, LISTING_SUBPROTOCOL, 8); }

    void EventHandler(WebConnectionId id, eWebEvent event, const uint8_t* pData, size_t length) override
    {
        if (event == WEB_EVENT_FRAME)
            m_Messages.emplace_back(reinterpret_cast<const char*>(pData), length);
        if (event == WEB_EVENT_CONNECTED)
        {
            m_Ids.push_back(id);
            ++m_iAccepted;
            m_LastUserAgent = GetPeerUserAgent(id);
        }
        if (event == WEB_EVENT_DISCONNECTED)
            std::erase(m_Ids, id);
    }

    std::vector<std::string> m_Messages;
    std::vector<WebConnectionId> m_Ids;
    int m_iAccepted = 0;
    std::string m_LastUserAgent;
};

CFakeListingService::CFakeListingService() : m_pEndpoint(std::make_unique<CEndpoint>())
{
    if (!m_pEndpoint->Start())
        return;
    m_usPort = m_pEndpoint->GetListenPort();
    m_Thread = std::thread([this] {
        while (!m_bStop.load())
        {
            {
                std::lock_guard<std::mutex> lock(m_Mutex);
                m_pEndpoint->UpdateNetwork();
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
    });
}

CFakeListingService::~CFakeListingService()
{
    m_bStop.store(true);
    if (m_Thread.joinable())
        m_Thread.join();
}

std::vector<std::string> CFakeListingService::GetMessages()
{
    std::lock_guard<std::mutex> lock(m_Mutex);
    return m_pEndpoint->m_Messages;
}

bool CFakeListingService::WaitForMessages(size_t count, std::chrono::milliseconds timeout)
{
    auto deadline = std::chrono::steady_clock::now() + timeout;
    while (std::chrono::steady_clock::now() < deadline)
    {
        if (GetMessages().size() >= count)
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return false;
}

bool CFakeListingService::WaitForConnections(int count, std::chrono::milliseconds timeout)
{
    auto deadline = std::chrono::steady_clock::now() + timeout;
    while (std::chrono::steady_clock::now() < deadline)
    {
        if (GetConnectionsAccepted() >= count)
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return false;
}

int CFakeListingService::GetConnectionsAccepted()
{
    std::lock_guard<std::mutex> lock(m_Mutex);
    return m_pEndpoint->m_iAccepted;
}

std::string CFakeListingService::GetLastUserAgent()
{
    std::lock_guard<std::mutex> lock(m_Mutex);
    return m_pEndpoint->m_LastUserAgent;
}

void CFakeListingService::SendToAll(const std::string& message)
{
    std::lock_guard<std::mutex> lock(m_Mutex);
    for (WebConnectionId id : m_pEndpoint->m_Ids)
        m_pEndpoint->Send(id, message.data(), message.size());
}

void CFakeListingService::DropAll()
{
    std::lock_guard<std::mutex> lock(m_Mutex);
    for (WebConnectionId id : m_pEndpoint->m_Ids)
        m_pEndpoint->Close(id);
}

bool ReadListingCompact(const std::string& message, size_t& position, uint32_t& value)
{
    value = 0;
    for (int shift = 0; shift < 35 && position < message.size(); shift += 7)
    {
        uint8_t byte = static_cast<uint8_t>(message[position++]);
        value |= static_cast<uint32_t>(byte & 0x7F) << shift;
        if (!(byte & 0x80))
            return true;
    }
    return false;
}

bool ReadListingString(const std::string& message, size_t& position, std::string& text)
{
    uint32_t length = 0;
    if (!ReadListingCompact(message, position, length) || message.size() - position < length)
        return false;
    text = message.substr(position, length);
    position += length;
    return true;
}
