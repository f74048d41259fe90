/*
 * Checks the kernel that expands particles into quads of four vertices, across its modes, shapes
 * and rotation kinds. A test fills a ParticleFixture with particle arrays and job settings,
 * RunQuads runs one template instance over it, and the QuadOutput answers fields by vertex number
 * and stream bit. Vertex 4 x slot + corner belongs to a slot, and slots follow the particle order
 * unless a sort order is given. Expected corners are derived by hand or with scalar maths and
 * compared within a tolerance, while copied fields and outputs of equivalent paths are compared
 * exactly.
 */
#include "particles/ParticleTestSupport.h"

#include "math/Matrix3x3.h"
#include "particles/kernels/ParticleKernelConstants.h"
#include "particles/lanes/Random4.h"
#include "support/LogCapture.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

// Positions, normals and tangents come through the processor's reciprocal
// estimates, whose last bits differ between makers.
constexpr float kTolerance = 2.0e-4f;
// Multiplied by a particle's size this gives the distance from the centre to an edge of a
// billboard: a size of 2 puts the corners 1 away along both axes.
constexpr float kK = kQuadSizeFactor;

using enum QuadKernelMode;
using enum QuadShape;
using enum RotationKind;

// Builds a pure rotation as a 4x4 matrix. The identity set first supplies the zero translation and
// the last row, which the 3x3 copy does not touch.
Matrix4x4 RotationMatrix(const Vector3& angles)
{
    Matrix3x3 r;
    EulerToMatrix3x3(angles, r);
    Matrix4x4 m;
    m.SetIdentity();
    for (int c = 0; c < 3; ++c)
        for (int row = 0; row < 3; ++row)
            m.Get(row, c) = r.Get(row, c);
    return m;
}

// Computes a random value the scalar way: a fresh generator from the seed, its first draw, masked
// and scaled to a float. The tests compare the kernel's values with it, so both must use the same
// seed and the same draw.
float RandomOf(uint32_t seed)
{
    RandomState state;
    state.Seed(seed);
    return float(state.Next() & kRandomFloatMask) * kRandomFloatScale;
}

TEST(ParticleQuadLayout, VertexSizeIsTheSumOfThePresentFieldsWithThePositionAlways)
{
    // An empty mask still gives 3 words, since the position is written whether or not it is asked
    // for, and the position's own bit does not add it twice. The tangent alone gives 3 + 4 = 7.
    struct Case
    {
        uint32_t mask;
        uint32_t words;
    } cases[] = {{0, 3}, {kVertexStreamPosition, 3}, {0x1B, 9}, {kVertexStreamTangent, 7}, {0x3FFF, 44}};
    for (const Case& c : cases)
        EXPECT_EQ(GetQuadVertexWords(c.mask), c.words) << c.mask;
}

TEST(ParticleQuadLayout, EveryStreamSitsInTableOrderWithTheTangentLast)
{
    ParticleFixture f(1);
    f.job.settings.vertexStreams = 0x3FFF;
    f.SetPosition(0, {1, 2, 3});
    f.particles.rotationX[0] = 0.1f;
    f.particles.rotationY[0] = 0.2f;
    f.particles.rotationZ[0] = 0.3f;
    f.particles.velocityX[0] = 1.0f;
    f.particles.animatedVelocityX[0] = 2.0f;
    f.particles.age[0] = 40.0f;
    f.particles.customData[1].ResizeInitialized(4);
    f.particles.customData[1][0] = Vector4(5, 6, 7, 8);
    // One particle is padded to a block of four slots, so 16 vertices are written. The loop checks
    // the four that belong to the particle itself.
    const QuadOutput out = RunQuads<Billboard, CentredSquare, Angle>(f);
    ASSERT_EQ(out.WrittenWords(), 16 * 44u) << "one particle, a block of four slots";
    for (uint32_t v = 0; v < 4; ++v)
    {
        EXPECT_EQ(out.Field(v, kVertexStreamColor)[0], std::bit_cast<uint32_t>(f.colors[0]));
        EXPECT_TRUE(NearVector(out.Vec(v, kVertexStreamCenter), {1, 2, 3}, 0.0f));
        // The fourth float of the centre holds the vertex number within the output.
        EXPECT_EQ(out.Float(v, kVertexStreamCenter, 3), float(v));
        // The stream takes the half extent times its own factor, for x and y. The quad has no
        // depth, so z is 0.
        EXPECT_TRUE(NearVector(out.Vec(v, kVertexStreamSize), {kK * kQuadSizeStreamFactor, kK * kQuadSizeStreamFactor, 0},
                          0.0f));
        // An angle instance repeats z.
        EXPECT_TRUE(NearVector(out.Vec(v, kVertexStreamRotation), {0.3f, 0.3f, 0.3f}, 0.0f));
        // The velocity stream holds the sum of both velocities, 1 + 2 = 3 along x.
        EXPECT_TRUE(NearVector(out.Vec(v, kVertexStreamVelocity), {3, 0, 0}, 0.0f));
        EXPECT_FLOAT_EQ(out.Float(v, kVertexStreamAgeAndLifetime, 0), 0.4f * kQuadAgeStreamFactor);
        EXPECT_EQ(out.Float(v, kVertexStreamAgeAndLifetime, 1), 0.5f);
        for (uint32_t k = 0; k < 4; ++k)
        {
            EXPECT_EQ(out.Field(v, kVertexStreamCustomData1)[k], 0u) << "no storage: zeros";
            EXPECT_EQ(out.Float(v, kVertexStreamCustomData2, k), float(5 + k));
        }
        EXPECT_EQ(out.Float(v, kVertexStreamTangent, 3), kQuadTangentW);
        // The tangent's four words start at word 40 of 44 and so end the vertex, although its bit
        // is not the highest in the mask.
        EXPECT_EQ(QuadFieldOffset(0x3FFF, kVertexStreamTangent), 40u);
    }
    // The same particle through a 3D instance carries its three angles.
    f.particles.has3DRotation = true;
    const QuadOutput turned = RunQuads<Billboard, CentredSquare, Angle3D>(f);
    EXPECT_TRUE(NearVector(turned.Vec(2, kVertexStreamRotation), {0.1f, 0.2f, 0.3f}, 0.0f));
    const QuadOutput shared = RunQuads<Billboard, Offset, SharedAngle3D>(f);
    EXPECT_TRUE(NearVector(shared.Vec(1, kVertexStreamRotation), {0.1f, 0.2f, 0.3f}, 0.0f));
}

