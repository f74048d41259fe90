/*
 * Orders render items for drawing, ranks box volumes, builds batch keys and shadow channel maps,
 * and puts blend, stencil and scissor state on the graphics device. Sorting feeds one comparison
 * that looks up each item's node through the sort state, so the node array has to stay unchanged
 * while a sort runs. Blend state is filled with defaults, adjusted, converted to the device's
 * layout and only then created and bound. The one value kept between calls is the light stencil
 * material, which has to be set before a stencil pass can apply it.
 */
#include "gfx/camera/renderloop/RenderLoopUtilities.h"

#include "gfx/device/GraphicsDevice.h"
#include "gfx/materials/Material.h"
#include "gfx/view/DrawNode.h"

#include <boost/sort/pdqsort/pdqsort.hpp>

#include <cmath>
#include <cstring>

namespace
{

constexpr uint32_t kScaleClassMirrored = 4;

// Copies the bytes because reading a float through an integer pointer would break the aliasing
// rules.
uint32_t FloatBits(float value)
{
    uint32_t bits;
    std::memcpy(&bits, &value, 4);
    return bits;
}

// A plain pointer with no reference taken here, so the material has to outlive its use or be
// replaced by null first.
Material* s_LightStencilMaterial = nullptr;

} // namespace

// ---- draw batch key -------------------------------------------------------------------------------

uint32_t FadeSignCode(float fade)
{
    // Zero, negative zero and NaN fail both tests and share code 0.
    if (fade > 0.0f)
        return 1;
    if (fade < 0.0f)
        return 3;
    return 0;
}

void DrawBatchKey::Init(DrawBatchKey& key, const DrawNode& node, const RenderItem& item)
{
    // A slot past the node's materials gives a null property pointer instead of reading beyond the
    // array.
    key.materialInfo = item.materialSlot < uint32_t(node.materialCount)
                           ? node.materials[item.materialSlot].properties
                           : nullptr;
    key.shader = item.shader;
    key.reserved = 0;
    // The parts are joined with OR, so each needs bits of its own; the fade code reaches 3 and
    // takes two. Nodes that differ only in fade direction thus get different flags.
    key.flags = (uint32_t(uint16_t(item.subShaderIndex)) & kBatchKeySubShaderMask) |
                ((node.scaleClass & kScaleClassMirrored) ? kBatchKeyNegativeScale : 0u) |
                (FadeSignCode(node.lodFade) << kBatchKeyFadeSignShift);
    key.lightmapWord = node.lightmapWord;
}

// ---- sort rules -----------------------------------------------------------------------------------

void CompareCombinedMeshOrder(const DrawNode& a, const DrawNode& b, uint32_t keyA, uint32_t keyB,
                              bool& decided, bool& result)
{
    // Nodes with submeshes go ahead of nodes without. If neither has any, decided stays false and
    // the result means nothing; a full tie gives false, as a strict ordering needs.
    const bool partA = a.submeshCount != 0;
    const bool partB = b.submeshCount != 0;
    decided = partA || partB;
    if (partA && partB)
    {
        if (keyA != keyB)
            result = keyA < keyB;
        else if (a.meshDrawKey != b.meshDrawKey)
            result = a.meshDrawKey < b.meshDrawKey;
        else
            result = a.firstSubmesh < b.firstSubmesh;
    }
    else
        result = partA;
}

