// Decodes arbitrary bytes as script values: a run of tagged values (element values allowed,
// resolved through a small manager) and an argument array. Whatever decodes must encode
// again, report its encoded size exactly, and decode back from that encoding to the same size.
#include <cstddef>
#include <cstdint>

#include "Engine/Argument.h"
#include "Engine/ArgumentArray.h"
#include "Engine/MemoryStream.h"
#include "Engine/UnlimitedStream.h"

using namespace Corvane3D;

namespace {

// Knows three elements, ids 0 to 2.
class CSmallManager : public INetObjectResolver
{
public:
    CSmallManager()
    {
        for (CBaseObject*& pObject : m_rgpObjects)
            pObject = new CBaseObject;
    }
    ~CSmallManager() override
    {
        for (CBaseObject* pObject : m_rgpObjects)
            pObject->Release();
    }
    CBaseObject* ResolveNetObject(int32_t iId) override
    {
        return iId >= 0 && iId < 3 ? m_rgpObjects[iId] : nullptr;
    }
    bool GetNetObjectId(CBaseObject* pObject, int32_t& iId) override
    {
        for (int32_t i = 0; i < 3; ++i)
        {
            if (m_rgpObjects[i] == pObject)
            {
                iId = i;
                return true;
            }
        }
        return false;
    }

private:
    CBaseObject* m_rgpObjects[3];
};

struct CBorrowedStream
{
    CBorrowedStream(const uint8_t* data, size_t size)
        : m_pStream(new CMemoryStream(nullptr, const_cast<uint8_t*>(data), size, CMemoryStream::ACCESS_READ))
    {
    }
    ~CBorrowedStream() { m_pStream->Release(); }
    CMemoryStream* m_pStream;
};

// Encodes the value with its tag, checks the size it claims, decodes the encoding again and
// checks that the result encodes to the same number of bytes.
void CheckReencoding(const CArgument* pValue, INetObjectResolver* pManager, bool bElements)
{
    CUnlimitedStream encoded;
    if (!pValue->WriteTagged(&encoded))
        __builtin_trap();
    size_t size = 0;
    if (!pValue->GetSize(size) || size + 1 != static_cast<size_t>(encoded.GetLength()))
        __builtin_trap();

    encoded.Seek(0, 0);
    CArgument* pAgain = CArgument::ReadTagged(&encoded, pManager, bElements);
    if (!pAgain || encoded.Tell() != encoded.GetLength())
        __builtin_trap();
    CUnlimitedStream reencoded;
    if (!pAgain->WriteTagged(&reencoded) || reencoded.GetLength() != encoded.GetLength())
        __builtin_trap();
    pAgain->Release();

    CArgument* pClone = pValue->Clone();
    CUnlimitedStream cloned;
    if (!pClone || !pClone->WriteTagged(&cloned) || cloned.GetLength() != encoded.GetLength())
        __builtin_trap();
    pClone->Release();
}

void DecodeTaggedRun(const uint8_t* data, size_t size, CSmallManager& manager)
{
    CBorrowedStream input(data, size);
    for (int i = 0; i < 64; ++i)
    {
        uint8_t mode;
        if (!input.m_pStream->ReadUInt8(mode))
            return;
        bool bElements = mode & 1;
        CArgument* pValue = CArgument::ReadTagged(input.m_pStream, &manager, bElements);
        if (!pValue)
            return;
        CheckReencoding(pValue, &manager, bElements);
        pValue->Release();
    }
}

void DecodeArgumentArray(const uint8_t* data, size_t size, CSmallManager& manager)
{
    CBorrowedStream input(data, size);
    CArgumentArray* pArray = new CArgumentArray;
    pArray->SetNetObjectManager(&manager);
    if (pArray->Read(input.m_pStream))
        CheckReencoding(pArray, &manager, false);
    else if (pArray->GetCount() != 0)
        __builtin_trap();
    pArray->Release();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    CSmallManager manager;
    DecodeTaggedRun(data, size, manager);
    DecodeArgumentArray(data, size, manager);
    return 0;
}
