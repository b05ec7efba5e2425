// A remote-console client: connects to the server's remote-console port, logs in, sends
// console lines and collects the output lines. Polled by its owner; used by the command-line
// tool, tests and load programs.
#pragma once

#include <cstdint>
#include <deque>
#include <string>

#include "Engine/Context.h"
#include "Network/WebConnection.h"

struct tRConLine
{
    Corvane3D::eLogType m_Type;
    std::string m_Text;
};

class CRConClient : public Corvane3D::WebConnection
{
public:
    enum eState
    {
        STATE_CONNECTING,
        STATE_CONNECTED,
        STATE_CLOSED,
    };
    enum eLogin
    {
        LOGIN_NONE = -1, // no answer yet
        LOGIN_REFUSED = 0,
        LOGIN_ACCEPTED = 1,
    };

    // Starts connecting; false when the connection could not even be created.
    bool Open(const char* szHost, uint16_t port);
    // Both queue a message; false unless connected.
    bool Login(const std::string& password);
    bool Command(const std::string& line);
    // Any bytes as one frame, for tests that send what a well-behaved client never would.
    bool SendRaw(const void* pData, size_t length) { return m_State == STATE_CONNECTED && Send(m_Id, pData, length); }
    void Poll() { UpdateNetwork(); }

    eState GetState() const { return m_State; }
    // The answer to the latest login; reset to LOGIN_NONE by Login.
    eLogin GetLoginResult() const { return m_LoginResult; }
    // Output lines received and not yet taken.
    std::deque<tRConLine>& GetLines() { return m_Lines; }

    void EventHandler(Corvane3D::WebConnectionId id, Corvane3D::eWebEvent event, const uint8_t* pData,
        size_t length) override;

private:
    bool SendRequest(uint32_t type, const std::string& text);
    void ReadAnswer(const uint8_t* pData, size_t length);

    eState m_State = STATE_CLOSED;
    Corvane3D::WebConnectionId m_Id = 0;
    eLogin m_LoginResult = LOGIN_NONE;
    std::deque<tRConLine> m_Lines;
};
