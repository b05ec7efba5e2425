// Loads any input as a resource's meta.xml from an in-memory resources folder, then starts
// and stops the resource: no manifest may crash the server, leak, or write anywhere.
#include <cstdint>
#include <cstring>
#include <map>
#include <memory>
#include <string>

#include "Engine/Context.h"
#include "Engine/MemoryStream.h"
#include "Engine/Scripting.h"
#include "Engine/VirtualFileMgr.h"
#include "Scripting/CommandHandlers.h"
#include "Scripting/ResourceMgr.h"

using namespace Corvane3D;

namespace {

// A read-only tree of a few files; directories are implied by the paths.
class CMemoryTree : public CVirtualFileMgr
{
public:
    std::map<std::string, std::string> m_Files;

    Stream* Open(const char* szPath, bool bWrite) override
    {
        auto it = m_Files.find(Normalise(szPath));
        if (bWrite || it == m_Files.end())
            return nullptr;
        return new CMemoryStream(nullptr, it->second.data(), it->second.size(), CMemoryStream::ACCESS_READ);
    }
    Stream* Create(const char* szPath) override { return nullptr; }
    bool Exists(const char* szPath, bool bFiles, bool bDirectories) override
    {
        std::string path = Normalise(szPath);
        for (const auto& file : m_Files)
        {
            if (file.first == path)
                return bFiles;
            if (file.first.compare(0, path.size() + 1, path + "/") == 0)
                return bDirectories;
        }
        return false;
    }
    bool Enumerate(const char* szPath, EnumerateCallback pfnCallback, void* pUserData) override
    {
        if (Normalise(szPath) != "/resources")
            return true;
        for (const char* szName : {"fuzz", "dep"})
        {
            CFileMgr::tDirectoryEntry entry{"/resources", szName, false, true};
            if (!pfnCallback(entry, pUserData))
                return false;
        }
        return true;
    }

private:
    static std::string Normalise(const char* szPath)
    {
        std::string path = szPath ? szPath : "";
        return path.empty() || path[0] != '/' ? "/" + path : path;
    }
};

class CQuietEnvironment : public CScriptEnvironment
{
public:
    using CScriptEnvironment::CScriptEnvironment;
    bool DoFile(Stream* pStream, const char* szFileName) override
    {
        char c = 0;
        return pStream->Read(&c, 1) != 1 || c != 'e';
    }
    void Destroy() override { delete this; }
};

class CQuietVM : public CScriptingVM
{
public:
    using CScriptingVM::CScriptingVM;
    bool DefineClasses() override { return true; }
    void CollectGarbage() override {}
    CScriptEnvironment* CreateEnvironment(const char* szName) override { return new CQuietEnvironment(this); }
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    Context context;
    context.MakeCurrent();
    CMemoryTree* pTree = new CMemoryTree;
    pTree->m_Files["/resources/fuzz/meta.xml"].assign(reinterpret_cast<const char*>(data), size);
    pTree->m_Files["/resources/fuzz/a.lua"] = "ok";
    pTree->m_Files["/resources/fuzz/b.nut"] = "error";
    pTree->m_Files["/resources/fuzz/map.xml"] = "<map><thing/></map>";
    pTree->m_Files["/resources/fuzz/sub/pic.png"] = std::string(100, '\x89');
    pTree->m_Files["/resources/dep/meta.xml"] = "<meta><dependency src='fuzz'/></meta>";
    context.GetFileSystem()->Mount(pTree);
    CCommandHandlers commands;
    {
        CResourceMgr manager(&context, &commands, true);
        manager.GetScripting()->AddVM(new CQuietVM(manager.GetScripting(), "Lua"));
        manager.GetScripting()->AddVM(new CQuietVM(manager.GetScripting(), "Squirrel"));
        manager.RefreshResources(false);
        if (CResource* pResource = manager.FindResourceByName("dep"))
        {
            if (pResource->Start())
                pResource->Stop(false);
        }
        if (CResource* pResource = manager.FindResourceByName("fuzz"))
        {
            if (pResource->Start() && !pResource->Restart())
                __builtin_trap(); // a started resource restarts from the same contents
        }
    }
    return 0;
}
