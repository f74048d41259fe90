/*
 * Walks the manager's two camera lists, culling and rendering the cameras in them: PrepareCameras
 * takes those with a target, RenderCameras those of one display. The work goes through
 * CameraPassHooks, and an unset hook skips its step. Both walks raise the iterating flag so that
 * cameras added or removed meanwhile wait, then lower it and apply those changes.
 */
#include "app/ModuleInterfaces.h"
#include "gfx/camera/Camera.h"
#include "gfx/camera/CameraPassHooks.h"
#include "gfx/camera/culling/CameraRenderScope.h"
#include "gfx/view/CameraManager.h"
#include "gfx/view/RendererRegistry.h"
#include "object/ManagerTable.h"

CameraPassHooks& GetCameraPassHooks()
{
    static CameraPassHooks hooks;
    return hooks;
}

namespace
{

Camera* ResolveCameraComponent(int32_t id)
{
    // Gives null when the id resolves to nothing or to something other than a Camera; both walks
    // skip such entries.
    return dynamic_cast<Camera*>(CameraManager::ResolveCamera(id));
}

bool IsDisplayActiveForCameras(int32_t display)
{
    const CameraPassHooks& hooks = GetCameraPassHooks();
    // With no hook installed, only display 0 counts as active.
    return hooks.isDisplayActive ? hooks.isDisplayActive(display) : display == 0;
}

// Cull, then (when the camera is still active and enabled) render, in one scope.
void CullAndRender(Camera& camera)
{
    const CameraPassHooks& hooks = GetCameraPassHooks();
    CameraRenderScope scope;
    // Begin and End bracket the whole pass, and no return lies between them, so a camera disabled
    // midway still has its scope ended.
    CameraRenderScope::Begin(scope);
    if (camera.IsActiveAndEnabled() && hooks.cull)
        hooks.cull(camera, scope, 0);
    // The cull may run scripts that disable the camera.
    if (camera.IsActiveAndEnabled())
    {
        camera.UpdateVelocity();
        if (hooks.render)
            hooks.render(camera, scope, kCameraPassRenderFlags);
    }
    CameraRenderScope::End(scope);
}

} // namespace

void CameraManager::PrepareCameras()
{
    CameraPassAccess::SetIterating(*this, true);
    // The list does not change while it is walked: changes wait in the pending lists.
    for (uint32_t i = 0; i < m_TargetCameras.size(); ++i)
    {
        const int32_t id = m_TargetCameras[i];
        Camera* camera = ResolveCameraComponent(id);
        // An id that no longer resolves sets the current camera to 0, so the previous camera does
        // not remain current.
        SetCurrentCameraId(camera ? id : 0);
        if (!camera)
            continue;
        CullAndRender(*camera);
        // Cleared after the scope has ended, because the cull lists may point into the transient
        // renderables.
        camera->ClearTransientRenderList(0);
    }
    if (GetCameraPassHooks().updateHiddenObjects)
        GetCameraPassHooks().updateHiddenObjects();
    CameraPassAccess::SetIterating(*this, false);
    // Follows the lowering of the flag, since changes are held back while it is up.
    ApplyPendingChanges();
}

void CameraManager::RenderCameras(int32_t display, void (*afterEachCamera)())
{
    CameraPassAccess::SetIterating(*this, true);
    RendererRegistry& registry = GetRendererRegistry();
    const CameraPassHooks& hooks = GetCameraPassHooks();
    for (uint32_t i = 0; i < m_ScreenCameras.size(); ++i)
    {
        Camera* camera = ResolveCameraComponent(m_ScreenCameras[i]);
        if (!camera || camera->GetTargetDisplay() != display || !IsDisplayActiveForCameras(display))
            continue;
        // Repeated for each camera, as the scripts of the one before may have requested a rebuild.
        registry.RebuildIfRequested();
        SetCurrentCamera(camera);
        const bool stereo = camera->IsActiveAndEnabled() && hooks.rendersStereo && hooks.rendersStereo(*camera) &&
                            IsWorldRunning();
        if (stereo)
        {
            // Without a VR module that draws, a stereo camera draws nothing.
            VrModuleInterface* vr = GetVrModule();
            if (vr && vr->IsRendering() && hooks.renderStereo)
                hooks.renderStereo(*camera, kCameraPassRenderFlags);
        }
        else
            CullAndRender(*camera);
        camera->ClearTransientRenderList(0);
        // Removals wait until this camera's scope has ended, because its renderer lists point into
        // the registry's arrays.
        registry.ApplyDeferredRemovals();
        if (afterEachCamera)
            afterEachCamera();
    }
    CameraPassAccess::SetIterating(*this, false);
    ApplyPendingChanges();
}
