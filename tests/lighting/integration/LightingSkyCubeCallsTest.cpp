// The environment cube's sky capture as the device sees it: the frame it
// opens, the target it asks for, the views, clears, draws and read-backs of
// the six faces in order, and the state it leaves behind, also when a
// read-back fails.
#include "../../gfx/materials/MaterialFixture.h"

#include "app/settings/ApplicationSettings.h"
#include "gfx/camera/CameraSky.h"
#include "gfx/device/GraphicsCaps.h"
#include "gfx/device/SkyAmbientProbe.h"
#include "gfx/rendertextures/RenderTexturePool.h"
#include "images/Image.h"
#include "lighting/integration/LightingEnvironmentCube.h"
#include "math/Color.h"
#include "math/Matrix4x4.h"
#include "object/ManagerTable.h"
#include "support/RecordingGraphicsDevice.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

namespace
{
// Notes what the capture asks of the device, in order, and fills each
// read-back with a marked first row; the read-back number failAt fails.
class SkyCaptureDevice : public RecordingGraphicsDevice
{
public:
    // Like the other overrides, notes the call and then passes it on, so that what the base class
    // tracks, such as being inside a frame, stays right.
    void BeginFrame() override
    {
        events.push_back("BeginFrame");
        RecordingGraphicsDevice::BeginFrame();
    }
    void EndFrame() override
    {
        events.push_back("EndFrame");
        RecordingGraphicsDevice::EndFrame();
    }
    bool CreateColorSurface(RenderSurface* surface, int32_t format) override
    {
        colourFormats.push_back(format);
        return RecordingGraphicsDevice::CreateColorSurface(surface, format);
    }
    void SetRenderTextureOrientation(bool value) override
    {
        events.push_back(value ? "Orientation on" : "Orientation off");
        RecordingGraphicsDevice::SetRenderTextureOrientation(value);
    }
    // The view, projection and viewport answer what was last set (the null
    // device answers identity and a unit viewport).
    void SetViewMatrix(const Matrix4x4& matrix) override
    {
        // Keeps every view in order for the per-face check, while the member below holds just the
        // latest for the getter.
        views.push_back(matrix);
        view = matrix;
        RecordingGraphicsDevice::SetViewMatrix(matrix);
    }
    const Matrix4x4& GetViewMatrix() override { return view; }
    void SetProjectionMatrix(const Matrix4x4& matrix) override
    {
        projection = matrix;
        RecordingGraphicsDevice::SetProjectionMatrix(matrix);
    }
    const Matrix4x4& GetProjectionMatrix() override { return projection; }
    void SetViewport(const RectInt& rect) override
    {
        viewport = rect;
        RecordingGraphicsDevice::SetViewport(rect);
    }
    void GetViewport(RectInt& out) override { out = viewport; }
    void Clear(uint32_t flags, const Color& color, float depth, int32_t stencil) override
    {
        // The four colour components are summed into one number, so a clear to all zeros reads
        // "0.000000"; to_string writes floats with six decimals.
        events.push_back("Clear " + std::to_string(flags) + " " +
                         std::to_string(color.r + color.g + color.b + color.a) + " " + std::to_string(depth) +
                         " " + std::to_string(stencil));
        RecordingGraphicsDevice::Clear(flags, color, depth, stencil);
    }
    void DrawBuffers(DeviceBuffer* const* buffers, int32_t streamCount, const DeviceVertexStream* streams,
                     int32_t rangeCount, const DeviceDrawRange* ranges, const VertexChannelLayout* layout,
                     int32_t flags) override
    {
        // One event per range, named by its first vertex. That is enough to tell which pass of a
        // six-sided sky was drawn.
        for (int32_t i = 0; i < rangeCount; ++i)
            events.push_back("Draw " + std::to_string(ranges[i].firstVertex));
        RecordingGraphicsDevice::DrawBuffers(buffers, streamCount, streams, rangeCount, ranges, layout,
                                             flags);
    }
    bool ReadPixels(intptr_t a, intptr_t b, intptr_t c, intptr_t d, intptr_t e) override
    {
        events.push_back("Read");
        RecordingGraphicsDevice::ReadPixels(a, b, c, d, e);
        // Counts from 1, so failAt = 3 fails the third read-back, and the initial -1 is never
        // reached. A failing read returns before it touches the image or notes a format.
        if (++reads == failAt)
            return false;
        // Red at full in the first row the device hands back, nothing elsewhere.
        const auto* image = reinterpret_cast<const ImageRef*>(a);
        readFormats.push_back(image->GetFormat());
        // Both layouts put alpha first and red second. The float format takes 16 bytes a texel and
        // the other branch 4, so the row offset is scaled by the size of the texel written.
        const bool floats = image->GetFormat() == kTexFormatA32R32G32B32F;
        for (int32_t y = 0; y < image->GetHeight(); ++y)
        {
            uint8_t* row = image->GetRowPtr(y);
            for (int32_t x = 0; x < image->GetWidth(); ++x)
            {
                const float red = y == 0 ? 1.0f : 0.0f;
                if (floats)
                {
                    const float texel[4] = {1.0f, red, 0.0f, 0.0f};
                    std::memcpy(row + size_t(x) * sizeof(texel), texel, sizeof(texel));
                }
                else
                {
                    const uint8_t texel[4] = {255, uint8_t(red * 255.0f), 0, 0};
                    std::memcpy(row + size_t(x) * sizeof(texel), texel, sizeof(texel));
                }
            }
        }
        return true;
    }

