/*
 * The trail module is tested from its stored form to the points it records and the vertices it
 * counts. TrailFixture builds live particles with empty trails; a test moves them, calls Step to
 * record, and reads the points back through PointsOf. The points sit in a ring per particle inside
 * one shared array, and their times come from the module's trailClock, which advances with the
 * recorded steps. The last test writes the point counts directly, because it needs counts far
 * larger than real storage.
 */
#include "particles/modules/ParticleTrailModule.h"
#include "ModuleLayoutSupport.h"
#include "object/serialize/SwappedBinaryReader.h"
#include "particles/modules/PlaybackModule.h"
#include "particles/store/ParticleArrays.h"
#include "particles/store/ParticleSystemState.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace
{

// Particles of a 2-second life at rest at x = 0, 1, 2...; the trail records
// every step of 0.1 s.
struct TrailFixture
{
    ParticleTrailModule trail;
    PlaybackModule playback;
    ParticleSystemState state;
    ParticleArrays particles;

    // The particle count is rounded up to a multiple of four, so 1 and 3 both become 4 and 40
    // stays 40. The filling loop covers that padding as well, through data(), since those entries
    // lie beyond the size set by Resize. Trails are enabled before the resize and emptied after
    // it.
    explicit TrailFixture(uint32_t n)
    {
        trail.enabled = true;
        playback.simulationSpace = kParticleSpaceWorld;
        particles.Reserve((n + 3) & ~3u);
        particles.EnableTrail();
        particles.Resize(n);
        particles.ResetTrails();
        for (uint32_t i = 0; i < ((n + 3) & ~3u); ++i)
        {
            particles.positionX.data()[i] = float(i);
            particles.positionY.data()[i] = particles.positionZ.data()[i] = 0.0f;
            particles.size.data()[i] = 1.0f;
            // An age of 10 counts as alive although the life is 2 s; the ratio test uses 100 for a
            // particle past its life.
            particles.age.data()[i] = 10.0f;
            particles.inverseLifetime.data()[i] = 0.5f;
            // The seeds differ between particles, which gives a partial trail ratio something to
            // choose by.
            particles.randomSeed.data()[i] = 77u + 13u * i;
        }
    }
    // The fixture itself neither moves nor ages the particles here, so a test may record for
    // longer than the 2 s life.
    void Step(float length = 0.1f) { trail.RecordPoints(playback, state, particles, 0, length); }
    int32_t Points(uint32_t i) const { return particles.trailPoints.count[i]; }
    void Move(uint32_t i, float dx) { particles.positionX[i] += dx; }
    // The points of particle i, oldest first.
    std::vector<TrailPoint> PointsOf(uint32_t i) const
    {
        // Particle i owns pointsPerParticle slots from i * pointsPerParticle on, and its oldest
        // point is at start, wrapping at the end of its share. With 4 slots, i = 2 and start = 3,
        // the second point is at 2 * 4 + (3 + 1) % 4 = 8.
        const TrailPointStorage& r = particles.trailPoints;
        std::vector<TrailPoint> out;
        for (int32_t k = 0; k < r.count[i]; ++k)
            out.push_back(r.points[uint32_t(int32_t(i) * r.pointsPerParticle + (r.start[i] + k) % r.pointsPerParticle)]);
        return out;
    }
};

} // namespace

