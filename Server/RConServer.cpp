#include "RConServer.h"

#include <cstdlib>
#include <cstring>
#include <string>

#include "Engine/OS.h"
#include "Engine/Stream.h"
#include "Multiplayer/HttpFiles.h"
#include "Network/Packet.h"
#include "Network/WebProtocol.h"
#include "Scripting/CommandHandlers.h"

using namespace Corvane3D;

namespace {

// A string from the stream, or empty when it cannot be read.
std::string ReadText(Stream* pStream)
{
    char* szText = nullptr;
    size_t length = 0;
    if (!pStream->ReadString(szText, length))
        return std::string();
    std::string text(szText, length);
    std::free(szText);
    return text;
}

// The password is a secret: wipe the copy before its memory is reused.
void Wipe(std::string& text)
{
    std::fill(text.begin(), text.end(), '\0');
}

} // namespace

CRConServer::CRConServer(CCommandHandlers& commands, const std::string& documentRoot)
    : m_Commands(commands), m_DocumentRoot(documentRoot)
{
}

// Connections go before the verifier, so no completion can find a session half torn down.
CRConServer::~CRConServer()
{
    StopServer();
}

bool CRConServer::Start(uint16_t port, const char* szInterface)
{
    return Listen(szInterface, port, SUBPROTOCOL, MAX_CONNECTIONS);
}

void CRConServer::Process()
{
    UpdateNetwork();
    m_Verifier.RunCompletions();
}

int CRConServer::HandleHttpRequest(lws* pWsi, const char* szUri)
{
    return RespondToHttpRequest(pWsi, szUri, m_DocumentRoot);
}

void CRConServer::OnPlayerConnect(WebConnectionId id)
{
    std::string address = GetPeerAddress(id);
    size_t waiting = CountSessions(address, [](const tSession& session) { return !session.m_bAuthenticated; });
    tSession& session = m_Sessions[id];
    session.m_Address = address;
    if (waiting >= MAX_UNAUTHENTICATED_PER_ADDRESS)
    {
        Close(id);
        return;
    }
    SetIdleLimit(id, LOGIN_TIME_LIMIT_SECONDS);
}

void CRConServer::OnPlayerDisconnect(WebConnectionId id)
{
    m_Sessions.erase(id);
}

void CRConServer::ProcessPacket(WebConnectionId id, uint32_t packetId, Stream* pStream)
{
    if (packetId == RCON_REQUEST_LOGIN)
        HandleLogin(id, pStream);
    else if (packetId == RCON_REQUEST_COMMAND)
        HandleCommand(id, pStream);
}

// ---- login ----

// A bcrypt check costs tens of milliseconds, so it runs on the verifier's worker and the answer
// follows when it is back. Addresses that keep guessing are refused without a check.
void CRConServer::HandleLogin(WebConnectionId id, Stream* pStream)
{
    auto it = m_Sessions.find(id);
    if (it == m_Sessions.end())
        return;
    std::string password = ReadText(pStream);
    std::string address = GetPeerAddress(id);
    if (m_PasswordHash.empty() || it->second.m_bLoginPending || !MayTryLogin(address))
    {
        Wipe(password);
        SendLoginResult(id, false);
        return;
    }
    it->second.m_bLoginPending = true;
    bool bQueued = m_Verifier.Verify(password.c_str(), m_PasswordHash.c_str(),
        [this, id, address](bool bMatches) { CompleteLogin(id, address, bMatches); });
    Wipe(password);
    if (bQueued)
        return;
    it->second.m_bLoginPending = false;
    SendLoginResult(id, false);
}

bool CRConServer::MayTryLogin(const std::string& address) const
{
    if (m_LoginFailures.IsBlocked(address, OS::GetMilliseconds()))
        return false;
    return CountSessions(address, [](const tSession& session) { return session.m_bLoginPending; }) == 0;
}

// The lock is checked again here: it may have struck while this check ran.
void CRConServer::CompleteLogin(WebConnectionId id, const std::string& address, bool bMatches)
{
    Context* pContext = Context::Get();
    if (bMatches && m_LoginFailures.IsBlocked(address, OS::GetMilliseconds()))
        bMatches = false;
    else if (bMatches)
        m_LoginFailures.Forget(address);
    else if (m_LoginFailures.Take(address, OS::GetMilliseconds()) == TOKEN_BLOCK_STARTED && pContext)
        pContext->LogWarn("Remote console: %u wrong passwords from %s, refusing its logins for %u seconds",
            MAX_LOGIN_FAILURES, address.c_str(), static_cast<unsigned>(LOGIN_LOCK_MS / 1000));
    auto it = m_Sessions.find(id);
    if (it == m_Sessions.end())
        return;
    it->second.m_bLoginPending = false;
    if (bMatches)
    {
        it->second.m_bAuthenticated = true;
        SetIdleLimit(id, 0);
        if (pContext)
            pContext->Log("Remote console: %s logged in", address.c_str());
    }
    SendLoginResult(id, bMatches);
}

void CRConServer::SendLoginResult(WebConnectionId id, bool bAccepted)
{
    Packet answer(RCON_ANSWER_LOGIN);
    answer.WriteUInt8(bAccepted ? 1 : 0);
    Send(id, answer.GetData(), static_cast<size_t>(answer.GetLength()));
}

// ---- commands ----

// The line runs as a console line with console privileges; its output reaches the remote
// client only through the command registry's logger, which points here while it runs.
void CRConServer::HandleCommand(WebConnectionId id, Stream* pStream)
{
    auto it = m_Sessions.find(id);
    if (it == m_Sessions.end())
        return;
    if (!it->second.m_bAuthenticated)
    {
        SendOutput(id, LOGTYPE_ERROR, "Not authenticated");
        return;
    }
    std::string line = ReadText(pStream);
    line.resize(std::strlen(line.c_str()));
    CRConLogger logger(*this, id);
    Logger* pPrevious = &m_Commands.GetLogger();
    m_Commands.SetLogger(&logger);
    bool bHandled = m_Commands.ConsoleCommand(line.c_str(), true);
    if (!bHandled)
    {
        std::string word = line.substr(0, std::min(line.find(' '), CCommandHandlers::MAX_LINE));
        logger.LogFormatted(LOGTYPE_WARN,
            "'%s' is not recognized as an internal or external command, operable program or batch file.",
            word.c_str());
    }
    m_Commands.SetLogger(pPrevious);
}

void CRConServer::SendOutput(WebConnectionId id, eLogType type, const char* szText)
{
    Packet line(RCON_ANSWER_OUTPUT);
    line.WriteUInt8(static_cast<uint8_t>(type));
    line.WriteString(szText, std::strlen(szText));
    Send(id, line.GetData(), static_cast<size_t>(line.GetLength()));
}
