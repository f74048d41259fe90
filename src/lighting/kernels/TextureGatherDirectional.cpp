/*
 * Solves lightmap colour together with direction maps, which keep an average light direction for
 * each 2 x 2 block of texels. SolveDirectional runs the records for both the plain and the fast
 * form: each record is gathered, tested for change, then either read back from the existing maps
 * or recomputed into half-resolution cells. Once all records are through, cells are copied between
 * blocks, WriteDirectionPlane spreads the recomputed cells over the map texels, and the remaining
 * copies run on the finished maps. Cell flags and planes live in the caller's scratch, and the
 * flags alone tell which plane values hold data.
 */
#include "lighting/kernels/KernelTexts.h"
#include "lighting/kernels/TextureGather.h"
#include "lighting/kernels/TextureGatherFastParts.h"
#include "lighting/kernels/TextureGatherSolve.h"
#include "lighting/runtime/base/LightingThread.h"
#include "lighting/runtime/base/LightingReport.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <utility>

std::atomic<int32_t> g_TextureGatherDirectionalCalls{0};
std::atomic<int32_t> g_TextureGatherFastDirectionalCalls{0};

namespace texture_directional
{
namespace
{
struct DirectionTableStorage
{
    DirectionTableStorage()
    {
        const double golden = 3.14159265358979323846 * (3.0 - std::sqrt(5.0));
        for (int32_t i = 0; i < 256; ++i)
        {
            // Equal steps in z cover equal areas of the sphere. The half step at each end gives z
            // from 0.99609375 for entry 0 down to -0.99609375 for entry 255, so no entry sits on a
            // pole and r stays above 0.
            const double z = 1.0 - (2.0 * i + 1.0) / 256.0;
            const double r = std::sqrt(1.0 - z * z);
            const double phi = golden * i;
            entries[4 * i + 0] = float(r * std::cos(phi));
            entries[4 * i + 1] = float(r * std::sin(phi));
            entries[4 * i + 2] = float(z);
            // A direction is multiplied by its sample's weight before it is summed, so this 1
            // makes lane 3 of the sum the total weight that the average is later divided by.
            entries[4 * i + 3] = 1.0f;
        }
    }
    // The solvers read entries with aligned loads, which fault on an address that is not a
    // multiple of 16.
    alignas(16) float entries[4 * 256];
};
} // namespace

const float* DirectionTable()
{
    // Built once, on the first call; the language makes other threads wait until it is complete.
    static const DirectionTableStorage table;
    return table.entries;
}

int32_t HalfWidth(const void* data)
{
    // An odd width loses its last column: 101 texels give 50 cells, which cover texels 0 to 99.
    // Directional texels have to lie inside that grid.
    return int32_t(texture_gather::TextureWidth(data)) >> 1;
}

int32_t HalfHeight(const void* data)
{
    return int32_t(texture_gather::TextureHeight(data)) >> 1;
}

uint64_t NeighbourMaskOffset(const void* data)
{
    const GatherDataHeader& header = *static_cast<const GatherDataHeader*>(data);
    const uint64_t inputs = uint64_t(header.inputCount > 0 ? header.inputCount : 0);
    const uint64_t records = uint64_t(header.recordCount > 0 ? header.recordCount : 0);
    // The masks follow the header, 32 bytes per record, 16 per input and 4 per input padded to 16.
    // Ten records and three inputs put them 320 + 48 + 16 = 384 bytes after the header. Negative
    // counts are taken as 0.
    return sizeof(GatherDataHeader) + 32 * records + 16 * inputs + ((4 * inputs + 15) & ~uint64_t(15));
}

uint64_t PlaneScratchBytes(const void* data)
{
    const uint64_t cells = uint64_t(HalfWidth(data)) * uint64_t(HalfHeight(data));
    // One flag byte per cell, padded to 16, then three planes of 16-byte vectors: 50 cells need 64
    // + 2400 = 2464 bytes. Three planes are reserved even when one is used, and SolveDirectional
    // places its gather vectors by the same sum, so the two must change together.
    return ((cells + 15) & ~uint64_t(15)) + 3 * cells * 16;
}
} // namespace texture_directional

