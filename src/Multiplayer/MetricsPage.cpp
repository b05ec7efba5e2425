#include "Multiplayer/MetricsPage.h"

#include <algorithm>
#include <cstring>

namespace Corvane3D {

bool CMetricsPage::IsAllowed(const char* szAddress) const
{
    if (!szAddress)
        return false;
    static constexpr char MAPPED_PREFIX[] = "::ffff:";
    if (strncasecmp(szAddress, MAPPED_PREFIX, sizeof(MAPPED_PREFIX) - 1) == 0 && std::strchr(szAddress, '.'))
        szAddress += sizeof(MAPPED_PREFIX) - 1;
    return std::find(m_Allowed.begin(), m_Allowed.end(), szAddress) != m_Allowed.end();
}

void CMetricsPage::Publish(std::string text)
{
    std::lock_guard<std::mutex> lock(m_Mutex);
    m_Text.swap(text);
}

std::string CMetricsPage::Read() const
{
    std::lock_guard<std::mutex> lock(m_Mutex);
    return m_Text;
}

std::vector<std::string> SplitAddressList(const std::string& text)
{
    std::vector<std::string> addresses;
    size_t start = 0;
    while (start < text.size())
    {
        size_t end = text.find_first_of(" ,\t", start);
        if (end == std::string::npos)
            end = text.size();
        if (end > start)
            addresses.push_back(text.substr(start, end - start));
        start = end + 1;
    }
    return addresses;
}

} // namespace Corvane3D
