/*
 * Checks that clearing the bound target takes one of two routes, the device's own clear or a quad
 * drawn with the clear material, and that the drawn route leaves the device state as it was. The
 * fixture installs a recording device as the main one, and the tests read the recorded calls to
 * see which route ran. The clear material, the main device and the capabilities are shared global
 * state, so the fixture puts them back after each test.
 */
#include "gfx/materials/TargetClearing.h"

#include "MaterialFixture.h"
#include "gfx/device/MatrixStateScope.h"
#include "support/RecordingGraphicsDevice.h"

#include <gtest/gtest.h>

#include <string>

namespace
{

// The recording device with a settable viewport, and matrices that hold what
// was set on them.
class ClearRecordingDevice : public RecordingGraphicsDevice
{
public:
    void GetViewport(RectInt& out) override { out = viewport; }
    // The three matrix getters go straight to GraphicsDevice, so a test reads back what was last
    // set and can tell whether a draw restored it.
    const Matrix4x4& GetWorldMatrix() override { return GraphicsDevice::GetWorldMatrix(); }
    const Matrix4x4& GetViewMatrix() override { return GraphicsDevice::GetViewMatrix(); }
    const Matrix4x4& GetProjectionMatrix() override { return GraphicsDevice::GetProjectionMatrix(); }

    void BindTarget(RenderSurface& color, int32_t mip)
    {
        RenderTargetSetup setup = {};
        setup.colors[0] = &color;
        setup.colorCount = 1;
        setup.mipLevel = mip;
        setup.cubeFace = -1;
        SetRenderTargetsDesc(setup);
        // Binding is itself recorded, so the list is emptied here and later counts cover the clear
        // alone.
        ClearCalls();
    }

    // Starts at the full size of the fixture's 16 x 16 target.
    RectInt viewport = {0, 0, 16, 16};
};

class TargetClearingTest : public MaterialTest
{
protected:
    void SetUp() override
    {
        MaterialTest::SetUp();
        ShaderGlobalState::Create();
        SetMainGraphicsDevice(&device);
        savedHonours = GetGraphicsCaps().clearsSubRectangles;
        savedDraws = GetGraphicsCaps().alwaysClearByDrawing;
        target.width = target.height = 16;
    }
    // Undoes SetUp in reverse: the clear material and capabilities go back first, then the device
    // and the shader state, and the base fixture comes last because the materials were made
    // through it.
    void TearDown() override
    {
        SetClearMaterial(nullptr);
        GetGraphicsCaps().clearsSubRectangles = savedHonours;
        GetGraphicsCaps().alwaysClearByDrawing = savedDraws;
        SetMainGraphicsDevice(nullptr);
        ShaderGlobalState::Destroy();
        MaterialTest::TearDown();
    }
    // Builds a material whose single sub-shader has the given number of passes, since the pass
    // count decides whether drawing accepts it.
    Material* ClearMaterialWithPasses(int passes)
    {
        StoredSubShader sub;
        for (int i = 0; i < passes; ++i)
            sub.passes.push_back(GrabPass(("Clear" + std::to_string(i)).c_str()));
        StoredShader stored = StoredForm("ClearShader", {});
        stored.subShaders.push_back(sub);
        return MakeMaterial(Build(stored));
    }
    // Exactly one finished immediate batch counts as drawn; two would fail as well as none.
    bool Drew() { return device.Count("ImmediateEnd") == 1; }
    bool Cleared() { return device.Count("Clear") == 1; }