// The count is rounded up to a multiple of four, so output buffers have to be sized for the padded
// count: 5 particles give 8 quads, 32 vertices of nine words. A count of 0 stays 0 and writes
// nothing.
TEST(ParticleQuadKernel, WritesFourVerticesPerSlotOfThePaddedCount)
{
    ParticleFixture none(0);
    none.job.settings.vertexStreams = 0x1B;
    EXPECT_EQ((RunQuads<Billboard, CentredSquare, Angle>(none).WrittenWords()), 0u);

    ParticleFixture five(5);
    five.job.settings.vertexStreams = 0x1B;
    const QuadOutput out = RunQuads<Billboard, Offset, Angle>(five);
    EXPECT_EQ(out.WrittenWords(), 32u * 9u) << "8 quads, the last three from lanes past the count";
}

TEST(ParticleQuadKernel, CornersRunTopLeftTopRightBottomRightBottomLeft)
{
    ParticleFixture f(2);
    f.job.settings.vertexStreams = 0x1B;
    f.SetPosition(0, {1, 2, 3});
    f.SetSize(0, 2, 2);
    f.SetPosition(1, {0, 0, -4});
    f.SetSize(1, 2, 1);
    // Particle 0 is centred on (1, 2, 3) with half extents of 1, so the top left corner is (0, 3,
    // 3) and the rest follow clockwise. Index and UV data rely on this order.
    const Vector3 expected0[4] = {{0, 3, 3}, {2, 3, 3}, {2, 1, 3}, {0, 1, 3}};
    const Vector3 expected1[4] = {{-1, 0.5f, -4}, {1, 0.5f, -4}, {1, -0.5f, -4}, {-1, -0.5f, -4}};
    const QuadOutput centred = RunQuads<Billboard, CentredSquare, Angle>(f);
    const QuadOutput offset = RunQuads<Billboard, Offset, Angle>(f);
    for (uint32_t v = 0; v < 4; ++v)
    {
        EXPECT_TRUE(NearVector(centred.Vec(v), expected0[v], kTolerance)) << v;
        EXPECT_TRUE(NearVector(offset.Vec(v), expected0[v], kTolerance)) << v;
        // Particle 1 is 2 wide and 1 high, so it is compared for the Offset shape alone; the
        // centred shape is meant for squares.
        EXPECT_TRUE(NearVector(offset.Vec(4 + v), expected1[v], kTolerance)) << v;
        EXPECT_EQ(offset.Field(4 + v, kVertexStreamColor)[0], std::bit_cast<uint32_t>(f.colors[1]));
    }
}

