// The archive packed into the program image at build time (data/builtin).
#pragma once

#include "Engine/TARArchive.h"

namespace Corvane3D {

// A new archive read over the program image's bytes, owned by the caller (normally mounted
// into the file-system root); null when the bytes do not read as an archive.
CTARArchive* OpenBuiltinArchive();

} // namespace Corvane3D
