/*
 * Checks the light records from their memory layout up to their hashes. Static assertions fix the
 * field order and vector alignment at compile time. The tests then fill small descriptors, pass
 * them to the Build functions and compare the stored ranges, boxes, cone and falloff tables with
 * values worked out by hand or by a second route. The clip matrix and the rigid inverse are tested
 * on their own first, since the frustum and pyramid checks reuse the same matrix as their
 * reference. Hash tests refold the record fields one by one, so a change in field order or in the
 * set of hashed fields shows up as a different number.
 */
#include "lighting/runtime/base/LightingByteOrder.h"
#include "lighting/runtime/base/LightingFrame.h"
#include "lighting/runtime/kernels/LightClipMatrix.h"
#include "lighting/runtime/kernels/LightRecordBuilders.h"
#include "lighting/runtime/kernels/RuntimeLights.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstddef>
#include <cstring>
#include <limits>
#include <random>
#include <vector>

namespace
{

// Field order and 16-byte vectors, per record kind.
#define EXPECT_LIGHT_ORDER(T, a, b) static_assert(offsetof(T, a) < offsetof(T, b), #T ": " #a " before " #b)
// This looks at the offset inside the record only; the record itself must also start on a 16-byte
// boundary for the vector's address to be aligned.
#define EXPECT_LIGHT_VECTOR(T, f) static_assert(offsetof(T, f) % 16 == 0, #T ": " #f " on 16 bytes")
// The common head is fixed to exact byte offsets, 0, 4 and 8, while the record fields below are
// only fixed relative to each other.
static_assert(offsetof(RuntimeLight, kind) == 0 && offsetof(RuntimeLight, flags) == 4 &&
              offsetof(RuntimeLight, reserved) == 8);
// Each line compares two neighbours, so the chain as a whole fixes the order of the named fields.
// It does not fix their distances: padding or a new field between two of them still compiles.
EXPECT_LIGHT_ORDER(SpotLight, head, position);
EXPECT_LIGHT_ORDER(SpotLight, position, axis);
EXPECT_LIGHT_ORDER(SpotLight, axis, coneIndexScale);
EXPECT_LIGHT_ORDER(SpotLight, coneIndexScale, innerDistance);
EXPECT_LIGHT_ORDER(SpotLight, innerDistance, cosOuter);
EXPECT_LIGHT_ORDER(SpotLight, cosOuter, negSinOuter);
EXPECT_LIGHT_ORDER(SpotLight, negSinOuter, coneIndexOffset);
EXPECT_LIGHT_ORDER(SpotLight, coneIndexOffset, rangeSquared);
EXPECT_LIGHT_ORDER(SpotLight, rangeSquared, colour);
EXPECT_LIGHT_ORDER(SpotLight, colour, boundsMin);
EXPECT_LIGHT_ORDER(SpotLight, boundsMin, boundsMax);
EXPECT_LIGHT_ORDER(SpotLight, boundsMax, cone);
EXPECT_LIGHT_ORDER(SpotLight, cone, falloff);
EXPECT_LIGHT_ORDER(SpotLight, falloff, visibility);
EXPECT_LIGHT_VECTOR(SpotLight, position);
EXPECT_LIGHT_VECTOR(SpotLight, cone);
EXPECT_LIGHT_VECTOR(SpotLight, falloff);
EXPECT_LIGHT_ORDER(PointLight, head, position);
EXPECT_LIGHT_ORDER(PointLight, position, colour);
EXPECT_LIGHT_ORDER(PointLight, colour, rangeSquared);
EXPECT_LIGHT_ORDER(PointLight, rangeSquared, innerDistance);
EXPECT_LIGHT_ORDER(PointLight, innerDistance, boundsMin);
EXPECT_LIGHT_ORDER(PointLight, boundsMin, boundsMax);
EXPECT_LIGHT_ORDER(PointLight, boundsMax, falloff);
EXPECT_LIGHT_ORDER(PointLight, falloff, visibility);
EXPECT_LIGHT_VECTOR(PointLight, position);
EXPECT_LIGHT_ORDER(DirectionalLight, head, direction);
EXPECT_LIGHT_ORDER(DirectionalLight, direction, colour);
EXPECT_LIGHT_ORDER(DirectionalLight, colour, data);
EXPECT_LIGHT_ORDER(DirectionalLight, data, mode);
EXPECT_LIGHT_ORDER(DirectionalLight, mode, mask);
EXPECT_LIGHT_VECTOR(DirectionalLight, direction);
// This chain starts at the centre, so the place of the head is not compared here. The same holds
// for the frustum and pyramid chains.
EXPECT_LIGHT_ORDER(RectangleLight, centre, colour);
EXPECT_LIGHT_ORDER(RectangleLight, colour, facing);
EXPECT_LIGHT_ORDER(RectangleLight, facing, up);
EXPECT_LIGHT_ORDER(RectangleLight, up, right);
EXPECT_LIGHT_ORDER(RectangleLight, right, width);
EXPECT_LIGHT_ORDER(RectangleLight, width, height);
EXPECT_LIGHT_ORDER(RectangleLight, height, visibility);
EXPECT_LIGHT_ORDER(RectangleLight, visibility, mask);
EXPECT_LIGHT_ORDER(RectangleLight, mask, zero);
EXPECT_LIGHT_VECTOR(RectangleLight, centre);
EXPECT_LIGHT_ORDER(FrustumLight, position, axis);
EXPECT_LIGHT_ORDER(FrustumLight, axis, colour);
EXPECT_LIGHT_ORDER(FrustumLight, colour, rangeSquared);
EXPECT_LIGHT_ORDER(FrustumLight, rangeSquared, innerDistance);
EXPECT_LIGHT_ORDER(FrustumLight, innerDistance, boundsMin);
EXPECT_LIGHT_ORDER(FrustumLight, boundsMin, boundsMax);
EXPECT_LIGHT_ORDER(FrustumLight, boundsMax, negSines);
EXPECT_LIGHT_ORDER(FrustumLight, negSines, clipRows);
EXPECT_LIGHT_ORDER(FrustumLight, clipRows, falloff);
EXPECT_LIGHT_ORDER(FrustumLight, falloff, visibility);
EXPECT_LIGHT_VECTOR(FrustumLight, clipRows);
// Unlike the spot, point and frustum records, the pyramid keeps its colour in front of its
// position.
EXPECT_LIGHT_ORDER(PyramidLight, colour, position);
EXPECT_LIGHT_ORDER(PyramidLight, position, axis);
EXPECT_LIGHT_ORDER(PyramidLight, axis, coneIndexScale);
EXPECT_LIGHT_ORDER(PyramidLight, coneIndexScale, sideU);
EXPECT_LIGHT_ORDER(PyramidLight, sideU, sideV);
EXPECT_LIGHT_ORDER(PyramidLight, sideV, innerDistance);
EXPECT_LIGHT_ORDER(PyramidLight, innerDistance, rangeSquared);
EXPECT_LIGHT_ORDER(PyramidLight, rangeSquared, cosOuter);
EXPECT_LIGHT_ORDER(PyramidLight, cosOuter, coneIndexOffset);
EXPECT_LIGHT_ORDER(PyramidLight, coneIndexOffset, negSines);
EXPECT_LIGHT_ORDER(PyramidLight, negSines, sidePlanes);
EXPECT_LIGHT_ORDER(PyramidLight, sidePlanes, boundsMin);
EXPECT_LIGHT_ORDER(PyramidLight, boundsMin, boundsMax);
EXPECT_LIGHT_ORDER(PyramidLight, boundsMax, cone);
EXPECT_LIGHT_ORDER(PyramidLight, cone, falloff);
EXPECT_LIGHT_ORDER(PyramidLight, falloff, visibility);
EXPECT_LIGHT_VECTOR(PyramidLight, sidePlanes);
EXPECT_LIGHT_VECTOR(PyramidLight, cone);
// 72 floats are 18 entries of four lanes, indices 0 to 17, and 132 floats are 33 entries, indices
// 0 to 32. The hash tests fold the tables as 72 and 132 words, so these sizes and those counts
// have to change together.
static_assert(sizeof(FalloffTable) == 72 * 4 && sizeof(LightConeTable) == 132 * 4);

// Sample i has the value i, so a table entry shows directly which sample it was taken from. Small
// integers are exact in floats, which allows comparison without a tolerance.
const float kRampSamples[16] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15};

