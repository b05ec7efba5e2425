// Shared position arithmetic for the stream classes' Seek.
#pragma once

#include <cstdint>

namespace Corvane3D {

// Resolves a C-style (whence, offset) pair against the current position and the end.
// Fails on an unknown origin, on overflow and on a negative result, so that no stream's
// position ever becomes negative.
inline bool ResolveSeekPosition(int64_t current, int64_t end, int64_t offset, int whence, int64_t& result)
{
    int64_t base;
    switch (whence)
    {
    case 0: base = 0; break;
    case 1: base = current; break;
    case 2: base = end; break;
    default: return false;
    }
    int64_t position;
    if (__builtin_add_overflow(base, offset, &position))
        return false;
    if (position < 0)
        return false;
    result = position;
    return true;
}

} // namespace Corvane3D
