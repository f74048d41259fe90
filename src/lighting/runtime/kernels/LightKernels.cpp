/*
 * Adds the light of pyramid, frustum, point, spot and directional lights to blocks of four
 * samples. Each kind has an evaluation that gives one amount per lane, and a driver loop
 * multiplies the amounts by the light's colour and adds them to the block. AccumulateFour keeps
 * four separate colours, while AccumulateMerged averages the lanes into a single probe colour. The
 * colours are added to and never reset here, so the caller has to clear them before the first
 * kernel runs.
 */
#include "lighting/runtime/kernels/LightKernels.h"

#include "lighting/runtime/kernels/LightCullVectors.h"
#include "lighting/runtime/kernels/LightKernelConstants.h"

#include <emmintrin.h>

namespace light_kernel_detail
{

inline __m128 Splat(float value)
{
    return _mm_set1_ps(value);
}

inline __m128 Lane(const LightVector& v, int lane)
{
    return _mm_set1_ps(v.v[lane]);
}

// Lane i set where bit i of the four bits is.
inline __m128 BitsToLanes(uint32_t bits)
{
    // _mm_set_epi32 names lane 3 first, so lane 0 tests bit 0. Bits 0101 set lanes 0 and 2.
    const __m128i lanes = _mm_set_epi32(8, 4, 2, 1);
    return _mm_castsi128_ps(_mm_cmpeq_epi32(_mm_and_si128(_mm_set1_epi32(int(bits)), lanes), lanes));
}

// Window addressing: the 16-bit little-endian value at byte (g AND mask) / 8,
// shifted right by g mod 8.
inline uint32_t WindowBits(const void* data, uint32_t mask, uint32_t g)
{
    // Here g counts single samples and may start anywhere. For g = 13 under a mask that keeps it
    // whole, the offset is byte 1 and the shift 5, so the result is bits 13 to 16, which cross
    // into byte 2. That is why two bytes are joined, and the second is read even when the shift
    // does not need it, so the data must extend one byte past the last selectable offset.
    const auto* bytes = static_cast<const uint8_t*>(data);
    const uint32_t offset = (g & mask) >> 3;
    const uint32_t window = uint32_t(bytes[offset]) | (uint32_t(bytes[offset + 1]) << 8);
    return (window >> (g & 7)) & 0xF;
}

// Nibble addressing: the byte at (g AND mask) / 2, its high nibble for odd g.
inline uint32_t NibbleBits(const void* data, uint32_t mask, uint32_t g)
{
    // Here g counts groups of four samples. For g = 5 under a mask that keeps it whole, byte 2 is
    // read and its high nibble returned.
    const auto* bytes = static_cast<const uint8_t*>(data);
    return (uint32_t(bytes[(g & mask) >> 1]) >> ((g & 1) * 4)) & 0xF;
}

// A cone coordinate clamped to [0, u_max] and truncated; a NaN reads entry 0.
inline __m128i ConeIndex(__m128 u)
{
    // The operand order matters: _mm_max_ps returns its second operand when the first is NaN, so
    // zero has to come second. The upper clamp keeps the index at 32 or below.
    return _mm_cvttps_epi32(_mm_min_ps(_mm_max_ps(u, _mm_setzero_ps()), Splat(kConeUMax)));
}

// SSE2 has no indexed load, so the indices are stored and looked up one by one. The lane picks one
// of the curves kept side by side in a table, such as 0 and 1 for a pyramid's two angles.
inline __m128 ConeEntries(const LightConeTable& cone, __m128i index, int lane)
{
    alignas(16) int32_t i[4];
    _mm_store_si128(reinterpret_cast<__m128i*>(i), index);
    return _mm_set_ps(cone.entries[i[3]].v[lane], cone.entries[i[2]].v[lane], cone.entries[i[1]].v[lane],
                      cone.entries[i[0]].v[lane]);
}

// The lanes of one block: positions and directions, structure of arrays.
struct Lanes
{
    __m128 px, py, pz, nx, ny, nz;
};

// Serves both SampleBlock4 and ProbeBlock, which name their lane pointers alike.
template <class Block>
inline Lanes LoadLanes(const Block& block)
{
    return Lanes{LoadLight(*block.positionX),  LoadLight(*block.positionY),  LoadLight(*block.positionZ),
                 LoadLight(*block.directionX), LoadLight(*block.directionY), LoadLight(*block.directionZ)};
}

// The common steps of a positional light: L = p - position, its reciprocal
// length r, the distance and the cosine factor; valid is clear for a sample at
// the light's position, whose L has no direction.
struct Positional
{
    __m128 lx, ly, lz, r, distance, cosine, valid;
};

inline Positional PositionalTerms(const Lanes& s, const LightVector& position)
{
    Positional t;
    t.lx = _mm_sub_ps(s.px, Lane(position, 0));
    t.ly = _mm_sub_ps(s.py, Lane(position, 1));
    t.lz = _mm_sub_ps(s.pz, Lane(position, 2));
    const __m128 d2 = _mm_add_ps(_mm_add_ps(_mm_mul_ps(t.lx, t.lx), _mm_mul_ps(t.ly, t.ly)), _mm_mul_ps(t.lz, t.lz));
    // For d2 = 0 the reciprocal estimate is infinite and its Newton step gives NaN. The clear lane
    // here lets Amounts drop that result.
    t.valid = _mm_cmpgt_ps(d2, _mm_setzero_ps());
    t.r = ReciprocalSqrtLanes(d2);
    // Multiplying d2 by its reciprocal root gives the length without a square root: for d2 = 25, r
    // is 0.2 and the distance 5.
    t.distance = _mm_mul_ps(t.r, d2);
    const __m128 nl = _mm_add_ps(_mm_add_ps(_mm_mul_ps(s.nx, t.lx), _mm_mul_ps(s.ny, t.ly)), _mm_mul_ps(s.nz, t.lz));
    // L runs from the light to the sample, so the cosine is positive where the sample's direction
    // points away from the light. The opposite case is clamped to 0 so that it cannot subtract
    // light.
    t.cosine = _mm_max_ps(_mm_mul_ps(nl, t.r), _mm_setzero_ps());
    return t;
}

inline __m128 VisibleLanes(const LightVisibilityMask& visibility, uint32_t g, bool window)
{
    // A zero mask means that there is no occlusion data: every lane counts as visible and the data
    // pointer is not read.
    if (visibility.mask == 0)
        return _mm_castsi128_ps(_mm_set1_epi32(-1));
    return BitsToLanes(window ? WindowBits(visibility.data, visibility.mask, g)
                              : NibbleBits(visibility.data, visibility.mask, g));
}

// Spreads the amounts over the four colours: amount i scales the light's colour for sample i
// alone.
inline void AddFour(SampleBlock4& block, __m128 amounts, const LightVector& colour)
{
    alignas(16) float a[4];
    _mm_store_ps(a, amounts);
    const __m128 c = LoadLight(colour);
    for (int i = 0; i < 4; ++i)
        _mm_store_ps(block.colour[i].v, _mm_add_ps(LoadLight(block.colour[i]), _mm_mul_ps(_mm_set1_ps(a[i]), c)));
}

// Amounts of 1, 1, 0, 0 add half of the light's colour to the block.
inline void AddMerged(ProbeBlock& block, __m128 amounts, const LightVector& colour)
{
    const __m128 sum = SumLanes(_mm_mul_ps(amounts, _mm_load_ps(kMergedLaneWeights)));
    _mm_store_ps(block.colour.v, _mm_add_ps(LoadLight(block.colour), _mm_mul_ps(sum, LoadLight(colour))));
}

// a_i = c_i * k_i * f_i where lane i is visible (and has a direction), else 0.
inline __m128 Amounts(__m128 cosine, __m128 kindFactor, __m128 falloff, __m128 visible)
{
    // Masking by AND clears the bits outright. Multiplying by a zero factor would let a NaN from
    // an invalid lane through into the colour.
    return _mm_and_ps(_mm_mul_ps(_mm_mul_ps(cosine, kindFactor), falloff), visible);
}

// The cast is unchecked, so Light must be the type that belongs to the given kind.
template <class Light>
inline const Light& LightAt(const LightingRuntime::LightList& lights, uint32_t kind, uint32_t i)
{
    return *reinterpret_cast<const Light*>(lights.kinds[kind].records[i]);
}

template <class Block>
__m128 PointAmounts(const PointLight& light, const Lanes& s, const Block& block, bool window)
{
    const Positional t = PositionalTerms(s, light.position);
    const __m128 f = SampleFalloffTable(light.falloff, LoadLight(light.innerDistance), t.distance);
    const __m128 visible = _mm_and_ps(t.valid, VisibleLanes(light.visibility, *block.visibilityIndex, window));
    return Amounts(t.cosine, Splat(1.0f), f, visible);
}

template <class Block>
__m128 SpotAmounts(const SpotLight& light, const Lanes& s, const Block& block, bool window)
{
    const Positional t = PositionalTerms(s, light.position);
    const __m128 f = SampleFalloffTable(light.falloff, LoadLight(light.innerDistance), t.distance);
    // Scaling the axis beforehand makes the dot product with L, times r, come out directly as the
    // scaled cosine.
    const __m128 scaled = _mm_mul_ps(LoadLight(light.axis), LoadLight(light.coneIndexScale));
    alignas(16) float a[4];
    _mm_store_ps(a, scaled);
    const __m128 along = _mm_add_ps(_mm_add_ps(_mm_mul_ps(Splat(a[0]), t.lx), _mm_mul_ps(Splat(a[1]), t.ly)),
                                    _mm_mul_ps(Splat(a[2]), t.lz));
    // The cosine to the axis, scaled and shifted into table units. With a scale of 64 and an
    // offset of -32, for instance, a cosine of 0.75 reads entry 16, and a cosine below 0.5 clamps
    // to entry 0.
    const __m128 u = _mm_add_ps(_mm_mul_ps(along, t.r), Lane(light.coneIndexOffset, 0));
    const __m128 k = ConeEntries(light.cone, ConeIndex(u), 0);
    const __m128 visible = _mm_and_ps(t.valid, VisibleLanes(light.visibility, *block.visibilityIndex, window));
    return Amounts(t.cosine, k, f, visible);
}

// The shape comes from the clip rows instead of a cone table, so a sample is either fully inside
// or gets nothing.
template <class Block>
__m128 FrustumAmounts(const FrustumLight& light, const Lanes& s, const Block& block, bool window)
{
    const Positional t = PositionalTerms(s, light.position);
    // Clip coordinates of the four samples: c_i = R_i . (p, 1).
    __m128 c[4];
    for (int i = 0; i < 4; ++i)
    {
        const LightVector& row = light.clipRows[i];
        c[i] = _mm_add_ps(_mm_add_ps(_mm_mul_ps(Lane(row, 0), s.px), _mm_mul_ps(Lane(row, 1), s.py)),
                          _mm_add_ps(_mm_mul_ps(Lane(row, 2), s.pz), Lane(row, 3)));
    }
    // Negative zero has just the sign bit set, so and-not with it gives the absolute value.
    const __m128 sign = _mm_set1_ps(-0.0f);
    // The strict tests also reject samples behind the light, whose c3 is negative and so below any
    // absolute value. With c3 = 4, c0 = -3 passes and c0 = -5 fails.
    const __m128 inside =
        _mm_and_ps(_mm_and_ps(_mm_cmplt_ps(_mm_andnot_ps(sign, c[0]), c[3]), _mm_cmplt_ps(_mm_andnot_ps(sign, c[1]), c[3])),
                   _mm_cmplt_ps(_mm_andnot_ps(sign, c[2]), c[3]));
    const __m128 along = _mm_add_ps(_mm_add_ps(_mm_mul_ps(Lane(light.axis, 0), t.lx), _mm_mul_ps(Lane(light.axis, 1), t.ly)),
                                    _mm_mul_ps(Lane(light.axis, 2), t.lz));
    // Falloff follows the depth along the axis rather than the straight distance used by the other
    // positional kinds. For L = (3, 0, 4) and an axis along z it is sampled at 4, not 5.
    const __m128 f = SampleFalloffTable(light.falloff, LoadLight(light.innerDistance), _mm_andnot_ps(sign, along));
    const __m128 visible = _mm_and_ps(_mm_and_ps(t.valid, inside),
                                      VisibleLanes(light.visibility, *block.visibilityIndex, window));
    return Amounts(t.cosine, Splat(1.0f), f, visible);
}

// The cone coordinate of L with its component along side removed.
inline __m128 PyramidConeCoordinate(const PyramidLight& light, const Positional& t, const LightVector& side, int lane)
{
    const __m128 sx = Lane(side, 0), sy = Lane(side, 1), sz = Lane(side, 2);
    // Subtracting the part along side projects L onto the plane at right angles to it. This needs
    // side to be of unit length, or some of that part would remain.
    const __m128 along = _mm_add_ps(_mm_add_ps(_mm_mul_ps(sx, t.lx), _mm_mul_ps(sy, t.ly)), _mm_mul_ps(sz, t.lz));
    const __m128 qx = _mm_sub_ps(t.lx, _mm_mul_ps(sx, along));
    const __m128 qy = _mm_sub_ps(t.ly, _mm_mul_ps(sy, along));
    const __m128 qz = _mm_sub_ps(t.lz, _mm_mul_ps(sz, along));
    const __m128 q2 = _mm_add_ps(_mm_add_ps(_mm_mul_ps(qx, qx), _mm_mul_ps(qy, qy)), _mm_mul_ps(qz, qz));
    const __m128 scale = Lane(light.coneIndexScale, lane);
    const __m128 axial = _mm_add_ps(_mm_add_ps(_mm_mul_ps(Lane(light.axis, 0), qx), _mm_mul_ps(Lane(light.axis, 1), qy)),
                                    _mm_mul_ps(Lane(light.axis, 2), qz));
    // If L runs exactly along side, nothing is left after the projection and the reciprocal root
    // is NaN. ConeIndex turns that into entry 0.
    return _mm_add_ps(_mm_mul_ps(_mm_mul_ps(scale, axial), ReciprocalSqrtLanes(q2)), Lane(light.coneIndexOffset, lane));
}

template <class Block>
__m128 PyramidAmounts(const PyramidLight& light, const Lanes& s, const Block& block, bool window)
{
    const Positional t = PositionalTerms(s, light.position);
    const __m128 f = SampleFalloffTable(light.falloff, LoadLight(light.innerDistance), t.distance);
    // Removing sideU leaves the angle in the plane of sideV and the axis, which is angle A in lane
    // 0. Removing sideV leaves angle B in lane 1. The product of the two fades the light towards
    // all four sides.
    const __m128 kA = ConeEntries(light.cone, ConeIndex(PyramidConeCoordinate(light, t, light.sideU, 0)), 0);
    const __m128 kB = ConeEntries(light.cone, ConeIndex(PyramidConeCoordinate(light, t, light.sideV, 1)), 1);
    const __m128 visible = _mm_and_ps(t.valid, VisibleLanes(light.visibility, *block.visibilityIndex, window));
    return Amounts(t.cosine, _mm_mul_ps(kA, kB), f, visible);
}

inline __m128 DirectionalCosine(const DirectionalLight& light, const Lanes& s)
{
    const __m128 dn = _mm_add_ps(_mm_add_ps(_mm_mul_ps(Lane(light.direction, 0), s.nx), _mm_mul_ps(Lane(light.direction, 1), s.ny)),
                                 _mm_mul_ps(Lane(light.direction, 2), s.nz));
    return _mm_max_ps(dn, _mm_setzero_ps());
}

template <class Light, class Evaluate>
void AccumulateFour(const LightingRuntime::LightList& lights, uint32_t kind, SampleBlock4& block, Evaluate evaluate)
{
    const uint32_t count = lights.kinds[kind].count;
    // An empty kind returns before the lanes are loaded, so calling the kernels for kinds without
    // lights costs little.
    if (count == 0)
        return;
    // Loaded once ahead of the loop, since the lights change nothing but the block's colours.
    const Lanes s = LoadLanes(block);
    for (uint32_t i = 0; i < count; ++i)
    {
        const Light& light = LightAt<Light>(lights, kind, i);
        AddFour(block, evaluate(light, s), light.colour);
    }
}

template <class Light, class Evaluate>
void AccumulateMerged(const LightingRuntime::LightList& lights, uint32_t kind, ProbeBlock& block, Evaluate evaluate)
{
    const uint32_t count = lights.kinds[kind].count;
    if (count == 0)
        return;
    const Lanes s = LoadLanes(block);
    for (uint32_t i = 0; i < count; ++i)
    {
        const Light& light = LightAt<Light>(lights, kind, i);
        AddMerged(block, evaluate(light, s), light.colour);
    }
}

} // namespace light_kernel_detail

