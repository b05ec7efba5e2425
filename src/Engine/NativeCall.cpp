#include "Engine/NativeCall.h"

namespace Corvane3D {

void CNativeCall::ReleaseOwned()
{
    ClearResult();
    for (size_t i = 0; i < INLINE_ARGUMENTS; ++i)
    {
        if (m_uOwnedMask & (1u << i))
            m_rgArguments[i]->Release();
    }
    m_uOwnedMask = 0;
    for (CArgument* pValue : m_Overflow)
        pValue->Release();
    m_Overflow.clear();
}

void CNativeCall::ClearResult()
{
    if (m_bOwnedResult)
        m_pResult->Release();
    m_pResult = nullptr;
    m_bOwnedResult = false;
}

} // namespace Corvane3D
