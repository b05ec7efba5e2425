#include "Scripting/XmlInterface.h"

#include <cstdlib>

#include "Engine/ArgumentMap.h"
#include "Engine/Scripting.h"
#include "Engine/StringManager.h"

namespace Corvane3D {

// ---- documents and elements ----

CXmlDocument::CXmlDocument(CXmlInterface* pInterface) : m_pInterface(pInterface)
{
    SetReflectedClass(pInterface->m_pDocumentClass);
}

bool CXmlDocument::Load(Stream* pStream)
{
    CElementChunk* pChunk = CElementChunk::Load(pStream);
    if (!pChunk)
        return false;
    Strong<CXmlElement> pRoot = Strong<CXmlElement>::Adopt(new CXmlElement(m_pInterface, pChunk));
    pRoot->UpdateCache();
    m_pRoot = pRoot;
    return true;
}

CXmlElement::CXmlElement(CXmlInterface* pInterface, CElementChunk* pChunk)
    : m_pInterface(pInterface), m_pChunk(pChunk ? pChunk : new CElementChunk)
{
    SetReflectedClass(pInterface->m_pElementClass);
}

CXmlElement::~CXmlElement()
{
    Clear();
    m_pChunk->Orphan();
    delete m_pChunk;
}

// Children that are not element chunks (possible in binary chunk files) stay with the chunk
// and go with it; only element chunks get element objects.
void CXmlElement::UpdateCache()
{
    for (size_t i = 0; i < m_pChunk->GetChildCount(); ++i)
    {
        CChunk* pChild = m_pChunk->GetChild(i);
        if (!pChild || pChild->GetType() != CHUNK_ELEMENT)
            continue;
        Strong<CXmlElement> pElement =
            Strong<CXmlElement>::Adopt(new CXmlElement(m_pInterface, static_cast<CElementChunk*>(pChild)));
        pElement->m_pParent = this;
        pElement->UpdateCache();
        m_Children.push_back(pElement);
    }
}

// Last child first: unlinking the last entry of the chunk's child list moves no sibling, so
// freeing a document is linear in its size (first child first moved every later one).
void CXmlElement::Clear()
{
    std::vector<Strong<CXmlElement>> children;
    children.swap(m_Children);
    for (auto it = children.rbegin(); it != children.rend(); ++it)
    {
        (*it)->Clear();
        // The child's chunk now belongs to the child object alone.
        (*it)->m_pChunk->Orphan();
    }
}

// ---- natives ----

namespace {

CXmlInterface* Interface(void* pData)
{
    return static_cast<CXmlInterface*>(pData);
}

bool GetElement(CNativeState* pState, void* pData, CXmlElement** ppElement)
{
    return pState->GetThis(Interface(pData)->m_pElementClass, ppElement);
}

bool FunctionXmlElementConstruct(CNativeState* pState, int32_t, void* pData)
{
    Strong<CXmlElement> pElement = Strong<CXmlElement>::Adopt(new CXmlElement(Interface(pData), nullptr));
    pState->m_RVal.AddObject(pElement.Get());
    return true;
}

bool FunctionXmlElementGetChildrenCount(CNativeState* pState, int32_t, void* pData)
{
    CXmlElement* pElement = nullptr;
    if (!GetElement(pState, pData, &pElement))
        return false;
    pState->m_RVal.AddNumber(static_cast<int64_t>(pElement->GetChildren().size()));
    return true;
}

bool FunctionXmlElementGetChildren(CNativeState* pState, int32_t, void* pData)
{
    CXmlElement* pElement = nullptr;
    if (!GetElement(pState, pData, &pElement))
        return false;
    CArgumentArray* pArray = new CArgumentArray;
    pArray->Resize(pElement->GetChildren().size());
    for (const Strong<CXmlElement>& pChild : pElement->GetChildren())
        pArray->AddObject(pChild.Get());
    pState->m_RVal.Append(pArray);
    return true;
}

bool FunctionXmlElementGetParent(CNativeState* pState, int32_t, void* pData)
{
    CXmlElement* pElement = nullptr;
    if (!GetElement(pState, pData, &pElement))
        return false;
    if (pElement->GetParent())
        pState->m_RVal.AddObject(pElement->GetParent());
    else
        pState->m_RVal.AddNull();
    return true;
}

bool FunctionXmlElementGetName(CNativeState* pState, int32_t, void* pData)
{
    CXmlElement* pElement = nullptr;
    if (!GetElement(pState, pData, &pElement))
        return false;
    pState->m_RVal.AddString(pElement->GetChunk()->GetName(), pElement->GetChunk()->GetNameLength());
    return true;
}

bool FunctionXmlElementGetText(CNativeState* pState, int32_t, void* pData)
{
    CXmlElement* pElement = nullptr;
    if (!GetElement(pState, pData, &pElement))
        return false;
    size_t length = 0;
    const char* szText = pElement->GetChunk()->GetValue(&length);
    pState->m_RVal.AddString(szText, length);
    return true;
}

bool FunctionXmlElementGetAttributes(CNativeState* pState, int32_t, void* pData)
{
    CXmlElement* pElement = nullptr;
    if (!GetElement(pState, pData, &pElement))
        return false;
    CArgumentMap* pAttributes = pElement->GetChunk()->GetAttributes();
    CArgument* pCopy = pAttributes ? pAttributes->Clone() : nullptr;
    pState->m_RVal.Append(pCopy ? pCopy : new CArgumentMap(1));
    return true;
}

bool FunctionXmlElementClear(CNativeState* pState, int32_t, void* pData)
{
    CXmlElement* pElement = nullptr;
    if (!GetElement(pState, pData, &pElement))
        return false;
    pElement->Clear();
    return true;
}

// 'this' and the attribute named by argument 0; fails on a missing or non-string attribute.
const char* CheckAttribute(CNativeState* pState, void* pData, size_t* pLength, const char** pszName = nullptr)
{
    CXmlElement* pElement = nullptr;
    if (!GetElement(pState, pData, &pElement))
        return nullptr;
    const char* szName = pState->CheckString(0);
    if (!szName)
        return nullptr;
    if (pszName)
        *pszName = szName;
    const char* szValue = pElement->GetChunk()->Attribute(szName, pLength);
    if (!szValue)
        pState->Error("attribute %s doesn't exist", szName);
    return szValue;
}

bool FunctionXmlElementGetStringAttribute(CNativeState* pState, int32_t, void* pData)
{
    size_t length = 0;
    const char* szValue = CheckAttribute(pState, pData, &length);
    if (!szValue)
        return false;
    pState->m_RVal.AddString(szValue, length);
    return true;
}

bool FunctionXmlElementGetBoolAttribute(CNativeState* pState, int32_t, void* pData)
{
    const char* szName = nullptr;
    const char* szValue = CheckAttribute(pState, pData, nullptr, &szName);
    if (!szValue)
        return false;
    bool bValue = false;
    if (!StringManager::ToBoolean(szValue, bValue))
        return pState->Error("attribute %s doesn't exist", szName);
    pState->m_RVal.AddBoolean(bValue);
    return true;
}

bool FunctionXmlElementGetIntegerAttribute(CNativeState* pState, int32_t, void* pData)
{
    const char* szValue = CheckAttribute(pState, pData, nullptr);
    if (!szValue)
        return false;
    // strtoll keeps the full 64-bit result on every platform; the low 32 bits are the answer.
    long long iValue = strtoll(szValue, nullptr, 10);
    pState->m_RVal.AddNumber(static_cast<int32_t>(static_cast<uint32_t>(static_cast<uint64_t>(iValue))));
    return true;
}

bool FunctionXmlElementGetFloatAttribute(CNativeState* pState, int32_t, void* pData)
{
    const char* szValue = CheckAttribute(pState, pData, nullptr);
    if (!szValue)
        return false;
    pState->m_RVal.AddNumber(static_cast<float>(strtod(szValue, nullptr)));
    return true;
}

bool FunctionXmlDocumentConstruct(CNativeState* pState, int32_t, void* pData)
{
    Strong<CXmlDocument> pDocument = Strong<CXmlDocument>::Adopt(new CXmlDocument(Interface(pData)));
    pState->m_RVal.AddObject(pDocument.Get());
    return true;
}

bool FunctionXmlDocumentGetRootElement(CNativeState* pState, int32_t, void* pData)
{
    CXmlDocument* pDocument = nullptr;
    if (!pState->GetThis(Interface(pData)->m_pDocumentClass, &pDocument))
        return false;
    if (pDocument->GetRoot())
        pState->m_RVal.AddObject(pDocument->GetRoot());
    else
        pState->m_RVal.AddNull();
    return true;
}

bool FunctionXmlDocumentLoad(CNativeState* pState, int32_t, void* pData)
{
    CXmlDocument* pDocument = nullptr;
    if (!pState->GetThis(Interface(pData)->m_pDocumentClass, &pDocument))
        return false;
    Stream* pStream = pState->CheckStream(0);
    if (!pStream)
        return false;
    pState->m_RVal.AddBoolean(pDocument->Load(pStream));
    return true;
}

} // namespace

void CXmlInterface::RegisterFunctions(CScripting* pScripting)
{
    ReflectedNamespace& global = pScripting->m_Global;

    m_pElementClass = global.NewClass("XmlElement");
    m_pElementClass->RegisterConstructor("t", FunctionXmlElementConstruct, this);
    m_pElementClass->AddProperty(this, "childrenCount", ARGUMENT_LONGINTEGER, FunctionXmlElementGetChildrenCount, nullptr);
    m_pElementClass->AddProperty(this, "children", ARGUMENT_ARRAY, FunctionXmlElementGetChildren, nullptr);
    m_pElementClass->AddProperty(this, "parent", ARGUMENT_OBJECT, FunctionXmlElementGetParent, nullptr);
    m_pElementClass->AddProperty(this, "name", ARGUMENT_STRING, FunctionXmlElementGetName, nullptr);
    m_pElementClass->AddProperty(this, "text", ARGUMENT_STRING, FunctionXmlElementGetText, nullptr);
    m_pElementClass->AddProperty(this, "attributes", ARGUMENT_MAP, FunctionXmlElementGetAttributes, nullptr);
    m_pElementClass->RegisterFunction("clear", "t", FunctionXmlElementClear, this);
    m_pElementClass->RegisterFunction("getStringAttribute", "ts", FunctionXmlElementGetStringAttribute, this);
    m_pElementClass->RegisterFunction("getBoolAttribute", "ts", FunctionXmlElementGetBoolAttribute, this);
    m_pElementClass->RegisterFunction("getIntegerAttribute", "ts", FunctionXmlElementGetIntegerAttribute, this);
    m_pElementClass->RegisterFunction("getFloatAttribute", "ts", FunctionXmlElementGetFloatAttribute, this);

    m_pDocumentClass = global.NewClass("XmlDocument");
    m_pDocumentClass->RegisterConstructor("t", FunctionXmlDocumentConstruct, this);
    m_pDocumentClass->AddProperty(this, "rootElement", ARGUMENT_OBJECT, FunctionXmlDocumentGetRootElement, nullptr);
    m_pDocumentClass->RegisterFunction("load", "tx", FunctionXmlDocumentLoad, this);
}

} // namespace Corvane3D
