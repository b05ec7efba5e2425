// Outgoing requests against a tiny HTTP responder on loopback, driven frame by frame.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <curl/curl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "Engine/ArgumentKinds.h"
#include "Engine/Context.h"
#include "Engine/Scripting.h"
#include "NullEngine.h"
#include "Multiplayer/HTTPMgr.h"
#include "Scripting/Resource.h"

using namespace Corvane3D;

namespace {

// Answers every connection with one canned response and remembers the request lines.
class CTinyHttpServer
{
public:
    explicit CTinyHttpServer(std::string response, bool bAnswer = true)
        : m_Response(std::move(response)), m_bAnswer(bAnswer)
    {
        m_Socket = socket(AF_INET, SOCK_STREAM, 0);
        int iOne = 1;
        setsockopt(m_Socket, SOL_SOCKET, SO_REUSEADDR, &iOne, sizeof(iOne));
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        bind(m_Socket, reinterpret_cast<sockaddr*>(&address), sizeof(address));
        socklen_t length = sizeof(address);
        getsockname(m_Socket, reinterpret_cast<sockaddr*>(&address), &length);
        m_usPort = ntohs(address.sin_port);
        listen(m_Socket, 2048);
        if (m_bAnswer)
            m_Thread = std::thread([this] { Serve(); });
    }
    ~CTinyHttpServer()
    {
        m_bStop = true;
        shutdown(m_Socket, SHUT_RDWR);
        close(m_Socket);
        if (m_Thread.joinable())
            m_Thread.join();
    }
    std::string URL(const char* szPath = "/") const
    {
        return "http://127.0.0.1:" + std::to_string(m_usPort) + szPath;
    }
    std::vector<std::string> RequestLines()
    {
        std::lock_guard<std::mutex> lock(m_Mutex);
        return m_RequestLines;
    }

private:
    void Serve()
    {
        while (!m_bStop)
        {
            int iClient = accept(m_Socket, nullptr, nullptr);
            if (iClient < 0)
                return;
            char szBuffer[4096];
            ssize_t received = recv(iClient, szBuffer, sizeof(szBuffer) - 1, 0);
            if (received > 0)
            {
                szBuffer[received] = '\0';
                std::string request(szBuffer);
                std::lock_guard<std::mutex> lock(m_Mutex);
                m_RequestLines.push_back(request.substr(0, request.find("\r\n")));
            }
            send(iClient, m_Response.data(), m_Response.size(), MSG_NOSIGNAL);
            close(iClient);
        }
    }

    std::string m_Response;
    bool m_bAnswer;
    int m_Socket = -1;
    uint16_t m_usPort = 0;
    std::atomic<bool> m_bStop{false};
    std::thread m_Thread;
    std::mutex m_Mutex;
    std::vector<std::string> m_RequestLines;
};


class HTTPMgr : public ::testing::Test
{
protected:
    void SetUp() override
    {
        m_Context.MakeCurrent();
        curl_global_init(CURL_GLOBAL_ALL);
        CNullVM* pVM = new CNullVM(&m_Scripting);
        m_Scripting.AddVM(pVM);
        m_pEnvironment = std::make_unique<CNullEnvironment>(pVM);
        m_Manager.RegisterFunctions(&m_Scripting);
    }

    // Starts httpGet as a script of m_pResource; the log of callbacks is m_Events.
    bool Get(const std::string& url, const char* szBody = "", int64_t iConsume = -1)
    {
        auto pData = Strong<CFunction>::Adopt(new CLambdaFunction(&m_Scripting, m_pEnvironment.get(),
            [this, iConsume](CArgumentArray* pArguments, CReturnValue* pReturn) {
                size_t length = 0;
                const uint8_t* pBytes = pArguments->Get(0)->ToBytes(&length);
                m_Events.push_back("data:" + std::string(reinterpret_cast<const char*>(pBytes), length));
                if (iConsume >= 0)
                    pReturn->AddNumber(iConsume);
            }));
        auto pDone = Strong<CFunction>::Adopt(new CLambdaFunction(&m_Scripting, m_pEnvironment.get(),
            [this](CArgumentArray* pArguments, CReturnValue*) {
                int32_t iResult = -1, iCode = -1;
                pArguments->Get(0)->ToNumber(iResult);
                pArguments->Get(1)->ToNumber(iCode);
                m_Events.push_back("done:" + std::to_string(iResult) + ":" + std::to_string(iCode));
            }));
        Strong<CArgumentArray> pArguments = Strong<CArgumentArray>::Adopt(new CArgumentArray);
        pArguments->AddString(url.c_str());
        pArguments->AddString(szBody);
        pArguments->Append(new CArgumentFunction(pData.Get()));
        pArguments->Append(new CArgumentFunction(pDone.Get()));
        CNativeState state(&m_Scripting, pArguments.Get(), m_pResource.Get());
        EXPECT_TRUE(m_Scripting.m_Global.GetFunction("httpGet")->Call(&state, 4));
        return state.GetReturnArgument()->ToBoolean();
    }

