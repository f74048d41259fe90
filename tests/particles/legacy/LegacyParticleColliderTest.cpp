/*
 * Tests the particle collider against a fake physics module that answers rays with an endless
 * horizontal floor and records each ray it is asked about. The tests place particles where a move
 * has already taken them; the collider's Update looks back along that move, casts a ray, and
 * bounces or removes what hit. A listener component notes the collision messages in static
 * storage, which the fixture clears after each test. The fixture also swaps the physics module in
 * and puts the previous one back before the base tear-down.
 */
#include "LegacyParticleTestSupport.h"
#include "app/ModuleInterfaces.h"
#include "math/Quaternion.h"
#include "math/Ray.h"
#include "particles/legacy/LegacyParticleCollider.h"

#include <cmath>
#include <vector>

namespace
{

// A floor at y = height on layer 1 whose collider belongs to one entity.
class FloorQueries : public PhysicsQueryModuleInterface
{
public:
    // Records the ray first, so that misses are counted too. The hit is where the ray meets the
    // plane: from y 0.15 straight down to height 0, t is 0.15.
    bool Raycast(const Ray& ray, float maxDistance, uint32_t layerMask, int32_t, QueryHit* outHit) override
    {
        rays.push_back(ray);
        // Rays that are level or rise are turned away before the division, which also rules out
        // dividing by zero.
        if (!(layerMask & 1u) || ray.m_Direction.y >= 0.0f)
            return false;
        const float t = (height - ray.m_Origin.y) / ray.m_Direction.y;
        // A negative t means that the ray starts below the floor and already points away from it.
        if (t < 0.0f || t > maxDistance)
            return false;
        outHit->point = ray.GetPoint(t);
        outHit->normal = Vector3(0, 1, 0);
        outHit->distance = t;
        return true;
    }
    Entity* GetHitEntity(const QueryHit&) override { return floorEntity; }
    float height = 0.0f;
    Entity* floorEntity = nullptr;
    std::vector<Ray> rays;
};

// Describes a particle after its move, not before. At speed 1 and a step of 0.1 it came from y =
// 0.05 + 0.1 = 0.15, and that is where the ray must start.
LegacyParticle Falling(float speed, float energy = 10.0f, float size = 0.2f)
{
    LegacyParticle p{};
    p.position = Vector3(0, 0.05f, 0); // just above the floor, moving down
    p.velocity = Vector3(0, -speed, 0);
    p.energy = p.startEnergy = energy;
    p.size = size;
    return p;
}

// Receiver first, then the entity it was told about. Both variables are static because the message
// handler has no fixture to reach.
std::vector<std::pair<Entity*, Entity*>> s_Received;
LegacyParticleArray* s_ClearOnMessage = nullptr;

} // namespace

// Notes each collision message its entity gets, with the other entity, and
// may clear the particles as a script could.
class CollisionListener : public Component
{
    GANNET_CLASS(CollisionListener, Component)
public:
    using Component::Component;
    static void InitType()
    {
        // The handler is tied to the message by name, so the message must be registered before
        // this class is.
        MessageRegistry& registry = GetMessageRegistry();
        const int32_t id = registry.FindMessageId(kLegacyParticleCollisionMessageName);
        ASSERT_NE(id, kNoMessageId);
        registry.RegisterHandler(GetClassTypeInfo(), registry.GetMessage(id), &Handle, nullptr);
    }
    static void Handle(SceneObject* component, int32_t, MessageData* data)
    {
        s_Received.emplace_back(static_cast<Component*>(component)->GetEntity(),
                                reinterpret_cast<Entity*>(data->value));
        if (s_ClearOnMessage)
            s_ClearOnMessage->resize(0);
    }
};

