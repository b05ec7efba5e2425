// A resource: a folder or a tar archive below /resources with a meta.xml manifest that lists
// server and client scripts, maps and client files. Starting it runs its scripts in one
// environment per engine; stopping it removes everything it registered.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "Engine/ArgumentMap.h"
#include "Engine/Object.h"

namespace Corvane3D {

class CResourceMgr;
class CScriptEnvironment;
class CTARArchive;
class Stream;

enum eScriptType : uint8_t
{
    SCRIPT_UNKNOWN = 0,
    SCRIPT_LUA = 1,
    SCRIPT_SQUIRREL = 2,
    SCRIPT_JAVASCRIPT = 3,
    SCRIPT_MAP = 4,
};

struct tResourceScript
{
    uint8_t m_Type = SCRIPT_UNKNOWN;
    std::string m_Path;             // the virtual path, used as the file name in errors
    std::vector<uint8_t> m_Content; // read when the manifest is loaded
};

struct tResourceFile
{
    static constexpr size_t MAX_PATH = 255;

    std::string m_Path; // as written in the manifest
    char m_szHash[65] = {};
    uint64_t m_uSize = 0;
    uint32_t m_uCRC = 0;
};

class CResource : public CBaseObject
{
public:
    // Scripts and maps bigger than this are refused when the manifest is read.
    static constexpr int64_t MAX_SCRIPT_SIZE = 64 * 1024 * 1024;
    static constexpr size_t COPY_BLOCK = 1024 * 1024;

    CResource(CResourceMgr* pManager, const char* szName);
    ~CResource() override;

    // Reads the manifest and every listed script and map; with bPublish also sizes, checksums
    // and the published copies of the client files. Logs its reason and returns false.
    bool LoadMeta(bool bPublish);
    // Mounts the archive of an archive resource; true when already loaded.
    bool LoadFileSystem();
    void UnloadFileSystem();
    // Relative paths stay inside the resource, symbolic links included; absolute ones may only
    // read other resources' files and the built-in public files, anything else looks missing;
    // a path containing ".." always fails. A new reference, or null.
    Stream* OpenFile(const char* szPath, bool bWrite);
    // Null for archive resources, absolute paths and paths containing "..".
    Stream* CreateFile(const char* szPath);
    bool FileExists(const char* szPath, bool bFiles, bool bDirectories);

    virtual bool Start();
    bool Stop(bool bRestarting);
    bool Restart();
    bool IsStarted() const { return m_bStarted; }
    bool IsStarting() const { return m_bStarting; }
    // True while code of one of its environments is on an engine's stack.
    bool IsRunningScript() const;
    void ClearScripts();
    // Removes everything the resource registered and destroys its environments without
    // asking handlers: a resource that vanished while running, or the end of a failed start.
    void StopNow();

    const char* GetName() const { return m_Name.c_str(); }
    CResourceMgr* GetManager() const { return m_pManager; }
    CScriptEnvironment* GetLuaEnvironment() const { return m_pLuaEnvironment; }
    CScriptEnvironment* GetJSEnvironment() const { return m_pJSEnvironment; }
    CScriptEnvironment* GetSquirrelEnvironment() const { return m_pSquirrelEnvironment; }
    const std::vector<Weak<CResource>>& GetDependencies() const { return m_Dependencies; }
    const std::vector<tResourceScript>& GetServerScripts() const { return m_ServerScripts; }
    const std::vector<tResourceScript>& GetClientScripts() const { return m_ClientScripts; }
    const std::vector<tResourceFile>& GetClientFiles() const { return m_ClientFiles; }
    CArgumentMap& GetExports() { return m_Exports; }

    void SetPaths(const char* szFolder, const char* szArchive);
    const std::string& GetFolderPath() const { return m_FolderPath; }
    const std::string& GetArchivePath() const { return m_ArchivePath; }

    bool m_bPrivileged = false;

private:
    // The host location of a virtual path below the program's folder.
    bool GetHostPath(const std::string& virtualPath, std::string& hostPath) const;
    bool LoadDependencies(class CElementChunk* pRoot);
    bool LoadScripts(class CElementChunk* pRoot, const char* szElement);
    bool LoadFiles(class CElementChunk* pRoot, bool bPublish);
    bool ReadContent(const char* szPath, const char* szElementKind, std::vector<uint8_t>& content);
    bool PublishFile(Stream* pSource, tResourceFile& file);
    bool StartDependencies();
    // Stops a start that failed after its environments were made: logged and announced as a stop.
    void StopFailedStart();
    bool RaiseStopEvent(bool bRestarting);
    bool CreateEnvironments();
    bool RunScripts();
    bool RunScript(const tResourceScript& script);
    void DestroyEnvironments();

    CResourceMgr* m_pManager;
    std::string m_Name;
    CScriptEnvironment* m_pLuaEnvironment = nullptr;
    CScriptEnvironment* m_pJSEnvironment = nullptr;
    CScriptEnvironment* m_pSquirrelEnvironment = nullptr;
    std::vector<Weak<CResource>> m_Dependencies;
    std::vector<tResourceScript> m_ServerScripts;
    std::vector<tResourceScript> m_ClientScripts;
    std::vector<tResourceFile> m_ClientFiles;
    std::string m_FolderPath;
    std::string m_ArchivePath;
    bool m_bStarting = false;
    bool m_bStarted = false;
    CTARArchive* m_pArchive = nullptr;
    CArgumentMap m_Exports;
};

// Joins two path parts with one "/" unless the first is empty or already ends in a separator.
std::string JoinResourcePath(const std::string& first, const std::string& second);
// The hash name of a client file: SHA-256 of the lower-cased path as 64 upper-case digits.
void ResourceFileHash(const char* szPath, char szHash[65]);
// True for paths a manifest or script may not use inside a resource: "..", or a backslash.
bool IsUnsafeResourcePath(const char* szPath);

} // namespace Corvane3D
