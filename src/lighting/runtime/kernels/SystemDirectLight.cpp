/*
 * Solves a system's direct light one cell at a time and skips the work when the input hash matches
 * the output's. SolveSystemDirectLight checks the input and the work buffer, then times Compute,
 * which builds and culls a root light list, narrows it to one list per group and narrows that
 * again per cell. Solve turns a cell's list and its sample records into one averaged colour, using
 * a single Probe as scratch that each evaluation overwrites. Between calls, state lives only in
 * g_Hooks and in the hashes of the output. Hooks that supply a layout must be installed first, or
 * the solve is refused.
 */
#include "lighting/runtime/kernels/SystemDirectLight.h"

#include "lighting/runtime/base/LightingByteOrder.h"
#include "lighting/runtime/base/LightingOutputElements.h"
#include "lighting/runtime/base/LightingReport.h"
#include "lighting/runtime/base/LightingThread.h"
#include "lighting/runtime/kernels/LightCullVectors.h"
#include "lighting/runtime/kernels/LightKernelConstants.h"
#include "lighting/runtime/kernels/LightKernels.h"
#include "lighting/runtime/kernels/LightListPreparation.h"
#include "lighting/runtime/kernels/RectangleLightKernels.h"

#include <cstring>

namespace system_solve_detail
{

// The null result is what makes SolveSystemDirectLight refuse the solve before any layout is read.
const unsigned char* NoSystemLayout(const LightingSystemData*)
{
    return nullptr;
}

int32_t NoSystemDataSize(const LightingSystemData*, uint32_t)
{
    return -1;
}

const unsigned char* NoInstanceSampleSet(const LightingInstanceData*, uint32_t* size)
{
    // The size pointer is optional; when given, it is zeroed so that it agrees with the null
    // result.
    if (size)
        *size = 0;
    return nullptr;
}

const SystemDirectLightHooks kLeastHooks = {NoSystemLayout, NoSystemDataSize, NoInstanceSampleSet};
// No member is ever null: it starts as the least bodies and SetSystemDirectLightHooks fills any
// gap, so the solve calls hooks without testing them.
SystemDirectLightHooks g_Hooks = kLeastHooks;

// Copies the bytes instead of dereferencing a cast pointer, so the offset need not be aligned and
// no aliasing rule is broken.
inline uint32_t ReadWord(const unsigned char* block, uint32_t offset)
{
    uint32_t value;
    std::memcpy(&value, block + offset, sizeof(value));
    return value;
}

// Rounds up to a multiple of 16 and leaves aligned addresses alone: 0x1001 becomes 0x1010, and
// 0x1010 stays.
inline uintptr_t AlignUp16(uintptr_t address)
{
    return (address + 15) & ~uintptr_t(15);
}

// The layout's arrays, resolved once per solve.
struct Layout
{
    // All pointers here lead into this block; the struct owns nothing and is valid only as long as
    // the block is.
    const unsigned char* block;
    uint32_t cellCount;
    const unsigned char* samples;
    const unsigned char* cellBounds;
    const unsigned char* groupBounds;
    // Holds cellCount + 1 entries, where cell t owns records ranges[t] up to but excluding
    // ranges[t + 1]. With 0, 3, 10, cell 1 owns records 3 to 9, and equal neighbours mean an empty
    // cell.
    const int32_t* ranges;
};

// Each array is found through a byte offset stored in the block and counted from its start.
// Nothing is checked here; LayoutProblem does that on the result.
Layout ReadLayout(const unsigned char* block)
{
    Layout layout;
    layout.block = block;
    layout.cellCount = ReadWord(block, SystemLightingLayoutOffsets::kCellCount);
    layout.samples = block + ReadWord(block, SystemLightingLayoutOffsets::kSampleRecords);
    layout.cellBounds = block + ReadWord(block, SystemLightingLayoutOffsets::kCellBounds);
    layout.groupBounds = block + ReadWord(block, SystemLightingLayoutOffsets::kGroupBounds);
    layout.ranges = reinterpret_cast<const int32_t*>(block + ReadWord(block, SystemLightingLayoutOffsets::kCellRanges));
    return layout;
}

// t may equal cellCount, since the last cell's end is the extra entry.
inline int32_t RangeAt(const Layout& layout, uint32_t t)
{
    int32_t value;
    std::memcpy(&value, layout.ranges + t, sizeof(value));
    return value;
}

// The transform, or none: points take M's fourth column, vectors whatever
// their fourth lane holds.
struct Transform
{
    // Sixteen floats, column after column, or null for no transform. Unaligned loads are used, so
    // the caller's matrix needs no particular alignment.
    const float* m;

