// The process-wide context: the log (console and file), the user agent and the root of the
// virtual file system. Built first and destroyed last.
#pragma once

#include <cstdarg>
#include <memory>
#include <mutex>
#include <string>

#include "Engine/Object.h"

namespace Corvane3D {

class CFileSystem;
class Stream;
class Context;

enum eLogType : int32_t
{
    LOGTYPE_NONE = 0,
    LOGTYPE_VERBOSE = 1,
    LOGTYPE_DEBUG = 2,
    LOGTYPE_INFO = 3,
    LOGTYPE_WARN = 4,
    LOGTYPE_ERROR = 5,
    LOGTYPE_CRITICAL = 6,
};

constexpr int ENGINE_VERSION_MAJOR = 1;
constexpr int ENGINE_VERSION_MINOR = 2;
constexpr int ENGINE_VERSION_PATCH = 0;
constexpr size_t LOG_BUFFER_SIZE = 4096;

// Somewhere command output goes; the remote console substitutes its own.
class Logger
{
public:
    virtual ~Logger() = default;
    // Base: forwards to the process context.
    virtual void Log(eLogType type, const char* szText);
    void LogFormatted(eLogType type, const char* szFormat, ...) __attribute__((format(printf, 3, 4)));
};

// The file half of the log: timestamped lines ending with CR LF.
class CFileLog
{
public:
    explicit CFileLog(Context* pContext);
    ~CFileLog();
    CFileLog(const CFileLog&) = delete;
    CFileLog& operator=(const CFileLog&) = delete;

    // Opens (or creates) "<directory>/ServerLog.log" through the virtual file system, appends,
    // and prints the opening banner. Failure keeps no file log and reports nothing.
    bool Open(const char* szDirectory);
    bool IsOpen() const { return m_pStream != nullptr; }
    // An empty format switches timestamps off; at most 63 characters are kept.
    void SetTimestampFormat(const char* szFormat);
    const char* GetTimestampFormat() const { return m_szTimestampFormat; }

    // To the file only, without a level prefix.
    void Print(const char* szFormat, ...) __attribute__((format(printf, 2, 3)));
    void WriteToLog(eLogType type, const char* szText);

private:
    void PrintBanner(const char* szTitle);

    Context* m_pContext;
    char m_szTimestampFormat[64];
    Stream* m_pStream = nullptr;
};

class Context
{
public:
    Context();
    ~Context();
    Context(const Context&) = delete;
    Context& operator=(const Context&) = delete;

    static Context* Get() { return s_pContext; }
    // Publishes this context as the process-wide one.
    void MakeCurrent() { s_pContext = this; }

    void Log(const char* szFormat, ...) __attribute__((format(printf, 2, 3)));
    void LogWarn(const char* szFormat, ...) __attribute__((format(printf, 2, 3)));
    void LogError(const char* szFormat, ...) __attribute__((format(printf, 2, 3)));
    void LogMessage(eLogType type, const char* szFormat, ...) __attribute__((format(printf, 3, 4)));
    void LogMessageV(eLogType type, const char* szFormat, va_list args) __attribute__((format(printf, 3, 0)));

    void AddUserAgent(const char* szText);
    const std::string& GetUserAgent() const { return m_UserAgent; }

    CFileLog& GetFileLog() { return *m_pFileLog; }
    CFileSystem* GetFileSystem() { return m_pFileSystem.get(); }

private:
    void WriteLine(eLogType type, const char* szText);

    static Context* s_pContext;

    std::string m_UserAgent;
    std::unique_ptr<CFileSystem> m_pFileSystem;
    std::unique_ptr<CFileLog> m_pFileLog;
    // Serialises lines that several threads write at once.
    std::mutex m_LogMutex;
};

// Reads a symbolic link into a growing buffer; empty on failure.
std::string ResolveSymbolicLink(const char* szPath);

} // namespace Corvane3D
