/*
 * Forwards three moments of a camera's frame, before culling and before and after rendering, to
 * static script methods. Install stores plain function pointers in the cull and render hooks; when
 * one fires, CallCameraEntry picks the method from the core class table and InvokeScriptCameraHook
 * calls it.
 */
#include "bindings/CameraScriptHooks.h"

#include "gfx/camera/Camera.h"
#include "gfx/camera/CameraCull.h"
#include "gfx/camera/CameraRender.h"
#include "object/managed/ClassOrderTable.h"
#include "object/managed/ScriptCallContext.h"
#include "object/managed/ScriptHandles.h"

namespace
{

// The core table is only asked for while the manager exists: without the
// engine assembly it would be built of nulls, logging every missing entry.
template <ScriptMethodRef CoreScriptClassTable::*Entry> void CallCameraEntry(Camera& camera)
{
    if (!GetScriptManager())
        return;
    // Read at each call, not at install, so the hooks stay valid when the table's entries change.
    InvokeScriptCameraHook(CoreScriptClasses().*Entry, camera);
}

} // namespace

void InvokeScriptCameraHook(ScriptMethodRef method, Camera& camera)
{
    if (method.IsNull())
        return;
    ScriptObject* wrapper = GetOrCreateScriptObject(&camera);
    if (!wrapper)
        return;
    ScriptCallContext call(method);
    // Set before Invoke, which is where an exception would be logged.
    call.SetLogContext(camera.GetInstanceId());
    call.PushObject(wrapper);
    call.Invoke();
}

void InstallCameraScriptHooks()
{
    GetCameraCullHooks().preCullScript = &CallCameraEntry<&CoreScriptClassTable::CameraPreCullMethod>;
    CameraRenderHooks& render = GetCameraRenderHooks();
    render.preRenderScript = &CallCameraEntry<&CoreScriptClassTable::CameraPreRenderMethod>;
    render.postRenderScript = &CallCameraEntry<&CoreScriptClassTable::CameraPostRenderMethod>;
}

void UninstallCameraScriptHooks()
{
    GetCameraCullHooks().preCullScript = nullptr;
    GetCameraRenderHooks().preRenderScript = nullptr;
    GetCameraRenderHooks().postRenderScript = nullptr;
}