    ClearRecordingDevice device;
    RenderSurface target = {};
    bool savedHonours = true, savedDraws = false;
    const float color[4] = {0.25f, 0.5f, 0.75f, 1.0f};
};

TEST_F(TargetClearingTest, TheViewportAndTheCapabilitiesChooseHowToClear)
{
    SetClearMaterial(ClearMaterialWithPasses(8));
    struct Case
    {
        RectInt viewport;
        int32_t mip;
        bool honoursViewport, alwaysDraw;
        bool draws;
    };
    // A plain clear needs a viewport that covers the bound mip, or a device that keeps clears
    // inside the viewport. Width 15 of 16 therefore draws in the second row and clears in the
    // third, while alwaysDraw in the fourth overrides both conditions.
    const Case cases[] = {
        {{0, 0, 16, 16}, 0, false, false, false},
        {{0, 0, 15, 16}, 0, false, false, true},
        {{0, 0, 15, 16}, 0, true, false, false},
        {{0, 0, 16, 16}, 0, true, true, true},
        // Mip 3 of 16 x 16 is 2 x 2; beyond the chain the size stays 1 x 1.
        {{0, 0, 2, 2}, 3, false, false, false},
        {{0, 0, 16, 16}, 3, false, false, true},
        {{0, 0, 1, 1}, 6, false, false, false},
    };
    for (const Case& c : cases)
    {
        device.BindTarget(target, c.mip);
        device.viewport = c.viewport;
        GetGraphicsCaps().clearsSubRectangles = c.honoursViewport;
        GetGraphicsCaps().alwaysClearByDrawing = c.alwaysDraw;
        ClearCurrentTarget(7, color, 1.0f, 0, *GetShaderGlobalState());
        EXPECT_EQ(Drew(), c.draws) << c.viewport.width << " mip " << c.mip;
        EXPECT_EQ(Cleared(), !c.draws) << c.viewport.width << " mip " << c.mip;
    }
}

TEST_F(TargetClearingTest, ClearingByDrawingDrawsTheUnitQuadAndPutsStateBack)
{
    SetClearMaterial(ClearMaterialWithPasses(8));
    Matrix4x4 projection;
    projection.SetPerspective(60.0f, 1.0f, 1.0f, 10.0f);
    device.SetProjectionMatrix(projection);
    Matrix4x4 world;
    world.SetScale(Vector3(2, 2, 2));
    device.SetWorldMatrix(world);
    device.SetWireframe(true);
    // Drops the calls made by the setup above, so that only those of the clear are examined.
    device.ClearCalls();
    ClearTargetByDrawing(13, color, 1.0f, 0, *GetShaderGlobalState());
    std::vector<std::string> vertices;
    for (const auto& call : device.Calls())
    {
        if (call.name == "ImmediateVertex")
            vertices.push_back(call.arguments);
    }
    ASSERT_EQ(vertices.size(), 4u);
    EXPECT_EQ(device.Count("ImmediateBegin"), 1u);
    EXPECT_EQ(device.Count("SetStereoMatrix"), 0u) << "no stereo";
    EXPECT_TRUE(device.GetWireframe());
    // Tolerance 0 asks for exactly the matrix that was set before, not one rebuilt from it.
    EXPECT_TRUE(Matrix4x4::ApproximatelyEqual(device.GetProjectionMatrix(), projection, 0.0f));
    EXPECT_TRUE(Matrix4x4::ApproximatelyEqual(device.GetWorldMatrix(), world, 0.0f));
    // While drawing, wireframe was off.
    bool offBeforeDraw = false;
    for (const auto& call : device.Calls())
    {
        // Takes the flag in either spelling, "false" or 0, and keeps the answer once it has been
        // found.
        if (call.name == "SetWireframe" && !offBeforeDraw)
            offBeforeDraw = call.arguments.find("false") != std::string::npos ||
                            call.arguments.find('0') != std::string::npos;
        // Stops where drawing begins, because a later SetWireframe call says nothing about the
        // state during the draw.
        if (call.name == "ImmediateBegin")
            break;
    }
    EXPECT_TRUE(offBeforeDraw);

    // Single-pass stereo sets both eyes' three matrices.
    device.SetStereoMode(1);
    device.ClearCalls();
    ClearTargetByDrawing(1, color, 1.0f, 0, *GetShaderGlobalState());
    EXPECT_EQ(device.Count("SetStereoMatrix"), 6u);
    device.SetStereoMode(0);
}

TEST_F(TargetClearingTest, WithoutAnEightPassClearMaterialNothingIsDrawn)
{
    // 0 stands for no material at all; 7 and 9 lie on either side of the required count.
    for (int passes : {0, 7, 9})
    {
        SetClearMaterial(passes ? ClearMaterialWithPasses(passes) : nullptr);
        device.ClearCalls();
        ClearTargetByDrawing(7, color, 1.0f, 0, *GetShaderGlobalState());
        EXPECT_EQ(device.Count("ImmediateBegin"), 0u) << passes;
        // Matrices stay untouched too, so the refusal comes before any state has to be restored.
        EXPECT_EQ(device.Count("SetProjectionMatrix"), 0u) << passes;
    }
}

} // namespace
