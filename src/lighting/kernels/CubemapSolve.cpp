/*
 * Solves a cube map from its solve data into encoded faces, and holds the helpers around that
 * data: its layout, byte order, light volume sampling and transparency blending. SolveCubemap
 * validates the context, picks a source kernel for each source and, when mips are wanted, lets
 * BuildEncodedCubeMapMips finish the chain from the float cells in scratch. All of them find
 * sections through ReadLayout, which derives each offset from header counts and so needs the
 * header in native byte order.
 */
#include "lighting/kernels/CubemapSolve.h"

#include "lighting/kernels/KernelTexts.h"
#include "lighting/kernels/OutputTexelEncoding.h"
#include "lighting/runtime/base/LightingReport.h"
#include "lighting/runtime/base/LightingThread.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace cubemap_solve
{
// Counts the halvings down to 1, so 128 gives 7, and both 0 and 1 give 0.
int32_t Log2FaceSize(int32_t faceSize)
{
    int32_t log2 = 0;
    for (uint32_t n = uint32_t(faceSize); n > 1; n >>= 1)
        ++log2;
    return log2;
}

// Offsets are in 32-bit words, not bytes, and are held in 64 bits so that large header counts do
// not wrap while they are added up.
Layout ReadLayout(const void* solveData)
{
    const int32_t* w = static_cast<const int32_t*>(solveData);
    Layout l{};
    l.faceSize = w[kFaceSizeWord];
    l.log2FaceSize = Log2FaceSize(l.faceSize);
    l.sourceCount = w[kSourceCountWord];
    l.recordCount = w[kRecordCountWord];
    l.unsolvedCount = w[kUnsolvedCountWord];
    l.unsolvedWord = kHeaderWords + 4 * int64_t(l.recordCount);
    // Each unsolved texel takes one word, a column and a row of 16 bits, and the list is padded to
    // four words: 5 entries occupy 8.
    const int64_t unsolvedWords = (int64_t(l.unsolvedCount) + 3) & ~int64_t(3);
    const int64_t sourceRecords = l.unsolvedWord + unsolvedWords;
    const int64_t groupRecords = sourceRecords + kWordsPerSource * int64_t(l.sourceCount);
    l.clusterBoxWord = groupRecords + kWordsPerGroup * int64_t(w[kGroupCountWord]);
    l.sourceRangeWord = l.clusterBoxWord + kWordsPerCluster * int64_t(w[kClusterCountWord]);
    l.groupRangeWord = l.sourceRangeWord + w[kSourceRangeLengthWord];
    l.clusterRangeWord = l.groupRangeWord + w[kGroupRangeLengthWord];
    l.transparencyIndexWord = l.clusterRangeWord + w[kClusterRangeLengthWord];
    // The last section has one word per record, so its end is also the size of the whole block.
    l.totalWords = l.transparencyIndexWord + l.recordCount;
    return l;
}
} // namespace cubemap_solve

CubemapSolveContext* InitCubemapSolveContext(CubemapSolveContext* context)
{
    if (!context)
        return context;
    std::memset(static_cast<void*>(context), 0, sizeof(*context));
    // The one default that is not zero.
    context->outputScale = 1.0f;
    return context;
}

