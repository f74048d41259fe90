#include "gfx/view/CameraManager.h"

#include "core/memory/NewTagged.h"
#include "gfx/view/CameraView.h"
#include "scene/effects/GlowRegistry.h"

namespace
{

constexpr MemoryCategory kCameraManagerCategory = MemoryCategory(5);

CameraManager* s_CameraManager = nullptr;

} // namespace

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
    static CameraManager idle;
    return s_CameraManager ? *s_CameraManager : idle;
}

void CreateCameraManager()
{
    if (s_CameraManager)
        return;
    s_CameraManager = NewTagged<CameraManager>(kCameraManagerCategory);
    GlowRegistry::Create();
}

void DestroyCameraManager()
{
    if (!s_CameraManager)
        return;
    GlowRegistry::Destroy();
    DeleteTagged(s_CameraManager, kCameraManagerCategory);
    s_CameraManager = nullptr;
}

bool HasCameraManager()
{
    return s_CameraManager != nullptr;
}
