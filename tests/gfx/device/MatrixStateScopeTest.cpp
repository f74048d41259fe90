#include "gfx/device/MatrixStateScope.h"

#include "gfx/device/GraphicsDevice.h"
#include "math/Vector3.h"

#include <gtest/gtest.h>

namespace
{

Matrix4x4 Translation(float x, float y, float z)
{
    Matrix4x4 m;
    m.SetIdentity();
    m.Get(0, 3) = x;
    m.Get(1, 3) = y;
    m.Get(2, 3) = z;
    return m;
}

bool Same(const Matrix4x4& a, const Matrix4x4& b)
{
    return Matrix4x4::ApproximatelyEqual(a, b, 0.0f);
}

TEST(MatrixStateScopeTest, TheUnitOrthoProjectionHoldsOnlyForTheScope)
{
    GraphicsDevice device;
    SetMainGraphicsDevice(&device);
    const Matrix4x4 view = Translation(0, 0, -5);
    const Matrix4x4 world = Translation(1, 2, 3);
    Matrix4x4 projection;
    projection.SetPerspective(60.0f, 1.5f, 0.3f, 100.0f);
    device.SetViewMatrix(view);
    device.SetWorldMatrix(world);
    device.SetProjectionMatrix(projection);
    {
        MatrixStateScope scope(device);
        SetUnitOrthoProjection(0.0f, 1.0f, device);
        Matrix4x4 ortho;
        ortho.SetOrtho(0.0f, 1.0f, 0.0f, 1.0f, 0.0f, 1.0f);
        EXPECT_TRUE(Same(device.GetProjectionMatrix(), ortho));
        EXPECT_TRUE(device.GetViewMatrix().IsIdentity(0.0f));
        // The unit square's corners land on the clip square's.
        EXPECT_FLOAT_EQ(ortho.Get(0, 0) * 1.0f + ortho.Get(0, 3), 1.0f);
        EXPECT_FLOAT_EQ(ortho.Get(1, 3), -1.0f);
    }
    // The world matrix survives the view's reset of it.
    EXPECT_TRUE(Same(device.GetViewMatrix(), view));
    EXPECT_TRUE(Same(device.GetWorldMatrix(), world));
    EXPECT_TRUE(Same(device.GetProjectionMatrix(), projection));
    SetMainGraphicsDevice(nullptr);
}

} // namespace
