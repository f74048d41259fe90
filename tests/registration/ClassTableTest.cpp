#include "app/ModuleCallbacks.h"
#include "scene/culling/CullingArea.h"
#include "gfx/camera/Camera.h"
#include "gfx/materials/GeneratedMaterial.h"
#include "resources/procedural/ProceduralPackage.h"
#include "gfx/materials/Material.h"
#include "gfx/mesh/Mesh.h"
#include "gfx/renderers/MarkerBehaviour.h"
#include "gfx/lighting/CullingData.h"
#include "gfx/lighting/SceneRenderData.h"
#include "gfx/rendertextures/RenderTexture.h"
#include "gfx/runtimeshaders/GraphicsOptions.h"
#include "gfx/runtimeshaders/Shader.h"
#include "gfx/runtimeshaders/ShaderWarmupSet.h"
#include "gfx/shaders/ComputeShader.h"
#include "gfx/shaders/QuadTextAsset.h"
#include "gfx/sprites/Sprite.h"
#include "gfx/textures/CubeMapArrayTexture.h"
#include "gfx/textures/CubeMapTexture.h"
#include "gfx/textures/SparseTexture.h"
#include "gfx/textures/Texture2D.h"
#include "gfx/textures/TextureArray.h"
#include "gfx/textures/VolumeTexture.h"
#include "gfx/view/CameraManager.h"
#include "registration/RegisterAllTypes.h"
#include "scene/effects/FlareDefinition.h"
#include "scene/effects/FlareSource.h"
#include "scene/effects/GlowRegistry.h"
#include "scene/effects/GlowSource.h"
#include "scene/effects/ShaderSettings.h"
#include "terrain/TerrainAsset.h"
#include "animation/rig/CharacterRig.h"
#include "animation/rig/RigTables.h"
#include "app/ModuleCallbacks.h"
#include "object/types/SceneObject.h"
#include "object/types/TypeRegistry.h"

#include <gtest/gtest.h>

namespace
{

class ClassTableTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ShutdownObjectSystem();
        InitObjectSystem();
        RegisterAllTypes();
        GetTypeRegistry()->BuildIdTables();
    }
    void TearDown() override { ShutdownObjectSystem(); }
};

// The class table of a program run names the texture classes itself, so stored
// textures find a factory.
TEST_F(ClassTableTest, TheTextureRowsRegisterTheTextureClassesUnderTheTextureBase)
{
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
    ASSERT_NE(FindTypeById(kRenderTextureClassId), nullptr);
    EXPECT_TRUE(FindTypeById(kRenderTextureClassId)->IsDerivedFrom(texture)) << "the render texture's row";
}

// The graphics classes once bound row by row at start-up (sixteen rows, the
// most that table held) are all the table's own.
TEST_F(ClassTableTest, EveryBuiltGraphicsClassIsBoundToItsRow)
{
    const struct
    {
        int32_t id;
        TypeInfo* type;
    } rows[] = {
        {kComputeShaderClassId, ComputeShader::GetClassTypeInfo()},
        {kQuadTextAssetClassId, QuadTextAsset::GetClassTypeInfo()},
        {kMaterialClassId, Material::GetClassTypeInfo()},
        {kGeneratedMaterialClassId, GeneratedMaterial::GetClassTypeInfo()},
        {kRenderTextureClassId, RenderTexture::GetClassTypeInfo()},
        {kGraphicsOptionsClassId, GraphicsOptions::GetClassTypeInfo()},
        {kShaderClassId, Shader::GetClassTypeInfo()},
        {kShaderWarmupSetClassId, ShaderWarmupSet::GetClassTypeInfo()},
        {kSpriteClassId, Sprite::GetClassTypeInfo()},
        {43, Mesh::GetClassTypeInfo()},
    };
    for (const auto& row : rows)
        EXPECT_EQ(FindTypeById(row.id), row.type) << "class " << row.id;
}

// Procedural packages load as their own asset class.
TEST_F(ClassTableTest, TheProceduralPackageRowIsBoundToItsAsset)
{
    const TypeInfo* type = FindTypeById(kProceduralPackageClassId);
    ASSERT_EQ(type, ProceduralPackage::GetClassTypeInfo());
    EXPECT_EQ(type->parent, FindTypeById(kAssetClassId));
    EXPECT_FALSE(type->isAbstract);
}