using namespace light_kernel_detail;

// Looks up the falloff for four distances at once, through a coordinate t that is large near the
// light and small far away, so the table is finest close to the light.
__m128 SampleFalloffTable(const FalloffTable& table, __m128 innerDistance, __m128 distance)
{
    const __m128 zero = _mm_setzero_ps();
    // Entry 17 is no curve segment but holds the factor from distance to x, per lane. Distances
    // inside the inner distance clamp to x = 0.
    const __m128 x = _mm_mul_ps(_mm_max_ps(_mm_sub_ps(distance, innerDistance), zero), LoadLight(table.entries[17]));
    const __m128 t0 = _mm_mul_ps(Splat(kFalloffS1), _mm_rcp_ps(_mm_add_ps(_mm_mul_ps(x, x), Splat(kFalloffS0))));
    // At x = 0, t is 1 / (1/16) = 16, and at x = 1 about 0.94, which falls in entry 0. The
    // reciprocal is an estimate that may land slightly above 16, and the upper clamp keeps the
    // index from reaching the scale in entry 17.
    const __m128 t = _mm_min_ps(_mm_max_ps(t0, zero), Splat(kFalloffTMax));
    const __m128i index = _mm_cvttps_epi32(t);
    alignas(16) int32_t i[4];
    _mm_store_si128(reinterpret_cast<__m128i*>(i), index);
    const __m128 a = _mm_set_ps(table.entries[i[3]].v[0], table.entries[i[2]].v[0], table.entries[i[1]].v[0],
                                table.entries[i[0]].v[0]);
    const __m128 b = _mm_set_ps(table.entries[i[3]].v[1], table.entries[i[2]].v[1], table.entries[i[1]].v[1],
                                table.entries[i[0]].v[1]);
    // Lanes 0 and 1 of an entry are the values at the two ends of its segment. For t = 2.25 the
    // result lies a quarter of the way from lane 0 to lane 1 of entry 2.
    return _mm_add_ps(a, _mm_mul_ps(_mm_sub_ps(b, a), _mm_sub_ps(t, _mm_cvtepi32_ps(index))));
}

