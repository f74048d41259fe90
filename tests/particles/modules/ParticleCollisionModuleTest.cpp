/*
 * Exercises the collision module from its stored bytes to its effect on particles. The storage
 * tests write the module, read it back in sequence and by name through a layout tree, and feed it
 * older field sets. The motion tests fill the arrays with positions as they stand after the move,
 * run a step and look at the velocities, positions, ages and events left there. The world tests
 * put a table of spheres behind the global physics query, so a fixture registers it before a step
 * and withdraws it when it ends. Budget, cursor and events live in the fixture's state and arrays
 * and carry over from one step to the next.
 */
#include "particles/modules/ParticleCollisionModule.h"
#include "ModuleLayoutSupport.h"
#include "app/ModuleInterfaces.h"
#include "app/PhysicsQueryRecords.h"
#include "particles/modules/PlaybackModule.h"
#include "particles/store/ParticleArrays.h"
#include "particles/store/ParticleSystemState.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace
{

// The layout builder and the by-name reader are both given this name for the root field, so the
// two sides agree on the holder.
constexpr const char* kHolderType = "ParticleCollisionModule";

// Start values of one particle. At the module's default radius scale of 1 the collision radius is
// half the size, so the default size gives 0.5.
struct Particle
{
    Vector3 position;
    Vector3 velocity;
    float size = 1.0f;
};

// Resizes first, because the channels are then written by index. Ages go back to 0 and the
// animated velocity to zero, so a test that wants other values sets them after this call. Calling
// it again puts particles changed by an earlier step back to their start; recorded events are not
// touched.
void Fill(ParticleArrays& a, const std::vector<Particle>& particles)
{
    a.Resize(uint32_t(particles.size()));
    for (uint32_t i = 0; i < particles.size(); ++i)
    {
        const Particle& p = particles[i];
        a.positionX[i] = p.position.x, a.positionY[i] = p.position.y, a.positionZ[i] = p.position.z;
        a.velocityX[i] = p.velocity.x, a.velocityY[i] = p.velocity.y, a.velocityZ[i] = p.velocity.z;
        a.animatedVelocityX[i] = a.animatedVelocityY[i] = a.animatedVelocityZ[i] = 0.0f;
        a.size[i] = p.size;
        a.age[i] = 0.0f;
        a.inverseLifetime[i] = 1.0f;
        a.randomSeed[i] = i;
    }
}

Vector3 PositionOf(const ParticleArrays& a, uint32_t i)
{
    return Vector3(a.positionX[i], a.positionY[i], a.positionZ[i]);
}
// Reads the stored velocity without the animated part, which the module counts in the motion but
// keeps in its own channels.
Vector3 VelocityOf(const ParticleArrays& a, uint32_t i)
{
    return Vector3(a.velocityX[i], a.velocityY[i], a.velocityZ[i]);
}

void ExpectNear(const Vector3& a, const Vector3& b, const char* what)
{
    EXPECT_NEAR(a.x, b.x, 1e-4f) << what;
    EXPECT_NEAR(a.y, b.y, 1e-4f) << what;
    EXPECT_NEAR(a.z, b.z, 1e-4f) << what;
}

// A world-space system against planes in its state.
struct PlaneFixture
{
    // The module keeps its default response here: full bounce, no damping and no lifetime loss, so
    // a test sets just what it wants to differ.
    ParticleCollisionModule module;
    PlaybackModule playback;
    ParticleSystemState state;
    ParticleArrays particles;

    PlaneFixture()
    {
        // A default module is disabled, so it has to be switched on before a step is of use.
        module.enabled = true;
        playback.simulationSpace = kParticleSpaceWorld;
    }
    // A plane holds the points where dot(normal, p) + distance is 0: normal (0, -1, 0) with
    // distance 10 is a ceiling at y = 10. The order of the calls is the slot order, and the id
    // comes back in events as both collider and component.
    void AddPlane(const Vector3& normal, float distance, int32_t id)
    {
        state.collisionPlanes.PushBack({normal, distance, id});
    }
    // Steps the whole particle range once. The given positions are the ends of the motion; the
    // step length serves to find where it began, so y = 1 with velocity -2 and step 0.1 began at
    // 1.2.
    void Run(float step = 0.1f)
    {
        module.Step(playback, state, particles, 0, particles.GetCount(), _mm_set1_ps(step));
    }
};

} // namespace