namespace
{
using texture_gather::Lane;
using texture_gather::RecordCopies;

// Lanes 0 to 2 of a . b in all four lanes.
inline __m128 DirectionalDot3(__m128 a, __m128 b)
{
    const __m128 p = _mm_mul_ps(a, b);
    // Lane 3 stays out of the sum, so callers may pass vectors that carry a weight total or a
    // change there.
    const float d = (Lane(p, 0) + Lane(p, 1)) + Lane(p, 2);
    return _mm_set1_ps(d);
}

// State of one solve, shared by the record loop and the forms. The pointers refer to the caller's
// scratch and own nothing, which is why const methods can still write cells and flags.
struct DirectionalSolve
{
    const TextureGatherTask* task;
    uint32_t texelBytes;
    size_t stride;
    int32_t hw;
    int32_t planes;
    int32_t cellCount;
    uint8_t* flags;
    __m128* plane;

    // The four texels of a 2 x 2 block share a cell: with hw 10, texels (4, 2) and (5, 3) both
    // give 1 x 10 + 2 = 12.
    int32_t Cell(int32_t x, int32_t y) const { return (y >> 1) * hw + (x >> 1); }
    // Planes lie end to end: with 50 cells, cell 12 of plane 2 is entry 112.
    __m128& PlaneCell(int32_t p, int32_t cell) const { return plane[int64_t(p) * cellCount + cell]; }

