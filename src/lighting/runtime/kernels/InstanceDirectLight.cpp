/*
 * Gathers direct light into one output element per instance sample by walking three levels of node
 * boxes, narrowing the light list at each level and evaluating what is left four samples at a
 * time. ComputeInstanceDirectLight checks its input first, because Gather indexes the block, the
 * output and the work buffer without further tests. ReadSampleSet turns the raw block into a
 * SampleSet of counts and byte offsets, which Gather then follows from level to level. The work
 * buffer holds the root list, the light copies and one list per level, and siblings on a level
 * reuse the same list memory.
 */
#include "lighting/runtime/kernels/InstanceDirectLight.h"

#include "lighting/runtime/base/LightingByteOrder.h"
#include "lighting/runtime/base/LightingOutputElements.h"
#include "lighting/runtime/base/LightingReport.h"
#include "lighting/runtime/base/LightingThread.h"
#include "lighting/runtime/kernels/LightCullVectors.h"
#include "lighting/runtime/kernels/LightKernelConstants.h"
#include "lighting/runtime/kernels/LightListPreparation.h"
#include "lighting/runtime/kernels/RectangleLightKernels.h"

#include <cstring>

namespace instance_gather_detail
{

using LightingRuntime::LightList;

// Copies through memcpy so that the offset needs no alignment. Offsets are in bytes, so the
// header's word indices are multiplied by 4 at the call.
inline uint32_t ReadU32(const unsigned char* block, uint64_t offset)
{
    uint32_t value;
    std::memcpy(&value, block + offset, sizeof(value));
    return value;
}

inline int32_t ReadI32(const unsigned char* block, uint64_t offset)
{
    int32_t value;
    std::memcpy(&value, block + offset, sizeof(value));
    return value;
}

// Rounds up to a multiple of 16 and leaves a multiple as it is: 33 gives 48, 32 stays 32.
inline uintptr_t AlignUp16(uintptr_t address)
{
    return (address + 15) & ~uintptr_t(15);
}

// The lowest byte becomes lane 0. Code 0 decodes to -1 and code 255 to 255 * 2/255 - 1 = 1, while
// the top byte is multiplied by a zero scale, so lane 3 is 0 whatever it holds.
inline __m128 DecodeCodes(uint32_t codes)
{
    const __m128 c = _mm_set_ps(float(codes >> 24), float((codes >> 16) & 0xFF), float((codes >> 8) & 0xFF),
                                float(codes & 0xFF));
    return _mm_add_ps(_mm_mul_ps(c, _mm_load_ps(kNormalCodeScale)), _mm_load_ps(kNormalCodeOffset));
}

// The areas of a sample set, in byte offsets from its start, resolved and
// checked once per gather.
struct SampleSet
{
    // Borrowed, not copied: the block has to stay in place for as long as the set is used.
    const unsigned char* block;
    uint32_t level0, skipped, samples, level1, level2;
    uint64_t level0Boxes, level1Bounds, level2Bounds, range1, range2, range3;