bool CompareRenderItems(const RenderItemSortState& state, const RenderItem& a, const RenderItem& b)
{
    // Each node is read once; every step below works on these.
    const DrawNode& nodeA = state.nodes[a.nodeIndex];
    const DrawNode& nodeB = state.nodes[b.nodeIndex];
    // Steps 1 and 2 as one unsigned key: the sorting key, then the signed queue biased to unsigned.
    const uint64_t firstA = (uint64_t(nodeA.sortingKey) << 16) | (uint16_t(a.queueIndex) ^ 0x8000u);
    // Flipping the top bit makes signed queues compare correctly as unsigned: -1 becomes 0x7FFF
    // and 0 becomes 0x8000, so -1 comes first. The sorting key sits above these 16 bits and
    // outranks the queue.
    const uint64_t firstB = (uint64_t(nodeB.sortingKey) << 16) | (uint16_t(b.queueIndex) ^ 0x8000u);
    if (firstA != firstB)
        return firstA < firstB;
    // One node with submeshes is enough to settle the pair here, so depth, lightmap and batch keys
    // never affect such items.
    if (nodeA.submeshCount | nodeB.submeshCount)
    {
        bool decided = false;
        bool result = false;
        CompareCombinedMeshOrder(nodeA, nodeB, a.materialKey, b.materialKey, decided, result);
        return result;
    }
    if (state.depthBuckets)
    {
        // The top byte holds the sign and seven exponent bits, so a bucket spans a factor of four:
        // 2.0 up to just under 8.0 gives 0x40, and 8.0 gives 0x41. Negative keys land in higher
        // buckets, growing with magnitude, so -2 precedes -8, which agrees with the descending
        // distance step at the end.
        const uint32_t bucketA = FloatBits(a.distanceKey) >> 24;
        const uint32_t bucketB = FloatBits(b.distanceKey) >> 24;
        if (bucketA != bucketB)
            return bucketA < bucketB;
    }
    // Steps 5 and 6 as one unsigned key: the lightmap word, then the signed material key biased to unsigned.
    const uint64_t lightA = (uint64_t(nodeA.lightmapWord) << 32) | (a.materialKey ^ 0x80000000u);
    const uint64_t lightB = (uint64_t(nodeB.lightmapWord) << 32) | (b.materialKey ^ 0x80000000u);
    if (lightA != lightB)
        return lightA < lightB;
    if (a.batchKey != b.batchKey)
        return a.batchKey > b.batchKey;
    // Descending, as a total order: a NaN key comes after every number, and two NaN keys are equal.
    const bool nanA = std::isnan(a.distanceKey);
    const bool nanB = std::isnan(b.distanceKey);
    // Without this, a NaN would seem equal to every number, and the comparison would no longer be
    // the strict weak ordering the sort relies on.
    if (nanA || nanB)
        return !nanA && nanB;
    return a.distanceKey > b.distanceKey;
}

void SortRenderItems(RenderItem* items, uint32_t count, const RenderItemSortState& state)
{
    // The sort is not stable: items that tie on every step may end up in any order.
    boost::sort::pdqsort(items, items + count,
                         [&state](const RenderItem& a, const RenderItem& b)
                         { return CompareRenderItems(state, a, b); });
}

// Lower importance comes first, and on a tie the larger box does. A null volume takes part with
// the default importance and size.
bool CompareBoxVolumes(const BoxVolume* a, const BoxVolume* b)
{
    const uint16_t importanceA = a ? a->importance : kDefaultBoxVolumeImportance;
    const uint16_t importanceB = b ? b->importance : kDefaultBoxVolumeImportance;
    if (importanceA != importanceB)
        return importanceA < importanceB;
    const Vector3 sizeA = a ? a->size : kDefaultBoxVolumeSize;
    const Vector3 sizeB = b ? b->size : kDefaultBoxVolumeSize;
    const Vector3 halfA(std::fabs(sizeA.x) * 0.5f, std::fabs(sizeA.y) * 0.5f, std::fabs(sizeA.z) * 0.5f);
    const Vector3 halfB(std::fabs(sizeB.x) * 0.5f, std::fabs(sizeB.y) * 0.5f, std::fabs(sizeB.z) * 0.5f);
    // Size means the squared half diagonal, not the volume: a 4x0x0 box scores 4 and goes before a
    // 2x2x2 box, which scores 3.
    return halfA.SqrMagnitude() > halfB.SqrMagnitude();
}

// Compares raw bytes, so 0.0 and -0.0 count as a change. Both pointers must have kProbeBlockSize
// readable bytes.
bool ProbeBlockChanged(const void* a, const void* b)
{
    return std::memcmp(a, b, kProbeBlockSize) != 0;
}

// ---- shadow channels ------------------------------------------------------------------------------

void LightMaskToChannels(LightChannelMap& map, uint32_t mask)
{
    map.mask = mask;
    for (int32_t& channel : map.channels)
        channel = -1;
    map.count = 0;
    for (int32_t bit = 0; bit < 32; ++bit)
    {
        if (!(mask & (1u << bit)))
            continue;
        // Set bits take channels 3, 2, 1, 0 from the lowest bit up. Mask 0x16 (bits 1, 2 and 4)
        // gives them 3, 2 and 1, with a count of 3. From the fifth set bit on, the entry stays -1
        // while the count still rises, so the count can exceed 4.
        if (map.count < 4)
            map.channels[bit] = 3 - map.count;
        ++map.count;
    }
}

// ---- device states --------------------------------------------------------------------------------

void BlendDescription::InitDefault()
{
    for (Target& target : targets)
        target = {0x0F, 0x01, 0x00, 0x01, 0, 0, 0, 0};
    finalWord = 0;
}

