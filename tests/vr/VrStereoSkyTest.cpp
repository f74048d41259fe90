// The sky of a stereo camera while the simulated headset runs: it is placed
// for the headset's projection (scaled out to the headset's field of view),
// and with the headset stopped, or for a camera that stays mono, it takes the
// common sky transform.
#include "../gfx/camera/CameraTestSupport.h"
#include "VrTestSupport.h"

#include "gfx/camera/CameraSky.h"

#include <cmath>

namespace
{

// Keeps the world matrix it is given.
class WorldMatrixDevice : public TypedRecordingDevice
{
public:
    void SetWorldMatrix(const Matrix4x4& matrix) override { world = matrix; }
    const Matrix4x4& GetWorldMatrix() override { return world; }
    Matrix4x4 world;
};

class VrStereoSkyTest : public CameraFixture
{
protected:
    void SetUp() override
    {
        CameraFixture::SetUp();
        vr.SetUp();
        device.SetType(17);
        SetMainGraphicsDevice(&device);
    }
    void TearDown() override
    {
        SetMainGraphicsDevice(&*vr.graphics);
        vr.TearDown();
        CameraFixture::TearDown();
    }
    // The uniform scale and the translation of the device's world matrix after the sky is placed.
    void PlaceAndRead(Camera& camera, float& scale, Vector3& position)
    {
        Matrix4x4 identity;
        identity.SetIdentity();
        device.SetWorldMatrix(identity);
        PlaceSky(device, camera);
        const Matrix4x4& world = device.GetWorldMatrix();
        scale = world[0];
        EXPECT_FLOAT_EQ(world[5], scale);
        EXPECT_FLOAT_EQ(world[10], scale);
        position = Vector3(world[12], world[13], world[14]);
    }

    VrParts vr;
    WorldMatrixDevice device;
};

} // namespace

TEST_F(VrStereoSkyTest, AStereoCameraPlacesItsSkyForTheRunningHeadsetOnly)
{
    Camera* camera = MakeCamera(Vector3(1, 2, 3));
    camera->SetFarClip(200.0f);
    const float common = 200.0f * kSkyDistanceFactor;
    const float scaledOut = common / std::cos(kVrSkyHalfFieldOfView);
    float scale = 0.0f;
    Vector3 position;

    VrDevice& headset = vr.MakeDevice();
    ASSERT_FALSE(headset.IsRunning());
    EXPECT_TRUE(headset.SkipsStereoSky()) << "a stopped headset lends no projection";
    PlaceAndRead(*camera, scale, position);
    EXPECT_FLOAT_EQ(scale, common);

    headset.Start();
    ASSERT_TRUE(headset.IsRunning());
    ASSERT_TRUE(camera->RendersStereo());
    EXPECT_FALSE(headset.SkipsStereoSky());
    PlaceAndRead(*camera, scale, position);
    EXPECT_FLOAT_EQ(scale, scaledOut);
    ExpectVectorNear(position, Vector3(1, 2, 3));

    // A camera that shows no eye stays mono and keeps the common sky.
    camera->stereoEyeMask = 0;
    ASSERT_FALSE(camera->RendersStereo());
    PlaceAndRead(*camera, scale, position);
    EXPECT_FLOAT_EQ(scale, common);
    ExpectVectorNear(position, Vector3(1, 2, 3));
}
