// The Resource class, the resource functions and the file functions scripts see. File
// functions work relative to the calling script's resource.
#include "Engine/ArgumentKinds.h"
#include "Engine/NativeBinder.h"
#include "Engine/Scripting.h"
#include "Engine/TextReader.h"
#include "Engine/TextWriter.h"
#include "Scripting/ResourceMgr.h"

namespace Corvane3D {

namespace {

using Manager = Data<CResourceMgr>;
using ThisResource = This<CResource>;

// ---- global functions ----

CResource* GetThisResource(Caller caller)
{
    return caller.m_pResource;
}

CResource* FindByName(Manager pManager, const char* szName)
{
    return pManager->FindResourceByName(szName);
}

CArgument* ListResources(Manager pManager)
{
    CArgumentArray* pArray = new CArgumentArray;
    for (const Strong<CResource>& pResource : pManager->GetResources())
        pArray->AddObject(pResource.Get());
    return pArray;
}

bool ExportFunction(CNativeState& state, const char* szName, CFunction* pFunction)
{
    if (!state.m_pResource)
        return state.Error("exportFunction needs a calling resource");
    state.m_pResource->GetExports().Set(szName, new CArgumentFunction(pFunction));
    return true;
}

// ---- the Resource class ----

const char* GetName(ThisResource pResource) { return pResource->GetName(); }
bool IsStarted(ThisResource pResource) { return pResource->IsStarted(); }
bool IsStarting(ThisResource pResource) { return pResource->IsStarting(); }
CArgument* GetExports(ThisResource pResource) { return pResource->GetExports().Clone(); }

CArgument* GetExport(ThisResource pResource, const char* szName)
{
    CArgument* pExport = pResource->GetExports().Get(szName);
    CArgument* pValue = pExport ? pExport->Clone() : nullptr;
    return pValue ? pValue : new CArgument(pExport ? ARGUMENT_UNDEFINED : ARGUMENT_NIL);
}

// The resource may be released by its own stop; it stays alive for the call.
template <bool (*Action)(CResource*)>
bool ResourceAction(ThisResource pResource)
{
    Strong<CResource> pKeepAlive(pResource);
    return Action(pResource);
}

bool StartResource(CResource* pResource) { return pResource->Start(); }
bool StopResource(CResource* pResource) { return pResource->Stop(false); }
bool RestartResource(CResource* pResource) { return pResource->Restart(); }

// ---- files ----

// A stream object, or null when the file cannot be opened.
void ReturnStreamOrNull(CNativeState& state, Stream* pStream)
{
    if (!pStream)
    {
        state.m_RVal.AddNull();
        return;
    }
    state.ReturnStream(pStream);
    pStream->Release();
}

void OpenFile(CNativeState& state, const char* szPath, Optional<bool, false> bWrite)
{
    ReturnStreamOrNull(state, state.m_pResource ? state.m_pResource->OpenFile(szPath, bWrite) : nullptr);
}

void CreateFile(CNativeState& state, const char* szPath)
{
    ReturnStreamOrNull(state, state.m_pResource ? state.m_pResource->CreateFile(szPath) : nullptr);
}

bool FileExists(Caller caller, const char* szPath, Optional<bool, true> bFiles, Optional<bool, true> bDirectories)
{
    return caller.m_pResource && caller.m_pResource->FileExists(szPath, bFiles, bDirectories);
}

CArgument* LoadTextFile(Caller caller, const char* szPath)
{
    Strong<Stream> pStream =
        Strong<Stream>::Adopt(caller.m_pResource ? caller.m_pResource->OpenFile(szPath, false) : nullptr);
    if (!pStream)
        return new CArgument(ARGUMENT_NIL);
    CTextReader reader(pStream.Get());
    if (!reader.Load())
        return new CArgument(ARGUMENT_NIL);
    return new CArgumentString(reader.GetText(), reader.GetTextLength());
}

CArgument* SaveTextFile(Caller caller, const char* szPath, std::string_view text)
{
    Strong<Stream> pStream =
        Strong<Stream>::Adopt(caller.m_pResource ? caller.m_pResource->CreateFile(szPath) : nullptr);
    if (!pStream)
        return new CArgument(ARGUMENT_NIL);
    CTextWriter writer(pStream.Get());
    return new CArgumentBoolean(writer.Write(text.data(), text.size()));
}

} // namespace

void CResourceMgr::RegisterResourceFunctions()
{
    ReflectedNamespace& global = m_pScripting->m_Global;
    m_pResourceClass = global.NewClass("Resource");
    m_pResourceClass->BindProperty<&GetName>(this, "name", ARGUMENT_STRING);
    m_pResourceClass->BindProperty<&IsStarted>(this, "isStarted", ARGUMENT_BOOLEAN);
    m_pResourceClass->BindProperty<&IsStarting>(this, "isStarting", ARGUMENT_BOOLEAN);
    m_pResourceClass->BindProperty<&GetExports>(this, "exports", ARGUMENT_MAP);
    m_pResourceClass->Bind<&ResourceAction<StartResource>>("start", "t", this);
    m_pResourceClass->Bind<&ResourceAction<StopResource>>("stop", "t", this);
    m_pResourceClass->Bind<&ResourceAction<RestartResource>>("restart", "t", this);
    m_pResourceClass->Bind<&GetExport>("getExport", "ts", this);

    global.BindProperty<&GetThisResource>(this, "thisResource", ARGUMENT_OBJECT);
    global.Bind<&FindByName>("findResourceByName", "s", this);
    global.Bind<&ListResources>("getResources", "", this);
    global.Bind<&ExportFunction>("exportFunction", "sc", this);
}

void CResourceMgr::RegisterFileFunctions()
{
    ReflectedNamespace& global = m_pScripting->m_Global;
    global.Bind<&OpenFile>("openFile", "s|b", this);
    global.Bind<&CreateFile>("createFile", "s", this);
    global.Bind<&FileExists>("fileExists", "s|bb", this);
    global.Bind<&LoadTextFile>("loadTextFile", "s", this);
    global.Bind<&SaveTextFile>("saveTextFile", "ss", this);
}

} // namespace Corvane3D
