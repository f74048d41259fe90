#include "gfx/camera/renderloop/ForwardPass.h"

#include "gfx/lighting/LightSettings.h"
#include "gfx/camera/renderloop/RenderLoopUtilities.h"
#include "gfx/view/DrawNode.h"
#include "gfx/lights/LightCulling.h"

#include <boost/sort/pdqsort/pdqsort.hpp>

#include <algorithm>
#include <bit>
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
    const bool nanA = std::isnan(a);
    const bool nanB = std::isnan(b);
    if (nanA || nanB)
        return nanA == nanB ? 0 : (nanA ? 1 : -1);
    return a < b ? -1 : (b < a ? 1 : 0);
}

// Descending numbers, NaN still last.
int32_t CompareDescending(float a, float b)
{
    const bool nanA = std::isnan(a);
    const bool nanB = std::isnan(b);
    if (nanA || nanB)
        return nanA == nanB ? 0 : (nanA ? 1 : -1);
    return a > b ? -1 : (b > a ? 1 : 0);
}

// The coarse distance group: the top byte of the key's bits; NaN after all.
uint32_t CoarseDistance(float key)
{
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
    bool reverse = false;
    CompareCombinedMeshOrder(b, a, keyB, keyA, decided, reverse);
    return reverse ? 1 : 0;
}

#define FORWARD_ORDER(lessA, lessB) \
    do                              \
    {                               \
        if (lessA)                  \
            return -1;              \
        if (lessB)                  \
            return 1;               \
    } while (false)

// The keys both orders read in the same order, from first-of-item to the
// pass index: -1 or 1 when one of them decides, 0 on a tie.
int32_t CompareSharedKeys(const ForwardSortContext& context, const ForwardPassEntry& a, const ForwardPassEntry& b,
                          const RenderItem& ia, const RenderItem& ib, const DrawNode& na, const DrawNode& nb)
{
    const bool firstA = (a.passFlags & kForwardPassFirstOfItem) != 0;
    const bool firstB = (b.passFlags & kForwardPassFirstOfItem) != 0;
    FORWARD_ORDER(firstA && !firstB, firstB && !firstA);
    if (const int32_t c = CompareCombinedParts(na, nb, ia.materialKey, ib.materialKey))
        return c;
    if (context.coarseFrontToBack)
    {
        const uint32_t ca = CoarseDistance(ia.distanceKey);
        const uint32_t cb = CoarseDistance(ib.distanceKey);
        FORWARD_ORDER(ca < cb, cb < ca);
    }
    FORWARD_ORDER(na.lightmapWord < nb.lightmapWord, nb.lightmapWord < na.lightmapWord);
    if (a.pass != b.pass)
        return PassOrder(a.pass) < PassOrder(b.pass) ? -1 : 1;
    FORWARD_ORDER(int32_t(ia.materialKey) < int32_t(ib.materialKey),
                  int32_t(ib.materialKey) < int32_t(ia.materialKey));
    const uint32_t pa = a.passFlags & kForwardPassIndexMask;
    const uint32_t pb = b.passFlags & kForwardPassIndexMask;
    FORWARD_ORDER(pa < pb, pb < pa);
    return 0;
}

#undef FORWARD_ORDER

} // namespace

#define FORWARD_DECIDE(lessA, lessB) \
    do                               \
    {                                \
        if (lessA)                   \
            return true;             \
        if (lessB)                   \
            return false;            \
    } while (false)

bool CompareOpaqueEntries(const ForwardSortContext& context, const ForwardPassEntry& a, const ForwardPassEntry& b)
{
    const RenderItem& ia = context.items[a.itemIndex];
    const RenderItem& ib = context.items[b.itemIndex];
    const DrawNode& na = context.nodes[ia.nodeIndex];
    const DrawNode& nb = context.nodes[ib.nodeIndex];
    FORWARD_DECIDE(na.sortingKey < nb.sortingKey, nb.sortingKey < na.sortingKey);
    FORWARD_DECIDE(ia.queueIndex < ib.queueIndex, ib.queueIndex < ia.queueIndex);
    if (const int32_t c = CompareSharedKeys(context, a, b, ia, ib, na, nb))
        return c < 0;
    FORWARD_DECIDE(ia.batchKey > ib.batchKey, ib.batchKey > ia.batchKey);
    if (const int32_t d = CompareDescending(ia.distanceKey, ib.distanceKey))
        return d < 0;
    const uint16_t ta = uint16_t(na.secondaryOrder);
    const uint16_t tb = uint16_t(nb.secondaryOrder);
    FORWARD_DECIDE(ta > tb, tb > ta);
    return a.itemIndex < b.itemIndex;
}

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
    if (const int32_t c = CompareSharedKeys(context, a, b, ia, ib, na, nb))
        return c < 0;
    return a.itemIndex < b.itemIndex;
}