    // Node i owns the half-open range R1(i) to R1(i + 1) on the level below, so an array for n
    // nodes has n + 1 entries. R2 and R3 work the same way.
    int32_t R1(uint32_t i) const { return ReadI32(block, range1 + 4 * uint64_t(i)); }
    int32_t R2(uint32_t j) const { return ReadI32(block, range2 + 4 * uint64_t(j)); }
    int32_t R3(uint32_t k) const { return ReadI32(block, range3 + 4 * uint64_t(k)); }
    const unsigned char* Records() const { return block + InstanceSampleHeader::kSize; }
};

// Entries 0 to count of the range rise from 0 or more and end at most at limit.
template <class Read>
bool RangeFits(uint32_t count, uint32_t limit, Read read)
{
    // With no nodes no entry is read, so the array may be missing altogether.
    if (count == 0)
        return true;
    int32_t previous = read(0);
    if (previous < 0)
        return false;
    // Runs to count inclusive, since the last node's end is entry count. With count 2 and limit 5,
    // the entries 0, 3, 5 pass and 0, 3, 2 fail at the last step.
    for (uint32_t i = 1; i <= count; ++i)
    {
        const int32_t value = read(i);
        if (value < previous)
            return false;
        previous = value;
    }
    return uint32_t(previous) <= limit;
}

// Returns null on success, otherwise the phrase that completes the caller's error report. After a
// failure the set may be partly filled and must not be used.
const char* ReadSampleSet(const unsigned char* block, uint32_t size, SampleSet& set)
{
    if (size < InstanceSampleHeader::kSize)
        return "its header is cut short";
    set.block = block;
    set.level0 = ReadU32(block, 4 * InstanceSampleHeader::kLevel0Count);
    set.skipped = ReadU32(block, 4 * InstanceSampleHeader::kSkippedEntries);
    const uint32_t words = ReadU32(block, 4 * InstanceSampleHeader::kRecordWords);
    // Four words make a sample, and a remainder is dropped: 10 words count as 2 samples, while the
    // padding to a multiple of four still puts the entry area 48 bytes after the header.
    set.samples = words / 4;
    set.level1 = ReadU32(block, 4 * InstanceSampleHeader::kLevel1Count);
    set.level2 = ReadU32(block, 4 * InstanceSampleHeader::kLevel2Count);
    const uint64_t length1 = ReadU32(block, 4 * InstanceSampleHeader::kRange1Length);
    const uint64_t length2 = ReadU32(block, 4 * InstanceSampleHeader::kRange2Length);
    // 64-bit sums: no header value can wrap them.
    const uint64_t entries = InstanceSampleHeader::kSize + 4 * ((uint64_t(words) + 3) & ~uint64_t(3));
    // The boxes follow the skipped entries and one 16-byte entry per level-0 node. With 8 record
    // words, 1 skipped entry and 2 nodes, the entries start at 80 + 32 = 112, the boxes at 112 +
    // 48 = 160 and the level-1 bounds at 160 + 64 = 224.
    set.level0Boxes = entries + 16 * (uint64_t(set.skipped) + set.level0);
    set.level1Bounds = set.level0Boxes + 32 * uint64_t(set.level0);
    set.level2Bounds = set.level1Bounds + 32 * uint64_t(set.level1);
    set.range1 = set.level2Bounds + 32 * uint64_t(set.level2);
    set.range2 = set.range1 + 4 * length1;
    set.range3 = set.range2 + 4 * length2;
    // The third range array has no length in the header: it is taken as one entry more than the
    // level-2 nodes, or as empty without such nodes.
    const uint64_t end = set.range3 + (set.level2 ? 4 * (uint64_t(set.level2) + 1) : 0);
    // The areas lie one after another, so testing the last end covers them all. This has to pass
    // before RangeFits reads any range entry.
    if (end > size)
        return "its header places its areas past the end of the block";
    // Without the extra entry, reading the end of the last node's range would run into the area
    // that follows.
    if ((set.level0 && length1 < uint64_t(set.level0) + 1) || (set.level1 && length2 < uint64_t(set.level1) + 1))
        return "a range array is shorter than its node count";
    if (!RangeFits(set.level0, set.level1, [&](uint32_t i) { return set.R1(i); }))
        return "the level-1 ranges decrease or reach past the level-1 nodes";
    if (!RangeFits(set.level1, set.level2, [&](uint32_t j) { return set.R2(j); }))
        return "the level-2 ranges decrease or reach past the level-2 nodes";
    if (!RangeFits(set.level2, set.samples, [&](uint32_t k) { return set.R3(k); }))
        return "the sample ranges decrease or reach past the samples";
    return nullptr;
}

// A level-0 node's box, used as stored.
struct StoredBox
{
    LightVector min, max;
    // The CullBox points into this object, so the StoredBox must outlive it. The null pointers
    // stand for the normal bounds, which a level-0 box does not have.
    CullBox Box() const { return CullBox{&min, &max, nullptr, nullptr}; }
};

StoredBox ReadStoredBox(const unsigned char* at)
{
    StoredBox box;
    std::memcpy(box.min.v, at, 16);
    std::memcpy(box.max.v, at + 16, 16);
    return box;
}

// A PackedBounds decoded: the corners' fourth lane the box constant.
struct NodeBounds
{
    InstanceNodeBounds lanes;
    CullBox Box() const { return CullBox{&lanes.positionMin, &lanes.positionMax, &lanes.normalMin, &lanes.normalMax}; }
};

// Each corner takes 16 bytes, three floats and then a word of normal codes. The words at bytes 12
// and 28 are therefore decoded as codes, and their float copies raw[3] and raw[7] are left unused.
NodeBounds ReadNodeBounds(const unsigned char* record)
{
    NodeBounds b;
    float raw[8];
    std::memcpy(raw, record, sizeof(raw));
    b.lanes.positionMin = LightVector{{raw[0], raw[1], raw[2], kCullBoxFourthLane}};
    b.lanes.positionMax = LightVector{{raw[4], raw[5], raw[6], kCullBoxFourthLane}};
    _mm_store_ps(b.lanes.normalMin.v, DecodeCodes(ReadU32(record, 12)));
    _mm_store_ps(b.lanes.normalMax.v, DecodeCodes(ReadU32(record, 28)));
    return b;
}

// Runs the coarse tests against a box without normal bounds. Directional lights pass through
// unculled here and are tested at level 1, where the box has normal bounds.
void CullLevel0(LightList& list, const LightList& root, const CullBox& box)
{
    LightList::CullPyramidLightsCoarse(list, root, box);
    LightList::CullFrustumLightsCoarse(list, root, box);
    LightList::CopyRectangleLights(list, root);
    // The rectangle lights are copied rather than narrowed, so the flag that NarrowLightKind
    // clears for a filled positional kind is cleared here by hand.
    if (list.kinds[kLightKindRectangle].count != 0)
        list.positionalEmpty = 0;
    LightList::CopyDirectionalLights(list, root);
    LightList::CullPointLightsCoarse(list, root, box);
    LightList::CullSpotLightsCoarse(list, root, box);
}

void CullLevel1(LightList& list, const LightList& parent, const CullBox& box)
{
    LightList::CullPyramidLightsByBox(list, parent, box);
    LightList::CullFrustumLightsByBox(list, parent, box);
    LightList::CopyRectangleLights(list, parent);
    LightList::CullDirectionalLights(list, parent, box);
    LightList::CullPointLightsByBox(list, parent, box);
    LightList::CullSpotLightsByBox(list, parent, box);
}

// The last narrowing before evaluation. Directional lights are copied, having been tested against
// the level-1 box already.
void CullLevel2(LightList& list, const LightList& parent, const CullBox& box)
{
    LightList::CullPyramidLightsFine(list, parent, box);
    LightList::CullFrustumLightsFine(list, parent, box);
    LightList::CopyRectangleLights(list, parent);
    LightList::CopyDirectionalLights(list, parent);
    LightList::CullPointLightsFine(list, parent, box);
    LightList::CullSpotLightsFine(list, parent, box);
}

// Format 0 stores four floats (16 bytes) and format 1 four halves (8 bytes). Any other format
// writes nothing, so the element keeps the zeros from Gather's clear.
inline void WriteSample(unsigned char* element, int32_t format, const LightVector& value)
{
    if (format == 0)
    {
        std::memcpy(element, value.v, 16);
    }
    else if (format == 1)
    {
        uint16_t halves[4];
        for (int i = 0; i < 4; ++i)
            halves[i] = LightingRuntime::FloatToHalf(value.v[i]);
        std::memcpy(element, halves, sizeof(halves));
    }
}

void EvaluateBlock(InstanceSampleLanes& quad, const LightList& lights)
{
    // The kernels add to the colours, and the same quad serves block after block, so without this
    // reset light from the previous block would carry over.
    for (LightVector& colour : quad.block.colour)
        _mm_store_ps(colour.v, _mm_setzero_ps());
    AccumulatePyramidLights4(lights, quad.block);
    AccumulateFrustumLights4(lights, quad.block);
    AccumulateRectangleLights4(lights, quad.block);
    AccumulateDirectionalLights4(lights, quad.block);
    AccumulatePointLights4(lights, quad.block);
    AccumulateSpotLights4(lights, quad.block);
}

void Gather(const SampleSet& set, const DirectLightingInput& input, void* workBuffer)
{
    LightingOutputBuffer& output = *input.output;
    const uint32_t elementSize = uint32_t(OutputElementSize(output.format));
    unsigned char* elements = output.Elements();
    // Subtrees that no light reaches are skipped below without a write, so their samples get their
    // black from this clear.
    std::memset(elements, 0, size_t(output.elementCount) * elementSize);
    output.latestHash = 0;

    LightList* root = LightList::BuildRoot(workBuffer, input.lights, input.lightCount, input.visibility);
    // The copies go behind the root list, and the address CopyLightsToWorkspace returns, rounded
    // up, is where the level-0 list begins. The root has to be built first because the copy step
    // works on it.
    auto* copies =
        reinterpret_cast<unsigned char*>(AlignUp16(reinterpret_cast<uintptr_t>(workBuffer) + LightList::BlockSize(input.lightCount)));
    void* level0Block = reinterpret_cast<void*>(AlignUp16(reinterpret_cast<uintptr_t>(CopyLightsToWorkspace(*root, copies, input.visibility, input.descriptionWords,
                                                                       input.descriptionWordCount))));

    InstanceSampleLanes quad;
    const unsigned char* records = set.Records();
    for (uint32_t i = 0; i < set.level0; ++i)
    {
        const StoredBox box0 = ReadStoredBox(set.block + set.level0Boxes + 32 * uint64_t(i));
        // Built in the same memory for each i, which overwrites the previous sibling's list and
        // the lists below it. Nothing may hold on to a child list past its iteration.
        LightList* level0 = LightList::PrepareChild(level0Block, *root);
        CullLevel0(*level0, *root, box0.Box());
        // A child list is drawn from its parent, so an empty one means that no node below can have
        // a light either, and the whole subtree can be skipped.
        if (level0->total == 0)
            continue;
        void* level1Block =
            reinterpret_cast<void*>(AlignUp16(reinterpret_cast<uintptr_t>(level0Block) + LightList::BlockSize(level0->capacity)));
        for (int32_t j = set.R1(i); j < set.R1(i + 1); ++j)
        {
            const NodeBounds bounds1 = ReadNodeBounds(set.block + set.level1Bounds + 32 * uint64_t(j));
            LightList* level1 = LightList::PrepareChild(level1Block, *level0);
            CullLevel1(*level1, *level0, bounds1.Box());
            if (level1->total == 0)
                continue;
            void* level2Block = reinterpret_cast<void*>(
                AlignUp16(reinterpret_cast<uintptr_t>(level1Block) + LightList::BlockSize(level1->capacity)));
            for (int32_t k = set.R2(uint32_t(j)); k < set.R2(uint32_t(j) + 1); ++k)
            {
                // These bounds serve twice: they cull the lights, and they are the box that the
                // samples' position codes are relative to.
                const NodeBounds bounds2 = ReadNodeBounds(set.block + set.level2Bounds + 32 * uint64_t(k));
                LightList* level2 = LightList::PrepareChild(level2Block, *level1);
                CullLevel2(*level2, *level1, bounds2.Box());
                if (level2->total == 0)
                    continue;
                const int32_t s0 = set.R3(uint32_t(k)), count = set.R3(uint32_t(k) + 1) - s0;
                int32_t f = s0;
                // Full blocks of four first. With s0 = 10 and count = 6, the loop takes samples 10
                // to 13 and leaves f = 14 with a rest of 2.
                for (; f + 4 <= s0 + count; f += 4)
                {
                    DecodeInstanceSamples(quad, records, f, bounds2.lanes);
                    EvaluateBlock(quad, *level2);
                    for (int m = 0; m < 4; ++m)
                        WriteSample(elements + size_t(f + m) * elementSize, output.format, quad.block.colour[m]);
                }
                if (const int32_t rest = s0 + count - f; rest > 0)
                {
                    // The last records may end the block: decode from a copy
                    // padded with zero records.
                    unsigned char padded[4 * kInstanceSampleRecordSize] = {};
                    std::memcpy(padded, records + size_t(f) * kInstanceSampleRecordSize,
                                size_t(rest) * kInstanceSampleRecordSize);
                    DecodeInstanceSamples(quad, padded, 0, bounds2.lanes);
                    // Decoding the copy from record 0 set the index to 0. It is put back to f so
                    // that visibility is looked up for the real samples.
                    quad.visibilityIndex = uint32_t(f);
                    EvaluateBlock(quad, *level2);
                    // Stops at rest: the padded lanes carry colours of no real sample, and writing
                    // them would overwrite the next node's samples or run past the output.
                    for (int m = 0; m < rest; ++m)
                        WriteSample(elements + size_t(f + m) * elementSize, output.format, quad.block.colour[m]);
                }
            }
        }
    }
}

} // namespace instance_gather_detail