// The checks are ordered so that each pointer is known to be set before a later check reads
// through it. The first failure is reported under the caller's operation name and ends the check.
bool ValidateCubemapSolve(const CubemapSolveContext* context, const char* operation)
{
    using namespace kernel_texts;
    if (!context || !context->cubemap || !context->cubemap->solveData || !context->sourceTextures)
    {
        LightingReport(ReportSeverity::Error, kCubemapSolveNoData, operation);
        return false;
    }
    // A null layer array is accepted when the layer count is 0.
    if (!context->layers && context->layerCount > 0)
    {
        LightingReport(ReportSeverity::Error, kCubemapSolveNoLayers, operation, context->layerCount);
        return false;
    }
    for (int32_t f = 0; f < 6; ++f)
        if (!context->faces[f])
        {
            LightingReport(ReportSeverity::Error, kCubemapSolveNoFace, operation, f);
            return false;
        }
    const int32_t records = static_cast<const int32_t*>(context->cubemap->solveData)[cubemap_solve::kRecordCountWord];
    for (uint32_t i = 0; i < context->layerCount; ++i)
    {
        const LightingBuffer* layer = context->layers[i];
        // Layers are matched to the solve data's records by index, so the counts must be equal. A
        // null layer is reported with a count of -1.
        if (!layer || layer->texelCount != records)
        {
            LightingReport(ReportSeverity::Error, kCubemapSolveLayerSize, operation, i,
                           layer ? layer->texelCount : -1, records);
            return false;
        }
    }
    const uint32_t e = context->encoding;
    if (e != 0 && e != 2 && e != 4 && e != 5 && e != 6)
    {
        LightingReport(ReportSeverity::Error, kCubemapSolveEncoding, operation, e);
        return false;
    }
    if (e == 2 && !IsValidChannelOrder(context->channelOrder))
    {
        LightingReport(ReportSeverity::Error, kCubemapSolveChannelOrder, operation, context->channelOrder);
        return false;
    }
    return true;
}

namespace
{
void SolveCubemapRun(const CubemapSolveContext* context, __m128* scratch, int32_t variantHigh)
{
    using namespace cubemap_solve_kernels;
    const int32_t sources = static_cast<const int32_t*>(context->cubemap->solveData)[cubemap_solve::kSourceCountWord];
    // The dispatcher index has four bits: 8 for solving without mip cells, 4 for no albedo, 2 for
    // no emission, 1 for no transparency. With mips, no albedo, emission present and no
    // transparency it is 4 + 1 = 5.
    const int32_t fixedBits = variantHigh | (context->albedo ? 0 : 4) | (context->emission ? 0 : 2);
    DispatchState state{0};
    for (int32_t s = 0; s < sources; ++s)
    {
        // Tested per source, since the buffer array may have null entries for some of them.
        const bool transparency = context->transparencyBuffers && context->transparencyBuffers[s];
        kDispatchers[fixedBits | (transparency ? 0 : 1)](context, scratch, s, &state);
    }
    // The state is shared by all sources, so a damaged block gives one warning with a total
    // instead of one per source.
    if (state.damagedSources > 0)
        LightingReport(ReportSeverity::Warning, kernel_texts::kCubemapSolveDamagedSources, state.damagedSources);
}

inline double SolveElapsedUnits(uint64_t t0, uint64_t t1, uint64_t frequency)
{
    const int64_t ticks = int64_t(t1 - t0);
    return double(ticks) / double(frequency) * cubemap_solve::kTimeScale;
}
} // namespace

// The half-size cells in scratch must be zero on entry. The sources go first, because the mip
// builder overwrites those cells as it reduces them.
void SolveCubemapSourcesWithMips(const CubemapSolveContext* context, void* scratch)
{
    SolveCubemapRun(context, static_cast<__m128*>(scratch), 0);
    BuildEncodedCubeMapMips(context, scratch);
}

void SolveCubemapSources(const CubemapSolveContext* context)
{
    // No cells are passed, so the variants chosen here have to be those of the upper eight.
    SolveCubemapRun(context, nullptr, 8);
}

// False means nothing was solved and *elapsed was not written.
bool SolveCubemap(const CubemapSolveContext* context, void* scratch, int32_t* elapsed)
{
    if (!ValidateCubemapSolve(context, "SolveCubemap"))
        return false;
    const int32_t n = static_cast<const int32_t*>(context->cubemap->solveData)[cubemap_solve::kFaceSizeWord];
    const int32_t half = n >> 1;
    // A face of one texel has no level below it, so it needs no scratch even with mipFlag set.
    if (context->mipFlag && half > 0 && !scratch)
    {
        LightingReport(ReportSeverity::Error, "%s", kernel_texts::kCubemapSolveNoScratch);
        return false;
    }
    const uint64_t t0 = ReadPerformanceCounter();
    if (context->mipFlag && half > 0)
    {
        // Six faces of 16-byte cells: a face size of 64 clears 32 * 32 * 96 = 98304 bytes.
        std::memset(scratch, 0, size_t(half) * size_t(half) * 96);
        SolveCubemapSourcesWithMips(context, scratch);
    }
    else
        SolveCubemapSources(context);
    const uint64_t t1 = ReadPerformanceCounter();
    const uint64_t frequency = ReadPerformanceFrequency();
    const double t = SolveElapsedUnits(t0, t1, frequency);
    *elapsed = int32_t(int64_t(t + cubemap_solve::kTimeRoundingBias));
    if (t > cubemap_solve::kTimeLimit)
        *elapsed = -1;
    return true;
}

