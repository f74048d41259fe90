/*
 * Checks the class registration and object lifetime of QuadTextAsset. The fixture registers the
 * class chain by hand, base classes first, and builds the id tables before a test looks a type up.
 * The last test has no fixture: it goes through RegisterAllTypes instead, to show that the full
 * table yields the same class.
 */
#include "gfx/shaders/QuadTextAsset.h"

#include "object/ContentObject.h"
#include "registration/RegisterAllTypes.h"
#include "object/types/TypeRegistry.h"

#include <gtest/gtest.h>

#include <string>

namespace
{

class QuadTextAssetTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Shut down first, because an earlier test may have left the object system running with
        // its own registrations.
        ShutdownObjectSystem();
        InitObjectSystem();
        RegisterContentObjectClass();
        RegisterAssetClass();
        RegisterClass<DualTextAsset>({kDualTextAssetClassId, "DualTextAsset"});
        QuadTextAsset::Register();
        GetTypeRegistry()->BuildIdTables();
    }
    void TearDown() override { ShutdownObjectSystem(); }
};

TEST_F(QuadTextAssetTest, RegisteredUnderItsBaseAndCreatedWithEmptyTexts)
{
    const TypeInfo* type = FindTypeById(kQuadTextAssetClassId);
    ASSERT_NE(type, nullptr);
    // Compares addresses: the id lookup must return the class's own type record, not an equal
    // copy.
    EXPECT_EQ(type, QuadTextAsset::GetClassTypeInfo());
    EXPECT_EQ(type->parent, DualTextAsset::GetClassTypeInfo());
    EXPECT_EQ(std::string(type->name), "QuadTextAsset");

    QuadTextAsset* asset = QuadTextAsset::Create(MemoryCategory::Default, 0);
    ASSERT_NE(asset, nullptr);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(asset) % 16, 0u);
    EXPECT_EQ(asset->GetTypeInfo(), type);
    EXPECT_TRUE(asset->GetFirstText().empty());
    EXPECT_TRUE(asset->GetFourthText().empty());
    // Texts longer than any inline buffer, so destruction has blocks to free.
    const std::string longText(200, 'q');
    asset->GetFirstText().assign(longText.c_str());
    asset->GetSecondText().assign(longText.c_str());
    asset->GetThirdText().assign(longText.c_str());
    asset->GetFourthText().assign(longText.c_str());
    asset->SetName("Texts");
    EXPECT_EQ(std::string(asset->GetThirdText().c_str()), longText);
    DestroySceneObject(asset);
}

} // namespace

namespace
{

TEST(QuadTextAssetClassRow, TheClassTableGivesTheRowItsClass)
{
    // Without a fixture, this test has to clear earlier state itself and shut down again at its
    // end.
    ShutdownObjectSystem();
    InitObjectSystem();
    RegisterAllTypes();
    GetTypeRegistry()->BuildIdTables();
    EXPECT_EQ(FindTypeById(kQuadTextAssetClassId), QuadTextAsset::GetClassTypeInfo());
    EXPECT_TRUE(QuadTextAsset::GetClassTypeInfo()->IsDerivedFrom(FindTypeById(kDualTextAssetClassId)));
    ShutdownObjectSystem();
}

} // namespace