// Points the kernel block at this object's own lanes. That is why copying is deleted: a copied
// block would still refer to the lanes of its source.
InstanceSampleLanes::InstanceSampleLanes()
{
    block.positionX = &positionX;
    block.positionY = &positionY;
    block.positionZ = &positionZ;
    block.directionX = &directionX;
    block.directionY = &directionY;
    block.directionZ = &directionZ;
    block.visibilityIndex = &visibilityIndex;
}

// Transposes four records into lanes, one array per axis, as the kernels expect. The first 8 bytes
// of each record are used here.
void DecodeInstanceSamples(InstanceSampleLanes& quad, const unsigned char* records, int32_t first,
                           const InstanceNodeBounds& box)
{
    using namespace instance_gather_detail;
    float* positions[3] = {quad.positionX.v, quad.positionY.v, quad.positionZ.v};
    float* directions[3] = {quad.directionX.v, quad.directionY.v, quad.directionZ.v};
    for (int m = 0; m < 4; ++m)
    {
        const unsigned char* record = records + size_t(first + m) * kInstanceSampleRecordSize;
        const uint32_t position = ReadU32(record, 0), direction = ReadU32(record, 4);
        for (int axis = 0; axis < 3; ++axis)
        {
            const float lo = box.positionMin.v[axis], hi = box.positionMax.v[axis];
            // Byte 0 is x, byte 1 is y, byte 2 is z. With lo = 2, hi = 12 and code 51 the result
            // is 2 + 51 * 10 / 255 = 4.
            positions[axis][m] = lo + float((position >> (8 * axis)) & 0xFF) * (hi - lo) * kSamplePositionFactor;
            directions[axis][m] =
                float((direction >> (8 * axis)) & 0xFF) * kNormalCodeScale[axis] + kNormalCodeOffset[axis];
        }
    }
    quad.visibilityIndex = uint32_t(first);
}