// Adds the listed unsolved texels to the half-size cells, then encodes and halves the cells level
// by level. The cells are consumed, so a second call on the same scratch would not give the same
// mips.
void BuildEncodedCubeMapMips(const CubemapSolveContext* context, void* scratch)
{
    using namespace cubemap_solve;
    const uint8_t* data = static_cast<const uint8_t*>(context->cubemap->solveData);
    const Layout layout = ReadLayout(data);
    const int32_t n = layout.faceSize;
    const int32_t log2n = layout.log2FaceSize;
    int32_t b = n >> 1;
    __m128* cells = static_cast<__m128*>(scratch);
    const uint32_t texelBytes = context->encoding == 0 ? 8 : 4;
    const __m128 q = _mm_set1_ps(kMipWeightQ);

    const uint16_t* unsolved = reinterpret_cast<const uint16_t*>(data + 4 * layout.unsolvedWord);
    // These texels are read back from the encoded faces, so the faces must already hold their
    // values when the mips are built.
    for (int32_t i = 0; i < layout.unsolvedCount; ++i)
    {
        const int32_t column = unsolved[2 * i];
        const int32_t row = unsolved[2 * i + 1];
        const int32_t face = row >> log2n;
        const int32_t inFace = row & (n - 1);
        // Both words start at zero because the 4-byte encodings fill just the first one.
        uint32_t words[2] = {0, 0};
        std::memcpy(words, context->faces[face] + (size_t(column) + size_t(n) * size_t(inFace)) * texelBytes,
                    texelBytes);
        alignas(16) float decoded[4];
        // A texel that cannot be decoded adds nothing to its cell.
        if (!DecodeTexel(context->encoding, context->channelOrder, words[0], words[1], decoded))
            continue;
        // With n = 8, column 5 and row 21 mean face 2 and row 5 within it; b is 4, so the cell is
        // 2 * 16 + 2 * 4 + 2 = 42.
        __m128& cell = cells[int64_t(face) * b * b + (inFace >> 1) * b + (column >> 1)];
        cell = _mm_add_ps(cell, _mm_mul_ps(_mm_load_ps(decoded), q));
    }

    int32_t offset = 0;
    const size_t mipBase = size_t(n) * size_t(n) * texelBytes;
    // Each pass writes a level of b * b texels per face and leaves the next one at the start of
    // cells. The faces must be handled in order: next stays at or behind the cells still to be
    // read.
    for (; b > 1; b >>= 1)
    {
        int32_t next = 0;
        const int32_t half = b >> 1;
        for (int32_t face = 0; face < 6; ++face)
        {
            uint8_t* mips = context->faces[face] + mipBase;
            const __m128* level = cells + int64_t(face) * b * b;
            for (int32_t r = 0; r < half; ++r)
                for (int32_t c = 0; c < half; ++c)
                {
                    const int32_t top = 2 * r * b + 2 * c;
                    const __m128 tl = level[top], tr = level[top + 1];
                    const __m128 bl = level[top + b], br = level[top + b + 1];
                    const int32_t at = offset + top;
                    EncodeOutputTexel(tl, context->encoding, at, mips, context->channelOrder);
                    EncodeOutputTexel(tr, context->encoding, at + 1, mips, context->channelOrder);
                    EncodeOutputTexel(bl, context->encoding, at + b, mips, context->channelOrder);
                    EncodeOutputTexel(br, context->encoding, at + b + 1, mips, context->channelOrder);
                    cells[next++] = _mm_mul_ps(_mm_add_ps(_mm_add_ps(_mm_add_ps(tl, tr), bl), br), q);
                }
        }
        // All faces use the same offset, so it moves on after the sixth. For n = 8 it runs 0, 16,
        // 20.
        offset += b * b;
    }
    // A one-texel face has no mip area, and the store below would write past its end.
    if (n < 2)
        return;
    for (int32_t face = 0; face < 6; ++face)
        EncodeOutputTexel(cells[face], context->encoding, offset, context->faces[face] + mipBase,
                          context->channelOrder);
}

