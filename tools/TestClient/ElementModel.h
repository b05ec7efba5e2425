// What a test client knows of the server's elements: every element created on it with its
// common fields, data, the bytes after the common create payload and its last synchronisation,
// kept up to date by the create, delete, sync and change packets.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <utility>
#include <vector>

namespace Corvane3D {
class Stream;
}

struct tModelElement
{
    int32_t m_iType = 0;
    int32_t m_iId = -1;
    int32_t m_iSyncer = -1;
    int32_t m_iParent = -1;
    int32_t m_iDimension = 0;
    std::string m_Name;
    // Data values as their tag and wire bytes, by key.
    std::map<std::string, std::pair<uint8_t, std::vector<uint8_t>>> m_Data;
    // The create entry after the common payload: the type's own fields, then its sync payload.
    std::vector<uint8_t> m_CreateTail;
    // The sync payload of the last packet 4 entry, and how many arrived.
    std::vector<uint8_t> m_Sync;
    uint32_t m_uiSyncCount = 0;
};

class CElementModel
{
public:
    // True when the packet id is one of the element packets (it is then applied).
    bool Apply(uint32_t id, Corvane3D::Stream* pStream);
    // A readable line for an element packet; empty for other ids.
    static std::string Describe(uint32_t id, Corvane3D::Stream* pStream);

    bool Has(int32_t iId) const { return m_Elements.count(iId) != 0; }
    const tModelElement* Find(int32_t iId) const;

    std::map<int32_t, tModelElement> m_Elements;
    // Packet 5: this client's player element, or -1.
    int32_t m_iPlayerId = -1;
    // Ids the server deleted, in order.
    std::vector<int32_t> m_Deleted;

private:
    void ApplyCreate(Corvane3D::Stream* pStream);
    void ApplySync(Corvane3D::Stream* pStream);
    void ApplyChange(uint32_t id, Corvane3D::Stream* pStream);
};

// The data block of client and element data: a 16-bit count, then key, tag byte, payload.
bool ReadModelDataBlock(Corvane3D::Stream* pStream, std::map<std::string, std::pair<uint8_t, std::vector<uint8_t>>>& data);
