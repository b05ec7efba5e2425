// Serves the built-in archive straight from the program image through a read-only window.
#include "Engine/BuiltinArchive.h"

#include <memory>

#include "Engine/MemoryStream.h"

// Defined in BuiltinArchiveData.S around the packed archive.
extern "C" const uint8_t g_BuiltinArchiveData[];
extern "C" const uint8_t g_BuiltinArchiveEnd[];

namespace Corvane3D {

CTARArchive* OpenBuiltinArchive()
{
    size_t length = static_cast<size_t>(g_BuiltinArchiveEnd - g_BuiltinArchiveData);
    // The stream is read-only, so handing it the image's constant bytes is safe.
    auto pStream = Strong<Stream>::Adopt(new CMemoryStream(
        nullptr, const_cast<uint8_t*>(g_BuiltinArchiveData), length, CMemoryStream::ACCESS_READ));
    auto pArchive = std::make_unique<CTARArchive>();
    if (!pArchive->Read(pStream.Get()))
        return nullptr;
    return pArchive.release();
}

} // namespace Corvane3D