namespace
{
// Reciprocal square root: the estimate and one Newton-Raphson step.
[[gnu::always_inline]] inline float VolumeRsqrt(float x)
{
    // x must be above 0: for 0 the estimate is infinite and the refinement step gives NaN. The
    // caller returns early for squared lengths below kL1Threshold.
    const float e = _mm_cvtss_f32(_mm_rsqrt_ss(_mm_set_ss(x)));
    return e * (1.5f - 0.5f * x * e * e);
}

// The lower and upper cell of an axis and the weight of the upper one.
struct VolumeAxis
{
    int32_t i0;
    int32_t i1;
    float w;
};
[[gnu::always_inline]] inline VolumeAxis VolumeAxisCells(float g, int32_t size)
{
    // Coordinates 0 and 1 fall on the first and last cell. With 5 cells, 0.6 gives 2.4: cells 2
    // and 3, the upper one weighted 0.4.
    const float f = float(size - 1) * g;
    VolumeAxis a;
    // A NaN coordinate (a damaged transform) counts as 0.
    a.i0 = f == f ? _mm_cvttss_si32(_mm_set_ss(f)) : 0;
    a.w = f == f ? f - float(a.i0) : 0.0f;
    // The point may lie outside the unit cube: both cells stay in the grid.
    if (a.i0 < 0)
        a.i0 = 0;
    if (a.i0 > size - 1)
        a.i0 = size - 1;
    // At the last cell both indices are equal, so the blend reads no cell beyond the grid and its
    // weight has no effect.
    a.i1 = a.i0 + 1 < size - 1 ? a.i0 + 1 : size - 1;
    return a;
}

[[gnu::always_inline]] inline __m128 VolumeLerp(__m128 a, __m128 b, float w)
{
    return _mm_add_ps(_mm_mul_ps(a, _mm_set1_ps(1.0f - w)), _mm_mul_ps(b, _mm_set1_ps(w)));
}
} // namespace

namespace
{
// Rebuilds one colour channel's irradiance along a normal from an average, coefficients[0], and a
// direction vector, the other three. The longer the vector is against the average, the more the
// result leans towards that direction.
[[gnu::always_inline]] inline float VolumeEvaluateChannel(const float* coefficients, __m128 normal)
{
    using namespace light_volume;
    const float c0 = coefficients[0];
    // Too dark to matter, and it also keeps the division by c0 below away from tiny values.
    if (c0 < kL0Threshold)
        return 0.0f;
    const float x = coefficients[1], y = coefficients[2], z = coefficients[3];
    const float squared = x * x + y * y + z * z;
    // Without a usable direction the light is the same from all sides.
    if (squared < kL1Threshold)
        return c0;
    const float inverse = VolumeRsqrt(squared);
    // One reciprocal root serves twice: times the squared length it gives the length, and below it
    // normalises the dot product.
    const float length = squared * inverse;
    alignas(16) float nv[4];
    _mm_store_ps(nv, normal);
    const float d = (x * nv[0] + y * nv[1] + z * nv[2]) * inverse;
    const float r = length / c0;
    // The stored normal is not of unit length, so q can fall below 0, where
    // q^p has no value: it counts as 0 there.
    const float q = std::max((d + 1.0f) * 0.5f, 0.0f);
    const float p = 1.0f + kSharpnessK * r;
    // The share of light that does not depend on direction: r = 0 gives 1, r = 0.5 gives a third,
    // r = 1 gives 0.
    const float a = (1.0f - r) / (1.0f + r);
    return c0 * (a + (1.0f - a) * (p + 1.0f) * std::pow(q, p));
}

[[gnu::always_inline]] inline __m128 VolumeEvaluateRgb(const float* red, const float* green, const float* blue,
                                                      __m128 normal)
{
    const __m128 e = _mm_setr_ps(VolumeEvaluateChannel(red, normal), VolumeEvaluateChannel(green, normal),
                                 VolumeEvaluateChannel(blue, normal), 1.0f);
    // A vector longer than the average makes a negative, for example -0.5 at r = 3, and the
    // channel can then fall below 0.
    return _mm_max_ps(e, _mm_setzero_ps());
}
} // namespace

