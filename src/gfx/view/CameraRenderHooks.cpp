/*
 * Keeps one hook table for the process, built on first use.
 */
#include "gfx/view/CameraRenderHooks.h"

CameraRenderHooks& GetCameraRenderHooks()
{
    static CameraRenderHooks hooks;
    return hooks;
}
