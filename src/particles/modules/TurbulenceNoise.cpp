/*
 * Computes curl noise for particles four at a time and adds it to their animated velocities. A job
 * enters through the kernel that SelectTurbulenceKernel picked for the dimension and the axis
 * mode; the kernel reads the module's settings once, then for each group evaluates the strength
 * curves, samples the field and optionally remaps it. The field is built in layers: lattice noise
 * with analytic derivatives, a weighted sum of octaves, and a curl of three such sums. Jobs share
 * the module and the permutation table for reading and write just their own particle range, so the
 * module must not change while they run.
 */
#include "particles/modules/TurbulenceNoise.h"

#include "particles/lanes/Random4.h"
#include "particles/modules/CurveLaneCaches.h"
#include "particles/modules/RandomValues.h"
#include "particles/modules/TurbulenceModule.h"
#include "particles/store/ParticleArrays.h"

#include <array>

namespace
{

// A fixed shuffle of 0..period-1, written twice over.
constexpr std::array<int32_t, 2 * kTurbulenceNoisePeriod> MakePermutation()
{
    std::array<int32_t, 2 * kTurbulenceNoisePeriod> p{};
    for (int32_t i = 0; i < kTurbulenceNoisePeriod; ++i)
        p[size_t(i)] = i;
    // The start value must not be zero, as the xorshift below would then yield zero forever.
    // Another value gives another table and so changes the look of every field.
    uint32_t state = 0x2545F491u;
    for (int32_t i = kTurbulenceNoisePeriod - 1; i > 0; --i)
    {
        state ^= state << 13;
        state ^= state >> 17;
        state ^= state << 5;
        // j lies in 0..i, so each pass swaps the last open entry with one not yet fixed. Swapping
        // keeps every number present exactly once.
        const int32_t j = int32_t(state % uint32_t(i + 1));
        const int32_t t = p[size_t(i)];
        p[size_t(i)] = p[size_t(j)];
        p[size_t(j)] = t;
    }
    // The second copy spares a wrap in chained lookups: a table value plus a masked cell plus one
    // is at most 2 × period - 1, the last entry.
    for (int32_t i = 0; i < kTurbulenceNoisePeriod; ++i)
        p[size_t(i + kTurbulenceNoisePeriod)] = p[size_t(i)];
    return p;
}

// Built at compile time, so the jobs can read it without locks or any start-up order.
constexpr std::array<int32_t, 2 * kTurbulenceNoisePeriod> kPermutation = MakePermutation();

constexpr float kGradient1[2] = {1.0f, -1.0f};
// One over the square root of two gives the diagonal gradients length 1, like the four along the
// axes.
constexpr float kDiagonal = 0.70710678f;
constexpr float kGradient2[8][2] = {{1, 0},           {-1, 0},         {0, 1},          {0, -1},
                                    {kDiagonal, kDiagonal}, {-kDiagonal, kDiagonal}, {kDiagonal, -kDiagonal},
                                    {-kDiagonal, -kDiagonal}};
// The sixteen gradients of three dimensions, the twelve cube edges and four
// of them again: for h below 8 the x axis and y (h below 4) or z, for h from
// 8 the y axis and x (h 12 and 14) or z; bit 0 negates the first, bit 1 the
// second. Selected in four lanes at once with masks (Gradient3Of).
struct Gradient4
{
    __m128 x, y, z;
};

// Worked for h = 5: bit 0 is set, so first is -1, and bit 1 is clear, so second is 1. h is below 8
// but not below 4, so the result is (-1, 0, 1). For h = 14 it is (-1, 1, 0).
Gradient4 Gradient3Of(__m128i h)
{
    const __m128 one = _mm_set1_ps(1.0f);
    // Shifting the bit up to the float's sign position and or-ing it with 1.0 gives 1 or -1
    // without a branch. The second sign starts one bit higher and so shifts by 30.
    const __m128 first = _mm_or_ps(one, _mm_castsi128_ps(_mm_slli_epi32(_mm_and_si128(h, _mm_set1_epi32(1)), 31)));
    const __m128 second = _mm_or_ps(one, _mm_castsi128_ps(_mm_slli_epi32(_mm_and_si128(h, _mm_set1_epi32(2)), 30)));
    const __m128 below8 = _mm_castsi128_ps(_mm_cmplt_epi32(h, _mm_set1_epi32(8)));
    const __m128 below4 = _mm_castsi128_ps(_mm_cmplt_epi32(h, _mm_set1_epi32(4)));
    // Setting bit 1 makes 12 and 14 both compare equal to 14, and no other h from 0 to 15 does.
    const __m128 secondIsX =
        _mm_castsi128_ps(_mm_cmpeq_epi32(_mm_or_si128(h, _mm_set1_epi32(2)), _mm_set1_epi32(14)));
    Gradient4 g;
    // The two masks in each sum never overlap, so adding acts as a select: at most one term is not
    // zero.
    g.x = _mm_add_ps(_mm_and_ps(below8, first), _mm_and_ps(secondIsX, second));
    g.y = _mm_add_ps(_mm_andnot_ps(below8, first), _mm_and_ps(below4, second));
    g.z = _mm_andnot_ps(_mm_or_ps(below4, secondIsX), second);
    return g;
}

// The lattice cell of each lane (round to nearest, one less where that lies
// above p) already masked to the period, and the fraction. The conversion
// gives a defined value for huge and NaN lanes, and the mask keeps every
// table read inside the table whatever the position.
struct Lattice4
{
    // Kept as plain integers because the permutation table is read lane by lane.
    alignas(16) int32_t cell[4];
    __m128 fraction;
};

// A floor made from rounding: 2.7 rounds to 3, which lies above it, and the all-ones mask counts
// as -1, giving cell 2 and fraction 0.7. For -0.25 the cell is -1 and the fraction 0.75.
Lattice4 LatticeOf(__m128 p)
{
    const __m128i rounded = _mm_cvtps_epi32(p);
    const __m128 above = _mm_cmplt_ps(p, _mm_cvtepi32_ps(rounded));
    const __m128i cell = _mm_add_epi32(rounded, _mm_castps_si128(above));
    Lattice4 l;
    // Taken from the cell before masking; the masked cell would give a wrong fraction outside the
    // first period.
    l.fraction = _mm_sub_ps(p, _mm_cvtepi32_ps(cell));
    _mm_store_si128(reinterpret_cast<__m128i*>(l.cell), _mm_and_si128(cell, _mm_set1_epi32(kTurbulenceNoiseMask)));
    return l;
}

// The quintic 6f^5 - 15f^4 + 10f^3, which maps 0.5 to 0.5. Its first and second derivatives vanish
// at 0 and 1, so the noise and the derivatives returned with it join smoothly from cell to cell.
__m128 Fade(__m128 f)
{
    const __m128 inner =
        _mm_add_ps(_mm_mul_ps(_mm_sub_ps(_mm_mul_ps(_mm_set1_ps(6.0f), f), _mm_set1_ps(15.0f)), f), _mm_set1_ps(10.0f));
    return _mm_mul_ps(inner, _mm_mul_ps(_mm_mul_ps(f, f), f));
}

// The exact derivative of Fade, 30 f² (f - 1)², which is 1.875 at 0.5. The two must change
// together, or the curl no longer matches the noise.
__m128 FadeDerivative(__m128 f)
{
    const __m128 g = _mm_sub_ps(f, _mm_set1_ps(1.0f));
    return _mm_mul_ps(_mm_set1_ps(30.0f), _mm_mul_ps(_mm_mul_ps(f, f), _mm_mul_ps(g, g)));
}

// The coefficients of a blend of corner values.
template <int N> struct BlendTerms
{
    __m128 k[N];
    __m128& operator[](int i) { return k[i]; }
    const __m128& operator[](int i) const { return k[i]; }
};

__m128 Mul(__m128 a, __m128 b)
{
    return _mm_mul_ps(a, b);
}
__m128 Add(__m128 a, __m128 b)
{
    return _mm_add_ps(a, b);
}
__m128 Sub(__m128 a, __m128 b)
{
    return _mm_sub_ps(a, b);
}

// Unscaled noise of the lattice point p (frequency already applied): value
// and derivatives with respect to p's first two coordinates.
NoiseSample4 Noise1(const __m128* p)
{
    const Lattice4 l = LatticeOf(p[0]);
    alignas(16) float g0[4], g1[4];
    for (int lane = 0; lane < 4; ++lane)
    {
        const int32_t i = l.cell[lane];
        g0[lane] = kGradient1[kPermutation[size_t(i)] & 1];
        // In the last cell i + 1 reads the first entry of the second copy, which equals entry 0,
        // so the noise repeats without a seam.
        g1[lane] = kGradient1[kPermutation[size_t(i + 1)] & 1];
    }
    const __m128 f = l.fraction, a = _mm_load_ps(g0), b = _mm_load_ps(g1);
    // Each corner contributes its slope times the distance to it, so the noise is zero at the
    // lattice points themselves.
    const __m128 n0 = Mul(a, f), n1 = Mul(b, Sub(f, _mm_set1_ps(1.0f)));
    const __m128 w = Fade(f), dw = FadeDerivative(f);
    const __m128 diff = Sub(n1, n0);
    // The derivative follows the product rule: the blended slopes plus the fade's own change times
    // the difference. With slopes 1 and -1 at f = 0.5 the value is 0.5 and the derivative 0, the
    // top of the bump. There is no second coordinate, so its derivative is zero.
    return {Add(n0, Mul(w, diff)), Add(Add(a, Mul(w, Sub(b, a))), Mul(dw, diff)), _mm_setzero_ps()};
}

NoiseSample4 Noise2(const __m128* p)
{
    const Lattice4 lx = LatticeOf(p[0]), ly = LatticeOf(p[1]);
    // Corners 00, 10, 01, 11 (x bit first).
    alignas(16) float gx[4][4], gy[4][4];
    for (int lane = 0; lane < 4; ++lane)
    {
        const int32_t i = lx.cell[lane], j = ly.cell[lane];
        for (int a = 0; a < 2; ++a)
        {
            const int32_t row = kPermutation[size_t(i + a)];
            for (int b = 0; b < 2; ++b)
            {
                // The x lookup feeds the y lookup, so each corner's gradient depends on both
                // coordinates. Neighbouring cells compute the same hash for a corner they share,
                // which keeps the field continuous.
                const int32_t h = kPermutation[size_t(row + j + b)] & 7;
                gx[a + 2 * b][lane] = kGradient2[h][0];
                gy[a + 2 * b][lane] = kGradient2[h][1];
            }
        }
    }
    const __m128 fx = lx.fraction, fy = ly.fraction, one = _mm_set1_ps(1.0f);
    const __m128 ox[2] = {fx, Sub(fx, one)}, oy[2] = {fy, Sub(fy, one)};
    __m128 n[4], ax[4], ay[4];
    for (int c = 0; c < 4; ++c)
    {
        ax[c] = _mm_load_ps(gx[c]);
        ay[c] = _mm_load_ps(gy[c]);
        // Bit 0 of c picks the x offset and bit 1 the y offset, matching the order in which the
        // gradients were stored.
        n[c] = Add(Mul(ax[c], ox[c & 1]), Mul(ay[c], oy[c >> 1]));
    }
    const __m128 u = Fade(fx), v = Fade(fy), du = FadeDerivative(fx), dv = FadeDerivative(fy);
    // n = k0 + k1 u + k2 v + k3 u v, the same blend for each gradient component.
    auto blend = [&](const __m128* c) {
        const __m128 k1 = Sub(c[1], c[0]), k2 = Sub(c[2], c[0]), k3 = Sub(Sub(Add(c[0], c[3]), c[1]), c[2]);
        return BlendTerms<4>{{c[0], k1, k2, k3}};
    };
    const auto kn = blend(n), kx = blend(ax), ky = blend(ay);
    auto at = [&](const BlendTerms<4>& k) { return Add(Add(k[0], Mul(k[1], u)), Mul(Add(k[2], Mul(k[3], u)), v)); };
    const __m128 value = at(kn);
    // Two parts: the corner gradients blended like the values, and the change of the blend itself,
    // du times everything that multiplies u.
    const __m128 d0 = Add(at(kx), Mul(du, Add(kn[1], Mul(kn[3], v))));
    const __m128 d1 = Add(at(ky), Mul(dv, Add(kn[2], Mul(kn[3], u))));
    return {value, d0, d1};
}

NoiseSample4 Noise3(const __m128* p)
{
    const Lattice4 lx = LatticeOf(p[0]), ly = LatticeOf(p[1]), lz = LatticeOf(p[2]);
    // Corner index a + 2b + 4c for the offsets (a, b, c).
    alignas(16) int32_t hashes[8][4];
    for (int lane = 0; lane < 4; ++lane)
    {
        const int32_t i = lx.cell[lane], j = ly.cell[lane], k = lz.cell[lane];
        for (int a = 0; a < 2; ++a)
        {
            const int32_t row = kPermutation[size_t(i + a)];
            for (int b = 0; b < 2; ++b)
            {
                const int32_t column = kPermutation[size_t(row + j + b)];
                // Both z corners share the x and y lookups, so eight corners need eight final
                // reads but only four column reads per lane.
                hashes[a + 2 * b][lane] = kPermutation[size_t(column + k)] & 15;
                hashes[a + 2 * b + 4][lane] = kPermutation[size_t(column + k + 1)] & 15;
            }
        }
    }
    const __m128 fx = lx.fraction, fy = ly.fraction, fz = lz.fraction, one = _mm_set1_ps(1.0f);
    const __m128 ox[2] = {fx, Sub(fx, one)}, oy[2] = {fy, Sub(fy, one)}, oz[2] = {fz, Sub(fz, one)};
    __m128 n[8], ax[8], ay[8];
    for (int c = 0; c < 8; ++c)
    {
        const Gradient4 g = Gradient3Of(_mm_load_si128(reinterpret_cast<const __m128i*>(hashes[c])));
        ax[c] = g.x;
        ay[c] = g.y;
        // The z component enters the value but is not kept: just the derivatives of the first two
        // coordinates are returned, so neither it nor a derivative of w is needed later.
        n[c] = Add(Add(Mul(g.x, ox[c & 1]), Mul(g.y, oy[(c >> 1) & 1])), Mul(g.z, oz[c >> 2]));
    }
    const __m128 u = Fade(fx), v = Fade(fy), w = Fade(fz), du = FadeDerivative(fx), dv = FadeDerivative(fy);
    // Trilinear blend as the sum of k0 .. k7 times 1, u, v, w, uv, vw, wu, uvw.
    auto blend = [](const __m128* c) {
        BlendTerms<8> k;
        k[0] = c[0];
        k[1] = Sub(c[1], c[0]);
        k[2] = Sub(c[2], c[0]);
        k[3] = Sub(c[4], c[0]);
        k[4] = Sub(Sub(Add(c[0], c[3]), c[1]), c[2]);
        k[5] = Sub(Sub(Add(c[0], c[6]), c[2]), c[4]);
        k[6] = Sub(Sub(Add(c[0], c[5]), c[1]), c[4]);
        // The uvw term adds the corners with an odd number of set index bits and subtracts the
        // others, which makes the sum reach c[7] when u, v and w are all 1.
        k[7] = Sub(Sub(Sub(Add(Add(Add(c[1], c[2]), c[4]), c[7]), c[0]), c[3]), Add(c[5], c[6]));
        return k;
    };
    const auto kn = blend(n), kx = blend(ax), ky = blend(ay);
    const __m128 uv = Mul(u, v), vw = Mul(v, w), wu = Mul(w, u);
    auto at = [&](const BlendTerms<8>& k) {
        return Add(Add(Add(Add(k[0], Mul(k[1], u)), Add(Mul(k[2], v), Mul(k[3], w))),
                       Add(Add(Mul(k[4], uv), Mul(k[5], vw)), Mul(k[6], wu))),
                   Mul(k[7], Mul(uv, w)));
    };
    const __m128 value = at(kn);
    // These are the terms that contain u, with u taken out: k1, k4 v, k6 w and k7 vw. The next
    // line does the same for v. A change to the order in blend must be carried into both.
    const __m128 d0 = Add(at(kx), Mul(du, Add(Add(kn[1], Mul(kn[4], v)), Add(Mul(kn[6], w), Mul(kn[7], vw)))));
    const __m128 d1 = Add(at(ky), Mul(dv, Add(Add(kn[2], Mul(kn[4], u)), Add(Mul(kn[5], w), Mul(kn[7], wu)))));
    return {value, d0, d1};
}

// The derivatives take an extra factor of the frequency by the chain rule, so they refer to the
// unscaled coordinates. Entries of p from D on stay unset and are not read.
template <int D> NoiseSample4 GradientNoiseOf(const NoiseCoords4& coords, __m128 frequency)
{
    __m128 p[3];
    for (int k = 0; k < D; ++k)
        p[k] = Mul(coords.c[k], frequency);
    const NoiseSample4 s = D == 1 ? Noise1(p) : D == 2 ? Noise2(p) : Noise3(p);
    const __m128 scale = _mm_set1_ps(kTurbulenceNoiseScale[D - 1]);
    const __m128 derivativeScale = Mul(scale, frequency);
    return {Mul(s.value, scale), Mul(s.d0, derivativeScale), Mul(s.d1, derivativeScale)};
}

// A weighted average of octaves: with three octaves and an amplitude factor of 0.5 the weights 1,
// 0.5 and 0.25 are divided by 1.75, so more octaves add detail without raising the range.
// Derivatives add up directly, as each already holds its own octave's frequency.
template <int D>
NoiseSample4 FractalNoiseOf(const NoiseCoords4& coords, __m128 frequency, int32_t octaveCount,
                            float octaveFrequencyFactor, float octaveAmplitudeFactor)
{
    NoiseSample4 sum = GradientNoiseOf<D>(coords, frequency);
    float weight = 1.0f, amplitude = 1.0f;
    __m128 f = frequency;
    const __m128 frequencyFactor = _mm_set1_ps(octaveFrequencyFactor);
    for (int32_t octave = 1; octave < octaveCount; ++octave)
    {
        f = Mul(f, frequencyFactor);
        amplitude *= octaveAmplitudeFactor;
        const NoiseSample4 s = GradientNoiseOf<D>(coords, f);
        const __m128 a = _mm_set1_ps(amplitude);
        sum.value = Add(sum.value, Mul(a, s.value));
        sum.d0 = Add(sum.d0, Mul(a, s.d0));
        sum.d1 = Add(sum.d1, Mul(a, s.d1));
        weight += amplitude;
    }
    // True for a single octave, and for an amplitude factor of zero, where the further octaves add
    // nothing.
    if (weight == 1.0f)
        return sum;
    const __m128 inverse = _mm_set1_ps(1.0f / weight);
    return {Mul(sum.value, inverse), Mul(sum.d0, inverse), Mul(sum.d1, inverse)};
}

// Treats three noise samples as a vector potential and returns its curl, a field without sources
// or sinks, so particles swirl rather than gather at points.
template <int D>
TurbulenceField4 CurlOf(__m128 x, __m128 y, __m128 z, float scroll, __m128 frequency, int32_t octaves,
                        float frequencyFactor, float amplitudeFactor)
{
    const __m128 shifted = Add(x, _mm_set1_ps(kTurbulenceDecorrelationOffset));
    // The coordinates are ordered so that d0 and d1 are the derivatives the curl needs: z and y
    // for a, x and z for b, y and x for c. The shift of x separates the samples; without it all
    // three would be the same number wherever x, y and z are equal.
    NoiseCoords4 a{{z, y, x}}, b{{shifted, z, y}}, c{{y, shifted, z}};
    const __m128 s = _mm_set1_ps(scroll);
    // The scroll goes on the last coordinate the dimension uses, since one past D would have no
    // effect. It is added before the frequency, so it is a distance in the units of the positions.
    a.c[D - 1] = Add(a.c[D - 1], s);
    b.c[D - 1] = Add(b.c[D - 1], s);
    c.c[D - 1] = Add(c.c[D - 1], s);
    const NoiseSample4 na = FractalNoiseOf<D>(a, frequency, octaves, frequencyFactor, amplitudeFactor);
    const NoiseSample4 nb = FractalNoiseOf<D>(b, frequency, octaves, frequencyFactor, amplitudeFactor);
    const NoiseSample4 nc = FractalNoiseOf<D>(c, frequency, octaves, frequencyFactor, amplitudeFactor);
    return {Sub(nc.d0, nb.d1), Sub(na.d0, nc.d1), Sub(nb.d0, na.d1)};
}

// Script and property writes reach the kernels unvalidated: the octaves and
// factors are held to what the load would make of them.
struct OctaveSettings
{
    int32_t count;
    float frequencyFactor, amplitudeFactor;
};

// Returns settled copies and leaves the module alone, which other jobs read at the same time. A
// count of 9 becomes 4, which also bounds the octave loop.
OctaveSettings SettleOctaves(const TurbulenceModule& m)
{
    OctaveSettings s;
    s.count = m.octaveCount < 1 ? 1 : m.octaveCount > kMaxTurbulenceOctaves ? kMaxTurbulenceOctaves : m.octaveCount;
    s.frequencyFactor = ClampParticleValue(m.octaveFrequencyFactor, 1.0f, kMaxTurbulenceOctaveFactor);
    s.amplitudeFactor = ClampParticleValue(m.octaveAmplitudeFactor, 0.0f, 1.0f);
    return s;
}

// v reshaped by the remap curve: u = clamp(0.5 + v / 4F) through the curve,
// back to 2F × remap(u).
__m128 Remap(CurveLaneKernel kernel, const ParticleCurve& curve, __m128 v, __m128 quarterInverseF, __m128 twoF,
             CurveLaneCaches& caches)
{
    // With F = 0.5, v = 1 gives u = 1, and a curve running from -1 to 1 returns 1, so v comes back
    // unchanged. The operand order turns a NaN lane into 0, since the maximum then returns its
    // second operand.
    const __m128 u = _mm_min_ps(_mm_max_ps(Add(_mm_set1_ps(0.5f), Mul(v, quarterInverseF)), _mm_setzero_ps()),
                                _mm_set1_ps(1.0f));
    return Mul(twoF, EvaluateCurveKernel(kernel, curve, u, _mm_set1_ps(1.0f), caches));
}

// job.first must be a multiple of four for the aligned loads; SplitTurbulenceJobs rounds its
// chunks to four, so later jobs stay aligned if the first is, and no two jobs share a group.
template <int D, bool Separate> void TurbulenceKernelOf(void* data)
{
    const TurbulenceJobData& job = *static_cast<const TurbulenceJobData*>(data);
    const TurbulenceModule& m = *job.module;
    ParticleArrays& a = *job.particles;
    // Written so that a NaN fails the comparison and takes the minimum; the divisions by the
    // frequency below rely on it.
    const float frequency = m.frequency >= kTurbulenceKernelMinFrequency ? m.frequency : kTurbulenceKernelMinFrequency;
    const __m128 F = _mm_set1_ps(frequency);
    // The curl grows in proportion to the frequency through its derivatives, and this factor takes
    // that growth out again.
    const __m128 amplitude = _mm_set1_ps(m.divideByFrequency ? 1.0f / frequency : 1.0f);
    const __m128 ox = _mm_set1_ps(job.offsetX * kTurbulenceOffsetScale);
    const __m128 oy = _mm_set1_ps(job.offsetY * kTurbulenceOffsetScale);
    const __m128 oz = _mm_set1_ps(job.offsetZ * kTurbulenceOffsetScale);
    const float scroll = m.scrollOffset;
    const OctaveSettings octaves = SettleOctaves(m);

    constexpr int kAxes = Separate ? 3 : 1;
    const ParticleCurve* strength[3] = {&m.strengthX, &m.strengthY, &m.strengthZ};
    const ParticleCurve* remap[3] = {&m.remapCurveX, &m.remapCurveY, &m.remapCurveZ};
    CurveLaneKernel strengthKernel[3], remapKernel[3];
    // Local to the job, so nothing is shared between threads. Without separate axes only entry 0
    // is set up, and the loop maps all three axes to it.
    CurveLaneCaches strengthCaches[3], remapCaches[3];
    for (int k = 0; k < kAxes; ++k)
    {
        strengthKernel[k] = ChooseCurveLaneKernel(*strength[k]);
        remapKernel[k] = ChooseCurveLaneKernel(*remap[k]);
    }
    const bool remapping = m.remapEnabled;
    const __m128 quarterInverseF = _mm_set1_ps(0.25f / frequency), twoF = _mm_set1_ps(2.0f * frequency);
    const __m128 percent = _mm_set1_ps(kParticleAgeToNormalized);

    // The last group may run up to three lanes past the end: with end 10 it covers 8 to 11, so the
    // channels need storage for whole groups.
    for (int32_t i = job.first; i < job.end; i += 4)
    {
        Random4 random;
        // Seeded afresh from the particles' own seeds, so a particle gets the same random values
        // at each step and its strength between two curves does not flicker.
        random.Seed(_mm_add_epi32(_mm_load_si128(reinterpret_cast<const __m128i*>(a.randomSeed.data() + i)),
                                  _mm_set1_epi32(int32_t(kTurbulenceRandomOffset))));
        const __m128 r1 = random.NextFloat();
        const __m128 age = Mul(_mm_load_ps(a.age.data() + i), percent);
        __m128 sx, sy, sz;
        if constexpr (Separate)
        {
            // The order of the draws matters: z takes the first, y the second and x the third,
            // while a shared strength takes the first.
            const __m128 r2 = random.NextFloat(), r3 = random.NextFloat();
            sx = EvaluateCurveKernel(strengthKernel[0], *strength[0], age, r3, strengthCaches[0]);
            sy = EvaluateCurveKernel(strengthKernel[1], *strength[1], age, r2, strengthCaches[1]);
            sz = EvaluateCurveKernel(strengthKernel[2], *strength[2], age, r1, strengthCaches[2]);
        }
        else
            sx = sy = sz = EvaluateCurveKernel(strengthKernel[0], *strength[0], age, r1, strengthCaches[0]);

        const __m128 x = Add(_mm_load_ps(a.positionX.data() + i), ox);
        const __m128 y = Add(_mm_load_ps(a.positionY.data() + i), oy);
        const __m128 z = Add(_mm_load_ps(a.positionZ.data() + i), oz);
        TurbulenceField4 field =
            CurlOf<D>(x, y, z, scroll, F, octaves.count, octaves.frequencyFactor, octaves.amplitudeFactor);
        if (remapping)
        {
            const int ky = Separate ? 1 : 0, kz = Separate ? 2 : 0;
            field.u = Remap(remapKernel[0], *remap[0], field.u, quarterInverseF, twoF, remapCaches[0]);
            field.v = Remap(remapKernel[ky], *remap[ky], field.v, quarterInverseF, twoF, remapCaches[ky]);
            field.w = Remap(remapKernel[kz], *remap[kz], field.w, quarterInverseF, twoF, remapCaches[kz]);
        }
        auto add = [i](ParticleFloatChannel& c, __m128 v) {
            // Added to what the channel already holds, so contributions made before this one are
            // kept.
            _mm_store_ps(c.data() + i, Add(_mm_load_ps(c.data() + i), v));
        };
        // No time step enters here: the field is a velocity, not an acceleration.
        add(a.animatedVelocityX, Mul(Mul(sx, amplitude), field.u));
        add(a.animatedVelocityY, Mul(Mul(sy, amplitude), field.v));
        add(a.animatedVelocityZ, Mul(Mul(sz, amplitude), field.w));
    }
}

} // namespace