    // Cells and their flags along copies 0..count - 1.
    void CopyCells(const RecordCopies& c, int32_t count) const
    {
        for (int32_t j = 0; j < count; ++j)
        {
            const int32_t dst = Cell(c.dstX[j], c.dstY[j]), src = Cell(c.srcX[j], c.srcY[j]);
            for (int32_t p = 0; p < planes; ++p)
                PlaneCell(p, dst) = PlaneCell(p, src);
            // The flag travels with the value, so a copied cell is written to the maps only if its
            // source was recomputed.
            flags[dst] = flags[src];
        }
    }
};

// The record loop both direction-map solves run. Form gives, besides the
// colour steps of texture_gather::SolveColour (with Prepare told whether the
// planes follow the channels):
//   ReadBack(solve, x, y), the cell of a skipped directional texel;
//   CopySkippedCells(solve, copies, d), a skipped record's cell copies;
//   DirectionalTexel(solve, view, record, gather, k, directionRow, normal, x, y),
//   a directional texel's colour and cells.
template <class Form>
bool SolveDirectional(const Form& form, const TextureGatherTask* task, const void* data,
                      LightingBuffer* const* inputs, void* scratch, int32_t* texelsWritten)
{
    using namespace texture_directional;
    *texelsWritten = 0;
    const GatherDataHeader& header = *static_cast<const GatherDataHeader*>(data);
    // Comes before the record loop because a changed input table must switch off skipping for
    // every record of this solve.
    const float threshold = texture_gather::CallThreshold(task, header.recordCount, header.inputCount, inputs);

    DirectionalSolve solve{};
    solve.task = task;
    solve.texelBytes = GetEncodedTexelSize(task->encoding);
    solve.stride = size_t(task->rowStride);
    solve.hw = HalfWidth(data);
    solve.cellCount = solve.hw * HalfHeight(data);
    // If only one of the two is set, the solve falls back to a single luminance plane, written to
    // map 0.
    const bool perChannel = task->directionMaps[1] && task->directionMaps[2];
    solve.planes = perChannel ? 3 : 1;
    solve.flags = static_cast<uint8_t*>(scratch);
    const size_t flagBytes = (size_t(solve.cellCount) + 15) & ~size_t(15);
    // The planes are not cleared, so a cell still marked untouched holds leftover scratch and must
    // not be used as a neighbour.
    std::memset(solve.flags, kCellUntouched, flagBytes);
    solve.plane = reinterpret_cast<__m128*>(solve.flags + flagBytes);
    __m128* gather = solve.plane + 3 * int64_t(solve.cellCount);
    bool anyDirectionalCopies = false, anyCopies = false;

    const GatherRecord* records = GatherRecords(data);
    for (int32_t r = 0; r < header.recordCount; ++r)
    {
        const GatherRecord& record = records[r];
        const GatherRecordView view = ViewGatherRecord(record, true);
        const int32_t f = record.sampleCount, n = record.texelCount, s = record.leadingWeightRows;
        const int32_t c = record.copyCount, d = record.directionalCopyCount;
        anyDirectionalCopies = anyDirectionalCopies || d > 0;
        anyCopies = anyCopies || c > 0;
        // Needed even for a record that ends up skipped, as its total is what the change test
        // works on.
        const __m128 total = form.Gather(view, header.inputCount, inputs, f, gather);
        const uint16_t* xs = view.Coord(0, n);
        const uint16_t* ys = view.Coord(1, n);
        const RecordCopies copies = texture_gather::RecordCopiesOf(view, record);
        if (form.Skipped(task, r, threshold, total))
        {
            // A skipped record leaves its colour texels alone, but its cells are still loaded from
            // the maps: recomputed cells next to them interpolate towards these values.
            for (int32_t k = 0; k < s; ++k)
                form.ReadBack(solve, xs[k], ys[k]);
            form.CopySkippedCells(solve, copies, d);
            continue;
        }
        // Replaces the change that the test may just have stored; a negative value is read as no
        // accumulated change next time.
        task->recordChange[r] = -1.0f;
        // Must follow the gather and precede every texel of the record, because a form may
        // rearrange the sample vectors here into the layout its texel steps read.
        form.Prepare(gather, f, perChannel);
        *texelsWritten += n;
        // The direction bytes, one per sample, sit right before the weight matrix, a row for each
        // leading texel. With s 4 and f 10 they start 40 bytes ahead of it, and row 2 is 20 bytes
        // in. The normals begin at the end of the view, 4 bytes per leading texel.
        const uint8_t* directions = view.weightMatrix - size_t(s) * size_t(f);
        const uint8_t* normals = view.end;
        for (int32_t k = 0; k < s; ++k)
        {
            form.DirectionalTexel(solve, view, record, gather, k, directions + size_t(k) * size_t(f),
                                  normals + 4 * size_t(k), xs[k], ys[k]);
            solve.flags[solve.Cell(xs[k], ys[k])] = kCellRecomputed;
        }
        texture_gather::CopyOutputTexels(task, copies, 0, d);
        form.Texels(view, record, gather, s, n, xs, ys);
        // These copies wait until the remaining texels of the record have been written.
        texture_gather::CopyOutputTexels(task, copies, d, c);
    }

    // Runs after all records because a copy's source cell may be set by a record later than the
    // one that lists it. It also gives each destination the flag of its source again, in place of
    // what a skipped record's copies left.
    if (anyDirectionalCopies)
        for (int32_t r = 0; r < header.recordCount; ++r)
            solve.CopyCells(texture_gather::RecordCopiesOf(ViewGatherRecord(records[r], true), records[r]),
                            records[r].directionalCopyCount);
    const uint8_t* masks = static_cast<const uint8_t*>(data) + NeighbourMaskOffset(data);
    for (int32_t p = 0; p < solve.planes; ++p)
    {
        uint8_t* map = task->directionMaps[p];
        WriteDirectionPlane(map, task->rowStride, solve.plane + int64_t(p) * solve.cellCount, solve.hw,
                            HalfHeight(data), masks, solve.flags, task->encoding, task->channelOrder);
        if (!anyCopies)
            continue;
        for (int32_t r = 0; r < header.recordCount; ++r)
        {
            const GatherRecord& record = records[r];
            const RecordCopies copies = texture_gather::RecordCopiesOf(ViewGatherRecord(record, true), record);
            // These copies move finished map texels, so they can only run after the plane has been
            // written. The copies below directionalCopyCount were made on cells instead, before
            // the writing, so that they could take part in the interpolation.
            for (int32_t j = record.directionalCopyCount; j < record.copyCount; ++j)
                std::memmove(map + 4 * (size_t(copies.dstY[j]) * solve.stride + copies.dstX[j]),
                             map + 4 * (size_t(copies.srcY[j]) * solve.stride + copies.srcX[j]), 4);
        }
    }
    return true;
}

// Weight bytes and direction bytes per sample, one sample at a time.
struct PlainDirectionalForm
{
    const TextureGatherTask* task;

