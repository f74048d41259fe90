// The billboard atlas on the recording device: its layout, its render texture
// and capture camera, when it re-renders and what each re-render draws.

#include "TreeTestSupport.h"

#include "app/SharedOperations.h"
#include "app/settings/ApplicationSettings.h"
#include "gfx/camera/Camera.h"
#include "gfx/rendertextures/RenderTexture.h"
#include "gfx/rendertextures/RenderTexturePool.h"
#include "gfx/shaders/ParameterSheet.h"
#include "gfx/view/CameraManager.h"
#include "math/Quaternion.h"
#include "object/ManagerTable.h"
#include "resources/objects/ComponentCreation.h"
#include "support/FixedDisplay.h"
#include "support/RecordingGraphicsDevice.h"
#include "terrain/TreeBillboardAtlas.h"

#include <cmath>

namespace
{

// The layout computations are checked on plain numbers first; then an atlas is driven by a viewer
// camera on a device that records its calls. The fixture prepares two mesh prototypes of the same
// size and a viewer. The tests turn the viewer, call Update and count the recorded Clear calls to
// learn whether the pictures were drawn again. Managers, device pointers and a format flag are
// global, so SetUp installs them and TearDown clears or restores them.
std::vector<TreePrototypeData> WithAspects(std::initializer_list<float> aspects)
{
    std::vector<TreePrototypeData> prototypes(aspects.size());
    size_t i = 0;
    for (float aspect : aspects)
        prototypes[i++].aspect = aspect;
    return prototypes;
}

TEST(TreeAtlasLayout, RectanglesSitSideBySideInsetByATexel)
{
    DynamicArray<Vector4> rects(MemoryCategory::Default);
    // Each picture takes 256 times its aspect plus one texel, and an aspect above 1 counts as 1:
    // 129 + 257 + 257 = 643. The nearest power of two is 512, the width of the texture.
    ASSERT_EQ(ComputeTreeAtlasLayout(WithAspects({0.5f, 1.0f, 2.0f}), rects), 512);
    ASSERT_EQ(rects.size(), 3u);
    const float starts[3] = {0.0f, 128.0f / 643.0f, 384.0f / 643.0f};
    const float widths[3] = {128.0f / 643.0f, 256.0f / 643.0f, 256.0f / 643.0f};
    for (uint32_t i = 0; i < 3; ++i)
    {
        // Positions are fractions of the sum, 643, while the inset is one texel of the real width,
        // 512. Picture 1 thus starts at 128/643 + 1/512, and its width loses two texels, one for
        // each side.
        EXPECT_FLOAT_EQ(rects[i].x, starts[i] + 1.0f / 512.0f) << i;
        EXPECT_FLOAT_EQ(rects[i].z, widths[i] - 2.0f / 512.0f) << i;
        EXPECT_EQ(rects[i].y, 0.0f);
        EXPECT_EQ(rects[i].w, 1.0f);
    }
    std::vector<TreePrototypeData> twenty(20);
    // Twenty pictures of full width would need 20 x 257 = 5140, whose nearest power of two is
    // 4096; the expected width is 2048 all the same. The array is reused, so its old three entries
    // must be replaced, not added to.
    EXPECT_EQ(ComputeTreeAtlasLayout(twenty, rects), 2048);
    EXPECT_EQ(rects.size(), 20u);
    // No prototypes: no atlas, and nothing divided by a zero sum.
    EXPECT_EQ(ComputeTreeAtlasLayout({}, rects), 0);
    EXPECT_TRUE(rects.empty());

    struct Case
    {
        // A value halfway between two powers goes up: 768 gives 1024 and 3 gives 4, while 767
        // still gives 512. Zero gives 1.
        int32_t value, nearest;
    } const cases[] = {{643, 512}, {768, 1024}, {767, 512}, {5140, 4096}, {256, 256}, {1, 1}, {0, 1}, {3, 4}};
    for (const Case& c : cases)
        EXPECT_EQ(NearestPowerOfTwo(c.value), c.nearest) << c.value;
}

TEST(TreeAtlasLayout, ViewTermsTakeHighPitchesAsNegativeAndFadeSmoothly)
{
    constexpr float kDegree = 3.14159265f / 180.0f;
    float angle = 0, fade = 0, angleNegative = 0, fadeNegative = 0;
    // 350 degrees is the same pitch as -10, so both calls must agree; the angle term is 1 - cos(10
    // degrees), about 0.015, and does not depend on the sign.
    ComputeAtlasViewTerms(350.0f * kDegree, angle, fade);
    ComputeAtlasViewTerms(-10.0f * kDegree, angleNegative, fadeNegative);
    EXPECT_NEAR(angle, 1.0f - std::cos(10.0f * kDegree), 1e-5f);
    EXPECT_NEAR(angle, angleNegative, 1e-6f);
    EXPECT_NEAR(fade, fadeNegative, 1e-5f);
    // Level views lie in the dead zone and take the small fallback; the fade
    // grows with the pitch and reaches 1 for steep views.
    float level = 0, steep = 0;
    ComputeAtlasViewTerms(0.0f, angle, level);
    EXPECT_EQ(angle, 0.0f);
    EXPECT_GT(level, 0.0f);
    EXPECT_LT(level, fade);
    ComputeAtlasViewTerms(80.0f * kDegree, angle, steep);
    EXPECT_FLOAT_EQ(steep, 1.0f);
    EXPECT_GT(steep, fade);
}

class TreeBillboardAtlasTest : public TreeTest
{
protected:
    void SetUp() override
    {
        TreeTest::SetUp();
        // The recording device makes render textures of the first format.
        m_SavedFormatSupport = GetGraphicsCaps().renderTextureFormatSupported[0];
        GetGraphicsCaps().renderTextureFormatSupported[0] = true;
        SetManager(kApplicationSettingsSlot, &settings);
        SetMainGraphicsDevice(&device);
        SetThreadGraphicsDevice(&device);
        SetDisplayManager(&screen);
        DestroyCameraManager();
        CreateCameraManager();
        ShaderGlobalState::Create();
        // The pass of the test shaders grabs the screen, so this stays open until the prototypes'
        // materials are gone in TearDown.
        BeginGrabTextures();
        // Bounds with half sizes 2, 5 and 3 make a tree 2 x 5 = 10 high and 2 x 3 = 6 wide, as the
        // larger horizontal side counts. The camera distance, size and aspect expected below rest
        // on these numbers.
        Mesh* quad = MakeMesh(Vector3(0, 5, 0), Vector3(2, 5, 3));
        for (const char* name : {"A", "B"})
        {
            Entity* prefab = MeshPrefab(name, quad, MakeMaterial(TreeShader(true, true, true)));
            Trees().prototypes.PushBack(TreeKind{prefab->GetInstanceId(), 1});
        }
        Trees().RefreshPrototypeData();
        const char* const further[] = {"Camera", nullptr};
        viewer = CreateEntityWithComponentsEx("Viewer", true, 0, "Transform", further);
        view = viewer->GetComponent<Camera>();
    }
    void TearDown() override
    {
        // The material copies of the prototypes go first, while the device and the managers they
        // were made under are still installed.
        Trees().DestroyPrototypeObjects();
        EndGrabTextures();
        TreeTest::TearDown();
        ShaderGlobalState::Destroy();
        DestroyCameraManager();
        SetDisplayManager(nullptr);
        SetThreadGraphicsDevice(nullptr);
        SetMainGraphicsDevice(nullptr);
        SetManager(kApplicationSettingsSlot, nullptr);
        GetGraphicsCaps().renderTextureFormatSupported[0] = m_SavedFormatSupport;
    }
    // The angles are set, not added: Turn(10, 30) after Turn(0, 1) gives a yaw of 30, not 31. They
    // are in degrees, whereas the atlas reports its last angles in radians.
    void Turn(float pitchDegrees, float yawDegrees)
    {
        viewer->GetComponent<Transform>()->SetLocalEulerAngles(Vector3(pitchDegrees, yawDegrees, 0),
                                                               kRotationZXY);
    }
    // Counts since the last ClearCalls. An update that renders clears once for the whole atlas,
    // not once for each picture, so this is the number of renders.
    size_t Clears() { return device.Count("Clear"); }

