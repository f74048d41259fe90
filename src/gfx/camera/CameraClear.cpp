/*
 * Clears the camera's current target and draws its sky. Camera::Clear settles the colour,
 * ClearForMode turns the clear mode into device flags, and ClearTargetArea limits the clear with a
 * scissor and issues it. DrawSkyIfNeeded is a separate step that finds its material through the
 * same GetSkyMaterial as Clear does, so both agree on whether there is a sky.
 */
#include "gfx/camera/CameraClear.h"

#include "app/ModuleInterfaces.h"
#include "gfx/camera/Camera.h"
#include "gfx/camera/CameraSky.h"
#include "gfx/camera/EventCommandListExecution.h"
#include "gfx/camera/SkyOverride.h"
#include "gfx/lights/environment/SceneRenderOptions.h"
#include "gfx/device/GraphicsCaps.h"
#include "gfx/device/GraphicsDevice.h"
#include "gfx/materials/Material.h"
#include "gfx/materials/TargetClearing.h"
#include "gfx/shaders/ParameterSheet.h"
#include "object/Entity.h"
#include "core/system/SystemClock.h"

#include <algorithm>
#include <cmath>

void ClearForMode(uint32_t mode, const Rect& pixels, const Color& color, bool hasSky, bool colourOnly)
{
    uint32_t flags = kClearAll;
    // With a sky to come, the colour clear is skipped unless the device caps ask for it; without a
    // sky material the colour is cleared as well.
    if (mode == kClearModeSky)
        flags = hasSky && !GetGraphicsCaps().clearColorUnderSky ? (kClearDepth | kClearStencil) : kClearAll;
    else if (mode == kClearModeDepth)
        flags = kClearDepth | kClearStencil;
    else if (mode == kClearModeNothing)
        return;
    // Starting from kClearAll this leaves the colour flag alone; starting from the depth mode it
    // leaves no flag at all.
    if (colourOnly)
        flags &= ~(kClearDepth | kClearStencil);
    ClearTargetArea(flags, pixels, color);
}

void ClearTargetArea(uint32_t flags, const Rect& pixels, const Color& color)
{
    GraphicsDevice* device = GetGraphicsDevice();
    ShaderGlobalState* state = GetShaderGlobalState();
    if (!device || !state)
        return;
    // In both stereo modes the rectangle passed in is ignored and the whole target is cleared.
    // Mode 1 splits it side by side: a width of 2000 gives half = 1000, so the eyes get x 0 to
    // 1000 and 1000 to 2000. Mode 2 gives both eyes the full size.
    const int32_t stereo = device->GetStereoMode();
    if (stereo == 1 || stereo == 2)
    {
        const int32_t width = std::max(device->GetCurrentTargetWidth(), 1);
        const int32_t height = std::max(device->GetCurrentTargetHeight(), 1);
        const int32_t half = int32_t(std::floor(float(width) * 0.5f + 0.5f));
        const RectInt first = stereo == 1 ? RectInt{0, 0, half, height} : RectInt{0, 0, width, height};
        const RectInt second = stereo == 1 ? RectInt{half, 0, half, height} : RectInt{0, 0, width, height};
        device->SetScissorRectPair(first, second);
    }
    else
    {
        RectInt scissor;
        RoundRectToPixels(pixels, scissor);
        device->SetScissorRect(scissor);
    }
    const float rgba[4] = {color.r, color.g, color.b, color.a};
    const uint64_t t0 = ReadHighResolutionCounter();
    ClearCurrentTarget(flags, rgba, 1.0f, 0, *state);
    const uint64_t t1 = ReadHighResolutionCounter();
    if (device->IsFrameStatsEnabled())
        device->GetCurrentFrameStats().clearTime += int64_t(t1 - t0);
    // The scissor is device state; left on, it would cut off later draws.
    device->DisableScissor();
}

// An active override on the camera's own entity wins, but one without a material falls through to
// the scene's sky.
Material* Camera::GetSkyMaterial() const
{
    if (Entity* entity = GetEntity())
    {
        if (SkyOverride* sky = entity->GetComponent<SkyOverride>())
        {
            if (sky->IsActiveAndEnabled())
            {
                if (Material* material = sky->GetMaterial())
                    return material;
            }
        }
    }
    SceneRenderOptions* options = GetSceneRenderOptions();
    SceneObject* sky = options ? options->GetSkyMaterial() : nullptr;
    // The options hand out a plain SceneObject, so its type is checked before the static cast.
    return sky && sky->IsDerivedFrom(Material::GetClassTypeInfo()) ? static_cast<Material*>(sky) : nullptr;
}

void Camera::Clear(bool colourOnly)
{
    Material* sky = GetSkyMaterial();
    const bool hasSky = sky != nullptr;
    Color color = GetClearColor();
    // A sky starts from transparent black. Otherwise colour space 1 needs the background colour in
    // linear values; alpha is not converted.
    if (hasSky && GetClearMode() == kClearModeSky)
        color = Color(0.0f, 0.0f, 0.0f, 0.0f);
    else if (GetColorSpace() == 1)
        color = Color(SrgbToLinear(color.r), SrgbToLinear(color.g), SrgbToLinear(color.b), color.a);
    ClearForMode(GetClearMode(), GetRenderViewportPixels(), color, hasSky, colourOnly);
    // Comes after the clear, which would wipe the mesh again.
    if (VrModuleInterface* vr = GetVrModule(); vr && !colourOnly && RendersStereo())
        vr->DrawHiddenAreaMesh(GetViewportFraction());
}

void Camera::DrawSkyIfNeeded()
{
    if (GetClearMode() != kClearModeSky)
        return;
    Material* sky = GetSkyMaterial();
    if (!sky)
        return;
    // The event lists run only when a sky is really drawn; both early returns above skip them too.
    PrepareEventCommandLists(GetEventCommandLists(), kCameraEventBeforeSky, GetInstanceId());
    ExecuteEventCommandLists(GetEventCommandLists(), kCameraEventBeforeSky, GetInstanceId());
    DrawSky(sky, *this);
    PrepareEventCommandLists(GetEventCommandLists(), kCameraEventAfterSky, GetInstanceId());
    ExecuteEventCommandLists(GetEventCommandLists(), kCameraEventAfterSky, GetInstanceId());
}