TEST(ParticleCollisionModule, DefaultsAreADisabledPlaneCollisionThatKeepsTheMotion)
{
    ParticleCollisionModule m;
    EXPECT_FALSE(m.enabled);
    EXPECT_EQ(m.type, kParticleCollisionPlanes);
    EXPECT_EQ(m.worldKind, kParticleCollisionWorld3D);
    EXPECT_EQ(m.dampen.scalar, 0.0f);
    EXPECT_EQ(m.bounce.scalar, 1.0f);
    EXPECT_EQ(m.lifetimeLoss.scalar, 0.0f);
    // The curves must be ready for fast evaluation straight after construction, without a Validate
    // call.
    EXPECT_TRUE(m.dampen.fastFormsValid && m.bounce.fastFormsValid && m.lifetimeLoss.fastFormsValid);
    EXPECT_EQ(m.radiusScale, 1.0f);
    EXPECT_TRUE(m.includeDynamicColliders);
    EXPECT_TRUE(m.acceptInitialOverlaps);
    EXPECT_EQ(m.maxCollisionShapes, 256);
    EXPECT_EQ(m.collidesWith, 0xFFFFFFFFu);
    EXPECT_EQ(m.quality, 0);
    EXPECT_FALSE(m.recordCollisionEvents);
    for (InstanceId plane : m.planes)
        EXPECT_EQ(plane, 0);
    // A reset restores the settings and keeps the planes.
    m.planes[2] = 7;
    m.bounce.SetScalar(0.5f);
    m.quality = 2;
    m.Reset();
    EXPECT_EQ(m.bounce.scalar, 1.0f);
    EXPECT_EQ(m.quality, 0);
    EXPECT_EQ(m.planes[2], 7);
}

// Settings moved off the defaults make a field that a pass skips show up as a default value after
// reading. The byte checks pin the order in the stream, which comparing read values alone could
// not do: a writer and reader that swapped two fields together would still agree.
TEST(ParticleCollisionModule, EveryPassKeepsTheStoredFieldsInTheirOrder)
{
    ParticleCollisionModule stored;
    stored.enabled = true;
    stored.type = kParticleCollisionWorld;
    stored.worldKind = kParticleCollisionWorld2D;
    stored.dampen.SetScalar(0.25f);
    stored.minKillSpeed = 1.5f;
    stored.maxKillSpeed = 9.0f;
    stored.radiusScale = 2.0f;
    stored.collidesWith = 0x0000F00Fu;
    stored.maxCollisionShapes = 12;
    stored.quality = 1;
    stored.voxelSize = 0.75f;
    stored.recordCollisionEvents = true;
    stored.includeDynamicColliders = false;
    stored.acceptInitialOverlaps = false;

    const auto bytes = WriteWith([&](auto& w) { stored.Transfer(w); });
    // The size of one curve is measured by writing it alone, so the expected total doesn't depend
    // on how a curve is stored. It counts for all three, which hold constants here.
    const auto curveBytes = WriteWith([&](auto& w) { stored.dampen.Transfer(w, "c"); });
    // enabled, two ints, six 12-byte references, three curves, three floats,
    // the mask, two ints, a float, three bytes aligned.
    ASSERT_EQ(bytes.size(), 4u + 8u + 72u + 3u * curveBytes.size() + 12u + 4u + 8u + 4u + 4u);
    // The fields before the curves take 4 + 8 + 72 = 84 bytes. From the tail on, the kill speeds
    // and radius scale lie at 0, the mask at 12, the shape count at 16, the quality at 20, the
    // voxel size at 24 and the three flags at 28.
    const uint8_t* tail = bytes.data() + 84 + 3 * curveBytes.size();
    float floats[3];
    // Copied out rather than read through a cast pointer, as the tail is plain bytes with no float
    // objects in it.
    std::memcpy(floats, tail, 12);
    EXPECT_EQ(floats[0], 1.5f);
    EXPECT_EQ(floats[1], 9.0f);
    EXPECT_EQ(floats[2], 2.0f);
    uint32_t mask;
    std::memcpy(&mask, tail + 12, 4);
    EXPECT_EQ(mask, 0x0000F00Fu);
    int32_t shapes;
    std::memcpy(&shapes, tail + 16, 4);
    EXPECT_EQ(shapes, 12);
    EXPECT_EQ(tail[28], 1);
    EXPECT_EQ(tail[29], 0);
    EXPECT_EQ(tail[30], 0);

    LayoutTree tree(MemoryCategory::Default);
    // The tree is described by the same Transfer that wrote the bytes, at the current version, so
    // the by-name read has nothing to convert.
    BuildModuleLayout(tree, kHolderType, kParticleCollisionVersion, [&](auto& pass) { stored.Transfer(pass); });
    ParticleCollisionModule native, byName;
    ReadWith(bytes, [&](auto& r) { native.Transfer(r); });
    ReadModuleByLayout(tree, kHolderType, bytes, [&](auto& r) { byName.Transfer(r); });
    for (const ParticleCollisionModule* m : {&native, &byName})
    {
        EXPECT_TRUE(m->enabled);
        EXPECT_EQ(m->type, kParticleCollisionWorld);
        EXPECT_EQ(m->worldKind, kParticleCollisionWorld2D);
        EXPECT_EQ(m->dampen.scalar, 0.25f);
        EXPECT_EQ(m->radiusScale, 2.0f);
        EXPECT_EQ(m->collidesWith, 0x0000F00Fu);
        EXPECT_EQ(m->quality, 1);
        EXPECT_EQ(m->voxelSize, 0.75f);
        EXPECT_TRUE(m->recordCollisionEvents);
        EXPECT_FALSE(m->includeDynamicColliders);
        EXPECT_FALSE(m->acceptInitialOverlaps);
    }
}

