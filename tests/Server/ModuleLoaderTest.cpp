// Which module paths the configuration may name: inside the server folder only.
#include <gtest/gtest.h>

#include "ModuleLoader.h"

TEST(ModuleLoader, AllowsOnlyPathsInsideTheServerFolder)
{
    struct tCase
    {
        const char* m_szPath;
        bool m_bAllowed;
    };
    const tCase cases[] = {
        {"sample", true},
        {"modules/sample", true},
        {"./modules/sample", true},
        {"modules/..sample", true},
        {"modules/sample..", true},
        {"...", true},
        {"/usr/lib/sample", false},
        {"\\sample", false},
        {"..", false},
        {"../sample", false},
        {"modules/../../sample", false},
        {"modules\\..\\sample", false},
        {"modules/..", false},
    };
    for (const tCase& test : cases)
        EXPECT_EQ(IsAllowedModulePath(test.m_szPath), test.m_bAllowed) << test.m_szPath;
}