    __m128 Gather(const GatherRecordView& view, int32_t inputCount, LightingBuffer* const* inputs, int32_t,
                  __m128* gather) const
    {
        return texture_gather::GatherSamples(view, inputCount, inputs, texture_gather::kWeightScaleCw, gather);
    }
    // The change test of the plain colour solve.
    bool Skipped(const TextureGatherTask*, int32_t r, float threshold, __m128 total) const
    {
        if (!(threshold > 0.0f))
            return false;
        const __m128 noLane3 = _mm_castsi128_ps(_mm_setr_epi32(-1, -1, -1, 0));
        const float previous = task->recordChange[r];
        const float change = Lane(total, 3) + (previous > 0.0f ? previous : 0.0f);
        task->recordChange[r] = change;
        const float lum =
            Lane(DirectionalDot3(_mm_and_ps(total, noLane3), _mm_loadu_ps(texture_gather::kLuminanceWeights)), 0) +
            task->changeBias * texture_gather::kChangeBiasCb;
        return threshold > change / lum;
    }
    void Prepare(__m128*, int32_t, bool) const {}
    void Texels(const GatherRecordView& view, const GatherRecord& record, const __m128* gather, int32_t from,
                int32_t to, const uint16_t* xs, const uint16_t* ys) const
    {
        texture_gather::ResolveWeightRows(task, view, record, gather, from, to, xs, ys);
    }
    // The cell of a texel from the 2 x 2 block of each map it lies in.
    void ReadBack(const DirectionalSolve& solve, int32_t x, int32_t y) const
    {
        using namespace texture_directional;
        // Clearing the low bit gives the top left texel of the block: (5, 3) becomes (4, 2).
        const int32_t x0 = x & ~1, y0 = y & ~1;
        const size_t mapStride = size_t(task->directionMapStride);
        const int32_t cell = solve.Cell(x, y);
        for (int32_t p = 0; p < solve.planes; ++p)
        {
            const uint8_t* map = task->directionMaps[p];
            uint32_t sums[4] = {0, 0, 0, 0};
            for (int32_t dy = 0; dy < 2; ++dy)
                for (int32_t dx = 0; dx < 2; ++dx)
                {
                    const uint8_t* texel = map + 4 * ((size_t(y0 + dy)) * mapStride + size_t(x0 + dx));
                    for (int b = 0; b < 4; ++b)
                        sums[b] += texel[b];
                }
            // Order 0 stores lane 0 in byte 2 and lane 2 in byte 0, so the swap puts the sums back
            // into lane order.
            if (task->channelOrder == 0)
                std::swap(sums[0], sums[2]);
            // Four bytes of 255 sum to 1020 and give 1; four of 128 sum to 512 and give about
            // 0.502.
            const __m128 v = _mm_mul_ps(_mm_setr_ps(float(sums[0]), float(sums[1]), float(sums[2]), float(sums[3])),
                                        _mm_set1_ps(kReadBackRs));
            solve.PlaneCell(p, cell) = _mm_mul_ps(v, _mm_loadu_ps(kReadBackRv));
        }
        // Read back means that neighbours may use the cell while its own map texels stay as they
        // are.
        solve.flags[cell] = kCellReadBack;
    }
    void CopySkippedCells(const DirectionalSolve& solve, const RecordCopies& copies, int32_t d) const
    {
        solve.CopyCells(copies, d);
    }
    void DirectionalTexel(const DirectionalSolve& solve, const GatherRecordView& view, const GatherRecord& record,
                          const __m128* gather, int32_t k, const uint8_t* dirs, const uint8_t* nb, int32_t x,
                          int32_t y) const
    {
        using namespace texture_directional;
        const int32_t f = record.sampleCount;
        const float* table = DirectionTable();
        const __m128 ld = _mm_loadu_ps(kLuminanceLd);
        const __m128 half = _mm_set1_ps(0.5f);
        const __m128 lane3 = _mm_castsi128_ps(_mm_setr_epi32(0, 0, 0, -1));
        const uint8_t* weights = view.weightMatrix + size_t(k) * size_t(f);
        __m128 colour = _mm_setzero_ps();
        __m128 sums[3] = {_mm_setzero_ps(), _mm_setzero_ps(), _mm_setzero_ps()};
        for (int32_t j = 0; j < f; ++j)
        {
            const __m128 w = _mm_set1_ps(float(weights[j]));
            const __m128 v = gather[j];
            const __m128 dir = _mm_load_ps(table + 4 * dirs[j]);
            colour = _mm_add_ps(colour, _mm_mul_ps(w, v));
            // One plane weighs each direction by the sample's luminance, three planes each by
            // their own colour channel. Either way lane 3 gathers the sum of those weights.
            if (solve.planes == 1)
                sums[0] = _mm_add_ps(sums[0], _mm_mul_ps(_mm_mul_ps(DirectionalDot3(ld, v), w), dir));
            else
                for (int p = 0; p < 3; ++p)
                    sums[p] = _mm_add_ps(sums[p], _mm_mul_ps(_mm_mul_ps(_mm_set1_ps(Lane(v, p)), w), dir));
        }
        texture_gather::StoreResolvedTexel(task, solve.texelBytes, colour, x, y);
        // Byte 0 becomes -1 and byte 255 becomes 1. The fourth byte is converted too but has no
        // effect, since the dot product leaves lane 3 out.
        const __m128 normal = _mm_sub_ps(
            _mm_mul_ps(_mm_setr_ps(float(nb[0]), float(nb[1]), float(nb[2]), float(nb[3])), _mm_set1_ps(kNormalScaleNs)),
            _mm_set1_ps(kNormalOffsetNo));
        const int32_t cell = solve.Cell(x, y);
        for (int32_t p = 0; p < solve.planes; ++p)
        {
            // The floor keeps an unlit texel from dividing by zero. Its average is then the zero
            // vector, all four lanes of the cell come out as 0.5, and the map bytes as 128.
            const float l = std::max(Lane(sums[p], 3), kWeightFloorWmin);
            const __m128 a = _mm_div_ps(sums[p], _mm_set1_ps(l));
            // Lane 3 keeps how far the average direction agrees with the normal: a dot product of
            // 1 gives 1, 0.5 gives 0.75, and 0 or less stays at 0.5.
            const __m128 t =
                _mm_max_ps(_mm_mul_ps(_mm_add_ps(DirectionalDot3(normal, a), _mm_set1_ps(1.0f)), half), half);
            // Moves the direction from -1..1 onto 0..1 so that it fits unsigned bytes. Lane 3 of
            // this vector is dropped below in favour of t.
            const __m128 biased = _mm_add_ps(_mm_mul_ps(a, half), half);
            solve.PlaneCell(p, cell) = _mm_or_ps(_mm_andnot_ps(lane3, biased), _mm_and_ps(lane3, t));
        }
    }
};

template <int Lane> inline __m128 FastSplat(__m128 v)
{
    // The shuffle needs its lane numbers at compile time, hence a template parameter.
    return _mm_shuffle_ps(v, v, _MM_SHUFFLE(Lane, Lane, Lane, Lane));
}

// A group of eight samples into a direction sum, in sample order: even is
// (weighted value of samples 0, 2, 4, 6), odd of 1, 3, 5, 7.
inline void FastDirectionSum(__m128 even, __m128 odd, const uint8_t* dirs, const float* table, __m128& sum)
{
    const auto add = [&](__m128 weight, uint8_t dir) {
        sum = _mm_add_ps(sum, _mm_mul_ps(weight, _mm_load_ps(table + 4 * dir)));
    };
    // Sample j is in lane j / 2 of even or odd: sample 5 is lane 2 of odd.
    add(FastSplat<0>(even), dirs[0]);
    add(FastSplat<0>(odd), dirs[1]);
    add(FastSplat<1>(even), dirs[2]);
    add(FastSplat<1>(odd), dirs[3]);
    add(FastSplat<2>(even), dirs[4]);
    add(FastSplat<2>(odd), dirs[5]);
    add(FastSplat<3>(even), dirs[6]);
    add(FastSplat<3>(odd), dirs[7]);
}

inline uint32_t FastAverage(uint32_t a, uint32_t b)
{
    // Halves round up, so 10 and 11 give 11.
    return (a + b + 1) >> 1;
}

// Weight codes resolved sixteen samples at a time after the transposition.
struct FastDirectionalForm
{
    const TextureGatherTask* task;