// The mesh asset: a concrete Asset that a factory makes, with no hooks.
TEST_F(ClassTableTest, TheMeshClassIsAConcreteAssetWithoutHooks)
{
    const TypeInfo* type = FindTypeById(43);
    ASSERT_EQ(type, Mesh::GetClassTypeInfo());
    EXPECT_EQ(type->parent, FindTypeById(130));
    EXPECT_FALSE(type->isAbstract);
    const CoreClassRow* rows = GetCoreClassRows();
    for (int32_t i = 0; i < kCoreClassCount; ++i)
        if (rows[i].persistentClassId == 43)
        {
            ASSERT_NE(rows[i].binding, nullptr);
            EXPECT_EQ(rows[i].binding->initHook, nullptr);
            EXPECT_EQ(rows[i].binding->postInitHook, nullptr);
            EXPECT_EQ(rows[i].binding->cleanupHook, nullptr);
            EXPECT_EQ(rows[i].hooks, 0);
        }
}

// The camera: class 20 under Behaviour, made by its own factory, its init hook
// in its slot and its post-init and cleanup slots kept.
TEST_F(ClassTableTest, TheCameraRowIsBoundToTheCameraComponent)
{
    const TypeInfo* type = FindTypeById(kCameraClassId);
    ASSERT_EQ(type, Camera::GetClassTypeInfo());
    EXPECT_EQ(type->parent, FindTypeById(8));
    EXPECT_FALSE(type->isAbstract);
    EXPECT_EQ(type->extraFlag, 1);
    const CoreClassRow* rows = GetCoreClassRows();
    for (int32_t i = 0; i < kCoreClassCount; ++i)
        if (rows[i].persistentClassId == kCameraClassId)
        {
            ASSERT_NE(rows[i].binding, nullptr);
            EXPECT_EQ(rows[i].binding->initHook, &Camera::InitClass);
            EXPECT_NE(rows[i].binding->postInitHook, nullptr);
            EXPECT_NE(rows[i].binding->cleanupHook, nullptr);
        }
    SceneObject* camera = CreateObjectOfType(type, 0, MemoryCategory::Default, 0);
    ASSERT_NE(camera, nullptr);
    EXPECT_TRUE(camera->IsDerivedFrom(Camera::GetClassTypeInfo()));
    DestroySceneObject(camera);
}

// A bound row registers its own class; an unbound row still registers a
// descriptor with its id, so the class tree and id tables are complete.
TEST_F(ClassTableTest, EachRowRegistersItsBindingOrADescriptorOfItsId)
{
    const CoreClassRow* rows = GetCoreClassRows();
    for (int32_t i = 0; i < kCoreClassCount; ++i)
    {
        const TypeInfo* type = FindTypeById(rows[i].persistentClassId);
        ASSERT_NE(type, nullptr) << rows[i].name;
        if (rows[i].binding)
        {
            EXPECT_EQ(type, rows[i].binding->typeInfo) << rows[i].name;
        }
        EXPECT_EQ(type->persistentClassId, rows[i].persistentClassId) << rows[i].name;
    }
}

// The per-scene render data comes with the visibility-culling module's
// initialiser (present while the module itself is absent); the culling data
// and the culling area have their rows.
TEST_F(ClassTableTest, TheCullingClassesAreRegistered)
{
    // The initialisers run once per process; running the culling one again changes nothing.
    RegisterVisibilityCullingModule();
    TypeInfo* sceneData = FindTypeById(kSceneRenderDataClassId);
    EXPECT_EQ(sceneData, SceneRenderData::GetClassTypeInfo());
    ASSERT_NE(sceneData, nullptr);
    EXPECT_EQ(sceneData->parent, FindTypeById(kPerSceneManagerClassId));
    EXPECT_EQ(FindTypeById(kCullingDataClassId), CullingData::GetClassTypeInfo());
    EXPECT_EQ(FindTypeById(kCullingAreaClassId), CullingArea::GetClassTypeInfo());
}

// The terrain module's initialiser, handed in by the class table, registers the
// terrain data under the asset base.
TEST_F(ClassTableTest, TheTerrainModuleRegistersTheTerrainData)
{
    RegisterTerrainModule();
    const TypeInfo* type = FindTypeById(kTerrainAssetClassId);
    ASSERT_EQ(type, TerrainAsset::GetClassTypeInfo());
    EXPECT_EQ(type->parent, FindTypeById(kAssetClassId));
    EXPECT_EQ(type->isAbstract, 0);
}

