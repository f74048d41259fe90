/*
 * These tests follow collision planes from transforms in the module's slots to particles bouncing
 * off them. PrepareFrame turns the slots' instance ids into the planes in the system's state,
 * TransformPlanesToSimulationSpace brings those into the space the particles live in, and Step
 * collides against them. FinishUpdate empties the list again, so the planes have to be read or
 * used before it. The fixture places particles and reads them back in world coordinates, which
 * lets systems of either space be compared directly.
 */
#include "ParticleSystemTestSupport.h"

#include "particles/modules/ParticleCollisionModule.h"

#include <algorithm>
#include <cmath>

namespace
{

class ParticleCollisionPlanesTest : public ParticleSystemTest
{
protected:
    Transform* MakePlane(const Vector3& position, const Vector3& eulerDegrees)
    {
        Transform* t = MakeEntity()->GetComponent<Transform>();
        t->SetLocalPosition(position);
        // EulerToQuaternion takes radians, so the angles given in degrees are scaled first.
        t->SetLocalRotation(EulerToQuaternion(eulerDegrees * (3.14159265f / 180.0f)));
        return t;
    }
    ParticleSystem* MakeEmitter(int32_t space, const Vector3& position, const Vector3& eulerDegrees)
    {
        Entity* entity = MakeEntity();
        Transform* t = entity->GetComponent<Transform>();
        t->SetLocalPosition(position);
        t->SetLocalRotation(EulerToQuaternion(eulerDegrees * (3.14159265f / 180.0f)));
        ParticleSystem* s = MakeSystem(entity);
        s->playback->simulationSpace = space;
        s->collision->enabled = true;
        return s;
    }
    // One particle of size 1 with a world position and velocity, in the
    // system's own space.
    static void Place(ParticleSystem& s, const Vector3& worldPosition, const Vector3& worldVelocity)
    {
        // The local case reads worldToEmitter, so PrepareFrame must have run for the emitter's
        // pose before this is called. The position takes the full transform, while the velocity
        // takes only its vector part, without the translation.
        const bool local = s.playback->simulationSpace == kParticleSpaceLocal;
        const Vector3 p = local ? s.state->worldToEmitter.MultiplyPoint3(worldPosition) : worldPosition;
        const Vector3 v = local ? s.state->worldToEmitter.MultiplyVector3(worldVelocity) : worldVelocity;
        ParticleArrays& a = *s.particles;
        // Step takes its delta time as four lanes, so even a single particle gets storage for a
        // full group of four.
        a.Reserve(4);
        a.Resize(1);
        a.positionX[0] = p.x, a.positionY[0] = p.y, a.positionZ[0] = p.z;
        a.velocityX[0] = v.x, a.velocityY[0] = v.y, a.velocityZ[0] = v.z;
        a.animatedVelocityX[0] = a.animatedVelocityY[0] = a.animatedVelocityZ[0] = 0.0f;
        a.size[0] = 1.0f;
        a.age[0] = 10.0f;
        a.inverseLifetime[0] = 1.0f;
    }
    static Vector3 WorldPosition(const ParticleSystem& s)
    {
        const ParticleArrays& a = *s.particles;
        const Vector3 p(a.positionX[0], a.positionY[0], a.positionZ[0]);
        return s.playback->simulationSpace == kParticleSpaceLocal ? s.state->emitterToWorld.MultiplyPoint3(p) : p;
    }
    static void Collide(ParticleSystem& s)
    {
        // The order matters: the planes are first built from the transforms, then moved to
        // simulation space, then read by Step. Step is given the particles where they stand;
        // nothing here moves them along their velocity first.
        s.PrepareFrame(0.1f, 0);
        s.collision->TransformPlanesToSimulationSpace(*s.playback, *s.state);
        s.collision->Step(*s.playback, *s.state, *s.particles, 0, s.particles->GetCount(), _mm_set1_ps(0.1f));
    }
};

} // namespace

