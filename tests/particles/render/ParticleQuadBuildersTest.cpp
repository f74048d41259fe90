/*
 * Checks which quad kernel instance is chosen for a combination of render mode, shape, rotation,
 * alignment and sheet flags, and that the public entry points produce what that instance produces.
 * A Row pairs the inputs with the expected function, and Configure writes the inputs into a
 * fixture. The first test compares function pointers only and runs no kernel. The second runs
 * kernels and compares the written vertex words with a direct call through RunQuads.
 */
#include "particles/ParticleTestSupport.h"

#include "particles/kernels/QuadKernelSelection.h"
#include "particles/render/ParticleQuadBuilders.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

using enum QuadKernelMode;
using enum QuadShape;
using enum RotationKind;

// How a case makes its quad shape.
enum class ShapeBy
{
    ZeroPivot,          // centred
    PivotAboveEpsilon,  // offset
    Size3D,             // offset, even with a zero pivot
};

// One combination of inputs with the kernel it must select; expected is nullptr where no quads are
// drawn.
struct Row
{
    int16_t mode;
    ShapeBy shape;
    bool rotation3D;
    int32_t alignment;
    bool shared;
    ParticleQuadKernelFunction expected;
};

// Shortens the address of one kernel instance. Two choices are the same exactly when these
// pointers are equal.
template <QuadKernelMode M, QuadShape S, RotationKind R> constexpr ParticleQuadKernelFunction K = &ParticleQuadKernel<M, S, R>;

// Both ways must lead to the same Offset instance, so a row is added for each.
constexpr ShapeBy kOffsetWays[] = {ShapeBy::PivotAboveEpsilon, ShapeBy::Size3D};

void Configure(ParticleFixture& f, const Row& row)
{
    f.job.settings.renderMode = row.mode;
    f.job.settings.alignment = row.alignment;
    f.job.flags = row.shared ? uint32_t(kSheetSharedRotation) : 0u;
    // Only the flags are set here; Configure does not touch the channels that belong to them.
    f.particles.has3DRotation = row.rotation3D;
    f.particles.has3DSize = row.shape == ShapeBy::Size3D;
    // Squared length just above the epsilon.
    const float pivot = std::sqrt(kParticlePivotEpsilon) * 1.01f;
    // The factor 1.01 becomes 1.0201 when squared, so the pivot passes the threshold by about two
    // percent. A change to the epsilon carries over by itself.
    f.job.settings.pivot = row.shape == ShapeBy::PivotAboveEpsilon ? Vector3(pivot, 0, 0) : Vector3(0, 0, 0);
}

// The loops build 60 billboard rows and 136 rows for the other modes, 196 in total. A new kernel
// instance or input needs its rows added here, as nothing derives them from the selection code.
TEST(ParticleQuadSelection, EveryRowOfTheChoiceTakesItsInstance)
{
    std::vector<Row> rows;
    // Billboards, both shapes, both rotations, alignment 3 or not, shared or not.
    for (ShapeBy shape : {ShapeBy::ZeroPivot, ShapeBy::PivotAboveEpsilon, ShapeBy::Size3D})
    {
        const bool offset = shape != ShapeBy::ZeroPivot;
        for (bool shared : {false, true})
        {
            // Alignment 3 takes the Facing kernel with the Offset shape even for a zero pivot, and
            // ignores the shared bit.
            rows.push_back({0, shape, true, 3, shared, K<Facing, Offset, Angle3D>});
            rows.push_back({0, shape, false, 3, shared, K<Facing, Offset, Angle>});
            // Values other than 3 share one outcome; 9 shows that a larger number falls into the
            // same group.
            for (int32_t alignment : {0, 1, 2, 9})
            {
                if (offset)
                {
                    // Two independent inputs pick the rotation kind: has3DRotation decides between
                    // the plain and the 3D form, and the shared bit between the per-particle and
                    // the shared form.
                    rows.push_back({0, shape, true, alignment, shared,
                                    shared ? K<Billboard, Offset, SharedAngle3D> : K<Billboard, Offset, Angle3D>});
                    rows.push_back({0, shape, false, alignment, shared,
                                    shared ? K<Billboard, Offset, SharedAngle> : K<Billboard, Offset, Angle>});
                }
                else
                {
                    rows.push_back({0, shape, true, alignment, shared,
                                    shared ? K<Billboard, CentredSquare, SharedAngle3D>
                                           : K<Billboard, CentredSquare, Angle3D>});
                    rows.push_back({0, shape, false, alignment, shared,
                                    shared ? K<Billboard, CentredSquare, SharedAngle>
                                           : K<Billboard, CentredSquare, Angle>});
                }
            }
        }
    }
    // Modes 1 to 3 ignore alignment, 3D rotation and the shared bit; 4 and above draw no quads.
    for (bool rotation3D : {false, true})
        for (int32_t alignment : {0, 3})
            for (bool shared : {false, true})
            {
                rows.push_back({1, ShapeBy::ZeroPivot, rotation3D, alignment, shared, K<Stretched, CentredSquare, None>});
                rows.push_back({2, ShapeBy::ZeroPivot, rotation3D, alignment, shared, K<FixedAxis2, CentredSquare, Angle>});
                // With a centred square, mode 3 uses the very instance of mode 2. The two modes
                // part only for the Offset shape, where mode 3 takes FixedAxis3.
                rows.push_back({3, ShapeBy::ZeroPivot, rotation3D, alignment, shared, K<FixedAxis2, CentredSquare, Angle>});
                for (ShapeBy shape : kOffsetWays)
                {
                    rows.push_back({1, shape, rotation3D, alignment, shared, K<Stretched, Offset, None>});
                    rows.push_back({2, shape, rotation3D, alignment, shared, K<FixedAxis2, Offset, Angle>});
                    rows.push_back({3, shape, rotation3D, alignment, shared, K<FixedAxis3, Offset, Angle>});
                }
                // The mode is signed, so -1 checks that a value below the range yields no kernel
                // either, rather than being taken for a billboard.
                for (int16_t mode : {int16_t(4), int16_t(5), int16_t(77), int16_t(-1)})
                    for (ShapeBy shape : {ShapeBy::ZeroPivot, ShapeBy::Size3D})
                        rows.push_back({mode, shape, rotation3D, alignment, shared, nullptr});
            }

    for (const Row& row : rows)
    {
        // A fresh fixture for each row keeps settings of one combination from leaking into the
        // next.
        ParticleFixture f(2);
        Configure(f, row);
        EXPECT_TRUE(ChooseParticleQuadKernel(f.job, f.particles) == row.expected)
            << "mode " << row.mode << " shape " << int(row.shape) << " 3D " << row.rotation3D << " alignment "
            << row.alignment << " shared " << row.shared;
    }
}

