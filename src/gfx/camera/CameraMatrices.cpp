/*
 * Keeps a camera's view, projection, sky and culling matrices, either derived from its settings or
 * set by hand, with their product and inverses. The view, projection and sky matrices each have an
 * automatic and a dirty flag, and a getter rebuilds its cache only when both are set. Const
 * getters therefore write to the camera. A setter turns the automatic flag off and a reset turns
 * it back on, and both mark the view-projection product stale. The remaining methods read near and
 * far distances and frustum planes back out of these matrices, or save, restore and publish them.
 */
#include "gfx/camera/Camera.h"

#include "gfx/device/GraphicsCaps.h"
#include "gfx/device/GraphicsDevice.h"
#include "gfx/rendertextures/RenderTexture.h"
#include "scene/transform/Transform.h"

#include <cmath>

void Camera::BuildWorldToViewMatrix(Matrix4x4& out) const
{
    // The z flip is applied after the inverse pose, so view space looks down negative z: a point 5
    // units in front of the transform gets view z -5. Without a transform only the flip remains.
    out.SetScale(Vector3(1.0f, 1.0f, -1.0f));
    if (Transform* transform = GetOwnerTransform())
        out.MultiplyInPlace(transform->GetInverseWorldPoseMatrix());
}

const Matrix4x4& Camera::GetWorldToViewMatrix() const
{
    if (m_Dirty[kDirtyWorldToView] && m_Automatic[kAutoWorldToView])
    {
        BuildWorldToViewMatrix(m_WorldToView);
        m_Dirty[kDirtyWorldToView] = 0;
    }
    return m_WorldToView;
}

namespace
{
bool IsAffine(const Matrix4x4& m)
{
    // Elements are column-major, so 3, 7, 11 and 15 form the bottom row.
    return m[3] == 0.0f && m[7] == 0.0f && m[11] == 0.0f && m[15] == 1.0f;
}

// The affine inverse where it applies (every automatic view is affine), the
// general one otherwise.
void InvertView(const Matrix4x4& m, Matrix4x4& out)
{
    if (!IsAffine(m) || !m.InvertAffine(out))
        m.Invert(out);
}
} // namespace

void Camera::GetViewToWorldMatrix(Matrix4x4& out) const
{
    InvertView(GetWorldToViewMatrix(), out);
}

void Camera::RefreshInverses() const
{
    // Called for its side effect: it brings m_WorldToView and m_ViewProjection up to date and
    // raises m_InversesDirty when the product was rebuilt. The inversions below read those members
    // directly.
    GetViewProjectionMatrix();
    if (!m_InversesDirty)
        return;
    InvertView(m_WorldToView, m_CameraToWorld);
    m_ViewProjection.Invert(m_InverseViewProjection);
    m_InversesDirty = 0;
}

void Camera::SetWorldToViewMatrix(const Matrix4x4& m)
{
    m_WorldToView = m;
    m_Automatic[kAutoWorldToView] = 0;
    m_Dirty[kDirtyViewProjection] = 1;
}

bool Camera::ResetWorldToViewMatrix()
{
    m_Automatic[kAutoWorldToView] = 1;
    m_Dirty[kDirtyWorldToView] = 1;
    m_Dirty[kDirtyViewProjection] = 1;
    return true;
}

void Camera::ApplyProjectionRule(float zNear, float zFar, float fieldOfView, float aspect, Matrix4x4& out) const
{
    // The orthographic size is half the height: size 5 with aspect 2 spans -10 to 10 across and -5
    // to 5 up. The field of view plays no part there.
    if (m_Orthographic)
        out.SetOrtho(-m_OrthographicSize * aspect, m_OrthographicSize * aspect, -m_OrthographicSize,
                     m_OrthographicSize, zNear, zFar);
    else
        out.SetPerspective(fieldOfView, aspect, zNear, zFar);
}

void Camera::BuildProjection(float zNear, float zFar, float fieldOfView, float aspect, Matrix4x4& out) const
{
    ApplyProjectionRule(zNear, zFar, fieldOfView, aspect, out);
}

