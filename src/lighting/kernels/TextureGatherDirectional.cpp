#include "lighting/kernels/GatherResolve.h"
#include "lighting/kernels/KernelTexts.h"
#include "lighting/kernels/TextureGather.h"
#include "lighting/kernels/TextureGatherFastParts.h"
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
            const double z = 1.0 - (2.0 * i + 1.0) / 256.0;
            const double r = std::sqrt(1.0 - z * z);
            const double phi = golden * i;
            entries[4 * i + 0] = float(r * std::cos(phi));
            entries[4 * i + 1] = float(r * std::sin(phi));
            entries[4 * i + 2] = float(z);
            entries[4 * i + 3] = 1.0f;
        }
    }
    alignas(16) float entries[4 * 256];
};
} // namespace

const float* DirectionTable()
{
    static const DirectionTableStorage table;
    return table.entries;
}

int32_t HalfWidth(const void* data)
{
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
    return sizeof(GatherDataHeader) + 32 * records + 16 * inputs + ((4 * inputs + 15) & ~uint64_t(15));
}

uint64_t PlaneScratchBytes(const void* data)
{
    const uint64_t cells = uint64_t(HalfWidth(data)) * uint64_t(HalfHeight(data));
    return ((cells + 15) & ~uint64_t(15)) + 3 * cells * 16;
}
} // namespace texture_directional

namespace
{
inline __m128 DirectionalLoadTexel(const LightingBuffer* input, uint32_t size, uint32_t index)
{
    const uint8_t* texel = input->Texels();
    if (size == 16)
        return _mm_loadu_ps(reinterpret_cast<const float*>(texel + 16 * size_t(index)));
    if (size == 8)
    {
        uint16_t h[4];
        std::memcpy(h, texel + 8 * size_t(index), 8);
        return _mm_setr_ps(HalfBitsToFloat(h[0]), HalfBitsToFloat(h[1]), HalfBitsToFloat(h[2]),
                           HalfBitsToFloat(h[3]));
    }
    return _mm_setzero_ps();
}

inline float DirectionalLane(__m128 v, int lane)
{
    alignas(16) float lanes[4];
    _mm_store_ps(lanes, v);
    return lanes[lane];
}

// Lanes 0 to 2 of a . b in all four lanes.
inline __m128 DirectionalDot3(__m128 a, __m128 b)
{
    const __m128 p = _mm_mul_ps(a, b);
    const float d = (DirectionalLane(p, 0) + DirectionalLane(p, 1)) + DirectionalLane(p, 2);
    return _mm_set1_ps(d);
}

// The gather of the plain texture solve: the record's samples into the
// scratch vectors and its change total.
__m128 DirectionalGather(const GatherRecordView& view, int32_t inputCount, LightingBuffer* const* inputs,
                         __m128* gather)
{
    const __m128 noLane3 = _mm_castsi128_ps(_mm_setr_epi32(-1, -1, -1, 0));
    __m128 total = _mm_setzero_ps();
    int32_t s = 0;
    for (int32_t i = 0; i < inputCount; ++i)
    {
        const int32_t n = view.inputSampleCount[i];
        const LightingBuffer* input = inputs[i];
        if (!input)
        {
            for (int32_t j = 0; j < n; ++j)
                gather[s + j] = _mm_setzero_ps();
            s += n;
            continue;
        }
        const uint32_t size = GetOutputTexelSize(input->texelFormat);
        __m128 sum = _mm_setzero_ps();
        for (int32_t j = 0; j < n; ++j, ++s)
        {
            const __m128 v = _mm_mul_ps(DirectionalLoadTexel(input, size, view.texelIndex[s]),
                                        _mm_set1_ps(float(view.sampleWeight[s]) * texture_gather::kWeightScaleCw));
            gather[s] = v;
            sum = _mm_add_ps(sum, v);
        }
        if (input->excludeChangeLane)
            sum = _mm_and_ps(sum, noLane3);
        total = _mm_add_ps(total, sum);
    }
    return total;
}

// False when the record stays as it is (the change test of the plain solve).
bool DirectionalRecordChanged(const TextureGatherTask* task, int32_t r, float threshold, __m128 total)
{
    if (!(threshold > 0.0f))
        return true;
    const __m128 noLane3 = _mm_castsi128_ps(_mm_setr_epi32(-1, -1, -1, 0));
    const float previous = task->recordChange[r];
    const float change = DirectionalLane(total, 3) + (previous > 0.0f ? previous : 0.0f);
    task->recordChange[r] = change;
    const float lum = DirectionalLane(DirectionalDot3(_mm_and_ps(total, noLane3),
                                                      _mm_loadu_ps(texture_gather::kLuminanceWeights)),
                                      0) +
                      task->changeBias * texture_gather::kChangeBiasCb;
    return !(threshold > change / lum);
}

// A record's copies: destination x, y, then source x, y, C each.
struct DirectionalCopies
{
    const uint16_t* dstX;
    const uint16_t* dstY;
    const uint16_t* srcX;
    const uint16_t* srcY;
};
inline DirectionalCopies DirectionalCopiesOf(const GatherRecordView& view, const GatherRecord& record)
{
    const int32_t n = record.texelCount, c = record.copyCount;
    const uint16_t* copies = view.Coord(0, n) + 2 * n;
    return {copies, copies + c, copies + 2 * c, copies + 3 * c};
}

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

