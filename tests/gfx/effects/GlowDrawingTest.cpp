/*
 * Checks how glows are faded by distance, turned into fans of points and drawn in batches, using a
 * graphics device that records its calls. The fixture sets up fresh shader state, a glow registry,
 * shader settings and a current camera; a test then adds glows and calls Render with an identity
 * view, so world and view positions are equal. Results are read back as running counts of device
 * calls and as the vertex bytes of the last draw. GiveGlowShader has to run before a Render that
 * is expected to draw, since without it there is no material for the glow kind.
 */
#include "gfx/effects/GlowDrawing.h"
#include "../materials/MaterialFixture.h"
#include "app/GlobalJobQueue.h"
#include "gfx/device/GraphicsCaps.h"
#include "gfx/runtimeshaders/ProgramVariant.h"
#include "gfx/runtimeshaders/ProgramVariantSet.h"
#include "gfx/runtimeshaders/SubShader.h"
#include "gfx/shaders/DeviceProgramParameters.h"
#include "gfx/shaders/StoredRenderState.h"
#include "gfx/vertex/VertexFormatCache.h"
#include "gfx/view/CameraManager.h"
#include "gfx/view/CameraView.h"
#include "object/ManagerTable.h"
#include "scene/effects/ShaderSettings.h"
#include "support/RecordingGraphicsDevice.h"

#include <vector>

namespace
{

class GlowDrawingTest : public MaterialTest
{
protected:
    static void RegisterGlowClasses()
    {
        RegisterMaterialClasses();
        RegisterClass<ShaderSettings>({kShaderSettingsClassId, "ShaderSettings"});
    }
    void SetUp() override
    {
        StartDefaultJobQueue();
        SetUpMaterialsWith(&RegisterGlowClasses);
        SetThreadGraphicsDevice(&device);
        ResolveStaticVertexFormats();
        // Global shader state and the glow registry are destroyed before they are created, so
        // values or glows from an earlier test cannot leak into this one.
        ShaderGlobalState::Destroy();
        ShaderGlobalState::Create();
        ForgetGlowMaterial();
        GlowRegistry::Destroy();
        GlowRegistry::Create();
        settings = static_cast<ShaderSettings*>(
            CreateObjectOfType(ShaderSettings::GetClassTypeInfo(), 0, MemoryCategory::Default, 0));
        settings->Reset();
        SetManager(kShaderSettingsSlot, settings);
        GetCameraManager().SetCurrentCamera(&camera);
        view.SetIdentity();
    }
    void TearDown() override
    {
        // The camera is a member of the fixture, so the manager must let go of its address before
        // the fixture is destroyed.
        GetCameraManager().SetCurrentCamera(nullptr);
        SetManager(kShaderSettingsSlot, nullptr);
        GlowRegistry::Destroy();
        ForgetGlowMaterial();
        // Gives back the references that GiveGlowShader took on its passes.
        for (ShaderPass* pass : m_Passes)
            pass->Release();
        for (InstanceId id : m_PassShaders)
            RemoveShaderPasses(id);
        ForgetShaderInMaterialsNow(nullptr);
        ShaderGlobalState::Destroy();
        MaterialTest::TearDown();
        ShutdownDefaultJobQueue();
    }
    // Built-in kind 6 becomes a shader with one drawing pass.
    void GiveGlowShader()
    {
        Shader* shader = PropertyShader("GlowShader");
        m_PassShaders.push_back(shader->GetInstanceId());
        SubShader* sub = shader->GetRuntimeShader()->GetSubShaders()[0];
        // The subshader is emptied first, so the pass appended below is its single pass and the
        // draw counts in the tests depend on that pass alone.
        while (!sub->passes.empty())
            sub->RemovePassAt(0);
        auto* pass = MakeOneByteProgramPass(shader, "GlowShader", m_Ids);
        // The fixture's own reference keeps the pass valid in m_Passes until TearDown releases it,
        // independent of what the subshader does with the pass.
        pass->AddReference();
        m_Passes.push_back(pass);
        sub->AppendPass(pass);
        // The settings name the shader by instance id, not by pointer.
        settings->GetBuiltinShader(kGlowShaderKind).shader = shader->GetInstanceId();
    }
    // The default layer bit 1 is layer 0, which stays visible when a test masks out another layer.
    int32_t AddGlow(const Vector3& position, float radius = 1.0f, uint32_t layerBit = 1)
    {
        GlowRegistry& registry = *GetGlowRegistry();
        const int32_t id = registry.AddGlow();
        registry.SetGlow(id, position, PackedColor(200, 100, 50, 255), radius, layerBit);
        return id;
    }
    // The vertices the last draw sent, from the generic dynamic buffer's block.
    std::vector<GlowVertex> Written(int32_t count)
    {
        // EXPECT_NE does not end the test, so a missing buffer yields count value-initialised
        // vertices. The caller can still index them, and the test fails on its checks instead of
        // reading through a null pointer.
        const auto* begin = reinterpret_cast<const GlowVertex*>(LastDynamicVertexBytes(device));
        EXPECT_NE(begin, nullptr);
        return begin ? std::vector<GlowVertex>(begin, begin + count) : std::vector<GlowVertex>(size_t(count));
    }