// Entry i holds sample i in lane 0 and sample i + 1 in lane 1, so one entry has both ends of an
// interval. Entry 17 is no sample pair: it carries 1 / (range - inner distance).
TEST(FalloffTableTest, EntriesPairNeighbouringSamplesAndEndWithTheInverseSpan)
{
    FalloffTable table;
    FalloffTable::Build(&table, kRampSamples, 1.0f, 3.0f);
    for (int i = 0; i < 15; ++i)
    {
        EXPECT_EQ(table.entries[i].v[0], float(i));
        EXPECT_EQ(table.entries[i].v[1], float(i + 1));
        EXPECT_EQ(table.entries[i].v[2], 0.0f);
        EXPECT_EQ(table.entries[i].v[3], 0.0f);
    }
    // There is no sample 16 to pair with, so the last two entries repeat sample 15 in both lanes.
    for (int i : {15, 16})
    {
        EXPECT_EQ(table.entries[i].v[0], 15.0f);
        EXPECT_EQ(table.entries[i].v[1], 15.0f);
    }
    // Inner distance 1 and range 3 give 1 / (3 - 1) = 0.5, repeated in all four lanes.
    for (float lane : table.entries[17].v)
        EXPECT_EQ(lane, 0.5f);
    struct Case
    {
        float inner, range, span;
    };
    // An inner distance equal to the range would divide by zero, and one beyond it would give a
    // negative scale; both store 1 instead. The third case is the ordinary one, 1 / (4 - 0) =
    // 0.25.
    for (const Case& c : {Case{2, 2, 1}, Case{5, 2, 1}, Case{0, 4, 0.25f}})
    {
        FalloffTable::Build(&table, kRampSamples, c.inner, c.range);
        EXPECT_EQ(table.entries[17].v[3], c.span) << c.inner << " " << c.range;
    }
}

// The fourth lanes are set on purpose: Build must replace the 7 in the position by 0 but keep the
// 3 in the colour. The falloff pointer refers to a namespace-scope array, so it stays valid after
// the descriptor is returned.
PointLightDescriptor PointDescriptor(float x, float y, float z, float range)
{
    PointLightDescriptor d{};
    d.head.flags = 0x5;
    d.position = {{x, y, z, 7.0f}};
    d.colour = {{0.5f, 0.25f, 1.0f, 3.0f}};
    d.innerDistance = 1.0f;
    d.range = range;
    d.falloff = kRampSamples;
    return d;
}