    std::vector<std::string> events;
    std::vector<Matrix4x4> views;
    // Identity until something is set, so a capture that saves the caller's state first reads
    // valid values.
    Matrix4x4 view = Matrix4x4().SetIdentity();
    Matrix4x4 projection = Matrix4x4().SetIdentity();
    RectInt viewport{0, 0, 1, 1};
    std::vector<int32_t> colourFormats;
    std::vector<int32_t> readFormats;
    // Runs on across captures; a test that wants a certain face to fail sets it back to 0 first.
    int32_t reads = 0;
    int32_t failAt = -1;
};

// Runs captures against the recording device with the settings, global shader state and render
// texture pool they need. The passes and shader ids of each sky are remembered so that tear-down
// can release them.
class LightingSkyCubeCallsTest : public MaterialTest
{
protected:
    void SetUp() override
    {
        MaterialTest::SetUp();
        SetManager(kApplicationSettingsSlot, &settings);
        settings.colorSpace = 1;
        ShaderGlobalState::Create();
        CreateRenderTexturePool();
        // The same device is installed as the main and the thread device, so calls made through
        // either end up in one event list.
        SetMainGraphicsDevice(&device);
        SetThreadGraphicsDevice(&device);
        // The capabilities are global to the process, so the entries that the tests change are
        // saved here and put back in tear-down.
        GraphicsCaps& caps = GetGraphicsCaps();
        savedHalfFloat = caps.renderTextureFormatSupported[kHalfFloatFormat];
        savedDefault = caps.renderTextureFormatSupported[0];
        savedConventions = caps.usesOpenGLConventions;
        // Format 0 is what a capture falls back to without half float, so it is always on; each
        // test chooses the half float entry itself.
        caps.renderTextureFormatSupported[0] = true;
    }
    void TearDown() override
    {
        GraphicsCaps& caps = GetGraphicsCaps();
        caps.renderTextureFormatSupported[kHalfFloatFormat] = savedHalfFloat;
        caps.renderTextureFormatSupported[0] = savedDefault;
        caps.usesOpenGLConventions = savedConventions;
        // The pool goes while the device is still installed, since its targets were made on that
        // device.
        if (RenderTexturePool* pool = GetRenderTexturePool())
        {
            pool->DestroyAll();
            DeleteRenderTexturePool();
        }
        // Gives up the reference that SkyOfPasses took on each pass.
        for (ShaderPass* pass : passes)
            pass->Release();
        passes.clear();
        for (InstanceId id : passShaders)
            RemoveShaderPasses(id);
        ForgetShaderInMaterialsNow(nullptr);
        ReleaseSkyBuffers();
        SetThreadGraphicsDevice(nullptr);
        SetMainGraphicsDevice(nullptr);
        ShaderGlobalState::Destroy();
        SetManager(kApplicationSettingsSlot, nullptr);
        MaterialTest::TearDown();
    }
    // A sky whose passes each draw with a vertex and a fragment program.
    Material* SkyOfPasses(int count)
    {
        Shader* shader = PropertyShader("CapturedSky");
        passShaders.push_back(shader->GetInstanceId());
        SubShader* sub = shader->GetRuntimeShader()->GetSubShaders()[0];
        // Empties the sub-shader first, so the sky has exactly the requested number of passes.
        // That number matters: six passes are drawn one per face, another count is drawn whole on
        // each face.
        while (!sub->passes.empty())
            sub->RemovePassAt(0);
        for (int i = 0; i < count; ++i)
        {
            auto* pass = NewTagged<ShaderPass>(kShaderPassCategory);
            pass->SetRenderState(StoredRenderState{}, pass->GetPropertyIds());
            AttachTestPrograms(*pass, shader, "CapturedSky");
            // The fixture's own reference, which keeps the pass alive until tear-down whatever the
            // sub-shader does with it.
            pass->AddReference();
            passes.push_back(pass);
            sub->AppendPass(pass);
        }
        return MakeMaterial(shader);
    }
    std::vector<float> Cube() const
    {
        // The byte size is turned into a count of floats. The fill of -1 is a value the device
        // never hands back, so a texel the capture left unwritten fails the comparison with 0 or
        // 1.
        return std::vector<float>(size_t(EnvironmentCubeBytes(n)) / sizeof(float), -1.0f);
    }
    // Red of texel (x, y) of a face.
    float Red(const std::vector<float>& cube, int32_t face, int32_t y) const
    {
        // Faces follow one another, each row by row, and the first texel stands for its row
        // because the device marks whole rows alike. Face 2, row 3 with n = 4 starts at texel 2 *
        // 16 + 3 * 4 = 44.
        return cube[(size_t(face) * n * n + size_t(y) * n) * kEnvironmentTexelFloats];
    }