namespace
{

// The first stored layout: the three settings as plain floats; version 2
// had the curves and the 3D world still collided with the centre.
struct OlderCollision
{
    // Comes first and has no default, so OlderCollision{1} sets the version and leaves the other
    // members at their initial values.
    int16_t version;
    int32_t type = kParticleCollisionPlanes;
    int32_t worldKind = kParticleCollisionWorld3D;
    float values[3] = {0.2f, 0.6f, 0.3f};
    float radiusScale = 3.0f;

    // Writes a subset of the module's fields. The by-name read has to accept the absent ones
    // without an error, which ReadModuleByLayout checks, and a fresh module then shows its
    // defaults for them.
    template <class Pass> void Transfer(Pass& pass)
    {
        namespace N = CollisionFieldNames;
        bool enabled = true;
        pass.TransferScalar(enabled, kParticleModuleEnabledFieldName, kBoolTypeName, 0);
        // Brings the stream back to a four-byte boundary after the one-byte flag, before the
        // integers.
        pass.Align();
        pass.TransferScalar(type, N::kType, kSInt32TypeName, 0);
        pass.TransferScalar(worldKind, N::kWorldKind, kSInt32TypeName, 0);
        // Version 2 writes neither these floats nor curves, so its cases can judge the radius
        // scale but not the three settings.
        if (version <= 1)
        {
            pass.TransferScalar(values[0], N::kOldDampen, kFloatTypeName, 0);
            pass.TransferScalar(values[1], N::kOldBounce, kFloatTypeName, 0);
            pass.TransferScalar(values[2], N::kOldLifetimeLoss, kFloatTypeName, 0);
        }
        pass.TransferScalar(radiusScale, N::kRadiusScale, kFloatTypeName, 0);
    }
};

// Bytes and layout come from the same old object, and its version goes into the layout, where the
// reading side can find it. The module is looked at after both Transfer and Validate, so the tests
// hold for the result of the pair. The object is taken by value because Transfer needs a
// modifiable one and callers may pass a temporary.
void ReadOlder(ParticleCollisionModule& into, OlderCollision old)
{
    const auto bytes = WriteWith([&](auto& w) { old.Transfer(w); });
    LayoutTree tree(MemoryCategory::Default);
    BuildModuleLayout(tree, kHolderType, old.version, [&](auto& pass) { old.Transfer(pass); });
    ReadModuleByLayout(tree, kHolderType, bytes,
                       [&](auto& r)
                       {
                           into.Transfer(r);
                           into.Validate();
                       });
}

} // namespace