TEST(PointLightBuildTest, FillsTheRecordAndNeverInvertsItsBox)
{
    // Only the address matters here: it differs from the shared default, so the record must keep
    // this pointer and get a mask of all ones.
    int ownBits = 0;
    PointLight light;
    // The fill pattern makes a field that Build forgets to write differ from the expected value,
    // where zeroed memory could hide it, above all for the reserved words and fourth lanes.
    std::memset(&light, 0xCD, sizeof(light));
    PointLight::Build(&light, PointDescriptor(1, 2, 3, 2), &ownBits);
    EXPECT_EQ(light.head.kind, uint32_t(kLightKindPoint));
    EXPECT_EQ(light.head.flags, 0x5);
    EXPECT_EQ(light.head.reserved[0], 0u);
    EXPECT_EQ(light.head.reserved[1], 0u);
    const float position[4] = {1, 2, 3, 0};
    // The box is the position plus and minus the range in each lane: (1, 2, 3) with range 2 runs
    // from (-1, 0, 1) to (3, 4, 5), with 0 in the fourth lane.
    const float low[4] = {-1, 0, 1, 0};
    const float high[4] = {3, 4, 5, 0};
    for (int lane = 0; lane < 4; ++lane)
    {
        EXPECT_EQ(light.position.v[lane], position[lane]);
        EXPECT_EQ(light.boundsMin.v[lane], low[lane]);
        EXPECT_EQ(light.boundsMax.v[lane], high[lane]);
        EXPECT_EQ(light.rangeSquared.v[lane], 4.0f);
        EXPECT_EQ(light.innerDistance.v[lane], 1.0f);
    }
    EXPECT_EQ(light.colour.v[3], 3.0f);
    EXPECT_EQ(light.falloff.entries[17].v[0], 1.0f);
    EXPECT_EQ(light.visibility.data, &ownBits);
    EXPECT_EQ(light.visibility.mask, 0xFFFFFFFFu);
    EXPECT_EQ(light.visibility.zero, 0u);

    // Used as it is, a range of -3 would put the lower x bound at 1 + 3 = 4 and the upper one at
    // -2. NaN needs its own case because ordinary comparisons with it are false, so a simple test
    // for a negative range lets it through.
    for (float range : {-3.0f, std::numeric_limits<float>::quiet_NaN()})
    {
        PointLight::Build(&light, PointDescriptor(1, 2, 3, range), DefaultLightVisibility());
        EXPECT_EQ(light.visibility.mask, 0u);
        for (int lane = 0; lane < 3; ++lane)
            EXPECT_FALSE(light.boundsMax.v[lane] < light.boundsMin.v[lane]) << range;
    }
}

// The descriptor's vectors carry 9 and 5 in their fourth lanes, and the record must hold 0 there.
// Each axis has its single 1 in a different lane, so two swapped axes would be noticed.
TEST(RectangleLightBuildTest, StoresTheAxesFacingFirst)
{
    RectangleLightDescriptor d{};
    d.head.flags = 2;
    d.centre = {{1, 2, 3, 9}};
    d.colour = {{1, 1, 1, 1}};
    d.right = {{1, 0, 0, 5}};
    d.up = {{0, 1, 0, 5}};
    d.facing = {{0, 0, 1, 5}};
    d.width = 2.0f;
    d.height = 3.0f;
    RectangleLight light;
    std::memset(&light, 0xCD, sizeof(light));
    RectangleLight::Build(&light, d, DefaultLightVisibility());
    EXPECT_EQ(light.head.kind, uint32_t(kLightKindRectangle));
    EXPECT_EQ(light.head.flags, 2);
    EXPECT_EQ(light.centre.v[3], 0.0f);
    EXPECT_EQ(light.facing.v[2], 1.0f);
    EXPECT_EQ(light.up.v[1], 1.0f);
    EXPECT_EQ(light.right.v[0], 1.0f);
    EXPECT_EQ(light.facing.v[3], 0.0f);
    EXPECT_EQ(light.width, 2.0f);
    EXPECT_EQ(light.height, 3.0f);
    EXPECT_EQ(light.visibility, DefaultLightVisibility());
    EXPECT_EQ(light.mask, 0u);
    for (uint32_t word : light.zero)
        EXPECT_EQ(word, 0u);
}

// Writes four vectors, each a column of the matrix: m[0] to m[2] are the rotated axes and m[3] is
// the translation. The angle is in radians. The rotation axis is equally far from all world axes,
// so at a general angle no element of the rotation is trivially zero.
void RotationTranslation(LightVector* m, float angle, float x, float y, float z)
{
    const float c = std::cos(angle), s = std::sin(angle);
    // Rotation about (1, 1, 1) / sqrt(3) by Rodrigues' formula.
    const float k = 1.0f / std::sqrt(3.0f);
    const float axis[3] = {k, k, k};
    for (int col = 0; col < 3; ++col)
    {
        for (int row = 0; row < 3; ++row)
        {
            float value = (1 - c) * axis[row] * axis[col] + (row == col ? c : 0.0f);
            // This is 0 on the diagonal, 1 where the row follows the column cyclically and 2 where
            // it precedes it; that decides the sign of the sine term. The axis component used is
            // the one index that is neither row nor column. Row 1, column 0 gives 1 and adds s *
            // axis[2]; row 0, column 1 gives 2 and subtracts it.
            const int cross = (3 + row - col) % 3;
            if (cross == 1)
                value += s * axis[3 - row - col];
            else if (cross == 2)
                value -= s * axis[3 - row - col];
            m[col].v[row] = value;
        }
        m[col].v[3] = 0.0f;
    }
    // The fourth lane is 1 for the translation and 0 for the three directions, so a translation
    // moves points but leaves directions alone.
    m[3] = {{x, y, z, 1.0f}};
}

