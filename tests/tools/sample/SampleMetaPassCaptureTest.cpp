// The sample's lit shader seen by the lighting capture on the OpenGL device
// over llvmpipe and on the Vulkan device over lavapipe: a surface of its
// material, laid out over the left half of the lightmap, captures as the
// material's colour (kept below the output limit) for albedo, and as black
// for emission.
#include "../../gfx/shaders/ShaderFileFixture.h"
#include "support/CaptureSceneFixture.h"

#include "app/FrameHooks.h"
#include "app/SharedOperations.h"
#include "core/memory/NewTagged.h"
#include "core/containers/EventCallbackLists.h"
#include "gfx/materials/Material.h"
#include "gfx/mesh/Mesh.h"
#include "gfx/renderers/mesh/RigidMeshRenderer.h"
#include "gfx/shaders/ShaderPropertyName.h"
#include "gfx/textures/Texture2D.h"
#include "gfx/vulkan/VulkanContext.h"
#include "lighting/integration/LightingMetaPassCapture.h"
#include "lighting/integration/LightingModule.h"
#include "math/Color.h"
#include "platform/vulkan/VulkanLoader.h"
#include "support/FixedDisplay.h"
#include "support/VulkanTestEnvironment.h"
#include "tools/sample/SampleScene.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <string>
#include <vector>

namespace
{
using SampleRgba = std::array<uint8_t, 4>;

// A surface of the sample's ground material, its lightmap coordinates over
// the left half; its own texture coordinates and positions play no part in
// the capture.
struct SampleGroundScene
{
    void Build(std::vector<InstanceId>& shaders)
    {
        // The classes' start-up runs the lighting module; the capture is
        // called directly here.
        DestroyLightingModule();
        GetEventCallbackLists().lists[kLightingShutdownEventList].Unregister(&DestroyLightingModule);
        SetFrameHook(kLightingFrameHook, nullptr);

        std::vector<uint8_t> bytes;
        std::string error;
        ASSERT_TRUE(WriteSampleLitShaderBytes(bytes, error)) << error;
        Shader* shader = MakeShader();
        ReadShader(*shader, bytes);
        shader->EnsureBuilt();
        shaders.push_back(shader->GetInstanceId());
        material = CreateMaterialForShader(shader, 0);
        ASSERT_NE(material, nullptr);
        material->SetName("GroundMaterial");
        material->SetVector(ShaderPropertyName("_Color").index, kTint);
        // A white texture, as the ground's checker is in its light squares.
        Texture2D* white = static_cast<Texture2D*>(
            CreateObjectOfType(Texture2D::GetClassTypeInfo(), 0, MemoryCategory::Default, 0));
        ASSERT_NE(white, nullptr);
        white->InitStorage(2, 2, kTexFormatR8G8B8A8, 2 * 2 * 4, 0, 1, 1);
        const PackedColor texels[4] = {PackedColor(255, 255, 255, 255), PackedColor(255, 255, 255, 255),
                                       PackedColor(255, 255, 255, 255), PackedColor(255, 255, 255, 255)};
        white->SetPixels32(0, texels, 4);
        white->Apply(false, false);
        material->SetTexture(ShaderPropertyName("_MainTex").index, white);

        mesh = static_cast<Mesh*>(CreateObjectOfType(Mesh::GetClassTypeInfo(), 0, MemoryCategory::Default, 0));
        ASSERT_NE(mesh, nullptr);
        const Vector3 positions[4] = {Vector3(5, 0, 5), Vector3(6, 0, 5), Vector3(6, 0, 6), Vector3(5, 0, 6)};
        const float uv[8] = {0, 0, 3, 0, 3, 3, 0, 3};
        const float lightmapUv[8] = {0, 0, 0.5f, 0, 0.5f, 1, 0, 1};
        const uint16_t indices[6] = {0, 2, 1, 0, 3, 2};
        mesh->SetVertices(positions, 4);
        mesh->SetTexCoords(0, uv, 2, 4);
        mesh->SetTexCoords(1, lightmapUv, 2, 4);
        mesh->SetSectionIndicesFromUInt16(indices, 6, 0, kTopologyTriangles, true);
        mesh->UploadToGpu();

        renderer = static_cast<RigidMeshRenderer*>(
            CreateObjectOfType(RigidMeshRenderer::GetClassTypeInfo(), 0, MemoryCategory::Default, 0));
        ASSERT_NE(renderer, nullptr);
        renderer->SetMeshRef(mesh->GetInstanceId());
        renderer->SetMaterialCount(1);
        renderer->SetMaterialNoNotify(material->GetInstanceId(), 0);
        items.PushBack(MetaPassItem{renderer->GetInstanceId(), Vector4(1, 1, 0, 0), Vector2(1, 1), Vector2(0, 0)});
    }

