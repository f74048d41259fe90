#pragma once

#include "gfx/device/DeviceDrawRecords.h"
#include "gfx/camera/renderloop/RenderItem.h"
#include "math/Rect.h"
#include "math/Vector3.h"

#include <cstdint>

class GraphicsDevice;
class Material;
struct DrawNode;
class MaterialState;
struct ShaderGlobalState;

// ---- draw batch key -------------------------------------------------------------------------------

// Bits of DrawBatchKey::flags.
constexpr uint32_t kBatchKeySubShaderMask = 0x7FFF;
constexpr uint32_t kBatchKeyNegativeScale = 0x8000;
constexpr uint32_t kBatchKeyFadeSignShift = 16;

// What decides whether two consecutive items can share their pass set-up.
struct DrawBatchKey
{
    MaterialState* materialInfo;
    Shader* shader;
    uint32_t reserved;
    uint32_t flags;
    uint32_t lightmapWord;

    static void Init(DrawBatchKey& key, const DrawNode& node, const RenderItem& item);
    bool operator==(const DrawBatchKey& o) const
    {
        return materialInfo == o.materialInfo && shader == o.shader && reserved == o.reserved &&
               flags == o.flags && lightmapWord == o.lightmapWord;
    }
    bool operator!=(const DrawBatchKey& o) const { return !(*this == o); }
};

// 0 for a fade of 0 or -0, 1 positive, 3 negative.
uint32_t FadeSignCode(float fade);

// ---- sort rules -----------------------------------------------------------------------------------

// What CompareRenderItems reads beside the two items.
struct RenderItemSortState
{
    const DrawNode* nodes;
    // The top 8 bits of the distance keys group the items first.
    bool depthBuckets;
};

// Orders nodes that draw parts of combined meshes. decided false when neither
// node is such a part; otherwise result is "A before B".
void CompareCombinedMeshOrder(const DrawNode& a, const DrawNode& b, uint32_t keyA, uint32_t keyB,
                              bool& decided, bool& result);
// A before B in the opaque and depth passes. A strict weak ordering for all
// keys, NaN distances included (they go after every number).
bool CompareRenderItems(const RenderItemSortState& state, const RenderItem& a, const RenderItem& b);

// Sorts the items by CompareRenderItems (pattern-defeating quicksort: the
// lists come mostly sorted from the previous frame's order).
void SortRenderItems(RenderItem* items, uint32_t count, const RenderItemSortState& state);

// A box-shaped volume as the render loops rank them.
struct BoxVolume
{
    uint16_t importance;
    Vector3 size;
};
// The size a missing volume counts with, and its importance.
inline constexpr Vector3 kDefaultBoxVolumeSize{10.0f, 10.0f, 10.0f};
constexpr uint16_t kDefaultBoxVolumeImportance = 1;
// A before B: lower importance first; on equal importance the larger half extents.
bool CompareBoxVolumes(const BoxVolume* a, const BoxVolume* b);

// Bytes in a per-object lighting block.
constexpr uint32_t kProbeBlockSize = 124;
// True when the two blocks differ.
bool ProbeBlockChanged(const void* a, const void* b);

// ---- shadow channels ------------------------------------------------------------------------------

struct LightChannelMap
{
    uint32_t mask;
    int32_t channels[32];
    int32_t count;
};
// The first four set bits get channels 3, 2, 1, 0; further ones keep -1.
void LightMaskToChannels(LightChannelMap& map, uint32_t mask);

// ---- device states --------------------------------------------------------------------------------

// Eight render-target entries and a final word, in their description order:
// write mask, source and destination colour factors, source and destination
// alpha factors, colour and alpha operations, one spare byte.
struct BlendDescription
{
    struct Target
    {
        uint8_t writeMask;
        uint8_t sourceColor;
        uint8_t destinationColor;
        uint8_t sourceAlpha;
        uint8_t destinationAlpha;
        uint8_t colorOperation;
        uint8_t alphaOperation;
        uint8_t reserved;
    };
    Target targets[8];
    uint32_t finalWord;

    // Every target writes all four channels, blending one/zero; final word 0.
    void InitDefault();
    // The same description in the device's record.
    BlendStateDescription ToDevice() const;
};
static_assert(sizeof(BlendDescription) == 68, "eight 8-byte entries and a word");

// The default blend state made and set on the device.
void ResetBlendState(GraphicsDevice& device);

// The material whose pass 0 the per-light stencil passes apply; set at start-up
// when the built-in materials exist.
void SetLightStencilMaterial(Material* material);
Material* GetLightStencilMaterial();
// Applies the stencil material's pass 0 (its binding, null without it) and
// sets the fixed states of a per-light stencil pass.
const uint32_t* SetupLightStencilPass(ShaderGlobalState& passContext, int32_t mode, int32_t reference);

// Puts back a kept scissor state.
void SetScissor(bool enable, const RectInt& rect, GraphicsDevice& device);
// The scissor from normalised rectangles (one per eye) inside the viewport.
void SetScissorFromViewportRect(const Rect* rects, bool useEyeIndex, const Rect& viewportRect,
                                bool rectsAreAbsolute, GraphicsDevice& device);
// The stereo mode in which both eyes render side by side in one pass.
constexpr int32_t kStereoSideBySide = 1;

// ---- full-screen passes of deferred shading ---------------------------------------------------------

class RenderTexture;
class Texture;

// Our names: the properties the two passes set, and the constants they use.
inline constexpr const char* kLightBufferProperty = "_LightBuffer";
inline constexpr const char* kLightingResolveGlobal = "_LightingResolveActive";
inline constexpr const char* kReflectionsBufferProperty = "_ReflectionsBuffer";
inline constexpr const char* kReflectionsGlobal = "_DeferredReflectionsActive";
inline constexpr const char* kCompositeSourceBlendProperty = "_SrcBlend";
inline constexpr const char* kCompositeDestinationBlendProperty = "_DstBlend";
// Blend factors of the composite: one/one in high dynamic range, else
// destination colour/zero.
constexpr float kCompositeLdrSourceBlend = 2.0f;
constexpr float kLightingResolveGlobalValue = 1.0f;

// The built-in materials of the two passes, set at start-up.
void SetDeferredPassMaterials(Material* lightingResolve, Material* reflectionsComposite);
// Copies the lighting buffer into the camera's target (cameras without high
// dynamic range); nothing without the material or a current camera.
void ResolveLdrLighting(RenderTexture* target, Texture* sourceTexture);
// Blends the reflections buffer into the target; nothing unless the composite
// material exists and its active sub-shader has more than one pass.
void CompositeReflections(Texture* sourceTexture, RenderTexture* target);