// The pure translation has an exact inverse and is compared exactly. The rotated case is checked
// by multiplying back to the identity, within rounding.
TEST(InvertRigidTransformTest, InvertsTranslationsAndRotations)
{
    LightVector translate[4] = {{{1, 0, 0, 0}}, {{0, 1, 0, 0}}, {{0, 0, 1, 0}}, {{1, 2, 3, 1}}};
    LightVector inverse[4];
    InvertRigidTransform(inverse, translate);
    EXPECT_EQ(inverse[3].v[0], -1.0f);
    EXPECT_EQ(inverse[3].v[1], -2.0f);
    EXPECT_EQ(inverse[3].v[2], -3.0f);
    EXPECT_EQ(inverse[3].v[3], 1.0f);

    LightVector m[4];
    RotationTranslation(m, 0.7f, 4, -5, 6);
    LightVector copy[4] = {m[0], m[1], m[2], m[3]};
    // Source and destination are the same array, so the inverse has to work in place and must not
    // read a column it has already overwritten.
    InvertRigidTransform(copy, copy);
    LightVector product[4];
    for (int c = 0; c < 4; ++c)
        product[c] = LightingTransformVector4(copy[c], m);
    const LightVector identity[4] = {{{1, 0, 0, 0}}, {{0, 1, 0, 0}}, {{0, 0, 1, 0}}, {{0, 0, 0, 1}}};
    for (int c = 0; c < 4; ++c)
        for (int r = 0; r < 4; ++r)
            EXPECT_NEAR(product[c].v[r], identity[c].v[r], 1e-5f);

    LightVector near[4] = {identity[0], identity[1], identity[2], identity[3]};
    EXPECT_TRUE(MatricesNearlyEqual(near, identity));
    near[2].v[1] = kLightMatrixTolerance * 0.5f;
    EXPECT_TRUE(MatricesNearlyEqual(near, identity));
    // The identity has 0 in this element, so the difference is exactly the tolerance. It must
    // already count as unequal: the comparison is strict. The NaN case below must fail as well.
    near[2].v[1] = kLightMatrixTolerance;
    EXPECT_FALSE(MatricesNearlyEqual(near, identity));
    near[2].v[1] = std::numeric_limits<float>::quiet_NaN();
    EXPECT_FALSE(MatricesNearlyEqual(near, identity));
}

// An orthonormal frame (U, axis, V) turned away from the world axes.
struct LightBasis
{
    LightVector u, axis, v;
};
// The columns of a rotation are unit length and perpendicular to each other, so they can serve
// directly as side U, axis and side V. Their fourth lanes are 0.
LightBasis TurnedBasis(float angle)
{
    LightVector m[4];
    RotationTranslation(m, angle, 0, 0, 0);
    return {m[0], m[1], m[2]};
}

// Ignores the fourth lane of the first vector. Callers that apply a clip row to a point therefore
// add the row's fourth lane themselves.
float Dot3(const LightVector& a, const float* p)
{
    return a.v[0] * p[0] + a.v[1] * p[1] + a.v[2] * p[2];
}

// Compares two independent answers for random points: the clip test on the four rows, and plain
// geometry in the light's own frame with distances along the axis, V and U.
TEST(LightClipMatrixTest, InsideTheClipVolumeExactlyWhenInsideThePyramid)
{
    const LightBasis basis = TurnedBasis(1.1f);
    const LightVector position{{2, -1, 3, 1}};
    const float angleA = 0.9f, angleB = 0.5f, nearDistance = 0.5f, range = 6.0f;
    LightVector rows[4], sines, cosines, tangents;
    // The 123 goes into the argument that the frustum test fills from the descriptor's spare
    // field. The expected volume below does not use it, so the matrix must give the same volume
    // whatever is passed.
    BuildLightClipMatrix(rows, basis.u, basis.v, basis.axis, position, angleA, angleB, nearDistance, 123.0f, range,
                         sines, cosines, tangents);
    const float tA = std::tan(angleA * 0.5f), tB = std::tan(angleB * 0.5f);
    EXPECT_NEAR(sines.v[0], std::sin(angleA * 0.5f), 1e-6f);
    EXPECT_NEAR(cosines.v[1], std::cos(angleB * 0.5f), 1e-6f);
    EXPECT_NEAR(tangents.v[0], tA, 1e-6f);
    // The fourth lane belongs to the corner edge, whose tangent is sqrt(tA^2 + tB^2). Here tA =
    // 0.483 and tB = 0.255 give a tangent of 0.546 and a sine of 0.546 / 1.140 = 0.479.
    EXPECT_NEAR(sines.v[3], std::sqrt(tA * tA + tB * tB) / std::sqrt(1 + tA * tA + tB * tB), 1e-4f);

    // A fixed seed keeps the points the same from run to run, so the index printed by a failure
    // can be found again.
    std::mt19937 random(17);
    std::uniform_real_distribution<float> coordinate(-8.0f, 8.0f);
    int inside = 0, checked = 0;
    for (int i = 0; i < 10000; ++i)
    {
        const float p[3] = {position.v[0] + coordinate(random), position.v[1] + coordinate(random),
                            position.v[2] + coordinate(random)};
        const float local[3] = {p[0] - position.v[0], p[1] - position.v[1], p[2] - position.v[2]};
        const float d = Dot3(basis.axis, local), along = Dot3(basis.v, local), across = Dot3(basis.u, local);
        // Points within a hair of a face may go either way in floats.
        const float margin = 1e-3f;
        // Positive values mean inside: past the near distance, short of the range, and within the
        // two pairs of side faces. Angle A opens along V and angle B along U; the pairing is easy
        // to swap by mistake.
        const float distances[5] = {d - nearDistance, range - d, tA * d - std::fabs(along), tB * d - std::fabs(across)};
        bool nearFace = false;
        for (int k = 0; k < 4; ++k)
            nearFace |= std::fabs(distances[k]) < margin;
        if (nearFace)
            continue;
        const bool expected = d > nearDistance && d < range && std::fabs(along) < tA * d && std::fabs(across) < tB * d;
        float c[4];
        for (int r = 0; r < 4; ++r)
            c[r] = Dot3(rows[r], p) + rows[r].v[3];
        // The strict test against c[3] also rejects points behind the apex: an absolute value can
        // never be less than a negative number.
        const bool clipped = std::fabs(c[0]) < c[3] && std::fabs(c[1]) < c[3] && std::fabs(c[2]) < c[3];
        ASSERT_EQ(clipped, expected) << i;
        inside += expected;
        ++checked;
    }
    // Guards against a run in which hardly any point tests the inside. The pyramid's volume is
    // about 4 * 0.483 * 0.255 * 6^3 / 3 = 35.5 of the cube's 4096, so some 87 of 10000 points
    // should hit it.
    EXPECT_GT(inside, 50);
    EXPECT_GT(checked, 9000);

    // On the axis: just short of the near distance is outside, just past it and
    // just short of the range inside, beyond the range outside.
    struct AxisCase
    {
        float distance;
        bool inside;
    };
    for (const AxisCase& c : {AxisCase{0.3f, false}, AxisCase{0.45f, false}, AxisCase{0.55f, true},
                              AxisCase{5.9f, true}, AxisCase{6.1f, false}})
    {
        float p[3];
        for (int k = 0; k < 3; ++k)
            p[k] = position.v[k] + basis.axis.v[k] * c.distance;
        float clip[4];
        for (int r = 0; r < 4; ++r)
            clip[r] = Dot3(rows[r], p) + rows[r].v[3];
        const bool clipped = std::fabs(clip[0]) < clip[3] && std::fabs(clip[1]) < clip[3] && std::fabs(clip[2]) < clip[3];
        EXPECT_EQ(clipped, c.inside) << c.distance;
    }
}