    // Sums the columns weighted by the lanes of v. With a fourth column of (5, 0, 0, 1) and
    // identity elsewhere, the point (1, 2, 3, 1) becomes (6, 2, 3, 1).
    __m128 Apply(__m128 v) const
    {
        if (!m)
            return v;
        alignas(16) float c[4];
        _mm_store_ps(c, v);
        __m128 r = _mm_mul_ps(_mm_loadu_ps(m), _mm_set1_ps(c[0]));
        r = _mm_add_ps(r, _mm_mul_ps(_mm_loadu_ps(m + 4), _mm_set1_ps(c[1])));
        r = _mm_add_ps(r, _mm_mul_ps(_mm_loadu_ps(m + 8), _mm_set1_ps(c[2])));
        return _mm_add_ps(r, _mm_mul_ps(_mm_loadu_ps(m + 12), _mm_set1_ps(c[3])));
    }
};

// Both corners of a box get the same fourth lane, so it adds nothing to the box's extent in tests
// that work on whole four-lane vectors. It must be applied after the transform, which needs 1 in
// that lane for a point.
inline __m128 BoxFourthLane(__m128 corner)
{
    const __m128 xyz = _mm_castsi128_ps(_mm_set_epi32(0, -1, -1, -1));
    return SelectLanes(xyz, corner, _mm_set1_ps(kCullBoxFourthLane));
}

// Prepares a stored corner for Transform::Apply: the 1 makes the fourth column, the translation,
// count exactly once.
inline __m128 WithPointLane(__m128 corner)
{
    const __m128 xyz = _mm_castsi128_ps(_mm_set_epi32(0, -1, -1, -1));
    return SelectLanes(xyz, corner, _mm_set1_ps(1.0f));
}

// Maps four byte codes to floats by a scale and an offset per lane. The lowest byte goes to lane 0
// and the highest to lane 3.
inline __m128 DecodeNormalCodes(uint32_t codes)
{
    const __m128 c = _mm_set_ps(float(codes >> 24), float((codes >> 16) & 0xFF), float((codes >> 8) & 0xFF),
                                float(codes & 0xFF));
    return _mm_add_ps(_mm_mul_ps(c, _mm_load_ps(kNormalCodeScale)), _mm_load_ps(kNormalCodeOffset));
}

// A decoded PackedBounds: position corners (transformed when there is a
// transform, fourth lane the box constant) and the normal bounds.
struct DecodedBounds
{
    LightVector min, max, normalMin, normalMax;
    // True when both packed normal codes are identical, which lets a cell's directional light be
    // evaluated once for all its records.
    bool singleNormal;

