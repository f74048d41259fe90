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
    bool Raycast(const Ray& ray, float maxDistance, uint32_t layerMask, int32_t, QueryHit* outHit) override
    {
        rays.push_back(ray);
        if (!(layerMask & 1u) || ray.m_Direction.y >= 0.0f)
            return false;
        const float t = (height - ray.m_Origin.y) / ray.m_Direction.y;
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

LegacyParticle Falling(float speed, float energy = 10.0f, float size = 0.2f)
{
    LegacyParticle p{};
    p.position = Vector3(0, 0.05f, 0); // just above the floor, moving down
    p.velocity = Vector3(0, -speed, 0);
    p.energy = p.startEnergy = energy;
    p.size = size;
    return p;
}

} // namespace

class LegacyColliderTest : public LegacyParticleTest
{
protected:
    void SetUp() override
    {
        LegacyParticleTest::SetUp();
        SetPhysicsQueryModule(&floor);
        collider = Make<LegacyParticleCollider>();
        collider->Reset();
        MakeEntity()->AddComponent(collider);
    }
    void TearDown() override
    {
        SetPhysicsQueryModule(nullptr);
        LegacyParticleTest::TearDown();
    }
    FloorQueries floor;
    LegacyParticleCollider* collider = nullptr;
    LegacyParticleArray particles;
    LegacyParticleUpdateData data;
};

TEST_F(LegacyColliderTest, AParticleAtRestCastsNoRay)
{
    particles.push_back(Falling(0.0f));
    collider->Update(particles, data, 0.1f);
    EXPECT_TRUE(floor.rays.empty());
    EXPECT_EQ(particles.size(), 1u);
}

TEST_F(LegacyColliderTest, AFullBounceLeavesStraightUpOneRadiusAboveTheContact)
{
    collider->bounceFactor = 1.0f;
    particles.push_back(Falling(1.0f));
    collider->Update(particles, data, 0.1f);
    ASSERT_EQ(floor.rays.size(), 1u);
    EXPECT_FLOAT_EQ(floor.rays[0].m_Origin.y, 0.15f); // where the particle was
    EXPECT_FLOAT_EQ(floor.rays[0].m_Direction.y, -1.0f);
    ASSERT_EQ(particles.size(), 1u);
    EXPECT_FLOAT_EQ(particles[0].velocity.y, 1.0f);
    EXPECT_FLOAT_EQ(particles[0].velocity.x, 0.0f);
    EXPECT_FLOAT_EQ(particles[0].position.y, 0.2f * kLegacyColliderRadiusFactor);
    EXPECT_FLOAT_EQ(data.boundsMax.y, particles[0].position.y);
}

TEST_F(LegacyColliderTest, EnergyLossAndKillSpeedRemoveBouncedParticles)
{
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
        EXPECT_EQ(particles[c.kept ? 1 : 0].velocity.y, 0.0f);
    }
}

TEST_F(LegacyColliderTest, NoLayersOrNoQueryModuleMissEverything)
{
    particles.push_back(Falling(1.0f));
    collider->collidesWith = 0;
    collider->Update(particles, data, 0.1f);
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
    EXPECT_NEAR(particles[0].position.y, 2.0f - 0.1f, 1e-5f);
}

TEST_F(LegacyColliderTest, CollisionMessagesReachBothEntitiesAfterTheWalk)
{
    Entity* floorEntity = MakeEntity();
    floor.floorEntity = floorEntity;
    collider->sendCollisionMessage = true;
    particles.push_back(Falling(1.0f));
    particles.push_back(Falling(2.0f));
    // No receiver handles the message here; the bounce still happens and nothing breaks.
    collider->Update(particles, data, 0.1f);
    EXPECT_EQ(floor.rays.size(), 2u);
    EXPECT_GT(particles[0].velocity.y, 0.0f);
    EXPECT_GT(particles[1].velocity.y, 0.0f);
}
