// Network-event values printed the way a script author would write them.
#include <sstream>

#include "Engine/ArgumentMap.h"
#include "TestClient/TestClient.h"

using namespace Corvane3D;

namespace {

void Describe(std::ostringstream& text, const CArgument* pValue)
{
    if (!pValue || pValue->IsNull())
    {
        text << "null";
        return;
    }
    if (pValue->IsBoolean())
        text << (pValue->ToBoolean() ? "true" : "false");
    else if (pValue->IsString())
    {
        size_t length = 0;
        const char* szText = pValue->ToString(&length);
        text << '"' << std::string(szText, length) << '"';
    }
    else if (pValue->IsNumber())
    {
        double dValue = 0;
        pValue->ToNumber(dValue);
        text << dValue;
    }
    else if (pValue->IsVector3D())
    {
        tVector3D v = pValue->ToVector3D();
        text << "Vec3(" << v.x << ", " << v.y << ", " << v.z << ")";
    }
    else if (pValue->IsArray())
        text << "[" << DescribeValues(static_cast<const CArgumentArray*>(pValue)) << "]";
    else if (pValue->IsMap())
    {
        text << "{";
        bool bFirst = true;
        for (const auto& [key, pEntry] : static_cast<const CArgumentMap*>(pValue)->GetEntries())
        {
            text << (bFirst ? "" : ", ") << key << " = ";
            Describe(text, pEntry);
            bFirst = false;
        }
        text << "}";
    }
    else
        text << "<" << CArgument::GetTypeName(pValue->GetType()) << ">";
}

} // namespace

std::string DescribeValues(const CArgumentArray* pArguments)
{
    std::ostringstream text;
    for (size_t i = 0; pArguments && i < pArguments->GetCount(); ++i)
    {
        if (i)
            text << ", ";
        Describe(text, pArguments->Get(i));
    }
    return text.str();
}