    __m128 Gather(const GatherRecordView& view, int32_t inputCount, LightingBuffer* const* inputs,
                  int32_t sampleCount, __m128* gather) const
    {
        return texture_gather_fast_parts::GatherRecordSamples(view, inputCount, inputs, sampleCount, gather);
    }
    bool Skipped(const TextureGatherTask*, int32_t r, float threshold, __m128 total) const
    {
        return texture_gather_fast_parts::RecordSkipped(task, r, threshold, total);
    }
    // The luminance form also fills the spare vectors with luminances.
    void Prepare(__m128* gather, int32_t sampleCount, bool perChannel) const
    {
        // Without per-channel planes the luminances land in vectors 3 and 7 of each group of
        // eight, where DirectionalTexel reads them.
        texture_gather_fast_parts::TransposeRecord(gather, sampleCount, !perChannel);
    }
    void Texels(const GatherRecordView& view, const GatherRecord& record, const __m128* gather, int32_t from,
                int32_t to, const uint16_t* xs, const uint16_t* ys) const
    {
        texture_gather_fast_parts::ResolveTexels(task, view, record, gather, from, to, xs, ys);
    }
    // The cell of a skipped directional texel from the rounded averages of its
    // block in each map.
    void ReadBack(const DirectionalSolve& solve, int32_t x, int32_t y) const
    {
        const int32_t x0 = x & ~1, y0 = y & ~1;
        const size_t mapStride = size_t(task->directionMapStride);
        const int32_t cell = solve.Cell(x0, y0);
        for (int32_t p = 0; p < solve.planes; ++p)
        {
            const uint8_t* map = task->directionMaps[p];
            const auto at = [&](int32_t dx, int32_t dy) {
                return map + 4 * (size_t(y0 + dy) * mapStride + size_t(x0 + dx));
            };
            float v[4];
            for (int b = 0; b < 4; ++b)
            {
                // Rounding happens at both stages, so the result can be higher than the plain
                // form's exact mean: 10 and 11 on the left with 10 and 10 on the right give 11,
                // not 10.25.
                const uint32_t left = FastAverage(at(0, 0)[b], at(0, 1)[b]);
                const uint32_t right = FastAverage(at(1, 0)[b], at(1, 1)[b]);
                v[b] = float(FastAverage(right, left));
            }
            if (task->channelOrder == 0)
                std::swap(v[0], v[2]);
            solve.PlaneCell(p, cell) = _mm_mul_ps(_mm_loadu_ps(v), _mm_set1_ps(texture_directional_fast::kReadBackRb));
        }
        solve.flags[cell] = texture_directional::kCellReadBack;
    }
    // The copied cells count as read back.
    void CopySkippedCells(const DirectionalSolve& solve, const RecordCopies& copies, int32_t d) const
    {
        for (int32_t j = 0; j < d; ++j)
        {
            const int32_t dst = solve.Cell(copies.dstX[j], copies.dstY[j]);
            const int32_t src = solve.Cell(copies.srcX[j], copies.srcY[j]);
            for (int32_t p = 0; p < solve.planes; ++p)
                solve.PlaneCell(p, dst) = solve.PlaneCell(p, src);
            solve.flags[dst] = texture_directional::kCellReadBack;
        }
    }
    void DirectionalTexel(const DirectionalSolve& solve, const GatherRecordView& view, const GatherRecord& record,
                          const __m128* gather, int32_t k, const uint8_t* directionRow, const uint8_t* nb, int32_t x,
                          int32_t y) const
    {
        using namespace texture_gather_fast_parts;
        using namespace texture_directional_fast;
        const int32_t f = record.sampleCount;
        const bool perChannel = solve.planes == 3;
        const float* table = texture_directional::DirectionTable();
        const __m128 half = _mm_set1_ps(0.5f);
        const __m128 h2 = _mm_set1_ps(kDirectionScaleH2);
        const __m128 lane3 = _mm_castsi128_ps(_mm_setr_epi32(0, 0, 0, -1));
        // Two weight codes share a byte and an odd count is padded: 21 samples take 11 bytes a row
        // and two blocks of sixteen.
        const size_t rowBytes = (size_t(f) + 1) / 2;
        const int32_t blocks = (f + 15) / 16;
        const uint8_t* row = view.weightMatrix + size_t(k) * rowBytes;
        StoreTexel(task, ResolveTexel(row, f, gather, task->outputScale), x, y);
        __m128 sums[3] = {_mm_setzero_ps(), _mm_setzero_ps(), _mm_setzero_ps()};
        for (int32_t b = 0; b < blocks; ++b)
        {
            __m128 w[4];
            SquaredCodeVectors(row, b, w);
            // Padding samples weigh zero vectors: their direction bytes
            // (which would come from the next row) are taken as 0.
            uint8_t dirs[16] = {};
            // For 21 samples the first block copies 16 direction bytes and the second 5.
            const int32_t present = std::min(16, f - 16 * b);
            std::memcpy(dirs, directionRow + size_t(16 * b), size_t(present));
            for (int32_t h = 0; h < 2; ++h)
            {
                // After the transposition a group is eight vectors for eight samples: 0 to 2 hold
                // one colour channel each for the even samples, 4 to 6 the same for the odd ones.
                // The weight vectors are split the same way, two per group.
                const __m128* group = gather + 16 * b + 8 * h;
                const uint8_t* groupDirs = dirs + 8 * h;
                if (!perChannel)
                    FastDirectionSum(_mm_mul_ps(group[3], w[2 * h]), _mm_mul_ps(group[7], w[2 * h + 1]), groupDirs,
                                     table, sums[0]);
                else
                    for (int32_t p = 0; p < 3; ++p)
                        FastDirectionSum(_mm_mul_ps(group[p], w[2 * h]), _mm_mul_ps(group[4 + p], w[2 * h + 1]),
                                         groupDirs, table, sums[p]);
            }
        }
        const __m128 normal = _mm_sub_ps(
            _mm_mul_ps(_mm_setr_ps(float(nb[0]), float(nb[1]), float(nb[2]), float(nb[3])), _mm_set1_ps(kNormalScaleNs)),
            _mm_set1_ps(1.0f));
        const int32_t cell = solve.Cell(x, y);
        for (int32_t p = 0; p < solve.planes; ++p)
        {
            const float l = std::max(Lane(sums[p], 3), kWeightFloorWmin);
            // Multiplies by the reciprocal where the plain form divides, so the last bits of the
            // two can differ.
            const __m128 a = _mm_mul_ps(sums[p], _mm_set1_ps(1.0f / l));
            const __m128 t =
                _mm_max_ps(_mm_mul_ps(_mm_add_ps(DirectionalDot3(normal, a), _mm_set1_ps(1.0f)), half), half);
            const __m128 biased = _mm_add_ps(_mm_mul_ps(a, h2), h2);
            solve.PlaneCell(p, cell) = _mm_or_ps(_mm_andnot_ps(lane3, biased), _mm_and_ps(lane3, t));
        }
    }
};
} // namespace