#undef FORWARD_DECIDE

namespace
{

// The opaque order's keys of one entry, each encoded so that a smaller
// unsigned value comes first, in the order CompareOpaqueEntries reads them;
// the pass's address takes two fields, its high half first.
enum OpaqueKeyField : uint32_t
{
    kKeySortingKey,
    kKeyQueue,
    kKeyNotFirstOfItem,
    kKeyNotCombinedPart,
    kKeyPartMaterial,
    kKeyPartMesh,
    kKeyPartFirstSubmesh,
    kKeyCoarseDistance,
    kKeyLightmap,
    kKeyPassHigh,
    kKeyPassLow,
    kKeyMaterial,
    kKeyPassIndex,
    kKeyBatchDescending,
    kKeyDistanceDescending,
    kKeySecondaryDescending,
    kKeyItemIndex,
    kOpaqueKeyFieldCount
};

// How many entries ahead the key gathering asks for a node.
constexpr uint32_t kPrefetchNodeAhead = 8;

struct OpaqueKeyFields
{
    uint32_t value[kOpaqueKeyFieldCount];
};

// Descending numbers with every NaN after them, the NaNs equal: the two zeros
// compare equal as floats, so they share a key.
uint32_t DescendingDistanceKey(float key)
{
    if (std::isnan(key))
        return 0xFFFFFFFFu;
    const uint32_t bits = key == 0.0f ? 0u : BitsOf(key);
    const uint32_t ascending = (bits & 0x80000000u) ? ~bits : (bits | 0x80000000u);
    // The largest number (+inf) maps to 0x007FFFFF, -inf to 0xFF800000: no
    // number reaches the NaN key.
    return ~ascending;
}

void GatherOpaqueKeyFields(const ForwardSortContext& context, const ForwardPassEntry& entry, OpaqueKeyFields& out)
{
    const RenderItem& item = context.items[entry.itemIndex];
    const DrawNode& node = context.nodes[item.nodeIndex];
    uint32_t* v = out.value;
    v[kKeySortingKey] = node.sortingKey;
    v[kKeyQueue] = uint16_t(item.queueIndex) ^ 0x8000u;
    v[kKeyNotFirstOfItem] = (entry.passFlags & kForwardPassFirstOfItem) ? 0u : 1u;
    // Parts of combined meshes first, ordered among themselves by material,
    // mesh and first part; other nodes tie on all three.
    const bool part = node.submeshCount != 0;
    v[kKeyNotCombinedPart] = part ? 0u : 1u;
    v[kKeyPartMaterial] = part ? item.materialKey : 0u;
    v[kKeyPartMesh] = part ? uint32_t(node.meshDrawKey) ^ 0x80000000u : 0u;
    v[kKeyPartFirstSubmesh] = part ? node.firstSubmesh : 0u;
    v[kKeyCoarseDistance] = context.coarseFrontToBack ? CoarseDistance(item.distanceKey) : 0u;
    v[kKeyLightmap] = node.lightmapWord;
    const uint64_t pass = PassOrder(entry.pass);
    v[kKeyPassHigh] = uint32_t(pass >> 32);
    v[kKeyPassLow] = uint32_t(pass);
    v[kKeyMaterial] = item.materialKey ^ 0x80000000u;
    v[kKeyPassIndex] = entry.passFlags & kForwardPassIndexMask;
    v[kKeyBatchDescending] = ~item.batchKey;
    v[kKeyDistanceDescending] = DescendingDistanceKey(item.distanceKey);
    v[kKeySecondaryDescending] = 0xFFFFu - uint16_t(node.secondaryOrder);
    v[kKeyItemIndex] = entry.itemIndex;
}

template <uint32_t Words>
struct PackedKey
{
    uint64_t word[Words];

