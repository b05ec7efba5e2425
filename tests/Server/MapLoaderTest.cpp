// Map files: how one child of a map's root reads (names without case, posX over x, angle over
// rotZ, bad numbers as 0), and what a whole map places through the server's resource manager:
// only the root's direct vehicle and pickup children, owned by the resource, registered.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <memory>
#include <string>

#include "ElementService.h"
#include "Elements/ServerPickup.h"
#include "Elements/ServerVehicle.h"
#include "InProcessServer.h"
#include "MapLoader.h"
#include "ServerResourceMgr.h"
#include "Engine/Context.h"
#include "Engine/ElementChunk.h"
#include "Engine/OS.h"
#include "Scripting/Resource.h"

using namespace Corvane3D;

namespace {

std::unique_ptr<CElementChunk> ParseXml(const std::string& text)
{
    return std::unique_ptr<CElementChunk>(CElementChunk::LoadXml(text.data(), text.size()));
}

constexpr double PI = 3.14159265358979323846;
// The heading a map's degrees give: computed in double, stored as a float.
float Radians(double degrees)
{
    return static_cast<float>(degrees / 180.0 * PI);
}

struct tReadCase
{
    const char* m_szName;
    const char* m_szXml;
    eMapElementKind m_Kind;
    float m_rgfPosition[3];
    float m_fHeading;
    bool m_bHasModel;
    int32_t m_iModel;
};

constexpr auto VEHICLE = eMapElementKind::VEHICLE;
constexpr auto PICKUP = eMapElementKind::PICKUP;
constexpr auto IGNORED = eMapElementKind::IGNORED;
constexpr int32_t INT32_MAX_VALUE = std::numeric_limits<int32_t>::max();
constexpr int32_t INT32_MIN_VALUE = std::numeric_limits<int32_t>::min();

const tReadCase READ_CASES[] = {
    {"angle wins over rotZ", "<vehicle angle='90' rotZ='45'/>", VEHICLE, {0, 0, 0}, Radians(90), false, 0},
    {"rotZ without angle", "<vehicle rotZ='45'/>", VEHICLE, {0, 0, 0}, Radians(45), false, 0},
    {"neither angle nor rotZ", "<vehicle model='400'/>", VEHICLE, {0, 0, 0}, 0.0f, true, 400},
    {"an angle that is no number is 0, rotZ does not step in", "<vehicle angle='north' rotZ='45'/>", VEHICLE, {0, 0, 0},
        0.0f, false, 0},
    {"negative and fractional degrees", "<vehicle angle='-22.5'/>", VEHICLE, {0, 0, 0}, Radians(-22.5), false, 0},
    {"posX wins over x, each axis on its own", "<pickup x='1' posX='2' y='3' posY='4' z='5' posZ='6'/>", PICKUP,
        {2, 4, 6}, 0.0f, false, 0},
    {"x, y and z alone", "<vehicle x='1.5' y='-2' z='3e1'/>", VEHICLE, {1.5f, -2, 30}, 0.0f, false, 0},
    {"a mix of both spellings", "<vehicle posX='7' y='8'/>", VEHICLE, {7, 8, 0}, 0.0f, false, 0},
    {"attribute names are exact", "<vehicle PosX='5' X='6' Angle='90' Model='400'/>", VEHICLE, {0, 0, 0}, 0.0f, false,
        0},
    {"text that is no number reads as 0, a number's prefix counts", "<vehicle posX='abc' posY='' posZ='7.5m'/>",
        VEHICLE, {0, 0, 7.5f}, 0.0f, false, 0},
    {"nan, infinity and beyond a float read as 0", "<vehicle posX='nan' posY='-inf' posZ='1e99' angle='1e308'/>",
        VEHICLE, {0, 0, 0}, 0.0f, false, 0},
    {"model 124 stays a plain vehicle", "<vehicle model='124'/>", VEHICLE, {0, 0, 0}, 0.0f, true, 124},
    {"a model that is no number is 0", "<vehicle model='sultan'/>", VEHICLE, {0, 0, 0}, 0.0f, true, 0},
    {"a model beyond 32 bits holds at the end", "<pickup model='99999999999'/>", PICKUP, {0, 0, 0}, 0.0f, true,
        INT32_MAX_VALUE},
    {"a model below 32 bits holds at the end", "<pickup model='-99999999999'/>", PICKUP, {0, 0, 0}, 0.0f, true,
        INT32_MIN_VALUE},
    {"a pickup has no angle", "<pickup angle='90' model='1240'/>", PICKUP, {0, 0, 0}, 0.0f, true, 1240},
    {"names without case", "<VeHiClE rotZ='180'/>", VEHICLE, {0, 0, 0}, Radians(180), false, 0},
    {"PICKUP in capitals", "<PICKUP posX='1'/>", PICKUP, {1, 0, 0}, 0.0f, false, 0},
    {"an object is not placed", "<object model='1000' posX='1'/>", IGNORED, {0, 0, 0}, 0.0f, false, 0},
    {"a name that only starts like one", "<vehicles model='400'/>", IGNORED, {0, 0, 0}, 0.0f, false, 0},
};

TEST(MapLoaderRead, EachAttributeRule)
{
    for (const tReadCase& c : READ_CASES)
    {
        std::unique_ptr<CElementChunk> pElement = ParseXml(c.m_szXml);
        ASSERT_TRUE(pElement) << c.m_szName;
        tMapElement read = ReadMapElement(*pElement);
        EXPECT_EQ(read.m_Kind, c.m_Kind) << c.m_szName;
        EXPECT_EQ(read.m_Position.x, c.m_rgfPosition[0]) << c.m_szName;
        EXPECT_EQ(read.m_Position.y, c.m_rgfPosition[1]) << c.m_szName;
        EXPECT_EQ(read.m_Position.z, c.m_rgfPosition[2]) << c.m_szName;
        EXPECT_EQ(read.m_fHeading, c.m_fHeading) << c.m_szName;
        EXPECT_EQ(read.m_bHasModel, c.m_bHasModel) << c.m_szName;
        EXPECT_EQ(read.m_iModel, c.m_iModel) << c.m_szName;
    }
}

class MapLoaderTest : public ::testing::Test
{
protected:
    MapLoaderTest()
    {
        OS::Initialise();
        m_Context.MakeCurrent();
        m_pServer = std::make_unique<CInProcessServer>(4);
        m_pResource = Strong<CResource>::Adopt(m_pServer->GetResourceManager()->NewResource("city"));
    }
    ~MapLoaderTest() override { m_pServer->Shutdown(); }

