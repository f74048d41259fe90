/*
 * Tests capsule character controllers: which descriptions are accepted, how they get out of an
 * overlap and how they meet one another. The fixture builds a whole physics stack for each test
 * and takes it down again, ending with a check that the counting allocator has no live
 * allocations. Descriptions made by Desc send their hit reports to one recorder in the fixture,
 * which a test reads after calling Move.
 */
#include "platform/physics/PhysicsControllers.h"

#include "PhysicsLayerDoubles.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace
{

// Records what was hit, in order of the reports. The pointers are not owned and the lists are not
// cleared between moves.
class Hits final : public PhysicsControllerHitReport
{
public:
    void OnShapeHit(const PhysicsControllerShapeHit& hit) override { shapes.push_back(hit.shape); }
    void OnControllerHit(const PhysicsControllersHit& hit) override { controllers.push_back(hit.other); }
    std::vector<PhysicsShape*> shapes;
    std::vector<PhysicsController*> controllers;
};

// Gives one answer for all pairs. True, the starting value, lets controllers collide; a test sets
// it to false to let them pass.
class Refuse final : public PhysicsControllerFilterCallback
{
public:
    bool Filter(const PhysicsController&, const PhysicsController&) override { return collide; }
    bool collide = true;
};

class PhysicsControllersTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        foundation = CreatePhysicsFoundation(kPhysicsLayerVersion, allocator, reporter);
        ASSERT_NE(foundation, nullptr);
        sdk = CreatePhysicsSdk(kPhysicsLayerVersion, *foundation, PhysicsToleranceScale{}, false, nullptr);
        PhysicsSceneDesc desc = MakeDefaultSceneDesc(sdk->GetToleranceScale());
        desc.cpuDispatcher = &dispatcher;
        desc.filterFunction = &CollideAll;
        scene = sdk->CreateScene(desc);
        material = sdk->CreateMaterial(0.5f, 0.5f, 0.0f);
        manager = CreatePhysicsControllerManager(*sdk, *scene);
        ASSERT_NE(manager, nullptr);
    }
    // Releases in the reverse order of creation, as the scene and manager were built on the sdk
    // and that on the foundation. Tests may leave boxes and controllers behind, and the material
    // is not released here, so these releases must take them along for the live count to reach 0.
    void TearDown() override
    {
        manager->Release();
        scene->Release();
        sdk->Release();
        foundation->Release();
        EXPECT_EQ(allocator.live.load(), 0);
    }
    PhysicsCapsuleControllerDesc Desc(double x, double y, double z)
    {
        PhysicsCapsuleControllerDesc desc;
        desc.position = {x, y, z};
        desc.radius = 0.5f;
        desc.height = 1.0f;
        desc.contactOffset = 0.05f;
        desc.stepOffset = 0.3f;
        desc.material = material;
        desc.reportCallback = &hits;
        return desc;
    }
    // The actor behind the box is not returned; it stays in the scene until TearDown.
    PhysicsShape* Box(const Vector3& at, const Vector3& half)
    {
        return scene->CreateActor(kPhysicsActorStatic, at)->CreateBoxShape(half, *material);
    }

    CountingAllocator allocator;
    RecordingReporter reporter;
    InlineDispatcher dispatcher;
    PhysicsFoundation* foundation = nullptr;
    PhysicsSdk* sdk = nullptr;
    PhysicsScene* scene = nullptr;
    PhysicsMaterial* material = nullptr;
    PhysicsControllerManager* manager = nullptr;
    Hits hits;
};