// The angles are full openings, so the half angles seen in the checks are 0.5 and 0.3. The turned
// basis keeps the box from lining up with the world axes, and the 5 in the position's fourth lane
// must not reach the record.
FrustumLightDescriptor FrustumDescriptor()
{
    const LightBasis basis = TurnedBasis(0.4f);
    FrustumLightDescriptor d{};
    d.head.flags = 1;
    d.position = {{1, 2, 3, 5}};
    d.colour = {{1, 0.5f, 0.25f, 1}};
    d.sideU = basis.u;
    d.sideV = basis.v;
    d.axis = basis.axis;
    d.angleA = 1.0f;
    d.angleB = 0.6f;
    d.innerDistance = 1.0f;
    d.range = 5.0f;
    d.nearDistance = 0.25f;
    d.falloff = kRampSamples;
    return d;
}

// Adds up the absolute extents of the axis and both sides in each lane and allows that reach on
// either side of the position. This is an outer limit only, since the light extends to one side of
// its apex; a caller must show separately that the box is large enough.
void ExpectBoundsWithinLoose(const LightVector& boundsMin, const LightVector& boundsMax, const LightVector& position,
                             const LightVector& axis, const LightVector& u, const LightVector& v, float tA, float tB,
                             float range)
{
    for (int lane = 0; lane < 3; ++lane)
    {
        const float reach = std::fabs(tA * range * v.v[lane]) + std::fabs(axis.v[lane] * range) +
                            std::fabs(tB * range * u.v[lane]);
        EXPECT_GE(boundsMin.v[lane], position.v[lane] - reach - 1e-5f);
        EXPECT_LE(boundsMax.v[lane], position.v[lane] + reach + 1e-5f);
        EXPECT_LE(boundsMin.v[lane], boundsMax.v[lane]);
    }
    EXPECT_EQ(boundsMin.v[3], 0.0f);
    EXPECT_EQ(boundsMax.v[3], 0.0f);
}

