/*
 * Exercises how the ellipsoid emitter creates particles, driving it through the shared legacy
 * fixture. The first test replays one particle's random draws on a second generator and rebuilds
 * each field by hand, so it depends on the order of the draws as much as on the formulas. The
 * remaining tests set only a few fields and check the geometry: where shell points may lie, and
 * how the tangent pushes follow from the shell point and the emitter's rotation. Emitter settings
 * must be in place before SpawnParticles, because the particles are read straight afterwards.
 */
#include "LegacyParticleTestSupport.h"

#include <cmath>

using EllipsoidEmitterTest = LegacyParticleTest;

// The draws of one particle in their fixed order, replayed from seed 3.
TEST_F(EllipsoidEmitterTest, DrawsInTheFixedOrderFromSeedThree)
{
    EllipsoidVolumeEmitter* emitter = MakeEmitter();
    emitter->minEnergy = 2.0f;
    emitter->maxEnergy = 4.0f;
    emitter->minSize = 1.0f;
    emitter->maxSize = 2.0f;
    emitter->worldVelocity = Vector3(0, 1, 0);
    emitter->randomVelocity = Vector3(1, 2, 3);
    emitter->tangentVelocity = Vector3(0.5f, 0.25f, 2.0f);
    emitter->randomRotation = true;
    emitter->randomAngularVelocity = 30.0f;
    emitter->angularVelocity = 10.0f;
    emitter->ellipsoidRadii = Vector3(1, 2, 3);
    emitter->innerVolumeFraction = 0.25f;
    const float dt = time->GetDeltaTime();
    ASSERT_GT(dt, 0.0f);
    emitter->SpawnParticles(1, 1.0f);
    ASSERT_EQ(emitter->GetParticleArray().size(), 1u);
    const LegacyParticle& p = emitter->GetParticleArray()[0];

    RandomState g{};
    g.Seed(3);
    const float u1 = g.NextFloat01();
    // The blend runs from the maximum down: a draw of 0 gives 4, a draw near 1 gives almost 2.
    // Size and rotation below are weighted the same way round.
    const float e = (1 - u1) * 4.0f + u1 * 2.0f;
    const float u2 = g.NextFloat01();
    // The value is unused, but the draw must still be consumed, or every later value here would
    // come from one place too early in the sequence.
    g.NextFloat01(); // the spread along a path of zero length
    Vector3 position = Vector3(0, 1, 0) * ((1 - u2) * dt);
    const Vector3 d = g.PointOnSphere();
    const float u4 = g.NextFloat01();
    // The fraction counts volume, not radius, hence the cube root. A draw of 0 gives cbrt(1) = 1,
    // the surface; a draw near 1 gives cbrt(0.25), about 0.63 of the radius.
    const Vector3 shell = Vector3(d.x, 2 * d.y, 3 * d.z) * std::cbrt(u4 * 0.25f + (1 - u4));
    position += shell;
    const Vector3 r = g.PointInBall();
    Vector3 velocity = Vector3(0, 1, 0) + Vector3(r.x, 2 * r.y, 3 * r.z);
    // Each direction is normalized before it is scaled, so a push is equally strong near the
    // centre and at the surface.
    velocity += NormalizeSafe(Vector3(shell.z, 0, -shell.x)) * 0.5f +
                NormalizeSafe(Vector3(shell.x, 0, -shell.y)) * 0.25f + NormalizeSafe(shell) * 2.0f;
    const float rotation = (1 - g.NextFloat01()) * 6.2831853f;
    const float u7 = g.NextFloat01();
    // The spin lies within 30 either side of the fixed 10: a draw of 0 gives 40 degrees a second,
    // a draw near 1 gives -20. The particle holds radians, hence the conversion in the check
    // below.
    const float spin = (1 - u7) * 30.0f - u7 * 30.0f + 10.0f;
    const float u9 = g.NextFloat01();

    EXPECT_FLOAT_EQ(p.startEnergy, e);
    // A new particle carries one step more energy than startEnergy, so that ageing by the same
    // step brings it down to exactly startEnergy.
    EXPECT_NEAR(p.energy, e + dt, 1e-3f);
    EXPECT_NEAR(p.position.x, position.x, 1e-5f);
    EXPECT_NEAR(p.position.y, position.y, 1e-5f);
    EXPECT_NEAR(p.position.z, position.z, 1e-5f);
    EXPECT_NEAR(p.velocity.x, velocity.x, 1e-5f);
    EXPECT_NEAR(p.velocity.y, velocity.y, 1e-5f);
    EXPECT_NEAR(p.velocity.z, velocity.z, 1e-5f);
    EXPECT_NEAR(p.rotation, rotation, 1e-5f);
    EXPECT_NEAR(p.angularVelocity, spin / 360.0f * 6.2831853f, 1e-5f);
    EXPECT_FLOAT_EQ(p.size, (1 - u9) * 2.0f + u9 * 1.0f);
    EXPECT_EQ(p.color.r, 255);
    EXPECT_EQ(p.color.a, 255);
    // With a single particle the bounds shrink to its position, so exact equality is expected.
    EXPECT_EQ(emitter->GetUpdateData().boundsMin.x, p.position.x);
    EXPECT_EQ(emitter->GetUpdateData().boundsMax.z, p.position.z);
}