TEST(ParticleQuadKernel, AxisMatrixFollowsTheAlignmentAndTheCrossedSystemScale)
{
    const Matrix4x4 view = RotationMatrix({0.0f, 0.0f, 1.5707964f});
    const Matrix4x4 system = RotationMatrix({1.5707964f, 0.0f, 0.0f});
    struct Case
    {
        int32_t alignment;
        // A null pointer stands for the identity, which world alignment uses. The last case, 7, is
        // a value that matches no alignment tested here and must fall back to the view.
        const Matrix4x4* axes;
    } cases[] = {{kParticleAlignView, &view}, {kParticleAlignWorld, nullptr}, {kParticleAlignLocal, &system},
                 {7, &view}};
    for (const Case& c : cases)
    {
        ParticleFixture f(1);
        f.job.settings.vertexStreams = 0x1B;
        f.job.settings.alignment = c.alignment;
        f.job.viewToWorld = view;
        f.job.systemRotation = system;
        f.job.particleScale = {2, 3, 4};
        Matrix4x4 axes;
        axes.SetIdentity();
        if (c.axes)
            axes = *c.axes;
        // x by scale x, y by scale z, z by scale y.
        auto scaled = [](Vector3 v) { return Vector3(v.x * 2, v.y * 4, v.z * 3); };
        // With world alignment the corner is (2, 4, 0) x kK: up is (0, 1, 0) and takes the scale's
        // z of 4, not its y of 3. Three different scale components make a swapped pair visible.
        const Vector3 right = scaled(axes.GetAxis(0)) * kK, up = scaled(axes.GetAxis(1)) * kK;
        const QuadOutput out = RunQuads<Billboard, CentredSquare, Angle>(f);
        // Vertex 1 is the top right corner and vertex 3 the bottom left, so the pair covers both
        // signs of both axes.
        EXPECT_TRUE(NearVector(out.Vec(1), right + up, kTolerance)) << c.alignment;
        EXPECT_TRUE(NearVector(out.Vec(3), -right - up, kTolerance)) << c.alignment;
    }
    // Facing quads take neither the axis matrix nor the scale.
    ParticleFixture facing(1);
    facing.job.settings.vertexStreams = 0x1B;
    facing.job.settings.alignment = kParticleAlignFacing;
    facing.job.particleScale = {2, 3, 4};
    facing.SetPosition(0, {0, 0, 5});
    const QuadOutput out = RunQuads<Facing, Offset, Angle>(facing);
    // The quad keeps its half extent of 0.5 although the scale is (2, 3, 4).
    EXPECT_TRUE(NearVector(out.Vec(1), Vector3(0.5f, 0.5f, 5.0f), kTolerance));
}

TEST(ParticleQuadKernel, SizeLimitsKeepTheAspectAndCollapseParticlesBehindOrPastTheirLife)
{
    // Larger than the maximum: both axes scale by the same factor.
    ParticleFixture f(4);
    f.job.settings.vertexStreams = 0x1B;
    // The last limit is the constant part of the maximum. A 4 by 2 quad is scaled by 1/4 to 1 by
    // 0.5, so its top right corner lies at (0.5, 0.25).
    f.job.sizeLimits[3] = 1.0f;
    f.SetSize(0, 4, 2);
    QuadOutput out = RunQuads<Billboard, Offset, Angle>(f);
    EXPECT_TRUE(NearVector(out.Vec(1), {0.5f, 0.25f, 0}, kTolerance));

    // Perspective: slopes set, bases zero; particle 1 behind the camera, particle
    // 2 in front, particle 3 at its age limit with a pivot.
    ParticleFixture p(4);
    p.job.settings.vertexStreams = 0x1B;
    p.job.sizeLimits[0] = -0.01f;
    // The limit grows with the distance along -z: at z = -5 the maximum is 50 and a size of 1
    // passes unchanged, while at z = 5 it is -50 and the quad shrinks to a point.
    p.job.sizeLimits[1] = -10.0f;
    p.job.sizeLimits[2] = p.job.sizeLimits[3] = 0.0f;
    p.SetPosition(1, {1, 1, 5});
    p.SetPosition(2, {1, 1, -5});
    p.SetPosition(3, {1, 1, -5});
    // Ages run in percent, so 100 is the end of the life.
    p.particles.age[3] = 100.0f;
    p.SetSize(3, 2, 2);
    p.job.settings.pivot = {0.5f, 0.25f, 0.0f};
    out = RunQuads<Billboard, Offset, Angle>(p);
    for (uint32_t v = 0; v < 4; ++v)
    {
        // The pivot is scaled by the particle's own size and not by the limited one. Particle 1
        // has size 1 and lands at (1, 1) + (0.5, 0.25) even though its quad is collapsed; particle
        // 3 has size 2 and lands at (1, 1) + (1, 0.5).
        EXPECT_TRUE(NearVector(out.Vec(4 + v), {1.5f, 1.25f, 5}, kTolerance)) << "behind the camera: one point";
        EXPECT_TRUE(NearVector(out.Vec(12 + v), {2, 1.5f, -5}, kTolerance)) << "ended: the position plus the pivot";
    }
    EXPECT_TRUE(NearVector(out.Vec(9), {1 + 0.5f + 0.5f, 1 + 0.5f + 0.25f, -5}, kTolerance)) << "in front: full size";
}

