#include "gfx/view/CameraManager.h"

#include "gfx/view/CameraView.h"

void CameraManager::ForgetRenderTexture(Texture* texture)
{
    // No camera list yet: only the current camera can hold the texture.
    if (m_Current && m_Current->targetTexture == texture)
        m_Current->targetTexture = nullptr;
}

void CameraManager::ForgetSurface(RenderSurface* surface, Texture* texture)
{
    // Cameras cache no surfaces yet.
    (void)surface;
    (void)texture;
}

CameraManager& GetCameraManager()
{
    static CameraManager manager;
    return manager;
}