TEST(FrustumAndPyramidBuildTest, RecordsHoldTheClipDataAndTheTightBounds)
{
    const FrustumLightDescriptor d = FrustumDescriptor();
    FrustumLight frustum;
    std::memset(&frustum, 0xCD, sizeof(frustum));
    FrustumLight::Build(&frustum, d, DefaultLightVisibility());
    EXPECT_EQ(frustum.head.kind, uint32_t(kLightKindFrustum));
    EXPECT_EQ(frustum.position.v[3], 0.0f);
    EXPECT_EQ(frustum.rangeSquared.v[2], 25.0f);
    EXPECT_NEAR(frustum.negSines.v[0], -std::sin(0.5f), 1e-6f);
    EXPECT_NEAR(frustum.negSines.v[1], -std::sin(0.3f), 1e-6f);
    LightVector rows[4], sines, cosines, tangents;
    // The reference rows are built from the axis and position stored in the record, not from the
    // descriptor. With identical inputs the results can be compared bit for bit.
    BuildLightClipMatrix(rows, d.sideU, d.sideV, frustum.axis, frustum.position, d.angleA, d.angleB, d.nearDistance,
                         d.spare, d.range, sines, cosines, tangents);
    EXPECT_EQ(std::memcmp(rows, frustum.clipRows, sizeof(rows)), 0);
    ExpectBoundsWithinLoose(frustum.boundsMin, frustum.boundsMax, frustum.position, frustum.axis, d.sideU, d.sideV,
                            tangents.v[0], tangents.v[1], d.range);
    // Every far corner and the apex lie in the box.
    for (float sa : {-1.0f, 1.0f})
        for (float sb : {-1.0f, 1.0f})
            for (int lane = 0; lane < 3; ++lane)
            {
                const float corner = frustum.position.v[lane] + frustum.axis.v[lane] * d.range +
                                     sa * tangents.v[0] * d.range * d.sideV.v[lane] +
                                     sb * tangents.v[1] * d.range * d.sideU.v[lane];
                EXPECT_GE(corner, frustum.boundsMin.v[lane] - 1e-5f);
                EXPECT_LE(corner, frustum.boundsMax.v[lane] + 1e-5f);
            }

    // The pyramid gets the frustum's position, axes, outer angles and distances, so the rows and
    // box found above serve as its reference too. Only angle A has an inner angle smaller than its
    // outer one.
    PyramidLightDescriptor p{};
    p.head.flags = 4;
    p.position = d.position;
    p.colour = d.colour;
    p.sideU = d.sideU;
    p.sideV = d.sideV;
    p.axis = d.axis;
    p.outerAngleA = 1.0f;
    p.outerAngleB = 0.6f;
    p.innerAngleA = 0.5f;
    p.innerAngleB = 0.6f;
    p.innerDistance = 1.0f;
    p.range = 5.0f;
    p.nearDistance = 0.25f;
    p.falloff = kRampSamples;
    PyramidLight pyramid;
    std::memset(&pyramid, 0xCD, sizeof(pyramid));
    int bits = 0;
    PyramidLight::Build(&pyramid, p, &bits);
    EXPECT_EQ(pyramid.head.kind, uint32_t(kLightKindPyramid));
    EXPECT_EQ(pyramid.visibility.mask, 0xFFFFFFFFu);
    // Inside the clip volume |x| < w and |y| < w, so w + x, w - x, w - y and w + y are all
    // positive there. These are the four side planes in stored order; note that the minus sign
    // comes first for y.
    const float signs[4][2] = {{1, 0}, {-1, 0}, {0, -1}, {0, 1}};
    for (int plane = 0; plane < 4; ++plane)
        for (int lane = 0; lane < 4; ++lane)
            EXPECT_FLOAT_EQ(pyramid.sidePlanes[plane].v[lane],
                            rows[3].v[lane] + signs[plane][0] * rows[0].v[lane] + signs[plane][1] * rows[1].v[lane]);
    EXPECT_EQ(std::memcmp(&pyramid.boundsMin, &frustum.boundsMin, sizeof(LightVector)), 0);
    EXPECT_EQ(std::memcmp(&pyramid.boundsMax, &frustum.boundsMax, sizeof(LightVector)), 0);
    EXPECT_NEAR(pyramid.cosOuter.v[0], std::cos(0.5f), 1e-6f);
    // Lane 0 ramps from the outer to the inner cone; lane 1's inner equals its outer: all 1.
    EXPECT_EQ(pyramid.cone.entries[0].v[0], 0.0f);
    EXPECT_EQ(pyramid.cone.entries[1].v[0], 0.0f);
    EXPECT_GT(pyramid.cone.entries[5].v[0], 0.0f);
    EXPECT_LT(pyramid.cone.entries[5].v[0], 1.0f);
    EXPECT_EQ(pyramid.cone.entries[32].v[0], 1.0f);
    for (int j = 1; j <= 32; ++j)
        EXPECT_EQ(pyramid.cone.entries[j].v[1], 1.0f) << j;
    EXPECT_EQ(pyramid.cone.entries[7].v[2], 0.0f);
}

// The axis is exactly +z and the apex is at (0, 1, 2), so the box can be worked out by hand. The
// angles are full openings.
SpotLightDescriptor SpotDescriptor()
{
    SpotLightDescriptor d{};
    d.head.flags = 8;
    d.position = {{0, 1, 2, 4}};
    d.axis = {{0, 0, 1, 4}};
    d.colour = {{1, 1, 0.5f, 1}};
    d.innerDistance = 0.5f;
    d.range = 10.0f;
    d.outerAngle = 1.0f;
    d.innerAngle = 0.5f;
    d.falloff = kRampSamples;
    return d;
}

