// Plain-socket HTTP for tests: raw requests (so tests can send what a browser never would)
// and a simple reading of the answer.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>

struct tHttpResponse
{
    int m_iStatus = 0; // 0 when nothing readable came back
    std::string m_Headers;
    std::string m_Body;
    bool m_bClosed = false; // the server closed the connection
};

// Sends the bytes to 127.0.0.1:port and reads until the server closes or the time-out ends.
std::string HttpExchange(uint16_t port, const std::string& request,
    std::chrono::milliseconds timeout = std::chrono::seconds(5), bool* pbClosed = nullptr);
tHttpResponse ParseHttpResponse(const std::string& text);
// GET of the path with "Connection: close".
tHttpResponse HttpGet(uint16_t port, const std::string& path);
// A connected TCP socket to 127.0.0.1:port, or -1.
int ConnectLoopback(uint16_t port);
// True when the peer closed the socket within the time-out (data read meanwhile is dropped).
bool WaitForClose(int socket, std::chrono::milliseconds timeout);
