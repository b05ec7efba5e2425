// Builds chunk files byte by byte for the tests, independently of the reader.
#pragma once

#include <zlib.h>

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace ChunkBytes {

using Bytes = std::vector<uint8_t>;

struct Writer
{
    Bytes m_Bytes;

    Writer& U8(uint8_t value)
    {
        m_Bytes.push_back(value);
        return *this;
    }
    Writer& U16(uint16_t value) { return U8(value & 0xFF).U8(value >> 8); }
    Writer& U32(uint32_t value) { return U16(value & 0xFFFF).U16(value >> 16); }
    Writer& Compact(uint32_t value)
    {
        while (value >= 0x80)
        {
            U8(static_cast<uint8_t>(value | 0x80));
            value >>= 7;
        }
        return U8(static_cast<uint8_t>(value));
    }
    Writer& Raw(const Bytes& bytes)
    {
        m_Bytes.insert(m_Bytes.end(), bytes.begin(), bytes.end());
        return *this;
    }
    Writer& Text(const std::string& text)
    {
        m_Bytes.insert(m_Bytes.end(), text.begin(), text.end());
        return *this;
    }
    // Compact length and bytes.
    Writer& String(const std::string& text) { return Compact(static_cast<uint32_t>(text.size())).Text(text); }
};

// Element payload: value string, then a map whose entries are all strings.
inline Bytes ElementPayload(const std::string& value, const std::vector<std::pair<std::string, std::string>>& attributes)
{
    Writer w;
    w.String(value).Compact(static_cast<uint32_t>(attributes.size()));
    for (const auto& [key, text] : attributes)
        w.U8(2).String(key).String(text);
    return w.m_Bytes;
}

// A version 7/8 record: name, payload, then children already encoded as (type id, record).
struct Record
{
    uint32_t m_uiType;
    std::string m_Name;
    Bytes m_Payload;
    std::vector<Record> m_Children;

    Bytes Encode() const
    {
        Writer w;
        w.String(m_Name).U32(static_cast<uint32_t>(m_Payload.size())).Raw(m_Payload);
        w.U32(static_cast<uint32_t>(m_Children.size()));
        for (const Record& child : m_Children)
            w.U32(child.m_uiType).Raw(child.Encode());
        return w.m_Bytes;
    }
};

inline Bytes StoredFile(uint32_t version, const Bytes& rootRecord)
{
    Writer w;
    w.Text("HBF").U8(0xFF).U32(version);
    if (version == 8)
        w.U32(0xDEADBEEF);
    return w.U32(0).Raw(rootRecord).m_Bytes;
}

inline Bytes Deflate(const Bytes& input)
{
    uLongf size = compressBound(input.size());
    Bytes output(size);
    compress(output.data(), &size, input.data(), input.size());
    output.resize(size);
    return output;
}

// A compressed file whose header announces `announced` inflated bytes (the true size unless told).
inline Bytes CompressedFile(uint32_t version, const Bytes& rootRecord, int64_t announced = -1)
{
    Bytes body = Writer().U32(0).Raw(rootRecord).m_Bytes;
    Bytes packed = Deflate(body);
    Writer w;
    w.Text("HBF").U8('Z').U32(version);
    if (version == 8)
        w.U32(0);
    w.U32(announced < 0 ? static_cast<uint32_t>(body.size()) : static_cast<uint32_t>(announced));
    w.U32(static_cast<uint32_t>(packed.size())).U32(0x12345678).Raw(packed);
    return w.m_Bytes;
}

} // namespace ChunkBytes