// Scales x, y and z to unit length and hands lane 3 back as it came. The three must not all be
// zero, since the reciprocal length would then be NaN.
__m128 LightingRuntime::NormalizeXyz(__m128 v)
{
    const __m128 xyz = _mm_castsi128_ps(_mm_set_epi32(0, -1, -1, -1));
    const __m128 masked = _mm_and_ps(v, xyz);
    const __m128 scaled = _mm_mul_ps(v, ReciprocalSqrtLanes(DotLanes(masked, masked)));
    return SelectLanes(xyz, scaled, v);
}

// The four-sample kernels pass true for window addressing, as their visibility index is a sample
// number that need not be a multiple of four.
void AccumulateSpotLights4(const LightingRuntime::LightList& lights, SampleBlock4& block)
{
    AccumulateFour<SpotLight>(lights, kLightKindSpot, block,
                              [&](const SpotLight& l, const Lanes& s) { return SpotAmounts(l, s, block, true); });
}

// The merged kernels pass false: their visibility index picks a whole nibble, one bit for each of
// the four lanes.
void AccumulateSpotLights(const LightingRuntime::LightList& lights, ProbeBlock& block)
{
    AccumulateMerged<SpotLight>(lights, kLightKindSpot, block,
                                [&](const SpotLight& l, const Lanes& s) { return SpotAmounts(l, s, block, false); });
}

