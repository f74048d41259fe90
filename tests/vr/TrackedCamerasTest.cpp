/*
 * Checks how a running VR device moves the cameras that follow the head and how stereo rendering
 * uses the eye textures. A test writes head poses into the simulated device's control block, the
 * frame hooks or FrameUpdate carry them to the tracked nodes, and the results are read back from
 * camera transforms, matrices, render targets and the call log. Poses and switches are set before
 * the step that reads them, and eye textures need a started device inside a frame's rendering.
 */
#include "../gfx/camera/CameraTestSupport.h"
#include "VrTestSupport.h"

#include "app/FrameHooks.h"
#include "gfx/device/GraphicsCaps.h"
#include "gfx/rendertextures/RenderTexture.h"
#include "object/ManagerTable.h"
#include "vr/TrackedNodes.h"
#include "vr/VrEyeTextures.h"

#include <algorithm>
#include <cmath>

namespace
{

// The camera fixture is the base, so the VR parts are a member whose SetUp and TearDown are called
// by hand.
class TrackedCamerasTest : public CameraFixture
{
protected:
    void SetUp() override
    {
        // The camera parts come up first and go down last, so the VR parts live wholly within
        // them.
        CameraFixture::SetUp();
        vr.SetUp();
        Control().table.hasTrackedNodes = 1;
        Control().hasNodes = 1;
        // Cameras follow the head only while the world runs, so a test that expects them to stay
        // has to switch this off itself.
        SetWorldRunning(true);
    }
    void TearDown() override
    {
        SetWorldRunning(false);
        vr.TearDown();
        CameraFixture::TearDown();
    }
    // The headset turned a quarter about y and lifted, its eyes 6 cm apart.
    static void ReportHead(Vector3 centre, Quaternion rotation)
    {
        // The eyes are offset along x whatever the rotation, so their midpoint is exactly the
        // given centre. A centre of (0, 1.5, 2) gives eyes at (-0.03, 1.5, 2) and (0.03, 1.5, 2).
        Control().nodes[0] = MakeVrNodeRecord(kVrLeftEyeNode, centre - Vector3{0.03f, 0, 0}, rotation);
        Control().nodes[1] = MakeVrNodeRecord(kVrRightEyeNode, centre + Vector3{0.03f, 0, 0}, rotation);
        Control().nodeCount = 2;
    }

    // A running device whose eye textures exist, in the frame's rendering.
    VrDevice& StartWithEyeTextures()
    {
        GraphicsCaps& caps = GetGraphicsCaps();
        // The capabilities have to be in place before Start, because that is where the device
        // makes its eye textures.
        caps.renderTextureFormatSupported[0] = true;
        caps.nonPowerOfTwoRenderTextures = 2;
        VrDevice& device = vr.MakeDevice();
        device.Start();
        EXPECT_TRUE(device.IsRunning());
        // This selects the eye-texture entry for the current frame, which the single-pass test
        // reads through GetSelected.
        device.BeginFrameRendering();
        return device;
    }

    VrParts vr;
};

void ExpectNear(const Quaternion& a, const Quaternion& b)
{
    // A quaternion and its negative are the same rotation, so b is flipped when the dot product is
    // negative. (0, 1, 0, 0) thus matches (0, -1, 0, 0).
    const float sign = a.x * b.x + a.y * b.y + a.z * b.z + a.w * b.w < 0 ? -1.0f : 1.0f;
    for (int i = 0; i < 4; ++i)
        EXPECT_NEAR(a[i], sign * b[i], 1e-5f) << i;
}

} // namespace

