#pragma once

#include "core/memory/DynamicArray.h"
#include "gfx/camera/renderloop/RenderItem.h"
#include "math/AABB.h"
#include "math/Matrix4x4.h"

#include <cstdint>

class CameraView;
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
    // The texture the passes sample: the shadow map, or the screen-space texture.
    void* texture = nullptr;
    // The screen-space texture collected for this pass; a stereo camera's is a
    // temporary that goes back to the pool when the pass ends.
    void* screenSpaceTexture = nullptr;
    uint8_t screenSpaceTemporary = 0;
    // The shadow keyword bits its receivers draw with, chosen when its map
    // was made (the pass clears them before the draw jobs run).
    uint32_t keywordBits = 0;
};

// Widens the light's record to hold the bounds, or appends one; a local light
// whose nearest point (view depth minus its reach) lies beyond shadowRange
// gets none.
void AddShadowLight(const ActiveLight& light, const AABB& bounds, const Matrix4x4& worldToView, float shadowRange,
                    DynamicArray<ShadowLightRecord>& shadowLights);

// ---- forward pass data --------------------------------------------------------------------------------

#include "core/memory/NewTagged.h"
#include "gfx/device/DeviceTypes.h"
#include "gfx/lighting/LightProbeSampling.h"
#include "gfx/lights/ObjectLightList.h"
#include "gfx/lights/PerObjectLightLists.h"

class RenderLoop;
struct RenderLoopCullResults;
struct TextureSlotBinding;

// Bits of ForwardPassData::flags.
constexpr uint32_t kForwardShadowsEnabled = 0x1;
constexpr uint32_t kForwardCombinedDraws = 0x2;
constexpr uint32_t kForwardInstancing = 0x4;
constexpr uint32_t kForwardSoftShadows = 0x8;
constexpr uint32_t kForwardSingleJob = 0x10;
// Light-list bytes reserved per item up front, so that building the lists
// never grows the buffer while earlier lists are referenced: the list header
// and room for eight light pointers.
constexpr uint32_t kForwardLightListReservePerItem =
    uint32_t(sizeof(ObjectLightList) + 8 * sizeof(const ActiveLight*));
// The pass groups the forward path picks its sub-shaders from.
constexpr int32_t kForwardPassGroup = 0;
constexpr int32_t kVertexLitPassGroup = 3;
// Receiver bounds of the main shadow light grow by this much before its casters are found.
constexpr float kShadowReceiverBoundsEpsilon = 0.01f;

// One forward pass over a list of render items: its own copy of the items,
// one light list per item, the entries to draw and the shadow lights.
// Reference-counted shared data of the device: the device gives back the last
// reference (category 2) once its draw jobs no longer read it.
class ForwardPassData : public DeviceSharedData
{
public:
    void Retain() { refCount.fetch_add(1, std::memory_order_relaxed); }
    // True when this call dropped the last reference (the object is gone).
    bool Release(MemoryCategory category)
    {
        if (refCount.fetch_sub(1, std::memory_order_acq_rel) != 1)
            return false;
        DeleteTagged(this, category);
        return true;
    }

    RenderLoop* loop = nullptr;
    const ActiveLight* mainShadowLight = nullptr;
    // The scene's default spot cookie and the point-light attenuation texture, set when drawing.
    const TextureSlotBinding* spotCookieTexture = nullptr;
    const TextureSlotBinding* attenuationTexture = nullptr;
    DynamicArray<RenderItem> items{MemoryCategory(2)};
    DynamicArray<int32_t> lightListOffsets{MemoryCategory(2)};
    LightListBuffer lightLists{MemoryCategory(2)};
    DynamicArray<ForwardPassEntry> entries{MemoryCategory(2)};
    ShadowLightRecord mainShadow;
    DynamicArray<ShadowLightRecord> shadowLights{MemoryCategory(2)};
    int32_t qualityShadowSetting = 0;
    // The camera's shadow projection values the shadow fade is computed from.
    float shadowProjection[2] = {0.0f, 0.0f};
    LightingSnapshot lightingSnapshot;
    uint32_t flags = 0;
    // Set for opaque lists: the entries sort by the opaque order.
    bool opaque = true;
    bool coarseFrontToBack = false;

    const ObjectLightList& LightListOf(uint32_t itemIndex) const
    {
        return LightListAt(lightLists, uint32_t(lightListOffsets[itemIndex]));
    }
};

// What the forward preparation reads beside the items and the cull results.
struct ForwardPreparationSettings
{
    // Shadows are on for this camera (feature, device, quality and a distance above zero).
    bool shadowsEnabled = false;
    // Further lights than the main one may cast shadows.
    bool additionalLightShadows = false;
    // The device takes the second lightmap encoding.
    bool secondLightmapEncoding = false;
    // The current quality level's feature that gates passes flagged for it.
    bool qualityFeatureOn = true;
    int32_t pixelLightLimit = 4;
    float shadowDistance = 0.0f;
    int32_t qualityShadowSetting = 0;
    // The camera's opaque sort mode (0 automatic, 1 coarse front to back, 2 off)
    // and whether the device asks for the coarse order by itself.
    int32_t opaqueSortMode = 0;
    bool deviceSortsCoarsely = false;
};

// The settings of the current quality level, feature switches and device.
ForwardPreparationSettings CurrentForwardPreparationSettings();

// The candidate lights of each node as the per-object light lists give them:
// node n's run from offsets[n] to offsets[n + 1] (masked), and the fading bit
// of offsets[n] asks for the filtered list. Nodes past nodeCount have none.
struct NodeLightCandidates
{
    const LightCandidate* candidates = nullptr;
    const uint32_t* offsets = nullptr;
    uint32_t nodeCount = 0;

