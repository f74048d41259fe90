/*
 * Checks how a camera derives its view and projection matrices and what happens once a caller
 * replaces them. A matrix follows the entity or the lens settings while it is automatic; setting
 * one freezes it until the matching reset, and the tests watch both the values and the automatic
 * flags. The rest covers what is read back out of the matrices: clip distances, frustum planes,
 * the previous view-projection used for motion, and saving and restoring the whole state.
 */
#include "CameraTestSupport.h"

#include <cmath>

namespace
{

using CameraMatricesTest = CameraFixture;

TEST_F(CameraMatricesTest, WorldToViewIgnoresScaleAndLooksDownNegativeZ)
{
    Entity* entity = nullptr;
    Camera* c = MakeCamera(Vector3(), &entity);
    // View space looks down -z, so a point one unit ahead of the camera in the world lands at z =
    // -1.
    EXPECT_NEAR(c->GetWorldToViewMatrix().MultiplyPoint3(Vector3(0, 0, 1)).z, -1.0f, 1e-6f);
    TransformOf(entity)->SetLocalPosition(Vector3(1, 2, 3));
    // A turn of 45 degrees about y: 0.3826834 and 0.9238795 are the sine and cosine of 22.5
    // degrees.
    TransformOf(entity)->SetLocalRotation(Quaternion(0, 0.3826834f, 0, 0.9238795f));
    // Held by value, so the later call cannot change what it is compared with.
    const Matrix4x4 unscaled = c->GetWorldToViewMatrix();
    TransformOf(entity)->SetLocalScale(Vector3(2, 2, 2));
    const Matrix4x4& scaled = c->GetWorldToViewMatrix();
    EXPECT_TRUE(Matrix4x4::ApproximatelyEqual(unscaled, scaled, 1e-5f));
}

TEST_F(CameraMatricesTest, UserSetMatricesStayUntilReset)
{
    Entity* entity = nullptr;
    Camera* c = MakeCamera(Vector3(), &entity);
    Matrix4x4 fixed;
    fixed.SetTranslate(Vector3(5, 0, 0));
    c->SetWorldToViewMatrix(fixed);
    TransformOf(entity)->SetLocalPosition(Vector3(0, 0, 9));
    // Element 12 is the x translation of the fixed matrix; moving the entity to z = 9 has no
    // effect on it.
    EXPECT_EQ(c->GetWorldToViewMatrix()[12], 5.0f);
    c->ResetWorldToViewMatrix();
    // After the reset the entity counts again. The world origin lies 9 units behind the camera,
    // which is +9 in view space.
    EXPECT_NEAR(c->GetWorldToViewMatrix()[14], 9.0f, 1e-5f);

    // An oblique projection leaves the sky following the camera.
    Matrix4x4 oblique;
    oblique.SetPerspective(60, 1, 0.3f, 100);
    oblique[2] = 0.25f;
    c->SetProjectionMatrix(oblique);
    EXPECT_FALSE(c->IsAutomatic(Camera::kAutoProjection));
    EXPECT_TRUE(c->IsAutomatic(Camera::kAutoSky));
    Matrix4x4 plain;
    plain.SetPerspective(40, 2, 1, 50);
    c->SetProjectionMatrix(plain);
    EXPECT_FALSE(c->IsAutomatic(Camera::kAutoSky));
    c->ResetProjectionMatrix();
    EXPECT_TRUE(c->IsAutomatic(Camera::kAutoSky));
    EXPECT_TRUE(c->IsAutomatic(Camera::kAutoProjection));
}

TEST_F(CameraMatricesTest, TheOverrideLastsUntilThePreviousViewProjectionIsStored)
{
    Camera* c = MakeCamera();
    Matrix4x4 other;
    other.SetOrtho(-1, 1, -1, 1, 0, 10);
    // Addresses are compared: without an override the motion projection is the camera's own
    // matrix, not an equal copy.
    EXPECT_EQ(&c->GetMotionProjection(), &c->GetProjectionMatrix());
    c->SetOverrideProjection(other);
    EXPECT_TRUE(Matrix4x4::ApproximatelyEqual(c->GetMotionProjection(), other, 0));
    c->StorePreviousViewProjection();
    EXPECT_EQ(&c->GetMotionProjection(), &c->GetProjectionMatrix());
    // Without an active device the projection goes in unconverted.
    EXPECT_TRUE(Matrix4x4::ApproximatelyEqual(c->GetPreviousViewProjection(), c->GetViewProjectionMatrix(), 1e-6f));
}

TEST_F(CameraMatricesTest, ClipDistancesFromTheProjection)
{
    Camera* c = MakeCamera();
    c->SetNearClip(0.7f);
    c->SetFarClip(80.0f);
    EXPECT_EQ(c->GetNearFromProjection(), 0.7f);
    EXPECT_EQ(c->GetFarFromProjection(), 80.0f);
    Matrix4x4 offCentre;
    offCentre.SetFrustum(-1, 2, 1, -1, 0.5f, 20);
    c->SetProjectionMatrix(offCentre);
    // The frustum runs from -1 to 2 in x, so it is off centre. The clip setting 0.7 is returned
    // and not the matrix's near distance of 0.5.
    EXPECT_EQ(c->GetNearFromProjection(), 0.7f);
    Matrix4x4 user;
    user.SetPerspective(60, 1.5f, 2.0f, 40.0f);
    c->SetProjectionMatrix(user);
    EXPECT_NEAR(c->GetNearFromProjection(), 2.0f, 1e-4f);
    EXPECT_NEAR(c->GetFarFromProjection(), 40.0f, 1e-2f);
    // A degenerate matrix has no plane to measure: the clip settings stand in.
    Matrix4x4 zero;
    zero.SetZero();
    c->SetProjectionMatrix(zero);
    EXPECT_EQ(c->GetNearFromProjection(), 0.7f);
    EXPECT_EQ(c->GetFarFromProjection(), 80.0f);
}

TEST_F(CameraMatricesTest, FrustumPlanes)
{
    Camera* c = MakeCamera();
    c->SetNearClip(1);
    c->SetFarClip(10);
    c->SetAspect(1);
    // With 90 degrees and aspect 1 the frustum is as wide to each side as it is deep: at z = 5 it
    // reaches 5 units, so the points 6 units out below lie just outside.
    c->SetFieldOfView(90);
    FrustumPlanes planes;
    ExtractFrustumPlanes(c->GetViewProjectionMatrix(), planes);
    for (const Plane& p : planes.planes)
        EXPECT_NEAR(p.m_Normal.Magnitude(), 1.0f, 1e-5f);
    // The camera looks along +z in the world: near at z = 1, far at z = 10.
    EXPECT_NEAR(planes.planes[4].GetDistanceToPoint(Vector3(0, 0, 1)), 0.0f, 1e-4f);
    EXPECT_NEAR(planes.planes[5].GetDistanceToPoint(Vector3(0, 0, 10)), 0.0f, 1e-3f);
    // Distances are positive inside. Planes 0 to 3 are left, right, bottom and top, 4 is near and
    // 5 is far.
    EXPECT_GT(planes.planes[0].GetDistanceToPoint(Vector3(0, 0, 5)), 0.0f);
    EXPECT_LT(planes.planes[0].GetDistanceToPoint(Vector3(-6, 0, 5)), 0.0f);
    EXPECT_LT(planes.planes[1].GetDistanceToPoint(Vector3(6, 0, 5)), 0.0f);
    EXPECT_LT(planes.planes[2].GetDistanceToPoint(Vector3(0, -6, 5)), 0.0f);
    EXPECT_LT(planes.planes[3].GetDistanceToPoint(Vector3(0, 6, 5)), 0.0f);

    float base = 0;
    FrustumPlanes axis;
    // While the view matrix is automatic, the far plane is placed at the passed distance of 50 and
    // not at the far clip of 10. The base is the camera's position along its axis, here 0.
    c->CalculateFrustumPlanes(axis, c->GetViewProjectionMatrix(), 50.0f, base, false);
    EXPECT_NEAR(base, 0.0f, 1e-6f);
    EXPECT_NEAR(axis.planes[5].GetDistanceToPoint(Vector3(0, 0, 50)), 0.0f, 1e-4f);
    EXPECT_NEAR(axis.planes[4].GetDistanceToPoint(Vector3(0, 0, 1)), 0.0f, 1e-4f);

    Matrix4x4 fixed = c->GetWorldToViewMatrix();
    // The values do not change, but setting them makes the view matrix user-set, which selects the
    // other way of placing the far plane.
    c->SetWorldToViewMatrix(fixed);
    FrustumPlanes own;
    c->CalculateFrustumPlanes(own, c->GetViewProjectionMatrix(), 50.0f, base, false);
    EXPECT_NEAR(own.planes[5].GetDistanceToPoint(Vector3(0, 0, 10)), 0.0f, 1e-3f);
    // The plane now stays at z = 10 as the matrix has it, and the base makes up the difference to
    // the requested distance: 10 - 50 = -40.
    EXPECT_FLOAT_EQ(base, own.planes[5].m_Distance - 50.0f);
}

TEST_F(CameraMatricesTest, MatricesAndStateRoundTrip)
{
    Camera* c = MakeCamera(Vector3(3, 4, 5));
    CameraMatrices m;
    c->GetMatrices(m);
    ExpectVectorNear(m.position, Vector3(3, 4, 5));
    CameraMatrixState state;
    c->SaveMatrixState(state);
    Matrix4x4 other;
    other.SetOrtho(-1, 1, -1, 1, 0, 10);
    c->SetProjectionMatrix(other);
    c->RestoreMatrixState(state);
    // The state carries the automatic flag as well as the matrix, so the restored camera follows
    // its lens settings again.
    EXPECT_TRUE(c->IsAutomatic(Camera::kAutoProjection));
    EXPECT_TRUE(Matrix4x4::ApproximatelyEqual(c->GetProjectionMatrix(), m.projection, 0));
}

} // namespace
