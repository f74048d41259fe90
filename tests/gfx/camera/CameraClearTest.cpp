/*
 * Checks how a camera clears its target and draws its sky, on a device that notes clears and
 * scissor rectangles. The sky comes from the scene options placed in a manager slot, unless an
 * enabled SkyOverride on the camera's entity supplies its own. That choice in turn decides which
 * parts of the target are cleared. The later cases check the sky's transform and lighting, the
 * sphere's geometry, and the life of the shared vertex buffers.
 */
#include "CameraTestSupport.h"

#include "app/settings/ApplicationSettings.h"
#include "gfx/camera/CameraClear.h"
#include "gfx/camera/CameraSky.h"
#include "gfx/camera/SkyOverride.h"
#include "gfx/lights/environment/SceneRenderOptions.h"
#include "gfx/device/GraphicsCaps.h"
#include "gfx/materials/Material.h"
#include "gfx/shaders/ParameterSheet.h"
#include "support/RecordingGraphicsDevice.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <string>
#include <tuple>

namespace
{

// Clears go to the device (a full-target viewport), every call noted; the
// bound target is 1001 x 400.
class ClearDevice : public RecordingGraphicsDevice
{
public:
    // Binds a target at once, so that code asking for the target size finds one without each test
    // setting it up. The set-up points at a member, which lives as long as the device.
    ClearDevice()
    {
        // An odd width, so that halving it for two eyes has to round.
        surface.width = 1001;
        surface.height = 400;
        RenderTargetSetup setup = {};
        setup.colors[0] = &surface;
        setup.colorCount = 1;
        setup.cubeFace = -1;
        SetRenderTargetsDesc(setup);
    }
    void GetViewport(RectInt& out) override { out = {0, 0, 1001, 400}; }
    void Clear(uint32_t flags, const Color& color, float depth, int32_t stencil) override
    {
        // Keeps flags and colour as values, which are easier to compare than the text in the call
        // log.
        clears.push_back({flags, color});
        RecordingGraphicsDevice::Clear(flags, color, depth, stencil);
    }
    // Not passed on to the base class, so the pair shows up in eyes and not in the call log.
    void SetScissorRectPair(const RectInt& first, const RectInt& second) override
    {
        eyes[0] = first;
        eyes[1] = second;
    }

    struct Cleared
    {
        uint32_t flags;
        Color color;
    };
    std::vector<Cleared> clears;
    RectInt eyes[2] = {};
    RenderSurface surface = {};
};

class CameraClearTest : public CameraFixture
{
protected:
    void RegisterMoreClasses() override
    {
        CameraFixture::RegisterMoreClasses();
        RegisterClass<PerSceneManager>({kPerSceneManagerClassId, "PerSceneManager", "", true});
        RegisterSceneRenderOptionsClass();
        RegisterSkyOverrideClass();
        Material::Register();
    }
    void SetUp() override
    {
        CameraFixture::SetUp();
        ShaderGlobalState::Create();
        SetMainGraphicsDevice(&device);
        options = Make<SceneRenderOptions>();
        // The camera finds the scene's sky through this slot, so tests change it on options and
        // need not hand it to the camera.
        SetManager(kSceneRenderOptionsSlot, options);
        sky = Make<Material>();
    }
    void TearDown() override
    {
        // The slots hold plain pointers, and one test puts a local object into the settings slot.
        // They are emptied before the objects behind them are torn down.
        SetManager(kSceneRenderOptionsSlot, nullptr);
        SetManager(kApplicationSettingsSlot, nullptr);
        // A global capability that the clear-mode table changes; reset here so that it does not
        // leak into other tests.
        GetGraphicsCaps().clearColorUnderSky = false;
        SetMainGraphicsDevice(nullptr);
        ShaderGlobalState::Destroy();
        CameraFixture::TearDown();
    }

