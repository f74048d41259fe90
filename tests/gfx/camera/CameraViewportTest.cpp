/*
 * Checks how a camera turns its viewport fraction into pixels, which target those pixels are
 * measured on, and how points and rays pass between screen, viewport and world. The target may be
 * the screen, a monitor record, an output surface or the headset's eye target, and the tests fix
 * which one wins. Most expected numbers come from the fixture's 800 x 600 screen. Shared state
 * such as the monitor table, the main device and the headset module is put back by the test that
 * changes it.
 */
#include "CameraTestSupport.h"
#include "FakeVrModule.h"

#include "gfx/device/DeviceTypes.h"
#include "gfx/device/GraphicsDevice.h"
#include "gfx/device/MatrixStateScope.h"

#include <cmath>

namespace
{

using CameraViewportTest = CameraFixture;

// The record is zeroed first, so fields not set here are 0. One sample means the surface is not
// multisampled.
RenderSurface MakeSurface(int32_t width, int32_t height, bool backBuffer = false)
{
    RenderSurface s{};
    s.width = width;
    s.height = height;
    s.samples = 1;
    s.backBuffer = backBuffer ? 1 : 0;
    return s;
}

TEST_F(CameraViewportTest, PixelViewportIsClampedToTheTarget)
{
    Camera* c = MakeCamera();
    // Starts at (400, 300) and would reach (1200, 900), so the size is cut to the 400 x 300 left
    // on the screen.
    c->SetViewportFraction(Rect(0.5f, 0.5f, 1, 1));
    EXPECT_EQ(c->GetViewportPixels(), Rect(400, 300, 400, 300));
    c->SetViewportFraction(Rect(0, 1.5f, 1, 1));
    EXPECT_EQ(c->GetViewportPixels().height, 0.0f);
    // The viewport starts above the screen and has no height to divide by, so the aspect is 1.
    EXPECT_EQ(c->GetAspect(), 1.0f);
    c->SetViewportPixels(Rect(200, 150, 400, 300));
    // Divided by the screen: 200 / 800, 150 / 600, 400 / 800 and 300 / 600.
    EXPECT_EQ(c->GetViewportFraction(), Rect(0.25f, 0.25f, 0.5f, 0.5f));
    // A target with no width cannot be divided by, so the whole fraction becomes zero instead of
    // infinite.
    screen.width = 0;
    c->SetViewportPixels(Rect(1, 1, 4, 4));
    EXPECT_EQ(c->GetViewportFraction(), Rect(0, 0, 0, 0));
    EXPECT_EQ(Camera::GetCameraOrScreenRect(nullptr), Rect(0, 0, 0, 600));
}

// A stored viewport can hold any float: the pixels stay inside the target and
// round to whole pixels there.
TEST_F(CameraViewportTest, PixelViewportOfAWildViewportStaysInsideTheTarget)
{
    const float nan = std::nanf("");
    // Both edges are held to the target and the size is what lies between them; a NaN counts as 0.
    // For x -1e30 with width 2e30 the edges land on 0 and 800, so the width is 800. For x 2 both
    // land on 800, so the width is 0.
    const struct
    {
        Rect fraction;
        Rect pixels;
    } cases[] = {
        {Rect(nan, nan, nan, nan), Rect(0, 0, 0, 0)},
        {Rect(nan, 0, 1, 1), Rect(0, 0, 0, 600)},
        {Rect(1e30f, -1e30f, 1, 1), Rect(800, 0, 0, 0)},
        {Rect(-1e30f, 0, 2e30f, 1), Rect(0, 0, 800, 600)},
        {Rect(2, 0.5f, 1, 1), Rect(800, 300, 0, 300)},
    };
    Camera* c = MakeCamera();
    for (const auto& k : cases)
    {
        c->SetViewportFraction(k.fraction);
        EXPECT_EQ(c->GetViewportPixels(), k.pixels) << k.fraction.x << " " << k.fraction.y;
        const RectInt rounded = c->GetViewportPixelsRounded();
        // The expected pixels are whole numbers already, so these casts lose nothing.
        const RectInt expected{int32_t(k.pixels.x), int32_t(k.pixels.y), int32_t(k.pixels.width),
                               int32_t(k.pixels.height)};
        EXPECT_EQ(rounded, expected);
    }
}

TEST_F(CameraViewportTest, TargetRectRulesInOrder)
{
    MonitorTable& table = GetMonitorTable();
    const MonitorTable saved = table;
    table.count = 2;
    table.records[1].renderWidth = 1024;
    table.records[1].renderHeight = 512;
    Camera* c = MakeCamera();
    EXPECT_EQ(c->GetTargetRect(false), Rect(0, 0, 800, 600));
    // The monitor record replaces the screen size, and an output surface in turn replaces the
    // monitor record.
    c->SetTargetDisplay(1);
    EXPECT_EQ(c->GetTargetRect(false), Rect(0, 0, 1024, 512));
    RenderSurface color = MakeSurface(64, 32);
    RenderSurface* colors[1] = {&color};
    RenderTexture* owners[1] = {nullptr};
    c->SetOutputTargets(nullptr, 1, colors, nullptr, owners);
    EXPECT_EQ(c->GetTargetRect(false), Rect(0, 0, 64, 32));
    // A back-buffer surface does not decide the size.
    RenderSurface back = MakeSurface(10, 10, true);
    colors[0] = &back;
    c->SetOutputTargets(nullptr, 1, colors, nullptr, owners);
    // The answer is the monitor record again, not 10 x 10.
    EXPECT_EQ(c->GetTargetRect(false), Rect(0, 0, 1024, 512));
    table = saved;
}

TEST_F(CameraViewportTest, OutputSurfacesForgetAndRefuse)
{
    Camera* c = MakeCamera();
    RenderSurface a = MakeSurface(64, 64), b = MakeSurface(64, 64), depth = MakeSurface(64, 64);
    RenderSurface* colors[2] = {&a, &b};
    RenderTexture* owners[2] = {nullptr, nullptr};
    c->SetOutputTargets(nullptr, 2, colors, &depth, owners);
    EXPECT_EQ(c->GetOutputColorCount(), 2);

    {
        LogCapture log;
        // Losing one of two colour surfaces drops the whole set, depth included. The count goes
        // back to the 1 of a new camera, and one message names the camera.
        c->ForgetSurface(&b, nullptr);
        EXPECT_EQ(c->GetOutputColorSurface(0), nullptr);
        EXPECT_EQ(c->GetOutputDepthSurface(), nullptr);
        EXPECT_EQ(c->GetOutputColorCount(), 1);
        ASSERT_EQ(LogCapture::Records().size(), 1u);
        EXPECT_EQ(LogCapture::Records()[0].context, c);
        // A surface the camera does not use changes nothing.
        c->ForgetSurface(&depth, nullptr);
        EXPECT_EQ(LogCapture::Records().size(), 1u);
    }

    RenderSurface small = MakeSurface(32, 64);
    struct Case
    {
        const char* what;
        std::vector<RenderBuffer> colors;
        RenderBuffer depth;
    };
    const InstanceId textureId = c->GetInstanceId(); // any live object stands for a texture owner
    // Each row breaks one rule: colours of one size, depth of the same size as the colours, and
    // colour and depth both with a texture owner or both without.
    const Case cases[] = {
        {"differing sizes", {{0, &a}, {0, &small}}, {0, nullptr}},
        {"depth of another size", {{0, &a}}, {0, &small}},
        {"depth of the other kind", {{0, &a}}, {textureId, &depth}},
    };
    for (const Case& k : cases)
    {
        LogCapture log;
        // A refused set must leave the outputs as they were and log exactly one message.
        const int32_t before = c->GetOutputColorCount();
        EXPECT_FALSE(c->SetTargetBuffers(int32_t(k.colors.size()), k.colors.data(), k.depth)) << k.what;
        EXPECT_EQ(c->GetOutputColorCount(), before) << k.what;
        EXPECT_EQ(LogCapture::Records().size(), 1u) << k.what;
    }
    const RenderBuffer good[2] = {{0, &a}, {0, &b}};
    EXPECT_TRUE(c->SetTargetBuffers(2, good, {0, &depth}));
    EXPECT_EQ(c->GetOutputColorCount(), 2);
    EXPECT_EQ(c->GetOutputColorSurface(1), &b);
}

TEST_F(CameraViewportTest, BindingTheSameTargetsTwiceChangesNothing)
{
    Camera* c = MakeCamera();
    c->BindOutputSurfaces(nullptr);
    CameraManager& manager = GetCameraManager();
    Camera* other = MakeCamera();
    // Re-adding would move the camera behind the other one.
    c->BindOutputSurfaces(nullptr);
    EXPECT_EQ(manager.GetScreenCameras()[0], c->GetInstanceId());
    RenderSurface a = MakeSurface(16, 16);
    RenderSurface* colors[1] = {&a};
    RenderTexture* owners[1] = {nullptr};
    // A new surface is a real change, so the camera is added again and lands behind the other one
    // of equal depth.
    c->SetOutputTargets(nullptr, 1, colors, nullptr, owners);
    EXPECT_EQ(manager.GetScreenCameras()[manager.GetScreenCameras().size() - 1], c->GetInstanceId());
    (void)other;
}

TEST_F(CameraViewportTest, ConversionsRoundTrip)
{
    struct Case
    {
        const char* what;
        bool orthographic;
        Vector3 position;
    };
    const Case cases[] = {{"perspective", false, Vector3(1, -2, 3)}, {"orthographic", true, Vector3(-4, 0, 2)}};
    for (const Case& k : cases)
    {
        SCOPED_TRACE(k.what);
        Entity* entity = nullptr;
        Camera* c = MakeCamera(k.position, &entity);
        // The quaternion has unit length (0.01 + 0.04 + 0.95 = 1) and tilts the camera about two
        // axes, so a mix-up of axes cannot cancel out.
        TransformOf(entity)->SetLocalRotation(Quaternion(0.1f, 0.2f, 0.0f, 0.9746794f));
        c->SetOrthographic(k.orthographic);
        for (float depth : {0.5f, 3.0f, 40.0f})
        {
            // Here z is the distance in front of the camera, which is what makes the way back to a
            // world point unique.
            const Vector3 screenPoint(250.0f, 410.0f, depth);
            bool ok = false;
            const Vector3 world = c->ScreenToWorldPoint(screenPoint, &ok);
            EXPECT_TRUE(ok);
            // Float error grows with distance, so the tolerance does too: 0.005 pixels up to depth
            // 1, 0.2 at depth 40.
            ExpectVectorNear(c->WorldToScreenPoint(world), screenPoint, 5e-3f * std::max(1.0f, depth));
            const Vector3 viewport = c->ScreenToViewportPoint(screenPoint);
            ExpectVectorNear(c->ViewportToScreenPoint(viewport), screenPoint);
            ExpectVectorNear(c->ViewportToWorldPoint(viewport), world, 1e-3f * std::max(1.0f, depth));
        }
    }
}

TEST_F(CameraViewportTest, PointsBehindRaysCornersAndWidths)
{
    Camera* c = MakeCamera();
    // Points behind the camera still convert; the negative z is how a caller can tell.
    EXPECT_LT(c->WorldToScreenPoint(Vector3(0, 0, -5)).z, 0.0f);
    // A point in the camera's plane has no screen position.
    bool ok = true;
    // The flag starts out true, so the false checked below must have been written by the call.
    EXPECT_EQ(c->WorldToScreenPoint(Vector3(1, 0, 0), &ok), Vector3());
    EXPECT_FALSE(ok);

    // The middle of the 800 x 600 screen, so the ray runs straight along the camera's forward
    // axis.
    const CameraRay ray = c->RayThroughScreenPoint(400, 300);
    ExpectVectorNear(ray.direction, Vector3(0, 0, 1));
    const CameraRay viewportRay = c->ViewportPointToRay(0.5f, 0.5f);
    ExpectVectorNear(viewportRay.direction, Vector3(0, 0, 1));

    Vector3 corners[4];
    c->CalculateFrustumCorners(Rect(0, 0, 1, 1), 7.0f, 2, corners);
    for (const Vector3& corner : corners)
        EXPECT_NEAR(corner.z, 7.0f, 1e-4f);
    // Half the height at distance 7 is 7 times the tangent of half the vertical angle, and corner
    // 1 is one of the upper corners.
    const float halfHeight = 7.0f * std::tan(kDefaultFieldOfView * 0.5f * 3.14159265f / 180.0f);
    EXPECT_NEAR(corners[1].y, halfHeight, 1e-3f);

    const float far = c->GetFarClip();
    // Twice the half height at the far plane, times the aspect. The tolerance is relative because
    // the width grows with the far distance.
    const float expected = 2.0f * far * std::tan(kDefaultFieldOfView * 0.5f * 3.14159265f / 180.0f) * c->GetAspect();
    EXPECT_NEAR(c->GetFarPlaneWidth(), expected, expected * 1e-3f);

    // A projection that unprojects nothing leaves the corners at zero.
    Matrix4x4 zero;
    zero.SetZero();
    c->SetProjectionMatrix(zero);
    // The array still holds the corners from the call above, so the zeros must be written by this
    // one.
    c->CalculateFrustumCorners(Rect(0, 0, 1, 1), 7.0f, 2, corners);
    for (const Vector3& corner : corners)
        EXPECT_EQ(corner, Vector3());
}

TEST_F(CameraViewportTest, WindowPixelProjectionCoversTheScreenNotTheBackBufferSurface)
{
    // The back buffer's surface record still has the size of an earlier
    // mode; the pixel projection follows the screen the player shows.
    GraphicsDevice device;
    SetMainGraphicsDevice(&device);
    RenderSurface* backBuffer = nullptr;
    device.GetBackBufferColorSurface(backBuffer);
    ASSERT_NE(backBuffer, nullptr);
    // Any size other than 800 x 600 will do, as long as the two sources can be told apart.
    backBuffer->width = 320;
    backBuffer->height = 200;

    SetWindowPixelProjection();
    RectInt viewport;
    device.GetViewport(viewport);
    SetMainGraphicsDevice(nullptr);
    EXPECT_EQ(viewport.x, 0);
    EXPECT_EQ(viewport.y, 0);
    EXPECT_EQ(viewport.width, 800);
    EXPECT_EQ(viewport.height, 600);
    const Matrix4x4& p = device.GetProjectionMatrix();
    // Pixel 800 across and pixel 600 up must both land on 1, the edge of clip space.
    EXPECT_NEAR(p.Get(0, 0) * 800.0f + p.Get(0, 3), 1.0f, 1e-4f);
    EXPECT_NEAR(p.Get(1, 1) * 600.0f + p.Get(1, 3), 1.0f, 1e-4f);
}

TEST_F(CameraViewportTest, AnEyeTargetCameraMeasuresItsViewportOnTheHeadsetsEyeTarget)
{
    // The screen is 800 x 600; the headset's eye target 1000 x 500.
    Camera* c = MakeCamera();
    FakeVrModule headset;
    headset.eyeTargetWidth = 1000;
    headset.eyeTargetHeight = 500;
    SetVrModule(&headset);
    // The eye target is used when the camera draws to an eye and the headset is active; with
    // either missing, the screen decides.
    struct Case
    {
        bool eyeTarget;
        bool active;
        float width, height;
    } cases[] = {
        {true, true, 1000.0f, 500.0f},
        {false, true, 800.0f, 600.0f},  // not drawing an eye: the screen
        {true, false, 800.0f, 600.0f},  // headset off: the screen
    };
    for (const Case& k : cases)
    {
        headset.active = k.active;
        c->SetRenderingToEyeTarget(k.eyeTarget);
        const Rect v = c->GetViewportPixels();
        EXPECT_EQ(v.width, k.width) << k.eyeTarget << k.active;
        EXPECT_EQ(v.height, k.height) << k.eyeTarget << k.active;
    }
    c->SetRenderingToEyeTarget(false);
    // The module is a local object, so it is unset before it goes out of scope.
    SetVrModule(nullptr);
}

} // namespace
