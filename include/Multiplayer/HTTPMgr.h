// Outgoing HTTP requests for scripts: transfers driven a little every frame through libcurl's
// multi interface, so the main thread never waits on the network.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "Engine/Array.h"
#include "Engine/Object.h"

typedef void CURL;
typedef void CURLM;

namespace Corvane3D {

class CFunction;
class CHTTPMgr;
class CResource;
class CScripting;

// One transfer. The manager owns it from Add until it completes or is cancelled.
class CHTTPRequest
{
public:
    explicit CHTTPRequest(CHTTPMgr* pManager) : m_pManager(pManager) {}
    virtual ~CHTTPRequest();
    CHTTPRequest(const CHTTPRequest&) = delete;
    CHTTPRequest& operator=(const CHTTPRequest&) = delete;

    // Called inside the frame's transfer step with each received chunk; returns the bytes
    // consumed (fewer aborts the transfer).
    virtual size_t Write(const void* pData, size_t size) = 0;
    // Called once when the transfer has ended, with libcurl's result and the HTTP status (0 when
    // none arrived).
    virtual void OnCompleted(int32_t iResult, int32_t iResponseCode) = 0;
    // The resource the request belongs to, if any; its requests go when it stops.
    virtual CResource* GetResource() const { return nullptr; }

    CURL* m_pCurl = nullptr;
    int32_t m_iSlot = -1;
    size_t m_ReceivedBytes = 0;
    // Set when its resource stopped during the transfer step; dropped right after it.
    bool m_bCancelled = false;

protected:
    CHTTPMgr* m_pManager;
};

// A request whose data and completion callbacks are script functions.
class CHTTPRequestScript : public CHTTPRequest
{
public:
    CHTTPRequestScript(CHTTPMgr* pManager, CResource* pResource, CFunction* pData, CFunction* pCompleted);
    size_t Write(const void* pData, size_t size) override;
    void OnCompleted(int32_t iResult, int32_t iResponseCode) override;
    CResource* GetResource() const override { return m_pResource; }

private:
    CResource* m_pResource;
    Strong<CFunction> m_pDataCallback;
    Strong<CFunction> m_pCompletedCallback;
};

class CHTTPMgr
{
public:
    static constexpr size_t MAX_REQUESTS = 1024;
    // A script never receives more than this per request; the transfer is aborted past it.
    static constexpr size_t MAX_RESPONSE_BYTES = 16 * 1024 * 1024;
    // No request may hold a slot longer than this, however slow the far side is.
    static constexpr long REQUEST_TIMEOUT_S = 60;
    static constexpr long CONNECT_TIMEOUT_S = 15;

    CHTTPMgr() = default;
    // Drops every transfer without completing it.
    ~CHTTPMgr();
    CHTTPMgr(const CHTTPMgr&) = delete;
    CHTTPMgr& operator=(const CHTTPMgr&) = delete;

    // httpGet on the global namespace.
    void RegisterFunctions(CScripting* pScripting);

    // Starts a transfer: a POST when szBody is not empty, else a GET. Only http and https URLs
    // are accepted. Takes ownership of pRequest in every case; false when refused.
    bool Add(CHTTPRequest* pRequest, const char* szURL, const char* szBody, const char* szUserAgent);
    // Main thread, once per frame: lets transfers progress and completes the finished ones.
    // Never waits.
    void Process();
    // Drops the requests of a stopped resource; none of them calls back afterwards.
    void CancelRequests(CResource* pResource);

    size_t GetActiveCount() const { return m_Requests.GetCount(); }
    bool HasMultiHandle() const { return m_pMulti != nullptr; }
    // The certificate store; tests point it at their own authority.
    void SetCertificateAuthorityFile(const char* szPath) { m_CAFile = szPath ? szPath : ""; }

private:
    void Remove(CHTTPRequest* pRequest);
    void RemoveCancelled();

    CURLM* m_pMulti = nullptr;
    Array<CHTTPRequest*> m_Requests{MAX_REQUESTS};
    bool m_bPerforming = false;
    std::string m_CAFile;
};

} // namespace Corvane3D