    // The returned box points into this object, so it must not outlive it.
    CullBox Box() const { return CullBox{&min, &max, &normalMin, &normalMax}; }
};

// A record is 32 bytes: three floats and a code word for the minimum, then the same for the
// maximum. That puts the code words at bytes 12 and 28, in the slots of raw[3] and raw[7], which
// are therefore never used as floats.
DecodedBounds DecodeBounds(const unsigned char* record, const Transform& transform)
{
    DecodedBounds b;
    alignas(16) float raw[8];
    std::memcpy(raw, record, sizeof(raw));
    __m128 lo = _mm_set_ps(1.0f, raw[2], raw[1], raw[0]);
    __m128 hi = _mm_set_ps(1.0f, raw[6], raw[5], raw[4]);
    const uint32_t codesMin = ReadWord(record, 12), codesMax = ReadWord(record, 28);
    _mm_store_ps(b.min.v, BoxFourthLane(transform.Apply(lo)));
    _mm_store_ps(b.max.v, BoxFourthLane(transform.Apply(hi)));
    _mm_store_ps(b.normalMin.v, transform.Apply(DecodeNormalCodes(codesMin)));
    _mm_store_ps(b.normalMax.v, transform.Apply(DecodeNormalCodes(codesMax)));
    // Compares the packed codes, not the decoded vectors, so neither rounding nor the transform
    // can affect the answer.
    b.singleNormal = codesMin == codesMax;
    return b;
}

// A record is four words, one per point. The top byte of word k is code k of the normal that the
// four points share; the lower three bytes are the point's position, read by DecodeRecordPoints.
inline __m128 RecordNormal(const Layout& layout, uint32_t record, const Transform& transform)
{
    const unsigned char* quad = layout.samples + size_t(record) * kPackedSampleQuadSize;
    const uint32_t codes = (ReadWord(quad, 0) >> 24) | ((ReadWord(quad, 4) >> 24) << 8) |
                           ((ReadWord(quad, 8) >> 24) << 16) | ((ReadWord(quad, 12) >> 24) << 24);
    return transform.Apply(DecodeNormalCodes(codes));
}

// The lanes of one ProbeBlock and the block pointing at them.
struct Probe
{
    LightVector px, py, pz, nx, ny, nz;
    uint32_t byteIndex, visibilityIndex;
    ProbeBlock block;

    // Wires the block to this object's own lanes once, so later code only has to overwrite the
    // values.
    Probe()
    {
        block.positionX = &px;
        block.positionY = &py;
        block.positionZ = &pz;
        block.directionX = &nx;
        block.directionY = &ny;
        block.directionZ = &nz;
        block.byteIndex = &byteIndex;
        block.visibilityIndex = &visibilityIndex;
    }
    // A copied block would still point at the lanes of the probe it was copied from, so copying is
    // ruled out.
    Probe(const Probe&) = delete;
    Probe& operator=(const Probe&) = delete;

    // Has to run before each new evaluation, because the colour is otherwise carried over from the
    // previous use of the probe.
    void Clear() { _mm_store_ps(block.colour.v, _mm_setzero_ps()); }
    __m128 Colour() const { return LoadLight(block.colour); }

    // Spreads one normal over all four lanes, for the case where the four points share it.
    void SetNormal(__m128 n)
    {
        alignas(16) float c[4];
        _mm_store_ps(c, n);
        _mm_store_ps(nx.v, _mm_set1_ps(c[0]));
        _mm_store_ps(ny.v, _mm_set1_ps(c[1]));
        _mm_store_ps(nz.v, _mm_set1_ps(c[2]));
    }
    void ClearPositions()
    {
        _mm_store_ps(px.v, _mm_setzero_ps());
        _mm_store_ps(py.v, _mm_setzero_ps());
        _mm_store_ps(pz.v, _mm_setzero_ps());
    }
};

// The four points of a record inside the cell's (possibly transformed) box.
void DecodeRecordPoints(Probe& probe, const Layout& layout, uint32_t record, const DecodedBounds& cell)
{
    const unsigned char* quad = layout.samples + size_t(record) * kPackedSampleQuadSize;
    float* lanes[3] = {probe.px.v, probe.py.v, probe.pz.v};
    for (int k = 0; k < 4; ++k)
    {
        // Word k describes point k, with x in the lowest byte, then y, then z. For 0x80FF0040 the
        // codes are x = 64, y = 0 and z = 255, and the top byte 0x80 belongs to the normal.
        const uint32_t word = ReadWord(quad, 4 * k);
        for (int axis = 0; axis < 3; ++axis)
        {
            const float code = float((word >> (8 * axis)) & 0xFF);
            const float lo = cell.min.v[axis], hi = cell.max.v[axis];
            // Code 0 lands exactly on the lower corner; larger codes move towards the other corner
            // in equal steps.
            lanes[axis][k] = lo + code * (hi - lo) * kSamplePositionFactor;
        }
    }
}

// The count is clamped to at least 1, so 0 cannot give an infinity. The reciprocal is the fast SSE
// estimate, good to about 12 bits, so averages are close but not exact.
inline __m128 ApproximateReciprocalOfCount(uint32_t count)
{
    return _mm_rcp_ps(_mm_set1_ps(float(count > 1 ? count : 1)));
}

struct Solve
{
    const Layout& layout;
    const Transform& transform;
    // Shared by all evaluations of this solve, so each one must set every lane and index it relies
    // on.
    Probe probe;

