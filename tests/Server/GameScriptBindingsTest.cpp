// The game's natives as bound: the script class of the elements and clients each returns (what
// editor declarations name), and the classes their element and client arguments are checked
// against.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>

#include "ElementService.h"
#include "Elements/GTAServerManager.h"
#include "Engine/Context.h"
#include "Engine/NativeBinder.h"
#include "Engine/OS.h"
#include "Engine/Scripting.h"
#include "InProcessServer.h"
#include "ServerResourceMgr.h"

using namespace Corvane3D;

namespace {

// The fixture runs the game's natives inside an in-process server, without a network or script
// engine run. It reads the bound functions' metadata, or calls them directly with prepared
// arguments.
class GameScriptBindingsTest : public ::testing::Test
{
protected:
    // OS initialisation and the current context are set up before the server is built, which is
    // the order its constructor here uses.
    GameScriptBindingsTest()
    {
        OS::Initialise();
        m_Context.MakeCurrent();
        m_pServer = std::make_unique<CInProcessServer>(4);
        m_pScripting = m_pServer->GetResourceManager()->GetScripting();
        m_pManager = &m_pServer->GetElements()->GetManager();
    }
    // The server is shut down before any member is destroyed. m_Context is declared first, so it
    // is destroyed after the server.
    ~GameScriptBindingsTest() override { m_pServer->Shutdown(); }

    // This returns the "gta" namespace, where createVehicle, fadeCamera and the session functions
    // are looked up.
    ReflectedNamespace* Game() { return m_pScripting->m_Global.GetNamespace("gta"); }
    // This looks up a global function by name and returns its script-facing description, which is
    // what Binder::GetResultClass inspects.
    const ScriptFunction& Global(const char* szName) { return m_pScripting->m_Global.GetFunction(szName)->m_Function; }

    // The error text of a failed call, or "ok".
    std::string Call(const ReflectedFunction* pFunction, CBaseObject* pThis,
        const std::function<void(CArgumentArray&)>& fill)
    {
        // The arguments are added in order by fill. The native state sees them together with the
        // given this object, and Call gets their count.
        Strong<CArgumentArray> pArguments = Strong<CArgumentArray>::Adopt(new CArgumentArray);
        fill(*pArguments);
        CNativeState state(m_pScripting, pArguments.Get());
        state.SetThis(pThis);
        // On failure the function's own error text is returned, for example "Expected Vehicle for
        // argument 1", so each case can compare it exactly.
        return pFunction->Call(&state, int32_t(pArguments->GetCount())) ? "ok" : GetLastErrorText();
    }

    // The element comes straight from the manager and is never registered; it only serves as a
    // typed argument or this.
    Strong<CNetObject> Make(int32_t type) { return Strong<CNetObject>::Adopt(m_pManager->Create(type)); }

    Context m_Context;
    std::unique_ptr<CInProcessServer> m_pServer;
    CScripting* m_pScripting = nullptr;
    CGTAServerManager* m_pManager = nullptr;
};

} // namespace

// Each bound function or getter must report the script class of what it returns. nullptr is
// expected for results that are not elements or clients, such as counts, nothing at all, or
// spawnPlayer's result.
TEST_F(GameScriptBindingsTest, ResultsNameTheClassOfWhatTheyReturn)
{
    // These are the per-kind classes, such as Vehicle, Ped and Blip, that the results are expected
    // to name.
    const tGameClasses& classes = m_pManager->GetClasses();
    ReflectedClass* pElement = m_pManager->m_pElementClass;
    ReflectedClass* pClient = m_pManager->m_pClientClass;
    struct tCase
    {
        const char* m_szName;
        // This is a reference into the function's binding, so each entry reads the live descriptor
        // rather than a copy.
        const ScriptFunction& m_Function;
        ReflectedClass* m_pClass;
    } rgCases[] = {
        {"createVehicle", Game()->GetFunction("createVehicle")->m_Function, classes.m_pVehicle},
        {"createBlip", Game()->GetFunction("createBlip")->m_Function, classes.m_pBlip},
        {"createBlipAttachedTo", Game()->GetFunction("createBlipAttachedTo")->m_Function, classes.m_pBlip},
        {"createBuilding", Game()->GetFunction("createBuilding")->m_Function, classes.m_pBuilding},
        {"createObject", Game()->GetFunction("createObject")->m_Function, classes.m_pObject},
        {"createPickup", Game()->GetFunction("createPickup")->m_Function, classes.m_pPickup},
        {"createSphere", Game()->GetFunction("createSphere")->m_Function, classes.m_pMarker},
        {"createPlayer", Game()->GetFunction("createPlayer")->m_Function, classes.m_pPlayer},
        {"createPed", Game()->GetFunction("createPed")->m_Function, classes.m_pPed},
        {"spawnPlayer", Global("spawnPlayer"), nullptr},
        {"Vehicle.getOccupant", classes.m_pVehicle->GetFunction("getOccupant")->m_Function, classes.m_pPed},
        {"Vehicle.getOccupants", classes.m_pVehicle->GetFunction("getOccupants")->m_Function, classes.m_pPed},
        {"Ped.vehicle", classes.m_pPed->GetProperty("vehicle")->m_Getter, pElement},
        {"Element.children", pElement->GetProperty("children")->m_Getter, pElement},
        {"Element.syncer", pElement->GetProperty("syncer")->m_Getter, pClient},
        {"Element.netFlags", pElement->GetProperty("netFlags")->m_Getter, m_pManager->m_pNetObjectFlagsClass},
        {"getElementsByType", Global("getElementsByType"), pElement},
        {"getClients", Global("getClients"), pClient},
        {"Client.player", pClient->GetProperty("player")->m_Getter, pElement},
        {"getElements", Global("getElements"), pElement},
        {"getPeds", Global("getPeds"), classes.m_pPed},
        {"getPlayers", Global("getPlayers"), classes.m_pPlayer},
        {"getVehicles", Global("getVehicles"), classes.m_pVehicle},
        {"getTrains", Global("getTrains"), classes.m_pTrain},
        {"getObjects", Global("getObjects"), classes.m_pObject},
        {"getBuildings", Global("getBuildings"), classes.m_pBuilding},
        {"getPhysicals", Global("getPhysicals"), classes.m_pPhysical},
        {"getBlips", Global("getBlips"), classes.m_pBlip},
        {"getPickups", Global("getPickups"), classes.m_pPickup},
        {"getMarkers", Global("getMarkers"), classes.m_pMarker},
        {"getElementCount", Global("getElementCount"), nullptr},
        {"fadeCamera", Game()->GetFunction("fadeCamera")->m_Function, nullptr},
        {"quickMatch", Game()->GetFunction("quickMatch")->m_Function, nullptr},
        {"hostSession", Game()->GetFunction("hostSession")->m_Function, nullptr},
        {"joinSession", Game()->GetFunction("joinSession")->m_Function, nullptr},
    };
    // For list results the expected class is that of the listed items. So getOccupants and
    // getOccupant both name Ped, while getElements names the generic Element class.
    for (const tCase& test : rgCases)
        EXPECT_EQ(Binder::GetResultClass(m_pScripting, test.m_Function), test.m_pClass) << test.m_szName;
}

