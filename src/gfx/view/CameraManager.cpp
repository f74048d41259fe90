#include "gfx/view/CameraManager.h"

#include "core/memory/NewTagged.h"
#include "gfx/view/CameraView.h"
#include "scene/effects/GlowRegistry.h"

namespace
{

constexpr MemoryCategory kCameraManagerCategory = MemoryCategory(5);

CameraManager* s_CameraManager = nullptr;

} // namespace

#include <algorithm>

void CameraManager::AddCamera(CameraView* camera)
{
    if (camera && !HasCamera(camera))
        m_Cameras.push_back(camera);
}

void CameraManager::RemoveCamera(CameraView* camera)
{
    m_Cameras.erase(std::remove(m_Cameras.begin(), m_Cameras.end(), camera), m_Cameras.end());
}

bool CameraManager::HasCamera(const CameraView* camera) const
{
    return std::find(m_Cameras.begin(), m_Cameras.end(), camera) != m_Cameras.end();
}

void CameraManager::ForgetRenderTexture(Texture* texture)
{
    // A copy: a camera that lets go of its target moves between the lists.
    const std::vector<CameraView*> cameras = m_Cameras;
    for (CameraView* camera : cameras)
        camera->OnTextureDestroyed(texture);
    if (m_Current && !HasCamera(m_Current))
        m_Current->OnTextureDestroyed(texture);
}

void CameraManager::ForgetSurface(RenderSurface* surface, Texture* texture)
{
    const std::vector<CameraView*> cameras = m_Cameras;
    for (CameraView* camera : cameras)
        camera->OnSurfaceReleased(surface, texture);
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