bool SolveTextureGatherDirectional(const TextureGatherTask* task, const void* data, LightingBuffer* const* inputs,
                                   void* scratch, int32_t* texelsWritten)
{
    // Relaxed order is enough, as the counter only counts and no other data is published through
    // it.
    g_TextureGatherDirectionalCalls.fetch_add(1, std::memory_order_relaxed);
    return SolveDirectional(PlainDirectionalForm{task}, task, data, inputs, scratch, texelsWritten);
}

bool SolveTextureGatherFastDirectional(const TextureGatherTask* task, const void* data,
                                       LightingBuffer* const* inputs, void* scratch, int32_t* texelsWritten)
{
    g_TextureGatherFastDirectionalCalls.fetch_add(1, std::memory_order_relaxed);
    // As in the colour-only fast solve, the fused path would need FMA4.
    (void)((QueryProcessorFeatures() & kLightingCpuFma4) != 0 && g_DisableFusedKernels == 0);
    return SolveDirectional(FastDirectionalForm{task}, task, data, inputs, scratch, texelsWritten);
}

namespace
{
// Offset from a cell's value to its texels on one side. Texel centres lie a quarter of a cell from
// the cell's centre, so a quarter of the difference is added: a cell of 0.4 with 0.8 ahead gives
// +0.1. With nothing ahead and 0.2 behind, the slope is carried on and gives +0.05. With neither,
// the block is flat along that axis.
inline __m128 PlaneToward(__m128 cell, const __m128* toward, const __m128* away)
{
    const __m128 quarter = _mm_set1_ps(0.25f);
    if (toward)
        return _mm_mul_ps(_mm_sub_ps(*toward, cell), quarter);
    if (away)
        return _mm_mul_ps(_mm_sub_ps(cell, *away), quarter);
    return _mm_setzero_ps();
}

inline uint32_t PlanePack(__m128 v, int32_t channelOrder)
{
    v = _mm_min_ps(_mm_max_ps(v, _mm_setzero_ps()), _mm_set1_ps(1.0f));
    // Adding 0.5 and truncating rounds to nearest whatever rounding mode is set: 0.5 becomes 127.5
    // + 0.5 = 128. The clamp before it matters because extrapolated values can leave 0..1.
    const __m128i q = _mm_cvttps_epi32(_mm_add_ps(_mm_mul_ps(v, _mm_set1_ps(255.0f)), _mm_set1_ps(0.5f)));
    alignas(16) int32_t b[4];
    _mm_store_si128(reinterpret_cast<__m128i*>(b), q);
    if (channelOrder == 0)
        std::swap(b[0], b[2]);
    return uint32_t(b[0]) | (uint32_t(b[1]) << 8) | (uint32_t(b[2]) << 16) | (uint32_t(b[3]) << 24);
}
} // namespace

