/*
 * Drives the physics query module against real colliders and checks ray hits, swept particle
 * collisions, overlap gathering and the marking of particle blocks. The fixture builds positioned
 * boxes with or without a body, packs loose particles into blocks of four lanes and hands the
 * blocks to the module, copying the collisions it reports into a standard vector. Tests create
 * their shapes first and query afterwards. The last test compares a large batch of particles with
 * the same particles run one at a time.
 */
#include "BodyTestSupport.h"

#include "math/Ray.h"
#include "physics/PhysicsQueryModule.h"
#include "physics/PrimitiveColliders.h"

#include <cmath>
#include <set>
#include <vector>

namespace
{

constexpr uint32_t kAll = 0xFFFFFFFFu;
constexpr int32_t kFromSettings = 0;

class PhysicsQueryModuleTest : public BodyTest
{
protected:
    PhysicsQueryModule& Module() { return *static_cast<PhysicsQueryModule*>(GetPhysicsQueryModule()); }
    BoxCollider* StaticBox(const Vector3& position, const Vector3& size, Entity* parent = nullptr)
    {
        // The position is set before the entity is activated and the collider added, so the box
        // begins life in its final place. It is a local position: with a parent it is an offset,
        // so (0, 3, 0) under a body at (0, 10, 0) ends up at y = 13.
        Entity* entity = MakeNode(parent, false);
        TransformOf(entity)->SetLocalPosition(position);
        entity->Activate();
        auto* box = Add<BoxCollider>(entity);
        box->SetSize(size);
        return box;
    }
    PhysicsBody* BodyWithBox(const Vector3& position, BoxCollider** boxOut)
    {
        Entity* entity = MakeNode(nullptr, false);
        TransformOf(entity)->SetLocalPosition(position);
        entity->Activate();
        // The body comes before the box, so the box has a body to attach to when it is added. With
        // gravity off the body stays where it was put.
        auto* body = Add<PhysicsBody>(entity);
        body->SetUseGravity(false);
        *boxOut = Add<BoxCollider>(entity);
        return body;
    }
    // A floor whose top face is y = 0.
    BoxCollider* Floor() { return StaticBox(Vector3(0, -0.5f, 0), Vector3(10, 1, 10)); }

