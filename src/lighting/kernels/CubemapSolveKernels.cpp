/*
 * Turns the records of one source into encoded cube-map texels. The dispatcher picked for a
 * variant looks at the source's texture or volume, checks it, and builds a small kind object that
 * knows how to sample it. The walk then goes from source to groups to clusters to records and asks
 * the kind for each record's base radiance. The shading stage adds layers, albedo, emission and
 * transparency to that value, encodes it into its face and, with mips, adds a quarter of it to the
 * scratch. Input pointers are mostly used untested, so the variant must match the context.
 */
#include "lighting/kernels/CubemapSolve.h"

#include "lighting/kernels/KernelConstants.h"
#include "lighting/kernels/OutputTexelEncoding.h"

#include <cstring>

// The 96 cube-map kernels: one walk and one shading stage, instantiated per
// source kind and per variant, so that no kernel tests an input its variant
// leaves out. The products keep the order the stage fixes (the folder is
// built without contraction into fused multiply-adds).
namespace cubemap_solve_kernels
{
namespace
{
// The per-record helpers are folded into each kernel.
#define CUBEMAP_SOLVE_INLINE [[gnu::always_inline]] inline

// The bits name what a kernel leaves out, so variant 0 does everything and 15 only base, layers,
// scale and encoding. Sixteen variants times six kinds (volume, half, two packed words, two byte
// formats) give the 96 kernels.
enum VariantBit : int
{
    kNoTransparency = 1,
    kNoEmission = 2,
    kNoAlbedo = 4,
    kNoMips = 8,
};

// Four binary16 values to binary32, exactly, with integer lanes and no branches.
CUBEMAP_SOLVE_INLINE __m128 SolveHalf4ToFloat4(const uint8_t* texel)
{
    // Reads 8 bytes with no alignment need and widens each half to a 32-bit lane.
    const __m128i h = _mm_unpacklo_epi16(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(texel)),
                                         _mm_setzero_si128());
    const __m128i sign = _mm_slli_epi32(_mm_and_si128(h, _mm_set1_epi32(0x8000)), 16);
    __m128i o = _mm_slli_epi32(_mm_and_si128(h, _mm_set1_epi32(0x7FFF)), 13);
    const __m128i exponent = _mm_and_si128(o, _mm_set1_epi32(0x7C00 << 13));
    // Moves the exponent from bias 15 to bias 127. For 1.0, 0x3C00 shifted by 13 is 0x07800000,
    // and adding 112 << 23 gives 0x3F800000.
    o = _mm_add_epi32(o, _mm_set1_epi32((127 - 15) << 23));
    const __m128i isSpecial = _mm_cmpeq_epi32(exponent, _mm_set1_epi32(0x7C00 << 13));
    const __m128i isSmall = _mm_cmpeq_epi32(exponent, _mm_setzero_si128());
    // Infinity and NaN: the exponent field goes to all ones.
    o = _mm_add_epi32(o, _mm_and_si128(isSpecial, _mm_set1_epi32((128 - 16) << 23)));
    // Zero and subnormals: one more exponent step, then the implicit bit's
    // value taken off again in float arithmetic (exact).
    const __m128i small = _mm_add_epi32(o, _mm_set1_epi32(1 << 23));
    // 113 << 23 is 2^-14 as a float. The smallest subnormal, 0x0001, has become 2^-14 + 2^-24
    // here, so the subtraction leaves 2^-24; a zero leaves 0.
    const __m128 smallValue = _mm_sub_ps(_mm_castsi128_ps(small), _mm_castsi128_ps(_mm_set1_epi32(113 << 23)));
    o = _mm_or_si128(_mm_andnot_si128(isSmall, o), _mm_and_si128(isSmall, _mm_castps_si128(smallValue)));
    return _mm_castsi128_ps(_mm_or_si128(o, sign));
}

// A texel of a layer or transparency buffer by its LayerTexelFormat.
CUBEMAP_SOLVE_INLINE __m128 SolveReadLayerTexel(uint32_t format, const uint8_t* texels, int64_t index)
{
    // Only the texel size decides how to read: 16 bytes are four floats, which must be 16-byte
    // aligned for this load, and 8 bytes are four halves. Any other size reads as zero, so such a
    // layer adds nothing.
    const uint32_t size = GetOutputTexelSize(format);
    if (size == 16)
        return _mm_load_ps(reinterpret_cast<const float*>(texels + 16 * index));
    if (size == 8)
        return SolveHalf4ToFloat4(texels + 8 * index);
    return _mm_setzero_ps();
}

// Multiplies lane by lane and scales once at the end. Passing the same pointer twice squares the
// bytes, as the albedo does.
CUBEMAP_SOLVE_INLINE __m128 SolveBytesTimesBytes(const uint8_t* a, const uint8_t* b)
{
    const __m128 fa = _mm_setr_ps(float(a[0]), float(a[1]), float(a[2]), float(a[3]));
    const __m128 fb = _mm_setr_ps(float(b[0]), float(b[1]), float(b[2]), float(b[3]));
    return _mm_mul_ps(_mm_mul_ps(fa, fb), _mm_set1_ps(cubemap_solve::kByteProductK));
}

CUBEMAP_SOLVE_INLINE float SolveLane3(__m128 v)
{
    return _mm_cvtss_f32(_mm_shuffle_ps(v, v, _MM_SHUFFLE(3, 3, 3, 3)));
}

// Replaces the fourth lane and keeps the first three.
CUBEMAP_SOLVE_INLINE __m128 SolveSetLane3(__m128 v, float value)
{
    // (z, value, w, 0), then its low half after (x, y).
    const __m128 zValue = _mm_unpacklo_ps(_mm_movehl_ps(v, v), _mm_set_ss(value));
    return _mm_movelh_ps(v, zValue);
}

// What one solve's kernels share: the data's tables and the stage's inputs.
struct SolveWalk
{
    const CubemapSolveContext* context;
    const uint8_t* data;
    cubemap_solve::Layout layout;