    int32_t Cell(int32_t x, int32_t y) const { return (y >> 1) * hw + (x >> 1); }
    __m128& PlaneCell(int32_t p, int32_t cell) const { return plane[int64_t(p) * cellCount + cell]; }

    void StoreTexel(__m128 sum, int32_t x, int32_t y) const
    {
        if (!texelBytes)
            return;
        const __m128 value = _mm_mul_ps(_mm_max_ps(sum, _mm_setzero_ps()), _mm_set1_ps(task->outputScale));
        const uint64_t packed = EncodeTexel(value, task->encoding, task->channelOrder);
        std::memcpy(task->outputTexels + (size_t(y) * stride + size_t(x)) * texelBytes, &packed, texelBytes);
    }
    void CopyTexels(const DirectionalCopies& c, int32_t from, int32_t to) const
    {
        if (!texelBytes)
            return;
        uint8_t* out = task->outputTexels;
        for (int32_t j = from; j < to; ++j)
            std::memmove(out + (size_t(c.dstY[j]) * stride + c.dstX[j]) * texelBytes,
                         out + (size_t(c.srcY[j]) * stride + c.srcX[j]) * texelBytes, texelBytes);
    }
    void CopyCells(const DirectionalCopies& c, int32_t count) const
    {
        for (int32_t j = 0; j < count; ++j)
        {
            const int32_t dst = Cell(c.dstX[j], c.dstY[j]), src = Cell(c.srcX[j], c.srcY[j]);
            for (int32_t p = 0; p < planes; ++p)
                PlaneCell(p, dst) = PlaneCell(p, src);
            flags[dst] = flags[src];
        }
    }
    // The cell of a texel from the 2 x 2 block of each map it lies in.
    void ReadBack(int32_t x, int32_t y) const
    {
        using namespace texture_directional;
        const int32_t x0 = x & ~1, y0 = y & ~1;
        const size_t mapStride = size_t(task->directionMapStride);
        const int32_t cell = Cell(x, y);
        for (int32_t p = 0; p < planes; ++p)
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
            if (task->channelOrder == 0)
                std::swap(sums[0], sums[2]);
            const __m128 v = _mm_mul_ps(_mm_setr_ps(float(sums[0]), float(sums[1]), float(sums[2]), float(sums[3])),
                                        _mm_set1_ps(kReadBackRs));
            PlaneCell(p, cell) = _mm_mul_ps(v, _mm_loadu_ps(kReadBackRv));
        }
        flags[cell] = kCellReadBack;
    }
};
} // namespace

