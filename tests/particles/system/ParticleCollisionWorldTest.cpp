// Particles against the real 3D physics world rather than a stand-in for its
// queries: a floor box they bounce off at every quality, a moving body that
// only counts while moving colliders are asked for, and a trigger sphere
// found by its collider id; and the same fall onto a box of the 2D world.

#include "ParticleSystemTestSupport.h"

#include "object/ManagerTable.h"
#include "particles/modules/ParticleCollisionModule.h"
#include "particles/modules/TriggerVolumeModule.h"
#include "physics/PhysicsBody.h"
#include "physics/PhysicsManager.h"
#include "physics/PhysicsModule.h"
#include "physics/PrimitiveColliders.h"
#include "physics2d/BoxCollider2D.h"
#include "physics2d/Physics2DModule.h"
#include "physics2d/Physics2DOptions.h"

#include <xmmintrin.h>

namespace
{

class ParticleCollisionWorldTest : public ParticleSystemTest
{
protected:
    void SetUp() override
    {
        ParticleSystemTest::SetUp();
        // Physics and its module interface come up before the manager is made, and the manager is
        // in its slot before it wakes and before a test adds a collider or body.
        StartPhysics();
        CreatePhysicsModuleInterface();
        manager = Make<PhysicsManager>();
        SetManager(kPhysicsManagerSlot, manager);
        manager->WakeAfterLoad(0);
    }
    void TearDown() override
    {
        // The entities go while physics is still running, because their colliders and bodies
        // belong to it. Clearing the list leaves the base teardown no pointers to destroyed
        // entities.
        for (Entity* entity : m_Entities)
            DestroyEntityWithComponents(entity);
        m_Entities.clear();
        DestroySceneObject(manager);
        SetManager(kPhysicsManagerSlot, nullptr);
        ShutdownPhysics();
        DestroyPhysicsModuleInterface();
        ParticleSystemTest::TearDown();
    }
    Entity* Placed(const Vector3& position)
    {
        Entity* entity = MakeEntity();
        entity->GetComponent<Transform>()->SetLocalPosition(position);
        // The entity is already active when AddTo attaches a component to it.
        entity->Activate();
        return entity;
    }
    // The component gets its defaults, then its entity, and only then wakes. Callers set sizes and
    // flags on the returned component, so those changes reach one that is already awake.
    template <class T> T* AddTo(Entity* entity)
    {
        T* component = Make<T>();
        component->Reset();
        entity->AddComponent(component);
        component->WakeAfterLoad(0);
        return component;
    }
    // A floor whose top face is y = 0.
    BoxCollider* Floor()
    {
        // The centre at -0.5 plus half the height of 1 puts the top at 0. The floor reaches 10
        // units each way in x and z, well past the particles dropped on it.
        auto* box = AddTo<BoxCollider>(Placed(Vector3(0, -0.5f, 0)));
        box->SetSize(Vector3(20, 1, 20));
        return box;
    }
    ParticleSystem* WorldSystem(int32_t quality)
    {
        Entity* entity = Placed(Vector3(0, 0, 0));
        ParticleSystem* s = MakeSystem(entity);
        s->playback->simulationSpace = kParticleSpaceWorld;
        s->collision->enabled = true;
        s->collision->type = kParticleCollisionWorld;
        s->collision->worldKind = kParticleCollisionWorld3D;
        s->collision->quality = quality;
        s->collision->recordCollisionEvents = true;
        // Full bounce and no dampening keep the speed on a hit, so the tests can tell a collision
        // by the sign of the vertical velocity.
        s->collision->bounce.SetScalar(1.0f);
        s->collision->dampen.SetScalar(0.0f);
        return s;
    }
    // Particles of size 0.2 at these places with these velocities.
    static void Place(ParticleSystem& s, const std::vector<std::pair<Vector3, Vector3>>& motion)
    {
        ParticleArrays& a = *s.particles;
        // The capacity is rounded up to whole groups of four, to match the four lanes of Step: 1
        // or 2 particles reserve 4, and 5 would reserve 8. Resize still sets the true count.
        a.Reserve(uint32_t((motion.size() + 3) & ~size_t(3)));
        a.Resize(uint32_t(motion.size()));
        for (uint32_t i = 0; i < motion.size(); ++i)
        {
            const auto& [p, v] = motion[i];
            a.positionX[i] = p.x, a.positionY[i] = p.y, a.positionZ[i] = p.z;
            a.velocityX[i] = v.x, a.velocityY[i] = v.y, a.velocityZ[i] = v.z;
            a.animatedVelocityX[i] = a.animatedVelocityY[i] = a.animatedVelocityZ[i] = 0.0f;
            a.size[i] = 0.2f;
            a.age[i] = 1.0f;
            a.inverseLifetime[i] = 0.1f;
        }
    }
    // One step of 0.1 s: the particles are where the integration put them,
    // the pass moves what hit back out.
    static void Collide(ParticleSystem& s)
    {
        s.PrepareFrame(0.1f, 0);
        // The frame's share of the world queries, which the update hands the cached qualities.
        s.state->collisionBudget = 64;
        ParticleArrays& a = *s.particles;
        for (uint32_t i = 0; i < a.GetCount(); ++i)
        {
            // Step is called without the update around it, so the movement is done here. A start
            // at y = 0.3 with velocity -5 ends at -0.2, below the floor's top, and one at 4 ends
            // at 3.5.
            a.positionX[i] += a.velocityX[i] * 0.1f;
            a.positionY[i] += a.velocityY[i] * 0.1f;
            a.positionZ[i] += a.velocityZ[i] * 0.1f;
        }
        s.collision->Step(*s.playback, *s.state, a, 0, a.GetCount(), _mm_set1_ps(0.1f));
    }
    PhysicsManager* manager = nullptr;
};

TEST_F(ParticleCollisionWorldTest, AFallingParticleBouncesOffTheFloorAtEveryQuality)
{
    BoxCollider* floor = Floor();
    // Each quality gets a system of its own, so no particles or recorded events carry over from
    // one pass to the next; only the floor is shared.
    for (int32_t quality : {0, 1, 2})
    {
        SCOPED_TRACE("quality " + std::to_string(quality));
        ParticleSystem* s = WorldSystem(quality);
        // The first falls through the floor's top within the step; the second stays above it.
        Place(*s, {{Vector3(1, 0.3f, 2), Vector3(0, -5, 0)}, {Vector3(-3, 4, 1), Vector3(0, -5, 0)}});
        Collide(*s);
        const ParticleArrays& a = *s->particles;
        // The particle had reached -0.2, so this holds only if the pass also moved it back out,
        // not merely turned its velocity round.
        EXPECT_GE(a.positionY[0], 0.0f);
        EXPECT_GT(a.velocityY[0], 0.0f) << "bounced up";
        EXPECT_NEAR(a.velocityY[1], -5.0f, 1e-5f);
        EXPECT_NEAR(a.positionY[1], 3.5f, 1e-5f);
        // One event for two particles: the one that stayed in the air must record nothing.
        ASSERT_EQ(a.collisionEvents.size(), 1u);
        EXPECT_EQ(a.collisionEvents[0].colliderId, floor->GetInstanceId());
        EXPECT_NEAR(a.collisionEvents[0].normal.y, 1.0f, 1e-3f);
        // The tolerance is wider than half the particle's size, 0.1, so a contact point taken at
        // its centre or at its surface passes.
        EXPECT_NEAR(a.collisionEvents[0].intersection.y, 0.0f, 0.15f);
        s->FinishUpdate(0);
    }
}

TEST_F(ParticleCollisionWorldTest, AMovingBodyCountsOnlyWhileMovingCollidersAreAskedFor)
{
    Entity* crate = Placed(Vector3(0, 1, 0));
    // The body is what makes the crate a moving collider; the same box without one would count as
    // static, as the floor does. Gravity is off so that it stays where it was placed.
    auto* body = AddTo<PhysicsBody>(crate);
    body->SetUseGravity(false);
    auto* box = AddTo<BoxCollider>(crate);
    // With its centre at y = 1 and a height of 2, the top face is at y = 2. The particle falls
    // from 2.3 to 1.8 and so ends inside the crate.
    box->SetSize(Vector3(2, 2, 2));
    for (bool dynamic : {true, false})
    {
        SCOPED_TRACE(dynamic ? "moving colliders count" : "static colliders only");
        ParticleSystem* s = WorldSystem(0);
        s->collision->includeDynamicColliders = dynamic;
        // Into the crate's top face from above.
        Place(*s, {{Vector3(0, 2.3f, 0), Vector3(0, -5, 0)}});
        Collide(*s);
        EXPECT_EQ(s->particles->collisionEvents.size(), dynamic ? 1u : 0u);
        // This compares two booleans, so with moving colliders left out it demands that the
        // particle is still not going up.
        EXPECT_EQ(s->particles->velocityY[0] > 0.0f, dynamic);
        s->FinishUpdate(0);
    }
}

TEST_F(ParticleCollisionWorldTest, ATriggerSphereIsFoundByItsColliderAndKillsWhatIsInside)
{
    auto* sphere = AddTo<SphereCollider>(Placed(Vector3(5, 0, 0)));
    sphere->SetRadius(1.0f);
    sphere->SetIsTrigger(true);
    ParticleSystem* s = WorldSystem(0);
    // Collision is switched off so that a change to a particle can come only from the trigger.
    s->collision->enabled = false;
    s->trigger->enabled = true;
    s->trigger->colliders[2] = sphere->GetInstanceId();
    // The first particle is about 0.22 from the sphere's centre, inside the radius of 1. The
    // second is 3 away and must stay untouched.
    Place(*s, {{Vector3(5.2f, 0.1f, 0), Vector3(0, 0, 0)}, {Vector3(8, 0, 0), Vector3(0, 0, 0)}});
    s->PrepareFrame(0.1f, 0);
    s->trigger->Step(*s->playback, *s->state, *s->particles, 0, s->particles->GetCount(), _mm_set1_ps(0.1f));
    // A kill is marked in the age; Step leaves the particle in its place, so index 0 still refers
    // to it.
    EXPECT_EQ(s->particles->age[0], kTriggerKilledAge);
    EXPECT_EQ(s->particles->age[1], 1.0f);

    // A collider id that names nothing is no volume.
    s->trigger->colliders[2] = 0x7FFFFFF0;
    Place(*s, {{Vector3(5.2f, 0.1f, 0), Vector3(0, 0, 0)}});
    // PrepareFrame is not run again after the id changes, so Step has to look at the slots itself.
    // A volume kept from the first pass would kill this particle too.
    s->trigger->Step(*s->playback, *s->state, *s->particles, 0, s->particles->GetCount(), _mm_set1_ps(0.1f));
    EXPECT_EQ(s->particles->age[0], 1.0f);
    s->FinishUpdate(0);
}

// The 2D world: a static box whose top edge is y = 0.
class ParticleCollisionWorld2DTest : public ParticleSystemTest
{
protected:
    void RegisterMoreClasses() override
    {
        // The classes may be registered already, for instance by an earlier test, so they are
        // registered only when the lookup finds nothing. The module interface is made each time
        // and StopMoreModules destroys it.
        if (!FindTypeById(kPhysics2DOptionsClassId))
            RegisterPhysics2DClasses();
        // Before the class hooks run, as the module's start-up makes it.
        CreatePhysics2DModuleInterface();
    }
    void SetUp() override
    {
        ParticleSystemTest::SetUp();
        options = Make<Physics2DOptions>();
        options->Reset();
        // The options are in their slot before they wake, so a lookup through the table already
        // finds them.
        SetManager(kPhysics2DOptionsSlot, options);
        options->WakeAfterLoad(0);
    }
    void TearDown() override
    {
        for (Entity* entity : m_Entities)
            DestroyEntityWithComponents(entity);
        m_Entities.clear();
        // The slot is emptied before the options are destroyed, so the table never holds a
        // dangling pointer. The entities with their 2D colliders have gone by then.
        SetManager(kPhysics2DOptionsSlot, nullptr);
        DestroySceneObject(options);
        ParticleSystemTest::TearDown();
    }
    void StopMoreModules() override { DestroyPhysics2DModuleInterface(); }
    Physics2DOptions* options = nullptr;
};

TEST_F(ParticleCollisionWorld2DTest, AFallingParticleBouncesOffABoxOfThe2DWorld)
{
    Entity* ground = MakeEntity();
    ground->GetComponent<Transform>()->SetLocalPosition(Vector3(0, -0.5f, 0));
    ground->Activate();
    auto* box = Make<BoxCollider2D>();
    box->Reset();
    // The size is set before the box joins the active entity, unlike in the 3D tests, where AddTo
    // attaches the collider first.
    box->SetSize(Vector2(20, 1));
    ground->AddComponent(box);

    Entity* entity = MakeEntity();
    entity->Activate();
    ParticleSystem* s = MakeSystem(entity);
    s->playback->simulationSpace = kParticleSpaceWorld;
    s->collision->enabled = true;
    s->collision->type = kParticleCollisionWorld;
    s->collision->worldKind = kParticleCollisionWorld2D;
    s->collision->recordCollisionEvents = true;
    s->collision->bounce.SetScalar(1.0f);
    s->collision->dampen.SetScalar(0.0f);
    ParticleArrays& a = *s->particles;
    a.Reserve(4);
    a.Resize(2);
    const float startY[2] = {0.3f, 4.0f};
    for (uint32_t i = 0; i < 2; ++i)
    {
        // The start heights have the step's fall of 5 * 0.1 = 0.5 already taken off: 0.3 becomes
        // -0.2, inside the box, and 4 becomes 3.5, well clear. At x = 0 and 3 both are over the
        // box, which spans -10 to 10.
        a.positionX[i] = float(i) * 3.0f, a.positionY[i] = startY[i] - 0.5f, a.positionZ[i] = 0.0f;
        a.velocityX[i] = a.velocityZ[i] = 0.0f;
        a.velocityY[i] = -5.0f;
        a.animatedVelocityX[i] = a.animatedVelocityY[i] = a.animatedVelocityZ[i] = 0.0f;
        a.size[i] = 0.2f;
        a.age[i] = 1.0f;
        a.inverseLifetime[i] = 0.1f;
    }
    s->PrepareFrame(0.1f, 0);
    s->collision->Step(*s->playback, *s->state, a, 0, a.GetCount(), _mm_set1_ps(0.1f));
    EXPECT_GE(a.positionY[0], 0.0f);
    EXPECT_GT(a.velocityY[0], 0.0f) << "bounced up";
    EXPECT_NEAR(a.velocityY[1], -5.0f, 1e-5f);
    // Only the particle that ended inside the box may record an event.
    ASSERT_EQ(a.collisionEvents.size(), 1u);
    EXPECT_EQ(a.collisionEvents[0].colliderId, box->GetInstanceId());
    EXPECT_NEAR(a.collisionEvents[0].normal.y, 1.0f, 1e-3f);
    s->FinishUpdate(0);
}

} // namespace
