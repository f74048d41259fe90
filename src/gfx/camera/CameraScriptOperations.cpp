/*
 * Keeps the camera's stereo matrices together with the flags that say whether the headset may
 * write them. Setting one eye's matrix clears the flag for both eyes, so
 * RefreshStereoMatricesFromHeadset leaves that kind alone. A reset only raises the flag: the old
 * matrix stays until the next refresh writes over it.
 */
#include "gfx/camera/Camera.h"

#include "gfx/camera/CameraPassHooks.h"

#include "app/ModuleInterfaces.h"

bool Camera::IsStereoRendering() const
{
    const CameraPassHooks& hooks = GetCameraPassHooks();
    return hooks.rendersStereo && hooks.rendersStereo(*this);
}

void Camera::SetStereoViewMatrix(int32_t eye, const Matrix4x4& m)
{
    // The mask keeps the index in range: eye 2 writes slot 0.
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

void Camera::RefreshStereoMatricesFromHeadset()
{
    const bool views = m_Automatic[kAutoStereoViews] != 0;
    const bool projections = m_Automatic[kAutoStereoProjections] != 0;
    VrModuleInterface* vr = GetVrModule();
    if ((!views && !projections) || !vr || !IsStereoRendering())
        return;
    for (int32_t eye = 0; eye < 2; ++eye)
    {
        Matrix4x4 view, projection;
        // An eye the module gives no matrices for keeps its previous ones.
        if (!vr->GetEyeMatrices(eye, GetWorldToViewMatrix(), view, projection))
            continue;
        if (views)
            m_StereoView[eye] = view;
        if (projections)
            m_StereoProjection[eye] = projection;
    }
}

float Camera::GetEffectiveStereoSeparation() const
{
    VrModuleInterface* vr = GetVrModule();
    float separation = 0.0f;
    if (vr && IsStereoRendering() && vr->GetEyeSeparation(separation))
        return separation;
    return m_StereoSeparation;
}