    ApplicationSettings settings;
    RecordingGraphicsDevice device;
    FixedDisplay screen{64, 64};
    Entity* viewer = nullptr;
    Camera* view = nullptr;
    bool m_SavedFormatSupport = false;
};

TEST_F(TreeBillboardAtlasTest, TheTextureAndTheCaptureCameraAreSetUpHidden)
{
    TreeBillboardAtlas atlas(Trees());
    RenderTexture* texture = atlas.GetRenderTexture();
    ASSERT_NE(texture, nullptr);
    EXPECT_EQ(texture->GetHeight(), 256);
    EXPECT_EQ(texture->GetWidth(), atlas.GetWidth());
    EXPECT_EQ(texture->GetColorFormat(), 0);
    EXPECT_EQ(texture->GetDepthFormat(), 1);
    EXPECT_FLOAT_EQ(texture->GetSamplerSettings().mipBias, -1.0f);
    EXPECT_FALSE(texture->GetSRGB());
    EXPECT_EQ(texture->GetVisibilityFlags(), 61u);
    Camera* capture = atlas.GetCaptureCamera();
    ASSERT_NE(capture, nullptr);
    EXPECT_TRUE(capture->GetOrthographic());
    EXPECT_EQ(capture->GetCullingMask(), 0u);
    EXPECT_FALSE(capture->GetEnabled());
    EXPECT_EQ(capture->GetClearMode(), 2u);
    // The grey has zero alpha, so texels that no tree covers stay transparent.
    EXPECT_EQ(capture->GetClearColor().a, 0.0f);
    EXPECT_EQ(capture->GetClearColor().r, kTreeAtlasClearGrey);
    EXPECT_EQ(capture->GetEntity()->GetVisibilityFlags(), 61u);
    EXPECT_EQ(std::string(capture->GetEntity()->GetName()).size(), 15u);
    EXPECT_EQ(atlas.GetCurrentTexture(), texture);
    // No update has run yet, so the matrix still has its starting value, compared without
    // tolerance.
    EXPECT_TRUE(atlas.GetCaptureViewMatrix().IsIdentity(0.0f));
}

TEST_F(TreeBillboardAtlasTest, OnlyATurnBeyondTheThresholdRendersAgain)
{
    TreeBillboardAtlas atlas(Trees());
    // Rendering with the capture camera must not leave it as the current one, so the viewer is
    // made current here and checked after each render.
    GetCameraManager().SetCurrentCameraId(view->GetInstanceId());
    // The first update draws although the viewer has not turned, since the texture holds no
    // pictures yet.
    EXPECT_FALSE(atlas.Update(*view));
    EXPECT_EQ(Clears(), 1u);
    EXPECT_EQ(GetCameraManager().GetCurrentCameraId(), view->GetInstanceId());
    for (int i = 0; i < 3; ++i)
        EXPECT_FALSE(atlas.Update(*view));
    EXPECT_EQ(Clears(), 1u);
    EXPECT_EQ(atlas.GetFramesWithoutRender(), 3);
    // One degree of yaw is below the threshold, so the pictures stay as they are.
    Turn(0.0f, 1.0f);
    atlas.Update(*view);
    EXPECT_EQ(Clears(), 1u);

    // The earlier clear is forgotten, so the counts below belong to the next update alone.
    device.ClearCalls();
    Turn(10.0f, 30.0f);
    atlas.Update(*view);
    EXPECT_EQ(Clears(), 1u);
    EXPECT_NEAR(atlas.GetLastYaw(), 30.0f * 3.14159265f / 180.0f, 1e-4f);
    EXPECT_NEAR(atlas.GetLastPitch(), 10.0f * 3.14159265f / 180.0f, 1e-4f);
    EXPECT_EQ(atlas.GetFramesWithoutRender(), 0);
    // One pass per prototype (the test shaders' pass grabs the screen), each
    // inside its own rectangle of the atlas.
    EXPECT_EQ(device.Count("BeforeShaderPass"), 2u);
    std::vector<std::string> grabs;
    for (const RecordingGraphicsDevice::Call& call : device.Calls())
        if (call.name == "GrabIntoSurface")
            grabs.push_back(call.arguments);
    ASSERT_EQ(grabs.size(), 2u);
    EXPECT_NE(grabs[0], grabs[1]);
    // The camera ends at the last prototype: backed off from its centre by
    // 2 x (width + height) against its view, sized by the larger side.
    Camera* capture = atlas.GetCaptureCamera();
    const TreePrototypeData& last = Trees().GetPrototypeData()[1];
    const Vector3 forward = RotateVectorByQuaternion(
        capture->GetEntity()->GetComponent<Transform>()->GetWorldRotation(), Vector3(0, 0, 1));
    // In numbers: the tree reaches from 0 to 10, so its centre is at height 10 - 10/2 = 5, and the
    // camera stands 2 x (6 + 10) = 32 units behind it.
    const Vector3 expected =
        Vector3(0, last.treeTop - last.treeHeight / 2, 0) - forward * (2.0f * (6.0f + 10.0f));
    const Vector3 at = capture->GetWorldPosition();
    EXPECT_NEAR(at.x, expected.x, 1e-3f);
    EXPECT_NEAR(at.y, expected.y, 1e-3f);
    EXPECT_NEAR(at.z, expected.z, 1e-3f);
    // The size is half of the larger side, 10 / 2, and the aspect is width over height, 6 / 10.
    EXPECT_FLOAT_EQ(capture->GetOrthographicSize(), 5.0f);
    EXPECT_FLOAT_EQ(capture->GetAspect(), 0.6f);
    // Set-up left mode 2. With another mode for the pictures and one recorded Clear, the second
    // picture does not wipe out the first.
    EXPECT_EQ(capture->GetClearMode(), 4u);
    // The rectangle keeps its width in z, and the camera draws straight into that part of the
    // texture.
    EXPECT_FLOAT_EQ(capture->GetViewportFraction().x, atlas.GetPrototypeRects()[1].x);
    EXPECT_FLOAT_EQ(capture->GetViewportFraction().width, atlas.GetPrototypeRects()[1].z);
    EXPECT_EQ(GetCameraManager().GetCurrentCameraId(), view->GetInstanceId());
}

TEST_F(TreeBillboardAtlasTest, AfterFifteenQuietUpdatesTheOwnTextureIsTheTargetAgain)
{
    TreeBillboardAtlas atlas(Trees());
    // This update renders, so the quiet ones are counted from zero.
    atlas.Update(*view);
    RenderTexture* other = CreateAtlasRenderTexture(64, 64, false);
    other->Create();
    atlas.UseSecondTarget(other);
    EXPECT_EQ(atlas.GetCurrentTexture(), other);
    int32_t quiet = 0;
    // The limit of 40 ends the loop should no update ever answer true. Sixteen updates answer
    // false and the seventeenth true; by then the atlas has gone back from the second target to
    // its own texture.
    while (!atlas.Update(*view) && quiet < 40)
        ++quiet;
    EXPECT_EQ(quiet, 16);
    EXPECT_EQ(atlas.GetCurrentTexture(), atlas.GetRenderTexture());
}

// The object system's shutdown walks objects in its own order: an atlas whose
// camera and texture went first destroys nothing a second time.
TEST_F(TreeBillboardAtlasTest, AnAtlasOutlivingItsObjectsLeavesThemAlone)
{
    // Made on the heap, so that it can be deleted after the objects it created.
    auto* atlas = NewTagged<TreeBillboardAtlas>(MemoryCategory::Default, Trees());
    // The id is read while the entity lives; the pointer is of no use after the next line.
    const InstanceId entity = atlas->GetCaptureCamera()->GetEntity()->GetInstanceId();
    DestroyObjectWithChecks(atlas->GetCaptureCamera()->GetEntity(), true);
    DestroySceneObject(atlas->GetRenderTexture());
    ASSERT_EQ(FindLiveObject(entity), nullptr);
    DeleteTagged(atlas, MemoryCategory::Default);
}

} // namespace