    Solve(const Layout& l, const Transform& t) : layout(l), transform(t) {}

    // Evaluates one normal in all four lanes. Positions are zeroed so that nothing left from an
    // earlier record remains in the reused probe.
    __m128 EvaluateDirectional(const LightingRuntime::LightList& lights, uint32_t cell, uint32_t record, __m128 normal)
    {
        probe.ClearPositions();
        probe.SetNormal(normal);
        probe.byteIndex = cell;
        probe.visibilityIndex = record;
        probe.Clear();
        AccumulateDirectionalLights(lights, probe.block);
        return probe.Colour();
    }

    // Only directional lights: blocks of four records share one evaluation.
    __m128 DirectionalOnlyCell(const LightingRuntime::LightList& lights, uint32_t cell, const DecodedBounds& bounds)
    {
        const int32_t r0 = RangeAt(layout, cell), r1 = RangeAt(layout, cell + 1);
        const uint32_t count = uint32_t(r1 - r0);
        // Must come before the single-normal shortcut, which reads record r0; in an empty cell
        // that record is not the cell's own.
        if (count == 0)
            return _mm_setzero_ps();
        // The one result stands for the whole cell, so it is returned without averaging.
        if (bounds.singleNormal)
            return EvaluateDirectional(lights, cell, uint32_t(r0), RecordNormal(layout, uint32_t(r0), transform));
        __m128 sum = _mm_setzero_ps();
        uint32_t r = uint32_t(r0);
        // r never passes r1, so the unsigned difference cannot wrap. With records 3 to 9, one
        // block takes 3 to 6 and the loop below takes 7, 8 and 9 singly.
        for (; uint32_t(r1) - r >= 4; r += 4)
        {
            alignas(16) float n[4][4];
            for (int k = 0; k < 4; ++k)
                _mm_store_ps(n[k], RecordNormal(layout, r + uint32_t(k), transform));
            probe.ClearPositions();
            // Turns four normals into one vector per axis. _mm_set_ps lists the highest lane
            // first, so lane k belongs to record r + k.
            _mm_store_ps(probe.nx.v, _mm_set_ps(n[3][0], n[2][0], n[1][0], n[0][0]));
            _mm_store_ps(probe.ny.v, _mm_set_ps(n[3][1], n[2][1], n[1][1], n[0][1]));
            _mm_store_ps(probe.nz.v, _mm_set_ps(n[3][2], n[2][2], n[1][2], n[0][2]));
            probe.byteIndex = cell;
            probe.visibilityIndex = r;
            probe.Clear();
            AccumulateDirectionalLights(lights, probe.block);
            sum = _mm_add_ps(sum, probe.Colour());
        }
        // The weight applies to block results only, so it has to be multiplied in before the
        // leftover records are added.
        sum = _mm_mul_ps(sum, _mm_set1_ps(kDirectionalBlockWeight));
        for (; r < uint32_t(r1); ++r)
            sum = _mm_add_ps(sum, EvaluateDirectional(lights, cell, r, RecordNormal(layout, r, transform)));
        return _mm_mul_ps(sum, ApproximateReciprocalOfCount(count));
    }