void WriteDirectionPlane(uint8_t* map, int32_t rowStride, const __m128* plane, int32_t hw, int32_t hh,
                         const uint8_t* neighbourMasks, const uint8_t* cellFlags, uint32_t, int32_t channelOrder)
{
    using namespace texture_directional;
    if (channelOrder != 0 && channelOrder != 1)
        return;
    // The plane is only read here, so the order of the cells does not affect the result. Cell (3,
    // 2) fills texels 6 and 7 of rows 4 and 5.
    for (int32_t cy = 0; cy < hh; ++cy)
        for (int32_t cx = 0; cx < hw; ++cx)
        {
            const int32_t i = cy * hw + cx;
            // Cells that were read back or never set keep the texels already in the map.
            if (cellFlags[i] != kCellRecomputed)
                continue;
            const __m128 c = plane[i];
            const uint8_t m = neighbourMasks[i];
            // Only neighbours inside the grid whose cells this solve set count
            // as present (an untouched cell holds whatever the scratch held).
            const auto neighbour = [&](uint8_t bit, bool inside, int32_t at) -> const __m128* {
                // The inside test has to come before the flag is read: at cx 0, i - 1 is the last
                // cell of the row above, or lies before the array in the first row.
                return (m & bit) && inside && cellFlags[at] != kCellUntouched ? &plane[at] : nullptr;
            };
            const __m128* left = neighbour(kNeighbourLeft, cx > 0, i - 1);
            const __m128* right = neighbour(kNeighbourRight, cx + 1 < hw, i + 1);
            const __m128* up = neighbour(kNeighbourUp, cy > 0, i - hw);
            const __m128* down = neighbour(kNeighbourDown, cy + 1 < hh, i + hw);
            // Entry 0 serves the left texels and entry 1 the right ones, each with the opposite
            // neighbour as fallback; gy does the same for the upper and lower rows.
            const __m128 gx[2] = {PlaneToward(c, left, right), PlaneToward(c, right, left)};
            const __m128 gy[2] = {PlaneToward(c, up, down), PlaneToward(c, down, up)};
            for (int32_t dy = 0; dy < 2; ++dy)
                for (int32_t dx = 0; dx < 2; ++dx)
                {
                    const uint32_t texel = PlanePack(_mm_add_ps(_mm_add_ps(c, gx[dx]), gy[dy]), channelOrder);
                    std::memcpy(map + 4 * (size_t(2 * cy + dy) * size_t(rowStride) + size_t(2 * cx + dx)), &texel, 4);
                }
        }
}
