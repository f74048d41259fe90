/*
 * Selects, orders and divides the shader passes that the forward path draws, and collects its
 * shadow lights. A pass's mode index becomes a light mode, IsForwardPassDrawable decides whether
 * the item draws it, and MakeForwardPassFlags packs mode and pass index into the entry.
 * SortForwardEntries orders the entries with one of two comparators, which reach items and nodes
 * through the context. SplitForwardDrawJobs cuts the entries into ranges, and
 * AssignCallbackCursors gives each range the state a serial walk would have at its start. No
 * function here keeps state between calls.
 */
#include "gfx/renderers/renderloop/ForwardPass.h"

#include "gfx/renderers/lighting/LightSettings.h"
#include "gfx/renderers/renderloop/RenderLoopUtilities.h"
#include "gfx/view/DrawNode.h"
#include "scene/lights/LightCulling.h"

#include <boost/sort/pdqsort/pdqsort.hpp>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>

int32_t ForwardLightModeOfPassMode(int32_t modeIndex)
{
    // Indexed by the pass-mode names: Always, ForwardBase, ForwardAdd, the
    // pre-pass and deferred modes, ShadowCaster, Vertex, Meta, VertexLM,
    // VertexLMRGBM, MotionVectors, ScenePicking.
    static constexpr int32_t kModes[] = {kForwardLightModeAlways,
                                         kForwardLightModeBase,
                                         kForwardLightModeAdd,
                                         kForwardLightModeNone,
                                         kForwardLightModeNone,
                                         kForwardLightModeNone,
                                         kForwardLightModeNone,
                                         kForwardLightModeVertex,
                                         kForwardLightModeNone,
                                         kForwardLightModeVertexLightmap,
                                         kForwardLightModeVertexLightmapSecond,
                                         kForwardLightModeMotionVectors,
                                         kForwardLightModeNone};
    if (modeIndex < 0 || modeIndex >= int32_t(sizeof(kModes) / sizeof(kModes[0])))
        return kForwardLightModeNone;
    return kModes[modeIndex];
}

bool IsForwardPassDrawable(int32_t lightMode, bool vertexLitItem, bool lightmapped, bool secondEncoding,
                           bool hasAdditionalLights)
{
    // Besides mode 0, the lightmap state lets exactly one of the three vertex modes through, so a
    // shader that carries all of them is not drawn once for each. With a lightmap in the second
    // encoding only mode 3 passes.
    if (vertexLitItem)
    {
        switch (lightMode)
        {
        case kForwardLightModeAlways:
            return true;
        case kForwardLightModeVertex:
            return !lightmapped;
        case kForwardLightModeVertexLightmap:
            return lightmapped && !secondEncoding;
        case kForwardLightModeVertexLightmapSecond:
            return lightmapped && secondEncoding;
        default:
            return false;
        }
    }
    switch (lightMode)
    {
    case kForwardLightModeAlways:
    case kForwardLightModeBase:
        return true;
    case kForwardLightModeAdd:
        return hasAdditionalLights;
    default:
        return false;
    }
}

uint32_t MakeForwardPassFlags(int32_t passIndex, int32_t lightMode, bool firstOfItem, bool itemHasSeveral,
                              bool lightmappedOrProbes, bool grabs)
{
    // Pass index 3 with light mode 5 on an item's first pass gives 0x1000503. Both fields are
    // masked to eight bits, so mode -1 is stored as 0xFF and reads back as 255.
    return (uint32_t(passIndex) & kForwardPassIndexMask) |
           ((uint32_t(lightMode) << kForwardPassModeShift) & kForwardPassModeMask) |
           (firstOfItem ? kForwardPassFirstOfItem : 0u) | (itemHasSeveral ? kForwardPassItemHasSeveral : 0u) |
           (grabs ? kForwardPassGrabs : 0u) | (lightmappedOrProbes ? kForwardPassLightmappedOrProbes : 0u);
}