bool SolveTextureGatherDirectional(const TextureGatherTask* task, const void* data, LightingBuffer* const* inputs,
                                   void* scratch, int32_t* texelsWritten)
{
    using namespace texture_directional;
    g_TextureGatherDirectionalCalls.fetch_add(1, std::memory_order_relaxed);
    *texelsWritten = 0;
    const GatherDataHeader& header = *static_cast<const GatherDataHeader*>(data);
    float threshold = task->changeThreshold;
    uint32_t* storedHash = reinterpret_cast<uint32_t*>(task->recordChange + header.recordCount);
    if (UpdateInputHash(inputs, header.inputCount, storedHash))
        threshold = -1.0f;

    DirectionalSolve solve{};
    solve.task = task;
    solve.texelBytes = GetEncodedTexelSize(task->encoding);
    solve.stride = size_t(task->rowStride);
    solve.hw = HalfWidth(data);
    solve.cellCount = solve.hw * HalfHeight(data);
    solve.planes = task->directionMaps[1] && task->directionMaps[2] ? 3 : 1;
    solve.flags = static_cast<uint8_t*>(scratch);
    const size_t flagBytes = (size_t(solve.cellCount) + 15) & ~size_t(15);
    std::memset(solve.flags, kCellUntouched, flagBytes);
    solve.plane = reinterpret_cast<__m128*>(solve.flags + flagBytes);
    __m128* gather = solve.plane + 3 * int64_t(solve.cellCount);
    const float* table = DirectionTable();
    const __m128 ld = _mm_loadu_ps(kLuminanceLd);
    const __m128 half = _mm_set1_ps(0.5f);
    const __m128 lane3 = _mm_castsi128_ps(_mm_setr_epi32(0, 0, 0, -1));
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
        const __m128 total = DirectionalGather(view, header.inputCount, inputs, gather);
        const uint16_t* xs = view.Coord(0, n);
        const uint16_t* ys = view.Coord(1, n);
        const DirectionalCopies copies = DirectionalCopiesOf(view, record);
        if (!DirectionalRecordChanged(task, r, threshold, total))
        {
            for (int32_t k = 0; k < s; ++k)
                solve.ReadBack(xs[k], ys[k]);
            solve.CopyCells(copies, d);
            continue;
        }
        task->recordChange[r] = -1.0f;
        const uint8_t* directions = view.weightMatrix - size_t(s) * size_t(f);
        const uint8_t* normals = view.end;
        for (int32_t k = 0; k < s; ++k)
        {
            const uint8_t* weights = view.weightMatrix + size_t(k) * size_t(f);
            const uint8_t* dirs = directions + size_t(k) * size_t(f);
            __m128 colour = _mm_setzero_ps();
            __m128 sums[3] = {_mm_setzero_ps(), _mm_setzero_ps(), _mm_setzero_ps()};
            for (int32_t j = 0; j < f; ++j)
            {
                const __m128 w = _mm_set1_ps(float(weights[j]));
                const __m128 v = gather[j];
                const __m128 dir = _mm_load_ps(table + 4 * dirs[j]);
                colour = _mm_add_ps(colour, _mm_mul_ps(w, v));
                if (solve.planes == 1)
                    sums[0] = _mm_add_ps(sums[0], _mm_mul_ps(_mm_mul_ps(DirectionalDot3(ld, v), w), dir));
                else
                    for (int p = 0; p < 3; ++p)
                        sums[p] = _mm_add_ps(
                            sums[p], _mm_mul_ps(_mm_mul_ps(_mm_set1_ps(DirectionalLane(v, p)), w), dir));
            }
            solve.StoreTexel(colour, xs[k], ys[k]);
            const uint8_t* nb = normals + 4 * size_t(k);
            const __m128 normal =
                _mm_sub_ps(_mm_mul_ps(_mm_setr_ps(float(nb[0]), float(nb[1]), float(nb[2]), float(nb[3])),
                                      _mm_set1_ps(kNormalScaleNs)),
                           _mm_set1_ps(kNormalOffsetNo));
            const int32_t cell = solve.Cell(xs[k], ys[k]);
            for (int32_t p = 0; p < solve.planes; ++p)
            {
                const float l = std::max(DirectionalLane(sums[p], 3), kWeightFloorWmin);
                const __m128 a = _mm_div_ps(sums[p], _mm_set1_ps(l));
                const __m128 t = _mm_max_ps(_mm_mul_ps(_mm_add_ps(DirectionalDot3(normal, a), _mm_set1_ps(1.0f)), half),
                                            half);
                const __m128 biased = _mm_add_ps(_mm_mul_ps(a, half), half);
                solve.PlaneCell(p, cell) = _mm_or_ps(_mm_andnot_ps(lane3, biased), _mm_and_ps(lane3, t));
            }
            solve.flags[cell] = kCellRecomputed;
        }
        solve.CopyTexels(copies, 0, d);
        *texelsWritten += n;
        for (int32_t k = s; k < n;)
        {
            __m128 sums[4];
            const uint8_t* weights = view.weightMatrix + size_t(k) * size_t(f);
            int32_t rowCount = 1;
            if (k + 4 <= n)
            {
                gather_resolve::ResolveFourRows(weights, size_t(f), gather, sums);
                rowCount = 4;
            }
            else
                sums[0] = gather_resolve::ResolveOneRow(weights, size_t(f), gather);
            for (int32_t i = 0; i < rowCount; ++i, ++k)
                solve.StoreTexel(sums[i], xs[k], ys[k]);
        }
        solve.CopyTexels(copies, d, c);
    }

    if (anyDirectionalCopies)
        for (int32_t r = 0; r < header.recordCount; ++r)
            solve.CopyCells(DirectionalCopiesOf(ViewGatherRecord(records[r], true), records[r]),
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
            const DirectionalCopies copies = DirectionalCopiesOf(ViewGatherRecord(record, true), record);
            for (int32_t j = record.directionalCopyCount; j < record.copyCount; ++j)
                std::memmove(map + 4 * (size_t(copies.dstY[j]) * solve.stride + copies.dstX[j]),
                             map + 4 * (size_t(copies.srcY[j]) * solve.stride + copies.srcX[j]), 4);
        }
    }
    return true;
}

