/*
 * Packs a LayoutPlan into one contiguous block: a header, then sample records, cell bounds, group
 * bounds and cell ranges, with the byte offset of each section stored in the header. The block's
 * address goes into a FakeSystemData, which is passed around as a LightingSystemData pointer and
 * cast back inside the installed hooks. EvaluateUnculled reaches the block through those hooks, so
 * InstallFakeSystemHooks has to run before it. It then decodes the records, runs the light kernels
 * on them and averages the result per cell.
 */
#pragma once

// Writes SystemLightingLayout blocks from a plain description of cells and
// their sample records, with the constants the solve decodes them by; and the
// unculled evaluation that the solve must agree with. Used by the tests, the
// benchmarks and the fuzz seeds.

#include "lighting/runtime/kernels/LightKernelConstants.h"
#include "lighting/runtime/kernels/LightKernels.h"
#include "lighting/runtime/kernels/LightListPreparation.h"
#include "lighting/runtime/kernels/RectangleLightKernels.h"
#include "lighting/runtime/kernels/SystemDirectLight.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <vector>

namespace system_layout_writer
{

// The alignment is what permits the aligned SSE store into a vector of these.
struct alignas(16) Quad
{
    float f[4];
};

// One sample record: four points (codes per axis) sharing one normal (codes
// per lane, the fourth decodes to 0 whatever it holds). The normal is the
// samples' direction as the kernels take it: the negated surface normal.
struct RecordPlan
{
    // Codes are relative to the bounds of the cell that owns the record: code 0 is the cell's min
    // on that axis. The defaults therefore put all four points in the min corner.
    uint8_t x[4] = {}, y[4] = {}, z[4] = {};
    uint8_t normal[4] = {128, 128, 255, 0};
};

struct CellPlan
{
    // Sample positions are decoded from these bounds, so changing them moves the samples of the
    // cell as well.
    float min[3] = {0, 0, 0}, max[3] = {1, 1, 1};
    // Normal bounds; left equal to a single record normal, the cell has one normal.
    uint8_t normalMin[4] = {0, 0, 0, 0}, normalMax[4] = {255, 255, 255, 0};
    std::vector<RecordPlan> records;
};

struct LayoutPlan
{
    // Written as given and not grown to hold the cells, so a plan with cells outside the unit box
    // sets these itself if they are to enclose them.
    float rootMin[3] = {0, 0, 0}, rootMax[3] = {1, 1, 1};
    uint32_t visibilityBits = 64;
    std::vector<CellPlan> cells;
};

// The normal codes of a unit vector (nearest code per lane).
inline void EncodeNormal(const float n[3], uint8_t codes[4])
{
    for (int i = 0; i < 3; ++i)
    {
        // Inverts the decoding, code * scale + offset. The clamp has to come before the cast,
        // because converting an out-of-range float to uint8_t is undefined: a rounded 256 becomes
        // 255.
        const float c = std::round((n[i] - kNormalCodeOffset[i]) / kNormalCodeScale[i]);
        codes[i] = uint8_t(std::clamp(c, 0.0f, 255.0f));
    }
    codes[3] = 0;
}

struct LayoutBlock
{
    // Owns the bytes that FakeSystemData::layout points at, so the block must outlive its use
    // there. size counts the bytes of the layout alone; the storage is a little larger.
    std::vector<Quad> storage;
    size_t size = 0;
    unsigned char* data() { return reinterpret_cast<unsigned char*>(storage.data()); }
    const unsigned char* data() const { return reinterpret_cast<const unsigned char*>(storage.data()); }
};

// Copies bytes, so the offset needs no alignment; it is not checked against the storage, which
// must already be allocated.
inline void PutWord(LayoutBlock& block, size_t offset, uint32_t value)
{
    std::memcpy(block.data() + offset, &value, 4);
}

// Fills 32 bytes: min at 0, its normal codes at 12, max at 16, its codes at 28. Read back as eight
// floats, min is 0 to 2 and max 4 to 6, while 3 and 7 hold code bytes and are no usable floats.
inline void PutBounds(unsigned char* at, const float min[3], const uint8_t nMin[4], const float max[3],
                      const uint8_t nMax[4])
{
    std::memcpy(at, min, 12);
    std::memcpy(at + 12, nMin, 4);
    std::memcpy(at + 16, max, 12);
    std::memcpy(at + 28, nMax, 4);
}

// Rounds up to a multiple of 16: 17 gives 32, and 32 stays 32.
inline size_t Align16(size_t n)
{
    return (n + 15) & ~size_t(15);
}

// Group bounds are the union of their cells' bounds.
inline LayoutBlock WriteLayout(const LayoutPlan& plan)
{
    const uint32_t n = uint32_t(plan.cells.size());
    // Rounds up, so a last group that is only partly filled still gets its bounds; no cells give
    // no groups.
    const uint32_t groups = (n + kCellsPerGroup - 1) / kCellsPerGroup;
    size_t records = 0;
    for (const CellPlan& cell : plan.cells)
        records += cell.records.size();
    const size_t samples = 80;
    const size_t cellBounds = Align16(samples + records * kPackedSampleQuadSize);
    const size_t groupBounds = cellBounds + size_t(n) * kPackedBoundsSize;
    const size_t ranges = groupBounds + size_t(groups) * kPackedBoundsSize;
    LayoutBlock block;
    // The ranges have one entry more than there are cells, so that the last cell also finds its
    // end in the entry after its own.
    block.size = ranges + (size_t(n) + 1) * 4;
    // Zeroed, so padding has a fixed content. A size of 212 is rounded to 224 and gives 14 quads
    // plus a spare one, which keeps data() usable for an empty plan.
    block.storage.assign(Align16(block.size) / 16 + 1, Quad{});
    float rootMin[4] = {plan.rootMin[0], plan.rootMin[1], plan.rootMin[2], 0};
    float rootMax[4] = {plan.rootMax[0], plan.rootMax[1], plan.rootMax[2], 0};
    std::memcpy(block.data() + SystemLightingLayoutOffsets::kRootMin, rootMin, 16);
    std::memcpy(block.data() + SystemLightingLayoutOffsets::kRootMax, rootMax, 16);
    PutWord(block, SystemLightingLayoutOffsets::kVisibilityBitCount, plan.visibilityBits);
    PutWord(block, SystemLightingLayoutOffsets::kCellCount, n);
    PutWord(block, SystemLightingLayoutOffsets::kSampleRecords, uint32_t(samples));
    PutWord(block, SystemLightingLayoutOffsets::kCellBounds, uint32_t(cellBounds));
    PutWord(block, SystemLightingLayoutOffsets::kGroupBounds, uint32_t(groupBounds));
    PutWord(block, SystemLightingLayoutOffsets::kCellRanges, uint32_t(ranges));
    size_t record = 0;
    for (uint32_t t = 0; t < n; ++t)
    {
        const CellPlan& cell = plan.cells[t];
        // Written before the cell's records are counted, so it is the index of its first one.
        // Cells with 2, 0 and 3 records give 0, 2, 2 and the closing 5.
        PutWord(block, ranges + 4 * size_t(t), uint32_t(record));
        for (const RecordPlan& r : cell.records)
        {
            // Word k holds point k in its low three bytes and lane k of the shared normal in the
            // top one: x 1, y 2, z 3 and normal 128 pack to 0x80030201.
            for (int k = 0; k < 4; ++k)
                PutWord(block, samples + record * kPackedSampleQuadSize + 4 * size_t(k),
                        uint32_t(r.x[k]) | (uint32_t(r.y[k]) << 8) | (uint32_t(r.z[k]) << 16) |
                            (uint32_t(r.normal[k]) << 24));
            ++record;
        }
        PutBounds(block.data() + cellBounds + size_t(t) * kPackedBoundsSize, cell.min, cell.normalMin, cell.max,
                  cell.normalMax);
    }
    PutWord(block, ranges + 4 * size_t(n), uint32_t(record));
    for (uint32_t g = 0; g < groups; ++g)
    {
        // Inverted bounds, so the first cell replaces them; the rounding of the group count
        // ensures that each group has a cell.
        float min[3] = {INFINITY, INFINITY, INFINITY}, max[3] = {-INFINITY, -INFINITY, -INFINITY};
        uint8_t nMin[4] = {255, 255, 255, 255}, nMax[4] = {0, 0, 0, 0};
        for (uint32_t t = g * kCellsPerGroup; t < std::min(n, (g + 1) * kCellsPerGroup); ++t)
        {
            const CellPlan& cell = plan.cells[t];
            for (int i = 0; i < 3; ++i)
            {
                min[i] = std::min(min[i], cell.min[i]);
                max[i] = std::max(max[i], cell.max[i]);
            }
            for (int i = 0; i < 4; ++i)
            {
                nMin[i] = std::min(nMin[i], cell.normalMin[i]);
                nMax[i] = std::max(nMax[i], cell.normalMax[i]);
            }
        }
        PutBounds(block.data() + groupBounds + size_t(g) * kPackedBoundsSize, min, nMin, max, nMax);
    }
    return block;
}

// A stand-in for the integration's system data object: the hooks below read it.
struct FakeSystemData
{
    unsigned char id[16] = {};
    const unsigned char* layout = nullptr;
    int32_t visibilityBytes = 8;
};

// Valid only for pointers that AsSystem made from a FakeSystemData.
inline const FakeSystemData* FakeOf(const LightingSystemData* system)
{
    return reinterpret_cast<const FakeSystemData*>(system);
}

// A stand-in for the integration's instance data: its sample set and size.
struct FakeInstanceData
{
    const unsigned char* sampleSet = nullptr;
    uint32_t size = 0;
};

// The result points at the argument itself, so pass an object that outlives the call, not a
// temporary.
inline const LightingInstanceData* AsInstance(const FakeInstanceData& data)
{
    return reinterpret_cast<const LightingInstanceData*>(&data);
}

inline void InstallFakeSystemHooks()
{
    // Static, because the address is handed over and the hooks are used after this function has
    // returned. Only visibility kind 0 has bytes; other kinds report 0.
    static const SystemDirectLightHooks hooks = {
        [](const LightingSystemData* system) { return FakeOf(system)->layout; },
        [](const LightingSystemData* system, uint32_t kind) { return kind == 0 ? FakeOf(system)->visibilityBytes : 0; },
        [](const LightingInstanceData* data, uint32_t* size) {
            const auto* fake = reinterpret_cast<const FakeInstanceData*>(data);
            *size = fake->size;
            return fake->sampleSet;
        },
    };
    SetSystemDirectLightHooks(&hooks);
}

inline const LightingSystemData* AsSystem(const FakeSystemData& data)
{
    return reinterpret_cast<const LightingSystemData*>(&data);
}

// An output buffer with its elements, 16-byte aligned, and guard bytes after.
struct OutputStorage
{
    std::vector<Quad> storage;
    LightingOutputBuffer* buffer() { return reinterpret_cast<LightingOutputBuffer*>(storage.data()); }
    OutputStorage(uint32_t count, int32_t format)
    {
        // One quad for the header, one per element and a zeroed guard: a count of 3 takes 5 quads,
        // 80 bytes.
        storage.assign(1 + count + 1, Quad{});
        buffer()->elementCount = count;
        buffer()->format = format;
    }
    const float* Element(uint32_t t) { return reinterpret_cast<const float*>(buffer()->Elements() + 16 * size_t(t)); }
};

// Every light (not left out) against every record with the same kernels and
// no culling: what the solve must give whatever it culls.
inline std::vector<Quad> EvaluateUnculled(const LightingSystemData* system, const RuntimeLight* const* lights,
                                          uint32_t lightCount, const void* const* visibility)
{
    const unsigned char* block = GetSystemDirectLightHooks().systemLayout(system);
    uint32_t n, samples, cellBounds, ranges;
    std::memcpy(&n, block + SystemLightingLayoutOffsets::kCellCount, 4);
    std::memcpy(&samples, block + SystemLightingLayoutOffsets::kSampleRecords, 4);
    std::memcpy(&cellBounds, block + SystemLightingLayoutOffsets::kCellBounds, 4);
    std::memcpy(&ranges, block + SystemLightingLayoutOffsets::kCellRanges, 4);
    std::vector<Quad> work(DirectLightingWorkBufferSize(lights, lightCount) / 16 + 1);
    LightingRuntime::LightList* list = LightingRuntime::LightList::BuildRoot(work.data(), lights, lightCount, visibility);
    CopyLightsToWorkspace(*list, reinterpret_cast<unsigned char*>(work.data()) + Align16(LightingRuntime::LightList::BlockSize(lightCount)),
                          visibility);
    std::vector<Quad> out(n);
    // The probe holds the addresses of these vectors and of the two indices below, so each record
    // only overwrites them and the probe is not rebuilt.
    alignas(16) LightVector px, py, pz, nx, ny, nz;
    uint32_t byteIndex = 0, visibilityIndex = 0;
    ProbeBlock probe{{}, &px, &py, &pz, &nx, &ny, &nz, &byteIndex, &visibilityIndex};
    for (uint32_t t = 0; t < n; ++t)
    {
        int32_t r0, r1;
        std::memcpy(&r0, block + ranges + 4 * t, 4);
        std::memcpy(&r1, block + ranges + 4 * (t + 1), 4);
        float bounds[8];
        std::memcpy(bounds, block + cellBounds + kPackedBoundsSize * t, 32);
        __m128 sum = _mm_setzero_ps();
        for (int32_t r = r0; r < r1; ++r)
        {
            const unsigned char* quad = block + samples + kPackedSampleQuadSize * size_t(r);
            float normal[4];
            for (int k = 0; k < 4; ++k)
            {
                uint32_t word;
                std::memcpy(&word, quad + 4 * k, 4);
                // Each word carries one lane of the normal, so the normal is complete only after
                // all four words; that is why it is spread to the points in a loop of its own.
                normal[k] = float(word >> 24) * kNormalCodeScale[k] + kNormalCodeOffset[k];
                float* lanes[3] = {px.v, py.v, pz.v};
                for (int axis = 0; axis < 3; ++axis)
                {
                    const float lo = bounds[axis], hi = bounds[4 + axis];
                    lanes[axis][k] = lo + float((word >> (8 * axis)) & 0xFF) * (hi - lo) * kSamplePositionFactor;
                }
            }
            for (int k = 0; k < 4; ++k)
            {
                nx.v[k] = normal[0];
                ny.v[k] = normal[1];
                nz.v[k] = normal[2];
            }
            // One index is the cell's, the other the record's, counted over the whole block and
            // not from the start of the cell.
            byteIndex = t;
            visibilityIndex = uint32_t(r);
            // The kernels add to the colour, so without this reset earlier records would enter the
            // sum again.
            probe.colour = LightVector{};
            AccumulatePyramidLights(*list, probe);
            AccumulateFrustumLights(*list, probe);
            AccumulateRectangleLights(*list, probe);
            AccumulateDirectionalLights(*list, probe);
            AccumulatePointLights(*list, probe);
            AccumulateSpotLights(*list, probe);
            sum = _mm_add_ps(sum, _mm_load_ps(probe.colour.v));
        }
        const uint32_t count = uint32_t(r1 - r0);
        // Averages over the records, with at least 1 as the divisor so that an empty cell gives 0.
        // _mm_rcp_ps is an approximation, so two records are scaled by about 0.5 and not an exact
        // half.
        _mm_store_ps(out[t].f, _mm_mul_ps(sum, _mm_rcp_ps(_mm_set1_ps(float(count > 1 ? count : 1)))));
    }
    return out;
}

} // namespace system_layout_writer