// Entry j + 1 holds the ramp at the cosine cosOuter + j * step: the square of the way from the
// outer to the inner cosine, and 1 beyond the inner one. With 0.8776 outside and 0.9689 inside, j
// = 10 gives a cosine of 0.9171, a fraction of 0.432 and an entry of 0.187.
TEST(SpotLightBuildTest, ConeTableAndBoundsFollowTheAngles)
{
    SpotLight light;
    std::memset(&light, 0xCD, sizeof(light));
    SpotLight::Build(&light, SpotDescriptor(), DefaultLightVisibility());
    const float cosOuter = std::cos(0.5f), cosInner = std::cos(0.25f);
    EXPECT_EQ(light.head.kind, uint32_t(kLightKindSpot));
    EXPECT_FLOAT_EQ(light.cosOuter.v[2], cosOuter);
    EXPECT_FLOAT_EQ(light.negSinOuter.v[1], -std::sin(0.5f));
    const float step = (1.0f - cosOuter) * kLightConeStepScale;
    EXPECT_FLOAT_EQ(light.coneIndexScale.v[0], 1.0f / step);
    // The offset places the outer cosine at coordinate cosOuter / step + 1 - cosOuter / step = 1.
    // Entry 0 below it is 0, so the light fades to nothing just outside the cone.
    EXPECT_FLOAT_EQ(light.coneIndexOffset.v[0], 1.0f - cosOuter / step);
    for (float lane : light.cone.entries[0].v)
        EXPECT_EQ(lane, 0.0f);
    for (int j = 0; j < 32; ++j)
    {
        const float c = cosOuter + float(j) * step;
        const float t = (c - cosOuter) / (cosInner - cosOuter);
        EXPECT_NEAR(light.cone.entries[j + 1].v[3], c < cosInner ? t * t : 1.0f, 1e-5f) << j;
    }
    // The table coordinate of the outer cosine is entry 1, of 1 the last entry.
    EXPECT_NEAR(cosOuter * light.coneIndexScale.v[0] + light.coneIndexOffset.v[0], 1.0f, 1e-3f);
    EXPECT_NEAR(1.0f * light.coneIndexScale.v[0] + light.coneIndexOffset.v[0], 32.0f, 1e-2f);
    for (int lane = 0; lane < 3; ++lane)
    {
        EXPECT_GE(light.boundsMin.v[lane], light.position.v[lane] - 10.0f);
        EXPECT_LE(light.boundsMax.v[lane], light.position.v[lane] + 10.0f);
        EXPECT_LE(light.boundsMin.v[lane], light.boundsMax.v[lane]);
    }
    // Along the axis the box reaches from the apex to the range; across, the rim's arc.
    EXPECT_FLOAT_EQ(light.boundsMin.v[2], 2.0f);
    EXPECT_FLOAT_EQ(light.boundsMax.v[2], 12.0f);
    // Half the outer angle times the range is 0.5 * 10 = 5. At distance 10 the cone's edge is 10 *
    // sin(0.5) = 4.79 from the axis, so the arc length still covers it.
    EXPECT_FLOAT_EQ(light.boundsMax.v[0], 0.5f * 10.0f);

    // With equal angles the ramp's width is zero and the fraction would divide by zero. The table
    // must become a hard edge instead: 0 in entry 0, 1 from entry 1 on, and finite everywhere.
    SpotLightDescriptor equal = SpotDescriptor();
    equal.innerAngle = equal.outerAngle;
    SpotLight::Build(&light, equal, DefaultLightVisibility());
    for (int j = 1; j <= 32; ++j)
        EXPECT_EQ(light.cone.entries[j].v[0], 1.0f) << j;
    for (const LightVector& entry : light.cone.entries)
        EXPECT_TRUE(std::isfinite(entry.v[0]));
}

// Folds a word list the way the hashes must: one HashWords call per field.
struct HashSteps
{
    uint32_t hash;
    // The previous hash is passed in as the seed, so the order and the grouping of calls both
    // matter. Copying into a word vector avoids reading floats through an integer pointer; the
    // source must hold at least words * 4 bytes.
    void Fold(const void* data, uint32_t words)
    {
        std::vector<uint32_t> copy(words);
        std::memcpy(copy.data(), data, words * 4);
        hash = HashWords(copy.data(), words, hash);
    }
};

TEST(LightHashTest, EachHashFoldsItsFieldsInOrder)
{
    const uint32_t bits[4] = {0x11, 0x22, 0x33, 0x44};
    SpotLight spot;
    std::memset(&spot, 0, sizeof(spot));
    SpotLight::Build(&spot, SpotDescriptor(), bits);
    uint32_t hash = 9;
    // Six bytes of visibility are folded as two whole words, so the count is rounded up and the
    // buffer must be readable up to the next multiple of four.
    SpotLight::Hash(spot, hash, 6);
    HashSteps steps{9};
    steps.Fold(&spot.axis, 4);
    steps.Fold(&spot.colour, 4);
    steps.Fold(&spot.boundsMin, 4);
    steps.Fold(&spot.boundsMax, 4);
    steps.Fold(&spot.cone, 132);
    steps.Fold(&spot.falloff, 72);
    steps.Fold(bits, 2);
    EXPECT_EQ(hash, steps.hash);

    FrustumLight frustum;
    std::memset(&frustum, 0, sizeof(frustum));
    FrustumLight::Build(&frustum, FrustumDescriptor(), bits);
    hash = 1;
    FrustumLight::Hash(frustum, hash, 16);
    // The frustum's sequence differs from the spot's: it includes the position, the clip rows and
    // the mask word ahead of the visibility bits.
    steps = {1};
    for (const LightVector* v : {&frustum.position, &frustum.axis, &frustum.colour, &frustum.boundsMin,
                                 &frustum.boundsMax})
        steps.Fold(v, 4);
    steps.Fold(frustum.clipRows, 16);
    steps.Fold(&frustum.visibility.mask, 1);
    steps.Fold(bits, 4);
    EXPECT_EQ(hash, steps.hash);
}

