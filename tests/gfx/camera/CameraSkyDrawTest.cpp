/*
 * Checks the sky drawing by building shaders with a chosen number of passes and reading back the
 * vertex ranges that reach the device. SkyWithPasses makes the material, DrawSkyboxFace or
 * DrawSkySphere draws with it, and the device appends the ranges to one list that is cleared where
 * a test starts counting afresh. The sky's vertex buffers are shared state outside the fixture, so
 * TearDown releases them while the device is still the main one.
 */
#include "../materials/MaterialFixture.h"
#include "gfx/camera/Camera.h"
#include "gfx/camera/CameraSky.h"
#include "gfx/device/DeviceDrawRecords.h"
#include "gfx/runtimeshaders/ProgramVariant.h"
#include "gfx/runtimeshaders/ProgramVariantSet.h"
#include "gfx/runtimeshaders/SubShader.h"
#include "gfx/shaders/DeviceProgramParameters.h"
#include "gfx/shaders/StoredRenderState.h"
#include "support/RecordingGraphicsDevice.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace
{

// Notes every buffer draw: its first vertex, count and stride.
class SkyDrawDevice : public RecordingGraphicsDevice
{
public:
    void DrawBuffers(DeviceBuffer* const* buffers, int32_t streamCount, const DeviceVertexStream* streams,
                     int32_t rangeCount, const DeviceDrawRange* ranges, const VertexChannelLayout* layout,
                     int32_t flags) override
    {
        // One entry is added per range, not per call, and only the first stream's stride is kept.
        for (int32_t i = 0; i < rangeCount; ++i)
            draws.push_back({ranges[i].firstVertex, ranges[i].vertexCount, streams[0].stride, ranges[i].topology});
        RecordingGraphicsDevice::DrawBuffers(buffers, streamCount, streams, rangeCount, ranges, layout, flags);
    }
    struct Draw
    {
        int32_t first, count, stride, topology;
    };
    std::vector<Draw> draws;
};

class CameraSkyDrawTest : public MaterialTest
{
protected:
    void SetUp() override
    {
        MaterialTest::SetUp();
        ShaderGlobalState::Create();
        SetMainGraphicsDevice(&device);
    }
    void TearDown() override
    {
        TearDownPasses();
        ReleaseSkyBuffers();
        SetMainGraphicsDevice(nullptr);
        ShaderGlobalState::Destroy();
        MaterialTest::TearDown();
    }
    // A sky shader whose passes of the kind draw with a vertex and a fragment
    // program (grab passes stay as they are).
    Material* SkyWithPasses(int passes, int32_t kind)
    {
        Shader* shader = PropertyShader("SkyShader");
        m_PassShaders.push_back(shader->GetInstanceId());
        SubShader* sub = shader->GetRuntimeShader()->GetSubShaders()[0];
        // The passes that came with PropertyShader's shader are removed, so the material's pass
        // count is the number asked for.
        while (!sub->passes.empty())
            sub->RemovePassAt(0);
        for (int i = 0; i < passes; ++i)
        {
            auto* pass = NewTagged<ShaderPass>(kShaderPassCategory);
            pass->SetRenderState(StoredRenderState{}, pass->GetPropertyIds());
            if (kind == kShaderPassNormal)
            {
                AttachTestPrograms(*pass, shader, "SkyShader");
            }
            // This reference belongs to the test and keeps the pass alive until TearDownPasses
            // releases it, whatever the sub-shader does with its own.
            pass->AddReference();
            m_Passes.push_back(pass);
            sub->AppendPass(pass);
        }
        return MakeMaterial(shader);
    }
    void TearDownPasses()
    {
        for (ShaderPass* pass : m_Passes)
            pass->Release();
        m_Passes.clear();
        // The shaders are remembered by id, and their passes are removed only after the test's own
        // references have been released.
        for (InstanceId id : m_PassShaders)
            RemoveShaderPasses(id);
        m_PassShaders.clear();
        ForgetShaderInMaterialsNow(nullptr);
    }

    std::vector<ShaderPass*> m_Passes;
    std::vector<InstanceId> m_PassShaders;

    SkyDrawDevice device;
};

TEST_F(CameraSkyDrawTest, EachSkyboxFaceDrawsItsSixVertices)
{
    Material* sky = SkyWithPasses(6, kShaderPassNormal);
    ASSERT_EQ(sky->GetPassCount(), 6);
    for (int32_t face = 0; face < 6; ++face)
        DrawSkyboxFace(*sky, face);
    ASSERT_EQ(device.draws.size(), 6u);
    for (int32_t face = 0; face < 6; ++face)
    {
        // The six faces lie one after another in a run of 36 vertices: face 2 starts at vertex 12
        // and ends before 18.
        EXPECT_EQ(device.draws[size_t(face)].first, 6 * face);
        EXPECT_EQ(device.draws[size_t(face)].count, 6);
        EXPECT_EQ(device.draws[size_t(face)].stride, kSkyboxVertexStride);
        EXPECT_EQ(device.draws[size_t(face)].topology, kPrimitiveTriangles);
    }
}

TEST_F(CameraSkyDrawTest, TheSphereDrawsEveryEligiblePass)
{
    for (int passes : {5, 7})
    {
        device.draws.clear();
        Material* sky = SkyWithPasses(passes, kShaderPassNormal);
        DrawSkySphere(*sky);
        // Each pass adds one draw, so 5 passes give 5 draws and 7 give 7; neither number is tied
        // to the six faces of a box.
        ASSERT_EQ(int(device.draws.size()), passes);
        EXPECT_EQ(device.draws[0].first, 0);
        EXPECT_EQ(device.draws[0].count, GetSkySphereVertexCount());
        EXPECT_EQ(device.draws[0].stride, kSkySphereVertexStride);
    }
    // Grab passes are not drawn over the sphere.
    device.draws.clear();
    DrawSkySphere(*SkyWithPasses(5, kShaderPassGrab));
    EXPECT_TRUE(device.draws.empty());
}

TEST_F(CameraSkyDrawTest, TheCameraClassCleanUpGivesBothSkyBuffersBackWhileTheDeviceExists)
{
    Material* box = SkyWithPasses(6, kShaderPassNormal);
    DrawSkyboxFace(*box, 0);
    DrawSkySphere(*SkyWithPasses(5, kShaderPassNormal));
    // One face plus five sphere passes make six draws, which shows that both kinds of sky were
    // drawn before the clean-up.
    ASSERT_EQ(device.draws.size(), 6u);
    // Buffers deleted earlier are subtracted, so only the two sky buffers count.
    const int32_t deletedBefore = device.deletedBuffers;
    // The shut-down's class clean-up runs before the device is destroyed.
    Camera::CleanupClass();
    EXPECT_EQ(device.deletedBuffers - deletedBefore, 2);
    EXPECT_EQ(GetSkySphereVertexCount(), 0);
    // Drawn again, the sky makes its buffers anew.
    device.draws.clear();
    DrawSkyboxFace(*box, 1);
    ASSERT_EQ(device.draws.size(), 1u);
    EXPECT_EQ(device.draws[0].first, 6);
}

} // namespace