BlendStateDescription BlendDescription::ToDevice() const
{
    BlendStateDescription out{};
    for (int i = 0; i < 8; ++i)
    {
        const Target& t = targets[i];
        out.targets[i] = {t.sourceColor,    t.destinationColor, t.sourceAlpha, t.destinationAlpha,
                          t.colorOperation, t.alphaOperation,   t.writeMask,   0};
    }
    // Writes four bytes starting at alphaToMask, so the device description must have that much
    // room from this field on.
    std::memcpy(&out.alphaToMask, &finalWord, 4);
    return out;
}

void ResetBlendState(GraphicsDevice& device)
{
    BlendDescription description;
    description.InitDefault();
    device.SetBlendState(device.CreateBlendState(description.ToDevice()));
}

void SetLightStencilMaterial(Material* material)
{
    s_LightStencilMaterial = material;
}

Material* GetLightStencilMaterial()
{
    return s_LightStencilMaterial;
}

// Returns the binding of the material's pass, or null when no material is set; the device states
// are set either way. They follow ApplyPass so that these values are the ones left in force.
const uint32_t* SetupLightStencilPass(ShaderGlobalState& passContext, int32_t mode, int32_t reference)
{
    GraphicsDevice& device = *GetGraphicsDevice();
    Material* material = s_LightStencilMaterial;
    const uint32_t* binding = material ? material->ApplyPass(0, passContext, 0, true) : nullptr;

    BlendDescription blend;
    blend.InitDefault();
    // Turns off colour writes for the first target only; the other seven keep their default mask.
    blend.targets[0].writeMask = 0;
    device.SetBlendState(device.CreateBlendState(blend.ToDevice()));
    // No culling and no bias.
    const RasterStateDescription raster = {0, 0, 0.0f};
    device.SetRasterState(device.CreateRasterState(raster));
    // No depth writes, the test 0x04 (the 16-bit word 0x0400).
    const DepthStateDescription depth = {0x00, 0x04, {0, 0}};
    device.SetDepthState(device.CreateDepthState(depth));
    const uint8_t comparison = mode == 0 ? 8 : 6;
    const StencilStateDescription stencil = {
        0x01, 0xFF, 0x10, 0x00, {comparison, 0x00, 0x00, 0x05}, {comparison, 0x00, 0x00, 0x05}};
    // Mode and reference are merged bitwise, so bits they share collapse into one: mode 0x40 with
    // reference 0x03 gives 0x43.
    device.SetStencilState(device.CreateStencilState(stencil), mode | reference);
    return binding;
}

void SetScissor(bool enable, const RectInt& rect, GraphicsDevice& device)
{
    if (enable)
        device.SetScissorRect(rect);
    else
        device.DisableScissor();
}

// The rects are fractions of the viewport's size, even when absolute; that flag only leaves out
// the viewport's origin. Two rects are needed for side-by-side stereo or when the eye index is
// used.
void SetScissorFromViewportRect(const Rect* rects, bool useEyeIndex, const Rect& viewportRect,
                                bool rectsAreAbsolute, GraphicsDevice& device)
{
    if (device.GetStereoMode() != kStereoSideBySide)
    {
        const Rect& source = rects[useEyeIndex ? (device.GetStereoActiveEye() & 1) : 0];
        Rect scaled(source.x * viewportRect.width, source.y * viewportRect.height,
                    source.width * viewportRect.width, source.height * viewportRect.height);
        if (!rectsAreAbsolute)
        {
            scaled.x += viewportRect.x;
            scaled.y += viewportRect.y;
        }
        RectInt rounded;
        RoundRectToPixels(scaled, rounded);
        device.SetScissorRect(rounded);
        return;
    }
    // Both eyes share the viewport's width, so each is scaled to half of it. With a viewport and
    // eye target 2000 wide and the origin at 0, a rect at x 0.25 and width 0.5 covers 250 to 750
    // for the first eye and 1250 to 1750 for the second.
    const float halfWidth = viewportRect.width * 0.5f;
    int32_t eyeShift = device.GetEyeTargetWidth() / 2;
    if (eyeShift < 1)
        eyeShift = 1;
    RectInt rounded[2];
    for (int eye = 0; eye < 2; ++eye)
    {
        const Rect& source = rects[eye];
        Rect scaled(source.x * halfWidth, source.y * viewportRect.height, source.width * halfWidth,
                    source.height * viewportRect.height);
        if (!rectsAreAbsolute)
        {
            scaled.x += viewportRect.x * 0.5f;
            scaled.y += viewportRect.y;
        }
        // The second eye's shift applies to absolute rects too, since it selects the half of the
        // target and not the viewport's place.
        if (eye == 1)
            scaled.x += float(eyeShift);
        RoundRectToPixels(scaled, rounded[eye]);
    }
    device.SetScissorRectPair(rounded[0], rounded[1]);
}