TEST(LightHashTest, HashedFieldsChangeTheHashAndOthersDoNot)
{
    const uint32_t bits[2] = {1, 2};
    SpotLight base;
    std::memset(&base, 0, sizeof(base));
    SpotLight::Build(&base, SpotDescriptor(), bits);
    auto spotHash = [](const SpotLight& light, uint32_t bytes) {
        uint32_t h = 0;
        SpotLight::Hash(light, h, bytes);
        return h;
    };
    const uint32_t reference = spotHash(base, 8);
    // Only the stored position is changed here, and the spot hash does not fold it. A spot rebuilt
    // at another place would still hash differently, because its box moves along and the box is
    // folded.
    SpotLight moved = base;
    moved.position.v[0] += 1.0f;
    EXPECT_EQ(spotHash(moved, 8), reference);
    for (LightVector SpotLight::*field : {&SpotLight::axis, &SpotLight::colour, &SpotLight::boundsMin,
                                          &SpotLight::boundsMax})
    {
        SpotLight changed = base;
        (changed.*field).v[1] += 0.5f;
        EXPECT_NE(spotHash(changed, 8), reference);
    }
    SpotLight coned = base;
    coned.cone.entries[20].v[2] += 0.5f;
    EXPECT_NE(spotHash(coned, 8), reference);
    // Four bytes fold one visibility word and eight fold two, so the length alone changes the
    // result even though the bits are the same.
    EXPECT_NE(spotHash(base, 4), reference);

    // With the shared default the byte count does not matter.
    SpotLight shared;
    std::memset(&shared, 0, sizeof(shared));
    SpotLight::Build(&shared, SpotDescriptor(), DefaultLightVisibility());
    // 4000 bytes are far more than the test supplies anywhere; equal hashes show that the count is
    // ignored once the record points at the default.
    EXPECT_EQ(spotHash(shared, 4), spotHash(shared, 4000));

    RectangleLightDescriptor r{};
    r.width = 1.0f;
    r.height = 2.0f;
    RectangleLight rectangle;
    RectangleLight::Build(&rectangle, r, DefaultLightVisibility());
    uint32_t a = 0, b = 0;
    RectangleLight::Hash(rectangle, a, 64);
    rectangle.height = 3.0f;
    RectangleLight::Hash(rectangle, b, 64);
    EXPECT_NE(a, b);

    PyramidLightDescriptor p{};
    p.sideU = {{1, 0, 0, 0}};
    p.axis = {{0, 1, 0, 0}};
    p.sideV = {{0, 0, 1, 0}};
    p.outerAngleA = p.outerAngleB = 0.8f;
    p.innerAngleA = p.innerAngleB = 0.4f;
    p.range = 4.0f;
    p.falloff = kRampSamples;
    PyramidLight pyramid;
    std::memset(&pyramid, 0, sizeof(pyramid));
    PyramidLight::Build(&pyramid, p, DefaultLightVisibility());
    uint32_t before = 0;
    PyramidLight::Hash(pyramid, before, 0);
    HashSteps steps{0};
    // The colour is folded twice, at the start and again after the axis. The list has to repeat
    // it, or the reference hash would not match.
    for (const LightVector* v : {&pyramid.colour, &pyramid.position, &pyramid.axis, &pyramid.colour})
        steps.Fold(v, 4);
    steps.Fold(pyramid.sidePlanes, 16);
    steps.Fold(&pyramid.boundsMin, 4);
    steps.Fold(&pyramid.boundsMax, 4);
    steps.Fold(&pyramid.cone, 132);
    EXPECT_EQ(before, steps.hash);
    pyramid.colour.v[0] = 0.75f;
    uint32_t after = 0;
    PyramidLight::Hash(pyramid, after, 0);
    EXPECT_NE(after, before);
}

// A builder handed no visibility bits points the record at the shared
// all-visible default: its mask word is 0 and the hash reads no bits.
TEST(LightVisibilityTest, NullVisibilityBecomesTheSharedDefault)
{
    SpotLight spot;
    std::memset(&spot, 0, sizeof(spot));
    SpotLight::Build(&spot, SpotDescriptor(), nullptr);
    PointLight point;
    PointLight::Build(&point, PointDescriptor(1, 2, 3, 4), nullptr);
    FrustumLight frustum;
    std::memset(&frustum, 0, sizeof(frustum));
    FrustumLight::Build(&frustum, FrustumDescriptor(), nullptr);
    PyramidLightDescriptor p{};
    p.sideU = {{1, 0, 0, 0}};
    p.axis = {{0, 1, 0, 0}};
    p.sideV = {{0, 0, 1, 0}};
    p.outerAngleA = p.outerAngleB = 0.8f;
    p.innerAngleA = p.innerAngleB = 0.4f;
    p.range = 4.0f;
    p.falloff = kRampSamples;
    PyramidLight pyramid;
    std::memset(&pyramid, 0, sizeof(pyramid));
    PyramidLight::Build(&pyramid, p, nullptr);
    // The rectangle takes no falloff samples, so a descriptor of zeros is enough here, whereas the
    // pyramid above needs axes, angles, a range and samples.
    RectangleLightDescriptor r{};
    RectangleLight rectangle;
    RectangleLight::Build(&rectangle, r, nullptr);

    // The rows hold references into the records above, so those must outlive the table. The name
    // is printed on failure to tell which record was wrong.
    const struct
    {
        const char* kind;
        const LightVisibilityMask& visibility;
    } positional[] = {{"spot", spot.visibility},
                      {"point", point.visibility},
                      {"frustum", frustum.visibility},
                      {"pyramid", pyramid.visibility}};
    for (const auto& c : positional)
    {
        EXPECT_EQ(c.visibility.data, DefaultLightVisibility()) << c.kind;
        EXPECT_EQ(c.visibility.mask, 0u) << c.kind;
    }
    // The rectangle is checked apart because it stores the pointer and the mask as two fields of
    // its own, not in a LightVisibilityMask.
    EXPECT_EQ(rectangle.visibility, DefaultLightVisibility());
    EXPECT_EQ(rectangle.mask, 0u);

    uint32_t small = 0, large = 0;
    FrustumLight::Hash(frustum, small, 4);
    FrustumLight::Hash(frustum, large, 4000);
    EXPECT_EQ(small, large);
}

} // namespace