const Matrix4x4& Camera::GetProjectionMatrix() const
{
    if (m_Dirty[kDirtyProjection] && m_Automatic[kAutoProjection])
    {
        ApplyProjectionRule(nearClip, farClip, GetVerticalFov(), m_Aspect, m_Projection);
        m_Dirty[kDirtyProjection] = 0;
    }
    return m_Projection;
}

void Camera::SetProjectionMatrix(const Matrix4x4& m)
{
    m_Projection = m;
    m_Automatic[kAutoProjection] = 0;
    m_Dirty[kDirtyViewProjection] = 1;
    // An oblique near plane is no projection for the sky, which keeps following
    // the camera's own settings.
    if (m[2] == 0.0f && m[6] == 0.0f)
    {
        m_SkyProjection = m;
        m_Automatic[kAutoSky] = 0;
    }
}

bool Camera::ResetProjectionMatrix()
{
    m_Automatic[kAutoProjection] = 1;
    m_Automatic[kAutoSky] = 1;
    MakeProjectionDirty();
    return true;
}

const Matrix4x4& Camera::GetViewProjectionMatrix() const
{
    if (m_Dirty[kDirtyViewProjection])
    {
        // Both getters refresh their own caches first, so marking just the product dirty after a
        // change is enough. The projection stands on the left because the view applies first.
        Matrix4x4::MultiplySimd(GetProjectionMatrix(), GetWorldToViewMatrix(), m_ViewProjection);
        m_Dirty[kDirtyViewProjection] = 0;
        m_InversesDirty = 1;
    }
    return m_ViewProjection;
}

void Camera::GetSkyProjection(float nearDistance, Matrix4x4& out) const
{
    if (m_Automatic[kAutoSky] && m_Dirty[kDirtySky])
    {
        ApplyProjectionRule(nearClip, farClip, GetVerticalFov(), m_Aspect, m_SkyProjection);
        m_Dirty[kDirtySky] = 0;
    }
    // The depth range is adjusted on the copy, so one cached sky matrix serves any near distance.
    out = m_SkyProjection;
    out.AdjustDepthRange(nearClip, nearDistance, farClip);
}

const Matrix4x4& Camera::GetCullingMatrix() const
{
    if (m_Automatic[kAutoCulling])
        m_CullingMatrix = GetViewProjectionMatrix();
    return m_CullingMatrix;
}

void Camera::SetCullingMatrix(const Matrix4x4& m)
{
    m_CullingMatrix = m;
    m_Automatic[kAutoCulling] = 0;
}

void Camera::SetOverrideProjection(const Matrix4x4& m)
{
    m_OverrideProjection = m;
    m_OverrideValid = 1;
}

const Matrix4x4& Camera::GetMotionProjection() const
{
    return m_OverrideValid ? m_OverrideProjection : GetProjectionMatrix();
}

void Camera::StorePreviousViewProjection()
{
    // A copy, because the device conversion works in place and the cached projection must keep its
    // own convention.
    Matrix4x4 m = GetProjectionMatrix();
    if (GraphicsDevice* device = GetActiveGraphicsDevice())
    {
        const bool clip = GetGraphicsCaps().usesOpenGLConventions;
        device->ConvertProjectionForDevice(m, clip, !clip);
    }
    Matrix4x4::MultiplySimd(m, GetWorldToViewMatrix(), m_PreviousViewProjection);
    // The override for motion lasts until this point; afterwards GetMotionProjection returns the
    // camera's projection again.
    m_OverrideValid = 0;
}

void Camera::GetMatrices(CameraMatrices& out) const
{
    out.worldToView = GetWorldToViewMatrix();
    out.projection = GetProjectionMatrix();
    Matrix4x4 inverse;
    InvertView(out.worldToView, inverse);
    // The position is the translation of the inverted view, so it also fits a view set by hand
    // that differs from the transform.
    out.position = Vector3(inverse[12], inverse[13], inverse[14]);
    // The frame's matrices are what the passes below the camera draw with.
    auto& view = const_cast<CameraView&>(static_cast<const CameraView&>(*this));
    view.worldToCameraMatrix = out.worldToView;
    view.projectionMatrix = out.projection;
    view.worldPosition = out.position;
}

