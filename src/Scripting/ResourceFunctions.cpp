// The Resource class, the resource functions and the file functions scripts see. File
// functions work relative to the calling script's resource.
#include "Engine/ArgumentKinds.h"
#include "Engine/Scripting.h"
#include "Engine/TextReader.h"
#include "Engine/TextWriter.h"
#include "Scripting/ResourceMgr.h"

namespace Corvane3D {

namespace {

CResourceMgr* Manager(void* pData)
{
    return static_cast<CResourceMgr*>(pData);
}

bool GetThisResource(CNativeState* pState, void* pData, CResource** ppResource)
{
    return pState->GetThis(Manager(pData)->GetResourceClass(), ppResource);
}

void ReturnObjectOrNull(CNativeState* pState, CBaseObject* pObject)
{
    if (pObject)
        pState->m_RVal.AddObject(pObject);
    else
        pState->m_RVal.AddNull();
}

// ---- global functions ----

bool PropertyThisResource(CNativeState* pState, int32_t iArgumentCount, void* pData)
{
    ReturnObjectOrNull(pState, pState->m_pResource);
    return true;
}

bool FunctionFindResourceByName(CNativeState* pState, int32_t iArgumentCount, void* pData)
{
    const char* szName = pState->CheckString(0);
    if (!szName)
        return false;
    ReturnObjectOrNull(pState, Manager(pData)->FindResourceByName(szName));
    return true;
}

bool FunctionGetResources(CNativeState* pState, int32_t iArgumentCount, void* pData)
{
    CArgumentArray* pArray = new CArgumentArray;
    for (const Strong<CResource>& pResource : Manager(pData)->GetResources())
        pArray->AddObject(pResource.Get());
    pState->m_RVal.Append(pArray);
    return true;
}

bool FunctionExportFunction(CNativeState* pState, int32_t iArgumentCount, void* pData)
{
    const char* szName = pState->CheckString(0);
    if (!szName)
        return false;
    CFunction* pFunction = pState->CheckFunction(1);
    if (!pFunction)
        return false;
    if (!pState->m_pResource)
        return pState->Error("exportFunction needs a calling resource");
    pState->m_pResource->GetExports().Set(szName, new CArgumentFunction(pFunction));
    pState->m_RVal.AddBoolean(true);
    return true;
}

// ---- the Resource class ----

bool PropertyResourceName(CNativeState* pState, int32_t iArgumentCount, void* pData)
{
    CResource* pResource = nullptr;
    if (!GetThisResource(pState, pData, &pResource))
        return false;
    pState->m_RVal.AddString(pResource->GetName());
    return true;
}

bool PropertyResourceIsStarted(CNativeState* pState, int32_t iArgumentCount, void* pData)
{
    CResource* pResource = nullptr;
    if (!GetThisResource(pState, pData, &pResource))
        return false;
    pState->m_RVal.AddBoolean(pResource->IsStarted());
    return true;
}

bool PropertyResourceIsStarting(CNativeState* pState, int32_t iArgumentCount, void* pData)
{
    CResource* pResource = nullptr;
    if (!GetThisResource(pState, pData, &pResource))
        return false;
    pState->m_RVal.AddBoolean(pResource->IsStarting());
    return true;
}

bool PropertyResourceExports(CNativeState* pState, int32_t iArgumentCount, void* pData)
{
    CResource* pResource = nullptr;
    if (!GetThisResource(pState, pData, &pResource))
        return false;
    pState->m_RVal.Append(pResource->GetExports().Clone());
    return true;
}

bool MethodResourceGetExport(CNativeState* pState, int32_t iArgumentCount, void* pData)
{
    CResource* pResource = nullptr;
    if (!GetThisResource(pState, pData, &pResource))
        return false;
    const char* szName = pState->CheckString(0);
    if (!szName)
        return false;
    CArgument* pExport = pResource->GetExports().Get(szName);
    if (pExport)
        pState->m_RVal.Add(pExport);
    else
        pState->m_RVal.AddNull();
    return true;
}

template <bool (*Action)(CResource*)>
bool MethodResourceAction(CNativeState* pState, int32_t iArgumentCount, void* pData)
{
    CResource* pResource = nullptr;
    if (!GetThisResource(pState, pData, &pResource))
        return false;
    Strong<CResource> pKeepAlive(pResource);
    pState->m_RVal.AddBoolean(Action(pResource));
    return true;
}

bool StartResource(CResource* pResource) { return pResource->Start(); }
bool StopResource(CResource* pResource) { return pResource->Stop(false); }
bool RestartResource(CResource* pResource) { return pResource->Restart(); }

// ---- files ----

bool FunctionOpenFile(CNativeState* pState, int32_t iArgumentCount, void* pData)
{
    const char* szPath = pState->CheckString(0);
    if (!szPath)
        return false;
    bool bWrite = false;
    if (iArgumentCount > 1 && !pState->CheckBoolean(1, bWrite))
        return false;
    Stream* pStream = pState->m_pResource ? pState->m_pResource->OpenFile(szPath, bWrite) : nullptr;
    if (!pStream)
    {
        pState->m_RVal.AddNull();
        return true;
    }
    pState->ReturnStream(pStream);
    pStream->Release();
    return true;
}

bool FunctionCreateFile(CNativeState* pState, int32_t iArgumentCount, void* pData)
{
    const char* szPath = pState->CheckString(0);
    if (!szPath)
        return false;
    Stream* pStream = pState->m_pResource ? pState->m_pResource->CreateFile(szPath) : nullptr;
    if (!pStream)
    {
        pState->m_RVal.AddNull();
        return true;
    }
    pState->ReturnStream(pStream);
    pStream->Release();
    return true;
}

bool FunctionFileExists(CNativeState* pState, int32_t iArgumentCount, void* pData)
{
    const char* szPath = pState->CheckString(0);
    if (!szPath)
        return false;
    bool bFiles = true;
    bool bDirectories = true;
    if (iArgumentCount > 1 && !pState->CheckBoolean(1, bFiles))
        return false;
    if (iArgumentCount > 2 && !pState->CheckBoolean(2, bDirectories))
        return false;
    bool bExists = pState->m_pResource && pState->m_pResource->FileExists(szPath, bFiles, bDirectories);
    pState->m_RVal.AddBoolean(bExists);
    return true;
}

bool FunctionLoadTextFile(CNativeState* pState, int32_t iArgumentCount, void* pData)
{
    const char* szPath = pState->CheckString(0);
    if (!szPath)
        return false;
    Strong<Stream> pStream =
        Strong<Stream>::Adopt(pState->m_pResource ? pState->m_pResource->OpenFile(szPath, false) : nullptr);
    if (!pStream)
    {
        pState->m_RVal.AddNull();
        return true;
    }
    CTextReader reader(pStream.Get());
    if (!reader.Load())
        pState->m_RVal.AddNull();
    else
        pState->m_RVal.AddString(reader.GetText(), reader.GetTextLength());
    return true;
}

bool FunctionSaveTextFile(CNativeState* pState, int32_t iArgumentCount, void* pData)
{
    const char* szPath = pState->CheckString(0);
    if (!szPath)
        return false;
    size_t length = 0;
    const char* szText = pState->CheckString(1, &length);
    if (!szText)
        return false;
    Strong<Stream> pStream =
        Strong<Stream>::Adopt(pState->m_pResource ? pState->m_pResource->CreateFile(szPath) : nullptr);
    if (!pStream)
    {
        pState->m_RVal.AddNull();
        return true;
    }
    CTextWriter writer(pStream.Get());
    pState->m_RVal.AddBoolean(writer.Write(szText, length));
    return true;
}

} // namespace

void CResourceMgr::RegisterResourceFunctions()
{
    ReflectedNamespace& global = m_pScripting->m_Global;
    m_pResourceClass = global.NewClass("Resource");
    m_pResourceClass->AddProperty(this, "name", ARGUMENT_STRING, PropertyResourceName, nullptr);
    m_pResourceClass->AddProperty(this, "isStarted", ARGUMENT_BOOLEAN, PropertyResourceIsStarted, nullptr);
    m_pResourceClass->AddProperty(this, "isStarting", ARGUMENT_BOOLEAN, PropertyResourceIsStarting, nullptr);
    m_pResourceClass->AddProperty(this, "exports", ARGUMENT_MAP, PropertyResourceExports, nullptr);
    m_pResourceClass->RegisterFunction("start", "t", MethodResourceAction<StartResource>, this);
    m_pResourceClass->RegisterFunction("stop", "t", MethodResourceAction<StopResource>, this);
    m_pResourceClass->RegisterFunction("restart", "t", MethodResourceAction<RestartResource>, this);
    m_pResourceClass->RegisterFunction("getExport", "ts", MethodResourceGetExport, this);

    global.AddProperty(this, "thisResource", ARGUMENT_OBJECT, PropertyThisResource, nullptr);
    global.RegisterFunction("findResourceByName", "s", FunctionFindResourceByName, this);
    global.RegisterFunction("getResources", "", FunctionGetResources, this);
    global.RegisterFunction("exportFunction", "sc", FunctionExportFunction, this);
}

void CResourceMgr::RegisterFileFunctions()
{
    ReflectedNamespace& global = m_pScripting->m_Global;
    global.RegisterFunction("openFile", "s|b", FunctionOpenFile, this);
    global.RegisterFunction("createFile", "s", FunctionCreateFile, this);
    global.RegisterFunction("fileExists", "s|bb", FunctionFileExists, this);
    global.RegisterFunction("loadTextFile", "s", FunctionLoadTextFile, this);
    global.RegisterFunction("saveTextFile", "ss", FunctionSaveTextFile, this);
}

} // namespace Corvane3D
