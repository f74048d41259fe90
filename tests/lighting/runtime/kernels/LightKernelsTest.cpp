/*
 * Compares the light kernels with a scalar double-precision version of their formulas, then pins
 * down the exact cases: zeros, plane edges, visibility addressing and merging. Samples holds four
 * positions and normals by lane and hands out the two block types over them. The four-sample
 * kernels give one colour per sample, and the merged ones add a single weighted sum of the four to
 * one colour. A test fills a LightSet, prepares it as a list, and passes that list with a block to
 * the kernels named in kKernels. Random scenes use fixed seeds.
 */
#include "../../LightSceneFixtures.h"
#include "lighting/runtime/kernels/LightKernelConstants.h"
#include "lighting/runtime/kernels/LightKernels.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <random>

namespace light_kernels_test
{

using namespace light_scene_fixtures;

// Four samples in lane form and the two blocks over them.
struct Samples
{
    LightVector px{}, py{}, pz{}, nx{}, ny{}, nz{};
    // Both blocks point at these fields and do not copy them, so an index changed after a block
    // was made is still seen by the kernel.
    uint32_t byteIndex = 0, visibilityIndex = 0;

    void Set(int lane, LightVector p, LightVector n)
    {
        px.v[lane] = p.v[0];
        py.v[lane] = p.v[1];
        pz.v[lane] = p.v[2];
        nx.v[lane] = n.v[0];
        ny.v[lane] = n.v[1];
        nz.v[lane] = n.v[2];
    }
    void SetAll(LightVector p, LightVector n)
    {
        for (int i = 0; i < 4; ++i)
            Set(i, p, n);
    }
    // The block refers to the lanes of this object and must not outlive it. Its colours start at
    // zero, so one kernel call leaves just that list's light in them.
    SampleBlock4 Four() { return SampleBlock4{{}, &px, &py, &pz, &nx, &ny, &nz, &visibilityIndex}; }
    ProbeBlock Merged() { return ProbeBlock{{}, &px, &py, &pz, &nx, &ny, &nz, &byteIndex, &visibilityIndex}; }
};

using Kernel4 = void (*)(const LightingRuntime::LightList&, SampleBlock4&);
using KernelMerged = void (*)(const LightingRuntime::LightList&, ProbeBlock&);

struct KindKernels
{
    uint32_t kind;
    Kernel4 four;
    KernelMerged merged;
};

// Each kernel pair is listed under the kind whose records it reads, because the tests also use the
// kind to find the record in the prepared list.
const KindKernels kKernels[] = {
    {kLightKindSpot, AccumulateSpotLights4, AccumulateSpotLights},
    {kLightKindPoint, AccumulatePointLights4, AccumulatePointLights},
    {kLightKindDirectional, AccumulateDirectionalLights4, AccumulateDirectionalLights},
    {kLightKindFrustum, AccumulateFrustumLights4, AccumulateFrustumLights},
    {kLightKindPyramid, AccumulatePyramidLights4, AccumulatePyramidLights},
};

// Returns the first colour component of each of the four samples, which is the bare light amount
// as long as the light's first colour component is 1.
std::array<float, 4> FourAmounts(Kernel4 kernel, const PreparedList& prepared, Samples& s)
{
    SampleBlock4 block = s.Four();
    kernel(*prepared.list, block);
    return {block.colour[0].v[0], block.colour[1].v[0], block.colour[2].v[0], block.colour[3].v[0]};
}

float MergedAmount(KernelMerged kernel, const PreparedList& prepared, Samples& s)
{
    ProbeBlock block = s.Merged();
    kernel(*prepared.list, block);
    return block.colour.v[0];
}

// ---- the scalar double-precision reference of the kernels' formulas ----

struct D3
{
    double x, y, z;
};
inline D3 Of(const LightVector& v)
{
    return {v.v[0], v.v[1], v.v[2]};
}
inline D3 Sub(D3 a, D3 b)
{
    return {a.x - b.x, a.y - b.y, a.z - b.z};
}
inline double Dot(D3 a, D3 b)
{
    return a.x * b.x + a.y * b.y + a.z * b.z;
}

// Follows the table sampler step by step: the distance beyond the inner one is scaled by entry 17,
// squared, offset and inverted, and the result indexes the table. Returns NaN where the reciprocal
// estimate is too close to a step.
double ReferenceFalloff(const FalloffTable& table, double inner, double distance)
{
    const double x = std::max(0.0, distance - inner) * table.entries[17].v[0];
    // The sampler's reciprocal is the unrefined estimate: part of the formula.
    // The estimate may step between neighbouring inputs: too near a step to compare.
    const float argument = float(x * x + kFalloffS0);
    auto rcp = [](float v) { return _mm_cvtss_f32(_mm_rcp_ss(_mm_set_ss(v))); };
    const float estimate = rcp(argument);
    // Moves the argument by two parts in a million each way and multiplies the change back out. A
    // smooth reciprocal would then give the same number, so a difference above 2e-5 means the
    // estimate jumps here.
    if (std::fabs(rcp(argument * (1 + 2e-6f)) * (1 + 2e-6f) - estimate) > 2e-5f * estimate ||
        std::fabs(rcp(argument * (1 - 2e-6f)) * (1 - 2e-6f) - estimate) > 2e-5f * estimate)
        return std::nan("");
    const double t = std::clamp(double(kFalloffS1) * estimate, 0.0, double(kFalloffTMax));
    const int i = int(t);
    const double a = table.entries[i].v[0], b = table.entries[i].v[1];
    // Each entry holds its own value and the next one. With t = 3.25 and the entry (3, 4), the
    // result is 3 + 1 * 0.25 = 3.25.
    return a + (b - a) * (t - i);
}

// Cone coordinates within this of an entry boundary may round either way.
bool NearConeBoundary(double u)
{
    // Coordinates outside the range are clamped, so rounding cannot change their entry there.
    // Within it, 4.9995 is too close to 5 to compare, while 4.5 is not.
    return u > 0 && u < kConeUMax && std::fabs(u - std::round(u)) < 1e-3;
}

// The amount of one lane, or NaN when the sample sits too near a boundary to compare.
double ReferenceAmount(const RuntimeLight& record, D3 p, D3 n)
{
    const double nan = std::nan("");
    // The kind decides which record type the reference is cast to, so a record with the wrong kind
    // would be read with the wrong layout.
    switch (record.kind)
    {
    case kLightKindPoint: {
        const auto& l = reinterpret_cast<const PointLight&>(record);
        // L runs from the light to the sample, so a sample is lit when its normal points along L,
        // away from the light. The other positional kinds use the same convention.
        const D3 L = Sub(p, Of(l.position));
        const double d = std::sqrt(Dot(L, L));
        return std::max(0.0, Dot(n, L) / d) * ReferenceFalloff(l.falloff, l.innerDistance.v[0], d);
    }
    case kLightKindSpot: {
        const auto& l = reinterpret_cast<const SpotLight&>(record);
        const D3 L = Sub(p, Of(l.position));
        const double d = std::sqrt(Dot(L, L));
        // The cosine between axis and L is mapped linearly to a table coordinate. The coordinate
        // is truncated to pick an entry, without blending, which is why values near a whole number
        // are not compared.
        const double u = Dot(Of(l.axis), L) * l.coneIndexScale.v[0] / d + l.coneIndexOffset.v[0];
        if (NearConeBoundary(u))
            return nan;
        const double k = l.cone.entries[int(std::clamp(u, 0.0, double(kConeUMax)))].v[0];
        return std::max(0.0, Dot(n, L) / d) * k * ReferenceFalloff(l.falloff, l.innerDistance.v[0], d);
    }
    case kLightKindDirectional: {
        const auto& l = reinterpret_cast<const DirectionalLight&>(record);
        return std::max(0.0, Dot(Of(l.direction), n));
    }
    case kLightKindFrustum: {
        const auto& l = reinterpret_cast<const FrustumLight&>(record);
        double c[4];
        for (int i = 0; i < 4; ++i)
            c[i] = Dot(Of(l.clipRows[i]), p) + l.clipRows[i].v[3];
        // Float and double may disagree about a point this close to a side plane, so it is left
        // out.
        for (int i = 0; i < 3; ++i)
            if (std::fabs(std::fabs(c[i]) - c[3]) < 1e-4 * (std::fabs(c[3]) + 1))
                return nan;
        // The comparisons are strict, so a point on a plane is outside. A fourth coordinate of
        // zero or less fails all three, which drops points behind the light.
        if (!(std::fabs(c[0]) < c[3] && std::fabs(c[1]) < c[3] && std::fabs(c[2]) < c[3]))
            return 0.0;
        const D3 L = Sub(p, Of(l.position));
        const double d = std::sqrt(Dot(L, L));
        // The falloff uses the distance along the axis and not the straight distance d, unlike the
        // point, spot and pyramid lights.
        return std::max(0.0, Dot(n, L) / d) *
               ReferenceFalloff(l.falloff, l.innerDistance.v[0], std::fabs(Dot(Of(l.axis), L)));
    }
    case kLightKindPyramid: {
        const auto& l = reinterpret_cast<const PyramidLight&>(record);
        const D3 L = Sub(p, Of(l.position));
        const double d = std::sqrt(Dot(L, L));
        double k = 1.0;
        const LightVector* sides[2] = {&l.sideU, &l.sideV};
        for (int lane = 0; lane < 2; ++lane)
        {
            // Removes the part of L along one side vector, which leaves its projection on the
            // plane across that side. The angle to the axis within that plane picks the cone
            // entry, and the product of both lanes gives the four-sided shape.
            const D3 s = Of(*sides[lane]);
            const double along = Dot(s, L);
            const D3 q = {L.x - s.x * along, L.y - s.y * along, L.z - s.z * along};
            const double u =
                l.coneIndexScale.v[lane] * Dot(Of(l.axis), q) / std::sqrt(Dot(q, q)) + l.coneIndexOffset.v[lane];
            if (NearConeBoundary(u))
                return nan;
            k *= l.cone.entries[int(std::clamp(u, 0.0, double(kConeUMax)))].v[lane];
        }
        return std::max(0.0, Dot(n, L) / d) * k * ReferenceFalloff(l.falloff, l.innerDistance.v[0], d);
    }
    default:
        return 0.0;
    }
}

LightVector RandomUnit(std::mt19937& rng)
{
    // Three independent normal values make a direction with no preferred axis. Vectors that are
    // nearly zero are drawn again, since dividing by their length would magnify the rounding.
    std::normal_distribution<float> g;
    for (;;)
    {
        const float x = g(rng), y = g(rng), z = g(rng);
        const float length = std::sqrt(x * x + y * y + z * z);
        if (length > 1e-3f)
            return V(x / length, y / length, z / length);
    }
}

// A random light of the kind near the origin, in a set of its own.
void AddRandomLight(LightSet& set, uint32_t kind, std::mt19937& rng)
{
    std::uniform_real_distribution<float> u(-1, 1), angle(0.4f, 2.4f);
    const LightVector position = V(u(rng), u(rng), u(rng));
    const LightVector axis = RandomUnit(rng);
    LightVector other = RandomUnit(rng);
    // U orthogonal to the axis, V = axis x U.
    const float along = other.v[0] * axis.v[0] + other.v[1] * axis.v[1] + other.v[2] * axis.v[2];
    // Takes the part along the axis out of the second random vector, then scales the rest to unit
    // length, so that axis, side and v are perpendicular to each other.
    LightVector side = V(other.v[0] - along * axis.v[0], other.v[1] - along * axis.v[1], other.v[2] - along * axis.v[2]);
    const float length = std::sqrt(side.v[0] * side.v[0] + side.v[1] * side.v[1] + side.v[2] * side.v[2]);
    side = V(side.v[0] / length, side.v[1] / length, side.v[2] / length);
    const LightVector v = V(axis.v[1] * side.v[2] - axis.v[2] * side.v[1], axis.v[2] * side.v[0] - axis.v[0] * side.v[2],
                            axis.v[0] * side.v[1] - axis.v[1] * side.v[0]);
    switch (kind)
    {
    // The inner distance is changed on the record before the set is prepared, so the flat inner
    // part of the falloff is covered as well.
    case kLightKindPoint: set.Point(position, 4.0f).innerDistance = 0.5f; break;
    case kLightKindSpot: set.Spot(position, axis, 4.0f, angle(rng)).innerDistance = 0.5f; break;
    case kLightKindDirectional: set.Directional(axis); break;
    case kLightKindFrustum: set.Frustum(position, axis, side, v, angle(rng), angle(rng), 4.0f); break;
    default: set.Pyramid(position, axis, side, v, angle(rng), angle(rng), 4.0f); break;
    }
}

TEST(LightKernelsTest, EveryKernelAgreesWithTheDoublePrecisionReference)
{
    std::mt19937 rng(278);
    std::uniform_real_distribution<float> u(-4, 4);
    for (const KindKernels& kernels : kKernels)
    {
        SCOPED_TRACE(kernels.kind);
        int compared = 0, lit = 0;
        for (int round = 0; round < 2500; ++round)
        {
            LightSet set;
            AddRandomLight(set, kernels.kind, rng);
            PreparedList prepared(set);
            // The set holds a single light, so the first record of its kind is the one the kernels
            // will read.
            const RuntimeLight& record = *prepared.list->kinds[kernels.kind].records[0];
            Samples s;
            double reference[4];
            bool comparable = true;
            for (int lane = 0; lane < 4; ++lane)
            {
                const LightVector p = V(u(rng), u(rng), u(rng)), n = RandomUnit(rng);
                s.Set(lane, p, n);
                reference[lane] = ReferenceAmount(record, Of(p), Of(n));
                comparable = comparable && !std::isnan(reference[lane]);
            }
            // The merged kernel mixes all four lanes, so one lane that cannot be compared drops
            // the whole round.
            if (!comparable)
                continue;
            const std::array<float, 4> four = FourAmounts(kernels.four, prepared, s);
            double weighted = 0;
            for (int lane = 0; lane < 4; ++lane)
            {
                // The error may be 1e-4 of the value, with a floor of 1e-7 for samples whose
                // reference is zero.
                EXPECT_NEAR(four[size_t(lane)], reference[lane], 1e-4 * (std::fabs(reference[lane]) + 1e-3));
                weighted += kMergedLaneWeights[lane] * reference[lane];
                lit += reference[lane] > 0;
            }
            EXPECT_NEAR(MergedAmount(kernels.merged, prepared, s), weighted, 1e-4 * (std::fabs(weighted) + 1e-3));
            ++compared;
        }
        // At most 499 of the 2500 rounds may be dropped, so the NaN results cannot quietly hollow
        // out the comparison.
        EXPECT_GT(compared, 2000);
        // The samples reach into every light's lit part, not only its dark side.
        EXPECT_GT(lit, 200);
    }
}

TEST(LightKernelsTest, SamplesFacingAwayAtTheLightOrOutsideItsShapeGetExactlyZero)
{
    LightSet set;
    set.Point(V(0, 0, 0), 10);
    set.Spot(V(0, 0, 0), V(0, 0, 1), 10, 1.0f);
    set.Frustum(V(0, 0, 0), V(0, 0, 1), V(1, 0, 0), V(0, 1, 0), 1.0f, 1.0f, 10);
    set.Pyramid(V(0, 0, 0), V(0, 0, 1), V(1, 0, 0), V(0, 1, 0), 1.0f, 1.0f, 10);
    PreparedList prepared(set);
    for (const KindKernels& kernels : kKernels)
    {
        // Directional lights have neither a position nor a shape, so these cases do not apply to
        // them.
        if (kernels.kind == kLightKindDirectional)
            continue;
        SCOPED_TRACE(kernels.kind);
        Samples s;
        s.Set(0, V(0, 0, 3), V(0, 0, -1));  // n . L < 0: the light is behind the surface
        s.Set(1, V(0, 0, 3), V(1, 0, 0));   // n . L = 0
        s.Set(2, V(0, 0, 0), V(0, 0, 1));   // at the light: no direction
        s.Set(3, V(0, 0, 3), V(0, 0, 1));   // lit
        const std::array<float, 4> a = FourAmounts(kernels.four, prepared, s);
        EXPECT_EQ(a[0], 0.0f);
        EXPECT_EQ(a[1], 0.0f);
        EXPECT_EQ(a[2], 0.0f);
        EXPECT_GT(a[3], 0.0f);
        // The sample at the light has a zero-length L. If its lane became NaN, the weighted sum
        // would carry that into the merged colour.
        EXPECT_FALSE(std::isnan(MergedAmount(kernels.merged, prepared, s)));
    }
    // Outside the cone or the frustum's sides (behind the light: outside both).
    Samples behind;
    // The normal points along L here, so the facing term is positive and the zeros must come from
    // the shape of the light.
    behind.SetAll(V(0, 0, -3), V(0, 0, -1));
    for (auto kernel : {AccumulateSpotLights4, AccumulateFrustumLights4, AccumulatePyramidLights4})
        for (float a : FourAmounts(kernel, prepared, behind))
            EXPECT_EQ(a, 0.0f);
}

TEST(LightKernelsTest, AFrustumSampleOnASidePlaneIsOutside)
{
    LightSet set;
    set.Frustum(V(0, 0, 0), V(0, 0, 1), V(1, 0, 0), V(0, 1, 0), 1.0f, 1.0f, 10);
    PreparedList prepared(set);
    const auto& light = reinterpret_cast<const FrustumLight&>(*prepared.list->kinds[kLightKindFrustum].records[0]);
    // Walk out at z = 3 along the side that row 0 measures, to the first
    // float on or beyond its plane.
    const LightVector& r0 = light.clipRows[0];
    const LightVector& r3 = light.clipRows[3];
    const float length = std::hypot(r0.v[0], r0.v[1]);
    ASSERT_GT(length, 1e-3f);
    // The direction across the beam in which the value of row 0 grows fastest, so walking along it
    // reaches that row's plane.
    const float ax = r0.v[0] / length, ay = r0.v[1] / length;
    // In the kernel's order of operations.
    auto clip = [&](const LightVector& r, float t) {
        // Float sums round differently in another order, and the search below has to find the very
        // value at which the kernel's own comparison changes.
        return (r.v[0] * (t * ax) + r.v[1] * (t * ay)) + (r.v[2] * 3.0f + r.v[3]);
    };
    auto inside = [&](float t) { return std::fabs(clip(r0, t)) < clip(r3, t); };
    float t = 0.0f;
    // Keeps a step only if the point is still inside, then halves it: 8, 4, 2 and so on. This
    // brings t to just below the plane.
    for (float step = 8.0f; step > 1e-7f; step *= 0.5f)
        if (inside(t + step))
            t += step;
    // Goes on one float at a time until the test fails, so t is the first value outside. The
    // assertion below catches a search that ran out of its 64 tries.
    for (int i = 0; i < 64 && inside(t); ++i)
        t = std::nextafter(t, 100.0f);
    ASSERT_FALSE(inside(t));
    Samples s;
    s.SetAll(V(t * ax, t * ay, 3), V(0, 0, 1));
    // Lane 1 sits halfway out and must be lit, which shows that the zero in lane 0 comes from the
    // plane and not from the rest of the setup.
    s.Set(1, V(0.5f * t * ax, 0.5f * t * ay, 3), V(0, 0, 1));
    const std::array<float, 4> a = FourAmounts(AccumulateFrustumLights4, prepared, s);
    EXPECT_EQ(a[0], 0.0f);
    EXPECT_GT(a[1], 0.0f);
}

// Visibility data with one trailing zero byte.
const uint8_t kWindowBits[] = {0x00, 0xA0, 0x01, 0x00, 0x00};

TEST(LightKernelsTest, VisibilityAddressingOfPositionalKernels)
{
    LightSet set;
    set.Point(V(0, 0, 0), 10);
    Samples s;
    s.SetAll(V(0, 0, 2), V(0, 0, 1));
    // Shared mask: every lane lit whatever the index.
    {
        PreparedList prepared(set);
        // Far beyond any real data, so a kernel that used the index with the shared mask would
        // read out of bounds.
        s.visibilityIndex = 0xFFFFFFF3u;
        for (float a : FourAmounts(AccumulatePointLights4, prepared, s))
            EXPECT_GT(a, 0.0f);
    }
    PreparedList prepared(set, {kWindowBits});
    // Window: bytes 1 and 2 (0x01A0) shifted by 13 mod 8 = 5 give 1101.
    s.visibilityIndex = 13;
    // Lane i takes bit i of the window, lowest first, so 1101 lights lanes 0, 2 and 3 and leaves
    // lane 1 dark.
    const std::array<float, 4> window = FourAmounts(AccumulatePointLights4, prepared, s);
    EXPECT_GT(window[0], 0.0f);
    EXPECT_EQ(window[1], 0.0f);
    EXPECT_GT(window[2], 0.0f);
    EXPECT_GT(window[3], 0.0f);
    // Nibbles (merged kernels): index 3 is the high nibble of byte 1, 1010.
    s.visibilityIndex = 3;
    const float lane = FourAmounts(AccumulatePointLights4, PreparedList(set), s)[0];
    // All four samples are the same, and 1010 keeps lanes 1 and 3, whose weights add up to a half.
    EXPECT_NEAR(MergedAmount(AccumulatePointLights, prepared, s), 0.5f * lane, 1e-6f);
    s.visibilityIndex = 2;
    // Index 2 is the low nibble of the same byte 0xA0, which is zero, so no lane is lit.
    EXPECT_EQ(MergedAmount(AccumulatePointLights, prepared, s), 0.0f);
}

TEST(LightKernelsTest, DirectionalModesAndMasks)
{
    // Byte 0 and 255 in byte mode; the same bytes as bits in bit mode.
    const uint8_t bytes[] = {0, 255, 255, 0, 0x5A, 0};
    struct Case
    {
        uint32_t mode;
        const void* data;
        uint32_t index;
        std::array<float, 4> expected4;
    };
    // Worked out as the kernel scales a byte, because the product need not be exactly 1.
    const float full = 255 * kDirectionalByteScale;
    const Case cases[] = {
        {0, nullptr, 77, {1, 1, 1, 1}},                     // shared mask: visible, factor 1
        {0xFFFFFFFFu, nullptr, 77, {1, 1, 1, 1}},           // shared mask wins over the mode
        {0xFFFFFFFFu, bytes, 0, {0, full, full, 0}},        // byte mode: bytes g + i
        {0, bytes, 8, {0, 1, 0, 1}},                        // bit mode: low nibble of byte 4 (1010)
        {0, bytes, 9, {1, 0, 1, 0}},                        // high nibble (0101)
    };
    for (const Case& c : cases)
    {
        LightSet set;
        set.Directional(V(0, 0, 1), V(1, 1, 1, 1), c.mode);
        PreparedList prepared(set, {c.data});
        Samples s;
        // The normal equals the light direction, so the cosine is 1 and the amount is the
        // visibility factor itself.
        s.SetAll(V(0, 0, 0), V(0, 0, 1));
        s.visibilityIndex = c.index;
        const std::array<float, 4> a = FourAmounts(AccumulateDirectionalLights4, prepared, s);
        for (int i = 0; i < 4; ++i)
            EXPECT_FLOAT_EQ(a[size_t(i)], c.expected4[size_t(i)]) << c.mode << " " << c.index << " lane " << i;
    }
    // Merged byte mode: the block's byte index, one byte for all lanes.
    LightSet set;
    set.Directional(V(0, 0, 1), V(1, 1, 1, 1), 0xFFFFFFFFu);
    PreparedList prepared(set, {bytes});
    Samples s;
    s.SetAll(V(0, 0, 0), V(0, 0, 1));
    // Byte 0 is 0 and byte 1 is 255. Four equal lanes give back the full factor, so the lane
    // weights must add up to 1.
    s.byteIndex = 0;
    EXPECT_EQ(MergedAmount(AccumulateDirectionalLights, prepared, s), 0.0f);
    s.byteIndex = 1;
    EXPECT_FLOAT_EQ(MergedAmount(AccumulateDirectionalLights, prepared, s), full);
}

TEST(LightKernelsTest, MergedKernelsAddOneWeightedSumPerLightAndEmptyListsNothing)
{
    LightSet set;
    // The four colour components differ, and the second light adds to the first one alone, so
    // swapped channels or a skipped light would show.
    set.Point(V(0, 0, 0), 10, V(1, 2, 3, 4));
    set.Point(V(1, 0, 0), 10, V(1, 0, 0, 0));
    PreparedList prepared(set);
    Samples s;
    for (int i = 0; i < 4; ++i)
        s.Set(i, V(0.5f * float(i), 0, 2), V(0, 0, 1));
    SampleBlock4 four = s.Four();
    AccumulatePointLights4(*prepared.list, four);
    ProbeBlock merged = s.Merged();
    // Starts away from zero to show that the merged kernel adds to the colour it finds and does
    // not replace it.
    merged.colour = V(10, 10, 10, 10);
    AccumulatePointLights(*prepared.list, merged);
    for (int c = 0; c < 4; ++c)
    {
        float expected = 10;
        for (int i = 0; i < 4; ++i)
            expected += kMergedLaneWeights[i] * four.colour[i].v[c];
        EXPECT_NEAR(merged.colour.v[c], expected, 1e-5f);
    }
    LightSet empty;
    PreparedList none(empty);
    for (const KindKernels& kernels : kKernels)
    {
        ProbeBlock block = s.Merged();
        block.colour = V(1, 2, 3, 4);
        kernels.merged(*none.list, block);
        // Compares bytes, since an empty list must leave the colour exactly as it was and not
        // merely close to it.
        EXPECT_EQ(std::memcmp(block.colour.v, V(1, 2, 3, 4).v, 16), 0);
    }
}

TEST(LightKernelsTest, FalloffSamplerStaysInsideItsTableAndNormalizeKeepsW)
{
    // Entries that say which entry was read: (i, i + 1) for i < 15.
    float samples[16];
    for (int i = 0; i < 16; ++i)
        samples[i] = float(i);
    FalloffTable table;
    FalloffTable::Build(&table, samples, 0.0f, 1.0f);
    // Negative, huge, infinite and NaN distances must still end in a valid table index, because
    // the index comes from the distance by arithmetic.
    const float distances[] = {-5.0f, 0.0f, 1e-30f, 0.25f, 1.0f, 3.0f, 1e30f, INFINITY, -INFINITY, NAN};
    for (float d : distances)
    {
        alignas(16) float out[4];
        _mm_store_ps(out, SampleFalloffTable(table, _mm_setzero_ps(), _mm_set1_ps(d)));
        EXPECT_GE(out[0], 0.0f) << d;
        EXPECT_LE(out[0], 15.0f) << d;
    }
    alignas(16) float out[4];
    _mm_store_ps(out, SampleFalloffTable(table, _mm_setzero_ps(), _mm_setr_ps(0.0f, 1e9f, 1.0f, NAN)));
    EXPECT_FLOAT_EQ(out[0], 15.0f);  // at the light: entry 16 (s15, s15)
    // At a huge distance the reciprocal is close to 0, which selects the start of entry 0, whose
    // value is 0.
    EXPECT_NEAR(out[1], 0.0f, 1e-3f);

    // The length of (3, 0, 4) is 5, which gives 0.6 and 0.8, and the 7 in w neither adds to the
    // length nor gets divided.
    _mm_store_ps(out, LightingRuntime::NormalizeXyz(_mm_setr_ps(3, 0, 4, 7)));
    EXPECT_NEAR(out[0], 0.6f, 1e-6f);
    EXPECT_NEAR(out[2], 0.8f, 1e-6f);
    EXPECT_EQ(out[3], 7.0f);
}

} // namespace light_kernels_test
