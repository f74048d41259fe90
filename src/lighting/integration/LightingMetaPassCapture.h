#pragma once

#include "core/memory/DynamicArray.h"
#include "math/Vector2.h"
#include "math/Vector4.h"
#include "object/types/SceneObject.h"

#include <cstdint>

class Image;
class Material;
class ShaderPass;

// Albedo and emission of a lighting system's surfaces captured on the GPU:
// every renderer and terrain of the system drawn in its lightmap UV space
// with its materials' meta pass, read back as RGBA8 texels.

// One object to draw: a rigid mesh renderer or a terrain, its lightmap UV
// scale-offset and, for a terrain, the texture scale and offset of its cell.
struct MetaPassItem
{
    InstanceId id = 0;
    Vector4 lightmapScaleOffset;
    Vector2 textureScale;
    Vector2 textureOffset;
};

// Capture modes.
constexpr int32_t kMetaCaptureAlbedo = 0;
constexpr int32_t kMetaCaptureEmission = 1;

// Item flags.
constexpr uint32_t kMetaItemAlbedo = 0x1;
constexpr uint32_t kMetaItemRealtimeEmission = 0x2;
constexpr uint32_t kMetaItemBakedEmission = 0x4;
constexpr uint32_t kMetaItemFirstUv = 0x8;

// The global shader properties the meta passes read, and the limit the
// albedo output is kept below (no surface gives back all the light it gets).
constexpr const char* kMetaUvControlProperty = "_MetaUVControl";
constexpr const char* kMetaOutputControlProperty = "_MetaOutputControl";
constexpr const char* kMetaOutputScaleProperty = "_MetaOutputScale";
constexpr const char* kMetaOutputLimitProperty = "_MetaOutputLimit";
constexpr const char* kMetaLinearSpaceProperty = "_MetaLinearSpace";
constexpr float kMetaOutputLimit = 0.97f;

// The device's two built-in lightmap scale-offset vectors.
constexpr int32_t kMetaLightmapScaleOffsetProperty = 0x4000003d;
constexpr int32_t kMetaDynamicLightmapScaleOffsetProperty = 0x4000003e;
// The capture's log line for a missing or null device.
constexpr int kMetaCaptureNoDeviceLine = 327;

// width x height texels captured in the mode into the output: width x height
// x 4 bytes as read, or dilated and reduced (see ProcessCapturedImage) with
// post-processing. False with one log line without a device or on the null
// device, and when the capture fails.
bool RenderAlbedoMap(int32_t width, int32_t height, const DynamicArray<MetaPassItem>& items, uint8_t* output,
                     int32_t reductions, int32_t dilationPasses, uint32_t itemFlags, bool postProcess,
                     const uint32_t* chartIds);
bool RenderEmissionMap(int32_t width, int32_t height, const DynamicArray<MetaPassItem>& items,
                       uint8_t* output, int32_t reductions, int32_t dilationPasses, uint32_t itemFlags,
                       bool postProcess, const uint32_t* chartIds);

// The items drawn into a pooled render texture of the image's size and read
// back into it (bytes R, G, B, A). The device's frame, sRGB write, matrices,
// wireframe state and target are put back. Answers whether the read-back
// succeeded.
bool RenderMetaPassImage(int32_t mode, const DynamicArray<MetaPassItem>& items, uint32_t itemFlags,
                         Image& image);

// Sets the meta passes' global properties and draws each item's materials
// with their meta pass (the default material's when they have none).
void DrawMetaPassItems(uint32_t itemFlags, const DynamicArray<MetaPassItem>& items, int32_t mode);

// The last meta pass of the active sub-shader of the material's shader and
// its index; null and -1 when there is none.
ShaderPass* FindMetaPass(const Material& material, int32_t& index);
int32_t GetMetaPassIndex(const Material* material);

// Read-back order to RGBA: every texel's bytes (b0, b1, b2, b3) become
// (b1, b2, b3, b0).
void ConvertArgbToRgba(uint8_t* pixels, int32_t width, int32_t height);