TEST(ParticleCollisionModule, OlderVersionsMoveTheFloatsIntoCurvesAndTheWorldRadius)
{
    {
        ParticleCollisionModule m;
        ReadOlder(m, OlderCollision{1});
        EXPECT_FLOAT_EQ(m.dampen.scalar, 0.2f);
        EXPECT_FLOAT_EQ(m.bounce.scalar, 0.6f);
        EXPECT_FLOAT_EQ(m.lifetimeLoss.scalar, 0.3f);
        EXPECT_EQ(m.dampen.mode, int16_t(ParticleCurveMode::Constant));
        EXPECT_TRUE(m.dampen.fastFormsValid && m.bounce.fastFormsValid && m.lifetimeLoss.fastFormsValid);
        EXPECT_EQ(m.radiusScale, 3.0f);
    }
    struct Case
    {
        int16_t version;
        int32_t type, worldKind;
        float radius;
    };
    // The replacement of the radius scale needs all three conditions together: version 2, world
    // collision and the 3D world. The other rows each change one of them and must keep the stored
    // 3.
    for (const Case& c : {Case{2, kParticleCollisionWorld, kParticleCollisionWorld3D, kMinCollisionRadiusScale},
                          Case{2, kParticleCollisionWorld, kParticleCollisionWorld2D, 3.0f},
                          Case{2, kParticleCollisionPlanes, kParticleCollisionWorld3D, 3.0f},
                          Case{3, kParticleCollisionWorld, kParticleCollisionWorld3D, 3.0f}})
    {
        ParticleCollisionModule m;
        OlderCollision old{c.version};
        old.type = c.type;
        old.worldKind = c.worldKind;
        ReadOlder(m, old);
        EXPECT_EQ(m.radiusScale, c.radius) << c.version << " " << c.type << " " << c.worldKind;
    }
}

// With a minimum of 8 above a maximum of 5, the minimum gives way and both end at 5. A negative
// shape count becomes 0.
TEST(ParticleCollisionModule, ValidateOrdersTheKillSpeedsAndClampsTheShapes)
{
    ParticleCollisionModule m;
    m.minKillSpeed = 8.0f;
    m.maxKillSpeed = 5.0f;
    m.maxCollisionShapes = -5;
    m.Validate();
    EXPECT_EQ(m.minKillSpeed, 5.0f);
    EXPECT_EQ(m.maxKillSpeed, 5.0f);
    EXPECT_EQ(m.maxCollisionShapes, 0);
}

TEST(ParticleCollisionModule, OnlyTheFirstPlaneInSlotOrderRespondsAndParallelMotionMissesNothing)
{
    PlaneFixture f;
    f.AddPlane(Vector3(0, 1, 0), 0.0f, 11);  // the ground
    f.AddPlane(Vector3(1, 0, 0), 0.0f, 22);  // a wall at x = 0
    f.module.recordCollisionEvents = true;
    // Touching both planes and moving into both; the second moves along the ground.
    Fill(f.particles, {{Vector3(0.2f, 0.2f, 0), Vector3(-1, -1, 0)}, {Vector3(5, 0.2f, 0), Vector3(1, 0, 0)}});
    f.Run();
    // A single event shows two things: the wall did not respond for the first particle though it
    // is within reach, and the second particle had no collision although its centre is 0.2 above
    // the ground with a radius of 0.5.
    ASSERT_EQ(f.particles.collisionEvents.size(), 1u);
    EXPECT_EQ(f.particles.collisionEvents[0].colliderId, 11);
    EXPECT_EQ(f.particles.collisionEvents[0].componentId, 11);
    // Reflected off the ground only: x keeps moving into the wall.
    ExpectNear(VelocityOf(f.particles, 0), Vector3(-1, 1, 0), "bounced off the ground");
    ExpectNear(VelocityOf(f.particles, 1), Vector3(1, 0, 0), "parallel");
    ExpectNear(PositionOf(f.particles, 1), Vector3(5, 0.2f, 0), "parallel");
}

