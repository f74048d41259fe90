/*
 * Checks the stack that saves matrices and the pair SaveDeviceMatrices and RestoreDeviceMatrices
 * built on such stacks. The first tests work on a lone MatrixSaveStack and fix its depth limits
 * and the order in which matrices come back. The fixture tests then save a device's matrices,
 * overwrite them and restore them, with and without stereo. The device stacks are shared by the
 * whole process and not held by a device, so the fixture resets them around each test.
 */
#include "gfx/device/GraphicsCaps.h"
#include "gfx/device/GraphicsDevice.h"
#include "gfx/device/MatrixSaveStack.h"
#include "support/LogCapture.h"
#include "support/RecordingGraphicsDevice.h"

#include <gtest/gtest.h>

namespace
{

Matrix4x4 Translation(float x, float y, float z)
{
    Matrix4x4 m;
    m.SetIdentity();
    m[12] = x;
    m[13] = y;
    m[14] = z;
    return m;
}

bool Same(const Matrix4x4& a, const Matrix4x4& b)
{
    // With a tolerance of 0 the matrices must agree exactly; the small whole numbers used here are
    // exact in a float.
    return Matrix4x4::ApproximatelyEqual(a, b, 0);
}

TEST(MatrixSaveStack, PopThenTopGivesBackWhatWasPushed)
{
    LogCapture log;
    MatrixSaveStack stack;
    stack.Init();
    Matrix4x4 identity;
    identity.SetIdentity();
    EXPECT_TRUE(Same(stack.Top(), identity));

    // Depth starts at 1 with identity on top. The push puts its matrix in that top slot and raises
    // the depth, so the pop back to depth 1 uncovers the pushed matrix and not the identity.
    stack.Push(Translation(1, 0, 0));
    stack.Pop();
    EXPECT_TRUE(Same(stack.Top(), Translation(1, 0, 0)));

    // Init also serves as a reset, so the depths below count from 1 again.
    stack.Init();
    stack.Push(Translation(1, 0, 0));
    stack.Push(Translation(2, 0, 0));
    // Two pushes took the depth from 1 to 3. This pop goes to 2, where the second matrix lies, and
    // the next goes to 1, where the first lies.
    stack.Pop();
    EXPECT_TRUE(Same(stack.Top(), Translation(2, 0, 0)));
    stack.Pop();
    EXPECT_TRUE(Same(stack.Top(), Translation(1, 0, 0)));
    EXPECT_EQ(stack.depth, 1);
    EXPECT_TRUE(LogCapture::Records().empty());
}

TEST(MatrixSaveStack, TheSixteenthPushAndAPopAtDepthOneAreRefusedWithAnError)
{
    LogCapture log;
    MatrixSaveStack stack;
    stack.Init();
    // Depth 1 is the floor: the pop logs one error and changes nothing.
    stack.Pop();
    EXPECT_EQ(stack.depth, 1);
    ASSERT_EQ(LogCapture::Records().size(), 1u);
    EXPECT_EQ(LogCapture::Records()[0].mode, 1u);

    for (int i = 1; i <= 15; ++i)
        stack.Push(Translation(float(i), 0, 0));
    // 1 + 15 pushes reach the limit of 16 without a new message.
    EXPECT_EQ(stack.depth, 16);
    EXPECT_EQ(LogCapture::Records().size(), 1u);
    stack.Push(Translation(99, 0, 0));
    EXPECT_EQ(stack.depth, 16);
    ASSERT_EQ(LogCapture::Records().size(), 2u);
    EXPECT_EQ(LogCapture::Records()[1].mode, 1u);
    // Nothing of the refused push was kept.
    for (int i = 15; i >= 1; --i)
    {
        stack.Pop();
        EXPECT_TRUE(Same(stack.Top(), Translation(float(i), 0, 0))) << i;
    }
}

// The recording device with the base device's matrix queries, which answer
// what was set (the null device's answer identity).
class MatrixDevice : public RecordingGraphicsDevice
{
public:
    // The qualified call skips the override inherited from RecordingGraphicsDevice. With identity
    // as the answer, a save would store identity whatever had been set.
    const Matrix4x4& GetWorldMatrix() override { return GraphicsDevice::GetWorldMatrix(); }
    const Matrix4x4& GetViewMatrix() override { return GraphicsDevice::GetViewMatrix(); }
    const Matrix4x4& GetProjectionMatrix() override { return GraphicsDevice::GetProjectionMatrix(); }
};

class DeviceMatrixSaveTest : public ::testing::Test
{
protected:
    // Depths left behind by another test would shift the counts checked here, so the stacks start
    // from Init, and TearDown leaves them that way for whatever runs next.
    void SetUp() override { InitDeviceMatrixSaveStacks(); }
    void TearDown() override { InitDeviceMatrixSaveStacks(); }
    MatrixDevice device;
};

TEST_F(DeviceMatrixSaveTest, RestoreSetsTheSavedWorldViewAndProjection)
{
    LogCapture log;
    device.SetProjectionMatrix(Translation(0, 0, 3));
    device.SetViewMatrix(Translation(0, 2, 0));
    // The world matrix goes last because setting the view resets it.
    device.SetWorldMatrix(Translation(1, 0, 0));
    SaveDeviceMatrices(device);
    device.SetProjectionMatrix(Translation(0, 0, 30));
    device.SetViewMatrix(Translation(0, 20, 0));
    device.SetWorldMatrix(Translation(10, 0, 0));
    SaveDeviceMatrices(device);
    // This value is not saved, so the first restore must bring back 10 and not 100.
    device.SetWorldMatrix(Translation(100, 0, 0));

    RestoreDeviceMatrices(device);
    EXPECT_TRUE(Same(device.GetWorldMatrix(), Translation(10, 0, 0)));
    EXPECT_TRUE(Same(device.GetViewMatrix(), Translation(0, 20, 0)));
    EXPECT_TRUE(Same(device.GetProjectionMatrix(), Translation(0, 0, 30)));
    // The second restore reaches the older save, as the stacks give back the latest one first.
    RestoreDeviceMatrices(device);
    EXPECT_TRUE(Same(device.GetWorldMatrix(), Translation(1, 0, 0)));
    EXPECT_TRUE(Same(device.GetViewMatrix(), Translation(0, 2, 0)));
    EXPECT_TRUE(Same(device.GetProjectionMatrix(), Translation(0, 0, 3)));
    EXPECT_TRUE(LogCapture::Records().empty());
    // Without stereo the per-eye stacks stay untouched.
    for (int32_t which = kSavedFirstStereoMatrix; which < kSavedDeviceMatrixCount; ++which)
        EXPECT_EQ(GetDeviceMatrixSaveStack(which).depth, 1) << which;
}

TEST_F(DeviceMatrixSaveTest, WithStereoTheEyeMatricesOfTheSavedKindsComeBackToo)
{
    LogCapture log;
    // The player's device keeps OpenGL conventions, so the eye projections
    // are stored as they are set and a restore sets them back unchanged.
    GraphicsCaps& caps = GetGraphicsCaps();
    // The capabilities are global, so the old value is put back at the end. The checks in between
    // are EXPECTs, which do not leave the test early.
    const bool conventions = caps.usesOpenGLConventions;
    caps.usesOpenGLConventions = true;
    device.SetStereoEnabled(true);
    for (int32_t eye = 0; eye < 2; ++eye)
    {
        // Each kind moves along its own axis and each eye by its own distance, so a mix-up of
        // kinds or eyes would show.
        device.SetStereoMatrix(eye, 0, Translation(0, 0, float(eye + 1)));
        device.SetStereoMatrix(eye, 1, Translation(0, float(eye + 1), 0));
        device.SetStereoMatrix(eye, 4, Translation(float(eye + 1), 0, 0));
    }
    // The reference values are read back from the device, so the comparison holds a restore to
    // what the device reported before the save.
    Matrix4x4 saved[3][2];
    for (int32_t k = 0; k < 3; ++k)
        for (int32_t eye = 0; eye < 2; ++eye)
            device.GetStereoMatrix(eye, kSavedStereoKinds[k], saved[k][eye]);
    SaveDeviceMatrices(device);
    // One save adds one level to each stereo stack, from 1 to 2.
    for (int32_t which = kSavedFirstStereoMatrix; which < kSavedDeviceMatrixCount; ++which)
        EXPECT_EQ(GetDeviceMatrixSaveStack(which).depth, 2) << which;

    // Overwrites both eyes with a matrix unlike any of the saved ones, so a restore that did
    // nothing would fail.
    for (int32_t eye = 0; eye < 2; ++eye)
        for (int32_t kind : {0, 1, 4})
            device.SetStereoMatrix(eye, kind, Translation(50, 50, 50));
    RestoreDeviceMatrices(device);
    for (int32_t k = 0; k < 3; ++k)
    {
        for (int32_t eye = 0; eye < 2; ++eye)
        {
            Matrix4x4 now;
            device.GetStereoMatrix(eye, kSavedStereoKinds[k], now);
            EXPECT_TRUE(Same(now, saved[k][eye])) << "kind " << kSavedStereoKinds[k] << " eye " << eye;
        }
    }
    EXPECT_TRUE(LogCapture::Records().empty());
    caps.usesOpenGLConventions = conventions;
}

} // namespace