    RecordingGraphicsDevice device;
    CameraView camera;
    ShaderSettings* settings = nullptr;
    Matrix4x4 view;
    ShaderPropertyIdSet m_Ids{MemoryCategory(20)};
    std::vector<ShaderPass*> m_Passes;
    std::vector<InstanceId> m_PassShaders;
};

} // namespace

TEST_F(GlowDrawingTest, CloseGlowsFadeByTheirDistanceInRadii)
{
    struct Case
    {
        float z;
        uint32_t scale; // (a + 1), or 256 for unchanged
    };
    // With radius 1 the colour is unchanged from two radii outwards and reaches zero at one
    // radius. At z -1.5 the scale is 129, so 200 becomes 200 * 129 >> 8 = 100 and 255 becomes 128.
    // At z -1 the scale is 1, and 255 * 1 >> 8 is already 0.
    const Case cases[] = {{-4.0f, 256}, {-2.0f, 256}, {-1.5f, 129}, {-1.0f, 1}};
    for (const Case& c : cases)
    {
        uint8_t out[4];
        FadeGlowColor(PackedColor(200, 100, 50, 255), c.z, 1.0f, out);
        const uint8_t expected[4] = {uint8_t(200 * c.scale >> 8), uint8_t(100 * c.scale >> 8),
                                     uint8_t(50 * c.scale >> 8), uint8_t(255 * c.scale >> 8)};
        const uint8_t unchanged[4] = {200, 100, 50, 255};
        for (int i = 0; i < 4; ++i)
            EXPECT_EQ(out[i], c.scale == 256 ? unchanged[i] : expected[i]) << "z " << c.z << " byte " << i;
    }
}

TEST_F(GlowDrawingTest, TheFansMoveTheCentreInOppositeDirectionsRelativeToTheEye)
{
    Vector3 points[9];
    // Point 0 is the centre, and points 1 to 8 go round the square from the middle of the left
    // edge by way of the bottom left corner. For centre (1, 2) and radius 2 the edges lie at x -1
    // and 3 and at y 0 and 4.
    BuildGlowFanView(Vector3(1, 2, -10), 2.0f, points);
    EXPECT_EQ(points[0], Vector3(1, 2, -10 + 2 * kGlowDepthOffsetFactor)) << "towards the eye at the origin";
    EXPECT_EQ(points[1], Vector3(-1, 2, -10));
    EXPECT_EQ(points[2], Vector3(-1, 0, -10));
    EXPECT_EQ(points[6], Vector3(3, 4, -10));
    EXPECT_EQ(points[8], Vector3(-1, 4, -10));

    // The centre is the origin and the eye is at z -10, so a positive z on point 0 lies farther
    // from the eye. Points 1 and 5 are the middles of opposite edges, one diameter of 4 apart.
    BuildGlowFanWorld(Vector3(0, 0, 0), Vector3(0, 0, -10), 2.0f, points);
    EXPECT_NEAR(points[0].z, 2 * kGlowDepthOffsetFactor, 1e-5f) << "away from the eye";
    EXPECT_NEAR((points[5] - points[1]).Magnitude(), 4.0f, 1e-5f);
    EXPECT_NEAR(points[7].y, 2.0f, 1e-5f) << "the primary up axis";
    // Looking along the primary axis takes the fallback one.
    BuildGlowFanWorld(Vector3(0, 0, 0), Vector3(0, 10, 0), 1.0f, points);
    // With the eye straight above the centre the fan lies flat: point 7 is still one radius away
    // but has no height.
    EXPECT_NEAR((points[7] - Vector3(0, 0, 0)).Magnitude(), 1.0f, 1e-5f);
    EXPECT_NEAR(points[7].y, 0.0f, 1e-5f);
}

