// Loads any input as XML text into an element tree and walks it: no input may crash or
// exhaust the stack, and every tree must be consistent.
#include <cstdint>
#include <cstring>
#include <vector>

#include "Engine/ArgumentMap.h"
#include "Engine/ElementChunk.h"
#include "Engine/MemoryStream.h"

using namespace Corvane3D;

namespace {

void Walk(const CElementChunk* pElement, uint32_t depth)
{
    if (depth > ELEMENT_MAX_XML_DEPTH)
        __builtin_trap();
    size_t length;
    if (std::strlen(pElement->GetValue(&length)) != length)
        __builtin_trap();
    for (const auto& entry : pElement->GetAttributes()->GetEntries())
    {
        if (!pElement->Attribute(entry.first.c_str(), &length))
            __builtin_trap();
    }
    size_t count = 0;
    for (const CElementChunk* pChild = pElement->FindElement(0); pChild; pChild = pChild->NextElement())
    {
        if (pChild->GetParent() != pElement || pChild->GetPosition() != count++)
            __builtin_trap();
        pElement->FindElement(0, pChild->GetName());
        Walk(pChild, depth + 1);
    }
    if (count != pElement->GetChildCount())
        __builtin_trap();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    std::vector<uint8_t> bytes(data, data + size);
    CMemoryStream* pStream = new CMemoryStream(nullptr, bytes.data(), bytes.size(), CMemoryStream::ACCESS_READ);
    if (CElementChunk* pElement = CElementChunk::Load(pStream))
    {
        Walk(pElement, 1);
        delete pElement;
    }
    pStream->Release();
    return 0;
}