TEST(ParticleCollisionModule, WithoutBounceOrDampingOnlyTheTangentialMotionStaysOneRadiusAway)
{
    PlaneFixture f;
    f.AddPlane(Vector3(0, 1, 0), 0.0f, 5);
    f.module.bounce.SetScalar(0.0f);
    // Radius 0.5 (size 1); the centre has gone 0.2 below the ground.
    Fill(f.particles, {{Vector3(1, -0.2f, 0), Vector3(2, -3, 0)}});
    f.Run();
    const Vector3 v = VelocityOf(f.particles, 0);
    ExpectNear(v, Vector3(2, 0, 0), "tangential only");
    const Vector3 p = PositionOf(f.particles, 0);
    EXPECT_NEAR(p.y, 0.5f, 1e-4f) << "one radius from the plane";
    // The contact lies back along the motion; the tangential part of the
    // penetration still carries the particle along.
    const float f0 = (0.5f - -0.2f) / -3.0f;
    // The factor is negative, about -0.233, since the contact lies in the past: x there is about
    // 0.533. The tangential remainder adds 0.467, so x ends at 1 again and only y is corrected.
    EXPECT_NEAR(p.x, 1.0f + 2.0f * f0 + (1.0f - (1.0f + 2.0f * f0)), 1e-4f);
    // An age above 100 marks a dead particle; this one must survive.
    EXPECT_LE(f.particles.age[0], 100.0f);
}

TEST(ParticleCollisionModule, ResponseMirrorsDampsAndKills)
{
    struct Case
    {
        float dampen, bounce, loss, minKill, maxKill;
        bool dies;
        Vector3 velocity;
    };
    // Into the ground at (1, -2, 0): mirrored (1, 2, 0).
    const Case cases[] = {
        {0.0f, 1.0f, 0.0f, 0.0f, 100.0f, false, Vector3(1, 2, 0)},
        {0.5f, 1.0f, 0.0f, 0.0f, 100.0f, false, Vector3(0.5f, 1, 0)},
        {0.0f, 0.5f, 0.0f, 0.0f, 100.0f, false, Vector3(1, 1, 0)},
        {0.0f, 1.0f, 1.0f, 0.0f, 100.0f, true, Vector3(1, 2, 0)},
        {0.0f, 1.0f, 0.0f, 5.0f, 100.0f, true, Vector3(1, 2, 0)},
        {0.0f, 1.0f, 0.0f, 0.0f, 1.0f, true, Vector3(1, 2, 0)},
    };
    for (const Case& c : cases)
    {
        PlaneFixture f;
        f.AddPlane(Vector3(0, 1, 0), 0.0f, 5);
        f.module.dampen.SetScalar(c.dampen);
        f.module.bounce.SetScalar(c.bounce);
        f.module.lifetimeLoss.SetScalar(c.loss);
        f.module.minKillSpeed = c.minKill;
        f.module.maxKillSpeed = c.maxKill;
        Fill(f.particles, {{Vector3(0, 0.1f, 0), Vector3(1, -2, 0)}});
        // The animated velocity counts in the motion but is left as it is.
        f.particles.velocityY[0] = -2.5f;
        // Together with the -2.5 above, the motion is the -2 of the table. Both are set after
        // Fill, which would clear the animated part.
        f.particles.animatedVelocityY[0] = 0.5f;
        // It has lived a little: a whole lifetime lost takes it past its end.
        f.particles.age[0] = 5.0f;
        f.Run();
        EXPECT_EQ(f.particles.age[0] > 100.0f, c.dies) << c.dampen << c.bounce << c.loss << c.minKill << c.maxKill;
        // The table gives the whole motion after the bounce. The unchanged animated 0.5 is part of
        // it, so the stored velocity must be that much less: (1, 2, 0) becomes (1, 1.5, 0).
        const Vector3 expected = c.velocity - Vector3(0, 0.5f, 0);
        ExpectNear(VelocityOf(f.particles, 0), expected, "velocity without the animated part");
        EXPECT_EQ(f.particles.animatedVelocityY[0], 0.5f);
    }
}