    static constexpr int32_t kHalfFloatFormat = 2;
    static constexpr int32_t n = 4;
    // The manager slot holds the address of this member, so tear-down has to empty the slot before
    // the fixture goes.
    ApplicationSettings settings;
    SkyCaptureDevice device;
    bool savedHalfFloat = false;
    bool savedDefault = false;
    bool savedConventions = false;
    std::vector<ShaderPass*> passes;
    std::vector<InstanceId> passShaders;
};

TEST_F(LightingSkyCubeCallsTest, EachFaceIsViewedClearedDrawnAndReadInOrderInsideOneFrame)
{
    GetGraphicsCaps().renderTextureFormatSupported[kHalfFloatFormat] = true;
    Material* sky = SkyOfPasses(6);
    std::vector<float> cube = Cube();
    // Starts as the opposite of the expected answer, so a capture that never writes it fails the
    // check.
    bool usedFloat = false;
    ASSERT_TRUE(RenderSkyCube(sky, n, cube.data(), 1.0f, &usedFloat));
    EXPECT_TRUE(usedFloat);
    // A single entry means that one colour surface served all six faces.
    EXPECT_EQ(device.colourFormats, (std::vector<int32_t>{kHalfFloatFormat}));

    // A six-sided sky draws the pass {2, 3, 4, 5, 0, 1}[face] of each face.
    std::vector<std::string> expected = {"BeginFrame", "Orientation on"};
    // Each pass draws six vertices, so its first vertex is 6 times its index: face 0 draws pass 2
    // and gives "Draw 12", face 4 draws pass 0 and gives "Draw 0". With the two events before and
    // the two after, the list holds 2 + 6 * 3 + 2 = 22.
    for (int32_t pass : {2, 3, 4, 5, 0, 1})
        for (const std::string& event : {std::string("Clear 7 0.000000 1.000000 0"),
                                         "Draw " + std::to_string(6 * pass), std::string("Read")})
            expected.push_back(event);
    expected.push_back("Orientation off");
    expected.push_back("EndFrame");
    EXPECT_EQ(device.events, expected);

    // One view per face from the look-up table, then the caller's view back.
    ASSERT_GE(device.views.size(), 6u);
    // Just the first six views belong to the faces; whatever follows is the restoring of the
    // caller's view. The three axes of a face become the rows of its matrix.
    for (int32_t face = 0; face < 6; ++face)
    {
        const SkyCubeFace& axes = GetSkyCubeFace(face);
        Matrix4x4 view;
        view.SetRows(axes.a, axes.b, axes.c);
        for (int i = 0; i < 16; ++i)
            ASSERT_EQ(device.views[size_t(face)][i], view[i]) << "face " << face << " element " << i;
    }
    EXPECT_EQ(GetRenderTexturePool()->GetInUseCount(), 0u) << "the target went back to the pool";
    // One free target and none in use: the capture took a single target and gave it back.
    EXPECT_EQ(GetRenderTexturePool()->GetFreeCount(), 1u);
}

TEST_F(LightingSkyCubeCallsTest, TheTargetFollowsTheCapabilitiesAndTheImageIsFlippedUnlessTopDown)
{
    Material* sky = SkyOfPasses(1);
    struct Case
    {
        bool halfFloat;
        bool openGLConventions;
        int32_t colourFormat;
        int32_t readFormat;
        // The row of the cube in which the device's marked first row must turn up. It is n - 1 = 3
        // where the image is flipped and 0 under OpenGL conventions, where it is kept as read.
        int32_t markedRow;
    };
    for (const Case c :
         {Case{true, false, kHalfFloatFormat, kTexFormatA32R32G32B32F, n - 1},
          Case{false, false, 0, kTexFormatA8R8G8B8, n - 1}, Case{false, true, 0, kTexFormatA8R8G8B8, 0}})
    {
        // Without this the target left by the case before could be reused, notably between the two
        // format 0 cases, and no surface creation would be noted.
        GetRenderTexturePool()->DestroyAll();
        GraphicsCaps& caps = GetGraphicsCaps();
        caps.renderTextureFormatSupported[kHalfFloatFormat] = c.halfFloat;
        caps.usesOpenGLConventions = c.openGLConventions;
        device.colourFormats.clear();
        device.readFormats.clear();
        device.events.clear();
        std::vector<float> cube = Cube();
        // Again the opposite of the expected answer, this time for each case.
        bool usedFloat = !c.halfFloat;
        ASSERT_TRUE(RenderSkyCube(sky, n, cube.data(), 1.0f, &usedFloat));
        EXPECT_EQ(usedFloat, c.halfFloat);
        ASSERT_FALSE(device.colourFormats.empty());
        EXPECT_EQ(device.colourFormats.front(), c.colourFormat);
        // Six read-backs, all in the one format that goes with the target: floats for half float,
        // bytes for format 0.
        EXPECT_EQ(device.readFormats, std::vector<int32_t>(6, c.readFormat));
        // A sky of another pass count draws whole, once per face.
        EXPECT_EQ(std::count(device.events.begin(), device.events.end(), "Draw 0"), 6);
        // Every row is checked, not just the marked one, so a flip that copied a row twice or left
        // one out is caught too.
        for (int32_t face = 0; face < 6; ++face)
            for (int32_t y = 0; y < n; ++y)
                ASSERT_NEAR(Red(cube, face, y), y == c.markedRow ? 1.0f : 0.0f, 1e-6f)
                    << "face " << face << " row " << y << (c.openGLConventions ? " bottom-up" : " top-down");
    }
}

TEST_F(LightingSkyCubeCallsTest, ACallerFrameIsLeftOpenAndAFailedReadBackEndsTheCaptureWithItsStateRestored)
{
    Material* sky = SkyOfPasses(1);
    Matrix4x4 view;
    view.SetIdentity();
    // The view, projection and viewport all differ from the device's starting values, so resetting
    // to defaults would not pass for restoring.
    view[12] = 3.0f;
    Matrix4x4 projection;
    projection.SetPerspective(60.0f, 1.5f, 0.3f, 100.0f);
    const RectInt viewport{1, 2, 30, 20};
    // Opened by the caller, so the capture must neither open a frame of its own nor close this
    // one.
    device.BeginFrame();
    device.SetViewMatrix(view);
    device.SetProjectionMatrix(projection);
    device.SetViewport(viewport);
    // Compares through the device's getters, which answer with the last values set, so it sees
    // what the capture left behind.
    const auto expectCallerState = [&](const char* when)
    {
        for (int i = 0; i < 16; ++i)
        {
            EXPECT_EQ(device.GetViewMatrix()[i], view[i]) << when << " " << i;
            EXPECT_EQ(device.GetProjectionMatrix()[i], projection[i]) << when << " " << i;
        }
        RectInt now{};
        device.GetViewport(now);
        EXPECT_TRUE(now.x == viewport.x && now.y == viewport.y && now.width == viewport.width &&
                    now.height == viewport.height)
            << when;
    };
    // Drops the caller's own BeginFrame from the list, so the counts of zero below speak for the
    // capture alone.
    device.events.clear();
    std::vector<float> cube = Cube();
    ASSERT_TRUE(RenderSkyCube(sky, n, cube.data(), 1.0f));
    EXPECT_EQ(std::count(device.events.begin(), device.events.end(), "BeginFrame"), 0);
    EXPECT_EQ(std::count(device.events.begin(), device.events.end(), "EndFrame"), 0);
    EXPECT_TRUE(device.IsInsideFrame());
    expectCallerState("after a capture");
    // Closes the caller's frame, so that the next capture has to open and close its own.
    device.EndFrame();

    // The third face's read-back fails: no more faces, the capture says so.
    device.events.clear();
    // The first capture left the count at 6, from which the third read-back would never be
    // reached.
    device.reads = 0;
    device.failAt = 3;
    EXPECT_FALSE(RenderSkyCube(sky, n, cube.data(), 1.0f));
    EXPECT_EQ(std::count(device.events.begin(), device.events.end(), "Read"), 3);
    ASSERT_GE(device.events.size(), 3u);
    // The clean-up still runs after the failure and in the usual order: orientation first, then
    // the frame.
    EXPECT_EQ(device.events[device.events.size() - 2], "Orientation off");
    EXPECT_EQ(device.events.back(), "EndFrame");
    expectCallerState("after a failed capture");
    // The target goes back to the pool on the failing path as well.
    EXPECT_EQ(GetRenderTexturePool()->GetInUseCount(), 0u);
    EXPECT_FALSE(device.IsInsideFrame());
}
} // namespace