class LegacyColliderTest : public LegacyParticleTest
{
protected:
    static constexpr int32_t kListenerClassId = 900076;
    void RegisterMoreClasses() override
    {
        // The type registry may already hold the class from an earlier test, so it is registered
        // only when the id is not found.
        if (!FindTypeById(kListenerClassId))
            RegisterClass<CollisionListener>(
                {kListenerClassId, "CollisionListener", "", false, false, &CollisionListener::InitType});
    }
    void SetUp() override
    {
        LegacyParticleTest::SetUp();
        // The physics start-up's own module comes back afterwards, so that
        // its owner still frees it.
        saved = GetPhysicsQueryModule();
        SetPhysicsQueryModule(&floor);
        collider = Make<LegacyParticleCollider>();
        collider->Reset();
        MakeEntity()->AddComponent(collider);
    }
    // The statics are cleared here because s_ClearOnMessage may point at this fixture's own array,
    // which is about to go away.
    void TearDown() override
    {
        SetPhysicsQueryModule(saved);
        s_Received.clear();
        s_ClearOnMessage = nullptr;
        LegacyParticleTest::TearDown();
    }
    FloorQueries floor;
    PhysicsQueryModuleInterface* saved = nullptr;
    LegacyParticleCollider* collider = nullptr;
    LegacyParticleArray particles;
    LegacyParticleUpdateData data;
};

TEST_F(LegacyColliderTest, AParticleAtRestCastsNoRay)
{
    particles.push_back(Falling(0.0f));
    collider->Update(particles, data, 0.1f);
    // The particle is nearer to the floor than its radius, yet without movement there is no path
    // to test, so it is left alone.
    EXPECT_TRUE(floor.rays.empty());
    EXPECT_EQ(particles.size(), 1u);
}

TEST_F(LegacyColliderTest, AFullBounceLeavesStraightUpOneRadiusAboveTheContact)
{
    collider->bounceFactor = 1.0f;
    particles.push_back(Falling(1.0f));
    // The move is 0.1 long but the floor lies 0.15 from its start, so the cast has to reach beyond
    // the particle's centre for this to hit.
    collider->Update(particles, data, 0.1f);
    ASSERT_EQ(floor.rays.size(), 1u);
    EXPECT_FLOAT_EQ(floor.rays[0].m_Origin.y, 0.15f); // where the particle was
    EXPECT_FLOAT_EQ(floor.rays[0].m_Direction.y, -1.0f);
    ASSERT_EQ(particles.size(), 1u);
    EXPECT_FLOAT_EQ(particles[0].velocity.y, 1.0f);
    EXPECT_FLOAT_EQ(particles[0].velocity.x, 0.0f);
    EXPECT_FLOAT_EQ(particles[0].position.y, 0.2f * kLegacyColliderRadiusFactor);
    // The bounds must follow the position after the bounce, not the one the particle came in with.
    EXPECT_FLOAT_EQ(data.boundsMax.y, particles[0].position.y);
}

TEST_F(LegacyColliderTest, EnergyLossAndKillSpeedRemoveBouncedParticles)
{
    // 0.5 - 0.5 leaves no energy and the particle goes; 0.5 - 0.4 leaves 0.1 and it stays. A speed
    // of 1.9 is below the limit of 2 and is removed, while exactly 2 is kept.
    struct Case
    {
        float speed, energy, loss, minKill;
        bool kept;
    } cases[] = {{1.0f, 0.5f, 0.5f, 0.0f, false}, {1.0f, 0.5f, 0.4f, 0.0f, true},
                 {1.9f, 10.0f, 0.0f, 2.0f, false}, {2.0f, 10.0f, 0.0f, 2.0f, true}};
    collider->bounceFactor = 1.0f;
    for (const Case& c : cases)
    {
        collider->collisionEnergyLoss = c.loss;
        collider->minKillVelocity = c.minKill;
        particles.resize(0);
        particles.push_back(Falling(c.speed, c.energy));
        particles.push_back(Falling(0.0f)); // moves into the removed one's slot, untouched
        collider->Update(particles, data, 0.05f);
        EXPECT_EQ(particles.size(), c.kept ? 2u : 1u) << c.speed << " " << c.loss;
        // The resting particle is at index 1 if the first was kept and at 0 if it was removed; its
        // zero velocity shows which one is being read.
        EXPECT_EQ(particles[c.kept ? 1 : 0].velocity.y, 0.0f);
    }
}

