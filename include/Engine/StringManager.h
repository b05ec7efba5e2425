// Text rules shared by configuration readers.
#pragma once

#include <cstring>

namespace Corvane3D {

class StringManager
{
public:
    // Exactly "true"/"1" or "false"/"0", case-sensitive; anything else (null included) is not
    // recognised and leaves bOut as it was, so the caller's default stands.
    static bool ToBoolean(const char* sz, bool& bOut)
    {
        if (!sz)
            return false;
        if (std::strcmp(sz, "true") == 0 || std::strcmp(sz, "1") == 0)
        {
            bOut = true;
            return true;
        }
        if (std::strcmp(sz, "false") == 0 || std::strcmp(sz, "0") == 0)
        {
            bOut = false;
            return true;
        }
        return false;
    }
};

} // namespace Corvane3D
