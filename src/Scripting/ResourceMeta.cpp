// Reading meta.xml: dependencies, maps, scripts and client files, in that order.
#include <algorithm>
#include <cstring>
#include <memory>
#include <strings.h>

#include "Engine/Assert.h"
#include "Engine/CRC32.h"
#include "Engine/Context.h"
#include "Engine/ElementChunk.h"
#include "Engine/ReplacingFile.h"
#include "Engine/SHA256.h"
#include "Engine/Stream.h"
#include "Engine/VirtualFileMgr.h"
#include "Scripting/Resource.h"
#include "Scripting/ResourceMgr.h"

namespace Corvane3D {

namespace {

bool IsValue(const char* szValue, const char* szExpected)
{
    return szValue && strcasecmp(szValue, szExpected) == 0;
}

uint8_t ScriptTypeOfLanguage(const char* szLanguage)
{
    if (IsValue(szLanguage, "lua"))
        return SCRIPT_LUA;
    if (IsValue(szLanguage, "squirrel"))
        return SCRIPT_SQUIRREL;
    if (IsValue(szLanguage, "javascript"))
        return SCRIPT_JAVASCRIPT;
    return SCRIPT_UNKNOWN;
}

} // namespace

void ResourceFileHash(const char* szPath, char szHash[65])
{
    std::string lower(szPath ? szPath : "");
    for (char& c : lower)
    {
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    }
    uint8_t rgDigest[SHA256_DIGEST_SIZE];
    if (!SHA256(lower.data(), lower.size(), rgDigest))
    {
        szHash[0] = '\0';
        return;
    }
    SHA256ToHex(rgDigest, szHash);
}

bool CResource::LoadMeta(bool bPublish)
{
    Context* pContext = m_pManager->GetContext();
    Strong<Stream> pStream = Strong<Stream>::Adopt(OpenFile("meta.xml", false));
    if (!pStream)
    {
        pContext->LogError("unable to load meta.xml in resource %s!", GetName());
        return false;
    }
    std::unique_ptr<CElementChunk> pRoot(CElementChunk::Load(pStream.Get()));
    pStream.Reset();
    if (!pRoot)
    {
        pContext->LogError("unable to parse meta.xml in resource %s: %s", GetName(), GetLastErrorText());
        return false;
    }
    if (!LoadDependencies(pRoot.get()))
        return false;
    ClearScripts();
    m_ClientFiles.clear();
    return LoadScripts(pRoot.get(), "map") && LoadScripts(pRoot.get(), "script") && LoadFiles(pRoot.get(), bPublish);
}

bool CResource::LoadDependencies(CElementChunk* pRoot)
{
    m_Dependencies.clear();
    for (CElementChunk* pElement = pRoot->FindElement(0, "dependency"); pElement;
         pElement = pElement->NextElement("dependency"))
    {
        const char* szName = pElement->Attribute("src");
        CResource* pDependency = szName ? m_pManager->FindResourceByName(szName) : nullptr;
        if (!pDependency)
        {
            m_pManager->GetContext()->LogError("Unable to find dependency %s for resource %s!", szName ? szName : "",
                GetName());
            return false;
        }
        m_Dependencies.emplace_back(pDependency);
    }
    return true;
}

// A manifest names files of its own resource only: a path that climbs out or starts at the
// root of the virtual file system would let a resource read (and publish) any file.
static bool CheckManifestPath(Context* pContext, const char* szPath, const char* szResource)
{
    if (!IsUnsafeResourcePath(szPath) && szPath[0] != '/')
        return true;
    pContext->LogError("path %s in resource %s leaves the resource and is refused!", szPath, szResource);
    return false;
}

bool CResource::ReadContent(const char* szPath, const char* szElementKind, std::vector<uint8_t>& content)
{
    Context* pContext = m_pManager->GetContext();
    Strong<Stream> pStream = Strong<Stream>::Adopt(OpenFile(szPath, false));
    if (!pStream)
    {
        pContext->LogError("unable to load %s %s in resource %s!", szElementKind, szPath, GetName());
        return false;
    }
    int64_t iLength = pStream->GetLength() - pStream->Tell();
    if (iLength < 0 || iLength > MAX_SCRIPT_SIZE)
    {
        pContext->LogError("unable to read script %s in resource %s!", szPath, GetName());
        return false;
    }
    content.resize(static_cast<size_t>(iLength));
    if (pStream->Read(content.data(), content.size()) != content.size())
    {
        pContext->LogError("unable to read script %s in resource %s!", szPath, GetName());
        return false;
    }
    return true;
}

// Maps and scripts: both become script records of the server or the client list.
bool CResource::LoadScripts(CElementChunk* pRoot, const char* szElement)
{
    Context* pContext = m_pManager->GetContext();
    bool bMap = strcasecmp(szElement, "map") == 0;
    for (CElementChunk* pElement = pRoot->FindElement(0, szElement); pElement; pElement = pElement->NextElement(szElement))
    {
        const char* szSource = pElement->Attribute("src");
        const char* szType = pElement->Attribute("type");
        const char* szLanguage = bMap ? nullptr : pElement->Attribute("language");
        if (!szSource)
            return pContext->LogError("src attribute missing on %s element in resource %s!", szElement, GetName()), false;
        if (!szType)
            return pContext->LogError("type attribute missing on %s element in resource %s!", szElement, GetName()), false;
        if (!bMap && !szLanguage)
            return pContext->LogError("language attribute missing on script element in resource %s!", GetName()), false;
        bool bServer = IsValue(szType, "server");
        if (!bServer && !IsValue(szType, "client"))
            return pContext->LogError("invalid type in resource %s!", GetName()), false;
        if (!CheckManifestPath(pContext, szSource, GetName()))
            return false;
        tResourceScript script;
        script.m_Type = bMap ? uint8_t(SCRIPT_MAP) : ScriptTypeOfLanguage(szLanguage);
        script.m_Language = szLanguage ? szLanguage : "";
        script.m_Path = m_FolderPath + "/" + szSource;
        if (!ReadContent(szSource, bMap ? "map" : "script", script.m_Content))
            return false;
        (bServer ? m_ServerScripts : m_ClientScripts).push_back(std::move(script));
    }
    return true;
}

bool CResource::LoadFiles(CElementChunk* pRoot, bool bPublish)
{
    Context* pContext = m_pManager->GetContext();
    for (CElementChunk* pElement = pRoot->FindElement(0, "file"); pElement; pElement = pElement->NextElement("file"))
    {
        const char* szSource = pElement->Attribute("src");
        const char* szType = pElement->Attribute("type");
        if (!szSource || !szType)
            return pContext->LogError("src or type attribute missing on file element in resource %s!", GetName()), false;
        if (!CheckManifestPath(pContext, szSource, GetName()))
            return false;
        Strong<Stream> pStream = Strong<Stream>::Adopt(OpenFile(szSource, false));
        if (!pStream)
            return pContext->LogError("unable to load file %s in resource %s!", szSource, GetName()), false;
        if (!IsValue(szType, "client"))
            return pContext->LogError("invalid type in resource %s!", GetName()), false;
        tResourceFile file;
        file.m_Path.assign(szSource, std::min(std::strlen(szSource), tResourceFile::MAX_PATH));
        ResourceFileHash(file.m_Path.c_str(), file.m_szHash);
        if (bPublish && !PublishFile(pStream.Get(), file))
            return false;
        m_ClientFiles.push_back(std::move(file));
    }
    return true;
}

// Copies a client file to /htdocs/resources/<resource>/<hash> for the HTTP server, taking its
// size and checksum on the way. The copy is renamed into place when complete: the HTTP thread
// may be serving the previous version of the same file right now.
bool CResource::PublishFile(Stream* pSource, tResourceFile& file)
{
    Context* pContext = m_pManager->GetContext();
    std::string root;
    std::unique_ptr<CReplacingFile> pTarget;
    if (pContext->GetFileSystem()->ResolvePath(root))
        pTarget = std::make_unique<CReplacingFile>(root + "htdocs/resources/" + m_Name + "/" + file.m_szHash);
    if (!pTarget || !pTarget->IsOpen())
    {
        pContext->LogWarn("unable to publish file %s of resource %s!", file.m_Path.c_str(), GetName());
        pTarget.reset();
    }
    std::vector<uint8_t> block(COPY_BLOCK);
    CRC32Hash crc;
    for (;;)
    {
        size_t read = pSource->Read(block.data(), block.size());
        if (read == 0)
            break;
        crc.Add(block.data(), read);
        file.m_uSize += read;
        if (pTarget && !pTarget->Write(block.data(), read))
        {
            pContext->LogWarn("unable to publish file %s of resource %s!", file.m_Path.c_str(), GetName());
            pTarget.reset();
        }
    }
    file.m_uCRC = crc.GetKey();
    if (pTarget && !pTarget->Commit())
        pContext->LogWarn("unable to publish file %s of resource %s!", file.m_Path.c_str(), GetName());
    return true;
}

} // namespace Corvane3D
