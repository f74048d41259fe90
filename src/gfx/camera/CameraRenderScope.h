#pragma once

// What one camera's cull produces for one frame and its rendering reads. The
// pass code opens one scope per camera and closes it after rendering; until
// culling fills it, it holds nothing.
struct CameraRenderScope
{
    static void Begin(CameraRenderScope& scope) { (void)scope; }
    static void End(CameraRenderScope& scope) { (void)scope; }
};
