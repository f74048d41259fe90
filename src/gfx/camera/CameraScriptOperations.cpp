#include "gfx/camera/Camera.h"

#include "gfx/camera/CameraPassHooks.h"

bool Camera::IsStereoRendering() const
{
    const CameraPassHooks& hooks = GetCameraPassHooks();
    return hooks.rendersStereo && hooks.rendersStereo(*this);
}

void Camera::SetStereoViewMatrix(int32_t eye, const Matrix4x4& m)
{
    m_StereoView[eye & 1] = m;
    m_Automatic[kAutoStereoViews] = 0;
}

void Camera::SetStereoProjectionMatrix(int32_t eye, const Matrix4x4& m)
{
    m_StereoProjection[eye & 1] = m;
    m_Automatic[kAutoStereoProjections] = 0;
}

void Camera::ResetStereoViewMatrices()
{
    m_Automatic[kAutoStereoViews] = 1;
}

void Camera::ResetStereoProjectionMatrices()
{
    m_Automatic[kAutoStereoProjections] = 1;
}

void Camera::ResetCullingMatrix()
{
    m_Automatic[kAutoCulling] = 1;
}