namespace
{

uint32_t BitsOf(float value)
{
    uint32_t bits;
    std::memcpy(&bits, &value, sizeof(bits));
    return bits;
}

// -1 when a comes first, 1 when b does, 0 on a tie: ascending numbers, every
// NaN after every number, NaNs equal to each other.
int32_t CompareAscending(float a, float b)
{
    // NaN is settled first because an ordered comparison with it is false: it would otherwise tie
    // with every number, and those ties would not be transitive.
    const bool nanA = std::isnan(a);
    const bool nanB = std::isnan(b);
    if (nanA || nanB)
        return nanA == nanB ? 0 : (nanA ? 1 : -1);
    return a < b ? -1 : (b < a ? 1 : 0);
}

// Descending numbers, NaN still last.
int32_t CompareDescending(float a, float b)
{
    // This is not CompareAscending with swapped arguments, which would put NaN first.
    const bool nanA = std::isnan(a);
    const bool nanB = std::isnan(b);
    if (nanA || nanB)
        return nanA == nanB ? 0 : (nanA ? 1 : -1);
    return a > b ? -1 : (b > a ? 1 : 0);
}

// The coarse distance group: the top byte of the key's bits; NaN after all.
uint32_t CoarseDistance(float key)
{
    // The top byte holds the sign and the upper seven exponent bits, so keys from 0.5 up to 2 give
    // 0x3F and keys from 2 up to 8 give 0x40. Negative keys land after positive ones, and 0x100
    // exceeds every byte.
    return std::isnan(key) ? 0x100u : BitsOf(key) >> 24;
}

// The pass's own order among passes: its address, a total order that stays
// fixed while the entries are sorted.
uintptr_t PassOrder(const ShaderPass* pass)
{
    return reinterpret_cast<uintptr_t>(pass);
}

// The combined-mesh step: parts of combined meshes first, ordered among
// themselves; two parts that tie on every key go on to the later steps.
int32_t CompareCombinedParts(const DrawNode& a, const DrawNode& b, uint32_t keyA, uint32_t keyB)
{
    bool decided = false;
    bool result = false;
    CompareCombinedMeshOrder(a, b, keyA, keyB, decided, result);
    if (!decided)
        return 0;
    if (result)
        return -1;
    // A false result can mean that b comes first or that the two tie, so the question is asked
    // again with the sides swapped. Only a yes there puts b first.
    bool reverse = false;
    CompareCombinedMeshOrder(b, a, keyB, keyA, decided, reverse);
    return reverse ? 1 : 0;
}

} // namespace

// Returns from the comparator once one side wins and falls through on a tie, so the order of the
// uses is the priority of the keys. The do-while wrapper makes it a single statement that can
// stand under an unbraced if.
#define FORWARD_DECIDE(lessA, lessB) \
    do                               \
    {                                \
        if (lessA)                   \
            return true;             \
        if (lessB)                   \
            return false;            \
    } while (false)

// State changes weigh more than exact distance here: after sorting key, queue, first-pass flag and
// combined meshes, entries are grouped by lightmap, pass and material, and the full distance key
// only separates what is left.
bool CompareOpaqueEntries(const ForwardSortContext& context, const ForwardPassEntry& a, const ForwardPassEntry& b)
{
    const RenderItem& ia = context.items[a.itemIndex];
    const RenderItem& ib = context.items[b.itemIndex];
    const DrawNode& na = context.nodes[ia.nodeIndex];
    const DrawNode& nb = context.nodes[ib.nodeIndex];
    FORWARD_DECIDE(na.sortingKey < nb.sortingKey, nb.sortingKey < na.sortingKey);
    FORWARD_DECIDE(ia.queueIndex < ib.queueIndex, ib.queueIndex < ia.queueIndex);
    const bool firstA = (a.passFlags & kForwardPassFirstOfItem) != 0;
    const bool firstB = (b.passFlags & kForwardPassFirstOfItem) != 0;
    FORWARD_DECIDE(firstA && !firstB, firstB && !firstA);
    if (const int32_t c = CompareCombinedParts(na, nb, ia.materialKey, ib.materialKey))
        return c < 0;
    if (context.coarseFrontToBack)
    {
        const uint32_t ca = CoarseDistance(ia.distanceKey);
        const uint32_t cb = CoarseDistance(ib.distanceKey);
        FORWARD_DECIDE(ca < cb, cb < ca);
    }
    FORWARD_DECIDE(na.lightmapWord < nb.lightmapWord, nb.lightmapWord < na.lightmapWord);
    if (a.pass != b.pass)
        return PassOrder(a.pass) < PassOrder(b.pass);
    FORWARD_DECIDE(int32_t(ia.materialKey) < int32_t(ib.materialKey),
                   int32_t(ib.materialKey) < int32_t(ia.materialKey));
    const uint32_t pa = a.passFlags & kForwardPassIndexMask;
    const uint32_t pb = b.passFlags & kForwardPassIndexMask;
    FORWARD_DECIDE(pa < pb, pb < pa);
    FORWARD_DECIDE(ia.batchKey > ib.batchKey, ib.batchKey > ia.batchKey);
    if (const int32_t d = CompareDescending(ia.distanceKey, ib.distanceKey))
        return d < 0;
    const uint16_t ta = uint16_t(na.secondaryOrder);
    const uint16_t tb = uint16_t(nb.secondaryOrder);
    FORWARD_DECIDE(ta > tb, tb > ta);
    // The item index settles what is left, since pdqsort does not keep equal elements in their
    // input order.
    return a.itemIndex < b.itemIndex;
}

