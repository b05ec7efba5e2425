#include "HttpExchange.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

using Clock = std::chrono::steady_clock;

int ConnectLoopback(uint16_t port)
{
    int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return -1;
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0)
    {
        close(fd);
        return -1;
    }
    return fd;
}

namespace {

// Reads until end of stream or the deadline; true when the peer closed.
bool ReadUntilClosed(int fd, Clock::time_point deadline, std::string* pText)
{
    char buffer[16384];
    while (Clock::now() < deadline)
    {
        pollfd entry{fd, POLLIN, 0};
        int left = static_cast<int>(std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count());
        if (poll(&entry, 1, left > 0 ? left : 0) <= 0)
            continue;
        ssize_t length = recv(fd, buffer, sizeof(buffer), 0);
        if (length <= 0)
            return true;
        if (pText)
            pText->append(buffer, static_cast<size_t>(length));
    }
    return false;
}

} // namespace

std::string HttpExchange(uint16_t port, const std::string& request, std::chrono::milliseconds timeout, bool* pbClosed)
{
    int fd = ConnectLoopback(port);
    if (fd < 0)
        return std::string();
    size_t sent = 0;
    while (sent < request.size())
    {
        ssize_t length = send(fd, request.data() + sent, request.size() - sent, MSG_NOSIGNAL);
        if (length <= 0)
            break;
        sent += static_cast<size_t>(length);
    }
    std::string text;
    bool bClosed = ReadUntilClosed(fd, Clock::now() + timeout, &text);
    if (pbClosed)
        *pbClosed = bClosed;
    close(fd);
    return text;
}

bool WaitForClose(int socket, std::chrono::milliseconds timeout)
{
    return ReadUntilClosed(socket, Clock::now() + timeout, nullptr);
}

tHttpResponse ParseHttpResponse(const std::string& text)
{
    tHttpResponse response;
    size_t end = text.find("\r\n\r\n");
    if (text.compare(0, 5, "HTTP/") != 0 || end == std::string::npos)
        return response;
    size_t blank = text.find(' ');
    response.m_iStatus = std::atoi(text.c_str() + blank + 1);
    response.m_Headers = text.substr(0, end);
    response.m_Body = text.substr(end + 4);
    return response;
}

tHttpResponse HttpGet(uint16_t port, const std::string& path)
{
    bool bClosed = false;
    std::string text = HttpExchange(port, "GET " + path + " HTTP/1.1\r\nHost: localhost\r\nConnection: close\r\n\r\n",
        std::chrono::seconds(5), &bClosed);
    tHttpResponse response = ParseHttpResponse(text);
    response.m_bClosed = bClosed;
    return response;
}
