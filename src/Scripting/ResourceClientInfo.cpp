// The client half of a resource as clients receive it.
#include <cstring>

#include "Engine/Stream.h"
#include "Scripting/Resource.h"

namespace Corvane3D {

bool CResource::WriteClientInfo(Stream* pStream) const
{
    if (!pStream->WriteString(m_Name.data(), m_Name.size())
        || !pStream->WriteUInt32(static_cast<uint32_t>(m_ClientScripts.size())))
        return false;
    for (const tResourceScript& script : m_ClientScripts)
    {
        if (!pStream->WriteUInt8(script.m_Type) || !pStream->WriteString(script.m_Path.data(), script.m_Path.size())
            || !pStream->WriteUInt32(static_cast<uint32_t>(script.m_Content.size()))
            || pStream->Write(script.m_Content.data(), script.m_Content.size()) != script.m_Content.size())
            return false;
    }
    if (!pStream->WriteUInt32(static_cast<uint32_t>(m_ClientFiles.size())))
        return false;
    for (const tResourceFile& file : m_ClientFiles)
    {
        if (!pStream->WriteString(file.m_Path.data(), file.m_Path.size()) || !pStream->WriteString(file.m_szHash, std::strlen(file.m_szHash))
            || !pStream->WriteUInt32(static_cast<uint32_t>(file.m_uSize)) || !pStream->WriteUInt32(file.m_uCRC))
            return false;
    }
    return true;
}

} // namespace Corvane3D