    // Blocks of particles (padding lanes get index particleCount).
    struct Particle
    {
        // A particle moves from current to next during one step; equal positions mean that it is
        // at rest.
        Vector3 current, next;
        float radius;
    };
    template <class Block> static std::vector<Block> Blocks(const std::vector<Particle>& particles)
    {
        // Rounds up to whole blocks: nine particles give (9 + 3) / 4 = 3 blocks, twelve lanes,
        // three of them padding. No particles give no blocks.
        std::vector<Block> blocks((particles.size() + 3) / 4);
        for (size_t i = 0; i < blocks.size() * 4; ++i)
        {
            // Lets one filler serve both block types, and so relies on Block starting with the
            // same layout as ParticleBlock.
            ParticleBlock& b = reinterpret_cast<ParticleBlock&>(blocks[i / 4]);
            const size_t lane = i % 4;
            const Particle p = i < particles.size() ? particles[i] : Particle{{1000, 1000, 1000}, {1000, 1000, 1000}, 0.1f};
            b.particleIndex[lane] = int32_t(i < particles.size() ? i : particles.size());
            b.currentX[lane] = p.current.x, b.currentY[lane] = p.current.y, b.currentZ[lane] = p.current.z;
            b.nextX[lane] = p.next.x, b.nextY[lane] = p.next.y, b.nextZ[lane] = p.next.z;
            b.radius[lane] = p.radius;
        }
        return blocks;
    }
    // Runs one batch and returns its collisions. A negative count stands for the number of
    // particles; a smaller one makes real lanes look like padding, because their index is then not
    // below the count.
    std::vector<ParticleCollision> Collide(const std::vector<Particle>& particles, int32_t capacity = 16,
                                           bool precise = false, int32_t count = -1)
    {
        std::vector<ParticleBlock> blocks = Blocks<ParticleBlock>(particles);
        ParticleBlocks<ParticleBlock> descriptor{blocks.data(), 0, int32_t(blocks.size())};
        DynamicArray<ParticleCollision> out(MemoryCategory::Default);
        Module().CollideParticles(descriptor, count < 0 ? int32_t(particles.size()) : count, out, kAll, true,
                                  capacity, kFromSettings, precise);
        return std::vector<ParticleCollision>(out.begin(), out.end());
    }
};

TEST_F(PhysicsQueryModuleTest, StartUpMakesTheModuleAndShutdownDeletesIt)
{
    ASSERT_NE(dynamic_cast<PhysicsQueryModule*>(GetPhysicsQueryModule()), nullptr);
    DestroyPhysicsQueryModuleInterface();
    EXPECT_EQ(GetPhysicsQueryModule(), nullptr);
    CreatePhysicsQueryModuleInterface();
    EXPECT_NE(GetPhysicsQueryModule(), nullptr);
}

TEST_F(PhysicsQueryModuleTest, RaysFindTheNearestAndEveryHitAndTheBodysEntity)
{
    BoxCollider* near = StaticBox(Vector3(3, 0, 0), Vector3(1, 1, 1));
    StaticBox(Vector3(6, 0, 0), Vector3(1, 1, 1));
    QueryHit hit;
    ASSERT_TRUE(Module().Raycast(Ray(Vector3::Zero, Vector3(1, 0, 0)), 100.0f, kAll, kFromSettings, &hit));
    EXPECT_EQ(hit.collider, near);
    // The nearer box is centred at x = 3 with half a unit on each side, so its face is at 2.5.
    EXPECT_NEAR(hit.distance, 2.5f, 1e-3f);
    EXPECT_TRUE(Module().Raycast(Ray(Vector3::Zero, Vector3(1, 0, 0)), 100.0f, kAll, kFromSettings, nullptr));
    EXPECT_FALSE(Module().Raycast(Ray(Vector3::Zero, Vector3(-1, 0, 0)), 100.0f, kAll, kFromSettings, &hit));

    DynamicArray<QueryHit> hits(MemoryCategory::Default);
    hits.PushBack(QueryHit());
    Module().RaycastMulti(Ray(Vector3::Zero, Vector3(1, 0, 0)), 100.0f, kAll, kFromSettings, hits);
    EXPECT_EQ(hits.size(), 3u); // the caller's record stays in front

    // A collider on a child entity attached to the parent's body.
    BoxCollider* bodyBox = nullptr;
    PhysicsBody* body = BodyWithBox(Vector3(0, 10, 0), &bodyBox);
    BoxCollider* child = StaticBox(Vector3(0, 3, 0), Vector3(1, 1, 1), body->GetEntity());
    ASSERT_EQ(child->GetAttachedBody(), body);
    QueryHit onChild;
    onChild.collider = child;
    // A collider attached to a body reports the body's entity, not the child entity that it sits
    // on; one without a body reports its own, and a hit without a collider gives null.
    EXPECT_EQ(Module().GetHitEntity(onChild), body->GetEntity());
    QueryHit onStatic;
    onStatic.collider = near;
    EXPECT_EQ(Module().GetHitEntity(onStatic), near->GetEntity());
    EXPECT_EQ(Module().GetHitEntity(QueryHit()), nullptr);
}

TEST_F(PhysicsQueryModuleTest, AFallingParticleHitsTheFloorAndIsPushedOut)
{
    BoxCollider* floor = Floor();
    const std::vector<ParticleCollision> hits = Collide({{{1, 1, 2}, {1, -1, 2}, 0.1f},
                                                         {{1, 5, 2}, {1, 4, 2}, 0.1f}});
    ASSERT_EQ(hits.size(), 1u);
    const ParticleCollision& c = hits[0];
    EXPECT_EQ(c.particleIndex, 0);
    EXPECT_EQ(c.colliderId, floor->GetInstanceId());
    EXPECT_EQ(c.bodyId, floor->GetInstanceId());
    ExpectNear(c.origin, Vector3(1, 1, 2));
    ExpectNear(c.direction, Vector3(0, -1, 0));
    ExpectNear(c.normal, Vector3(0, 1, 0));
    ExpectNear(c.resolvedPosition, Vector3(1, 0.1f + kParticleContactSkin, 2), 2e-3f);

    // The body's id when the collider has one.
    BoxCollider* bodyBox = nullptr;
    PhysicsBody* body = BodyWithBox(Vector3(5, 3, 5), &bodyBox);
    const std::vector<ParticleCollision> onBody = Collide({{{5, 5, 5}, {5, 3, 5}, 0.1f}});
    ASSERT_EQ(onBody.size(), 1u);
    EXPECT_EQ(onBody[0].colliderId, bodyBox->GetInstanceId());
    EXPECT_EQ(onBody[0].bodyId, body->GetInstanceId());
}

TEST_F(PhysicsQueryModuleTest, ARestingParticleCollidesOnlyWhenItOverlaps)
{
    Floor();
    // At y = 0.5 the sphere's lowest point is at 0.4, clear of the floor; at y = 0.05 a radius of
    // 0.1 reaches 0.05 below the surface and counts as a hit although the particle does not move.
    EXPECT_TRUE(Collide({{{0, 0.5f, 0}, {0, 0.5f, 0}, 0.1f}}).empty());
    const std::vector<ParticleCollision> sunk = Collide({{{0, 0.05f, 0}, {0, 0.05f, 0}, 0.1f}});
    ASSERT_EQ(sunk.size(), 1u);
    ExpectNear(sunk[0].direction, Vector3::Zero);
    ExpectNear(sunk[0].normal, Vector3(0, 1, 0));
    // With its centre on the surface the normal is degenerate: up.
    const std::vector<ParticleCollision> onSurface = Collide({{{0, 0, 0}, {0, 0, 0}, 0.1f}});
    ASSERT_EQ(onSurface.size(), 1u);
    ExpectNear(onSurface[0].normal, Vector3(0, 1, 0));
}

TEST_F(PhysicsQueryModuleTest, TriggersPaddingPreciseHitsAndCapacity)
{
    BoxCollider* floor = Floor();
    const Particle falling{{0, 1, 0}, {0, -1, 0}, 0.1f};
    EXPECT_TRUE(Collide({falling}, 0).empty());
    // Padding lanes (index not below the count) are skipped.
    EXPECT_TRUE(Collide({falling}, 16, false, 0).empty());
    // A hit very near the start counts without the precise flag only.
    const Particle grazing{{0, 0.1f + 3e-3f, 0}, {0, -1, 0}, 0.1f};
    // The sphere starts 0.003 above touching height on a path 1.103 long, so the hit comes almost
    // at once. The falling particle below travels 0.9 first, and is kept with the flag set.
    EXPECT_EQ(Collide({grazing}, 16, false).size(), 1u);
    EXPECT_TRUE(Collide({grazing}, 16, true).empty());
    EXPECT_EQ(Collide({falling}, 16, true).size(), 1u);

    floor->SetIsTrigger(true);
    // Queries are told to report triggers here, so the empty result shows that particles pass
    // through a trigger regardless of that setting.
    m_Manager->SetQueriesReportTriggers(true);
    EXPECT_TRUE(Collide({falling}).empty());
}

TEST_F(PhysicsQueryModuleTest, StaticShapesWinWhenTheCandidatesOverflow)
{
    std::set<PhysicsShape*> statics;
    for (int i = 0; i < 3; ++i)
        statics.insert(StaticBox(Vector3(float(i) * 2.0f, 0, 0), Vector3(1, 1, 1))->GetShape());
    for (int i = 0; i < 3; ++i)
    {
        BoxCollider* box = nullptr;
        BodyWithBox(Vector3(float(i) * 2.0f, 2, 0), &box);
    }
    ParticleCandidate out[4];
    const int32_t count = CollectOverlappingShapes(Vector3(2, 1, 0), Vector3(4, 4, 4), 4, out, kAll, true,
                                                   QueryTriggerMode::FromSettings);
    ASSERT_EQ(count, 4);
    std::set<PhysicsShape*> kept;
    // Six boxes compete for four slots: all three statics are kept, in slots 1 to 3, and one
    // dynamic shape gets slot 0. Sets are compared, so the order among the statics does not
    // matter.
    for (int i = 1; i < 4; ++i)
        kept.insert(out[i].shape);
    EXPECT_EQ(kept, statics);
    EXPECT_TRUE(out[0].actor->IsDynamic());

    // Without dynamic shapes asked for, only the statics.
    EXPECT_EQ(CollectOverlappingShapes(Vector3(2, 1, 0), Vector3(4, 4, 4), 8, out, kAll, false,
                                       QueryTriggerMode::FromSettings),
              3);
}

TEST_F(PhysicsQueryModuleTest, TheColliderTestMarksTouchedBlocksOnly)
{
    BoxCollider* wall = StaticBox(Vector3(0, 0, 0), Vector3(1, 1, 1));
    BoxCollider* inactive = StaticBox(Vector3(20, 0, 0), Vector3(1, 1, 1));
    BoxCollider* far = StaticBox(Vector3(40, 0, 0), Vector3(1, 1, 1));
    // Live, on an active entity, but without a shape while it is disabled.
    BoxCollider* shapeless = StaticBox(Vector3(30, 0, 0), Vector3(1, 1, 1));
    // Disabling the collider drops its shape while its entity stays active, so checking the entity
    // alone would not be enough to rule it out.
    shapeless->SetEnabled(false);
    ASSERT_EQ(shapeless->GetShape(), nullptr);
    ASSERT_TRUE(shapeless->GetEntity()->IsEffectivelyActive());
    const Particle idle{{19, 5, 0}, {19, 5, 0}, 0.1f};
    std::vector<Particle> particles = {
        {{-2, 0, 0}, {2, 0, 0}, 0.1f},   // through the wall
        {{-2, 3, 0}, {2, 3, 0}, 0.1f},   // above it
        {{-2, 0.2f, 0}, {0, 0.2f, 0}, 0.1f},
        {{-2, 5, 0}, {-1, 5, 0}, 0.1f},
        {{19, 0, 0}, {21, 0, 0}, 0.1f}, // through the inactive collider: a block of its own
        idle, idle, idle,
        {{29, 0, 0}, {31, 0, 0}, 0.1f}, // through the shapeless collider: another block
    };
    std::vector<ParticleTestBlock> blocks = Blocks<ParticleTestBlock>(particles);
    // A preset that is neither 0 nor 1 tells a lane that was tested and missed from a block that
    // was not written.
    for (ParticleTestBlock& block : blocks)
        for (int32_t& word : block.result)
            word = 7;
    inactive->GetEntity()->Deactivate(0);
    Collider* colliders[] = {wall, inactive, far, shapeless, nullptr};
    ParticleBlocks<ParticleTestBlock> descriptor{blocks.data(), 0, int32_t(blocks.size())};
    Module().TestParticlesAgainstColliders(descriptor, colliders, 5);
    // Lanes 0 and 2 enter the wall, the latter by ending inside it; lanes 1 and 3 stay above it at
    // y = 3 and y = 5.
    EXPECT_EQ(blocks[0].result[0], 1);
    EXPECT_EQ(blocks[0].result[1], 0);
    EXPECT_EQ(blocks[0].result[2], 1);
    EXPECT_EQ(blocks[0].result[3], 0);
    for (int b : {1, 2})
        for (int32_t word : blocks[size_t(b)].result)
            EXPECT_EQ(word, 7) << b;

    // Enabled again, the same collider is a candidate and marks its block.
    shapeless->SetEnabled(true);
    ASSERT_NE(shapeless->GetShape(), nullptr);
    Module().TestParticlesAgainstColliders(descriptor, colliders, 5);
    EXPECT_EQ(blocks[2].result[0], 1);
    for (int lane = 1; lane < 4; ++lane)
        EXPECT_EQ(blocks[2].result[lane], 0) << lane;
}

TEST_F(PhysicsQueryModuleTest, RaysAgreeWithTheManagerAndSeeTheLayerMask)
{
    Entity* entity = MakeNode(nullptr, false);
    entity->SetLayer(5);
    TransformOf(entity)->SetLocalPosition(Vector3(3, 0, 0));
    entity->Activate();
    Add<BoxCollider>(entity);
    // A layer is tested as a bit: layer 5 is 1 << 5 = 32. Clearing that bit hides the box, and
    // setting that bit alone still finds it.
    EXPECT_FALSE(Module().Raycast(Ray(Vector3::Zero, Vector3(1, 0, 0)), 100.0f, ~(1u << 5), kFromSettings, nullptr));
    EXPECT_TRUE(Module().Raycast(Ray(Vector3::Zero, Vector3(1, 0, 0)), 100.0f, 1u << 5, kFromSettings, nullptr));
}

} // namespace