void AccumulatePointLights4(const LightingRuntime::LightList& lights, SampleBlock4& block)
{
    AccumulateFour<PointLight>(lights, kLightKindPoint, block,
                               [&](const PointLight& l, const Lanes& s) { return PointAmounts(l, s, block, true); });
}

void AccumulatePointLights(const LightingRuntime::LightList& lights, ProbeBlock& block)
{
    AccumulateMerged<PointLight>(lights, kLightKindPoint, block,
                                 [&](const PointLight& l, const Lanes& s) { return PointAmounts(l, s, block, false); });
}

void AccumulateFrustumLights4(const LightingRuntime::LightList& lights, SampleBlock4& block)
{
    AccumulateFour<FrustumLight>(lights, kLightKindFrustum, block, [&](const FrustumLight& l, const Lanes& s) {
        return FrustumAmounts(l, s, block, true);
    });
}

void AccumulateFrustumLights(const LightingRuntime::LightList& lights, ProbeBlock& block)
{
    AccumulateMerged<FrustumLight>(lights, kLightKindFrustum, block, [&](const FrustumLight& l, const Lanes& s) {
        return FrustumAmounts(l, s, block, false);
    });
}

void AccumulatePyramidLights4(const LightingRuntime::LightList& lights, SampleBlock4& block)
{
    AccumulateFour<PyramidLight>(lights, kLightKindPyramid, block, [&](const PyramidLight& l, const Lanes& s) {
        return PyramidAmounts(l, s, block, true);
    });
}