TEST_F(LegacyColliderTest, NoLayersOrNoQueryModuleMissEverything)
{
    particles.push_back(Falling(1.0f));
    collider->collidesWith = 0;
    collider->Update(particles, data, 0.1f);
    // The velocity still points down, so there was no bounce. The same particle can therefore be
    // used for the second half.
    EXPECT_EQ(particles[0].velocity.y, -1.0f);
    collider->collidesWith = ~0u;
    SetPhysicsQueryModule(nullptr);
    collider->Update(particles, data, 0.1f);
    EXPECT_EQ(particles[0].velocity.y, -1.0f);
    SetPhysicsQueryModule(&floor);
}

TEST_F(LegacyColliderTest, LocalSpaceParticlesAreTestedInWorldSpaceAndBroughtBack)
{
    collider->bounceFactor = 1.0f;
    // The emitter stands 2 above the floor, turned upside down about x: its
    // local +y points down in the world.
    Transform& transform = TransformOf(*collider);
    transform.SetWorldPosition(Vector3(0, 2, 0));
    // A half turn about x makes world y equal to 2 minus local y, so the local 1.95 is 0.05 above
    // the floor, the same setup as in the world-space tests.
    transform.SetLocalRotation(Quaternion(1, 0, 0, 0));
    data.worldSpace = false;
    LegacyParticle p = Falling(1.0f);
    p.position = Vector3(0, 1.95f, 0); // world y 0.05
    p.velocity = Vector3(0, 1, 0);     // world downward
    particles.push_back(p);
    collider->Update(particles, data, 0.1f);
    ASSERT_EQ(floor.rays.size(), 1u);
    EXPECT_NEAR(floor.rays[0].m_Origin.y, 0.15f, 1e-5f);
    EXPECT_NEAR(particles[0].velocity.y, -1.0f, 1e-5f); // world upward
    // The contact leaves the particle one radius, 0.1, above the floor in the world, which is 1.9
    // in local space.
    EXPECT_NEAR(particles[0].position.y, 2.0f - 0.1f, 1e-5f);
}

TEST_F(LegacyColliderTest, CollisionMessagesReachBothEntitiesAfterTheWalk)
{
    Entity* floorEntity = MakeEntity();
    collider->sendCollisionMessage = true;
    floorEntity->AddComponent(Make<CollisionListener>());
    collider->GetEntity()->AddComponent(Make<CollisionListener>());
    floor.floorEntity = floorEntity;
    collider->bounceFactor = 1.0f;
    particles.push_back(Falling(1.0f));
    particles.push_back(Falling(2.0f));
    // The first message empties the particles: every particle has bounced by then.
    s_ClearOnMessage = &particles;
    collider->Update(particles, data, 0.1f);
    // Both rays were cast although the first message emptied the array, so messages go out only
    // after the last particle is done.
    EXPECT_EQ(floor.rays.size(), 2u);
    Entity* self = collider->GetEntity();
    // Each hit tells the particles' entity first and the floor's second. All four arrive although
    // the array is empty by then, so sending must not depend on the particles still being there.
    const std::vector<std::pair<Entity*, Entity*>> expected = {
        {self, floorEntity}, {floorEntity, self}, {self, floorEntity}, {floorEntity, self}};
    EXPECT_EQ(s_Received, expected);
    // Without the switch nothing is sent.
    s_Received.clear();
    collider->sendCollisionMessage = false;
    particles.push_back(Falling(1.0f));
    collider->Update(particles, data, 0.1f);
    EXPECT_TRUE(s_Received.empty());
}