    // Averages the light over the cell's records, taking each record's four points in one probe.
    // Lists without positional lights take the cheaper path, which never decodes positions.
    __m128 Cell(const LightingRuntime::LightList& lights, uint32_t cell, const DecodedBounds& bounds)
    {
        if (lights.positionalEmpty)
            return DirectionalOnlyCell(lights, cell, bounds);
        const int32_t r0 = RangeAt(layout, cell), r1 = RangeAt(layout, cell + 1);
        const uint32_t count = uint32_t(r1 - r0);
        if (count == 0)
            return _mm_setzero_ps();
        __m128 sum = _mm_setzero_ps();
        const bool single = bounds.singleNormal;
        if (single)
        {
            // Scaled by the record count because the final average divides by it again. With 5
            // records the sum starts at five times this value, and the loop then leaves
            // directional lights out so they are not counted twice.
            const __m128 once = EvaluateDirectional(lights, cell, uint32_t(r0), RecordNormal(layout, uint32_t(r0), transform));
            sum = _mm_mul_ps(once, _mm_set1_ps(float(count)));
        }
        for (uint32_t r = uint32_t(r0); r < uint32_t(r1); ++r)
        {
            // Overwrites the zero positions that the directional evaluation may have left in the
            // probe.
            DecodeRecordPoints(probe, layout, r, bounds);
            probe.SetNormal(RecordNormal(layout, r, transform));
            probe.byteIndex = cell;
            probe.visibilityIndex = r;
            probe.Clear();
            AccumulatePyramidLights(lights, probe.block);
            AccumulateFrustumLights(lights, probe.block);
            AccumulateRectangleLights(lights, probe.block);
            if (!single)
                AccumulateDirectionalLights(lights, probe.block);
            AccumulatePointLights(lights, probe.block);
            AccumulateSpotLights(lights, probe.block);
            sum = _mm_add_ps(sum, probe.Colour());
        }
        return _mm_mul_ps(sum, ApproximateReciprocalOfCount(count));
    }
};

// Writes all four lanes, as floats for format 0 and as halves for format 1. Other formats write
// nothing, so callers need no test of their own.
inline void WriteElement(unsigned char* element, int32_t format, __m128 value)
{
    alignas(16) float v[4];
    _mm_store_ps(v, value);
    if (format == 0)
    {
        std::memcpy(element, v, sizeof(v));
    }
    else if (format == 1)
    {
        uint16_t halves[4];
        for (int i = 0; i < 4; ++i)
            halves[i] = LightingRuntime::FloatToHalf(v[i]);
        std::memcpy(element, halves, sizeof(halves));
    }
}

void CullRoot(LightingRuntime::LightList& root, const CullBox& box)
{
    // The list is narrowed in place, as both child and parent of each pass. These fields are set
    // before the passes because Compute reads positionalEmpty and changed after them.
    root.capacity = root.total;
    root.positionalEmpty = 1;
    root.changed = 0;
    LightingRuntime::LightList::CullPyramidLightsCoarse(root, root, box);
    LightingRuntime::LightList::CullFrustumLightsCoarse(root, root, box);
    LightingRuntime::LightList::CopyRectangleLights(root, root);
    LightingRuntime::LightList::CopyDirectionalLights(root, root);
    LightingRuntime::LightList::CullPointLightsCoarse(root, root, box);
    LightingRuntime::LightList::CullSpotLightsCoarse(root, root, box);
}

// Narrows the root list to one group. Directional lights are culled at this level only, since here
// the box carries normal bounds; the root has none, and cells take over the group's result.
void CullGroup(LightingRuntime::LightList& group, const LightingRuntime::LightList& root, const CullBox& box)
{
    LightingRuntime::LightList::CullPyramidLightsByBox(group, root, box);
    LightingRuntime::LightList::CullFrustumLightsByBox(group, root, box);
    LightingRuntime::LightList::CopyRectangleLights(group, root);
    LightingRuntime::LightList::CullDirectionalLights(group, root, box);
    LightingRuntime::LightList::CullPointLightsByBox(group, root, box);
    LightingRuntime::LightList::CullSpotLightsByBox(group, root, box);
}

// Narrows the group's list with the fine tests. The box must carry normal bounds: the spot test,
// for one, reads both directions.
void CullCell(LightingRuntime::LightList& cell, const LightingRuntime::LightList& group, const CullBox& box)
{
    LightingRuntime::LightList::CullPyramidLightsFine(cell, group, box);
    LightingRuntime::LightList::CullFrustumLightsFine(cell, group, box);
    LightingRuntime::LightList::CopyRectangleLights(cell, group);
    LightingRuntime::LightList::CopyDirectionalLights(cell, group);
    LightingRuntime::LightList::CullPointLightsFine(cell, group, box);
    LightingRuntime::LightList::CullSpotLightsFine(cell, group, box);
}

bool Compute(const DirectLightingInput& input, void* workBuffer, const float* matrix)
{
    const Transform transform{matrix};
    LightingOutputBuffer& output = *input.output;
    // The layout is used without a null test, which relies on the checks in
    // SolveSystemDirectLight.
    const Layout layout = ReadLayout(GetSystemDirectLightHooks().systemLayout(input.system));
    const uint32_t elementSize = uint32_t(OutputElementSize(output.format));

    // Set-up: the root list, the light copies after it, the root box.
    LightingRuntime::LightList* root = LightingRuntime::LightList::BuildRoot(workBuffer, input.lights, input.lightCount, input.visibility);
    auto* copies = reinterpret_cast<unsigned char*>(
        AlignUp16(reinterpret_cast<uintptr_t>(workBuffer) + LightingRuntime::LightList::BlockSize(input.lightCount)));
    // The copies sit behind the root list, and the returned address behind them is where the group
    // list goes.
    unsigned char* groupBlock =
        CopyLightsToWorkspace(*root, copies, input.visibility, input.descriptionWords, input.descriptionWordCount);

    alignas(16) float rootCorners[8];
    // The two root corners are adjacent in the block, at bytes 0 and 16, so one copy of eight
    // floats fetches both.
    std::memcpy(rootCorners, layout.block + SystemLightingLayoutOffsets::kRootMin, sizeof(rootCorners));
    LightVector rootMin, rootMax;
    if (matrix)
    {
        _mm_store_ps(rootMin.v, BoxFourthLane(transform.Apply(WithPointLane(_mm_load_ps(rootCorners)))));
        _mm_store_ps(rootMax.v, BoxFourthLane(transform.Apply(WithPointLane(_mm_load_ps(rootCorners + 4)))));
    }
    else
    {
        _mm_store_ps(rootMin.v, BoxFourthLane(_mm_load_ps(rootCorners)));
        _mm_store_ps(rootMax.v, BoxFourthLane(_mm_load_ps(rootCorners + 4)));
    }
    // The root has no normal bounds, so its passes must be ones that never read the directions, as
    // the coarse spot test does not.
    CullRoot(*root, CullBox{&rootMin, &rootMax, nullptr, nullptr});

    // The input hash: an unchanged solve is skipped.
    LightListHashState hash{0xFFFFFFFFu, layout.cellCount,
                            uint32_t(GetSystemDirectLightHooks().systemDataSize(input.system, 0))};
    if (root->total != 0)
        HashLightList(*root, hash);
    // The transform moves the geometry relative to the lights, so it has to be part of the hash
    // for a moved object to be solved again.
    if (matrix)
        hash.hash = HashWords(reinterpret_cast<const uint32_t*>(matrix), 16, hash.hash);
    // Both conditions are needed: a set changed flag forces a solve even when the hash matches. On
    // a skip, the elements keep their earlier values.
    if (hash.hash == output.latestHash && root->changed == 0)
    {
        output.confirmedHash = output.latestHash;
        return true;
    }
    output.latestHash = hash.hash;

    unsigned char* elements = output.Elements();
    const __m128 zero = _mm_setzero_ps();
    // With no light left the elements still have to be cleared, as they may hold the result of an
    // earlier solve.
    if (root->total == 0)
    {
        for (uint32_t t = 0; t < output.elementCount; ++t)
            WriteElement(elements + size_t(t) * elementSize, output.format, zero);
        return true;
    }

    Solve solve(layout, transform);
    // Without positional lights the group and cell lists are not built; each cell uses the root
    // list directly. Looping over elementCount is valid because it was checked to equal cellCount.
    if (root->positionalEmpty)
    {
        for (uint32_t t = 0; t < output.elementCount; ++t)
        {
            const DecodedBounds bounds = DecodeBounds(layout.cellBounds + size_t(t) * kPackedBoundsSize, transform);
            WriteElement(elements + size_t(t) * elementSize, output.format, solve.DirectionalOnlyCell(*root, t, bounds));
        }
        return true;
    }

    const uint32_t cellCount = layout.cellCount;
    // Rounds up so that a partial last group counts: 70 cells give (70 + 31) / 32 = 3 groups, of
    // 32, 32 and 6 cells.
    const uint32_t groups = (cellCount + kCellsPerGroup - 1) / kCellsPerGroup;
    for (uint32_t g = 0; g < groups; ++g)
    {
        const uint32_t first = g * kCellsPerGroup;
        const uint32_t n = cellCount - first < kCellsPerGroup ? cellCount - first : kCellsPerGroup;
        const DecodedBounds groupBounds = DecodeBounds(layout.groupBounds + size_t(g) * kPackedBoundsSize, transform);
        // Every group reuses the same memory, so a group's list is valid only until the next turn
        // of this loop.
        LightingRuntime::LightList* group = LightingRuntime::LightList::PrepareChild(groupBlock, *root);
        CullGroup(*group, *root, groupBounds.Box());
        // An empty group settles all its cells at once, with no cell bounds decoded.
        if (group->total == 0)
        {
            for (uint32_t t = first; t < first + n; ++t)
                WriteElement(elements + size_t(t) * elementSize, output.format, zero);
            continue;
        }
        // The cell list starts after the group list's full capacity, rounded up to 16 bytes, and
        // is reused by each cell of the group.
        void* cellBlock = reinterpret_cast<void*>(
            AlignUp16(reinterpret_cast<uintptr_t>(groupBlock) + LightingRuntime::LightList::BlockSize(group->capacity)));
        for (uint32_t t = first; t < first + n; ++t)
        {
            const DecodedBounds bounds = DecodeBounds(layout.cellBounds + size_t(t) * kPackedBoundsSize, transform);
            LightingRuntime::LightList* cell = LightingRuntime::LightList::PrepareChild(cellBlock, *group);
            CullCell(*cell, *group, bounds.Box());
            const __m128 value = cell->total == 0 ? zero : solve.Cell(*cell, t, bounds);
            WriteElement(elements + size_t(t) * elementSize, output.format, value);
        }
    }
    return true;
}

// The checks of the layout against the output it is solved into.
const char* LayoutProblem(const Layout& layout, const LightingOutputBuffer& output)
{
    // Has to come first: the loop below trusts cellCount, and Compute indexes the output's
    // elements with it.
    if (layout.cellCount != output.elementCount)
        return "its cell count differs from the output's element count";
    if (RangeAt(layout, 0) != 0)
        return "its cell record ranges do not start at 0";
    // Equal neighbours pass, as they describe an empty cell. A decrease would turn the unsigned
    // record count into a huge number.
    for (uint32_t t = 0; t < layout.cellCount; ++t)
        if (RangeAt(layout, t + 1) < RangeAt(layout, t))
            return "its cell record ranges decrease";
    return nullptr;
}

} // namespace system_solve_detail

