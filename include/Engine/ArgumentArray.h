// An ordered list of owned script values: event and call arguments, return lists, network
// event payloads. On the wire: a one-byte count, then each element's tag and payload.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "Engine/Argument.h"

namespace Corvane3D {

class CArgumentArray : public CArgument
{
public:
    // The count on the wire is one byte.
    static constexpr size_t MAX_WIRE_COUNT = 255;

    CArgumentArray() : CArgument(ARGUMENT_ARRAY) {}
    ~CArgumentArray() override;

    bool Read(Stream* pStream) override;
    bool GetSize(size_t& size) const override;
    // Fails for more than 255 elements and for elements that cannot be written.
    bool Write(Stream* pStream) const override;
    CArgument* Clone() const override;

    size_t GetCount() const { return m_Elements.size(); }
    // The element (no reference added), or null past the end.
    CArgument* Get(size_t index) const { return index < m_Elements.size() ? m_Elements[index] : nullptr; }
    // The elements in order, GetCount() of them (no references added).
    CArgument* const* GetElements() const { return m_Elements.data(); }

    void AddNull();
    void AddUndefined();
    void AddBoolean(bool bValue);
    void AddNumber(int32_t iValue);
    void AddNumber(int64_t iValue);
    void AddNumber(float fValue);
    void AddNumber(double dValue);
    void AddString(const char* szText);
    void AddString(const char* szText, size_t length);
    void AddBytes(const void* pData, size_t length);
    void AddVector2D(const tVector2D& vecValue);
    void AddVector3D(const tVector3D& vecValue);
    void AddMatrix4x4(const tMatrix4x4& matValue);
    void AddObject(CBaseObject* pObject);
    // Appends a clone of the value; undefined when it cannot be cloned.
    void Add(const CArgument* pValue);
    // Appends the value itself, taking over the caller's reference.
    void Append(CArgument* pValue);

    // Releases every element and reserves room for count.
    void Resize(size_t count);
    // Moves every element into pTarget (emptied first), leaving this array empty.
    void Move(CArgumentArray* pTarget);
    void Clear() { Resize(0); }

private:
    std::vector<CArgument*> m_Elements;
};

} // namespace Corvane3D
