#include "lighting/runtime/kernels/RectangleLightKernels.h"

#include "lighting/runtime/kernels/LightCullVectors.h"
#include "lighting/runtime/kernels/LightKernelConstants.h"

#include <cmath>
#include <emmintrin.h>

namespace rectangle_kernel_detail
{

// x, y and z of four lanes at once.
struct Lanes3
{
    __m128 x, y, z;
};

inline __m128 Dot3Lanes(const Lanes3& a, const Lanes3& b)
{
    return _mm_add_ps(_mm_add_ps(_mm_mul_ps(a.x, b.x), _mm_mul_ps(a.y, b.y)), _mm_mul_ps(a.z, b.z));
}

inline Lanes3 Scale3(const Lanes3& a, __m128 s)
{
    return Lanes3{_mm_mul_ps(a.x, s), _mm_mul_ps(a.y, s), _mm_mul_ps(a.z, s)};
}

// Unit length by the reciprocal square-root estimate refined by one step.
inline Lanes3 Normalize3Lanes(const Lanes3& a)
{
    return Scale3(a, ReciprocalSqrtLanes(Dot3Lanes(a, a)));
}

inline float Rsqrt1(float x)
{
    return _mm_cvtss_f32(ReciprocalSqrtLanes(_mm_set_ss(x)));
}

// A direction from the sample, unit length.
struct Unit3
{
    float x, y, z;
};

inline Unit3 NormalizeUnit(float x, float y, float z)
{
    const float r = Rsqrt1(x * x + y * y + z * z);
    return Unit3{x * r, y * r, z * r};
}

// The edge terms of one block (at most six per lane: five edges and the
// horizon stretch): their directions are gathered during the walks, the
// vector parts are formed four at a time and the arc tangents taken in one run.
struct EdgeTerms
{
    alignas(16) float ux[24], uy[24], uz[24], vx[24], vy[24], vz[24], hx[24], hy[24], hz[24];
    int lane[24];
    int count = 0;

    void Add(int j, const Unit3& u, const Unit3& v, const float h[3])
    {
        ux[count] = u.x, uy[count] = u.y, uz[count] = u.z;
        vx[count] = v.x, vy[count] = v.y, vz[count] = v.z;
        hx[count] = h[0], hy[count] = h[1], hz[count] = h[2];
        lane[count] = j;
        ++count;
    }

