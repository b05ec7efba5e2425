// Counts how deep the current thread is inside container reads and writes, so nesting from
// the wire (or built by a script) is refused beyond ARGUMENT_MAX_NESTING instead of
// recursing through the stack.
#pragma once

#include <cstdint>

#include "Engine/Argument.h"
#include "Engine/Stream.h"

namespace Corvane3D {

class CArgumentNesting
{
public:
    CArgumentNesting() { ++s_iDepth; }
    ~CArgumentNesting() { --s_iDepth; }
    CArgumentNesting(const CArgumentNesting&) = delete;
    CArgumentNesting& operator=(const CArgumentNesting&) = delete;

    bool IsTooDeep() const { return s_iDepth > ARGUMENT_MAX_NESTING; }

private:
    static inline thread_local uint32_t s_iDepth = 0;
};

// Bytes left in a stream, or -1 when it cannot tell.
inline int64_t GetRemainingBytes(Stream* pStream)
{
    int64_t position = pStream->Tell();
    int64_t length = pStream->GetLength();
    if (position < 0 || length < position)
        return -1;
    return length - position;
}

} // namespace Corvane3D
