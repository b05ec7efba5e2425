/*
 * Holds an ordered list of owned argument pointers and encodes it as a one-byte count, followed by
 * each element as kind byte plus payload. Read, GetSize and Write each open a CArgumentNesting
 * guard, so deeply nested arrays and maps stop with failure instead of recursing further. Clone
 * deep-copies the elements, and Add and the typed helpers append new values. Resize and Move
 * release elements or hand them over.
 */
#include "Engine/ArgumentArray.h"

#include "ArgumentNesting.h"
#include "Engine/ArgumentKinds.h"
#include "Engine/Context.h"
#include "Engine/Stream.h"

namespace Corvane3D {

CArgumentArray::~CArgumentArray()
{
    // Releases every element; Resize leaves the array empty.
    Resize(0);
}

// A failed read leaves the array empty rather than half filled.
bool CArgumentArray::Read(Stream* pStream)
{
    CArgumentNesting nesting;
    Resize(0);
    uint8_t count;
    // The count is a single byte, so at most 255 elements are read.
    if (nesting.IsTooDeep() || !pStream->ReadUInt8(count))
        return false;
    // Every element takes at least its tag byte.
    int64_t remaining = GetRemainingBytes(pStream);
    // A negative remaining means the stream cannot tell, and the check is skipped. Example: a
    // count of 10 with 4 bytes left fails before anything is allocated.
    if (remaining >= 0 && count > remaining)
        return false;
    // Only reserves space; the elements are appended one by one below.
    Resize(count);
    for (uint32_t i = 0; i < count; ++i)
    {
        uint8_t type;
        if (!pStream->ReadUInt8(type))
            break;
        // Elements are built through Create, so only the kinds it builds can appear; any other tag
        // ends the read.
        CArgument* pValue = Create(type);
        if (!pValue)
        {
            if (Context* pContext = Context::Get())
                pContext->LogWarn("CArgument::Create(%s) - Failed. (Argument %u of %u)", GetTypeIdentifier(type), i + 1,
                                  static_cast<uint32_t>(count));
            break;
        }
        // Nested values inherit this array's resolver before reading.
        pValue->SetNetObjectManager(GetNetObjectManager());
        if (!pValue->Read(pStream))
        {
            pValue->Release();
            break;
        }
        m_Elements.push_back(pValue);
    }
    // Any break above leaves fewer elements than announced, which fails the whole read.
    if (m_Elements.size() == count)
        return true;
    Resize(0);
    return false;
}

bool CArgumentArray::GetSize(size_t& size) const
{
    CArgumentNesting nesting;
    if (nesting.IsTooDeep() || m_Elements.size() > MAX_WIRE_COUNT)
        return false;
    // Starts at 1 for the count byte. Each element adds its tag byte, and a null slot adds just
    // the nil tag; e.g. an integer and a null slot give 1 + 5 + 1 = 7.
    size_t total = 1;
    for (const CArgument* pElement : m_Elements)
    {
        size_t elementSize = 0;
        if (pElement && !pElement->GetSize(elementSize))
            return false;
        total += 1 + elementSize;
    }
    size = total;
    return true;
}

// A null slot travels as nil.
bool CArgumentArray::Write(Stream* pStream) const
{
    CArgumentNesting nesting;
    if (nesting.IsTooDeep() || m_Elements.size() > MAX_WIRE_COUNT)
        return false;
    // The count goes out as a single byte, the same width Read expects.
    if (!pStream->WriteUInt8(static_cast<uint8_t>(m_Elements.size())))
        return false;
    for (const CArgument* pElement : m_Elements)
    {
        bool bWritten = pElement ? pElement->WriteTagged(pStream) : pStream->WriteUInt8(ARGUMENT_NIL);
        if (!bWritten)
            return false;
    }
    return true;
}

CArgument* CArgumentArray::Clone() const
{
    CArgumentArray* pClone = new CArgumentArray;
    pClone->SetNetObjectManager(GetNetObjectManager());
    pClone->m_Elements.reserve(m_Elements.size());
    for (const CArgument* pElement : m_Elements)
    {
        // Add clones the element and substitutes undefined when cloning fails, so the clone keeps
        // the same length; null slots stay null.
        if (pElement)
            pClone->Add(pElement);
        else
            pClone->Append(nullptr);
    }
    return pClone;
}

void CArgumentArray::AddNull() { Append(new CArgument(ARGUMENT_NIL)); }
void CArgumentArray::AddUndefined() { Append(new CArgument(ARGUMENT_UNDEFINED)); }
void CArgumentArray::AddBoolean(bool bValue) { Append(new CArgumentBoolean(bValue)); }
void CArgumentArray::AddNumber(int32_t iValue) { Append(new CArgumentInteger(iValue)); }
void CArgumentArray::AddNumber(int64_t iValue) { Append(new CArgumentLongInteger(iValue)); }
void CArgumentArray::AddNumber(float fValue) { Append(new CArgumentFloat(fValue)); }
void CArgumentArray::AddNumber(double dValue) { Append(new CArgumentDouble(dValue)); }
void CArgumentArray::AddString(const char* szText) { Append(new CArgumentString(szText)); }
void CArgumentArray::AddString(const char* szText, size_t length) { Append(new CArgumentString(szText, length)); }
void CArgumentArray::AddBytes(const void* pData, size_t length) { Append(new CArgumentBytes(pData, length)); }
void CArgumentArray::AddVector2D(const tVector2D& vecValue) { Append(new CArgumentVector2D(vecValue)); }
void CArgumentArray::AddVector3D(const tVector3D& vecValue) { Append(new CArgumentVector3D(vecValue)); }
void CArgumentArray::AddMatrix4x4(const tMatrix4x4& matValue) { Append(new CArgumentMatrix4x4(matValue)); }

void CArgumentArray::AddObject(CBaseObject* pObject)
{
    CArgument* pValue = Create(pObject);
    // A null object already becomes nil through Create; undefined covers a CreateArgument that
    // returns nullptr.
    Append(pValue ? pValue : new CArgument(ARGUMENT_UNDEFINED));
}

void CArgumentArray::Add(const CArgument* pValue)
{
    CArgument* pClone = pValue ? pValue->Clone() : nullptr;
    // Stores a copy; the caller keeps ownership of pValue.
    Append(pClone ? pClone : new CArgument(ARGUMENT_UNDEFINED));
}

void CArgumentArray::Append(CArgument* pValue)
{
    // Takes ownership of pValue as is, including nullptr.
    m_Elements.push_back(pValue);
}

// Releases every element and leaves the array empty; count only sets the capacity reserved for the
// next fill.
void CArgumentArray::Resize(size_t count)
{
    // Swapping out first means an element whose release reaches back into this array finds it
    // empty rather than mid-iteration.
    std::vector<CArgument*> elements;
    elements.swap(m_Elements);
    for (CArgument* pElement : elements)
    {
        if (pElement)
            pElement->Release();
    }
    // Keeps the storage for the next fill unless a release refilled the array meanwhile.
    elements.clear();
    if (m_Elements.empty())
        m_Elements.swap(elements);
    m_Elements.reserve(count);
}

void CArgumentArray::Move(CArgumentArray* pTarget)
{
    if (!pTarget || pTarget == this)
        return;
    // The target's old elements are released, then the pointers change hands without cloning,
    // leaving this array empty.
    pTarget->Resize(0);
    pTarget->m_Elements.swap(m_Elements);
}

} // namespace Corvane3D