// Turns a run-time dimension into a template argument; any value other than 1 or 2 gives three
// dimensions, as in the two functions below.
NoiseSample4 GradientNoise(int dimension, const NoiseCoords4& coords, __m128 frequency)
{
    return dimension == 1   ? GradientNoiseOf<1>(coords, frequency)
           : dimension == 2 ? GradientNoiseOf<2>(coords, frequency)
                            : GradientNoiseOf<3>(coords, frequency);
}

NoiseSample4 FractalNoise(int dimension, const NoiseCoords4& coords, __m128 frequency, int32_t octaveCount,
                          float octaveFrequencyFactor, float octaveAmplitudeFactor)
{
    return dimension == 1   ? FractalNoiseOf<1>(coords, frequency, octaveCount, octaveFrequencyFactor,
                                                octaveAmplitudeFactor)
           : dimension == 2 ? FractalNoiseOf<2>(coords, frequency, octaveCount, octaveFrequencyFactor,
                                                octaveAmplitudeFactor)
                            : FractalNoiseOf<3>(coords, frequency, octaveCount, octaveFrequencyFactor,
                                                octaveAmplitudeFactor);
}

TurbulenceField4 TurbulenceCurl(int dimension, __m128 x, __m128 y, __m128 z, float scroll, __m128 frequency,
                                int32_t octaveCount, float octaveFrequencyFactor, float octaveAmplitudeFactor)
{
    return dimension == 1   ? CurlOf<1>(x, y, z, scroll, frequency, octaveCount, octaveFrequencyFactor,
                                        octaveAmplitudeFactor)
           : dimension == 2 ? CurlOf<2>(x, y, z, scroll, frequency, octaveCount, octaveFrequencyFactor,
                                        octaveAmplitudeFactor)
                            : CurlOf<3>(x, y, z, scroll, frequency, octaveCount, octaveFrequencyFactor,
                                        octaveAmplitudeFactor);
}

// The mode is the dimension less one, so mode 2 with separate axes gives TurbulenceKernelOf<3,
// true>. A mode outside the table yields null, which the caller must check before scheduling jobs.
TurbulenceKernel SelectTurbulenceKernel(int32_t mode, bool separateAxes)
{
    static constexpr TurbulenceKernel kKernels[3][2] = {
        {&TurbulenceKernelOf<1, false>, &TurbulenceKernelOf<1, true>},
        {&TurbulenceKernelOf<2, false>, &TurbulenceKernelOf<2, true>},
        {&TurbulenceKernelOf<3, false>, &TurbulenceKernelOf<3, true>},
    };
    if (mode < 0 || mode > 2)
        return nullptr;
    return kKernels[mode][separateAxes ? 1 : 0];
}