TEST(ParticleQuadKernel, SheetFramesPickTheirTilesWithoutWrappingTheNextFrame)
{
    ParticleFixture f(3);
    f.job.settings.vertexStreams = kVertexStreamUV | kVertexStreamUVNextAndBlend;
    f.job.flags = 4 | (2 << kSheetTilesDownShift) | kSheetUVFollowsSheet | kSheetUVNextFollowsSheet |
                  kSheetFramesPresent;
    f.job.tileCount = 8;
    f.job.tileWidth = 0.25f;
    f.job.tileHeight = 0.5f;
    f.UseFrames();
    // Times 8 tiles, 0.5 is frame 4 with no blend, and 0.999 is 7.992, which is frame 7 with a
    // blend of 0.992.
    f.frames[0] = 0.5f;
    f.frames[1] = 0.999f;
    const QuadOutput out = RunQuads<Billboard, CentredSquare, Angle>(f);
    struct Corner
    {
        float u, v, nextU, nextV;
    };
    // Frame 4: row 1, column 0; next frame 5.
    const Corner first[4] = {{0, 0.5f, 0.25f, 0.5f}, {0.25f, 0.5f, 0.5f, 0.5f}, {0.25f, 0, 0.5f, 0}, {0, 0, 0.25f, 0}};
    // Frame 7: row 1, column 3; next frame 8 lies below the sheet.
    const Corner last[4] = {{0.75f, 0.5f, 0, 0}, {1, 0.5f, 0.25f, 0}, {1, 0, 0.25f, -0.5f}, {0.75f, 0, 0, -0.5f}};
    for (uint32_t v = 0; v < 4; ++v)
    {
        // Vertices 0 to 3 belong to frame 4 and vertices 4 to 7 to frame 7.
        EXPECT_FLOAT_EQ(out.Float(v, kVertexStreamUV, 0), first[v].u) << v;
        EXPECT_FLOAT_EQ(out.Float(v, kVertexStreamUV, 1), first[v].v) << v;
        EXPECT_FLOAT_EQ(out.Float(v, kVertexStreamUVNextAndBlend, 0), first[v].nextU) << v;
        EXPECT_FLOAT_EQ(out.Float(v, kVertexStreamUVNextAndBlend, 1), first[v].nextV) << v;
        EXPECT_EQ(out.Float(v, kVertexStreamUVNextAndBlend, 2), 0.0f);
        EXPECT_EQ(out.Float(v, kVertexStreamUVNextAndBlend, 3), 4.0f);
        EXPECT_FLOAT_EQ(out.Float(4 + v, kVertexStreamUV, 0), last[v].u) << v;
        EXPECT_FLOAT_EQ(out.Float(4 + v, kVertexStreamUV, 1), last[v].v) << v;
        EXPECT_FLOAT_EQ(out.Float(4 + v, kVertexStreamUVNextAndBlend, 0), last[v].nextU) << v;
        // Frame 8 falls in row 2, column 0, whose tile runs from v = 0 down to -0.5. The column
        // starts again at 0, but the row is not brought back to the top of the sheet.
        EXPECT_FLOAT_EQ(out.Float(4 + v, kVertexStreamUVNextAndBlend, 1), last[v].nextV) << v;
        EXPECT_NEAR(out.Float(4 + v, kVertexStreamUVNextAndBlend, 2), 0.992f, 1e-5f);
    }
}

TEST(ParticleQuadKernel, ASheetWithNoTilesAcrossReadsAsOneColumn)
{
    // A damaged layout word: 0 tiles across, 3 down.
    auto run = [](uint32_t across) {
        // Both runs differ in nothing but the tile count across, so equal output means that 0 is
        // treated as 1.
        ParticleFixture f(1);
        f.job.settings.vertexStreams = kVertexStreamUV;
        f.job.flags = across | (3 << kSheetTilesDownShift) | kSheetUVFollowsSheet | kSheetFramesPresent;
        f.job.tileCount = 3;
        f.job.tileWidth = 1.0f;
        f.job.tileHeight = 1.0f / 3.0f;
        f.UseFrames();
        f.frames[0] = 0.7f;
        return RunQuads<Billboard, CentredSquare, Angle>(f).words;
    };
    const std::vector<uint32_t> zero = run(0), one = run(1);
    EXPECT_EQ(zero, one);
    // Frame 2: row 2, column 0.
    EXPECT_FLOAT_EQ(std::bit_cast<float>(one[3]), 0.0f);
    // The frame is 0.7 x 3 = 2.1, so row 2. Vertex 0 is the top left corner, and the top of row 2
    // lies at v = 1 - 2/3 = 1/3. With the UV stream alone, words 3 and 4 follow the three position
    // words.
    EXPECT_NEAR(std::bit_cast<float>(one[4]), 1.0f / 3.0f, 1e-6f);
}

TEST(ParticleQuadKernel, ReciprocalRowsNeverLandOnTheWrongSideOfARow)
{
    // Every frame of sheets 1 to 12 across: u and v from the row and column of
    // an integer division.
    for (uint32_t across = 1; across <= 12; ++across)
    {
        // Multiplying by a rounded reciprocal can land just below a whole number: frame 7 of a
        // sheet 7 across must give row 1, and a product slightly under 1 would cut to row 0. The
        // frames at the start of a row are the critical ones, and the loops visit them for each
        // width.
        const uint32_t down = 5;
        ParticleFixture f(across * down);
        f.job.settings.vertexStreams = kVertexStreamUV;
        f.job.flags = across | (down << kSheetTilesDownShift) | kSheetUVFollowsSheet | kSheetFramesPresent;
        f.job.tileCount = float(across * down);
        f.job.tileWidth = 1.0f / float(across);
        f.job.tileHeight = 1.0f / float(down);
        f.UseFrames();
        for (uint32_t i = 0; i < f.Count(); ++i)
            f.frames[i] = (float(i) + 0.5f) / f.job.tileCount;
        const QuadOutput out = RunQuads<Billboard, CentredSquare, Angle>(f);
        for (uint32_t i = 0; i < f.Count(); ++i)
        {
            // Integer division gives the exact row and column to compare with. Vertex 3 is the
            // bottom left corner, so its u is the tile's left edge and its v the tile's bottom
            // edge. For 7 across, frame 14 is row 2, column 0, with u = 0 and v = 1 - 3 x 0.2 =
            // 0.4.
            const float column = float(i % across), row = float(i / across);
            EXPECT_NEAR(out.Float(4 * i + 3, kVertexStreamUV, 0), column * f.job.tileWidth, 1e-6f) << across << " " << i;
            EXPECT_NEAR(out.Float(4 * i + 3, kVertexStreamUV, 1), 1.0f - (row + 1) * f.job.tileHeight, 1e-6f)
                << across << " " << i;
        }
    }
}

