#include "lighting/runtime/kernels/RectangleLightKernels.h"

#include "lighting/runtime/kernels/LightCullVectors.h"
#include "lighting/runtime/kernels/LightKernelConstants.h"

#include <cmath>
#include <emmintrin.h>

namespace rectangle_kernel_detail
{

// x, y and z multiplied and summed; the fourth lane takes no part.
inline float Dot3(__m128 a, __m128 b)
{
    const __m128 m = _mm_mul_ps(a, b);
    const __m128 y = _mm_shuffle_ps(m, m, _MM_SHUFFLE(1, 1, 1, 1));
    const __m128 z = _mm_shuffle_ps(m, m, _MM_SHUFFLE(2, 2, 2, 2));
    return _mm_cvtss_f32(_mm_add_ss(_mm_add_ss(m, y), z));
}

// a x b through the yzx rotation; the fourth lane is 0.
inline __m128 Cross3(__m128 a, __m128 b)
{
    const __m128 ayzx = _mm_shuffle_ps(a, a, _MM_SHUFFLE(3, 0, 2, 1));
    const __m128 byzx = _mm_shuffle_ps(b, b, _MM_SHUFFLE(3, 0, 2, 1));
    const __m128 c = _mm_sub_ps(_mm_mul_ps(a, byzx), _mm_mul_ps(ayzx, b));
    return _mm_shuffle_ps(c, c, _MM_SHUFFLE(3, 0, 2, 1));
}

// x, y and z scaled to unit length by the refined estimate, w carried through.
inline __m128 Normalize3(__m128 v)
{
    const __m128 scaled = _mm_mul_ps(v, ReciprocalSqrtLanes(_mm_set1_ps(Dot3(v, v))));
    const __m128 xyz = _mm_castsi128_ps(_mm_set_epi32(0, -1, -1, -1));
    return SelectLanes(xyz, scaled, v);
}

// The edge terms of the four lanes, gathered before their arc tangents are
// taken in one run (at most six per lane: five edges and the horizon stretch).
struct EdgeTerms
{
    double length[24], cosine[24], weight[24];
    int lane[24];
    int count = 0;

    // The edge between the unit directions u and v seen from the sample: its
    // angle (atan2 of |u x v| and u . v) times the cosine of its plane's normal with h.
    void Add(int j, __m128 u, __m128 v, __m128 h)
    {
        const __m128 w = Cross3(u, v);
        const double l = std::sqrt(double(Dot3(w, w)));
        length[count] = l;
        cosine[count] = double(Dot3(u, v));
        weight[count] = double(Dot3(w, h)) / l;
        lane[count] = j;
        ++count;
    }

    // Per lane, the sum of its terms; a term that is not finite counts 0.
    void Sum(double sums[4]) const
    {
        for (int i = 0; i < count; ++i)
        {
            const double term = std::atan2(length[i], cosine[i]) * weight[i];
            if (std::isfinite(term))
                sums[lane[i]] += term;
        }
    }
};

struct Corners
{
    __m128 p[4];
};

inline Corners RectangleCorners(const RectangleLight& light)
{
    const __m128 centre = LoadLight(light.centre);
    const __m128 a = _mm_mul_ps(_mm_set1_ps(kRectangleExtentScale * light.width), LoadLight(light.right));
    const __m128 b = _mm_mul_ps(_mm_set1_ps(kRectangleExtentScale * light.height), LoadLight(light.up));
    Corners c;
    c.p[0] = _mm_sub_ps(_mm_sub_ps(centre, a), b);
    c.p[1] = _mm_sub_ps(_mm_add_ps(centre, a), b);
    c.p[2] = _mm_add_ps(_mm_add_ps(centre, a), b);
    c.p[3] = _mm_add_ps(_mm_sub_ps(centre, a), b);
    return c;
}

// Gathers the clipped walk's edge terms of lane j; false when the lane gets
// nothing (behind or in the light's plane, or no corner above the horizon).
bool RectangleLaneTerms(const RectangleLight& light, const Corners& corners, __m128 p, __m128 h, int j,
                        EdgeTerms& terms)
{
    if (Dot3(_mm_sub_ps(LoadLight(light.centre), p), LoadLight(light.facing)) >= 0.0f)
        return false;
    bool above[4];
    int start = -1;
    __m128 relative[4];
    for (int i = 0; i < 4; ++i)
    {
        relative[i] = _mm_sub_ps(corners.p[i], p);
        above[i] = Dot3(relative[i], h) > 0.0f;
        if (above[i] && start < 0)
            start = i;
    }
    if (start < 0)
        return false;
    // The walk keeps the current point as its unit direction from the sample.
    __m128 current = Normalize3(relative[start]);
    bool inside = true;
    for (int i = 0; i < 4; ++i)
    {
        const int from = (start + i) & 3, to = (start + i + 1) & 3;
        if (above[from] == above[to])
        {
            if (inside)
            {
                const __m128 e = Normalize3(relative[to]);
                terms.Add(j, current, e, h);
                current = e;
            }
            continue;
        }
        // The crossing point X = F + t (E - F), t = (p - F) . h / (E - F) . h; E when t is not finite.
        const __m128 f = corners.p[from], e = corners.p[to];
        const __m128 edge = _mm_sub_ps(e, f);
        const float t = Dot3(_mm_sub_ps(p, f), h) / Dot3(edge, h);
        const __m128 crossing =
            Normalize3(std::isfinite(t) ? _mm_sub_ps(_mm_add_ps(f, _mm_mul_ps(_mm_set1_ps(t), edge)), p) : relative[to]);
        terms.Add(j, current, crossing, h);
        if (inside)
        {
            current = crossing;
            inside = false;
        }
        else
        {
            current = Normalize3(relative[to]);
            terms.Add(j, crossing, current, h);
            inside = true;
        }
    }
    return true;
}

// The four lanes' values of one light; bits holds the lanes' visibility.
template <class Block>
__m128 RectangleValues(const RectangleLight& light, const Block& quad, uint32_t bits)
{
    alignas(16) float px[4], py[4], pz[4], dx[4], dy[4], dz[4], value[4] = {};
    _mm_store_ps(px, LoadLight(*quad.positionX));
    _mm_store_ps(py, LoadLight(*quad.positionY));
    _mm_store_ps(pz, LoadLight(*quad.positionZ));
    _mm_store_ps(dx, LoadLight(*quad.directionX));
    _mm_store_ps(dy, LoadLight(*quad.directionY));
    _mm_store_ps(dz, LoadLight(*quad.directionZ));
    const Corners corners = RectangleCorners(light);
    EdgeTerms terms;
    for (int j = 0; j < 4; ++j)
    {
        if (((bits >> j) & 1) == 0)
            continue;
        const __m128 p = _mm_set_ps(1.0f, pz[j], py[j], px[j]);
        const __m128 h = _mm_set_ps(0.0f, -dz[j], -dy[j], -dx[j]);
        RectangleLaneTerms(light, corners, p, h, j, terms);
    }
    double sums[4] = {};
    terms.Sum(sums);
    // The lane value: max(S, 0) / K.
    for (int j = 0; j < 4; ++j)
        value[j] = float((sums[j] > 0.0 ? sums[j] : 0.0) / kRectangleEdgeSumDivisor);
    return _mm_load_ps(value);
}

} // namespace rectangle_kernel_detail

using namespace rectangle_kernel_detail;

void AccumulateRectangleLights4(const LightList& lights, SampleBlock4& quad)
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

void AccumulateRectangleLights(const LightList& lights, ProbeBlock& quad)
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