TEST(ParticleTrailModule, TheStoredFormAlignsOnceAfterItsFiveFlags)
{
    ParticleTrailModule stored;
    stored.enabled = true;
    stored.trailRatio = 0.5f;
    stored.trailLifetime.SetScalar(0.75f);
    stored.minPointDistance = 0.25f;
    stored.textureMode = 1;
    stored.worldSpace = true;
    stored.dieWithParticle = false;
    stored.widthFromSize = false;
    stored.lifetimeFromSize = true;
    stored.colorFromParticle = false;
    stored.colorOverLifetime.minColor = PackedColor(1, 2, 3, 4);
    stored.widthOverTrail.SetScalar(3.0f);
    stored.colorOverTrail.maxColor = PackedColor(9, 8, 7, 6);

    const auto bytes = WriteWith([&](auto& w) { stored.Transfer(w); });
    const auto curve = WriteWith([&](auto& w) { stored.trailLifetime.Transfer(w, "c"); });
    const auto gradient = WriteWith([&](auto& w) { stored.colorOverTrail.Transfer(w, "g"); });
    // The sum follows the stored order: the enabled byte padded to 4, the ratio, the lifetime
    // curve, distance and texture mode, the padded flags, a gradient, the width curve and a
    // gradient.
    ASSERT_EQ(bytes.size(), 4u + 4u + curve.size() + 8u + 8u + 2u * gradient.size() + curve.size());
    const uint8_t* flags = bytes.data() + 8 + curve.size() + 8;
    // The flags are stored as worldSpace, dieWithParticle, widthFromSize, lifetimeFromSize,
    // colorFromParticle. If each flag were aligned separately, the second would not be in the next
    // byte.
    const uint8_t expected[8] = {1, 0, 0, 1, 0, 0, 0, 0};
    EXPECT_EQ(std::memcmp(flags, expected, 8), 0) << "five flags, three bytes of padding";

    const auto mirrored = WriteWith<MirroredWriter>([&](auto& w) { stored.Transfer(w); });
    LayoutTree tree(MemoryCategory::Default);
    BuildModuleLayout(tree, "ParticleTrailModule", 1, [&](auto& pass) { stored.Transfer(pass); });
    // The same settings are loaded three ways: directly, from mirrored bytes with swapping, and by
    // field name through the layout. One set of checks then covers the three results.
    ParticleTrailModule native, swapped, byName;
    ReadWith(bytes, [&](auto& r) { native.Transfer(r); });
    ReadWith<SwappedBinaryReader>(
        mirrored, [&](auto& r) { swapped.Transfer(r); }, kTransferSwapBytes);
    ReadModuleByLayout(tree, "ParticleTrailModule", bytes, [&](auto& r) { byName.Transfer(r); });
    for (const ParticleTrailModule* m : {&native, &swapped, &byName})
    {
        EXPECT_TRUE(m->enabled);
        EXPECT_EQ(m->trailRatio, 0.5f);
        EXPECT_EQ(m->trailLifetime.scalar, 0.75f);
        EXPECT_EQ(m->minPointDistance, 0.25f);
        EXPECT_EQ(m->textureMode, 1);
        EXPECT_TRUE(m->worldSpace && m->lifetimeFromSize);
        EXPECT_FALSE(m->dieWithParticle || m->widthFromSize || m->colorFromParticle);
        EXPECT_EQ(m->colorOverLifetime.minColor, PackedColor(1, 2, 3, 4));
        EXPECT_EQ(m->widthOverTrail.scalar, 3.0f);
        EXPECT_EQ(m->colorOverTrail.maxColor, PackedColor(9, 8, 7, 6));
    }
}

TEST(ParticleTrailModule, TheRatioPicksTheParticlesThatRecord)
{
    TrailFixture none(40);
    none.trail.trailRatio = 0.0f;
    none.Step();
    TrailFixture all(40);
    all.Step();
    TrailFixture half(40);
    half.trail.trailRatio = 0.5f;
    half.Step();
    int32_t halfCount = 0;
    for (uint32_t i = 0; i < 40; ++i)
    {
        EXPECT_EQ(none.Points(i), 0);
        EXPECT_EQ(all.Points(i), 1);
        halfCount += half.Points(i);
    }
    // The bounds are wide on purpose: the seeds decide who records, so half of 40 need not be
    // exactly 20.
    EXPECT_GT(halfCount, 5);
    EXPECT_LT(halfCount, 35);

    // A particle past its life lays no point.
    TrailFixture dead(4);
    dead.particles.age[2] = 100.0f;
    dead.Step();
    EXPECT_EQ(dead.Points(2), 0);
    EXPECT_EQ(dead.Points(1), 1);
}

TEST(ParticleTrailModule, ASlowParticleKeepsOnePointUntilItMovedFarEnough)
{
    TrailFixture f(1);
    // Distance counts from the last point laid, not from the previous step. Four moves of 0.1
    // reach 0.4 and add nothing; the move of 0.2 reaches 0.6 and adds the second point. By then
    // six steps of 0.1 s have passed, hence a time of 0.6.
    f.trail.minPointDistance = 0.5f;
    f.Step();
    for (int i = 0; i < 4; ++i)
    {
        f.Move(0, 0.1f);
        f.Step();
        EXPECT_EQ(f.Points(0), 1) << "after " << (i + 1) << " small steps";
    }
    f.Move(0, 0.2f);
    f.Step();
    ASSERT_EQ(f.Points(0), 2);
    EXPECT_NEAR(f.PointsOf(0)[1].x, 0.6f, 1e-6f);
    EXPECT_NEAR(f.PointsOf(0)[1].time, 0.6f, 1e-6f) << "points carry the module clock";
}

