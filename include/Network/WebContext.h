// The one place where a libwebsockets context is made: the resource HTTP server, the remote
// console and the listing connection differ only in the settings below.
#pragma once

#include <cstddef>
#include <cstdint>
#include <libwebsockets.h>
#include <memory>

namespace Corvane3D {

struct tWebContextSettings
{
    // Null or empty: every interface.
    const char* m_szInterface = nullptr;
    // The port to listen on, or the library's no-listen value for outgoing connections only.
    int m_iPort = 0;
    // The one protocol the context speaks, and who handles its events.
    const char* m_szProtocol = "http";
    lws_callback_function* m_pCallback = nullptr;
    // Bytes received per read (0: the library's default).
    size_t m_RxBufferSize = 0;
    // What the library hands back as the context's user pointer.
    void* m_pUser = nullptr;
    // Sockets the context may hold at once.
    unsigned int m_uiMaxSockets = 64;
    unsigned int m_uiTimeoutSeconds = 10;
    int m_iKeepAliveSeconds = 5;
    // Bytes per write pass (0: the library's default).
    unsigned int m_uiServiceBufferSize = 0;
};

// Quiets the library's own logging once per process; its lines would interleave with ours.
void InitialiseWebLibrary();

// Creates a context with its one host, and in pProtocols the protocol table the library reads
// for as long as the context lives; null when either fails, with nothing left behind.
lws_context* CreateWebContext(const tWebContextSettings& settings, std::unique_ptr<lws_protocols[]>& pProtocols);

} // namespace Corvane3D