TEST(ParticleCollisionModule, EventsAreInWorldSpaceSortedByComponentAndClearedWhenSwitchedOff)
{
    PlaneFixture f;
    f.playback.simulationSpace = kParticleSpaceLocal;
    f.state.emitterToWorld.SetTranslate(Vector3(0, 0, 10));
    // A ceiling at y = 10, then the ground.
    f.AddPlane(Vector3(0, -1, 0), 10.0f, 20);
    f.AddPlane(Vector3(0, 1, 0), 0.0f, 30);
    f.module.recordCollisionEvents = true;
    Fill(f.particles, {{Vector3(0, 0.1f, 0), Vector3(0, -1, 0)},
                       {Vector3(0, 9.9f, 0), Vector3(0, 1, 0)},
                       {Vector3(1, 0.1f, 0), Vector3(0, -1, 0)}});
    f.Run();
    // In particle order the components would be 30, 20, 30; the expected 20, 30, 30 shows the
    // sorting.
    ASSERT_EQ(f.particles.collisionEvents.size(), 3u);
    EXPECT_EQ(f.particles.collisionEvents[0].componentId, 20);
    EXPECT_EQ(f.particles.collisionEvents[1].componentId, 30);
    EXPECT_EQ(f.particles.collisionEvents[2].componentId, 30);
    for (const ParticleCollisionEvent& e : f.particles.collisionEvents)
        EXPECT_NEAR(e.intersection.z, 10.0f, 1e-5f) << "world space";

    f.module.recordCollisionEvents = false;
    // The three events of the first step are still in the arrays here, so the empty list shows
    // that a step with recording off removes them.
    f.Run();
    EXPECT_TRUE(f.particles.collisionEvents.empty());
    EXPECT_FALSE(f.particles.recordsCollisionEvents);
}

namespace
{

// Answers the particle sweeps from a table of spheres as the query module
// does: the segment from current to next grown by the radius, the first
// sphere it meets, the centre put back on the near side.
class SphereWorld : public PhysicsQueryModuleInterface
{
public:
    struct Sphere
    {
        Vector3 centre;
        float radius;
        int32_t colliderId, bodyId;
    };
    std::vector<Sphere> spheres;
    // The arguments of the latest call, kept for the tests to read after the step. The start
    // values of the counts are -1, which no real call would pass.
    std::vector<ParticleBlock> lastBlocks;
    int32_t lastCount = -1;
    uint32_t lastMask = 0;
    bool lastDynamic = false;
    int32_t lastShapes = -1;
    bool lastOverlaps = false;
    // Adds up over all calls and is never reset, so an unchanged total proves that no further
    // particle was queried.
    int32_t particlesQueried = 0;

    void CollideParticles(const ParticleBlocks<ParticleBlock>& blocks, int32_t particleCount,
                          DynamicArray<ParticleCollision>& out, uint32_t layerMask, bool includeDynamic,
                          int32_t candidateCapacity, int32_t, bool precise) override
    {
        // The blocks are copied, because the tests look at them after the step has returned.
        lastBlocks.assign(blocks.blocks, blocks.blocks + blocks.blockCount);
        lastCount = particleCount;
        lastMask = layerMask;
        lastDynamic = includeDynamic;
        lastShapes = candidateCapacity;
        lastOverlaps = precise;
        for (const ParticleBlock& b : lastBlocks)
            for (int lane = 0; lane < 4; ++lane)
            {
                // Padding lanes carry an index equal to the particle count and must not give hits:
                // with five particles, three lanes of the second block hold index 5.
                if (b.particleIndex[lane] >= particleCount)
                    continue;
                ++particlesQueried;
                const Vector3 from(b.currentX[lane], b.currentY[lane], b.currentZ[lane]);
                const Vector3 to(b.nextX[lane], b.nextY[lane], b.nextZ[lane]);
                const Vector3 d = to - from;
                const float length = d.Magnitude();
                // A particle that did not move has no direction, and dividing by the length would
                // give invalid numbers.
                if (length == 0.0f)
                    continue;
                const Vector3 u = d / length;
                for (const Sphere& s : spheres)
                {
                    // Growing the sphere by the particle's radius turns the sweep of a ball into a
                    // ray against one sphere. With radii 1 and 0.1, a ray going down from y = 1.2
                    // has bb = -1.2, c = 0.23 and disc = 1.21, so t = 0.1 and the centre stops at
                    // y = 1.1.
                    const float r = s.radius + b.radius[lane];
                    const Vector3 m = from - s.centre;
                    const float bb = Dot(m, u), c = Dot(m, m) - r * r;
                    const float disc = bb * bb - c;
                    // Starting outside and heading away can't hit. A start inside the grown sphere
                    // has c at or below 0 and goes on, whatever its direction.
                    if (c > 0.0f && bb > 0.0f)
                        continue;
                    if (disc < 0.0f)
                        continue;
                    // For a start inside, the near root is not positive, so the hit is placed at
                    // the start of the segment.
                    const float t = std::max(0.0f, -bb - std::sqrt(disc));
                    if (t > length)
                        continue;
                    const Vector3 hitCentre = from + u * t;
                    ParticleCollision hit;
                    hit.particleIndex = b.particleIndex[lane];
                    hit.origin = from;
                    hit.direction = u;
                    // The upward fallback serves a particle centre that coincides with the
                    // sphere's, where no direction exists.
                    hit.normal = NormalizeSafe(hitCentre - s.centre, Vector3(0, 1, 0));
                    hit.resolvedPosition = hitCentre;
                    hit.colliderId = s.colliderId;
                    hit.bodyId = s.bodyId;
                    out.PushBack(hit);
                    // Table order decides between spheres, and a particle gets at most one hit.
                    break;
                }
            }
    }
};

struct WorldFixture : PlaneFixture
{
    SphereWorld world;
    WorldFixture()
    {
        module.type = kParticleCollisionWorld;
        // The query module is global, while the sphere world belongs to this fixture. The
        // destructor withdraws it while the world still exists, so later tests don't reach a dead
        // object.
        SetPhysicsQueryModule(&world);
    }
    ~WorldFixture() { SetPhysicsQueryModule(nullptr); }
};

} // namespace

