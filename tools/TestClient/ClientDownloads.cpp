// Fetching the client files a joined client was told of, as a game client would, and checking
// each against the size and checksum of its record.
#include <curl/curl.h>

#include "Engine/CRC32.h"
#include "TestClient/TestClient.h"

using namespace Corvane3D;

namespace {

struct tDownload
{
    CRC32Hash m_CRC;
    uint64_t m_Size = 0;
};

size_t OnData(char* pData, size_t size, size_t count, void* pUser)
{
    auto* pDownload = static_cast<tDownload*>(pUser);
    pDownload->m_CRC.Add(pData, size * count);
    pDownload->m_Size += size * count;
    return size * count;
}

tFileCheck Check(CURL* pCurl, const std::string& url, const tClientResource& resource, const tClientFile& file)
{
    tFileCheck check{resource.m_Name, file.m_Path, url, false, {}};
    tDownload download;
    curl_easy_setopt(pCurl, CURLOPT_URL, url.c_str());
    curl_easy_setopt(pCurl, CURLOPT_WRITEFUNCTION, OnData);
    curl_easy_setopt(pCurl, CURLOPT_WRITEDATA, &download);
    curl_easy_setopt(pCurl, CURLOPT_TIMEOUT, 60L);
    curl_easy_setopt(pCurl, CURLOPT_NOSIGNAL, 1L);
    CURLcode result = curl_easy_perform(pCurl);
    long status = 0;
    curl_easy_getinfo(pCurl, CURLINFO_RESPONSE_CODE, &status);
    if (result != CURLE_OK)
        check.m_Problem = curl_easy_strerror(result);
    else if (status != 200)
        check.m_Problem = "HTTP status " + std::to_string(status);
    else if (download.m_Size != file.m_uiSize)
        check.m_Problem = std::to_string(download.m_Size) + " bytes, the record says " + std::to_string(file.m_uiSize);
    else if (download.m_CRC.GetKey() != file.m_uiCRC)
        check.m_Problem = "checksum differs from the record";
    check.m_bMatches = check.m_Problem.empty();
    return check;
}

} // namespace

std::vector<tFileCheck> CTestClient::DownloadClientFiles(const char* szServerHost) const
{
    std::vector<tFileCheck> checks;
    CURL* pCurl = curl_easy_init();
    if (!pCurl)
        return checks;
    std::string host = m_HTTPAddress.empty() ? std::string(szServerHost) : m_HTTPAddress;
    std::string base = "http://" + host + ":" + std::to_string(m_usHTTPPort) + "/resources/";
    for (const tClientResource& resource : m_Resources)
    {
        // Keep-alive: one connection carries every file of the client.
        for (const tClientFile& file : resource.m_Files)
            checks.push_back(Check(pCurl, base + resource.m_Name + "/" + file.m_Hash, resource, file));
    }
    curl_easy_cleanup(pCurl);
    return checks;
}