TEST(ParticleQuadSelection, TheBuildersAndSelectorsForwardToTheirInstance)
{
    // The third row has a zero pivot but expects Offset, because alignment 3 overrides the shape.
    const Row rows[] = {{0, ShapeBy::PivotAboveEpsilon, false, 0, false, K<Billboard, Offset, Angle>},
                        {0, ShapeBy::ZeroPivot, true, 0, true, K<Billboard, CentredSquare, SharedAngle3D>},
                        {0, ShapeBy::ZeroPivot, false, 3, false, K<Facing, Offset, Angle>},
                        {1, ShapeBy::Size3D, false, 0, false, K<Stretched, Offset, None>},
                        {3, ShapeBy::ZeroPivot, false, 0, false, K<FixedAxis2, CentredSquare, Angle>}};
    for (const Row& row : rows)
    {
        ParticleFixture f(3);
        Configure(f, row);
        f.job.settings.vertexStreams = 0x1B | kVertexStreamRotation;
        f.job.axisX = {1, 0, 0};
        f.job.axisY = {0, 1, 0};
        for (uint32_t i = 0; i < 3; ++i)
        {
            // Positions and angles differ between particles, so a mixed-up particle changes the
            // words. The velocity gives the stretched mode a direction.
            f.SetPosition(i, {float(i), 2, -4});
            f.particles.rotationZ[i] = 0.3f * float(i + 1);
            f.particles.velocityY[i] = 1.0f;
        }
        const QuadOutput expected = RunQuads(row.expected, f);
        // Four vertices are needed for each particle of the padded count, not of the real count,
        // because the kernels write whole groups of four particles.
        QuadOutput built(f.job.settings.vertexStreams, 4 * f.Padded());
        BuildParticleQuads(f.job, f.particles, f.scratch, built.Cursor());
        EXPECT_EQ(built.words, expected.words) << row.mode;
        // Three particles are padded to four, and 4 x 4 vertices make the 16.
        EXPECT_EQ(built.WrittenWords(), 16 * GetQuadVertexWords(f.job.settings.vertexStreams));
    }

    // The four selectors.
    ParticleFixture f(2);
    f.job.settings.vertexStreams = 0x1B;
    f.particles.rotationZ[1] = 0.5f;
    struct Selector
    {
        // Despite the field's name, calling one of these writes the vertices straight to the given
        // cursor. The modules and settings are passed beside the job that already holds them.
        void (*select)(void*, const ParticleGeometryJob&, const RenderModuleSet&, const ParticleArrays&,
                       const RenderValueBuffers&, const ParticleRendererSettings&);
        ParticleQuadKernelFunction instance;
    } selectors[] = {{&SelectBillboardKernel3D, K<Billboard, Offset, Angle3D>},
                     {&SelectBillboardKernel2D, K<Billboard, Offset, Angle>},
                     {&SelectCentredBillboardKernel3D, K<Billboard, CentredSquare, Angle3D>},
                     {&SelectCentredBillboardKernel2D, K<Billboard, CentredSquare, Angle>}};
    for (const Selector& s : selectors)
    {
        QuadOutput out(0x1B, 4 * f.Padded());
        s.select(out.Cursor(), f.job, f.job.modules, f.particles, f.scratch, f.job.settings);
        EXPECT_EQ(out.words, RunQuads(s.instance, f).words);
    }

    // Mode 4 writes nothing.
    f.job.settings.renderMode = 4;
    // No kernel exists for this mode, so the builder has to return without touching the output.
    QuadOutput none(0x1B, 4 * f.Padded());
    BuildParticleQuads(f.job, f.particles, f.scratch, none.Cursor());
    EXPECT_EQ(none.WrittenWords(), 0u);
}

} // namespace
