#pragma once

#include "core/memory/DynamicArray.h"
#include "gfx/renderers/renderloop/RenderItem.h"
#include "math/AABB.h"
#include "math/Matrix4x4.h"

#include <cstdint>

class ShaderPass;
struct ActiveLight;
struct DrawNode;

// One shader pass of one render item that the forward path draws.
struct ForwardPassEntry
{
    ShaderPass* pass;
    uint32_t itemIndex;
    uint32_t passFlags;
};

// Bits of ForwardPassEntry::passFlags.
constexpr uint32_t kForwardPassIndexMask = 0xFF;
constexpr uint32_t kForwardPassModeShift = 8;
constexpr uint32_t kForwardPassModeMask = 0xFF00;
constexpr uint32_t kForwardPassFirstOfItem = 0x1000000;
constexpr uint32_t kForwardPassItemHasSeveral = 0x2000000;
constexpr uint32_t kForwardPassGrabs = 0x4000000;
constexpr uint32_t kForwardPassLightmappedOrProbes = 0x8000000;

// Light modes of passes as the forward path tells them apart.
constexpr int32_t kForwardLightModeAlways = 0;
constexpr int32_t kForwardLightModeVertex = 1;
constexpr int32_t kForwardLightModeVertexLightmap = 2;
constexpr int32_t kForwardLightModeVertexLightmapSecond = 3;
constexpr int32_t kForwardLightModeBase = 4;
constexpr int32_t kForwardLightModeAdd = 5;
constexpr int32_t kForwardLightModeMotionVectors = 12;
constexpr int32_t kForwardLightModeNone = -1;

// The forward light mode of a pass's mode index (its mode tag's position in the
// pass-mode names); kForwardLightModeNone for modes this path never draws.
int32_t ForwardLightModeOfPassMode(int32_t modeIndex);

// Whether a pass of the light mode is drawn for an item: vertex-lit items draw
// mode 0, mode 1 without a lightmap and modes 2 (first encoding) or 3 (second
// encoding) with one; forward items modes 0 and 4, and 5 only when the
// object's light list holds a per-pixel light.
bool IsForwardPassDrawable(int32_t lightMode, bool vertexLitItem, bool lightmapped, bool secondEncoding,
                           bool hasAdditionalLights);

// The pass flags of an entry.
uint32_t MakeForwardPassFlags(int32_t passIndex, int32_t lightMode, bool firstOfItem, bool itemHasSeveral,
                              bool lightmappedOrProbes, bool grabs);

// What the entry comparators read beside the two entries.
struct ForwardSortContext
{
    const RenderItem* items;
    const DrawNode* nodes;
    // Opaque items group by the top 8 bits of their distance first.
    bool coarseFrontToBack;
};

// A before B. Both are strict weak orderings for every key: distance keys
// compare as a total order in which a NaN comes after every number (a NaN
// from a broken transform must not break the sort).
bool CompareOpaqueEntries(const ForwardSortContext& context, const ForwardPassEntry& a, const ForwardPassEntry& b);
bool CompareTransparentEntries(const ForwardSortContext& context, const ForwardPassEntry& a,
                               const ForwardPassEntry& b);
// Sorts the entries by the opaque or the transparent order.
void SortForwardEntries(ForwardPassEntry* entries, uint32_t count, const ForwardSortContext& context, bool opaque);

// A further shadow-casting light of a forward pass and the bounds of the
// objects that receive its shadow.
struct ShadowLightRecord
{
    const ActiveLight* light = nullptr;
    Vector3 receiverMin;
    Vector3 receiverMax;
    Matrix4x4 viewMatrix;
    void* cachedShadowData = nullptr;
    void* createdShadowData = nullptr;
    uint8_t screenSpaceTemporary = 0;
};

// Widens the light's record to hold the bounds, or appends one; a local light
// whose nearest point (view depth minus its reach) lies beyond shadowRange
// gets none.
void AddShadowLight(const ActiveLight& light, const AABB& bounds, const Matrix4x4& worldToView, float shadowRange,
                    DynamicArray<ShadowLightRecord>& shadowLights);