TEST(ParticleCollisionWorldPass, TheQueryRecordsArgumentsAndResultsFollowTheContract)
{
    WorldFixture f;
    f.world.spheres.push_back({Vector3(0, 0, 0), 1.0f, 40, 41});
    f.module.collidesWith = 0x5u;
    f.module.maxCollisionShapes = 9;
    f.module.acceptInitialOverlaps = false;
    f.module.recordCollisionEvents = true;
    // Five particles: the last group is padded. Particle 4 falls onto the
    // sphere's top, the others fall far from it.
    std::vector<Particle> ps;
    for (int i = 0; i < 4; ++i)
        ps.push_back({Vector3(10.0f + float(i), 1.0f, 0), Vector3(0, -1, 0), 0.2f});
    // Its radius is 0.1 and it moves from y = 1.2 to 1.0, so it crosses the height of 1.1 where it
    // touches the sphere.
    ps.push_back({Vector3(0, 1.0f, 0), Vector3(0, -2, 0), 0.2f});
    Fill(f.particles, ps);
    f.Run(0.1f);

    // Blocks hold four particles, so five need two.
    ASSERT_EQ(f.world.lastBlocks.size(), 2u);
    EXPECT_EQ(f.world.lastCount, 5);
    EXPECT_EQ(f.world.lastMask, 0x5u);
    EXPECT_TRUE(f.world.lastDynamic);
    EXPECT_EQ(f.world.lastShapes, 9);
    EXPECT_FALSE(f.world.lastOverlaps);
    const ParticleBlock& b = f.world.lastBlocks[1];
    EXPECT_EQ(b.particleIndex[0], 4);
    for (int lane = 1; lane < 4; ++lane)
    {
        EXPECT_EQ(b.particleIndex[lane], 5) << "padding names one past the last particle";
        EXPECT_EQ(b.currentY[lane], b.currentY[0]);
        EXPECT_EQ(b.radius[lane], b.radius[0]);
    }
    // From the previous position to the current one; radius = size x half the scale.
    EXPECT_FLOAT_EQ(b.currentY[0], 1.2f);
    EXPECT_FLOAT_EQ(b.nextY[0], 1.0f);
    EXPECT_FLOAT_EQ(b.radius[0], 0.1f);

    ASSERT_EQ(f.particles.collisionEvents.size(), 1u);
    const ParticleCollisionEvent& e = f.particles.collisionEvents[0];
    EXPECT_EQ(e.colliderId, 40);
    EXPECT_EQ(e.componentId, 41);
    ExpectNear(e.normal, Vector3(0, 1, 0), "sphere top");
    EXPECT_GT(f.particles.velocityY[4], 0.0f) << "bounced";
    EXPECT_GE(f.particles.positionY[4], 1.1f - 1e-4f) << "outside the sphere";

    // At quality 1 the moving colliders are left to the uncached quality.
    f.module.quality = 1;
    // The cached quality queries within this budget, and at 0 it would make no call. The first run
    // left lastDynamic true, so a false can only come from a new call.
    f.state.collisionBudget = 1000;
    f.Run(0.1f);
    EXPECT_FALSE(f.world.lastDynamic);
}

