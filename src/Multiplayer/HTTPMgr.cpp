#include "Multiplayer/HTTPMgr.h"

#include <curl/curl.h>
#include <cstring>

#include "Engine/ArgumentKinds.h"
#include "Engine/Assert.h"
#include "Engine/Context.h"
#include "Engine/NativeBinder.h"
#include "Engine/Scripting.h"
#include "Scripting/ScriptTime.h"

namespace Corvane3D {

namespace {

size_t WriteCallback(char* pData, size_t size, size_t count, void* pUser)
{
    CHTTPRequest* pRequest = static_cast<CHTTPRequest*>(pUser);
    size_t total = size * count;
    if (pRequest->m_bCancelled)
        return 0;
    if (total > CHTTPMgr::MAX_RESPONSE_BYTES - pRequest->m_ReceivedBytes)
        return 0; // past the cap: libcurl ends the transfer with a write error
    pRequest->m_ReceivedBytes += total;
    return pRequest->Write(pData, total);
}

bool IsWebURL(const char* szURL)
{
    return strncasecmp(szURL, "http://", 7) == 0 || strncasecmp(szURL, "https://", 8) == 0;
}

} // namespace

// ---- requests ----

CHTTPRequest::~CHTTPRequest()
{
    if (m_pCurl)
        curl_easy_cleanup(m_pCurl);
}

CHTTPRequestScript::CHTTPRequestScript(CHTTPMgr* pManager, CResource* pResource, CFunction* pData,
    CFunction* pCompleted)
    : CHTTPRequest(pManager), m_pResource(pResource), m_pDataCallback(pData), m_pCompletedCallback(pCompleted)
{
}

size_t CHTTPRequestScript::Write(const void* pData, size_t size)
{
    Strong<CArgumentArray> pArguments = Strong<CArgumentArray>::Adopt(new CArgumentArray);
    pArguments->AddBytes(pData, size);
    CReturnValue result;
    CScriptTimeScope scriptTime(m_pResource);
    m_pDataCallback->Call(pArguments.Get(), &result);
    uint64_t uConsumed = 0;
    CArgument* pResult = result.GetReturnArgument();
    if (pResult && pResult->IsNumber() && pResult->ToNumber(uConsumed))
        return uConsumed < size ? static_cast<size_t>(uConsumed) : size;
    return size;
}

void CHTTPRequestScript::OnCompleted(int32_t iResult, int32_t iResponseCode)
{
    Strong<CArgumentArray> pArguments = Strong<CArgumentArray>::Adopt(new CArgumentArray);
    pArguments->AddNumber(iResult);
    pArguments->AddNumber(iResponseCode);
    CScriptTimeScope scriptTime(m_pResource);
    m_pCompletedCallback->Call(pArguments.Get());
}

// ---- the manager ----

CHTTPMgr::~CHTTPMgr()
{
    for (size_t i = 0; i < MAX_REQUESTS && m_Requests.GetCount() > 0; ++i)
    {
        if (m_Requests.IsUsed(i))
            Remove(m_Requests.GetAt(i));
    }
    if (m_pMulti)
        curl_multi_cleanup(m_pMulti);
}

bool CHTTPMgr::Add(CHTTPRequest* pRequest, const char* szURL, const char* szBody, const char* szUserAgent)
{
    std::unique_ptr<CHTTPRequest> pOwned(pRequest);
    if (!szURL || !IsWebURL(szURL) || m_Requests.IsFull())
        return false;
    if (!m_pMulti && !(m_pMulti = curl_multi_init()))
        return false;
    CURL* pCurl = curl_easy_init();
    if (!pCurl)
        return false;
    pRequest->m_pCurl = pCurl;
    curl_easy_setopt(pCurl, CURLOPT_URL, szURL);
    // Scripts hand us URLs: nothing but the web, also after redirects.
    curl_easy_setopt(pCurl, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(pCurl, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(pCurl, CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(pCurl, CURLOPT_MAXREDIRS, 10L);
    curl_easy_setopt(pCurl, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(pCurl, CURLOPT_SSL_VERIFYHOST, 2L);
    if (!m_CAFile.empty())
        curl_easy_setopt(pCurl, CURLOPT_CAINFO, m_CAFile.c_str());
    curl_easy_setopt(pCurl, CURLOPT_TIMEOUT, REQUEST_TIMEOUT_S);
    curl_easy_setopt(pCurl, CURLOPT_CONNECTTIMEOUT, CONNECT_TIMEOUT_S);
    curl_easy_setopt(pCurl, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(pCurl, CURLOPT_USERAGENT, szUserAgent ? szUserAgent : "");
    if (szBody && *szBody)
        curl_easy_setopt(pCurl, CURLOPT_COPYPOSTFIELDS, szBody);
    curl_easy_setopt(pCurl, CURLOPT_WRITEFUNCTION, WriteCallback);
    curl_easy_setopt(pCurl, CURLOPT_WRITEDATA, pRequest);
    curl_easy_setopt(pCurl, CURLOPT_PRIVATE, pRequest);
    if (curl_multi_add_handle(m_pMulti, pCurl) != CURLM_OK)
        return false;
    pRequest->m_iSlot = m_Requests.Add(pOwned.release());
    return true;
}

void CHTTPMgr::Remove(CHTTPRequest* pRequest)
{
    if (m_pMulti && pRequest->m_pCurl)
        curl_multi_remove_handle(m_pMulti, pRequest->m_pCurl);
    m_Requests.RemoveAt(pRequest->m_iSlot);
    delete pRequest;
}

void CHTTPMgr::Process()
{
    if (!m_pMulti)
        return;
    if (m_Requests.GetCount() == 0)
    {
        curl_multi_cleanup(m_pMulti);
        m_pMulti = nullptr;
        return;
    }
    int iRunning = 0;
    m_bPerforming = true;
    curl_multi_perform(m_pMulti, &iRunning);
    m_bPerforming = false;
    RemoveCancelled();

    int iQueued = 0;
    while (CURLMsg* pMessage = curl_multi_info_read(m_pMulti, &iQueued))
    {
        if (pMessage->msg != CURLMSG_DONE)
            continue;
        CURL* pCurl = pMessage->easy_handle;
        CURLcode result = pMessage->data.result;
        CHTTPRequest* pRequest = nullptr;
        curl_easy_getinfo(pCurl, CURLINFO_PRIVATE, reinterpret_cast<char**>(&pRequest));
        GASSERT(pRequest);
        GASSERT(pRequest && pRequest->m_pCurl == pCurl);
        if (!pRequest || pRequest->m_pCurl != pCurl)
        {
            curl_multi_remove_handle(m_pMulti, pCurl);
            continue;
        }
        long iResponseCode = 0;
        curl_easy_getinfo(pCurl, CURLINFO_RESPONSE_CODE, &iResponseCode);
        curl_multi_remove_handle(m_pMulti, pCurl);
        curl_easy_cleanup(pCurl);
        pRequest->m_pCurl = nullptr;
        m_Requests.RemoveAt(pRequest->m_iSlot);
        // Out of the table before the callback runs: the script may start new requests.
        std::unique_ptr<CHTTPRequest> pDone(pRequest);
        pDone->OnCompleted(static_cast<int32_t>(result), static_cast<int32_t>(iResponseCode));
    }
}

void CHTTPMgr::CancelRequests(CResource* pResource)
{
    for (size_t i = 0; i < MAX_REQUESTS && m_Requests.GetCount() > 0; ++i)
    {
        if (!m_Requests.IsUsed(i))
            continue;
        CHTTPRequest* pRequest = m_Requests.GetAt(i);
        if (pRequest->GetResource() != pResource)
            continue;
        // Inside the transfer step libcurl must keep its handles; drop them right after.
        if (m_bPerforming)
            pRequest->m_bCancelled = true;
        else
            Remove(pRequest);
    }
}

void CHTTPMgr::RemoveCancelled()
{
    for (size_t i = 0; i < MAX_REQUESTS && m_Requests.GetCount() > 0; ++i)
    {
        if (m_Requests.IsUsed(i) && m_Requests.GetAt(i)->m_bCancelled)
            Remove(m_Requests.GetAt(i));
    }
}

// ---- httpGet ----

namespace {

bool HttpGet(Data<CHTTPMgr> pManager, Caller caller, const char* szURL, const char* szBody, CFunction* pDataCallback,
    CFunction* pCompleted)
{
    CHTTPRequestScript* pRequest = new CHTTPRequestScript(pManager, caller.m_pResource, pDataCallback, pCompleted);
    const char* szUserAgent = Context::Get() ? Context::Get()->GetUserAgent().c_str() : "";
    return pManager->Add(pRequest, szURL, szBody, szUserAgent);
}

} // namespace

void CHTTPMgr::RegisterFunctions(CScripting* pScripting)
{
    pScripting->m_Global.Bind<&HttpGet>("httpGet", "sscc", this);
}

} // namespace Corvane3D
