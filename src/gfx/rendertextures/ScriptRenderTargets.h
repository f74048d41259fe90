#pragma once

#include "object/types/SceneObject.h"
#include "gfx/device/DeviceTypes.h"

#include <cstdint>

// What a script hands in for one colour or depth buffer: the render texture
// that owns it and its device surface.
struct RenderBuffer
{
    InstanceId owner = 0;
    RenderSurface* surface = nullptr;
};

// Refuses what scripts may not bind, each case with its own argument
// exception (which does not return): no buffers, no depth buffer, a missing
// colour buffer, and back-buffer and texture buffers mixed.
void ValidateRenderTargetArguments(int32_t count, const RenderBuffer* colors, const RenderBuffer* depth);
// Binds validated script buffers, each surface's one-shot actions consumed.
void SetScriptRenderTargets(int32_t count, const RenderBuffer* colors, const RenderBuffer& depth, int32_t mipLevel,
                            int32_t cubeFace, int32_t depthSlice);
// Binds the owners' surfaces (the window's when the first belongs to the back
// buffer or to nothing), with the given load and store actions.
void BindRenderTargetsByInstanceId(int32_t count, const RenderBuffer* colors, const RenderBuffer& depth,
                                   int32_t mipLevel, int32_t cubeFace, int32_t depthSlice,
                                   const int32_t* colorLoadActions, const int32_t* colorStoreActions,
                                   int32_t depthLoadAction, int32_t depthStoreAction);
// The binding of those buffers, its mip level clamped to the first colour
// surface's chain.
void FillRenderTargetSetup(RenderTargetSetup& setup, int32_t count, const RenderBuffer* colors,
                           const RenderBuffer& depth, int32_t mipLevel, int32_t cubeFace, int32_t depthSlice,
                           const int32_t* colorLoadActions, const int32_t* colorStoreActions,
                           int32_t depthLoadAction, int32_t depthStoreAction);