uint32_t InstanceDirectLightWorkBufferSize(const RuntimeLight* const* lights, uint32_t lightCount)
{
    // Root and three node lists, each at most lightCount entries, and room to
    // align each list after the one before.
    const uint64_t size = uint64_t(LightCopyAreaSize(reinterpret_cast<const void* const*>(lights), lightCount)) +
                          4 * uint64_t(LightingRuntime::LightList::BlockSize(lightCount)) + 48;
    // The sum is formed in 64 bits and held at the largest 32-bit value, so a huge light count
    // cannot wrap round to a small size.
    return size > 0xFFFFFFFFu ? 0xFFFFFFFFu : uint32_t(size);
}

bool ComputeInstanceDirectLight(const DirectLightingInput& input, void* workBuffer, uint32_t workBufferSize,
                                int32_t& elapsed)
{
    using namespace instance_gather_detail;
    // A system without instance data gets past this test, but then no block is fetched and the
    // next check refuses it.
    if ((!input.system && !input.instanceData) || !input.lights || !input.output || !input.visibility)
    {
        LightingReport(ReportSeverity::Error, "The instance light gather is missing a required input "
                                              "(instance data, lights, output or visibility)");
        return false;
    }
    uint32_t size = 0;
    const unsigned char* block =
        input.instanceData ? GetSystemDirectLightHooks().instanceSampleSet(input.instanceData, &size) : nullptr;
    if (!block)
    {
        LightingReport(ReportSeverity::Error, "The instance light gather has no sample set to gather into");
        return false;
    }
    SampleSet set;
    if (const char* problem = ReadSampleSet(block, size, set))
    {
        LightingReport(ReportSeverity::Error, "The instance light gather refuses a sample set: %s", problem);
        return false;
    }
    // More elements than samples are accepted; the surplus ends up cleared.
    if (input.output->elementCount < set.samples)
    {
        LightingReport(ReportSeverity::Error, "The instance light gather needs an output of %u elements, it has %u",
                       set.samples, input.output->elementCount);
        return false;
    }
    const uint32_t needed = InstanceDirectLightWorkBufferSize(input.lights, input.lightCount);
    if (!workBuffer || workBufferSize < needed)
    {
        LightingReport(ReportSeverity::Error, "The instance light gather needs a work buffer of %u bytes, it was given %u",
                       needed, workBuffer ? workBufferSize : 0u);
        return false;
    }
    const uint64_t before = ReadPerformanceCounter();
    Gather(set, input, workBuffer);
    const uint64_t after = ReadPerformanceCounter();
    const uint64_t frequency = ReadPerformanceFrequency();
    const double units = frequency ? double(after - before) / double(frequency) * kSolveTimeUnitsPerSecond : 0.0;
    // Adding 0.5 before truncating rounds to nearest, so 2.6 becomes 3. The bound is tested first
    // because converting a double outside the int32_t range is undefined.
    elapsed = units > kSolveTimeBound ? -1 : int32_t(units + kSolveTimeRoundingOffset);
    return true;
}