    // Per lane, the sum of theta (atan2 of |u x v| and u . v) times the cosine
    // of (u x v)/|u x v| with h; a term that is not finite counts 0.
    void Sum(double sums[4])
    {
        for (int i = count; i < ((count + 3) & ~3); ++i)
            ux[i] = uy[i] = uz[i] = vx[i] = vy[i] = vz[i] = hx[i] = hy[i] = hz[i] = 0.0f;
        alignas(16) float length2[24], cosine[24], along[24];
        for (int i = 0; i < count; i += 4)
        {
            const Lanes3 u{_mm_load_ps(ux + i), _mm_load_ps(uy + i), _mm_load_ps(uz + i)};
            const Lanes3 v{_mm_load_ps(vx + i), _mm_load_ps(vy + i), _mm_load_ps(vz + i)};
            const Lanes3 h{_mm_load_ps(hx + i), _mm_load_ps(hy + i), _mm_load_ps(hz + i)};
            const Lanes3 w{_mm_sub_ps(_mm_mul_ps(u.y, v.z), _mm_mul_ps(u.z, v.y)),
                           _mm_sub_ps(_mm_mul_ps(u.z, v.x), _mm_mul_ps(u.x, v.z)),
                           _mm_sub_ps(_mm_mul_ps(u.x, v.y), _mm_mul_ps(u.y, v.x))};
            _mm_store_ps(length2 + i, Dot3Lanes(w, w));
            _mm_store_ps(cosine + i, Dot3Lanes(u, v));
            _mm_store_ps(along + i, Dot3Lanes(w, h));
        }
        for (int i = 0; i < count; ++i)
        {
            const double length = std::sqrt(double(length2[i]));
            const double term = std::atan2(length, double(cosine[i])) * (double(along[i]) / length);
            if (std::isfinite(term))
                sums[lane[i]] += term;
        }
    }
};

// One light against four samples: everything the walks need, per corner and lane.
struct LaneGeometry
{
    alignas(16) float rx[4][4], ry[4][4], rz[4][4];   // corner - sample
    alignas(16) float dh[4][4];                      // (corner - sample) . h
    alignas(16) float nx[4][4], ny[4][4], nz[4][4];  // unit direction to the corner
    alignas(16) float hx[4], hy[4], hz[4];
    int aboveBits[4];  // bit j: corner above lane j's horizon
    int facingBits;    // bit j: lane j in front of the light
};

void BuildLaneGeometry(const RectangleLight& light, const Lanes3& p, const Lanes3& h, LaneGeometry& g)
{
    const __m128 centre = LoadLight(light.centre);
    const __m128 a = _mm_mul_ps(_mm_set1_ps(kRectangleExtentScale * light.width), LoadLight(light.right));
    const __m128 b = _mm_mul_ps(_mm_set1_ps(kRectangleExtentScale * light.height), LoadLight(light.up));
    alignas(16) float corners[4][4];
    _mm_store_ps(corners[0], _mm_sub_ps(_mm_sub_ps(centre, a), b));
    _mm_store_ps(corners[1], _mm_sub_ps(_mm_add_ps(centre, a), b));
    _mm_store_ps(corners[2], _mm_add_ps(_mm_add_ps(centre, a), b));
    _mm_store_ps(corners[3], _mm_add_ps(_mm_sub_ps(centre, a), b));
    const Lanes3 toCentre{_mm_sub_ps(_mm_set1_ps(light.centre.v[0]), p.x), _mm_sub_ps(_mm_set1_ps(light.centre.v[1]), p.y),
                          _mm_sub_ps(_mm_set1_ps(light.centre.v[2]), p.z)};
    const Lanes3 facing{_mm_set1_ps(light.facing.v[0]), _mm_set1_ps(light.facing.v[1]), _mm_set1_ps(light.facing.v[2])};
    g.facingBits = _mm_movemask_ps(_mm_cmplt_ps(Dot3Lanes(toCentre, facing), _mm_setzero_ps()));
    _mm_store_ps(g.hx, h.x);
    _mm_store_ps(g.hy, h.y);
    _mm_store_ps(g.hz, h.z);
    for (int i = 0; i < 4; ++i)
    {
        const Lanes3 r{_mm_sub_ps(_mm_set1_ps(corners[i][0]), p.x), _mm_sub_ps(_mm_set1_ps(corners[i][1]), p.y),
                       _mm_sub_ps(_mm_set1_ps(corners[i][2]), p.z)};
        const __m128 dh = Dot3Lanes(r, h);
        g.aboveBits[i] = _mm_movemask_ps(_mm_cmpgt_ps(dh, _mm_setzero_ps()));
        _mm_store_ps(g.rx[i], r.x);
        _mm_store_ps(g.ry[i], r.y);
        _mm_store_ps(g.rz[i], r.z);
        _mm_store_ps(g.dh[i], dh);
        const Lanes3 n = Normalize3Lanes(r);
        _mm_store_ps(g.nx[i], n.x);
        _mm_store_ps(g.ny[i], n.y);
        _mm_store_ps(g.nz[i], n.z);
    }
}

// Lane j's clipped walk: from the first corner above the horizon around the
// four edges, leaving at a crossing, adding the horizon stretch and the rest
// of the edge when it re-enters.
void WalkLane(const LaneGeometry& g, int j, EdgeTerms& terms)
{
    bool above[4];
    int start = -1;
    for (int i = 0; i < 4; ++i)
    {
        above[i] = (g.aboveBits[i] >> j) & 1;
        if (above[i] && start < 0)
            start = i;
    }
    if (start < 0)
        return;
    const float h[3] = {g.hx[j], g.hy[j], g.hz[j]};
    auto corner = [&](int i) { return Unit3{g.nx[i][j], g.ny[i][j], g.nz[i][j]}; };
    Unit3 current = corner(start);
    bool inside = true;
    for (int i = 0; i < 4; ++i)
    {
        const int from = (start + i) & 3, to = (start + i + 1) & 3;
        if (above[from] == above[to])
        {
            if (inside)
            {
                const Unit3 e = corner(to);
                terms.Add(j, current, e, h);
                current = e;
            }
            continue;
        }
        // X = F + t (E - F) with t = (p - F) . h / (E - F) . h; E when t is not finite.
        const float t = -g.dh[from][j] / (g.dh[to][j] - g.dh[from][j]);
        const Unit3 crossing =
            std::isfinite(t) ? NormalizeUnit(g.rx[from][j] + t * (g.rx[to][j] - g.rx[from][j]),
                                             g.ry[from][j] + t * (g.ry[to][j] - g.ry[from][j]),
                                             g.rz[from][j] + t * (g.rz[to][j] - g.rz[from][j]))
                             : corner(to);
        terms.Add(j, current, crossing, h);
        if (inside)
        {
            current = crossing;
            inside = false;
        }
        else
        {
            current = corner(to);
            terms.Add(j, crossing, current, h);
            inside = true;
        }
    }
}

// The four lanes' values of one light, max(S, 0) / K; bits holds the lanes'
// visibility.
template <class Block>
__m128 RectangleValues(const RectangleLight& light, const Block& quad, uint32_t bits)
{
    const Lanes3 p{LoadLight(*quad.positionX), LoadLight(*quad.positionY), LoadLight(*quad.positionZ)};
    const __m128 sign = _mm_set1_ps(-0.0f);
    const Lanes3 h{_mm_xor_ps(LoadLight(*quad.directionX), sign), _mm_xor_ps(LoadLight(*quad.directionY), sign),
                   _mm_xor_ps(LoadLight(*quad.directionZ), sign)};
    LaneGeometry g;
    BuildLaneGeometry(light, p, h, g);
    const uint32_t lanes = bits & uint32_t(g.facingBits);
    EdgeTerms terms;
    for (int j = 0; j < 4; ++j)
        if ((lanes >> j) & 1)
            WalkLane(g, j, terms);
    double sums[4] = {};
    terms.Sum(sums);
    alignas(16) float value[4];
    for (int j = 0; j < 4; ++j)
        value[j] = float((sums[j] > 0.0 ? sums[j] : 0.0) / kRectangleEdgeSumDivisor);
    return _mm_load_ps(value);
}

} // namespace rectangle_kernel_detail