    bool operator<(const PackedKey& other) const
    {
        for (uint32_t w = 0; w + 1 < Words; ++w)
            if (word[w] != other.word[w])
                return word[w] < other.word[w];
        return word[Words - 1] < other.word[Words - 1];
    }
};

// Sorts the packed keys and puts the entries in their order; the entry's
// position sits in the low bits of the last word.
template <uint32_t Words>
bool SortPackedKeys(uint64_t* raw, ForwardPassEntry* entries, uint32_t count, uint32_t positionBits)
{
    DynamicArray<ForwardPassEntry> sorted{MemoryCategory(1)};
    if (!sorted.ResizeUninitialized(count))
        return false;
    auto* keys = reinterpret_cast<PackedKey<Words>*>(raw);
    if constexpr (Words == 1)
        boost::sort::pdqsort_branchless(raw, raw + count);
    else
        boost::sort::pdqsort(keys, keys + count);
    const uint64_t mask = (uint64_t(1) << positionBits) - 1;
    for (uint32_t i = 0; i < count; ++i)
        sorted[i] = entries[keys[i].word[Words - 1] & mask];
    std::copy(sorted.begin(), sorted.end(), entries);
    return true;
}

// Where one field goes in every packed key: its bits, the word and the shift
// of its low bit, and whether its high bits spill into the word before.
struct KeyFieldPlace
{
    uint32_t field;
    uint32_t mask;
    uint32_t word;
    uint32_t shift;
    bool spills;
};

// False (the entries untouched) when the keys find no memory.
//
// The opaque order through one packed key per entry, built once: the keys
// are gathered, each field narrowed to the low bits in which the entries
// differ (the bits above are the same for all, so the order stays; a field
// equal for every entry takes none), and the fields packed high to low with
// the entry's position last, so that comparing keys as unsigned numbers
// gives CompareOpaqueEntries's order.
bool SortOpaqueEntriesByPackedKey(ForwardPassEntry* entries, uint32_t count, const ForwardSortContext& context)
{
    // At most 387 key bits and 32 position bits: seven words.
    constexpr uint32_t kMaxWords = 7;
    if (count > UINT32_MAX / kMaxWords)
        return false;
    DynamicArray<OpaqueKeyFields> fields{MemoryCategory(1)};
    if (!fields.ResizeUninitialized(count))
        return false;
    OpaqueKeyFields first;
    GatherOpaqueKeyFields(context, entries[0], first);
    uint32_t differ[kOpaqueKeyFieldCount] = {};
    // Entries listed by item need no item key: their position orders them the same.
    bool itemsInOrder = true;
    for (uint32_t i = 0; i < count; ++i)
    {
        // The entries' nodes lie in no memory order: the one read a few entries later is asked for now.
        if (i + kPrefetchNodeAhead < count)
        {
            const DrawNode& ahead = context.nodes[context.items[entries[i + kPrefetchNodeAhead].itemIndex].nodeIndex];
            __builtin_prefetch(&ahead.sortingKey);
            __builtin_prefetch(&ahead.secondaryOrder);
        }
        OpaqueKeyFields& f = fields[i];
        GatherOpaqueKeyFields(context, entries[i], f);
        for (uint32_t k = 0; k < kOpaqueKeyFieldCount; ++k)
            differ[k] |= f.value[k] ^ first.value[k];
        if (i > 0 && entries[i].itemIndex < entries[i - 1].itemIndex)
            itemsInOrder = false;
    }
    if (itemsInOrder)
        differ[kKeyItemIndex] = 0;

    uint32_t widths[kOpaqueKeyFieldCount];
    uint32_t totalBits = 0;
    for (uint32_t k = 0; k < kOpaqueKeyFieldCount; ++k)
    {
        widths[k] = uint32_t(std::bit_width(differ[k]));
        totalBits += widths[k];
    }
    const uint32_t positionBits = std::max(uint32_t(std::bit_width(count - 1)), 1u);
    totalBits += positionBits;
    const uint32_t words = (totalBits + 63) / 64;

    // Bits are counted from the low end of the last word upwards.
    KeyFieldPlace places[kOpaqueKeyFieldCount];
    uint32_t placeCount = 0;
    uint32_t at = totalBits;
    for (uint32_t k = 0; k < kOpaqueKeyFieldCount; ++k)
    {
        if (widths[k] == 0)
            continue;
        at -= widths[k];
        places[placeCount++] = {k, widths[k] == 32 ? 0xFFFFFFFFu : (1u << widths[k]) - 1u, words - 1 - at / 64,
                                at % 64, at % 64 + widths[k] > 64};
    }

    DynamicArray<uint64_t> keys{MemoryCategory(1)};
    if (!keys.ResizeUninitialized(count * words))
        return false;
    std::fill(keys.begin(), keys.end(), uint64_t(0));
    for (uint32_t i = 0; i < count; ++i)
    {
        uint64_t* key = keys.data() + size_t(i) * words;
        const uint32_t* v = fields[i].value;
        for (uint32_t p = 0; p < placeCount; ++p)
        {
            const KeyFieldPlace& place = places[p];
            const uint64_t value = v[place.field] & place.mask;
            key[place.word] |= value << place.shift;
            if (place.spills)
                key[place.word - 1] |= value >> (64 - place.shift);
        }
        // The position ends the last word.
        key[words - 1] |= i;
    }

    switch (words)
    {
    case 1: return SortPackedKeys<1>(keys.data(), entries, count, positionBits);
    case 2: return SortPackedKeys<2>(keys.data(), entries, count, positionBits);
    case 3: return SortPackedKeys<3>(keys.data(), entries, count, positionBits);
    case 4: return SortPackedKeys<4>(keys.data(), entries, count, positionBits);
    case 5: return SortPackedKeys<5>(keys.data(), entries, count, positionBits);
    case 6: return SortPackedKeys<6>(keys.data(), entries, count, positionBits);
    default: return SortPackedKeys<kMaxWords>(keys.data(), entries, count, positionBits);
    }
}

} // namespace