// The animation module's initialiser, handed in by the class table, registers
// the character rig under the asset base and keeps the rig's name lists alive
// while the module interfaces are.
TEST_F(ClassTableTest, TheAnimationModuleRegistersTheCharacterRig)
{
    RegisterAnimationClipsModule();
    const TypeInfo* type = FindTypeById(kCharacterRigClassId);
    ASSERT_EQ(type, CharacterRig::GetClassTypeInfo());
    EXPECT_EQ(type->parent, FindTypeById(kAssetClassId));
    EXPECT_EQ(type->isAbstract, 0);

    const auto holds = [](const CallbackList& list, void (*function)())
    {
        int32_t found = 0;
        for (uint32_t i = 0; i < list.GetCount(); ++i)
            found += list.GetEntry(i).function == function ? 1 : 0;
        return found;
    };
    // Once each, however often the initialiser runs.
    RegisterAnimationClipsModule();
    ModuleCallbacks* callbacks = GetModuleCallbacks();
    EXPECT_EQ(holds(callbacks->createInterfaces, &BuildRigNameLists), 1);
    EXPECT_EQ(holds(callbacks->destroyInterfaces, &DestroyRigNameLists), 1);
}

// The shader settings' class hooks start and end the camera services: the
// camera manager and the glow registry exist from the init hook to the cleanup.
TEST_F(ClassTableTest, TheShaderSettingsRowCarriesTheCameraServicesAsItsClassHooks)
{
    const CoreClassRow* rows = GetCoreClassRows();
    const CoreClassBinding* binding = nullptr;
    for (int32_t i = 0; i < kCoreClassCount; ++i)
        if (rows[i].persistentClassId == kShaderSettingsClassId)
            binding = rows[i].binding;
    ASSERT_NE(binding, nullptr);
    EXPECT_EQ(FindTypeById(kShaderSettingsClassId), ShaderSettings::GetClassTypeInfo());
    ASSERT_EQ(binding->initHook, &CreateCameraManager);
    ASSERT_EQ(binding->cleanupHook, &DestroyCameraManager);

    ASSERT_EQ(GetGlowRegistry(), nullptr);
    const CameraManager* idle = &GetCameraManager();
    binding->initHook();
    EXPECT_TRUE(HasCameraManager());
    EXPECT_NE(&GetCameraManager(), idle);
    ASSERT_NE(GetGlowRegistry(), nullptr);
    binding->cleanupHook();
    EXPECT_FALSE(HasCameraManager());
    EXPECT_EQ(&GetCameraManager(), idle);
    EXPECT_EQ(GetGlowRegistry(), nullptr);
    // Without the services the manager still answers, with no current camera.
    EXPECT_EQ(GetCameraManager().GetCurrentCamera(), nullptr);
}

TEST_F(ClassTableTest, TheFlareAndGlowClassesAreBoundToTheirRows)
{
    const struct
    {
        int32_t id;
        TypeInfo* type;
    } rows[] = {
        {kFlareDefinitionClassId, FlareDefinition::GetClassTypeInfo()},
        {kGlowSourceClassId, GlowSource::GetClassTypeInfo()},
        {kFlareSourceClassId, FlareSource::GetClassTypeInfo()},
        {kFlareViewerClassId, FlareViewer::GetClassTypeInfo()},
        {kGlowViewerClassId, GlowViewer::GetClassTypeInfo()},
    };
    for (const auto& row : rows)
    {
        EXPECT_EQ(FindTypeById(row.id), row.type) << "class " << row.id;
        EXPECT_FALSE(row.type->isAbstract) << "class " << row.id;
    }
    EXPECT_EQ(FindTypeById(kGlowSourceClassId)->parent, FindTypeById(8));
    EXPECT_EQ(FindTypeById(kFlareDefinitionClassId)->parent, FindTypeById(130));
}

TEST_F(ClassTableTest, TheMarkerBehaviourIsBoundToItsRow)
{
    const TypeInfo* type = FindTypeById(kMarkerBehaviourClassId);
    ASSERT_EQ(type, MarkerBehaviour::GetClassTypeInfo());
    EXPECT_FALSE(type->isAbstract);
    EXPECT_EQ(type->parent, FindTypeById(kBehaviourClassId));
}

} // namespace