using namespace rectangle_kernel_detail;

void AccumulateRectangleLights4(const LightingRuntime::LightList& lights, SampleBlock4& quad)
{
    const LightKindList& list = lights.kinds[kLightKindRectangle];
    const uint32_t k = *quad.visibilityIndex;
    for (uint32_t i = 0; i < list.count; ++i)
    {
        const auto& light = *reinterpret_cast<const RectangleLight*>(list.records[i]);
        const auto* bytes = static_cast<const uint8_t*>(light.visibility);
        const uint32_t b = (light.mask >> 3) & (k >> 3);
        const uint32_t bits = ((uint32_t(bytes[b]) | (uint32_t(bytes[b + 1]) << 8)) >> (k & 7)) & 0xF;
        alignas(16) float value[4];
        _mm_store_ps(value, RectangleValues(light, quad, bits));
        const __m128 colour = LoadLight(light.colour);
        for (int j = 0; j < 4; ++j)
            _mm_store_ps(quad.colour[j].v, _mm_add_ps(LoadLight(quad.colour[j]), _mm_mul_ps(_mm_set1_ps(value[j]), colour)));
    }
}

void AccumulateRectangleLights(const LightingRuntime::LightList& lights, ProbeBlock& quad)
{
    const LightKindList& list = lights.kinds[kLightKindRectangle];
    const uint32_t k = *quad.visibilityIndex;
    for (uint32_t i = 0; i < list.count; ++i)
    {
        const auto& light = *reinterpret_cast<const RectangleLight*>(list.records[i]);
        const auto* bytes = static_cast<const uint8_t*>(light.visibility);
        const uint32_t bits = (uint32_t(bytes[(light.mask >> 1) & (k >> 1)]) >> (4 * (k & 1))) & 0xF;
        const __m128 weighted = SumLanes(_mm_mul_ps(RectangleValues(light, quad, bits), _mm_load_ps(kMergedLaneWeights)));
        _mm_store_ps(quad.colour.v, _mm_add_ps(LoadLight(quad.colour), _mm_mul_ps(weighted, LoadLight(light.colour))));
    }
}