void SortForwardEntries(ForwardPassEntry* entries, uint32_t count, const ForwardSortContext& context, bool opaque)
{
    if (count < 2)
        return;
    if (opaque)
    {
        if (!SortOpaqueEntriesByPackedKey(entries, count, context))
            boost::sort::pdqsort(entries, entries + count, [&](const ForwardPassEntry& a, const ForwardPassEntry& b)
                                 { return CompareOpaqueEntries(context, a, b); });
    }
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
        if (record.light != &light)
            continue;
        record.receiverMin = Vector3(std::min(record.receiverMin.x, low.x), std::min(record.receiverMin.y, low.y),
                                     std::min(record.receiverMin.z, low.z));
        record.receiverMax = Vector3(std::max(record.receiverMax.x, high.x), std::max(record.receiverMax.y, high.y),
                                     std::max(record.receiverMax.z, high.z));
        return;
    }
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
    return std::max(entryCount / std::max(jobCount, 1u) + 1, kForwardMinEntriesPerJob);
}

void SplitForwardDrawJobs(uint32_t entryCount, uint32_t workerCount, bool singleJob, uint32_t firstExtraNode,
                          int32_t queueMin, DynamicArray<ForwardDrawJobRange>& jobs)
{
    const uint32_t jobCount = singleJob ? 1u : std::max(workerCount, 1u);
    const uint32_t perJob = ForwardEntriesPerJob(entryCount, jobCount);
    jobs.ResizeUninitialized(0);
    uint32_t first = 0;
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
        const uint32_t job = std::min(i / perJob, jobs.size() - 1);
        if (!met[job])
        {
            met[job] = 1;
            jobs[job].callbackCursor = cursor;
            jobs[job].currentQueue = queue;
        }
        const int32_t q = entryQueues[i];
        if (q > queue)
        {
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
    if (screenSpace)
        bits |= kShadowKeywordScreenSpace;
    else if (lightType == kLightPoint)
        bits |= kShadowKeywordPoint;
    else
        bits |= kShadowKeywordOther;
    flagWord = (flagWord & ~kShadowKeywordMask) | bits;
}

bool SoftShadowsAllowed(bool featureA, bool featureB, bool capabilityForbids, int32_t shadowMode,
                        float shadowDistance)
{
    return featureA && featureB && !capabilityForbids && shadowMode > 1 && shadowDistance > 0.0f;
}