TEST(ParticleQuadKernel, RandomFlipsAndValuesStayWithTheSeed)
{
    ParticleFixture f(4);
    f.job.settings.vertexStreams = kVertexStreamUV | kVertexStreamRandomValues;
    f.job.flags = kSheetRandomFlips;
    // With both chances at 1 each particle flips in u and in v. Two flips make a half turn, so
    // vertex v shows the coordinates of the corner two further round.
    f.sheet.flipUChance = f.sheet.flipVChance = 1.0f;
    const QuadOutput turned = RunQuads<Billboard, CentredSquare, Angle>(f);
    const float corner[4][2] = {{0, 1}, {1, 1}, {1, 0}, {0, 0}};
    for (uint32_t p = 0; p < 4; ++p)
        for (uint32_t v = 0; v < 4; ++v)
        {
            EXPECT_EQ(turned.Float(4 * p + v, kVertexStreamUV, 0), corner[(v + 2) % 4][0]);
            EXPECT_EQ(turned.Float(4 * p + v, kVertexStreamUV, 1), corner[(v + 2) % 4][1]);
        }

    // Half chances: whatever each particle drew, the next frame (older, moved)
    // draws the same flips and r1 to r3, while r4 steps with the age.
    f.sheet.flipUChance = f.sheet.flipVChance = 0.5f;
    const QuadOutput first = RunQuads<Billboard, CentredSquare, Angle>(f);
    for (uint32_t i = 0; i < 4; ++i)
    {
        // Age and position change while the seeds stay, so values that must be stable may depend
        // on the seed alone. If they used the age or position, the quad would flicker between
        // frames.
        f.particles.age[i] = 50.0f;
        f.SetPosition(i, {float(i), 1, -3});
    }
    const QuadOutput later = RunQuads<Billboard, CentredSquare, Angle>(f);
    for (uint32_t v = 0; v < 16; ++v)
    {
        for (uint32_t k = 0; k < 2; ++k)
            EXPECT_EQ(first.Field(v, kVertexStreamUV)[k], later.Field(v, kVertexStreamUV)[k]);
        for (uint32_t k = 0; k < 3; ++k)
            EXPECT_EQ(first.Field(v, kVertexStreamRandomValues)[k], later.Field(v, kVertexStreamRandomValues)[k]);
    }
    const uint32_t seed = f.particles.randomSeed[2];
    // Vertex 8 is the first of particle 2. At age 0 the age step is 0, so the first and the fourth
    // random value come from the same seed and are equal.
    EXPECT_EQ(first.Float(8, kVertexStreamRandomValues, 0), RandomOf(seed + kQuadRandomSeedOffset1));
    EXPECT_EQ(first.Float(8, kVertexStreamRandomValues, 3), RandomOf(seed + kQuadRandomSeedOffset1));
    // At half the lifetime the fourth value's seed has moved on by half of kQuadRandomAgeSteps,
    // cut to a whole number.
    EXPECT_EQ(later.Float(8, kVertexStreamRandomValues, 3),
              RandomOf(seed + kQuadRandomSeedOffset1 + uint32_t(0.5f * kQuadRandomAgeSteps)));
    // The flips come from the seed's own draws.
    for (uint32_t p = 0; p < 4; ++p)
    {
        const uint32_t s = f.particles.randomSeed[p];
        // In the corner order, v ^ 1 exchanges left and right and v ^ 3 exchanges top and bottom.
        // Combining the two masks with xor gives v ^ 2, the half turn seen above when both flips
        // happen.
        const uint32_t swap = (RandomOf(s + kQuadFlipUSeedOffset) < 0.5f ? 1u : 0u) ^
                              (RandomOf(s + kQuadFlipVSeedOffset) < 0.5f ? 3u : 0u);
        for (uint32_t v = 0; v < 4; ++v)
            EXPECT_EQ(first.Float(4 * p + v, kVertexStreamUV, 0), corner[v ^ swap][0]) << p << " " << v;
    }
}