// Distance is compared right after sorting key and queue, because the result of blending depends
// on draw order. Grouping by lightmap, pass and material happens only among entries whose distance
// keys and secondary orders tie.
bool CompareTransparentEntries(const ForwardSortContext& context, const ForwardPassEntry& a,
                               const ForwardPassEntry& b)
{
    const RenderItem& ia = context.items[a.itemIndex];
    const RenderItem& ib = context.items[b.itemIndex];
    const DrawNode& na = context.nodes[ia.nodeIndex];
    const DrawNode& nb = context.nodes[ib.nodeIndex];
    FORWARD_DECIDE(na.sortingKey < nb.sortingKey, nb.sortingKey < na.sortingKey);
    FORWARD_DECIDE(ia.queueIndex < ib.queueIndex, ib.queueIndex < ia.queueIndex);
    if (const int32_t d = CompareAscending(ia.distanceKey, ib.distanceKey))
        return d < 0;
    const uint16_t ta = uint16_t(na.secondaryOrder);
    const uint16_t tb = uint16_t(nb.secondaryOrder);
    FORWARD_DECIDE(ta < tb, tb < ta);
    if (ia.materialKey != ib.materialKey)
        FORWARD_DECIDE(ia.materialSlot < ib.materialSlot, ib.materialSlot < ia.materialSlot);
    const bool firstA = (a.passFlags & kForwardPassFirstOfItem) != 0;
    const bool firstB = (b.passFlags & kForwardPassFirstOfItem) != 0;
    FORWARD_DECIDE(firstA && !firstB, firstB && !firstA);
    if (const int32_t c = CompareCombinedParts(na, nb, ia.materialKey, ib.materialKey))
        return c < 0;
    if (context.coarseFrontToBack)
    {
        const uint32_t ca = CoarseDistance(ia.distanceKey);
        const uint32_t cb = CoarseDistance(ib.distanceKey);
        FORWARD_DECIDE(ca < cb, cb < ca);
    }
    FORWARD_DECIDE(na.lightmapWord < nb.lightmapWord, nb.lightmapWord < na.lightmapWord);
    if (a.pass != b.pass)
        return PassOrder(a.pass) < PassOrder(b.pass);
    FORWARD_DECIDE(int32_t(ia.materialKey) < int32_t(ib.materialKey),
                   int32_t(ib.materialKey) < int32_t(ia.materialKey));
    const uint32_t pa = a.passFlags & kForwardPassIndexMask;
    const uint32_t pb = b.passFlags & kForwardPassIndexMask;
    FORWARD_DECIDE(pa < pb, pb < pa);
    return a.itemIndex < b.itemIndex;
}

#undef FORWARD_DECIDE

void SortForwardEntries(ForwardPassEntry* entries, uint32_t count, const ForwardSortContext& context, bool opaque)
{
    if (count < 2)
        return;
    // The sort moves entries but not items or nodes, so the indices that the comparators follow
    // stay valid throughout.
    if (opaque)
        boost::sort::pdqsort(entries, entries + count, [&](const ForwardPassEntry& a, const ForwardPassEntry& b)
                             { return CompareOpaqueEntries(context, a, b); });
    else
        boost::sort::pdqsort(entries, entries + count, [&](const ForwardPassEntry& a, const ForwardPassEntry& b)
                             { return CompareTransparentEntries(context, a, b); });
}

void AddShadowLight(const ActiveLight& light, const AABB& bounds, const Matrix4x4& worldToView, float shadowRange,
                    DynamicArray<ShadowLightRecord>& shadowLights)
{
    const Vector3 low = bounds.GetMin();
    const Vector3 high = bounds.GetMax();
    for (ShadowLightRecord& record : shadowLights)
    {
        // Lights are matched by address, so a light must be passed as the same object for each of
        // its receivers, and it must outlive the records, which keep the pointer.
        if (record.light != &light)
            continue;
        record.receiverMin = Vector3(std::min(record.receiverMin.x, low.x), std::min(record.receiverMin.y, low.y),
                                     std::min(record.receiverMin.z, low.z));
        record.receiverMax = Vector3(std::max(record.receiverMax.x, high.x), std::max(record.receiverMax.y, high.y),
                                     std::max(record.receiverMax.z, high.z));
        return;
    }
    // Directional lights skip the distance test. For the others the third matrix row gives
    // view-space z, negated because the view looks along negative z: a light at z -60 with range
    // 10 starts at depth 50, so a shadowRange of 40 leaves it out.
    if (light.type != kLightDirectional)
    {
        const Vector3& p = light.position;
        const float depth = -(worldToView.Get(2, 0) * p.x + worldToView.Get(2, 1) * p.y +
                              worldToView.Get(2, 2) * p.z + worldToView.Get(2, 3));
        if (depth - light.range > shadowRange)
            return;
    }
    ShadowLightRecord record;
    record.light = &light;
    record.receiverMin = low;
    record.receiverMax = high;
    std::memset(&record.viewMatrix, 0, sizeof(record.viewMatrix));
    shadowLights.PushBack(record);
}