    // Runs frames until every request has completed (or ten seconds passed).
    void RunFrames()
    {
        auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (m_Manager.GetActiveCount() > 0 && std::chrono::steady_clock::now() < giveUp)
        {
            m_Manager.Process();
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        m_Manager.Process();
    }

    Context m_Context;
    // Without a manager: requests are keyed by it and the callbacks count script time on it.
    Strong<CResource> m_pResource = Strong<CResource>::Adopt(new CResource(nullptr, "requests"));
    CScripting m_Scripting;
    std::unique_ptr<CNullEnvironment> m_pEnvironment;
    CHTTPMgr m_Manager;
    std::vector<std::string> m_Events;
};

const char* const OK_RESPONSE = "HTTP/1.1 200 OK\r\nContent-Length: 5\r\nConnection: close\r\n\r\nhello";

} // namespace

TEST_F(HTTPMgr, DataArrivesBeforeTheCompletionAndBodiesMakePosts)
{
    CTinyHttpServer server(OK_RESPONSE);
    ASSERT_TRUE(Get(server.URL("/get")));
    RunFrames();
    EXPECT_EQ(m_Events, (std::vector<std::string>{"data:hello", "done:0:200"}));

    m_Events.clear();
    ASSERT_TRUE(Get(server.URL("/post"), "a=1"));
    RunFrames();
    EXPECT_EQ(m_Events, (std::vector<std::string>{"data:hello", "done:0:200"}));
    EXPECT_EQ(server.RequestLines(),
        (std::vector<std::string>{"GET /get HTTP/1.1", "POST /post HTTP/1.1"}));
    // The multi handle goes with the last transfer and comes back with the next.
    EXPECT_FALSE(m_Manager.HasMultiHandle());
}

TEST_F(HTTPMgr, ADataCallbackReturningZeroEndsTheTransfer)
{
    CTinyHttpServer server(OK_RESPONSE);
    ASSERT_TRUE(Get(server.URL(), "", 0));
    RunFrames();
    EXPECT_EQ(m_Events, (std::vector<std::string>{"data:hello", "done:" + std::to_string(CURLE_WRITE_ERROR) + ":200"}));
}

TEST_F(HTTPMgr, FailedTransfersAndForeignSchemesAreReported)
{
    std::string refusedURL;
    {
        CTinyHttpServer closed(OK_RESPONSE, false);
        refusedURL = closed.URL();
    }
    ASSERT_TRUE(Get(refusedURL));
    RunFrames();
    EXPECT_EQ(m_Events, (std::vector<std::string>{"done:" + std::to_string(CURLE_COULDNT_CONNECT) + ":0"}));

    const char* const rgszRefused[] = {"file:///etc/passwd", "ftp://127.0.0.1/", "gopher://x/", "", "/relative"};
    for (const char* szURL : rgszRefused)
        EXPECT_FALSE(Get(szURL)) << szURL;
}

TEST_F(HTTPMgr, RequestsOfAStoppedResourceNeverCallBack)
{
    CTinyHttpServer silent(OK_RESPONSE, false); // listens, never answers
    ASSERT_TRUE(Get(silent.URL()));
    m_Manager.Process();
    m_Manager.CancelRequests(m_pResource.Get());
    EXPECT_EQ(m_Manager.GetActiveCount(), 0u);
    RunFrames();
    EXPECT_TRUE(m_Events.empty());
}

TEST_F(HTTPMgr, TheRequestTableIsBounded)
{
    CTinyHttpServer silent(OK_RESPONSE, false);
    for (size_t i = 0; i < CHTTPMgr::MAX_REQUESTS; ++i)
        ASSERT_TRUE(Get(silent.URL()));
    EXPECT_FALSE(Get(silent.URL()));
    m_Manager.CancelRequests(m_pResource.Get());
    EXPECT_TRUE(m_Events.empty());
}