TEST(ParticleQuadKernel, SortedSlotsCarryTheNamedParticlesFields)
{
    ParticleFixture f(3);
    f.job.settings.vertexStreams = 0x1B | kVertexStreamSize | kVertexStreamCenter;
    for (uint32_t i = 0; i < 3; ++i)
    {
        f.SetPosition(i, {float(10 * i), 0, 0});
        f.SetSize(i, float(i + 1), float(i + 1));
    }
    // The order needs an entry for each padded slot, so three particles take four entries, and the
    // last one repeats particle 1.
    f.UseOrder({2, 0, 1, 1});
    const QuadOutput out = RunQuads<Billboard, Offset, Angle>(f);
    const uint32_t named[4] = {2, 0, 1, 1};
    for (uint32_t slot = 0; slot < 4; ++slot)
        for (uint32_t v = 0; v < 4; ++v)
        {
            // Slot 0 names particle 2, so its four vertices carry the centre x of 20, that
            // particle's colour and its size of 3. Position in the output and particle number must
            // not be mixed up.
            const uint32_t p = named[slot];
            EXPECT_EQ(out.Float(4 * slot + v, kVertexStreamCenter, 0), float(10 * p));
            EXPECT_EQ(out.Field(4 * slot + v, kVertexStreamColor)[0], std::bit_cast<uint32_t>(f.colors[p]));
            EXPECT_FLOAT_EQ(out.Float(4 * slot + v, kVertexStreamSize, 0), float(p + 1) * kK * kQuadSizeStreamFactor);
        }
}

TEST(ParticleQuadKernel, DebugBuildsRefuseASortEntryNamingNoParticle)
{
#ifdef NDEBUG
    GTEST_SKIP() << "the sort order is checked in debug builds only";
#else
    ParticleFixture f(3);
    f.job.settings.vertexStreams = 0x1B;
    // The bad entry sits in the fourth slot, which is padding for three particles, so the check
    // has to cover the padded count and not just the real one.
    f.UseOrder({2, 0, 1, 7});
    LogCapture log;
    // The run is refused as a whole: no words are written, not even for the three valid entries,
    // and a single record is logged.
    const QuadOutput out = RunQuads<Billboard, Offset, Angle>(f);
    EXPECT_EQ(out.WrittenWords(), 0u);
    ASSERT_EQ(LogCapture::Records().size(), 1u);
    EXPECT_EQ(LogCapture::Records()[0].mode, 1u);
#endif
}

TEST(ParticleQuadKernel, StretchedQuadsRunFromHeadToTail)
{
    ParticleFixture f(2);
    f.job.settings.vertexStreams = 0x1B;
    f.job.settings.lengthStretch = 1.0f;
    f.job.settings.velocityStretch = 0.5f;
    // The velocities add up to V = (0, 2, 0). The length is 1 x 1/2 from lengthStretch plus 0.5
    // from velocityStretch, together 1 times V, so the tail is 2 below the head.
    f.SetPosition(0, {0, 0, -10});
    f.particles.velocityY[0] = 1.5f;
    f.particles.animatedVelocityY[0] = 0.5f;
    // Particle 1 barely moves: no length term, only velocityStretch x V.
    f.SetPosition(1, {3, 0, -10});
    // Dividing by such a small speed would blow up the length term, so it is dropped. What remains
    // is half of a tiny velocity, far below the tolerance.
    f.particles.velocityY[1] = 1.0e-7f;
    const QuadOutput out = RunQuads<Stretched, CentredSquare, None>(f);
    // V = (0, 2, 0), i = 1/2, g = 1: tail = head - V; width 0.5 along x.
    const Vector3 expected[4] = {{0.5f, 0, -10}, {0.5f, -2, -10}, {-0.5f, -2, -10}, {-0.5f, 0, -10}};
    for (uint32_t v = 0; v < 4; ++v)
        EXPECT_TRUE(NearVector(out.Vec(v), expected[v], 2e-3f)) << v;
    EXPECT_TRUE(NearVector(out.Vec(5), out.Vec(4), 1e-6f)) << "head and tail meet";

    // Pivot z has no effect; the offset shape with a zero pivot is the centred one.
    const QuadOutput plain = RunQuads<Stretched, Offset, None>(f);
    f.job.settings.pivot = {0, 0, 0.7f};
    // Compared word for word: the pivot's z must not enter the stretched calculation at all, not
    // even as a rounding difference.
    EXPECT_EQ((RunQuads<Stretched, Offset, None>(f).words), plain.words);
    for (uint32_t v = 0; v < 4; ++v)
        EXPECT_TRUE(NearVector(plain.Vec(v), out.Vec(v), 1e-5f));
}