uint32_t ForwardEntriesPerJob(uint32_t entryCount, uint32_t jobCount)
{
    // The added 1 makes jobCount ranges cover every entry despite the integer division: 103
    // entries in 4 jobs give 26 each, and 4 times 26 is 104. Where the minimum is larger, fewer
    // jobs result.
    return std::max(entryCount / std::max(jobCount, 1u) + 1, kForwardMinEntriesPerJob);
}

void SplitForwardDrawJobs(uint32_t entryCount, uint32_t workerCount, bool singleJob, uint32_t firstExtraNode,
                          int32_t queueMin, DynamicArray<ForwardDrawJobRange>& jobs)
{
    const uint32_t jobCount = singleJob ? 1u : std::max(workerCount, 1u);
    const uint32_t perJob = ForwardEntriesPerJob(entryCount, jobCount);
    jobs.ResizeUninitialized(0);
    uint32_t first = 0;
    // The body runs once even for zero entries, so there is at least one job, if an empty one, to
    // mark as last.
    do
    {
        ForwardDrawJobRange job;
        job.firstEntry = first;
        job.endEntry = std::min(first + perJob, entryCount);
        job.callbackCursor = firstExtraNode;
        job.currentQueue = queueMin;
        jobs.PushBack(job);
        first += perJob;
    } while (first < entryCount);
    jobs[jobs.size() - 1].isLast = true;
}

void AssignCallbackCursors(DynamicArray<ForwardDrawJobRange>& jobs, const int32_t* entryQueues, uint32_t entryCount,
                           uint32_t perJob, const int32_t* extraQueues, uint32_t extraCount, uint32_t firstExtraNode,
                           int32_t queueMin, bool suppressNodeCallbacks)
{
    DynamicArray<uint8_t> met{MemoryCategory(1)};
    met.ResizeUninitialized(jobs.size());
    std::fill(met.begin(), met.end(), uint8_t(0));
    uint32_t cursor = firstExtraNode;
    int32_t queue = queueMin;
    for (uint32_t i = 0; i < entryCount; ++i)
    {
        // perJob has to be the value the jobs were split with, or entries would be counted to the
        // wrong job.
        const uint32_t job = std::min(i / perJob, jobs.size() - 1);
        // A job takes the cursor and queue from before its first entry, leaving it the advance
        // that this entry causes. With firstExtraNode 10, extra queues 2000 and 2500, entry queues
        // 2000, 2000, 2500, 3000 and perJob 2, the second job starts at cursor 11 and queue 2000.
        if (!met[job])
        {
            met[job] = 1;
            jobs[job].callbackCursor = cursor;
            jobs[job].currentQueue = queue;
        }
        const int32_t q = entryQueues[i];
        if (q > queue)
        {
            // Extra nodes up to and including the entry's queue are passed over. The loop stops at
            // the first higher queue, so extraQueues must be ascending. With callbacks suppressed
            // the cursor stays, but the queue still advances.
            if (!suppressNodeCallbacks)
                while (cursor - firstExtraNode < extraCount && extraQueues[cursor - firstExtraNode] <= q)
                    ++cursor;
            queue = q;
        }
    }
}

void SetShadowKeywords(uint32_t& flagWord, int32_t lightType, int32_t shadowKind, int32_t qualitySetting,
                       bool screenSpace, bool softAllowed)
{
    uint32_t bits = 0;
    if (shadowKind == kShadowKindSoft && softAllowed)
        bits |= kShadowKeywordSoft;
    if (lightType == kLightDirectional && shadowKind != 0 && qualitySetting == 1)
        bits |= kShadowKeywordDirectionalQuality;
    // One of these three bits is set in each call, and screen space takes precedence over the
    // light type. A directional light without screen space gets kShadowKeywordOther.
    if (screenSpace)
        bits |= kShadowKeywordScreenSpace;
    else if (lightType == kLightPoint)
        bits |= kShadowKeywordPoint;
    else
        bits |= kShadowKeywordOther;
    // Clearing the whole group first removes the keywords of an earlier light, while bits outside
    // the mask survive.
    flagWord = (flagWord & ~kShadowKeywordMask) | bits;
}

bool SoftShadowsAllowed(bool featureA, bool featureB, bool capabilityForbids, int32_t shadowMode,
                        float shadowDistance)
{
    return featureA && featureB && !capabilityForbids && shadowMode > 1 && shadowDistance > 0.0f;
}