namespace
{

TEST_F(PhysicsQueryModuleTest, ManyCandidatesGiveWhatEachParticleFindsAlone)
{
    // Boxes of mixed sizes on a field, a floor under them all and a tall
    // pillar: blocks of four scattered particles must meet the same shapes as
    // each particle swept on its own.
    Floor();
    StaticBox(Vector3(0, 2, 0), Vector3(0.5f, 6, 0.5f));
    std::vector<BoxCollider*> boxes;
    for (int i = 0; i < 60; ++i)
    {
        const float size = 0.3f + float(i % 4) * 0.4f;
        boxes.push_back(StaticBox(Vector3(float(i % 10) * 1.9f - 9.0f, 0.2f + float(i % 3) * 0.3f,
                                          float(i / 10) * 3.1f - 9.0f),
                                  Vector3(size, size, size)));
    }
    uint32_t seed = 7;
    auto next = [&] {
        // The fixed seed gives the same sequence on each run. Unsigned arithmetic wraps modulo
        // 2^32, and keeping the top 24 bits before dividing by 2^24 gives an exact float from 0 up
        // to but not including 1.
        seed = seed * 1664525u + 1013904223u;
        return float(seed >> 8) / float(1u << 24);
    };
    std::vector<Particle> particles;
    for (int i = 0; i < 203; ++i)
    {
        const Vector3 from(next() * 20.0f - 10.0f, 0.2f + next() * 2.0f, next() * 20.0f - 10.0f);
        const Vector3 move(next() - 0.5f, -next() * 1.5f, next() - 0.5f);
        particles.push_back({from, from + move, 0.05f + next() * 0.1f});
    }
    // Both runs use a capacity of 256, above the 62 boxes and the 203 particles, so the limit
    // cannot be what makes them differ.
    const std::vector<ParticleCollision> together = Collide(particles, 256);
    size_t hits = 0;
    for (size_t i = 0; i < particles.size(); ++i)
    {
        const std::vector<ParticleCollision> alone = Collide({particles[i]}, 256);
        const ParticleCollision* mine = nullptr;
        // Records are looked up by particle index, so nothing is assumed about their order. In the
        // lone run the same particle has index 0.
        for (const ParticleCollision& c : together)
            if (c.particleIndex == int32_t(i))
                mine = &c;
        ASSERT_EQ(alone.size(), mine ? 1u : 0u) << i;
        if (!mine)
            continue;
        ++hits;
        EXPECT_EQ(mine->colliderId, alone[0].colliderId) << i;
        ExpectNear(mine->resolvedPosition, alone[0].resolvedPosition, 1e-4f);
        ExpectNear(mine->normal, alone[0].normal, 1e-4f);
    }
    // Particles that hit nothing in both runs pass the loop quietly, so a minimum number of hits
    // keeps the comparison from being empty.
    EXPECT_GT(hits, 50u) << "the case meets many shapes";
}

} // namespace