TEST_F(EllipsoidEmitterTest, InnerFractionOnePutsEveryParticleOnTheSurfaceAndZeroFillsTheVolume)
{
    for (float fraction : {1.0f, 0.0f})
    {
        EllipsoidVolumeEmitter* emitter = MakeEmitter();
        emitter->ellipsoidRadii = Vector3(2, 4, 8);
        emitter->innerVolumeFraction = fraction;
        int inner = 0;
        constexpr int kCount = 4000;
        for (int i = 0; i < kCount; ++i)
        {
            const Vector3 p = emitter->RandomPointInShell();
            // Dividing by the radii maps the ellipsoid to the unit ball, where one radius test
            // fits all three axes.
            const float radius = Vector3(p.x / 2, p.y / 4, p.z / 8).Magnitude();
            if (fraction == 1.0f)
            {
                ASSERT_NEAR(radius, 1.0f, 1e-5f);
            }
            ASSERT_LE(radius, 1.0f + 1e-5f);
            inner += radius < 0.5f;
        }
        // A uniform ball holds an eighth of its points inside half its radius.
        if (fraction == 0.0f)
        {
            // With 4000 points the standard deviation of this share is about 0.005, so the
            // tolerance is nearly four deviations wide.
            EXPECT_NEAR(double(inner) / kCount, 0.125, 0.02);
        }
    }
}

TEST_F(EllipsoidEmitterTest, AShellPointOnTheUpAxisGetsNoFirstTangentPush)
{
    EllipsoidVolumeEmitter* emitter = MakeEmitter();
    emitter->ellipsoidRadii = Vector3(0, 1, 0); // every point on the up axis
    emitter->tangentVelocity = Vector3(5, 0, 0);
    emitter->SpawnParticles(20, 1.0f);
    for (const LegacyParticle& p : emitter->GetParticleArray())
    {
        // On the up axis x and z are 0, so the first tangent (z, 0, -x) has no length. The safe
        // normalize must turn that into a zero push and not into NaN.
        EXPECT_EQ(p.velocity.x, 0.0f);
        EXPECT_EQ(p.velocity.z, 0.0f);
    }
}

TEST_F(EllipsoidEmitterTest, RotatedEmitterTurnsTheShellAndThePushes)
{
    EllipsoidVolumeEmitter* emitter = MakeEmitter();
    emitter->ellipsoidRadii = Vector3(1, 0, 0); // the emitter's x axis
    emitter->tangentVelocity = Vector3(0, 0, 1);
    // A quarter turn about z: the emitter's x axis is the world's y.
    TransformOf(*emitter).SetLocalRotation(Quaternion(0.0f, 0.0f, std::sqrt(0.5f), std::sqrt(0.5f)));
    emitter->SpawnParticles(10, 1.0f);
    for (const LegacyParticle& p : emitter->GetParticleArray())
    {
        EXPECT_NEAR(p.position.x, 0.0f, 1e-3f);
        // The shell reaches only along the emitter's x, so after the turn the outward push of 1
        // lies wholly along the world's y, up or down.
        EXPECT_NEAR(std::fabs(p.velocity.y), 1.0f, 1e-5f);
        EXPECT_NEAR(p.velocity.y * p.position.y, std::fabs(p.position.y), 1e-4f); // pushed outward
    }
}