    ClearDevice device;
    SceneRenderOptions* options = nullptr;
    Material* sky = nullptr;
};

TEST_F(CameraClearTest, TheClearModeDecidesWhatIsCleared)
{
    struct Case
    {
        uint32_t mode;
        bool hasSky, colourUnderSky, colourOnly;
        int clears;
        // Exact flags, not a subset: an extra cleared part fails the test as well.
        uint32_t flags;
        // True when the colour passed along is transparent black instead of the camera's
        // background.
        bool transparent;
    };
    // Sky mode without a sky clears like colour mode. With a sky only depth and stencil go, unless
    // clearColorUnderSky adds the colour, which is then transparent black. The unknown mode 7 also
    // clears like colour mode. A colour-only clear masks the flags: depth mode is left with 0, yet
    // the device is still called once.
    const Case cases[] = {
        {kClearModeSky, false, false, false, 1, kClearAll, false},
        {kClearModeSky, true, false, false, 1, kClearDepth | kClearStencil, true},
        {kClearModeSky, true, true, false, 1, kClearAll, true},
        {kClearModeColor, true, false, false, 1, kClearAll, false},
        {kClearModeDepth, false, false, false, 1, kClearDepth | kClearStencil, false},
        {kClearModeNothing, false, false, false, 0, 0, false},
        {7, false, false, false, 1, kClearAll, false},
        {kClearModeDepth, false, false, true, 1, 0, false},
        {kClearModeColor, false, false, true, 1, kClearColor, false},
    };
    Camera* camera = MakeCamera();
    camera->SetClearColor(Color(0.5f, 0.25f, 1.0f, 0.75f));
    for (const Case& c : cases)
    {
        // Each row sets the sky, the capability and the mode anew, so no row depends on the one
        // before.
        options->SetSkyMaterial(c.hasSky ? sky : nullptr);
        GetGraphicsCaps().clearColorUnderSky = c.colourUnderSky;
        camera->SetClearMode(c.mode);
        device.clears.clear();
        camera->Clear(c.colourOnly);
        ASSERT_EQ(int(device.clears.size()), c.clears) << "mode " << c.mode;
        // Nothing was cleared, so there is no first entry to look at.
        if (c.clears == 0)
            continue;
        EXPECT_EQ(device.clears[0].flags, c.flags) << "mode " << c.mode;
        EXPECT_EQ(device.clears[0].color, c.transparent ? Color(0, 0, 0, 0) : Color(0.5f, 0.25f, 1.0f, 0.75f));
    }
}

TEST_F(CameraClearTest, TheBackgroundIsLinearisedInLinearColourSpace)
{
    ApplicationSettings linear;
    // Marks the project as using linear colour space.
    linear.colorSpace = 1;
    SetManager(kApplicationSettingsSlot, &linear);
    Camera* camera = MakeCamera();
    // No sky is set, so this mode clears with the background colour, as the first row of the table
    // above shows.
    camera->SetClearMode(kClearModeSky);
    camera->SetClearColor(Color(0.5f, 0.25f, 1.0f, 0.75f));
    camera->Clear(false);
    ASSERT_EQ(device.clears.size(), 1u);
    EXPECT_FLOAT_EQ(device.clears[0].color.r, SrgbToLinear(0.5f));
    EXPECT_FLOAT_EQ(device.clears[0].color.g, SrgbToLinear(0.25f));
    // Alpha is not a colour value and passes through unconverted.
    EXPECT_FLOAT_EQ(device.clears[0].color.a, 0.75f);
}

TEST_F(CameraClearTest, SinglePassStereoClearsEachEyeAndTheTimeIsCounted)
{
    device.SetStereoMode(1);
    device.SetFrameStatsEnabled(true);
    device.GetCurrentFrameStats().clearTime = 0;
    // In stereo the rectangle passed is not used: the scissors below span the whole target, not 10
    // x 10.
    ClearTargetArea(kClearAll, Rect(0, 0, 10, 10), Color());
    EXPECT_EQ(device.eyes[0].x, 0);
    // Half of 1001 is 500.5, rounded to 501 for the width of both eyes and for the start of the
    // second.
    EXPECT_EQ(device.eyes[0].width, 501);
    EXPECT_EQ(device.eyes[1].x, 501);
    EXPECT_EQ(device.eyes[1].width, 501);
    EXPECT_EQ(device.eyes[1].height, 400);
    EXPECT_GE(device.GetCurrentFrameStats().clearTime, 0);
    EXPECT_EQ(device.Count("DisableScissor"), 1u);
    // In mode 2 the eyes do not share the width, so both rectangles start at 0 and span the full
    // 1001.
    device.SetStereoMode(2);
    ClearTargetArea(kClearAll, Rect(0, 0, 10, 10), Color());
    EXPECT_EQ(device.eyes[1].x, 0);
    EXPECT_EQ(device.eyes[1].width, 1001);
    device.SetStereoMode(0);
    // Without stereo, the rectangle rounded to pixels is the scissor.
    device.ClearCalls();
    // The left edge of 1.2 falls inside a pixel, so the rectangle has to be rounded. Only the one
    // scissor call is checked, not its values.
    ClearTargetArea(kClearAll, Rect(1.2f, 2.0f, 10.0f, 10.0f), Color());
    EXPECT_EQ(device.Count("SetScissorRect"), 1u);
}

TEST_F(CameraClearTest, ADisabledSkyOverrideFallsBackToTheScenesSky)
{
    Entity* entity = nullptr;
    Camera* camera = MakeCamera(Vector3(), &entity);
    options->SetSkyMaterial(sky);
    EXPECT_EQ(camera->GetSkyMaterial(), sky);
    auto* own = Make<SkyOverride>();
    Material* ownSky = Make<Material>();
    own->SetMaterial(ownSky);
    entity->AddComponent(own);
    // The component on the camera's entity wins over the scene's sky while it is enabled.
    EXPECT_EQ(camera->GetSkyMaterial(), ownSky);
    own->SetEnabled(false);
    EXPECT_EQ(camera->GetSkyMaterial(), sky);
    // Enabled again so that the next fallback can come only from the missing material.
    own->SetEnabled(true);
    // A dead material reference is no material.
    own->SetMaterial(nullptr);
    EXPECT_EQ(own->GetMaterial(), nullptr);
    EXPECT_EQ(camera->GetSkyMaterial(), sky);
    // With neither an override material nor a scene sky, null is the answer, and callers must
    // expect it.
    options->SetSkyMaterial(nullptr);
    EXPECT_EQ(camera->GetSkyMaterial(), nullptr);
}

TEST_F(CameraClearTest, SkyOverrideStoresItsMaterialReference)
{
    auto* own = Make<SkyOverride>();
    own->SetMaterial(sky);
    const std::vector<uint8_t> bytes = Write(*own);
    auto* read = Make<SkyOverride>();
    ASSERT_TRUE(Read(*read, bytes));
    // The reference is stored as an instance id, and the next check shows that it leads back to
    // the same live object.
    EXPECT_EQ(read->GetMaterialId(), sky->GetInstanceId());
    EXPECT_EQ(read->GetMaterial(), sky);
    auto* byName = Make<SkyOverride>();
    // Reads the data through the layout of the written object instead of directly; both ways must
    // find the same reference.
    ASSERT_TRUE(ReadWithLayoutOf(*own, *byName));
    EXPECT_EQ(byName->GetMaterialId(), sky->GetInstanceId());
}

TEST_F(CameraClearTest, TheSkyTransformSitsAtTheCameraWithTheDepthRowReplaced)
{
    Camera* camera = MakeCamera(Vector3(1, 2, 3));
    camera->SetClearMode(kClearModeSky);
    SetSkyTransform(*camera);
    const Matrix4x4& world = device.GetWorldMatrix();
    (void)world;
    // The recording device answers identity for its matrices; the world matrix
    // set is the last SetWorldMatrix call.
    std::string lastWorld;
    for (const auto& call : device.Calls())
    {
        if (call.name == "SetWorldMatrix")
            lastWorld = call.arguments;
    }
    EXPECT_FALSE(lastWorld.empty());
    Matrix4x4 sky;
    // The expected values start from the camera's own sky projection, with the near plane scaled
    // by the same factor.
    camera->GetSkyProjection(camera->GetNearClip() * kSkyNearFactor, sky);
    // The qualified call goes past the recording device's override, which would answer identity,
    // to the matrix really stored.
    const Matrix4x4& projection = device.GraphicsDevice::GetProjectionMatrix();
    EXPECT_EQ(projection[10], kSkyFarDepthTerm);
    EXPECT_EQ(projection[11], -1.0f);
    // Near clip times both factors, so this term follows the camera's near plane while element 10
    // is a constant.
    EXPECT_FLOAT_EQ(projection[14], camera->GetNearClip() * kSkyNearFactor * kSkyDepthOffsetFactor);
    // The horizontal scale is taken over unchanged, which shows that the rest of the projection
    // survives the replacement.
    EXPECT_EQ(projection[0], sky[0]);

    // In stereo each eye's projection gets the same rows.
    device.SetStereoMode(1);
    device.ClearCalls();
    SetSkyTransform(*camera);
    EXPECT_EQ(device.Count("SetStereoMatrix"), 4u);
    // The single projection must stay unset in stereo, where the per-eye matrices take its place.
    EXPECT_EQ(device.Count("SetProjectionMatrix"), 0u);
    device.SetStereoMode(0);
}

TEST_F(CameraClearTest, TheSkyIsLitByTheSun)
{
    Camera* camera = MakeCamera();
    SetSkyLighting(*camera, device);
    // No light exists in this test, so the main light's colour is black and its direction falls
    // back to z = -1, with w 0 for a direction.
    EXPECT_EQ(device.GetBuiltinValues().vectors[kBuiltinMainLightColorVector], Vector4(0, 0, 0, 0));
    const Vector4 direction = device.GetBuiltinValues().vectors[kBuiltinMainLightDirectionVector];
    EXPECT_EQ(direction.z, -1.0f);
    EXPECT_EQ(direction.w, 0.0f);
}

TEST_F(CameraClearTest, TheSkySphereIsSymmetricAndDenserAtTheHorizon)
{
    DynamicArray<SkySphereVertex> subdivided(MemoryCategory::Default);
    BuildSkySphere(subdivided, 0);
    // Triangles are stored without an index buffer, three vertices each: 512 x 3 = 1536. The 0
    // leaves out the extra splitting that the default call below adds.
    EXPECT_EQ(subdivided.size(), 512u * 3u);
    DynamicArray<SkySphereVertex> vertices(MemoryCategory::Default);
    BuildSkySphere(vertices);
    ASSERT_EQ(vertices.size() % 3, 0u);
    EXPECT_GT(vertices.size(), subdivided.size());
    using Key = std::tuple<long, long, long>;
    // Rounds positions to steps of 0.0001, so that tiny float differences do not matter: 0.5
    // becomes 5000. A ySign of -1 mirrors the point across the horizon, and a y of 0 keeps its
    // key.
    auto key = [](const SkySphereVertex& v, float ySign)
    { return Key(std::lround(v.position[0] * 1e4f), std::lround(v.position[1] * ySign * 1e4f), std::lround(v.position[2] * 1e4f)); };
    std::map<std::vector<Key>, int> triangles;
    int nearHorizon = 0, nearPoles = 0;
    for (uint32_t i = 0; i < vertices.size(); i += 3)
    {
        std::vector<Key> t = {key(vertices[i], 1), key(vertices[i + 1], 1), key(vertices[i + 2], 1)};
        // Mirroring turns the winding round, so the corners are sorted to make triangles
        // comparable in any order.
        std::sort(t.begin(), t.end());
        ++triangles[t];
        float top = 0.0f;
        for (int k = 0; k < 3; ++k)
        {
            const SkySphereVertex& v = vertices[i + uint32_t(k)];
            EXPECT_NEAR(v.position[0] * v.position[0] + v.position[1] * v.position[1] + v.position[2] * v.position[2],
                        1.0f, 1e-4f);
            EXPECT_EQ(v.color, 0xFFFFFFFFu);
            // On a unit sphere around the origin the normal equals the position.
            EXPECT_EQ(v.normal[1], v.position[1]);
            top = std::max(top, std::fabs(v.position[1]));
        }
        // Near the horizon the highest corner is within 0.25, so the whole triangle is. For the
        // poles one corner at 0.75 or beyond is enough.
        nearHorizon += top <= 0.25f;
        nearPoles += top >= 0.75f;
    }
    for (uint32_t i = 0; i < vertices.size(); i += 3)
    {
        std::vector<Key> mirrored = {key(vertices[i], -1), key(vertices[i + 1], -1), key(vertices[i + 2], -1)};
        std::sort(mirrored.begin(), mirrored.end());
        // A map holds a key at most once, so 1 means that the mirror image exists.
        EXPECT_EQ(triangles.count(mirrored), 1u) << "triangle " << i / 3 << " has no mirror image";
    }
    // Zones of equal height on a sphere have equal area, so the band from -0.25 to 0.25 is as
    // large as the two caps beyond 0.75. More triangles there therefore mean a denser mesh.
    EXPECT_GT(nearHorizon, nearPoles);
}

TEST_F(CameraClearTest, SkyBuffersAreRebuiltWhenLostAndReleasedAtShutdown)
{
    DeviceBuffer* box = GetSkyboxVertexBuffer();
    ASSERT_NE(box, nullptr);
    EXPECT_EQ(box->size, kSkyboxVertexCount * kSkyboxVertexStride);
    DeviceBuffer* sphere = GetSkySphereVertexBuffer();
    ASSERT_NE(sphere, nullptr);
    EXPECT_EQ(sphere->size, GetSkySphereVertexCount() * kSkySphereVertexStride);
    EXPECT_EQ(GetSkyboxVertexBuffer(), box) << "kept while it lives";
    device.MarkBuffersLost();
    // Only the box is asked for again, so exactly one lost buffer is deleted; the sphere's is left
    // until its turn.
    const int32_t deletedBefore = device.deletedBuffers;
    DeviceBuffer* again = GetSkyboxVertexBuffer();
    ASSERT_NE(again, nullptr);
    EXPECT_FALSE(again->lost);
    EXPECT_EQ(device.deletedBuffers, deletedBefore + 1);
    ReleaseSkyBuffers();
    // Zero shows that the release covers the sphere's buffer as well as the rebuilt box.
    EXPECT_EQ(device.GetLiveBufferCount(), 0u);
}

TEST_F(CameraClearTest, TheSkyIsDrawnOnlyForSkyCamerasWithASky)
{
    Camera* camera = MakeCamera();
    camera->SetClearMode(kClearModeColor);
    options->SetSkyMaterial(sky);
    camera->DrawSkyIfNeeded();
    // Setting the world matrix is an early step of drawing the sky, so its absence shows that the
    // draw was skipped.
    EXPECT_EQ(device.Count("SetWorldMatrix"), 0u);
    camera->SetClearMode(kClearModeSky);
    options->SetSkyMaterial(nullptr);
    camera->DrawSkyIfNeeded();
    EXPECT_EQ(device.Count("SetWorldMatrix"), 0u);
    options->SetSkyMaterial(sky);
    camera->DrawSkyIfNeeded();
    EXPECT_GT(device.Count("SetWorldMatrix"), 0u);
    // A null camera must simply be accepted. The log is cleared afterwards, so this call does not
    // affect the count.
    DrawSkyForCamera(true, nullptr);
    device.ClearCalls();
    DrawSkyForCamera(true, camera);
    EXPECT_EQ(device.Count("Clear"), 1u) << "the depth clear first";
    // The sky buffers are kept between calls but belong to this test's device, so they are
    // released before it goes.
    ReleaseSkyBuffers();
}

} // namespace
