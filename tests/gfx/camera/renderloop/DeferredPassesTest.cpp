/*
 * Checks two full-screen steps of deferred rendering, the LDR lighting resolve and the reflection
 * composite. Hooks append the name of each step to a shared list, and the recording device keeps
 * its own list of calls, so both order and restored state can be compared. The materials are
 * handed over through SetDeferredPassMaterials, and the tests also cover a missing or unsuitable
 * one. SetUp makes the test's camera the current one, and TearDown undoes that along with the
 * hooks and materials.
 */
#include "gfx/materials/MaterialFixture.h"
#include "gfx/camera/renderloop/RenderLoopUtilities.h"
#include "gfx/view/CameraManager.h"
#include "gfx/camera/renderloop/RenderLoop.h"
#include "gfx/view/CameraViewHooks.h"
#include "gfx/view/CameraView.h"
#include "support/RecordingGraphicsDevice.h"

#include <cstring>
#include <string>
#include <vector>

namespace
{

// A property that isn't in the sheet reads as -1, so a global that was never set can't pass for
// the 1.0 expected of the reflections global.
float GlobalFloat(const char* name)
{
    const ParameterSheet& sheet = GetShaderGlobalState()->sheet;
    const int32_t position = sheet.FindPosition(kPropertyFloat, ShaderPropertyName(name).index);
    return position < 0 ? -1.0f : sheet.GetFloat(position);
}

// Keeps the boolean state the resolve saves and restores.
class FlagDevice : public RecordingGraphicsDevice
{
public:
    void SetSRGBWrite(bool value) override
    {
        RecordingGraphicsDevice::SetSRGBWrite(value);
        flag = value;
    }
    bool GetSRGBWrite() override { return flag; }
    // Public so that a test can choose the starting value without adding a SetSRGBWrite call to
    // the recorded list.
    bool flag = false;
};

std::vector<std::string>& Steps()
{
    static std::vector<std::string> steps;
    return steps;
}

class DeferredPassesTest : public MaterialTest
{
protected:
    void SetUp() override
    {
        MaterialTest::SetUp();
        SetThreadGraphicsDevice(&device);
        ShaderGlobalState::Destroy();
        ShaderGlobalState::Create();
        // The passes are called with null arguments, so the camera and its dynamic range setting
        // have to be found through the manager.
        GetCameraManager().SetCurrentCamera(&camera);
        CameraViewHooks& hooks = GetCameraViewHooks();
        // Both hook tables are copied before any entry is replaced; the references name the live
        // tables, not the copies.
        m_Saved = hooks;
        m_SavedLoop = GetRenderLoopCameraHooks();
        RenderLoopCameraHooks& loop = GetRenderLoopCameraHooks();
        loop.applyRenderState = [](CameraView&, ShaderGlobalState*, uint32_t) { Steps().push_back("prepare"); };
        loop.runCommandBuffers = [](CameraView&, int32_t event)
        { Steps().push_back("event " + std::to_string(event)); };
        hooks.blitMaterial = [](CameraView&, Material&, RenderTexture*) { Steps().push_back("blit"); };
        Steps().clear();
    }
    void TearDown() override
    {
        GetCameraViewHooks() = m_Saved;
        GetRenderLoopCameraHooks() = m_SavedLoop;
        // The camera is a member of the fixture and the materials belong to the test, so both
        // global pointers are cleared before those objects go away.
        GetCameraManager().SetCurrentCamera(nullptr);
        SetDeferredPassMaterials(nullptr, nullptr);
        ShaderGlobalState::Destroy();
        MaterialTest::TearDown();
    }
    Material* TwoPassMaterial()
    {
        return MakeMaterial(Build(StoredForm("Composite", {StoredSub({GrabPass("A"), GrabPass("B")})})));
    }

    FlagDevice device;
    CameraView camera;
    CameraViewHooks m_Saved;
    RenderLoopCameraHooks m_SavedLoop;
};

TEST_F(DeferredPassesTest, TheLightingResolveRunsItsStepsInOrderAndRestoresTheFlag)
{
    // Without a resolve material the call does nothing: no step is logged and the device value
    // isn't touched.
    ResolveLdrLighting(nullptr, nullptr);
    EXPECT_TRUE(Steps().empty());
    EXPECT_EQ(device.Count("SetDeviceValueC"), 0u);

    Material* material = MakeMaterial(PropertyShader());
    SetDeferredPassMaterials(material, nullptr);
    // Starts as true, the opposite of what the pass sets, so that putting it back makes a visible
    // difference.
    device.flag = true;
    device.ClearCalls();
    ResolveLdrLighting(nullptr, nullptr);
    // Cleared for the pass, then put back.
    std::vector<std::string> flags;
    for (const RecordingGraphicsDevice::Call& call : device.Calls())
    {
        if (call.name == "SetSRGBWrite")
            flags.push_back(call.arguments);
    }
    EXPECT_EQ(flags, (std::vector<std::string>{"false;", "true;"}));
    EXPECT_EQ(Steps(), (std::vector<std::string>{"prepare", "event 8", "blit", "event 9"}));
    const std::vector<RecordingGraphicsDevice::Call> calls = device.Calls();
    ASSERT_FALSE(calls.empty());
    // The device value is reset before anything else reaches the device, so it has to stay the
    // first recorded call.
    EXPECT_EQ(calls.front().name, "SetDeviceValueC");
    EXPECT_EQ(calls.front().arguments, "0;");
    EXPECT_TRUE(device.flag);
    EXPECT_EQ(GlobalFloat(kLightingResolveGlobal), kLightingResolveGlobalValue);
}

TEST_F(DeferredPassesTest, TheCompositeNeedsASecondPassAndBlendsByDynamicRange)
{
    Material* onePass = MakeMaterial(PropertyShader());
    SetDeferredPassMaterials(nullptr, onePass);
    device.ClearCalls();
    // A material with a single pass can't serve the composite, and the call returns before it
    // touches the device.
    CompositeReflections(nullptr, nullptr);
    EXPECT_TRUE(device.Calls().empty());

    Material* material = TwoPassMaterial();
    SetDeferredPassMaterials(nullptr, material);
    for (bool hdr : {true, false})
    {
        camera.highDynamicRange = hdr ? 1 : 0;
        // A copy, not a reference, so that it keeps the value from before the pass for the byte
        // comparison below.
        const Matrix4x4 projection = device.GetProjectionMatrix();
        CompositeReflections(nullptr, nullptr);
        // HDR blends with 1 and 1, LDR with its own source factor and 0. The same material serves
        // both rounds, so the LDR round also shows that the HDR factors are overwritten.
        EXPECT_EQ(material->GetFloat(ShaderPropertyName(kCompositeSourceBlendProperty).index),
                  hdr ? 1.0f : kCompositeLdrSourceBlend);
        EXPECT_EQ(material->GetFloat(ShaderPropertyName(kCompositeDestinationBlendProperty).index),
                  hdr ? 1.0f : 0.0f);
        // The device matrices are put back.
        EXPECT_EQ(std::memcmp(&projection, &device.GetProjectionMatrix(), sizeof(Matrix4x4)), 0);
    }
    EXPECT_EQ(GlobalFloat(kReflectionsGlobal), 1.0f);
}

} // namespace