float Camera::GetNearFromProjection() const
{
    if (m_Automatic[kAutoProjection])
        return nearClip;
    const Matrix4x4& m = GetProjectionMatrix();
    if (m[1] != 0.0f || m[2] != 0.0f || m[4] != 0.0f || m[6] != 0.0f || m[8] != 0.0f || m[9] != 0.0f)
        return nearClip;
    // The near plane is the sum of the bottom and third rows. With m[10] = -2, m[11] = -1, m[14] =
    // -3 and m[15] = 0 the length is 3 and the distance 1; the far version subtracts the rows and
    // gives 3.
    const float length = Vector3(m[3] + m[2], m[7] + m[6], m[11] + m[10]).Magnitude();
    // A degenerate matrix has no near plane to measure: the clip setting stands in.
    if (!(length > 0.0f))
        return nearClip;
    return -(m[15] + m[14]) / length;
}

float Camera::GetFarFromProjection() const
{
    if (m_Automatic[kAutoProjection])
        return farClip;
    const Matrix4x4& m = GetProjectionMatrix();
    if (m[1] != 0.0f || m[2] != 0.0f || m[4] != 0.0f || m[6] != 0.0f || m[8] != 0.0f || m[9] != 0.0f)
        return farClip;
    const float length = Vector3(m[3] - m[2], m[7] - m[6], m[11] - m[10]).Magnitude();
    if (!(length > 0.0f))
        return farClip;
    return (m[15] - m[14]) / length;
}

void Camera::CalculateFrustumPlanes(FrustumPlanes& out, const Matrix4x4& m, float farDistance, float& base,
                                    bool useCameraAxis) const
{
    ExtractFrustumPlanes(m, out);
    if (!m_Automatic[kAutoWorldToView] && !useCameraAxis)
    {
        base = out.planes[5].m_Distance - farDistance;
        return;
    }
    Matrix4x4 inverse;
    GetViewToWorldMatrix(inverse);
    Vector3 axis(inverse[8], inverse[9], inverse[10]);
    const float length = axis.Magnitude();
    axis = length > kCameraAxisEpsilon ? axis * (1.0f / length) : Vector3();
    const Vector3 position(inverse[12], inverse[13], inverse[14]);
    const Vector3 forward = -axis;
    const float along = Dot(forward, position);
    // Points inside have a positive distance to both planes. With the camera at z 10 looking along
    // positive z, near 0.3 and far 100, they accept z from 10.3 to 110. The base is 10, so base
    // plus far distance equals the far plane's constant, as in the branch above.
    out.planes[4] = Plane(forward, -along - nearClip);
    out.planes[5] = Plane(axis, along + farDistance);
    base = along;
}

void Camera::SaveMatrixState(CameraMatrixState& out) const
{
    out.worldToView = GetWorldToViewMatrix();
    out.projection = GetProjectionMatrix();
    Matrix4x4 sky;
    // Only refreshes m_SkyProjection; the adjusted copy is dropped and the unadjusted cache is
    // what gets saved.
    GetSkyProjection(nearClip, sky);
    out.skyProjection = m_SkyProjection;
    out.automaticWorldToView = m_Automatic[kAutoWorldToView];
    out.automaticProjection = m_Automatic[kAutoProjection];
    out.automaticSky = m_Automatic[kAutoSky];
}

void Camera::RestoreMatrixState(const CameraMatrixState& state)
{
    // Written directly because the setters would turn the automatic flags off, and the projection
    // setter could overwrite the sky matrix too.
    m_WorldToView = state.worldToView;
    m_Projection = state.projection;
    m_SkyProjection = state.skyProjection;
    m_Automatic[kAutoWorldToView] = state.automaticWorldToView;
    m_Automatic[kAutoProjection] = state.automaticProjection;
    m_Automatic[kAutoSky] = state.automaticSky;
    m_Dirty[kDirtyViewProjection] = 1;
}

void Camera::PublishView() const
{
    auto& view = const_cast<CameraView&>(static_cast<const CameraView&>(*this));
    // Copies the caches as they stand, whereas GetMatrices goes through the getters that refresh
    // them.
    view.worldToCameraMatrix = m_WorldToView;
    view.projectionMatrix = m_Projection;
    view.worldPosition = GetWorldPosition();
    view.cameraId = GetInstanceId();
    view.targetTexture = GetTargetTexture();
}
