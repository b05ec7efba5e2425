// A fixed-capacity slot table: adding takes the lowest free slot and the capacity never grows.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

#include "Engine/Assert.h"

namespace Corvane3D {

template <typename T>
class Array
{
public:
    explicit Array(size_t capacity)
        : m_Capacity(capacity), m_Elements(new T[capacity]()), m_Used(new uint8_t[capacity]())
    {
    }

    size_t GetCapacity() const { return m_Capacity; }
    size_t GetCount() const { return m_Count; }
    bool IsFull() const { return m_Count == m_Capacity; }

    // Returns the slot index, or -1 when every slot is in use.
    int32_t Add(const T& element)
    {
        for (size_t i = 0; i < m_Capacity; ++i)
        {
            if (m_Used[i])
                continue;
            m_Used[i] = 1;
            m_Elements[i] = element;
            ++m_Count;
            return static_cast<int32_t>(i);
        }
        return -1;
    }

    bool IsUsed(size_t index) const { return index < m_Capacity && m_Used[index]; }

    T GetAt(size_t index) const
    {
        GASSERT(index < m_Capacity);
        if (index >= m_Capacity)
            return T();
        return m_Elements[index];
    }

    void RemoveAt(size_t index)
    {
        GASSERT(index < m_Capacity);
        if (index >= m_Capacity || !m_Used[index])
            return;
        m_Used[index] = 0;
        m_Elements[index] = T();
        --m_Count;
    }

private:
    size_t m_Capacity;
    size_t m_Count = 0;
    std::unique_ptr<T[]> m_Elements;
    std::unique_ptr<uint8_t[]> m_Used;
};

// Walks the used slots of an Array in index order.
template <typename T>
class CArrayIterator
{
public:
    explicit CArrayIterator(const Array<T>& array) : m_Array(array) { Advance(0); }

    bool IsValid() const { return m_Index < m_Array.GetCapacity(); }
    size_t GetIndex() const { return m_Index; }
    T Get() const { return m_Array.GetAt(m_Index); }
    void Next() { Advance(m_Index + 1); }

private:
    void Advance(size_t from)
    {
        m_Index = from;
        while (m_Index < m_Array.GetCapacity() && !m_Array.IsUsed(m_Index))
            ++m_Index;
    }

    const Array<T>& m_Array;
    size_t m_Index = 0;
};

} // namespace Corvane3D
