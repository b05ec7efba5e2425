// XmlDocument and XmlElement for scripts: a read-mostly view of an element tree loaded from a
// script stream (XML text or the binary chunk file).
#pragma once

#include <vector>

#include "Engine/ElementChunk.h"
#include "Engine/Object.h"

namespace Corvane3D {

class CScripting;
class ReflectedClass;
class CXmlElement;

// Registers both classes and is the data pointer of every function they have.
class CXmlInterface
{
public:
    // XmlElement first, then XmlDocument, both on the global namespace.
    void RegisterFunctions(CScripting* pScripting);

    ReflectedClass* m_pDocumentClass = nullptr;
    ReflectedClass* m_pElementClass = nullptr;
};

class CXmlDocument : public CBaseObject
{
public:
    explicit CXmlDocument(CXmlInterface* pInterface);

    // Loads a tree from the stream; false (root unchanged) when it holds no readable document.
    bool Load(Stream* pStream);
    CXmlElement* GetRoot() const { return m_pRoot.Get(); }

private:
    CXmlInterface* m_pInterface;
    Strong<CXmlElement> m_pRoot;
};

// One element of a loaded tree, or a free-standing empty one. Owns the chunk it presents; the
// element objects of a tree are built once, at load time.
class CXmlElement : public CBaseObject
{
public:
    // Takes ownership of pChunk (a new empty chunk when null).
    CXmlElement(CXmlInterface* pInterface, CElementChunk* pChunk);
    ~CXmlElement() override;

    // Builds the element objects below this one from its chunk, depth first.
    void UpdateCache();
    // Removes every child element, recursively; held former children keep their own data.
    void Clear();

    CElementChunk* GetChunk() const { return m_pChunk; }
    CXmlElement* GetParent() const { return m_pParent.Get(); }
    const std::vector<Strong<CXmlElement>>& GetChildren() const { return m_Children; }

private:
    CXmlInterface* m_pInterface;
    CElementChunk* m_pChunk;
    Weak<CXmlElement> m_pParent;
    std::vector<Strong<CXmlElement>> m_Children;
};

} // namespace Corvane3D