    const int32_t* Words(int64_t word) const { return reinterpret_cast<const int32_t*>(data) + word; }
    const CubemapTexelRecord* Record(int32_t r) const
    {
        // Records start directly after the header words, at byte 80, which keeps them on 16-byte
        // steps from the start of the block.
        return reinterpret_cast<const CubemapTexelRecord*>(data + 4 * cubemap_solve::kHeaderWords) + r;
    }
};

// The stage after the base radiance B of record r.
template <int V>
CUBEMAP_SOLVE_INLINE void SolveShadeAndStore(const SolveWalk& walk, const CubemapTransparencyBuffer* transparency,
                               __m128* scratch, int32_t r, __m128 base)
{
    const CubemapSolveContext& c = *walk.context;
    const CubemapTexelRecord& record = *walk.Record(r);
    const int32_t n = walk.layout.faceSize;
    const int32_t log2n = walk.layout.log2FaceSize;
    const int32_t stackedRow = record.stackedRow;
    const int32_t column = record.column;
    // With n = 256, stacked row 600 is face 600 >> 8 = 2 and row 600 & 255 = 88. The data check
    // keeps stacked rows below 6n, so the face stays within 0 to 5.
    const int32_t face = stackedRow >> log2n;
    const int32_t row = stackedRow & (n - 1);
    // Albedo and emission are addressed by stacked row across all six faces, unlike the output,
    // which has a pointer per face and uses the row within it.
    const int64_t cubeIndex = int64_t(stackedRow) * n + column;

    __m128 sum = _mm_setzero_ps();
    for (uint32_t i = 0; i < c.layerCount; ++i)
    {
        const LightingBuffer* layer = c.layers[i];
        // Layers hold one texel per record, so they are indexed by r and not by cube position.
        sum = _mm_add_ps(sum, SolveReadLayerTexel(layer->texelFormat, layer->Texels(), r));
    }
    __m128 value = _mm_add_ps(base, sum);
    // Stays 1 when the variant has no albedo, so the blend weight and output alpha below need no
    // separate case.
    float a3 = 1.0f;
    if constexpr (!(V & kNoAlbedo))
    {
        const uint8_t* a = c.albedo + 4 * cubeIndex;
        // The albedo bytes are squared, and the fourth lane, the squared alpha, is kept as a3 for
        // the transparency blend and the output.
        const __m128 albedo = SolveBytesTimesBytes(a, a);
        a3 = SolveLane3(albedo);
        value = _mm_mul_ps(value, albedo);
    }
    if constexpr (!(V & kNoEmission))
    {
        const uint8_t* e = c.emission + 4 * cubeIndex;
        // The fourth byte is the multiplier of the emission texel; spreading it over the lanes
        // scales the three colours in one product.
        const uint8_t e3[4] = {e[3], e[3], e[3], e[3]};
        const __m128 emission = _mm_mul_ps(SolveBytesTimesBytes(e3, e), _mm_load_ps(c.emissionIntensity));
        // Added after the albedo product, so the surface colour does not tint the emission.
        value = _mm_add_ps(value, emission);
    }
    if constexpr (!(V & kNoTransparency))
    {
        // One index per record into the source's transparency buffer. The buffer pointer is used
        // only for an index of 0 or more.
        const int32_t t = walk.Words(walk.layout.transparencyIndexWord)[r];
        if (t >= 0)
        {
            float h = 1.0f;
            // Without the byte array h stays 1 and only the albedo alpha sets the blend. A byte of
            // 51 gives h = 0.8.
            if (c.transparencyBytes)
                h = 1.0f - float(c.transparencyBytes[r]) * cubemap_solve::kTransparencyByteC;
            const __m128 w = _mm_set1_ps(a3 * h);
            const __m128 g = SolveReadLayerTexel(transparency->Format(), transparency->Texels(), t);
            // w is the share of the surface's own value and 1 - w that of the buffer: with a3 = 1
            // and h = 0.8, the result is 0.8 of the value and 0.2 of g. A w of 0 shows the buffer
            // alone.
            value = _mm_add_ps(_mm_mul_ps(_mm_sub_ps(_mm_set1_ps(1.0f), w), g), _mm_mul_ps(w, value));
        }
    }
    __m128 out = _mm_mul_ps(value, _mm_set1_ps(c.outputScale));
    // The output scale must not reach the fourth lane, so it is overwritten after the scaling.
    // Variants with transparency write 1 even where the record has no index, since their a3 was
    // already spent in the blend.
    out = SolveSetLane3(out, (V & kNoTransparency) ? a3 : 1.0f);
    EncodeOutputTexel(out, c.encoding, column + n * row, c.faces[face], c.channelOrder);
    if constexpr (!(V & kNoMips))
    {
        // Scratch holds the first mip level of the six faces in turn. With n = 8, face 2, row 5
        // and column 3 give 2 * 16 + 2 * 4 + 1 = 41, shared by rows 4 to 5 and columns 2 to 3.
        const int32_t half = n >> 1;
        __m128& entry = scratch[int64_t(face) * half * half + (row >> 1) * half + (column >> 1)];
        // Each of the four texels adds its share as its record comes by, possibly from different
        // sources, so the entries must be zero before the first source. The sum uses the unencoded
        // value, which avoids encoding loss.
        entry = _mm_add_ps(entry, _mm_mul_ps(out, _mm_set1_ps(cubemap_solve::kMipWeightQ)));
    }
}

// The three-level walk of a source's records; the kind gives the base
// radiance of a record, the volume kind also reads each cluster's box once.
template <int V, class Kind>
void SolveWalkSource(const CubemapSolveContext* context, const Kind& kind, __m128* scratch, int32_t s)
{
    SolveWalk walk{context, static_cast<const uint8_t*>(context->cubemap->solveData), {}};
    walk.layout = cubemap_solve::ReadLayout(walk.data);
    const CubemapTransparencyBuffer* transparency = nullptr;
    // The array is read without a null test, so only variants without the transparency bit may run
    // when the context has none.
    if constexpr (!(V & kNoTransparency))
        transparency = context->transparencyBuffers[s];
    const int32_t* sources = walk.Words(walk.layout.sourceRangeWord);
    const int32_t* groups = walk.Words(walk.layout.groupRangeWord);
    const int32_t* clusters = walk.Words(walk.layout.clusterRangeWord);
    // Half-open ranges at all three levels: a source table of 0, 2, 5 gives source 1 the groups 2,
    // 3 and 4. Equal neighbours make an empty range.
    for (int32_t g = sources[s]; g < sources[s + 1]; ++g)
        for (int32_t cl = groups[g]; cl < groups[g + 1]; ++cl)
        {
            // Eight floats per cluster, the minimum corner and then the maximum.
            const float* box = reinterpret_cast<const float*>(walk.Words(walk.layout.clusterBoxWord + 8 * int64_t(cl)));
            const auto cluster = kind.Cluster(box);
            for (int32_t r = clusters[cl]; r < clusters[cl + 1]; ++r)
                SolveShadeAndStore<V>(walk, transparency, scratch, r, kind.Base(cluster, *walk.Record(r)));
        }
}

struct VolumeKind
{
    const CubemapSourceVolume* volume;
    CUBEMAP_SOLVE_INLINE const float* Cluster(const float* box) const { return box; }
    CUBEMAP_SOLVE_INLINE __m128 Base(const float* box, const CubemapTexelRecord& record) const
    {
        // The sampler takes the record as bytes and reads its first 12, which hold the position,
        // the normal and the source coordinates.
        return SampleLightVolume(volume, reinterpret_cast<const uint8_t*>(&record), box);
    }
};

// The sample position of a 16-bit fraction on an axis of the given size:
// the lower tap, its weight and the upper tap.
struct SolveTaps
{
    int32_t i0;
    int32_t i1;
    float f;
};
CUBEMAP_SOLVE_INLINE SolveTaps SolveAxisTaps(uint16_t fraction, int32_t size)
{
    // Texel centres lie at half positions. On an axis of 4 texels, a scaled fraction of 0.5 gives
    // x = 1.5, so taps 1 and 2 weigh one half each.
    float x = float(fraction) * lighting_kernels::kPositionScaleN16 * float(size) - 0.5f;
    // Left of the first centre the sample holds the first texel. It also keeps x from going
    // negative, so the truncation below acts as a floor.
    if (x < 0.0f)
        x = 0.0f;
    SolveTaps t;
    t.i0 = _mm_cvttss_si32(_mm_set_ss(x));
    t.f = x - float(t.i0);
    // Past the last centre both taps are the last texel: with size 4 and x = 3.3, i0 and i1 are
    // both 3, and the weight no longer matters. A size of 1 gives 0 for both.
    t.i1 = t.i0 + 1 < size - 1 ? t.i0 + 1 : size - 1;
    return t;
}

// Blends along x in each row, then between the rows. The texels arrive decoded, so the weights act
// on radiance and not on encoded bytes.
CUBEMAP_SOLVE_INLINE __m128 SolveBilinear(__m128 t00, __m128 t10, __m128 t01, __m128 t11, float fx, float fy)
{
    const __m128 wx1 = _mm_set1_ps(fx), wx0 = _mm_set1_ps(1.0f - fx);
    const __m128 wy1 = _mm_set1_ps(fy), wy0 = _mm_set1_ps(1.0f - fy);
    const __m128 top = _mm_add_ps(_mm_mul_ps(t00, wx0), _mm_mul_ps(t10, wx1));
    const __m128 bottom = _mm_add_ps(_mm_mul_ps(t01, wx0), _mm_mul_ps(t11, wx1));
    return _mm_add_ps(_mm_mul_ps(top, wy0), _mm_mul_ps(bottom, wy1));
}

// Sampling shared by the float and byte kinds; Decode turns the texel at a
// byte address into four floats.
template <int TexelBytes, class Decode>
CUBEMAP_SOLVE_INLINE __m128 SolveSampleTexture(const void* texels, int32_t width, int32_t height, int32_t pitch,
                                 const CubemapTexelRecord& record, const Decode& decode)
{
    const SolveTaps x = SolveAxisTaps(record.sourceU, width);
    const SolveTaps y = SolveAxisTaps(record.sourceV, height);
    const uint8_t* base = static_cast<const uint8_t*>(texels);
    // Rows are counted in texels, so the column can be added directly: row 3 at a pitch of 1024
    // bytes and 8-byte texels starts at texel 384.
    const int64_t row0 = (y.i0 * pitch) / TexelBytes;
    const int64_t row1 = (y.i1 * pitch) / TexelBytes;
    const __m128 t00 = decode(base + TexelBytes * (row0 + x.i0));
    const __m128 t10 = decode(base + TexelBytes * (row0 + x.i1));
    const __m128 t01 = decode(base + TexelBytes * (row1 + x.i0));
    const __m128 t11 = decode(base + TexelBytes * (row1 + x.i1));
    return SolveBilinear(t00, t10, t01, t11, x.f, y.f);
}

struct NoCluster
{
};

struct HalfKind
{
    FloatTextureView view;
    CUBEMAP_SOLVE_INLINE NoCluster Cluster(const float*) const { return {}; }
    CUBEMAP_SOLVE_INLINE __m128 Base(NoCluster, const CubemapTexelRecord& record) const
    {
        return SolveSampleTexture<8>(view.texels, view.width, view.height, view.rowPitch, record,
                                     [](const uint8_t* t) __attribute__((always_inline)) { return SolveHalf4ToFloat4(t); });
    }
};

template <uint32_t Encoding>
struct PackedWordKind
{
    FloatTextureView view;
    CUBEMAP_SOLVE_INLINE NoCluster Cluster(const float*) const { return {}; }
    CUBEMAP_SOLVE_INLINE __m128 Base(NoCluster, const CubemapTexelRecord& record) const
    {
        return SolveSampleTexture<4>(view.texels, view.width, view.height, view.rowPitch, record,
                                     [](const uint8_t* t) __attribute__((always_inline)) {
                                         // The format is a template argument, so the decoder
                                         // receives it as a constant. The copy makes no demand on
                                         // the texel's alignment, while the output array must be
                                         // aligned for the load.
                                         uint32_t word;
                                         std::memcpy(&word, t, 4);
                                         alignas(16) float out[4];
                                         DecodeTexel(Encoding, 0, word, 0, out);
                                         return _mm_load_ps(out);
                                     });
    }
};

// The four bytes of a byte texel in the table order (channelOrder 1), as
// multiples of B8.
struct SolveTexelBytes
{
    float b[4];
};
CUBEMAP_SOLVE_INLINE SolveTexelBytes SolveReadTexelBytes(const uint8_t* t, int32_t channelOrder)
{
    using lighting_kernels::kByteScaleB8;
    // Any order but 1 swaps the first and third bytes: 10, 20, 30, 40 is then taken as 30, 20, 10,
    // 40. The second and fourth stay in place.
    const bool table = channelOrder == 1;
    SolveTexelBytes out;
    out.b[0] = float(t[table ? 0 : 2]) * kByteScaleB8;
    out.b[1] = float(t[1]) * kByteScaleB8;
    out.b[2] = float(t[table ? 2 : 0]) * kByteScaleB8;
    out.b[3] = float(t[3]) * kByteScaleB8;
    return out;
}

struct IntensityChromaKind
{
    ByteTextureView view;
    CUBEMAP_SOLVE_INLINE NoCluster Cluster(const float*) const { return {}; }
    CUBEMAP_SOLVE_INLINE __m128 Base(NoCluster, const CubemapTexelRecord& record) const
    {
        const int32_t order = view.channelOrder;
        const float range = view.rangeScale;
        return SolveSampleTexture<4>(view.texels, view.width, view.height, view.rowPitch, record,
                                     [order, range](const uint8_t* t) __attribute__((always_inline)) {
                                         const SolveTexelBytes b = SolveReadTexelBytes(t, order);
                                         // The intensity is split over two bytes, the first coarse
                                         // and the fourth adding 1/256 of its weight, then scaled
                                         // by the reciprocal range.
                                         const float i =
                                             (b.b[0] + b.b[3] * cubemap_solve::kIntensityLowByteW) * range;
                                         // Red and blue are stored as shares of the intensity and
                                         // green is what remains, so the three sum to i. With i =
                                         // 2 and shares of 0.25 and 0.25, the result is 0.5, 1.0,
                                         // 0.5.
                                         return _mm_setr_ps(b.b[1] * i, ((1.0f - b.b[1]) - b.b[2]) * i,
                                                            b.b[2] * i, 1.0f);
                                     });
    }
};

struct RgbmKind
{
    ByteTextureView view;
    CUBEMAP_SOLVE_INLINE NoCluster Cluster(const float*) const { return {}; }
    CUBEMAP_SOLVE_INLINE __m128 Base(NoCluster, const CubemapTexelRecord& record) const
    {
        const int32_t order = view.channelOrder;
        const float range = view.rangeScale;
        return SolveSampleTexture<4>(view.texels, view.width, view.height, view.rowPitch, record,
                                     [order, range](const uint8_t* t) __attribute__((always_inline)) {
                                         const SolveTexelBytes b = SolveReadTexelBytes(t, order);
                                         // One multiplier for all three colours: a fourth value of
                                         // 0.5 with a range scale of 4 gives m = 2, turning 0.25
                                         // into 0.5. The multiplier is used up here, so the fourth
                                         // lane is set to 1.
                                         const float m = b.b[3] * range;
                                         return _mm_setr_ps(b.b[0] * m, b.b[1] * m, b.b[2] * m, 1.0f);
                                     });
    }
};

CUBEMAP_SOLVE_INLINE bool SolveTextureViewSound(const CubemapSourceTexture& t, int32_t texelBytes)
{
    // The pitch must hold a full row: 100 texels of 8 bytes need at least 800. The product is
    // 64-bit so a large width cannot wrap, and a negative pitch fails.
    return t.texels && t.width >= 1 && t.height >= 1 && int64_t(t.rowPitch) >= int64_t(t.width) * texelBytes;
}

template <int V>
void DispatchCubemapSource(const CubemapSolveContext* context, __m128* scratch, int32_t s, DispatchState* state)
{
    // A variant without mips never touches the scratch, so whatever the caller passes is dropped
    // here.
    __m128* kernelScratch = (V & kNoMips) ? nullptr : scratch;
    const CubemapSourceTexture* t = context->sourceTextures[s];
    if (!t)
    {
        const CubemapSourceVolume* v = context->sourceVolumes ? context->sourceVolumes[s] : nullptr;
        // A source with neither texture nor volume is simply skipped and is not counted as
        // damaged.
        if (!v)
            return;
        if (!v->cells || v->sizeX < 1 || v->sizeY < 1 || v->sizeZ < 1)
        {
            // Counted rather than reported here, so the caller can go on with the other sources.
            ++state->damagedSources;
            return;
        }
        SolveWalkSource<V>(context, VolumeKind{v}, kernelScratch, s);
        return;
    }
    switch (t->encoding)
    {
    case 0:
    case 4:
    case 5:
    {
        // Encoding 0 has four halves per texel, 4 and 5 one 32-bit word; the pitch test depends on
        // it.
        if (!SolveTextureViewSound(*t, t->encoding == 0 ? 8 : 4))
        {
            ++state->damagedSources;
            return;
        }
        const FloatTextureView view{t->texels, t->width, t->height, t->rowPitch};
        if (t->encoding == 0)
            SolveWalkSource<V>(context, HalfKind{view}, kernelScratch, s);
        else if (t->encoding == 4)
            SolveWalkSource<V>(context, PackedWordKind<4>{view}, kernelScratch, s);
        else
            SolveWalkSource<V>(context, PackedWordKind<5>{view}, kernelScratch, s);
        return;
    }
    case 2:
    case 6:
    {
        // A finite scale minus itself is 0, while infinity or NaN gives NaN, which the negated
        // comparison below catches. An infinite range gives a scale of 0, which has its own test.
        const float rangeScale = 1.0f / t->decodeRange;
        // A zero, infinite or NaN range would turn every texel into NaN or 0.
        if (!SolveTextureViewSound(*t, 4) || !(rangeScale - rangeScale == 0.0f) || rangeScale == 0.0f)
        {
            ++state->damagedSources;
            return;
        }
        const ByteTextureView view{t->texels, t->width, t->height, t->rowPitch, t->channelOrder, rangeScale};
        if (t->encoding == 2)
            SolveWalkSource<V>(context, IntensityChromaKind{view}, kernelScratch, s);
        else
            SolveWalkSource<V>(context, RgbmKind{view}, kernelScratch, s);
        return;
    }
    // Other encodings have no kernel; the source is left out without being counted.
    default:
        return;
    }
}
#undef CUBEMAP_SOLVE_INLINE
} // namespace

// The position must equal the template argument, because the index is the sum of the variant bits:
// 12 is 8 + 4, no mips and no albedo, which still reads emission and transparency.
const Dispatcher kDispatchers[16] = {
    DispatchCubemapSource<0>,  DispatchCubemapSource<1>,  DispatchCubemapSource<2>,  DispatchCubemapSource<3>,
    DispatchCubemapSource<4>,  DispatchCubemapSource<5>,  DispatchCubemapSource<6>,  DispatchCubemapSource<7>,
    DispatchCubemapSource<8>,  DispatchCubemapSource<9>,  DispatchCubemapSource<10>, DispatchCubemapSource<11>,
    DispatchCubemapSource<12>, DispatchCubemapSource<13>, DispatchCubemapSource<14>, DispatchCubemapSource<15>,
};
} // namespace cubemap_solve_kernels
