#include "Multiplayer/HttpFiles.h"

#include "Multiplayer/ClientFileCatalog.h"

#include <algorithm>
#include <climits>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <libwebsockets.h>
#include <vector>
#include <strings.h>
#include <sys/stat.h>

namespace Corvane3D {

namespace {

const char PROBE_PATH[] = "/sig";
const char PROBE_BODY[] = "VIZE";
const char CLIENT_FILES[] = "/resources/";
const char NO_CACHE[] = "Cache-Control: no-cache\r\n";
// Far beyond any published name ("/resources/<name>/<64 digits>").
constexpr size_t MAX_URI_LENGTH = 1024;

bool IsBelow(const char* szPath, const char* szRoot)
{
    size_t length = std::strlen(szRoot);
    if (length == 1)
        return szPath[0] == '/';
    return std::strncmp(szPath, szRoot, length) == 0 && (szPath[length] == '/' || szPath[length] == '\0');
}

// Request paths arrive decoded and with dot segments removed; anything else odd is refused
// here rather than trusted.
bool IsPlausibleUri(const char* szUri)
{
    if (!szUri || szUri[0] != '/')
        return false;
    size_t length = std::strlen(szUri);
    if (length > MAX_URI_LENGTH)
        return false;
    // Backslashes are separators to some clients and tools: no path of ours has one.
    for (const char* p = szUri; *p; ++p)
    {
        if (static_cast<unsigned char>(*p) < 0x20 || *p == 0x7F || *p == '\\')
            return false;
    }
    if (length >= 3 && std::strcmp(szUri + length - 3, "/..") == 0)
        return false;
    return std::strstr(szUri, "/../") == nullptr;
}

// What the request line carried, decoded, is longer than the path given: it held a NUL byte.
bool HasHiddenBytes(lws* pWsi, const char* szUri, bool bGet)
{
    int total = lws_hdr_total_length(pWsi, bGet ? WSI_TOKEN_GET_URI : WSI_TOKEN_HEAD_URI);
    return total < 0 || static_cast<size_t>(total) != std::strlen(szUri);
}

bool IsClientFilePath(const char* szUri)
{
    return strncasecmp(szUri, CLIENT_FILES, sizeof(CLIENT_FILES) - 1) == 0;
}

int FinishTransaction(lws* pWsi)
{
    return lws_http_transaction_completed(pWsi) ? -1 : 0;
}

int RespondStatus(lws* pWsi, unsigned int status)
{
    if (lws_return_http_status(pWsi, status, nullptr))
        return -1;
    return FinishTransaction(pWsi);
}

// The fixed probe: status 200, the body, and the connection closed after it.
int RespondToProbe(lws* pWsi)
{
    unsigned char buffer[LWS_PRE + 512];
    unsigned char* pStart = buffer + LWS_PRE;
    unsigned char* p = pStart;
    unsigned char* pEnd = buffer + sizeof(buffer) - 1;
    size_t bodyLength = sizeof(PROBE_BODY) - 1;
    if (lws_add_http_header_status(pWsi, HTTP_STATUS_OK, &p, pEnd)
        || lws_add_http_header_by_token(pWsi, WSI_TOKEN_HTTP_CONTENT_TYPE,
            reinterpret_cast<const unsigned char*>("text/html"), 9, &p, pEnd)
        || lws_add_http_header_by_token(pWsi, WSI_TOKEN_CONNECTION, reinterpret_cast<const unsigned char*>("close"),
            5, &p, pEnd)
        || lws_add_http_header_content_length(pWsi, bodyLength, &p, pEnd)
        || lws_finalize_http_header(pWsi, &p, pEnd))
        return -1;
    std::memcpy(p, PROBE_BODY, bodyLength);
    p += bodyLength;
    lws_write(pWsi, pStart, static_cast<size_t>(p - pStart), LWS_WRITE_HTTP_FINAL);
    return -1;
}

} // namespace

eHttpFileResult ResolveHttpPath(const std::string& documentRoot, const char* szUri, std::string& file)
{
    if (!IsPlausibleUri(szUri))
        return HTTP_FILE_NOT_FOUND;
    char szRoot[PATH_MAX];
    if (!realpath(documentRoot.c_str(), szRoot))
        return HTTP_FILE_NOT_FOUND;
    std::string candidate = std::string(szRoot) + szUri;
    if (candidate.size() >= PATH_MAX)
        return HTTP_FILE_NOT_FOUND;
    char szReal[PATH_MAX];
    if (!realpath(candidate.c_str(), szReal))
        return HTTP_FILE_NOT_FOUND;
    // A link leading out of the root looks like a missing file, so the answer tells nothing.
    if (!IsBelow(szReal, szRoot))
        return HTTP_FILE_NOT_FOUND;
    struct stat info;
    if (stat(szReal, &info) != 0)
        return HTTP_FILE_NOT_FOUND;
    if (!S_ISREG(info.st_mode))
        return HTTP_FILE_FORBIDDEN;
    file = szReal;
    return HTTP_FILE_OK;
}

int RespondHttpStatus(lws* pWsi, unsigned int status)
{
    return RespondStatus(pWsi, status);
}

int RespondHttpText(lws* pWsi, const std::string& body, const char* szContentType)
{
    std::vector<unsigned char> buffer(LWS_PRE + 512 + body.size());
    unsigned char* pStart = buffer.data() + LWS_PRE;
    unsigned char* p = pStart;
    unsigned char* pEnd = buffer.data() + LWS_PRE + 511;
    if (lws_add_http_header_status(pWsi, HTTP_STATUS_OK, &p, pEnd)
        || lws_add_http_header_by_token(pWsi, WSI_TOKEN_HTTP_CONTENT_TYPE,
            reinterpret_cast<const unsigned char*>(szContentType), static_cast<int>(std::strlen(szContentType)), &p,
            pEnd)
        || lws_add_http_header_by_token(pWsi, WSI_TOKEN_CONNECTION, reinterpret_cast<const unsigned char*>("close"),
            5, &p, pEnd)
        || lws_add_http_header_content_length(pWsi, body.size(), &p, pEnd)
        || lws_finalize_http_header(pWsi, &p, pEnd))
        return -1;
    std::memcpy(p, body.data(), body.size());
    p += body.size();
    lws_write(pWsi, pStart, static_cast<size_t>(p - pStart), LWS_WRITE_HTTP_FINAL);
    return -1;
}

int RespondToHttpRequest(lws* pWsi, const char* szUri, const std::string& documentRoot,
    const tHttpTransferLimits& limits, const CClientFileCatalog* pClientFiles, bool* pbTransferring)
{
    if (szUri && strcasecmp(szUri, PROBE_PATH) == 0)
        return RespondToProbe(pWsi);
    bool bGet = lws_hdr_total_length(pWsi, WSI_TOKEN_GET_URI) > 0;
    bool bHead = lws_hdr_total_length(pWsi, WSI_TOKEN_HEAD_URI) > 0;
    if (!bGet && !bHead)
        return RespondStatus(pWsi, HTTP_STATUS_METHOD_NOT_ALLOWED);
    if (!szUri || HasHiddenBytes(pWsi, szUri, bGet))
        return RespondStatus(pWsi, HTTP_STATUS_BAD_REQUEST);
    // Below "/resources/" only what the catalog lists: a stale copy, a half-written one or a
    // server-only file lying there is never served.
    bool bClientFile = pClientFiles && IsClientFilePath(szUri);
    if (bClientFile && !pClientFiles->GetSnapshot()->Contains(szUri + 1))
        return RespondStatus(pWsi, HTTP_STATUS_NOT_FOUND);
    std::string file;
    switch (ResolveHttpPath(documentRoot, szUri, file))
    {
    case HTTP_FILE_NOT_FOUND:
        return RespondStatus(pWsi, HTTP_STATUS_NOT_FOUND);
    case HTTP_FILE_FORBIDDEN:
        return RespondStatus(pWsi, HTTP_STATUS_FORBIDDEN);
    case HTTP_FILE_OK:
        break;
    }
    struct stat info;
    if (stat(file.c_str(), &info) != 0)
        return RespondStatus(pWsi, HTTP_STATUS_NOT_FOUND);
    uint64_t seconds = limits.m_uiGraceSeconds
        + static_cast<uint64_t>(info.st_size) / std::max(1u, limits.m_uiMinBytesPerSecond);
    // Finishing the transaction replaces this with the keep-alive limit.
    lws_set_timeout(pWsi, PENDING_TIMEOUT_USER_OK, static_cast<int>(std::min<uint64_t>(seconds, 86400)));
    const char* szType = lws_get_mimetype(file.c_str(), nullptr);
    // Sizes and checksums in the client record tell a client that a file changed; a cache
    // between it and us must not answer with the old one.
    int result = lws_serve_http_file(pWsi, file.c_str(), szType ? szType : "application/octet-stream",
        bClientFile ? NO_CACHE : nullptr, bClientFile ? static_cast<int>(sizeof(NO_CACHE) - 1) : 0);
    if (result < 0)
        return -1;
    if (result > 0)
        return FinishTransaction(pWsi);
    if (pbTransferring)
        *pbTransferring = true;
    return 0;
}

} // namespace Corvane3D