namespace
{
template <int Lane> inline __m128 FastSplat(__m128 v)
{
    return _mm_shuffle_ps(v, v, _MM_SHUFFLE(Lane, Lane, Lane, Lane));
}

// A group of eight samples into a direction sum, in sample order: even is
// (weighted value of samples 0, 2, 4, 6), odd of 1, 3, 5, 7.
inline void FastDirectionSum(__m128 even, __m128 odd, const uint8_t* dirs, const float* table, __m128& sum)
{
    const auto add = [&](__m128 weight, uint8_t dir) {
        sum = _mm_add_ps(sum, _mm_mul_ps(weight, _mm_load_ps(table + 4 * dir)));
    };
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
    return (a + b + 1) >> 1;
}

// The cell of a skipped directional texel from the rounded averages of its
// block in each map.
void FastReadBack(const DirectionalSolve& solve, int32_t x, int32_t y)
{
    const int32_t x0 = x & ~1, y0 = y & ~1;
    const size_t mapStride = size_t(solve.task->directionMapStride);
    const int32_t cell = solve.Cell(x0, y0);
    for (int32_t p = 0; p < solve.planes; ++p)
    {
        const uint8_t* map = solve.task->directionMaps[p];
        const auto at = [&](int32_t dx, int32_t dy) { return map + 4 * (size_t(y0 + dy) * mapStride + size_t(x0 + dx)); };
        float v[4];
        for (int b = 0; b < 4; ++b)
        {
            const uint32_t left = FastAverage(at(0, 0)[b], at(0, 1)[b]);
            const uint32_t right = FastAverage(at(1, 0)[b], at(1, 1)[b]);
            v[b] = float(FastAverage(right, left));
        }
        if (solve.task->channelOrder == 0)
            std::swap(v[0], v[2]);
        solve.PlaneCell(p, cell) =
            _mm_mul_ps(_mm_loadu_ps(v), _mm_set1_ps(texture_directional_fast::kReadBackRb));
    }
    solve.flags[cell] = texture_directional::kCellReadBack;
}
} // namespace