    CGTAServerManager& Manager() { return m_pServer->GetElements()->GetManager(); }
    // The registered elements in slot order.
    std::vector<CNetObject*> Registered()
    {
        std::vector<CNetObject*> found;
        for (int32_t slot = 0; slot < CNetObjectMgr::MAX_OBJECTS; ++slot)
        {
            if (CNetObject* pObject = Manager().GetObjectInSlot(slot))
                found.push_back(pObject);
        }
        return found;
    }

    Context m_Context;
    std::unique_ptr<CInProcessServer> m_pServer;
    Strong<CResource> m_pResource;
};

} // namespace

TEST_F(MapLoaderTest, OnlyTheRootsVehiclesAndPickupsArePlacedAndBelongToTheResource)
{
    std::unique_ptr<CElementChunk> pMap = ParseXml(R"(<map>
        <vehicle model='400' posX='10' posY='20' posZ='3' angle='90' rotZ='45'/>
        <object model='1000' posX='1'/>
        <group><vehicle model='401'/></group>
        <Vehicle model='124' x='-5' y='6' z='7'/>
        <PICKUP model='1240' x='1' posX='2' y='3' z='4'/>
        <vehicle/>
        text between elements
        <!-- a comment -->
    </map>)");
    ASSERT_TRUE(pMap);
    ASSERT_TRUE(m_pServer->GetResourceManager()->LoadMap(pMap.get(), m_pResource.Get()));

    std::vector<CNetObject*> placed = Registered();
    ASSERT_EQ(placed.size(), 4u);
    for (CNetObject* pObject : placed)
    {
        EXPECT_EQ(pObject->GetResource(), m_pResource.Get());
        EXPECT_NE(pObject->GetId(), -1);
    }

    auto* pFirst = static_cast<CServerVehicle*>(placed[0]);
    EXPECT_EQ(pFirst->GetType(), ELEMENT_VEHICLE);
    EXPECT_EQ(pFirst->m_iModelIndex, 400);
    const float c = std::cos(Radians(90));
    const float s = std::sin(Radians(90));
    const float rgfRotated[16] = {c, s, 0, 0, -s, c, 0, 0, 0, 0, 1, 0, 10, 20, 3, 1};
    for (int i = 0; i < 16; ++i)
        EXPECT_EQ(pFirst->m_Matrix.m[i], rgfRotated[i]) << "matrix float " << i;

    auto* pSecond = static_cast<CServerVehicle*>(placed[1]);
    EXPECT_EQ(pSecond->GetType(), ELEMENT_VEHICLE) << "model 124 from a map is no train";
    EXPECT_EQ(pSecond->m_iModelIndex, 124);
    EXPECT_FLOAT_EQ(pSecond->GetHeading(), 0.0f);
    EXPECT_EQ(pSecond->GetMatrixPosition().x, -5.0f);
    EXPECT_EQ(pSecond->GetMatrixPosition().y, 6.0f);
    EXPECT_EQ(pSecond->GetMatrixPosition().z, 7.0f);

    auto* pPickup = static_cast<CServerPickup*>(placed[2]);
    EXPECT_EQ(pPickup->GetType(), ELEMENT_PICKUP);
    EXPECT_EQ(pPickup->m_iModel, 1240);
    EXPECT_EQ(pPickup->m_ucPickupType, 2);
    EXPECT_EQ(pPickup->m_Position.x, 2.0f);
    EXPECT_EQ(pPickup->m_Position.y, 3.0f);
    EXPECT_EQ(pPickup->m_Position.z, 4.0f);

    auto* pBare = static_cast<CServerVehicle*>(placed[3]);
    EXPECT_EQ(pBare->GetType(), ELEMENT_VEHICLE);
    EXPECT_EQ(pBare->m_iModelIndex, -1) << "no model attribute keeps the default";

    // The resource's clean-up takes every one of them.
    m_pServer->GetResourceManager()->RemoveThingsAssociatedWithResource(m_pResource.Get());
    EXPECT_TRUE(Registered().empty());
}

TEST_F(MapLoaderTest, AMapWithNothingToPlaceLoads)
{
    for (const char* szXml : {"<map/>", "<map><Object/><marker/></map>", "<vehicle model='400'/>"})
    {
        std::unique_ptr<CElementChunk> pMap = ParseXml(szXml);
        ASSERT_TRUE(pMap) << szXml;
        EXPECT_TRUE(m_pServer->GetResourceManager()->LoadMap(pMap.get(), m_pResource.Get())) << szXml;
        EXPECT_TRUE(Registered().empty()) << szXml << ": the root itself is not placed";
    }
}