// Element and client parameters must reject objects of the wrong class, or values that are not
// objects at all. Each error names the expected class and the argument's 1-based position.
TEST_F(GameScriptBindingsTest, ElementAndClientArgumentsAreCheckedAgainstTheirClass)
{
    Strong<CNetObject> pPed = Make(ELEMENT_PED);
    Strong<CNetObject> pBlip = Make(ELEMENT_BLIP);
    const tGameClasses& classes = m_pManager->GetClasses();
    // This adds the blip as a single argument, which is reused wherever a wrong-class object is
    // needed.
    auto blip = [&](CArgumentArray& a) { a.AddObject(pBlip.Get()); };
    struct tCase
    {
        const char* m_szName;
        const ReflectedFunction* m_pFunction;
        CBaseObject* m_pThis;
        std::function<void(CArgumentArray&)> m_Fill;
        const char* m_szExpected;
    } rgCases[] = {
        {"warp into a blip", classes.m_pPed->GetFunction("warpIntoVehicle"), pPed.Get(), blip,
            "Expected Vehicle for argument 1"},
        {"warp out", classes.m_pPed->GetFunction("warpIntoVehicle"), pPed.Get(),
            [](CArgumentArray& a) { a.AddNull(); }, "ok"},
        {"spawn an element", m_pScripting->m_Global.GetFunction("spawnPlayer"), nullptr,
            [&](CArgumentArray& a) { blip(a), a.AddVector3D({}); }, "Expected Client for argument 1"},
        {"attach to a number", Game()->GetFunction("createBlipAttachedTo"), nullptr,
            [](CArgumentArray& a) { a.AddNumber(1), a.AddNumber(0); }, "Expected Element for argument 1"},
        {"message a blip", m_pScripting->m_Global.GetFunction("messageClient"), nullptr,
            [&](CArgumentArray& a) { a.AddString("hi"), blip(a); }, "Expected Client for argument 2"},
        {"message all except a blip", m_pScripting->m_Global.GetFunction("messageAllExcept"), nullptr,
            [&](CArgumentArray& a) { a.AddString("hi"), blip(a); }, "Expected Client for argument 2"},
        {"message all except nothing", m_pScripting->m_Global.GetFunction("messageAllExcept"), nullptr,
            [](CArgumentArray& a) { a.AddString("hi"); }, "Expected Client for argument 2"},
        {"fade a blip", Game()->GetFunction("fadeCamera"), nullptr,
            [&](CArgumentArray& a) { blip(a), a.AddBoolean(true); }, "Expected Client for argument 1"},
        {"a ped's method on a blip", classes.m_pPed->GetFunction("giveWeapon"), pBlip.Get(),
            [](CArgumentArray& a) { a.AddNumber(1), a.AddNumber(1); }, "Ped expected for 'this'"},
    };
    for (const tCase& test : rgCases)
    {
        // A function that fails to bind stops the test here, before Call would use a null pointer.
        ASSERT_NE(test.m_pFunction, nullptr) << test.m_szName;
        EXPECT_EQ(Call(test.m_pFunction, test.m_pThis, test.m_Fill), test.m_szExpected) << test.m_szName;
    }
}
