// Answers HTTP requests from the files below a document root: the resource HTTP server and
// ordinary HTTP requests on the remote-console port share it.
#pragma once

#include <string>

struct lws;

namespace Corvane3D {

class CClientFileCatalog;

enum eHttpFileResult
{
    HTTP_FILE_OK,
    HTTP_FILE_NOT_FOUND,
    HTTP_FILE_FORBIDDEN, // a directory, or something that is not a plain file
};

// Maps a request path to a plain file below the root. Symbolic links are followed, but what
// they lead to must itself lie below the root.
eHttpFileResult ResolveHttpPath(const std::string& documentRoot, const char* szUri, std::string& file);

// How long a download may take: a reader slower than this is closed, so it cannot hold a
// connection (and the file) for ever.
struct tHttpTransferLimits
{
    unsigned int m_uiGraceSeconds = 30;
    unsigned int m_uiMinBytesPerSecond = 16 * 1024;
};

// Inside the library's HTTP callback: answers the probe path or serves the file. With a
// catalog, the "/resources/" folder answers only the published client files it lists (never
// a server-only file that happens to lie there), with "Cache-Control: no-cache". Returns what
// the callback must return (non-zero closes the connection). pbTransferring, when given, is
// set when a file transfer goes on in later callbacks.
int RespondToHttpRequest(lws* pWsi, const char* szUri, const std::string& documentRoot,
    const tHttpTransferLimits& limits = tHttpTransferLimits(), const CClientFileCatalog* pClientFiles = nullptr,
    bool* pbTransferring = nullptr);

// Inside the HTTP callback: a bodiless status, or a whole text body; the connection closes
// after the text. Return what the callback must return.
int RespondHttpStatus(lws* pWsi, unsigned int status);
int RespondHttpText(lws* pWsi, const std::string& body, const char* szContentType);

} // namespace Corvane3D
