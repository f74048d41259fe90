#include "MaterialFixture.h"
#include "gfx/materials/GeneratedMaterial.h"

#include <string>

class GeneratedMaterialTest : public MaterialTest
{
protected:
    void SetUp() override
    {
        SetUpMaterialsWith(
            []
            {
                RegisterMaterialClasses();
                GeneratedMaterial::Register();
            });
        InstallGeneratedMaterialCopyHook();
    }
    void TearDown() override
    {
        SetGeneratedMaterialCopyHook(nullptr);
        MaterialTest::TearDown();
    }
};

TEST_F(GeneratedMaterialTest, AGeneratedMaterialIsCopiedAsOne)
{
    Material* source = static_cast<Material*>(
        CreateObjectOfType(GeneratedMaterial::GetClassTypeInfo(), 0, MemoryCategory::Default, 0));
    source->Reset();
    source->SetShaderReference(PropertyShader());
    source->SetName("Generated");
    source->SetFloat(Id("_Gloss"), 0.2f);
    Material* owner = MakeMaterial(nullptr);

    Material* copy = GetMaterialInstanceFor(source, owner, true);
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(copy->GetTypeInfo(), GeneratedMaterial::GetClassTypeInfo());
    EXPECT_EQ(copy->GetMemoryCategory(), kMaterialObjectCategory);
    EXPECT_EQ(copy->GetInstanceOwner(), owner->GetInstanceId());
    EXPECT_EQ(std::string(copy->GetName()), std::string("Generated") + kMaterialInstanceSuffix);
    EXPECT_FLOAT_EQ(copy->GetFloat(Id("_Gloss")), 0.2f);

    // A plain material is copied as a plain one.
    Material* plain = MakeMaterial(PropertyShader());
    EXPECT_EQ(GetMaterialInstanceFor(plain, owner, true)->GetTypeInfo(), Material::GetClassTypeInfo());
}
