#pragma once

#include "platform/d3d/D3D11Api.h"

#include <cstdint>

struct RenderSurface;
class D3D11TextureStore;

// Which colour and depth surfaces are bound, at which mip, face and slice,
// and the random-write slots beside them; program-wide, one device per
// process. Callers that want the window pass the back-buffer placeholders.

// Binds up to 8 colour surfaces (the colours of `colors`) and a depth
// surface; slice -1 selects the views of all slices. False when nothing
// changed (unless forced) or there is no context.
bool SetD3D11RenderTargets(int32_t count, RenderSurface* const* colors, RenderSurface* depth, int32_t mip,
                           int32_t face, int32_t slice, D3D11TextureStore& store, bool force);
bool SetD3D11RenderTargetsCopy(int32_t count, RenderSurface* const* colors, RenderSurface* depth, int32_t mip,
                               int32_t face, int32_t slice, D3D11TextureStore& store, bool force);
// Binds the bound state again (after sRGB-write changes, clears and read-backs).
bool RebindD3D11RenderTargets(D3D11TextureStore& store);

void SetRandomWriteTexture(int32_t slot, int32_t textureId);
void SetRandomWriteBuffer(int32_t slot, int32_t computeId);
void ClearRandomWriteTargets(D3D11TextureStore& store);

RenderSurface* GetBoundD3D11Color(int32_t index);
RenderSurface* GetBoundD3D11Depth();
// Bound colour 0 with the placeholder replaced by the current window surface.
RenderSurface* GetActiveD3D11Color();
int32_t GetBoundD3D11Face();
int32_t GetBoundD3D11ColorCount();
// The colour views (their count answered) and the depth view the last bind
// gave the API; null entries where a surface had no view.
int32_t GetBoundD3D11Views(ID3D11RenderTargetView* const*& views, ID3D11DepthStencilView*& depth);
bool HasD3D11RandomWriteTargets();
// Binds of targets that are not the window's.
int64_t GetD3D11RenderTargetChanges();
// Forgets the bound state (device teardown).
void ResetD3D11RenderTargets();

// The sRGB-write setting of the render state, read at every bind.
void SetD3D11SRGBWrite(bool enabled);
bool GetD3D11SRGBWrite();
// Unbinds a texture id from every shader stage; filled by the device.
void SetD3D11UnbindTextureHook(void (*unbind)(int32_t textureId, void* data), void* data);
void UnbindD3D11TextureEverywhere(int32_t textureId);
// True when the surface is one of the bound colour targets or the depth target.
bool IsD3D11SurfaceBound(const RenderSurface* surface);