TEST_F(GlowDrawingTest, SixtyFiveGlowsMakeTwoBatchesAndOneDrawOfStrips)
{
    GiveGlowShader();
    for (int i = 0; i < 65; ++i)
        AddGlow(Vector3(float(i), 0, -10));
    // Too close, behind, and on a layer the camera does not draw.
    AddGlow(Vector3(0, 0, -0.5f));
    AddGlow(Vector3(0, 0, 5));
    const int32_t hidden = AddGlow(Vector3(7, 8, -20), 1.0f, 1u << 5);
    camera.visibleLayerMask = ~(1u << 5);
    GetGlowRegistry()->Render(nullptr, nullptr, view);
    EXPECT_EQ(device.Count("DrawBuffers"), 1u);
    EXPECT_EQ(GetGlowRegistry()->FindGlow(hidden)->viewPosition, Vector3(7, 8, -20)) << "still moved into view space";

    const std::vector<GlowVertex> v = Written(65 * kGlowVertexCount);
    // C, C, L, C, BL, ... L, C, C with their texture coordinates.
    EXPECT_EQ(v[0].x, 0.0f);
    // Texture coordinates follow the position in the square: 0.5, 0.5 at the centre, 0, 0 at the
    // bottom left and 1, 1 at the top right. Vertex 18 is the left edge again, which closes the
    // ring.
    EXPECT_EQ(v[1].u, 0.5f);
    EXPECT_EQ(v[2].x, -1.0f);
    EXPECT_EQ(v[2].u, 0.0f);
    EXPECT_EQ(v[2].v, 0.5f);
    EXPECT_EQ(v[4].u, 0.0f);
    EXPECT_EQ(v[4].v, 0.0f);
    EXPECT_EQ(v[12].u, 1.0f);
    EXPECT_EQ(v[12].v, 1.0f);
    EXPECT_EQ(v[18].x, -1.0f);
    EXPECT_EQ(v[20].u, 0.5f);
    EXPECT_EQ(v[64 * kGlowVertexCount].x, 64.0f) << "the second batch follows the first";
    // At ten radii no fade applies, so the red byte is the 200 that AddGlow passed.
    EXPECT_EQ(v[3].color[0], 200);
    EXPECT_EQ(device.Count("SetViewMatrix"), 2u) << "identity, then restored";
}

TEST_F(GlowDrawingTest, NothingIsDrawnWithAReplacementShaderWithoutMaterialOrWithoutVisibleGlows)
{
    AddGlow(Vector3(0, 0, -10));
    GetGlowRegistry()->Render(nullptr, nullptr, view);
    EXPECT_EQ(device.Count("DrawBuffers"), 0u) << "no material for kind 6";
    GiveGlowShader();
    Shader* replacement = PropertyShader("Replacement");
    GetGlowRegistry()->Render(replacement, nullptr, view);
    EXPECT_EQ(device.Count("DrawBuffers"), 0u);
    camera.visibleLayerMask = 0;
    GetGlowRegistry()->Render(nullptr, nullptr, view);
    EXPECT_EQ(device.Count("DrawBuffers"), 0u);
    camera.visibleLayerMask = ~0u;
    // The device counts are totals for the whole test, so one draw here means that the three calls
    // above drew nothing. It also shows that the first failed material lookup does not stop a
    // later Render from drawing.
    GetGlowRegistry()->Render(nullptr, nullptr, view);
    EXPECT_EQ(device.Count("DrawBuffers"), 1u);
}