TEST(ParticleCollisionWorldPass, ALocalSpaceSystemQueriesInWorldSpaceAndRespondsInItsOwn)
{
    WorldFixture f;
    f.playback.simulationSpace = kParticleSpaceLocal;
    f.state.emitterToWorld.SetTranslate(Vector3(100, 0, 0));
    f.world.spheres.push_back({Vector3(100, 0, 0), 1.0f, 40, 41});
    f.module.recordCollisionEvents = true;
    Fill(f.particles, {{Vector3(0, 1.0f, 0), Vector3(0, -2, 0), 0.2f}});
    f.Run(0.1f);
    // The local x of 0 plus the emitter's 100: the query must see the particle where the sphere
    // is.
    EXPECT_FLOAT_EQ(f.world.lastBlocks[0].currentX[0], 100.0f);
    ASSERT_EQ(f.particles.collisionEvents.size(), 1u);
    EXPECT_NEAR(f.particles.collisionEvents[0].intersection.x, 100.0f, 1e-4f) << "events in world space";
    EXPECT_NEAR(f.particles.positionX[0], 0.0f, 1e-4f) << "the particle stays in its own space";
    EXPECT_GT(f.particles.velocityY[0], 0.0f);
}

TEST(ParticleCollisionWorldPass, TheCachedQualityQueriesAWindowAndAnswersTheRestFromTheCache)
{
    WorldFixture f;
    f.module.quality = 1;
    f.module.voxelSize = 1.0f;
    // A big sphere whose surface at the origin faces (0.8, 0.6, 0); a row of
    // particles falls onto it side by side along z.
    const Vector3 n(0.8f, 0.6f, 0.0f);
    // The centre lies 100 units behind the origin along n, so the surface passes through the
    // origin and is nearly flat over the row of 0.15 units.
    f.world.spheres.push_back({n * -100.0f, 100.0f, 40, 41});
    std::vector<Particle> ps;
    for (int i = 0; i < 16; ++i)
        ps.push_back({Vector3(0, 0, 0.01f * float(i)), Vector3(0, -1, 0), 0.04f});
    Fill(f.particles, ps);
    f.state.collisionBudget = 4;
    // The budget of 4 limits the window; the cursor then stands behind it and the budget is used
    // up. The other twelve particles can have turned round only through the cached hits.
    f.Run(0.1f);
    EXPECT_EQ(f.world.particlesQueried, 4) << "only the window is queried";
    EXPECT_EQ(f.state.collisionCursor, 4);
    EXPECT_EQ(f.state.collisionBudget, 0);
    // The window's hits answer the others through the cache.
    for (uint32_t i = 0; i < 16; ++i)
        EXPECT_GT(Dot(VelocityOf(f.particles, i), n), 0.0f) << i;

    // A cached hit is ignored by a particle that now moves away from the
    // cached surface, though its segment has the same key.
    Fill(f.particles, ps);
    // The motion along n is now 0.9 * 0.8 - 0.6 = 0.12, away from the surface. The position moves
    // by 0.9 * 0.1 = 0.09 too, which keeps the start of the segment where it was.
    f.particles.velocityX[15] = 0.9f;
    f.particles.positionX[15] = 0.09f;
    f.state.collisionBudget = 0;
    f.Run(0.1f);
    EXPECT_EQ(f.world.particlesQueried, 4) << "no budget: no query";
    EXPECT_GT(Dot(VelocityOf(f.particles, 0), n), 0.0f) << "answered from the cache";
    ExpectNear(VelocityOf(f.particles, 15), Vector3(0.9f, -1, 0), "moving away");
}