TEST_F(TrackedCamerasTest, FollowingCamerasTakeTheCentreEyeFromTheirOriginAndResetPutsThemBack)
{
    const float s = std::sqrt(0.5f);
    // A quaternion holds the sine and cosine of half the angle; both are the root of one half at
    // 45 degrees, which makes a 90-degree turn about y.
    const Quaternion quarter{0, s, 0, s};
    Entity* followingEntity = nullptr;
    Entity* fixedEntity = nullptr;
    GetCameraManager().AddCamera(MakeCamera(Vector3(10, 0, 0), &followingEntity));
    Camera* fixed = MakeCamera(Vector3(-5, 0, 0), &fixedEntity);
    // With an empty eye mask the camera is not driven by the head, so it must still be at (-5, 0,
    // 0) after the hooks ran.
    fixed->stereoEyeMask = 0;
    GetCameraManager().AddCamera(fixed);
    Transform* following = TransformOf(followingEntity);
    following->SetLocalRotation(quarter);

    ReportHead(Vector3{0, 1.5f, 2}, quarter);
    VrDevice& device = vr.MakeDevice();
    device.Start();
    ASSERT_TRUE(device.IsRunning());
    RunFrameHooks();

    // Origin (10, 0, 0) turned a quarter: the head's (0, 1.5, 2) turns into
    // (2, 1.5, 0); the rotations compose to a half turn.
    ExpectVectorNear(following->GetLocalPosition(), Vector3(12, 1.5f, 0));
    // With s * s = 0.5 the product has y = 0.5 + 0.5 = 1 and w = 0.5 - 0.5 = 0.
    ExpectNear(following->GetLocalRotation(), quarter * quarter);
    ExpectVectorNear(TransformOf(fixedEntity)->GetLocalPosition(), Vector3(-5, 0, 0));

    // The origin stays the pose at the time tracking began.
    ReportHead(Vector3{0, 1.5f, 0}, Quaternion::Identity());
    RunFrameHooks();
    // Each pose is applied to the stored origin and not to the camera's last pose. Adding to (12,
    // 1.5, 0) would have given (12, 3, 0).
    ExpectVectorNear(following->GetLocalPosition(), Vector3(10, 1.5f, 0));
    ExpectNear(following->GetLocalRotation(), quarter);

    // Reset writes the origin back into the transform and forgets it as well, so HasOrigin is
    // false afterwards.
    device.GetTrackedNodes()->Reset();
    ExpectVectorNear(following->GetLocalPosition(), Vector3(10, 0, 0));
    ExpectNear(following->GetLocalRotation(), quarter);
    EXPECT_FALSE(device.GetTrackedNodes()->HasOrigin(following));
}

TEST_F(TrackedCamerasTest, CamerasStayWhileTheWorldIsStopped)
{
    Entity* entity = nullptr;
    GetCameraManager().AddCamera(MakeCamera(Vector3(1, 2, 3), &entity));
    ReportHead(Vector3{0, 1.5f, 0}, Quaternion::Identity());
    VrDevice& device = vr.MakeDevice();
    device.Start();
    // Stopping the world after Start leaves the device itself running, so the world flag alone is
    // what holds the camera.
    SetWorldRunning(false);
    RunFrameHooks();
    ExpectVectorNear(TransformOf(entity)->GetLocalPosition(), Vector3(1, 2, 3));
    // The nodes themselves were still read.
    EXPECT_NEAR(device.GetTrackedNodes()->FindNode(kVrCenterEyeNode)->position.y, 1.5f, 1e-6f);
}

TEST_F(TrackedCamerasTest, AnEyeOfAStereoCameraDrawsIntoThatEyesTexture)
{
    Camera* camera = MakeCamera();
    VrDevice& device = StartWithEyeTextures();
    ASSERT_TRUE(device.IsRunning());
    // The right eye goes first, so textures handed out in call order instead of by eye index would
    // fail.
    for (int32_t eye : {1, 0})
    {
        device.BeginEye(*camera, eye, 0);
        RenderTexture* texture = device.GetEyeTextures()->GetEyeTexture(eye);
        ASSERT_NE(texture, nullptr);
        EXPECT_EQ(camera->GetOutputColorTexture(0), texture) << eye;
        EXPECT_EQ(camera->GetOutputColorSurface(0), texture->GetColorSurface()) << eye;
        EXPECT_EQ(device.GetCurrentEye(), eye);
        device.EndEye(*camera, eye);
    }
}