float EvaluateIrradianceNonLinear(const float* coefficients, __m128 normal)
{
    // Unlike the RGB form, this returns the channel without clamping it at 0.
    return VolumeEvaluateChannel(coefficients, normal);
}

__m128 EvaluateIrradianceRGB(const float* red, const float* green, const float* blue, __m128 normal)
{
    return VolumeEvaluateRgb(red, green, blue, normal);
}

// Decodes a record's point and normal, finds the point in the volume's grid, blends the
// surrounding cells and evaluates the blend along the normal.
__m128 SampleLightVolume(const CubemapSourceVolume* volume, const uint8_t* record, const float* box)
{
    const float s = 1.0f / 255.0f;
    float p[3];
    // Bytes 0 to 2 place the point within its cluster's box, whose minimum is at box[0] and
    // maximum at box[4]. Byte 51 is 0.2, so on an axis from 10 to 20 it means 12.
    for (int i = 0; i < 3; ++i)
        p[i] = box[i] + (box[4 + i] - box[i]) * (float(record[i]) * s);
    // Four columns of four floats, the last one the translation. The aligned loads need the
    // transform on a 16-byte boundary.
    const float* m = volume->transform;
    __m128 g = _mm_add_ps(_mm_mul_ps(_mm_set1_ps(p[0]), _mm_load_ps(m)),
                          _mm_mul_ps(_mm_set1_ps(p[1]), _mm_load_ps(m + 4)));
    g = _mm_add_ps(g, _mm_mul_ps(_mm_set1_ps(p[2]), _mm_load_ps(m + 8)));
    g = _mm_add_ps(g, _mm_load_ps(m + 12));
    alignas(16) float gv[4];
    _mm_store_ps(gv, g);
    // Bytes 4 to 6 map 0 to -1 and 255 to 1. No byte gives exactly 0; 128 gives about 0.004.
    const __m128 normal = _mm_setr_ps(float(record[4]) * (2.0f * s) - 1.0f, float(record[5]) * (2.0f * s) - 1.0f,
                                      float(record[6]) * (2.0f * s) - 1.0f, 0.0f);
    const int32_t X = volume->sizeX, Y = volume->sizeY, Z = volume->sizeZ;
    const VolumeAxis ax = VolumeAxisCells(gv[0], X);
    const VolumeAxis ay = VolumeAxisCells(gv[1], Y);
    const VolumeAxis az = VolumeAxisCells(gv[2], Z);
    const auto cell = [volume, X, Y](int32_t x, int32_t y, int32_t z)
        __attribute__((always_inline)) -> const ProbeVolumeCell& {
        // x runs fastest, then y, then z: in a grid 4 wide and 3 high, cell (1, 2, 1) is 1 + 4 *
        // (2 + 3) = 21.
        return volume->cells[int64_t(x) + int64_t(X) * (int64_t(y) + int64_t(Y) * z)];
    };
    alignas(16) float blended[3][4];
    if (int64_t(X) * Y * Z > 1)
    {
        // The coefficients are blended along x, y and z, and evaluated once afterwards. Evaluation
        // is not linear, so blending evaluated colours would give other values.
        for (int ch = 0; ch < 3; ++ch)
        {
            const auto v = [&](int32_t x, int32_t y, int32_t z) __attribute__((always_inline)) { return _mm_loadu_ps(cell(x, y, z).coefficients[ch]); };
            const __m128 y0z0 = VolumeLerp(v(ax.i0, ay.i0, az.i0), v(ax.i1, ay.i0, az.i0), ax.w);
            const __m128 y1z0 = VolumeLerp(v(ax.i0, ay.i1, az.i0), v(ax.i1, ay.i1, az.i0), ax.w);
            const __m128 y0z1 = VolumeLerp(v(ax.i0, ay.i0, az.i1), v(ax.i1, ay.i0, az.i1), ax.w);
            const __m128 y1z1 = VolumeLerp(v(ax.i0, ay.i1, az.i1), v(ax.i1, ay.i1, az.i1), ax.w);
            const __m128 z0 = VolumeLerp(y0z0, y1z0, ay.w);
            const __m128 z1 = VolumeLerp(y0z1, y1z1, ay.w);
            _mm_store_ps(blended[ch], VolumeLerp(z0, z1, az.w));
        }
    }
    else
    {
        for (int ch = 0; ch < 3; ++ch)
            _mm_store_ps(blended[ch], _mm_loadu_ps(cell(ax.i0, ay.i0, az.i0).coefficients[ch]));
    }
    return VolumeEvaluateRgb(blended[0], blended[1], blended[2], normal);
}