bool SolveTextureGatherFastDirectional(const TextureGatherTask* task, const void* data,
                                       LightingBuffer* const* inputs, void* scratch, int32_t* texelsWritten)
{
    using namespace texture_directional;
    using namespace texture_gather_fast_parts;
    using texture_directional_fast::kDirectionScaleH2;
    g_TextureGatherFastDirectionalCalls.fetch_add(1, std::memory_order_relaxed);
    // As in the colour-only fast solve, the fused path would need FMA4.
    (void)((QueryProcessorFeatures() & kLightingCpuFma4) != 0 && g_DisableFusedKernels == 0);
    *texelsWritten = 0;
    const GatherDataHeader& header = *static_cast<const GatherDataHeader*>(data);
    float threshold = task->changeThreshold;
    uint32_t* storedHash = reinterpret_cast<uint32_t*>(task->recordChange + header.recordCount);
    if (UpdateInputHash(inputs, header.inputCount, storedHash))
        threshold = -1.0f;

    DirectionalSolve solve{};
    solve.task = task;
    solve.texelBytes = GetEncodedTexelSize(task->encoding);
    solve.stride = size_t(task->rowStride);
    solve.hw = HalfWidth(data);
    solve.cellCount = solve.hw * HalfHeight(data);
    const bool perChannel = task->directionMaps[1] && task->directionMaps[2];
    solve.planes = perChannel ? 3 : 1;
    solve.flags = static_cast<uint8_t*>(scratch);
    const size_t flagBytes = (size_t(solve.cellCount) + 15) & ~size_t(15);
    std::memset(solve.flags, kCellUntouched, flagBytes);
    solve.plane = reinterpret_cast<__m128*>(solve.flags + flagBytes);
    __m128* gather = solve.plane + 3 * int64_t(solve.cellCount);
    const float* table = DirectionTable();
    const __m128 half = _mm_set1_ps(0.5f);
    const __m128 h2 = _mm_set1_ps(kDirectionScaleH2);
    const __m128 lane3 = _mm_castsi128_ps(_mm_setr_epi32(0, 0, 0, -1));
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
        const __m128 total = GatherRecordSamples(view, header.inputCount, inputs, f, gather);
        const uint16_t* xs = view.Coord(0, n);
        const uint16_t* ys = view.Coord(1, n);
        const DirectionalCopies copies = DirectionalCopiesOf(view, record);
        if (RecordSkipped(task, r, threshold, total))
        {
            for (int32_t k = 0; k < s; ++k)
                FastReadBack(solve, xs[k], ys[k]);
            for (int32_t j = 0; j < d; ++j)
            {
                const int32_t dst = solve.Cell(copies.dstX[j], copies.dstY[j]);
                const int32_t src = solve.Cell(copies.srcX[j], copies.srcY[j]);
                for (int32_t p = 0; p < solve.planes; ++p)
                    solve.PlaneCell(p, dst) = solve.PlaneCell(p, src);
                solve.flags[dst] = kCellReadBack;
            }
            continue;
        }
        task->recordChange[r] = -1.0f;
        TransposeRecord(gather, f, !perChannel);
        *texelsWritten += n;
        const size_t rowBytes = (size_t(f) + 1) / 2;
        const uint8_t* directions = view.weightMatrix - size_t(s) * size_t(f);
        const uint8_t* normals = view.end;
        const int32_t blocks = (f + 15) / 16;
        for (int32_t k = 0; k < s; ++k)
        {
            const uint8_t* row = view.weightMatrix + size_t(k) * rowBytes;
            StoreTexel(task, ResolveTexel(row, f, gather, task->outputScale), xs[k], ys[k]);
            __m128 sums[3] = {_mm_setzero_ps(), _mm_setzero_ps(), _mm_setzero_ps()};
            for (int32_t b = 0; b < blocks; ++b)
            {
                __m128 w[4];
                SquaredCodeVectors(row, b, w);
                // Padding samples weigh zero vectors: their direction bytes
                // (which would come from the next row) are taken as 0.
                uint8_t dirs[16] = {};
                const int32_t present = std::min(16, f - 16 * b);
                std::memcpy(dirs, directions + size_t(k) * size_t(f) + size_t(16 * b), size_t(present));
                for (int32_t h = 0; h < 2; ++h)
                {
                    const __m128* group = gather + 16 * b + 8 * h;
                    const uint8_t* groupDirs = dirs + 8 * h;
                    if (!perChannel)
                        FastDirectionSum(_mm_mul_ps(group[3], w[2 * h]), _mm_mul_ps(group[7], w[2 * h + 1]),
                                         groupDirs, table, sums[0]);
                    else
                        for (int32_t p = 0; p < 3; ++p)
                            FastDirectionSum(_mm_mul_ps(group[p], w[2 * h]), _mm_mul_ps(group[4 + p], w[2 * h + 1]),
                                             groupDirs, table, sums[p]);
                }
            }
            const uint8_t* nb = normals + 4 * size_t(k);
            const __m128 normal =
                _mm_sub_ps(_mm_mul_ps(_mm_setr_ps(float(nb[0]), float(nb[1]), float(nb[2]), float(nb[3])),
                                      _mm_set1_ps(texture_directional_fast::kNormalScaleNs)),
                           _mm_set1_ps(1.0f));
            const int32_t cell = solve.Cell(xs[k], ys[k]);
            for (int32_t p = 0; p < solve.planes; ++p)
            {
                const float l = std::max(DirectionalLane(sums[p], 3), texture_directional_fast::kWeightFloorWmin);
                const __m128 a = _mm_mul_ps(sums[p], _mm_set1_ps(1.0f / l));
                const __m128 t =
                    _mm_max_ps(_mm_mul_ps(_mm_add_ps(DirectionalDot3(normal, a), _mm_set1_ps(1.0f)), half), half);
                const __m128 biased = _mm_add_ps(_mm_mul_ps(a, h2), h2);
                solve.PlaneCell(p, cell) = _mm_or_ps(_mm_andnot_ps(lane3, biased), _mm_and_ps(lane3, t));
            }
            solve.flags[cell] = kCellRecomputed;
        }
        CopyTexels(task, record, 0, d);
        for (int32_t k = s; k < n; ++k)
            StoreTexel(task, ResolveTexel(view.weightMatrix + size_t(k) * rowBytes, f, gather, task->outputScale),
                       xs[k], ys[k]);
        CopyTexels(task, record, d, c);
    }

    if (anyDirectionalCopies)
        for (int32_t r = 0; r < header.recordCount; ++r)
            solve.CopyCells(DirectionalCopiesOf(ViewGatherRecord(records[r], true), records[r]),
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
            const DirectionalCopies copies = DirectionalCopiesOf(ViewGatherRecord(record, true), record);
            for (int32_t j = record.directionalCopyCount; j < record.copyCount; ++j)
                std::memmove(map + 4 * (size_t(copies.dstY[j]) * solve.stride + copies.dstX[j]),
                             map + 4 * (size_t(copies.srcY[j]) * solve.stride + copies.srcX[j]), 4);
        }
    }
    return true;
}

namespace
{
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
    for (int32_t cy = 0; cy < hh; ++cy)
        for (int32_t cx = 0; cx < hw; ++cx)
        {
            const int32_t i = cy * hw + cx;
            if (cellFlags[i] != kCellRecomputed)
                continue;
            const __m128 c = plane[i];
            const uint8_t m = neighbourMasks[i];
            // Only neighbours inside the grid whose cells this solve set count
            // as present (an untouched cell holds whatever the scratch held).
            const auto neighbour = [&](uint8_t bit, bool inside, int32_t at) -> const __m128* {
                return (m & bit) && inside && cellFlags[at] != kCellUntouched ? &plane[at] : nullptr;
            };
            const __m128* left = neighbour(kNeighbourLeft, cx > 0, i - 1);
            const __m128* right = neighbour(kNeighbourRight, cx + 1 < hw, i + 1);
            const __m128* up = neighbour(kNeighbourUp, cy > 0, i - hw);
            const __m128* down = neighbour(kNeighbourDown, cy + 1 < hh, i + hw);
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