TEST_F(TrackedCamerasTest, TheCullingViewStepsBackUntilItSeesWhatBothEyesSee)
{
    Entity* entity = nullptr;
    Camera* camera = MakeCamera(Vector3(), &entity);
    camera->SetFieldOfView(90.0f);
    ReportHead(Vector3{0, 0, 0}, Quaternion::Identity());
    VrDevice& device = vr.MakeDevice();
    device.Start();
    device.FrameUpdate();
    Matrix4x4 view, projection;
    float separation = 0.0f;
    device.GetCullingMatrices(*camera, view, projection, separation);
    // Eyes 6 cm apart under a 90-degree view: 3 cm back.
    EXPECT_NEAR(separation, 0.06f, 1e-6f);
    const Matrix4x4 centre = device.GetEyeViewMatrix(*camera, 2);
    // Element 14 is the z translation. The step is half the separation over the tangent of half
    // the view angle, 0.03 / tan 45 = 0.03, and moving back pushes the scene further along -z.
    EXPECT_NEAR(view[14] - centre[14], -0.03f, 1e-5f);
    Matrix4x4 expected;
    // Both clip planes move out by the same 3 cm, so they stay where the centre eye would have
    // them in the world.
    expected.SetPerspective(90.0f, device.GetAspect(camera->GetViewportFraction(), 0, 0),
                            camera->GetNearClip() + 0.03f, camera->GetFarClip() + 0.03f);
    for (int i = 0; i < 16; ++i)
        EXPECT_NEAR(projection[i], expected[i], 1e-4f) << i;
}

TEST_F(TrackedCamerasTest, ASinglePassCameraCopiesItsFirstEyeTextureIntoTheSecondAndEndsTheEyeAgain)
{
    Camera* camera = MakeCamera();
    VrDevice& device = StartWithEyeTextures();
    ASSERT_TRUE(device.IsRunning());
    const VrEyeTextureEntry* selected = device.GetEyeTextures()->GetSelected();
    ASSERT_NE(selected, nullptr);
    // Mode 1 draws both eyes in one BeginEye and EndEye pair, mode 0 takes a pair for each eye.
    for (int32_t mode : {1, 0})
    {
        // Both records are emptied in each round, or the copy made in mode 1 would still be there
        // when mode 0 expects none.
        vr.graphics->elementCopies.clear();
        VrCallLog::Take();
        device.BeginStereoRender(true);
        device.BeginEye(*camera, 0, mode);
        device.EndEye(*camera, 0);
        if (mode == 0)
        {
            device.BeginEye(*camera, 1, mode);
            device.EndEye(*camera, 1);
        }
        device.EndStereoRender(*camera);
        const std::vector<std::string> calls = VrCallLog::Take();
        // Render event 1 is what ending an eye sends. The ordinary endings carry 0, so a value of
        // 1 marks the additional one for the second eye.
        const bool endedAgain = std::find(calls.begin(), calls.end(), "render 1 1") != calls.end();
        if (mode == 1)
        {
            ASSERT_EQ(vr.graphics->elementCopies.size(), 1u);
            EXPECT_EQ(vr.graphics->elementCopies[0].sourceId, selected->textures[0]->GetTextureId());
            EXPECT_EQ(vr.graphics->elementCopies[0].destinationId, selected->textures[1]->GetTextureId());
            EXPECT_TRUE(endedAgain);
        }
        else
        {
            // Each eye drew its own texture.
            EXPECT_TRUE(vr.graphics->elementCopies.empty());
            EXPECT_FALSE(endedAgain);
        }
        // Once the stereo render has ended no eye is current, which reads as -1.
        EXPECT_EQ(device.GetCurrentEye(), -1);
    }
}