using namespace system_solve_detail;

void SetSystemDirectLightHooks(const SystemDirectLightHooks* hooks)
{
    // The table is copied, so the caller's struct need not live on. Missing entries are filled one
    // by one, so a table with only some hooks is accepted.
    g_Hooks = hooks ? *hooks : kLeastHooks;
    if (!g_Hooks.systemLayout)
        g_Hooks.systemLayout = NoSystemLayout;
    if (!g_Hooks.systemDataSize)
        g_Hooks.systemDataSize = NoSystemDataSize;
    if (!g_Hooks.instanceSampleSet)
        g_Hooks.instanceSampleSet = NoInstanceSampleSet;
}

const SystemDirectLightHooks& GetSystemDirectLightHooks()
{
    return g_Hooks;
}

uint32_t DirectLightingWorkBufferSize(const RuntimeLight* const* lights, uint32_t lightCount)
{
    // Root, group and cell lists, each at most lightCount entries, and 16
    // bytes to align the cell list after the group list.
    const uint64_t size = uint64_t(LightCopyAreaSize(reinterpret_cast<const void* const*>(lights), lightCount)) +
                          3 * uint64_t(LightingRuntime::LightList::BlockSize(lightCount)) + 16;
    // The sum is formed in 64 bits and capped, so a total beyond 32 bits does not wrap round to a
    // small size.
    return size > 0xFFFFFFFFu ? 0xFFFFFFFFu : uint32_t(size);
}