TEST_F(ParticleCollisionPlanesTest, PreparationSkipsGoneTransformsAndKeepsTheSlotOrder)
{
    ParticleSystem* s = MakeEmitter(kParticleSpaceWorld, Vector3(0, 0, 0), Vector3(0, 0, 0));
    Transform* ground = MakePlane(Vector3(0, 2, 0), Vector3(0, 0, 0));
    // Turning 90 degrees about z takes the up axis (0, 1, 0) to (-1, 0, 0).
    Transform* tilted = MakePlane(Vector3(1, 0, 0), Vector3(0, 0, 90));
    Transform* gone = MakePlane(Vector3(0, 0, 0), Vector3(0, 0, 0));
    // Slots 0, 2 and 4 are filled and the others left alone. With the first one's transform gone,
    // slots 2 and 4 must close up to entries 0 and 1.
    s->collision->planes[0] = gone->GetInstanceId();
    s->collision->planes[2] = tilted->GetInstanceId();
    s->collision->planes[4] = ground->GetInstanceId();
    Entity* goneEntity = gone->GetEntity();
    // The entity leaves the fixture's list before it is destroyed, so no stale pointer is left for
    // the teardown.
    m_Entities.erase(std::find(m_Entities.begin(), m_Entities.end(), goneEntity));
    DestroyEntityWithComponents(goneEntity);

    s->PrepareFrame(0.1f, 0);
    const auto& planes = s->state->collisionPlanes;
    ASSERT_EQ(planes.size(), 2u);
    EXPECT_EQ(planes[0].id, tilted->GetInstanceId());
    EXPECT_EQ(planes[1].id, ground->GetInstanceId());
    // The local up axis: the ground at y = 2, the tilted one turned to -x.
    EXPECT_NEAR(planes[1].normal.y, 1.0f, 1e-5f);
    // The distance is minus the dot product of normal and position: -(1 * 2) = -2 here, and -(-1 *
    // 1) = 1 for the tilted plane.
    EXPECT_NEAR(planes[1].distance, -2.0f, 1e-5f);
    EXPECT_NEAR(planes[0].normal.x, -1.0f, 1e-5f);
    EXPECT_NEAR(planes[0].distance, 1.0f, 1e-5f);
    EXPECT_NEAR(planes[0].normal.Magnitude(), 1.0f, 1e-5f);

    // The update's end drops them.
    s->FinishUpdate(0);
    EXPECT_EQ(s->state->collisionPlanes.size(), 0u);
}

TEST_F(ParticleCollisionPlanesTest, ALocalSpaceSystemCollidesAsAWorldSpaceOne)
{
    // The tilt gives a normal of about (-0.342, 0.940, 0). The particle placed at (0.5, -0.8, 0.3)
    // is then only about 0.017 above the plane and moving into it, so its size of 1 makes it
    // touch.
    Transform* plane = MakePlane(Vector3(0, -1, 0), Vector3(0, 0, 20));
    // Both emitters share a pose that is moved and turned, so a conversion missed in the local
    // system would show up as a difference from the world one.
    ParticleSystem* world = MakeEmitter(kParticleSpaceWorld, Vector3(3, 5, 2), Vector3(10, 40, 0));
    ParticleSystem* local = MakeEmitter(kParticleSpaceLocal, Vector3(3, 5, 2), Vector3(10, 40, 0));
    for (ParticleSystem* s : {world, local})
    {
        s->collision->planes[1] = plane->GetInstanceId();
        s->collision->bounce.SetScalar(0.5f);
        s->collision->recordCollisionEvents = true;
        s->PrepareFrame(0.1f, 0);
        Place(*s, Vector3(0.5f, -0.8f, 0.3f), Vector3(0.5f, -3.0f, 1.0f));
        Collide(*s);
        s->FinishUpdate(0);
    }
    const Vector3 a = WorldPosition(*world), b = WorldPosition(*local);
    EXPECT_NEAR(a.x, b.x, 1e-4f);
    EXPECT_NEAR(a.y, b.y, 1e-4f);
    EXPECT_NEAR(a.z, b.z, 1e-4f);
    ASSERT_EQ(world->particles->collisionEvents.size(), 1u);
    ASSERT_EQ(local->particles->collisionEvents.size(), 1u);
    // The events are compared without any conversion: the local system has to record them in world
    // space too.
    const ParticleCollisionEvent& ea = world->particles->collisionEvents[0];
    const ParticleCollisionEvent& eb = local->particles->collisionEvents[0];
    EXPECT_NEAR(ea.intersection.x, eb.intersection.x, 1e-4f);
    EXPECT_NEAR(ea.intersection.y, eb.intersection.y, 1e-4f);
    EXPECT_NEAR(ea.normal.x, eb.normal.x, 1e-4f);
    EXPECT_NEAR(ea.velocity.y, eb.velocity.y, 1e-4f);
    EXPECT_EQ(eb.colliderId, plane->GetInstanceId());
}