TEST_F(PhysicsControllersTest, DescriptionsAreCheckedAndTheActorIsAKinematicCapsule)
{
    struct Case
    {
        const char* what;
        // Spoils one field of an otherwise valid description, so a refusal can be put down to that
        // field.
        void (*edit)(PhysicsCapsuleControllerDesc&);
        bool valid;
    } cases[] = {
        {"as made", [](PhysicsCapsuleControllerDesc&) {}, true},
        {"no radius", [](PhysicsCapsuleControllerDesc& d) { d.radius = 0.0f; }, false},
        {"NaN height", [](PhysicsCapsuleControllerDesc& d) { d.height = std::nanf(""); }, false},
        {"no contact offset", [](PhysicsCapsuleControllerDesc& d) { d.contactOffset = 0.0f; }, false},
        {"negative step", [](PhysicsCapsuleControllerDesc& d) { d.stepOffset = -1.0f; }, false},
        {"slope past 1", [](PhysicsCapsuleControllerDesc& d) { d.slopeLimit = 1.5f; }, false},
        {"up not unit", [](PhysicsCapsuleControllerDesc& d) { d.upDirection = Vector3(0, 2, 0); }, false},
        {"far position", [](PhysicsCapsuleControllerDesc& d) { d.position.x = INFINITY; }, false},
    };
    for (const Case& c : cases)
    {
        PhysicsCapsuleControllerDesc desc = Desc(0, 2, 0);
        c.edit(desc);
        EXPECT_EQ(desc.IsValid(), c.valid) << c.what;
        PhysicsController* controller = manager->CreateController(desc);
        EXPECT_EQ(controller != nullptr, c.valid) << c.what;
        if (!controller)
            continue;
        PhysicsActor* actor = controller->GetActor();
        EXPECT_TRUE(actor->GetRigidBodyFlags() & kPhysicsRigidBodyKinematic);
        EXPECT_EQ(actor->GetScene(), scene);
        EXPECT_EQ(manager->FindController(actor), controller);
        // Released within the loop, so that the manager's count is back at zero after it.
        controller->Release();
    }
    EXPECT_EQ(manager->GetControllerCount(), 0u);
}

TEST_F(PhysicsControllersTest, OverlapRecoveryLetsAControllerWalkOutOfAShape)
{
    // The crate stands exactly where the controller is created, so each run begins in overlap.
    PhysicsShape* crate = Box(Vector3(0, 1, 0), Vector3(0.4f, 0.4f, 0.4f));
    for (bool recovery : {true, false})
    {
        manager->SetOverlapRecovery(recovery);
        PhysicsController* controller = manager->CreateController(Desc(0, 1, 0));
        ASSERT_NE(controller, nullptr);
        PhysicsControllerFilters filters;
        controller->Move(Vector3(2, 0, 0), 0.0f, 0.0f, filters);
        EXPECT_EQ(controller->GetPosition().x > 1.5, recovery) << "recovery " << recovery;
        // Removes this controller before the next run creates one at the same place.
        controller->Release();
    }
    (void)crate;
}

TEST_F(PhysicsControllersTest, ControllersMeetEachOtherUnlessTheFilterSaysNo)
{
    PhysicsController* a = manager->CreateController(Desc(0, 1, 0));
    PhysicsController* b = manager->CreateController(Desc(3, 1, 0));
    Refuse filter;
    PhysicsControllerFilters filters;
    filters.controllerFilter = &filter;
    // The centres start 3 apart and the radii are 0.5, so the capsules touch with a at x = 2. The
    // full move would just get there, and the contact offset makes it a hit on the side.
    EXPECT_EQ(a->Move(Vector3(2, 0, 0), 0.0f, 0.0f, filters), kControllerCollisionSides);
    EXPECT_LT(a->GetPosition().x, 2.0 + 1e-3);
    ASSERT_EQ(hits.controllers.size(), 1u);
    EXPECT_EQ(hits.controllers[0], b);
    filter.collide = false;
    // The filter's answer has just changed, so what a has cached is dropped before it moves again.
    a->InvalidateCache();
    EXPECT_EQ(a->Move(Vector3(2, 0, 0), 0.0f, 0.0f, filters), 0u);
    // The first move ended near 2, so another 2 takes a past b at x = 3, which is possible only if
    // b is ignored.
    EXPECT_GT(a->GetPosition().x, 3.5);
    // A move shorter than the minimum distance is not made.
    const double x = a->GetPosition().x;
    EXPECT_EQ(a->Move(Vector3(0.001f, 0, 0), 0.01f, 0.0f, filters), 0u);
    // Compared exactly: a skipped move must not shift the position even slightly.
    EXPECT_EQ(a->GetPosition().x, x);
}

} // namespace
