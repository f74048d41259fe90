#include "gfx/textures/CubeMapArrayTexture.h"
#include "gfx/textures/CubeMapTexture.h"
#include "gfx/textures/SparseTexture.h"
#include "gfx/textures/Texture2D.h"
#include "gfx/textures/TextureArray.h"
#include "gfx/textures/TextureUploadBindings.h"
#include "gfx/textures/VolumeTexture.h"
#include "object/RegisterAllTypes.h"
#include "object/SceneObject.h"
#include "object/TypeRegistry.h"
#include "resources/packages/AssetPackage.h"

#include <gtest/gtest.h>

namespace {

// The class table of a program run: the texture classes sit above the table's library and
// bind their rows through the start-up service, so stored textures find a factory.
TEST(TextureClassRows, TheStartUpServiceBindsTheTextureRowsAndLateBindingsEndWithRegistration)
{
    ShutdownObjectSystem();
    InitObjectSystem();
    InstallTextureClassBindings();
    // A row that names its own class keeps it; an unknown id has no row.
    static const CoreClassBinding other = {Texture2D::GetClassTypeInfo(), nullptr, 0, nullptr, nullptr, nullptr,
                                           &RegisterTexture2DClass};
    EXPECT_FALSE(SetLateCoreClassBinding(kAssetPackageClassId, &other));
    EXPECT_FALSE(SetLateCoreClassBinding(123456, &other));
    RegisterAllTypes();
    GetTypeRegistry()->BuildIdTables();

    TypeInfo* texture = FindTypeById(kTextureClassId);
    TypeInfo* texture2D = FindTypeById(kTexture2DClassId);
    EXPECT_EQ(texture, Texture::GetClassTypeInfo());
    EXPECT_EQ(texture2D, Texture2D::GetClassTypeInfo());
    ASSERT_NE(texture2D, nullptr);
    EXPECT_TRUE(texture->isAbstract);
    EXPECT_FALSE(texture2D->isAbstract);
    EXPECT_TRUE(texture2D->IsDerivedFrom(texture));
    EXPECT_EQ(FindTypeById(kCubemapClassId), CubeMapTexture::GetClassTypeInfo());
    EXPECT_EQ(FindTypeById(kCubemapArrayClassId), CubeMapArrayTexture::GetClassTypeInfo());
    EXPECT_EQ(FindTypeById(kTextureArrayClassId), TextureArray::GetClassTypeInfo());
    EXPECT_EQ(FindTypeById(kVolumeTextureClassId), VolumeTexture::GetClassTypeInfo());
    EXPECT_EQ(FindTypeById(kSparseTextureClassId), SparseTexture::GetClassTypeInfo());
    // The rows below the texture base still descend from it.
    ASSERT_NE(FindTypeById(84), nullptr);
    EXPECT_TRUE(FindTypeById(84)->IsDerivedFrom(texture)) << "the render texture's row";
    EXPECT_FALSE(SetLateCoreClassBinding(kTexture2DClassId, &other)) << "the classes are registered already";
    ShutdownObjectSystem();
}

} // namespace
