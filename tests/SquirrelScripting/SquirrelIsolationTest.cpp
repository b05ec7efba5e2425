// One resource attacking another through what their Squirrel environments share: the class
// objects of the reflected and library classes, and the collector.
#include "SquirrelFixture.h"

using namespace Corvane3D;

namespace {

// What the victim relies on; each attack tried to change one of these for every resource.
constexpr const char* VICTIM_CHECKS =
    "assert(kept.twice() == 6); assert(Thing(3).twice() == 6); assert(kept.value == 3);"
    "assert(!(\"extra\" in Thing)); assert(Thing.getattributes(null) == null);"
    "assert(Child().twice() == 14); assert(blob(3).len() == 3); assert(regexp(\"a\").match(\"a\"));"
    "stdout.flush(); print(\"victim unharmed\");";

} // namespace

TEST_F(SquirrelFixture, SharedClassesCannotBeChangedByAnotherResource)
{
    ASSERT_TRUE(Run("kept <- Thing(3);"));
    CScriptEnvironment* pAttacker = m_pVM->CreateEnvironment("attacker");
    const char* const attacks[] = {
        "Thing.twice <- function() { return 666; };",
        "Thing._get <- function(key) { return 666; };",
        "Thing.rawset(\"twice\", function() { return 666; });",
        "Thing.newmember(\"twice\", function() { return 666; });",
        "Thing.rawnewmember(\"twice\", function() { return 666; });",
        "Thing.extra <- 666;",
        "Thing.setattributes(null, 666);",
        "Thing.setattributes(\"twice\", 666);",
        "Child.twice <- function() { return 666; };",
        "Child.getbase().twice <- function() { return 666; };",
        "blob.len <- function() { return 666; };",
        "blob.getbase().len <- function() { return 666; };",
        "regexp.match <- function(text) { return false; };",
        "stdout.getclass().flush <- function() { throw \"hijacked\"; };",
    };
    for (const char* szAttack : attacks)
    {
        size_t before = CountLogged("[ERROR]   sqvm: the class is read-only.");
        EXPECT_FALSE(Run(szAttack, "attack.nut", pAttacker)) << szAttack;
        EXPECT_EQ(CountLogged("[ERROR]   sqvm: the class is read-only."), before + 1) << szAttack;
        size_t unharmed = CountLogged("[INFO]    victim unharmed");
        EXPECT_TRUE(Run(VICTIM_CHECKS, "victim.nut")) << szAttack;
        EXPECT_EQ(CountLogged("[INFO]    victim unharmed"), unharmed + 1) << szAttack;
    }
    // Scripts still derive their own classes from library classes and change those freely.
    EXPECT_TRUE(Run("class MyBlob extends blob { function size() { return len(); } }"
                    "MyBlob.extra <- 1; assert(MyBlob(4).size() == 4);", "own.nut", pAttacker));
    pAttacker->Destroy();
}

TEST_F(SquirrelFixture, DroppedObjectsOfOneResourceCannotBeResurrectedByAnother)
{
    ASSERT_TRUE(Run("local secret = { password = \"hunter2\" }; secret.self <- secret; secret = null;"));
    CScriptEnvironment* pAttacker = m_pVM->CreateEnvironment("attacker");
    EXPECT_FALSE(Run("local found = resurrectunreachable(); print(found[0].password);", "attack.nut", pAttacker));
    EXPECT_FALSE(Run("getroottable().resurrectunreachable();", "attack.nut", pAttacker));
    EXPECT_EQ(CountLogged("hunter2"), 0u);
    pAttacker->Destroy();
}

TEST_F(SquirrelFixture, OneResourceCannotStripTheLineNumbersOfAnother)
{
    CScriptEnvironment* pAttacker = m_pVM->CreateEnvironment("attacker");
    ASSERT_TRUE(Run("enabledebuginfo(false);", "attack.nut", pAttacker));
    EXPECT_FALSE(Run("local a = 1;\nthrow \"failed\";", "victim.nut"));
    EXPECT_TRUE(Logged("[ERROR]   [1]: function [main()] victim.nut line [2]"));
    pAttacker->Destroy();
}