namespace
{
inline void SolveSwap32(uint32_t* words, int64_t count)
{
    for (int64_t i = 0; i < count; ++i)
        words[i] = __builtin_bswap32(words[i]);
}
inline void SolveSwap16(uint16_t* values, int64_t count)
{
    for (int64_t i = 0; i < count; ++i)
        values[i] = __builtin_bswap16(values[i]);
}

// True when every count is non-negative and the sections end inside the block.
bool SolveDataFits(const void* solveData, uint64_t byteSize)
{
    using namespace cubemap_solve;
    // The header has to fit before any of its words are read.
    if (byteSize < 4 * uint64_t(kHeaderWords))
        return false;
    const int32_t* w = static_cast<const int32_t*>(solveData);
    // A negative count would move later sections backwards and let a broken block pass the size
    // test.
    for (int32_t i = kSourceCountWord; i <= kClusterRangeLengthWord; ++i)
        if (w[i] < 0)
            return false;
    return uint64_t(ReadLayout(solveData).totalWords) * 4 <= byteSize;
}
} // namespace

void SwapCubemapSolveDataHeader(void* solveData)
{
    // Swapping twice restores the header, which the conversion relies on to undo a failed attempt.
    SolveSwap32(static_cast<uint32_t*>(solveData), 19);
}

// Needs the header in native order, as the section bounds come from its counts.
void SwapCubemapSolveDataBody(void* solveData, int32_t)
{
    using namespace cubemap_solve;
    uint8_t* data = static_cast<uint8_t*>(solveData);
    const Layout l = ReadLayout(solveData);
    // Just the four 16-bit values in the second half of a 16-byte record are swapped; the first
    // eight bytes are single bytes with no order.
    for (int32_t r = 0; r < l.recordCount; ++r)
        SolveSwap16(reinterpret_cast<uint16_t*>(data + 4 * kHeaderWords + 16 * int64_t(r) + 8), 4);
    const int64_t unsolvedWords = (int64_t(l.unsolvedCount) + 3) & ~int64_t(3);
    // Two 16-bit values per word, padding included.
    SolveSwap16(reinterpret_cast<uint16_t*>(data + 4 * l.unsolvedWord), 2 * unsolvedWords);
    const int64_t after = l.unsolvedWord + unsolvedWords;
    // What follows the unsolved list is 32-bit values up to the end, so one run covers all the
    // sections.
    SolveSwap32(reinterpret_cast<uint32_t*>(data + 4 * after), l.totalWords - after);
}

// Direction 0 changes nothing, 2 converts foreign data to native, and other values convert native
// data to foreign. False leaves the block as it came.
bool ConvertCubemapSolveDataByteOrder(void* solveData, uint64_t byteSize, int32_t direction)
{
    if (direction == 0)
        return true;
    if (direction == 2)
    {
        // The counts are unreadable until the header is swapped, so it goes first here, and is
        // swapped back if the block does not fit.
        SwapCubemapSolveDataHeader(solveData);
        if (!SolveDataFits(solveData, byteSize))
        {
            SwapCubemapSolveDataHeader(solveData);
            return false;
        }
        SwapCubemapSolveDataBody(solveData, 2);
        return true;
    }
    if (!SolveDataFits(solveData, byteSize))
        return false;
    // The reverse order of the case above: the body is found through native counts, which the
    // header swap then destroys.
    SwapCubemapSolveDataBody(solveData, direction);
    SwapCubemapSolveDataHeader(solveData);
    return true;
}

