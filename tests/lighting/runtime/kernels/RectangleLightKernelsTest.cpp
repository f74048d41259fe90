#include "../../LightSceneFixtures.h"
#include "lighting/runtime/kernels/LightKernelConstants.h"
#include "lighting/runtime/kernels/RectangleLightKernels.h"

#include <gtest/gtest.h>

#include <cmath>

namespace rectangle_kernels_test
{

using namespace light_scene_fixtures;

struct Quad4
{
    LightVector px{}, py{}, pz{}, dx{}, dy{}, dz{};
    uint32_t k = 0, unused = 0;

    // Lane j at p with surface normal n (direction -n).
    void Set(int j, LightVector p, LightVector n)
    {
        px.v[j] = p.v[0];
        py.v[j] = p.v[1];
        pz.v[j] = p.v[2];
        dx.v[j] = -n.v[0];
        dy.v[j] = -n.v[1];
        dz.v[j] = -n.v[2];
    }
    void SetAll(LightVector p, LightVector n)
    {
        for (int j = 0; j < 4; ++j)
            Set(j, p, n);
    }
    std::array<float, 4> Four(const LightingRuntime::LightList& list)
    {
        SampleBlock4 block{{}, &px, &py, &pz, &dx, &dy, &dz, &k};
        AccumulateRectangleLights4(list, block);
        return {block.colour[0].v[0], block.colour[1].v[0], block.colour[2].v[0], block.colour[3].v[0]};
    }
    float Merged(const LightingRuntime::LightList& list, LightVector start = {})
    {
        ProbeBlock block{start, &px, &py, &pz, &dx, &dy, &dz, &unused, &k};
        AccumulateRectangleLights(list, block);
        return block.colour.v[0];
    }
};

// A 2 x 2 rectangle at height 2 above the origin, emitting downwards.
void AddOverhead(LightSet& set, float z = 2.0f, LightVector colour = V(1, 1, 1, 1))
{
    set.Rectangle(V(0, 0, z), V(1, 0, 0), V(0, 1, 0), V(0, 0, -1), 2, 2, colour);
}

RectangleLight& FirstRectangle(PreparedList& prepared)
{
    return const_cast<RectangleLight&>(
        reinterpret_cast<const RectangleLight&>(*prepared.list->kinds[kLightKindRectangle].records[0]));
}

TEST(RectangleLightKernelsTest, AFacingLightAboveTheHorizonGivesItsFormFactor)
{
    LightSet set;
    AddOverhead(set);
    PreparedList prepared(set);
    Quad4 q;
    q.SetAll(V(0, 0, 0), V(0, 0, 1));
    const std::array<float, 4> a = q.Four(*prepared.list);
    // A square of half-side 1 at distance 2 seen along its axis:
    // the integral of cos over its solid angle is 4 atan(1/sqrt(8))/sqrt(8)... times 2 / K.
    const double s = 1.0 / std::sqrt(5.0);
    const double cosIntegral = 4.0 * s * std::atan(s);
    EXPECT_NEAR(a[0], 2.0 * cosIntegral / kRectangleEdgeSumDivisor, 1e-4);
    EXPECT_GT(a[0], 0.0f);
    EXPECT_EQ(a[0], a[3]);
}

TEST(RectangleLightKernelsTest, HorizonClippingMatchesANumericalIntegration)
{
    // A wall at x = 2 facing the sample (at the origin, normal +z), from
    // z = -1 to 1.5: the part below the horizon must not count.
    LightSet set;
    set.Rectangle(V(2, 0, 0.25f), V(0, 1, 0), V(0, 0, 1), V(-1, 0, 0), 2.0f, 2.5f);
    PreparedList prepared(set);
    Quad4 q;
    q.SetAll(V(0, 0, 0), V(0, 0, 1));
    const float value = q.Four(*prepared.list)[0];
    // The integral of cos(theta_p) cos(theta_l) / r^2 over the part above z = 0,
    // on a 100 x 100 midpoint grid.
    const int n = 100;
    double integral = 0.0;
    const double dy = 2.0 / n, dz = 1.5 / n;
    for (int i = 0; i < n; ++i)
        for (int j = 0; j < n; ++j)
        {
            const double y = -1.0 + (i + 0.5) * dy, z = (j + 0.5) * dz;
            const double r2 = 4.0 + y * y + z * z;
            integral += 2.0 * z / (r2 * r2) * dy * dz;
        }
    const double expected = 2.0 * integral / kRectangleEdgeSumDivisor;
    EXPECT_NEAR(value, expected, 0.01 * expected);
    // Without the horizon segment the sum would differ by far more than 1 %.
    EXPECT_GT(value, 0.0f);
}

TEST(RectangleLightKernelsTest, SamplesThatCannotSeeTheLightGetNothing)
{
    LightSet set;
    AddOverhead(set);
    // The same rectangle with its axes swapped winds the other way: its sum is
    // negative and is clamped to 0.
    set.Rectangle(V(0, 0, 2), V(0, 1, 0), V(1, 0, 0), V(0, 0, -1), 2, 2);
    PreparedList prepared(set);
    Quad4 q;
    q.Set(0, V(0, 0, 2), V(0, 0, 1));      // in the light's plane
    q.Set(1, V(0, 0, 3), V(0, 0, -1));     // behind the light
    q.Set(2, V(5, 0, 2), V(0, 0, -1));     // corners all below the horizon
    q.Set(3, V(1, 0, 0), V(1, 0, 0));      // two corners on the horizon, the others below
    for (float a : q.Four(*prepared.list))
        EXPECT_EQ(a, 0.0f);

    LightSet swapped;
    swapped.Rectangle(V(0, 0, 2), V(0, 1, 0), V(1, 0, 0), V(0, 0, -1), 2, 2);
    PreparedList only(swapped);
    Quad4 facing;
    facing.SetAll(V(0, 0, 0), V(0, 0, 1));
    EXPECT_EQ(facing.Four(*only.list)[0], 0.0f);
}

TEST(RectangleLightKernelsTest, VisibilityBitsAndNibbles)
{
    // Bytes 1 and 2: bits 13 to 16 are 1, 0, 1 (top of byte 1) and 1 (byte 2, bit 0).
    const uint8_t bits[] = {0xFF, 0xA0, 0x01, 0x00};
    LightSet set;
    AddOverhead(set);
    PreparedList prepared(set, {bits});
    FirstRectangle(prepared).mask = 255;
    Quad4 q;
    q.SetAll(V(0, 0, 0), V(0, 0, 1));
    q.k = 13;
    const std::array<float, 4> a = q.Four(*prepared.list);
    EXPECT_GT(a[0], 0.0f);
    EXPECT_EQ(a[1], 0.0f);
    EXPECT_GT(a[2], 0.0f);
    EXPECT_GT(a[3], 0.0f);
    // Nibbles: k = 3 takes the high nibble of byte 1 (1010), k = 2 its low one (0000).
    q.k = 3;
    EXPECT_NEAR(q.Merged(*prepared.list), 0.5f * a[0], 1e-6f);
    q.k = 2;
    EXPECT_EQ(q.Merged(*prepared.list), 0.0f);
}

TEST(RectangleLightKernelsTest, OutputsAreOnlyAddedToOneWeightedSumPerLight)
{
    LightSet set;
    AddOverhead(set, 2.0f, V(1, 2, 3, 4));
    AddOverhead(set, 3.0f, V(1, 0, 0, 0));
    PreparedList prepared(set);
    Quad4 q;
    for (int j = 0; j < 4; ++j)
        q.Set(j, V(0.2f * float(j), 0, 0), V(0, 0, 1));
    LightSet one;
    AddOverhead(one);
    PreparedList first(one);
    const std::array<float, 4> near = q.Four(*first.list);
    LightSet other;
    AddOverhead(other, 3.0f);
    PreparedList second(other);
    const std::array<float, 4> far = q.Four(*second.list);
    // Merged: start + sum_j w_j v_j x colour, per light.
    ProbeBlock block{V(5, 5, 5, 5), &q.px, &q.py, &q.pz, &q.dx, &q.dy, &q.dz, &q.unused, &q.k};
    AccumulateRectangleLights(*prepared.list, block);
    double a = 0, b = 0;
    for (int j = 0; j < 4; ++j)
    {
        a += kMergedLaneWeights[j] * near[size_t(j)];
        b += kMergedLaneWeights[j] * far[size_t(j)];
    }
    EXPECT_NEAR(block.colour.v[0], 5 + a + b, 1e-5);
    EXPECT_NEAR(block.colour.v[1], 5 + 2 * a, 1e-5);
    EXPECT_NEAR(block.colour.v[3], 5 + 4 * a, 1e-5);

    LightSet empty;
    PreparedList none(empty);
    SampleBlock4 untouched{{V(1, 2, 3, 4), V(1, 2, 3, 4), V(1, 2, 3, 4), V(1, 2, 3, 4)}, &q.px, &q.py, &q.pz,
                           &q.dx, &q.dy, &q.dz, &q.k};
    AccumulateRectangleLights4(*none.list, untouched);
    for (const LightVector& c : untouched.colour)
        EXPECT_EQ(std::memcmp(c.v, V(1, 2, 3, 4).v, 16), 0);
    EXPECT_EQ(q.Merged(*none.list, V(7, 7, 7, 7)), 7.0f);
}

} // namespace rectangle_kernels_test
