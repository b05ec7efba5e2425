#include "Scripting/XmlInterface.h"

#include <cstdlib>

#include "Engine/ArgumentMap.h"
#include "Engine/NativeBinder.h"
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

using Interface = Data<CXmlInterface>;
using Element = This<CXmlElement>;
using Document = This<CXmlDocument>;

Strong<CXmlElement> ConstructElement(Interface pInterface)
{
    return Strong<CXmlElement>::Adopt(new CXmlElement(pInterface, nullptr));
}

int64_t GetChildrenCount(Element pElement)
{
    return static_cast<int64_t>(pElement->GetChildren().size());
}

CArgument* GetChildren(Element pElement)
{
    CArgumentArray* pArray = new CArgumentArray;
    pArray->Resize(pElement->GetChildren().size());
    for (const Strong<CXmlElement>& pChild : pElement->GetChildren())
        pArray->AddObject(pChild.Get());
    return pArray;
}

CXmlElement* GetParent(Element pElement)
{
    return pElement->GetParent();
}

CArgument* GetName(Element pElement)
{
    return new CArgumentString(pElement->GetChunk()->GetName(), pElement->GetChunk()->GetNameLength());
}

CArgument* GetText(Element pElement)
{
    size_t length = 0;
    const char* szText = pElement->GetChunk()->GetValue(&length);
    return new CArgumentString(szText, length);
}

CArgument* GetAttributes(Element pElement)
{
    CArgumentMap* pAttributes = pElement->GetChunk()->GetAttributes();
    CArgument* pCopy = pAttributes ? pAttributes->Clone() : nullptr;
    return pCopy ? pCopy : new CArgumentMap(1);
}

void ClearElement(Element pElement)
{
    pElement->Clear();
}

// The attribute named szName; fails on a missing or non-string attribute.
const char* CheckAttribute(CNativeState& state, CXmlElement* pElement, const char* szName, size_t* pLength)
{
    const char* szValue = pElement->GetChunk()->Attribute(szName, pLength);
    if (!szValue)
        state.Error("attribute %s doesn't exist", szName);
    return szValue;
}

void GetStringAttribute(CNativeState& state, Element pElement, const char* szName)
{
    size_t length = 0;
    if (const char* szValue = CheckAttribute(state, pElement, szName, &length))
        state.m_RVal.AddString(szValue, length);
}

bool GetBoolAttribute(CNativeState& state, Element pElement, const char* szName)
{
    const char* szValue = CheckAttribute(state, pElement, szName, nullptr);
    bool bValue = false;
    if (szValue && !StringManager::ToBoolean(szValue, bValue))
        state.Error("attribute %s doesn't exist", szName);
    return bValue;
}

int32_t GetIntegerAttribute(CNativeState& state, Element pElement, const char* szName)
{
    const char* szValue = CheckAttribute(state, pElement, szName, nullptr);
    if (!szValue)
        return 0;
    // strtoll keeps the full 64-bit result on every platform; the low 32 bits are the answer.
    long long iValue = strtoll(szValue, nullptr, 10);
    return static_cast<int32_t>(static_cast<uint32_t>(static_cast<uint64_t>(iValue)));
}

float GetFloatAttribute(CNativeState& state, Element pElement, const char* szName)
{
    const char* szValue = CheckAttribute(state, pElement, szName, nullptr);
    return szValue ? static_cast<float>(strtod(szValue, nullptr)) : 0.0f;
}

Strong<CXmlDocument> ConstructDocument(Interface pInterface)
{
    return Strong<CXmlDocument>::Adopt(new CXmlDocument(pInterface));
}

CXmlElement* GetRootElement(Document pDocument)
{
    return pDocument->GetRoot();
}

bool LoadDocument(Document pDocument, Stream* pStream)
{
    return pDocument->Load(pStream);
}

} // namespace

void CXmlInterface::RegisterFunctions(CScripting* pScripting)
{
    ReflectedNamespace& global = pScripting->m_Global;

    m_pElementClass = global.NewClass("XmlElement");
    m_pElementClass->BindConstructor<&ConstructElement>("t", this);
    m_pElementClass->BindProperty<&GetChildrenCount>(this, "childrenCount", ARGUMENT_LONGINTEGER);
    m_pElementClass->BindProperty<&GetChildren>(this, "children", ARGUMENT_ARRAY);
    m_pElementClass->BindProperty<&GetParent>(this, "parent", ARGUMENT_OBJECT);
    m_pElementClass->BindProperty<&GetName>(this, "name", ARGUMENT_STRING);
    m_pElementClass->BindProperty<&GetText>(this, "text", ARGUMENT_STRING);
    m_pElementClass->BindProperty<&GetAttributes>(this, "attributes", ARGUMENT_MAP);
    m_pElementClass->Bind<&ClearElement>("clear", "t", this);
    m_pElementClass->Bind<&GetStringAttribute>("getStringAttribute", "ts", this);
    m_pElementClass->Bind<&GetBoolAttribute>("getBoolAttribute", "ts", this);
    m_pElementClass->Bind<&GetIntegerAttribute>("getIntegerAttribute", "ts", this);
    m_pElementClass->Bind<&GetFloatAttribute>("getFloatAttribute", "ts", this);

    m_pDocumentClass = global.NewClass("XmlDocument");
    m_pDocumentClass->BindConstructor<&ConstructDocument>("t", this);
    m_pDocumentClass->BindProperty<&GetRootElement>(this, "rootElement", ARGUMENT_OBJECT);
    m_pDocumentClass->Bind<&LoadDocument>("load", "tx", this);
}

} // namespace Corvane3D