bool ComputeSystemDirectLight(const DirectLightingInput& input, void* workBuffer)
{
    return Compute(input, workBuffer, nullptr);
}

bool ComputeSystemDirectLightTransformed(const DirectLightingInput& input, void* workBuffer, const float* transform)
{
    return Compute(input, workBuffer, transform);
}

bool SolveSystemDirectLight(const DirectLightingInput& input, void* workBuffer, uint32_t workBufferSize,
                            int32_t& elapsed)
{
    if ((!input.system && !input.instanceData) || !input.lights || !input.output || !input.visibility)
    {
        LightingReport(ReportSeverity::Error, "The direct-lighting solve is missing a required input "
                                              "(system or instance data, lights, output or visibility)");
        return false;
    }
    // Input with instance data but no system passes the check above and is refused here, because
    // the layout comes only from a system.
    const unsigned char* block = input.system ? GetSystemDirectLightHooks().systemLayout(input.system) : nullptr;
    if (!block)
    {
        LightingReport(ReportSeverity::Error, "The direct-lighting solve has no system layout to solve");
        return false;
    }
    if (const char* problem = LayoutProblem(ReadLayout(block), *input.output))
    {
        LightingReport(ReportSeverity::Error, "The direct-lighting solve refuses a system layout: %s", problem);
        return false;
    }
    // The size is checked last, and only then does the computation run, so a refusal leaves output
    // and elapsed as they were.
    const uint32_t needed = DirectLightingWorkBufferSize(input.lights, input.lightCount);
    if (!workBuffer || workBufferSize < needed)
    {
        LightingReport(ReportSeverity::Error,
                       "The direct-lighting solve needs a work buffer of %u bytes, it was given %u", needed,
                       workBuffer ? workBufferSize : 0u);
        return false;
    }
    const uint64_t before = ReadPerformanceCounter();
    const bool result = input.transform ? ComputeSystemDirectLightTransformed(input, workBuffer, input.transform)
                                        : ComputeSystemDirectLight(input, workBuffer);
    const uint64_t after = ReadPerformanceCounter();
    const uint64_t frequency = ReadPerformanceFrequency();
    // A frequency of 0 yields a time of 0 instead of a division by zero.
    const double units = frequency ? double(after - before) / double(frequency) * kSolveTimeUnitsPerSecond : 0.0;
    // The bound is tested on the double, because converting a value outside the range of int32_t
    // is undefined.
    elapsed = units > kSolveTimeBound ? -1 : int32_t(units + kSolveTimeRoundingOffset);
    return result;
}