    // The lists of a finished build; none when they do not cover the queue.
    static NodeLightCandidates Of(const PerObjectLightLists& lists, uint32_t queueNodeCount);
    // Node n's first candidate, count and filter flag.
    void Get(uint32_t n, const LightCandidate*& first, int32_t& count, bool& filter) const;
};

// Builds the pass data of one forward call: sub-shaders, light lists, entries
// (unsorted) and the shadow lights. Null only when the object cannot be made.
ForwardPassData* PrepareForwardPass(RenderLoop& loop, const DynamicArray<RenderItem>& items,
                                    const RenderLoopCullResults& cullResults, bool opaque,
                                    const ForwardPreparationSettings& settings);

// ---- draw jobs ----------------------------------------------------------------------------------------

// Render-queue ranges the forward jobs draw: opaque [0, 2501), transparent [2501, 5000).
constexpr int32_t kForwardOpaqueQueueMin = 0;
constexpr int32_t kForwardOpaqueQueueMax = 2501;
constexpr int32_t kForwardTransparentQueueMin = 2501;
constexpr int32_t kForwardTransparentQueueMax = 5000;
// The fewest entries a draw job takes.
constexpr uint32_t kForwardMinEntriesPerJob = 128;

// One range of the sorted entries that one device context draws, and where
// it starts among the queue's extra nodes.
struct ForwardDrawJobRange
{
    uint32_t firstEntry = 0;
    uint32_t endEntry = 0;
    uint32_t callbackCursor = 0;
    int32_t currentQueue = 0;
    bool isLast = false;
};

// Entries per job: max(count / jobCount + 1, 128).
uint32_t ForwardEntriesPerJob(uint32_t entryCount, uint32_t jobCount);
// The job ranges over the entries: one job when singleJob (a grab pass, or no
// parallel jobs), else up to workerCount; always at least one job, also for
// no entries. callbackCursor = firstExtraNode, currentQueue = queueMin.
void SplitForwardDrawJobs(uint32_t entryCount, uint32_t workerCount, bool singleJob, uint32_t firstExtraNode,
                          int32_t queueMin, DynamicArray<ForwardDrawJobRange>& jobs);
// After the sort: every job's cursor and queue at the first entry it draws,
// so that each extra node's callback runs once, in the job that reaches its
// queue. entryQueues[i] is the queue of entry i's item; extraQueues[k] that of
// extra node firstExtraNode + k.
void AssignCallbackCursors(DynamicArray<ForwardDrawJobRange>& jobs, const int32_t* entryQueues, uint32_t entryCount,
                           uint32_t perJob, const int32_t* extraQueues, uint32_t extraCount, uint32_t firstExtraNode,
                           int32_t queueMin, bool suppressNodeCallbacks);


// ---- shadow keywords ----------------------------------------------------------------------------------

// Pass-context flag bits of the shadow keywords (5 to 10, cleared together).
constexpr uint32_t kShadowKeywordOther = 1u << 5;
constexpr uint32_t kShadowKeywordScreenSpace = 1u << 6;
constexpr uint32_t kShadowKeywordPoint = 1u << 7;
constexpr uint32_t kShadowKeywordSoft = 1u << 8;
constexpr uint32_t kShadowKeywordDirectionalQuality = 1u << 9;
constexpr uint32_t kShadowKeywordMask = 0x7E0u;
// The shadow kind of soft shadows.
constexpr int32_t kShadowKindSoft = 2;

// Replaces the shadow keyword bits of the flag word: soft when the kind is
// soft and soft shadows are allowed; the quality bit for a shadowed
// directional light with quality setting 1; then exactly one of screen-space,
// point light or other lights.
void SetShadowKeywords(uint32_t& flagWord, int32_t lightType, int32_t shadowKind, int32_t qualitySetting,
                       bool screenSpace, bool softAllowed);
inline void ClearShadowKeywords(uint32_t& flagWord)
{
    flagWord &= ~kShadowKeywordMask;
}
// Both feature bytes on, the capability byte that forbids soft shadows clear,
// a shadow mode above 1 and a shadow distance above zero.
bool SoftShadowsAllowed(bool featureA, bool featureB, bool capabilityForbids, int32_t shadowMode,
                        float shadowDistance);

// ---- shadow light preparation ---------------------------------------------------------------------------

// The shadow data the camera code keeps and makes for a light: the cached
// result for the target and light (with its shadow map and first matrix), or
// new caster data for the receiver bounds. Filled by the camera code; empty
// entries find and make nothing.
struct ForwardShadowHooks
{
    // The result kept for the light by the camera drawing now, or null.
    void* (*findCachedShadowData)(const CameraView* camera, const ActiveLight& light) = nullptr;
    void* (*prepareShadowCasters)(const RenderLoopCullResults& cullResults, const ActiveLight& light,
                                  const AABB& receiverBounds) = nullptr;
    // The shadow map and view matrix of a cached result.
    void* (*cachedShadowMap)(void* cached) = nullptr;
    Matrix4x4 (*cachedViewMatrix)(void* cached) = nullptr;
};
ForwardShadowHooks& GetForwardShadowHooks();

// Finds or makes the shadow data of the main shadow light and looks up the
// cache for every further record; the main light, or null when it has
// neither cached nor new data.
const ActiveLight* PrepareShadowLights(ForwardPassData& data, const ActiveLight* mainLight,
                                       const RenderLoopCullResults& cullResults);