TEST(ParticleQuadKernel, FixedAxisQuadsUseTheTwoHalfDiagonals)
{
    ParticleFixture f(1);
    f.job.settings.vertexStreams = 0x1B;
    f.job.axisX = {-1, 0, 0};
    f.job.axisY = {0, 0.6f, 0.8f};
    f.SetPosition(0, {1, 2, 3});
    f.SetSize(0, 2, 2);
    f.particles.rotationZ[0] = 0.3f;
    // The extra angle turns the axes from the edges to the diagonals, so q and r point at two
    // neighbouring corners and the opposite corners are their negatives.
    const float P = std::cos(0.3f + kFixedAxisAngleOffset), O = std::sin(0.3f + kFixedAxisAngleOffset);
    // The size of 2 halves to 1, hence the factors of 1 on both axes.
    const Vector3 a = f.job.axisX * 1.0f, b = f.job.axisY * 1.0f;
    const Vector3 q = a * P + b * O, r = b * P - a * O;
    const Vector3 c(1, 2, 3);
    const Vector3 expected[4] = {c + q, c + r, c - q, c - r};
    // With a square particle and a zero pivot the three instances must agree, although they reach
    // the corners by different template paths.
    const ParticleQuadKernelFunction kernels[] = {&ParticleQuadKernel<FixedAxis2, Offset, Angle>,
                                                  &ParticleQuadKernel<FixedAxis3, Offset, Angle>,
                                                  &ParticleQuadKernel<FixedAxis2, CentredSquare, Angle>};
    for (ParticleQuadKernelFunction kernel : kernels)
    {
        const QuadOutput out = RunQuads(kernel, f);
        for (uint32_t v = 0; v < 4; ++v)
            EXPECT_TRUE(NearVector(out.Vec(v), expected[v], kTolerance)) << v;
    }
    // An unrotated square with the first axis to the view's left winds like a billboard.
    f.particles.rotationZ[0] = 0.0f;
    f.job.axisY = {0, 1, 0};
    const QuadOutput square = RunQuads<FixedAxis2, CentredSquare, Angle>(f);
    // Its half-diagonal is hx.
    const float d = std::sqrt(0.5f);
    const Vector3 billboard[4] = {c + Vector3(-d, d, 0), c + Vector3(d, d, 0), c + Vector3(d, -d, 0),
                                  c + Vector3(-d, -d, 0)};
    for (uint32_t v = 0; v < 4; ++v)
        EXPECT_TRUE(NearVector(square.Vec(v), billboard[v], kTolerance)) << v;
    // The pivot moves all four corners by (X, Z cos a - Y sin a, Y cos a + Z sin a).
    f.job.settings.pivot = {0.5f, 0.25f, 1.0f};
    const QuadOutput moved = RunQuads<FixedAxis2, Offset, Angle>(f);
    for (uint32_t v = 0; v < 4; ++v)
        EXPECT_TRUE(NearVector(moved.Vec(v), billboard[v] + Vector3(1.0f, 2.0f, 0.5f), kTolerance)) << v;
}

TEST(ParticleQuadKernel, DegenerateInputTakesTheFixedOutcomes)
{
    // A zero-sized particle: every offset is zero, so the normals are the base
    // and the tangent (0, 0, 0, w).
    ParticleFixture f(1);
    f.job.settings.vertexStreams = 0x1B | kVertexStreamTangent;
    f.job.normalVector = {0.1f, 0.2f, 0.3f};
    // Normalising an offset of length zero would divide by zero. The exact comparisons below would
    // fail on a NaN, so they also show that the zero case is caught.
    f.SetSize(0, 0, 0);
    const QuadOutput zero = RunQuads<Billboard, Offset, Angle>(f);
    for (uint32_t v = 0; v < 4; ++v)
    {
        EXPECT_TRUE(NearVector(zero.Vec(v, kVertexStreamNormal), {0.1f, 0.2f, 0.3f}, 0.0f));
        EXPECT_TRUE(NearVector(zero.Vec(v, kVertexStreamTangent), {0, 0, 0}, 0.0f));
        EXPECT_EQ(zero.Float(v, kVertexStreamTangent, 3), kQuadTangentW);
    }

    // Facing: a particle at the camera takes the default forward, one straight
    // above it the default right.
    ParticleFixture facing(2);
    facing.job.settings.vertexStreams = 0x1B;
    facing.job.settings.alignment = kParticleAlignFacing;
    facing.SetPosition(1, {0, 5, 0});
    const QuadOutput out = RunQuads<Facing, Offset, Angle>(facing);
    // Particle 0 sits at the origin, where no direction to the camera exists, and still gets an
    // upright quad in the xy plane.
    EXPECT_TRUE(NearVector(out.Vec(1), {0.5f, 0.5f, 0}, kTolerance));
    // For a particle straight above, the view direction is parallel to the up axis and their cross
    // product vanishes. With the default right along x the quad lies flat, and its top edge points
    // to -z.
    EXPECT_TRUE(NearVector(out.Vec(5), {0.5f, 5, -0.5f}, kTolerance));
}

TEST(ParticleQuadKernel, NormalsBendAroundTheBase)
{
    ParticleFixture f(1);
    f.job.settings.vertexStreams = 0x1B;
    f.job.normalVector = {0, 0, 0.5f};
    f.job.normalScalar = 2.0f;
    const QuadOutput out = RunQuads<Billboard, CentredSquare, Angle>(f);
    // A normal is the base plus normalScalar times the unit direction from the centre to the
    // corner: 2 x sqrt(0.5) = 1.414 along x and y. The sum is not brought back to unit length.
    const float d = 2.0f * std::sqrt(0.5f);
    const Vector3 expected[4] = {{-d, d, 0.5f}, {d, d, 0.5f}, {d, -d, 0.5f}, {-d, -d, 0.5f}};
    for (uint32_t v = 0; v < 4; ++v)
        EXPECT_TRUE(NearVector(out.Vec(v, kVertexStreamNormal), expected[v], kTolerance)) << v;
}