    static SampleRgba At(const std::vector<uint8_t>& bytes, int32_t width, int32_t x, int32_t y)
    {
        const uint8_t* p = bytes.data() + (size_t(y) * width + x) * 4;
        return {p[0], p[1], p[2], p[3]};
    }
    static uint8_t Byte(float value) { return uint8_t(std::lround(value * 255.0f)); }

    void ExpectAlbedoIsTheColourBelowTheLimitAndEmissionIsBlack()
    {
        int32_t index = -1;
        ASSERT_NE(FindMetaPass(*material, index), nullptr);
        const SampleRgba albedo{Byte(kTint.x), Byte(kMetaOutputLimit), Byte(kTint.z), 255};
        const SampleRgba black{0, 0, 0, 255};
        const SampleRgba clear{0, 0, 0, 0};
        std::vector<uint8_t> out(8 * 8 * 4, 0xEE);
        ASSERT_TRUE(RenderAlbedoMap(8, 8, items, out.data(), 0, 0, kMetaItemAlbedo, false, nullptr));
        for (int32_t y = 0; y < 8; ++y)
            for (int32_t x = 0; x < 8; ++x)
                ASSERT_EQ(At(out, 8, x, y), x < 4 ? albedo : clear) << x << "," << y;

        // Emission is drawn for a material that emits in real time: it has none.
        material->SetStoredFlags(1);
        std::fill(out.begin(), out.end(), uint8_t(0xEE));
        ASSERT_TRUE(RenderEmissionMap(8, 8, items, out.data(), 0, 0, kMetaItemRealtimeEmission, false, nullptr));
        for (int32_t y = 0; y < 8; ++y)
            for (int32_t x = 0; x < 8; ++x)
                ASSERT_EQ(At(out, 8, x, y), x < 4 ? black : clear) << x << "," << y;

        // The lightmap scale-offset places the surface: the right half now.
        items[0].lightmapScaleOffset = Vector4(1, 1, 0.5f, 0);
        ASSERT_TRUE(RenderAlbedoMap(8, 8, items, out.data(), 0, 0, kMetaItemAlbedo, false, nullptr));
        EXPECT_EQ(At(out, 8, 1, 3), clear);
        EXPECT_EQ(At(out, 8, 6, 3), albedo);
    }

    // Green above the output limit: the capture keeps it below.
    const Vector4 kTint{0.4f, 1.0f, 0.2f, 1.0f};
    Material* material = nullptr;
    Mesh* mesh = nullptr;
    RigidMeshRenderer* renderer = nullptr;
    DynamicArray<MetaPassItem> items{MemoryCategory::Temporary};
};

class SampleMetaPassCaptureTest : public CaptureSceneOnOpenGLTest
{
protected:
    void SetUp() override
    {
        CaptureSceneOnOpenGLTest::SetUp();
        if (device)
            ground.Build(shaders);
    }
    SampleGroundScene ground;
};

TEST_F(SampleMetaPassCaptureTest, AlbedoIsTheMaterialColourBelowTheLimitAndEmissionIsBlack)
{
    ground.ExpectAlbedoIsTheColourBelowTheLimitAndEmissionIsBlack();
}

class SampleMetaPassCaptureOnVulkanTest : public CaptureSceneTest
{
protected:
    void SetUp() override
    {
        GANNET_REQUIRE_LAVAPIPE();
        SetDisplayManager(&screen);
        BeginCaptureScene();
        InstallVulkanDeviceCreators();
        device = CreateVulkanGraphicsDevice();
        ASSERT_NE(device, nullptr);
        BindBackBufferAsTarget(*device);
        UseCaptureDevice(device);
        ground.Build(shaders);
    }
    void TearDown() override
    {
        if (!device)
            return;
        EndCaptureSceneOnTheDevice();
        DeleteTagged(device, kGraphicsDeviceCategory);
        EndCaptureScene();
        ShutdownVulkanContext();
        SetVulkanLibraryName(nullptr);
        SetDisplayManager(nullptr);
    }

    FixedDisplay screen{64, 64};
    GraphicsDevice* device = nullptr;
    SampleGroundScene ground;
};

TEST_F(SampleMetaPassCaptureOnVulkanTest, AlbedoIsTheMaterialColourBelowTheLimitAndEmissionIsBlack)
{
    ground.ExpectAlbedoIsTheColourBelowTheLimitAndEmissionIsBlack();
}
} // namespace
