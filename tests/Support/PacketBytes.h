// Payload bytes written field by field, little-endian as the protocol has them, to send raw
// packets or to compare what a client received.
#pragma once

#include <cstdint>
#include <vector>

class Bytes
{
public:
    Bytes& I32(int32_t value) { return Raw(&value, 4); }
    Bytes& U32(uint32_t value) { return Raw(&value, 4); }
    Bytes& U16(uint16_t value) { return Raw(&value, 2); }
    Bytes& U8(uint8_t value) { return Raw(&value, 1); }
    Bytes& F32(float value) { return Raw(&value, 4); }
    operator const std::vector<uint8_t>&() const { return m_Bytes; }
    const std::vector<uint8_t>& Get() const { return m_Bytes; }

private:
    Bytes& Raw(const void* pData, size_t size)
    {
        const auto* p = static_cast<const uint8_t*>(pData);
        m_Bytes.insert(m_Bytes.end(), p, p + size);
        return *this;
    }
    std::vector<uint8_t> m_Bytes;
};