void AccumulatePyramidLights(const LightingRuntime::LightList& lights, ProbeBlock& block)
{
    AccumulateMerged<PyramidLight>(lights, kLightKindPyramid, block, [&](const PyramidLight& l, const Lanes& s) {
        return PyramidAmounts(l, s, block, false);
    });
}

void AccumulateDirectionalLights4(const LightingRuntime::LightList& lights, SampleBlock4& block)
{
    AccumulateFour<DirectionalLight>(lights, kLightKindDirectional, block, [&](const DirectionalLight& l, const Lanes& s) {
        const __m128 c = DirectionalCosine(l, s);
        // Without a mask the light has no shadow data, and the plain cosine is the amount.
        if (l.mask == 0)
            return c;
        const uint32_t g = *block.visibilityIndex;
        if (l.mode == 0)
            return _mm_and_ps(c, BitsToLanes(NibbleBits(l.data, l.mask, g)));
        // Outside mode 0 the data holds one shading byte per sample, read straight from byte g
        // without applying the mask, so four bytes from there must be readable.
        const auto* bytes = static_cast<const uint8_t*>(l.data) + g;
        const __m128 shading = _mm_set_ps(float(bytes[3]), float(bytes[2]), float(bytes[1]), float(bytes[0]));
        // Shading is gradual here instead of on or off: byte 255 keeps the full cosine and byte 51
        // a fifth of it.
        return _mm_mul_ps(c, _mm_mul_ps(shading, Splat(kDirectionalByteScale)));
    });
}

void AccumulateDirectionalLights(const LightingRuntime::LightList& lights, ProbeBlock& block)
{
    AccumulateMerged<DirectionalLight>(lights, kLightKindDirectional, block, [&](const DirectionalLight& l, const Lanes& s) {
        const __m128 c = DirectionalCosine(l, s);
        if (l.mask == 0)
            return c;
        if (l.mode == 0)
            return _mm_and_ps(c, BitsToLanes(NibbleBits(l.data, l.mask, *block.visibilityIndex)));
        // One byte shades the whole merged block, and it is found through byteIndex, not through
        // the visibilityIndex that the nibble case uses.
        const float shading = float(static_cast<const uint8_t*>(l.data)[*block.byteIndex]) * kDirectionalByteScale;
        return _mm_mul_ps(c, Splat(shading));
    });
}