TEST(ParticleQuadKernel, RotationsTurnTheQuadAboutItsNormal)
{
    ParticleFixture f(1);
    f.job.settings.vertexStreams = 0x1B;
    // The x and y angles are set from the start, and the Angle and SharedAngle instances must
    // ignore them: their expected corners use z alone.
    f.particles.has3DRotation = true;
    f.particles.rotationZ[0] = 0.5f;
    f.particles.rotationX[0] = 0.2f;
    f.particles.rotationY[0] = -0.4f;
    // Angle: right = cos a R0 - sin a U0, up = sin a R0 + cos a U0.
    const float c = std::cos(0.5f), s = std::sin(0.5f);
    const Vector3 right(c, -s, 0), up(s, c, 0);
    QuadOutput out = RunQuads<Billboard, CentredSquare, Angle>(f);
    EXPECT_TRUE(NearVector(out.Vec(0), (up - right) * kK, kTolerance));
    EXPECT_TRUE(NearVector(RunQuads<Billboard, CentredSquare, SharedAngle>(f).Vec(0), (up - right) * kK, kTolerance));
    // Angle3D: the axes times the rotation of the negated angles.
    Matrix3x3 turn;
    // The three signs are reversed, which matches the single-angle case: a positive z angle turns
    // right towards -y.
    EulerToMatrix3x3({-0.2f, 0.4f, -0.5f}, turn);
    const Vector3 right3 = turn.GetColumn(0), up3 = turn.GetColumn(1);
    // The shared instance is run with the other shape. For a square with a zero pivot the shape
    // makes no difference, so both kernels have the same expected corners.
    for (ParticleQuadKernelFunction kernel : {&ParticleQuadKernel<Billboard, CentredSquare, Angle3D>,
                                              &ParticleQuadKernel<Billboard, Offset, SharedAngle3D>})
    {
        out = RunQuads(kernel, f);
        EXPECT_TRUE(NearVector(out.Vec(1), (up3 + right3) * kK, kTolerance));
        EXPECT_TRUE(NearVector(out.Vec(2), (right3 - up3) * kK, kTolerance));
    }
}

// The mask 0x1B has its own write path, and GeneralOnly makes the same instance use the path that
// serves other masks. Both receive the same computed values, so the words must be identical and no
// tolerance is allowed. A change to the field order or to a field's value has to be made in both.
TEST(ParticleQuadKernel, TheFixedMaskPathWritesTheGeneralPathsBytes)
{
    ParticleFixture f(6);
    f.job.settings.vertexStreams = 0x1B;
    f.job.flags = 4 | (2 << kSheetTilesDownShift) | kSheetUVFollowsSheet | kSheetFramesPresent | kSheetRandomFlips;
    f.job.tileCount = 8;
    f.job.tileWidth = 0.25f;
    f.job.tileHeight = 0.5f;
    f.sheet.flipUChance = 0.5f;
    f.sheet.flipVChance = 0.3f;
    f.UseFrames();
    f.job.viewToWorld = RotationMatrix({0.3f, 0.2f, 0.1f});
    // Position, angle, velocity, frame and size differ between particles, so a path that took a
    // value from the wrong lane would not match. Six particles also fill one block and half of a
    // second.
    for (uint32_t i = 0; i < 6; ++i)
    {
        f.SetPosition(i, {float(i), 1.0f - float(i), -5.0f});
        f.particles.rotationZ[i] = 0.4f * float(i);
        f.particles.velocityX[i] = 1.0f + float(i);
        f.frames[i] = 0.13f * float(i);
        f.SetSize(i, 1.0f + 0.1f * float(i), 1.0f);
    }
    f.job.settings.pivot = {0.1f, 0.2f, 0.3f};
    EXPECT_EQ((RunQuads<Billboard, Offset, Angle>(f).words),
              (RunQuads<Billboard, Offset, Angle, QuadWritePath::GeneralOnly>(f).words));
    EXPECT_EQ((RunQuads<Stretched, Offset, None>(f).words),
              (RunQuads<Stretched, Offset, None, QuadWritePath::GeneralOnly>(f).words));
    EXPECT_EQ((RunQuads<Facing, Offset, Angle>(f).words),
              (RunQuads<Facing, Offset, Angle, QuadWritePath::GeneralOnly>(f).words));
    // Sorted slots read their particles through the order, so the two paths are compared for that
    // case too. The eight entries cover the padded count.
    f.UseOrder({5, 4, 3, 2, 1, 0, 0, 0});
    EXPECT_EQ((RunQuads<FixedAxis3, Offset, Angle>(f).words),
              (RunQuads<FixedAxis3, Offset, Angle, QuadWritePath::GeneralOnly>(f).words));
}

} // namespace