TEST(ParticleTrailModule, PointsOutliveTheirShareOfTheLifetimeOnly)
{
    struct Case
    {
        const char* what;
        bool fromSize;
        float size;
        float keptFor;
    };
    // The share is 0.5 in both cases. Without the size it keeps points for 0.5 * 2 s = 1 s; with
    // size 3 it keeps them for 3 s. The first case also has size 3, so a size applied by mistake
    // would show.
    for (const Case& c : {Case{"half of a 2 s life", false, 3.0f, 1.0f}, Case{"times the size 3", true, 3.0f, 3.0f}})
    {
        TrailFixture f(1);
        f.trail.trailLifetime.SetScalar(0.5f);
        f.trail.lifetimeFromSize = c.fromSize;
        f.particles.size[0] = c.size;
        f.trail.minPointDistance = 0.0f;
        // One point every 0.25 s for 4 s.
        for (int i = 0; i < 16; ++i)
        {
            f.Move(0, 1.0f);
            f.Step(0.25f);
        }
        const auto points = f.PointsOf(0);
        ASSERT_FALSE(points.empty()) << c.what;
        for (const TrailPoint& p : points)
            EXPECT_LE(f.trail.trailClock - p.time, c.keptFor + 1e-4f) << c.what;
        // The oldest point must be as old as the limit allows, which catches points dropped too
        // early: they are 0.25 s apart, so losing one more would miss the tolerance by far.
        EXPECT_NEAR(f.trail.trailClock - points.front().time, c.keptFor, 1e-4f) << c.what;
    }
}

TEST(ParticleTrailModule, AFullRingDoublesTheStoreWithoutLosingAPoint)
{
    TrailFixture f(3);
    f.trail.minPointDistance = 0.0f;
    const int32_t ring = f.particles.trailPoints.pointsPerParticle;
    // One step more than the ring holds forces the growth. The trail must also not expire
    // meanwhile, so these steps of 0.1 s have to fit within the particle's 2 s life.
    for (int i = 0; i < ring + 1; ++i)
    {
        f.Move(1, 1.0f);
        f.Step();
    }
    EXPECT_EQ(f.particles.trailPoints.pointsPerParticle, 2 * ring);
    const auto points = f.PointsOf(1);
    ASSERT_EQ(int32_t(points.size()), ring + 1);
    // Particle 1 starts at x = 1 and moves before each step, so its points are at 2, 3, 4 and so
    // on. A gap or a wrong order after the copy would break this sequence.
    for (int32_t k = 0; k < ring + 1; ++k)
        EXPECT_EQ(points[uint32_t(k)].x, 2.0f + float(k)) << k;
    EXPECT_EQ(f.Points(0), 1) << "the others keep their point through the repack";
    // Doubling the ring moves the start of particle 2's share from 2 * ring to 4 * ring, so its
    // point has to be copied there.
    EXPECT_EQ(f.PointsOf(2).front().x, 2.0f);
}

TEST(ParticleTrailModule, WorldPointsOfALocalSystemGoThroughTheEmitterMatrix)
{
    TrailFixture f(1);
    f.playback.simulationSpace = kParticleSpaceLocal;
    f.state.emitterToWorld.SetTranslate(Vector3(10.0f, 20.0f, 30.0f));
    f.Step();
    EXPECT_EQ(f.PointsOf(0)[0].x, 0.0f) << "local points by default";
    // The switch affects points recorded from now on, so the newest one is checked: x = 1 plus the
    // translation of 10 gives 11.
    f.trail.worldSpace = true;
    f.Move(0, 1.0f);
    f.Step();
    const TrailPoint p = f.PointsOf(0).back();
    EXPECT_EQ(p.x, 11.0f);
    EXPECT_EQ(p.y, 20.0f);
    EXPECT_EQ(p.z, 30.0f);
}

TEST(ParticleTrailModule, CountVerticesSumsWideAndDropsWhatNoBufferHolds)
{
    TrailFixture f(3);
    // The expected numbers fit two vertices per point plus four for a trail that has points: 5
    // points give 14, 1 gives 6 and an empty trail gives 0.
    f.particles.trailPoints.count[0] = 5;
    f.particles.trailPoints.count[1] = 0;
    f.particles.trailPoints.count[2] = 1;
    f.trail.CountVertices(f.particles);
    EXPECT_EQ(f.trail.vertexCount, 14 + 0 + 6);

    // Counts alone, no points behind them: 2^31 vertices and more.
    f.particles.trailPoints.count[0] = 1 << 30;
    // At two vertices per point plus four, the two large trails sum to 2^32 + 8. A 32-bit sum
    // would wrap to 8 and look valid, so the sum has to be wider.
    f.particles.trailPoints.count[2] = 1 << 30;
    f.trail.CountVertices(f.particles);
    EXPECT_EQ(f.trail.vertexCount, 0) << "drawn not at all rather than with a wrapped count";
    EXPECT_TRUE(f.trail.oversizeLogged);
}
