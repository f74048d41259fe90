#pragma once

#include "gfx/rendertextures/ScriptRenderTargets.h"
#include "bindings/ScriptBindingSupport.h"

// Render textures for scripts: described before their device surfaces exist,
// created and released, bound as the current target, borrowed from the pool
// for a while, and handed to shaders and native plug-ins.
extern const ScriptBindingTable kRenderTextureBindings;
void RegisterRenderTextureBindings();

constexpr int kRenderTextureRandomWriteLine = 1;

// Depth bits as scripts give them, and the class each maps to: 0 or less
// none, up to 16 a 16-bit buffer, more depth with stencil; back through the
// table of the classes' bits.
int32_t DepthClassFromBits(int32_t bits);
int32_t DepthBitsFromClass(int32_t depthClass);

ScriptObject* RenderTextureGetTemporary(int32_t width, int32_t height, int32_t depthBits, int32_t format,
                                        int32_t readWrite, int32_t antiAliasing);
void RenderTextureReleaseTemporary(ScriptObject* texture);
ScriptObject* RenderTextureGetActive();
void RenderTextureSetActive(ScriptObject* texture);
void RenderTextureGetColorBuffer(ScriptObject* texture, RenderBuffer* out);
void RenderTextureGetDepthBuffer(ScriptObject* texture, RenderBuffer* out);
uint8_t RenderTextureHasStencilBuffer(ScriptObject* texture);

void RenderTextureCreateNative(ScriptObject* self);
int32_t RenderTextureGetWidth(ScriptObject* self);
void RenderTextureSetWidth(ScriptObject* self, int32_t width);
int32_t RenderTextureGetHeight(ScriptObject* self);
void RenderTextureSetHeight(ScriptObject* self, int32_t height);
void RenderTextureSetSRGB(ScriptObject* self, uint8_t sRGB);
int32_t RenderTextureGetDepthBits(ScriptObject* self);
void RenderTextureSetDepthBits(ScriptObject* self, int32_t bits);
uint8_t RenderTextureIsPowerOfTwo(ScriptObject* self);
void RenderTextureSetFormat(ScriptObject* self, int32_t format);
void RenderTextureSetUseMipMap(ScriptObject* self, uint8_t useMipMap);
uint8_t RenderTextureGetGenerateMips(ScriptObject* self);
void RenderTextureSetGenerateMips(ScriptObject* self, uint8_t generate);
void RenderTextureSetDimension(ScriptObject* self, int32_t dimension);
uint8_t RenderTextureIsCube(ScriptObject* self);
void RenderTextureSetCube(ScriptObject* self, uint8_t cube);
uint8_t RenderTextureIsVolume(ScriptObject* self);
void RenderTextureSetVolume(ScriptObject* self, uint8_t volume);
void RenderTextureSetVolumeDepth(ScriptObject* self, int32_t depth);
void RenderTextureSetAntiAliasing(ScriptObject* self, int32_t samples);
uint8_t RenderTextureGetRandomWrite(ScriptObject* self);
void RenderTextureSetRandomWrite(ScriptObject* self, uint8_t randomWrite);
uint8_t RenderTextureCreate(ScriptObject* self);
void RenderTextureRelease(ScriptObject* self);
uint8_t RenderTextureIsCreated(ScriptObject* self);
void RenderTextureDiscardContents(ScriptObject* self);
void RenderTextureDiscardSelected(ScriptObject* self, uint8_t color, uint8_t depth);
void RenderTextureMarkRestoreExpected(ScriptObject* self);
void RenderTextureGenerateMips(ScriptObject* self);
intptr_t RenderTextureGetNativeDepthPointer(ScriptObject* self, intptr_t* out);
void RenderTextureSetGlobalShaderProperty(ScriptObject* self, ScriptObject* name);