namespace
{
// Calls visit(record index, point) for every record of every cluster.
template <class Visit>
void SolveVisitRecordPoints(const CubemapDataObject* cubemap, const Visit& visit)
{
    using namespace cubemap_solve;
    const uint8_t* data = static_cast<const uint8_t*>(cubemap->solveData);
    const Layout l = ReadLayout(data);
    const int32_t* w = reinterpret_cast<const int32_t*>(data);
    const int32_t clusters = w[kClusterCountWord];
    const int32_t* ranges = w + l.clusterRangeWord;
    for (int32_t c = 0; c < clusters; ++c)
    {
        const float* box = reinterpret_cast<const float*>(w + l.clusterBoxWord + 8 * int64_t(c));
        // Cluster c owns the records from ranges[c] up to ranges[c + 1], so the table needs one
        // entry more than there are clusters. Equal neighbours mean an empty cluster.
        for (int32_t r = ranges[c]; r < ranges[c + 1]; ++r)
        {
            const uint8_t* record = data + 4 * kHeaderWords + 16 * int64_t(r);
            float p[3];
            for (int i = 0; i < 3; ++i)
                p[i] = box[i] + (box[4 + i] - box[i]) * (float(record[i]) * (1.0f / 255.0f));
            visit(r, p);
        }
    }
}

// Moves a byte towards 255 or 0 by the weight, clamped to 0 to 1. From 200 with weight 0.25,
// coverage 1 gives 150 + 63.75, rounded to 214, and coverage 0 gives 150.
inline void SolveBlendByte(uint8_t& byte, float coverage, float weight)
{
    const float w = weight < 0.0f ? 0.0f : weight > 1.0f ? 1.0f : weight;
    const float value = float(byte) * (1.0f - w) + 255.0f * coverage * w;
    byte = uint8_t(value + 0.5f);
}
} // namespace

// transparencyBytes is indexed by record. Records outside the sphere are blended too, towards 0,
// so a weight of 1 replaces the earlier value of each visited record.
void BlendCubemapTransparencySphere(const CubemapDataObject* cubemap, uint8_t* transparencyBytes,
                                    const TransparencySphere* sphere)
{
    const float* centre = sphere->transform + 12;
    const float radius2 = sphere->radius * sphere->radius;
    SolveVisitRecordPoints(cubemap, [&](int32_t r, const float* p) {
        const float dx = p[0] - centre[0], dy = p[1] - centre[1], dz = p[2] - centre[2];
        // Comparing squared distances avoids a root; a point exactly on the surface counts as
        // inside.
        SolveBlendByte(transparencyBytes[r], dx * dx + dy * dy + dz * dz <= radius2 ? 1.0f : 0.0f, sphere->weight);
    });
}

void BlendCubemapTransparencyBox(const CubemapDataObject* cubemap, uint8_t* transparencyBytes,
                                 const TransparencyBox* box)
{
    const float* m = box->transform;
    SolveVisitRecordPoints(cubemap, [&](int32_t r, const float* p) {
        bool inside = true;
        for (int i = 0; i < 3; ++i)
        {
            // The transform takes the point into the box's own space, where the box is centred on
            // the origin: a size of 4 covers -2 to 2, both ends included. The sphere's transform,
            // by contrast, is read just for its centre.
            const float local = m[i] * p[0] + m[4 + i] * p[1] + m[8 + i] * p[2] + m[12 + i];
            inside = inside && local >= -0.5f * box->size[i] && local <= 0.5f * box->size[i];
        }
        SolveBlendByte(transparencyBytes[r], inside ? 1.0f : 0.0f, box->weight);
    });
}

void UpdateCubemapTransparencyFromSphere(const CubemapDataObject* cubemap, uint8_t* transparencyBytes,
                                         const TransparencySphere* sphere)
{
    BlendCubemapTransparencySphere(cubemap, transparencyBytes, sphere);
}

void UpdateCubemapTransparencyFromBox(const CubemapDataObject* cubemap, uint8_t* transparencyBytes,
                                      const TransparencyBox* box)
{
    BlendCubemapTransparencyBox(cubemap, transparencyBytes, box);
}
