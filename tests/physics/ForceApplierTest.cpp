/*
 * Tests a component that pushes a body with world space and body space forces and torques: its
 * stored bytes, when it sits in the fixed update list, and what a run of that list adds to the
 * body's actor. The tests run the list by hand and take no simulation step, so the pending force
 * and torque can be read straight from the actor.
 */
#include "BodyTestSupport.h"

#include "object/ComponentUpdateList.h"
#include "physics/ForceApplier.h"

namespace
{

class ForceApplierTest : public BodyTest
{
protected:
    void SetUp() override
    {
        BodyTest::SetUp();
        // Lists that exist already belong to someone else; the flag makes TearDown destroy the
        // lists only if they were made here.
        m_OwnLists = GetFixedUpdateList() == nullptr;
        if (m_OwnLists)
            CreateComponentUpdateLists();
    }
    void TearDown() override
    {
        // The base teardown comes first, so the lists still exist while it runs.
        BodyTest::TearDown();
        if (m_OwnLists)
            DestroyComponentUpdateLists();
    }
    static int CountLines(int line)
    {
        int count = 0;
        for (const auto& r : LogCapture::Records())
            count += r.line == line && r.mode == 1u;
        return count;
    }
    PhysicsBody* MakeBody(Entity** entityOut)
    {
        Entity* entity = MakeNode();
        PhysicsBody* body = Add<PhysicsBody>(entity);
        *entityOut = entity;
        return body;
    }
    bool m_OwnLists = false;
};

TEST_F(ForceApplierTest, TheStoredFormIsTheEnabledByteThenTheFourVectors)
{
    auto* applier = MakeLoose<ForceApplier>();
    applier->worldForce = Vector3(1, 2, 3);
    applier->localForce = Vector3(4, 5, 6);
    applier->worldTorque = Vector3(7, 8, 9);
    applier->localTorque = Vector3(10, 11, 12);
    // The enabled byte and three padding bytes reach offset 4, then come twelve floats: 4 + 12 * 4
    // = 52 bytes.
    std::vector<uint8_t> expected = {1, 0, 0, 0};
    for (int i = 1; i <= 12; ++i)
        AppendFloat(expected, float(i));
    DynamicArray<uint8_t> bytes(MemoryCategory::Default);
    ASSERT_TRUE(WriteObjectToMemory(bytes, *applier, kTransferKeepOwner));
    EXPECT_EQ(std::vector<uint8_t>(bytes.begin(), bytes.end()), expected);

    auto* read = MakeLoose<ForceApplier>();
    ASSERT_TRUE(ReadObjectFromMemory(*read, bytes, kTransferKeepOwner));
    ExpectNear(read->localForce, Vector3(4, 5, 6));
    ExpectNear(read->localTorque, Vector3(10, 11, 12));

    read->Reset();
    ExpectNear(read->worldForce, Vector3::Zero);
    ExpectNear(read->localTorque, Vector3::Zero);
}

TEST_F(ForceApplierTest, ItIsInTheFixedListExactlyWhileEnabledAndActive)
{
    Entity* entity = MakeNode();
    auto* applier = Add<ForceApplier>(entity);
    EXPECT_TRUE(applier->IsInFixedUpdateList());
    applier->SetEnabled(false);
    EXPECT_FALSE(applier->IsInFixedUpdateList());
    applier->SetEnabled(true);
    EXPECT_TRUE(applier->IsInFixedUpdateList());
    // The component itself stays enabled here, so the entity's state alone takes it off the list.
    entity->Deactivate(0);
    EXPECT_FALSE(applier->IsInFixedUpdateList());
}

TEST_F(ForceApplierTest, TheFixedListPushesInWorldAndBodySpace)
{
    Entity* entity = nullptr;
    PhysicsBody* body = MakeBody(&entity);
    body->actor->SetMassSpaceInertiaTensor(Vector3(1, 1, 1));
    // A quarter turn about y takes local x to world -z.
    body->actor->SetGlobalPose({Quaternion(0, std::sqrt(0.5f), 0, std::sqrt(0.5f)), Vector3::Zero});
    auto* applier = Add<ForceApplier>(entity);
    applier->worldForce = Vector3(0, 2, 0);
    applier->localForce = Vector3(1, 0, 0);
    applier->worldTorque = Vector3(0, 0, 3);
    applier->localTorque = Vector3(1, 0, 0);
    GetFixedUpdateList()->Run();
    // The turn makes the local (1, 0, 0) into (0, 0, -1). The force is then (0, 2, 0) + (0, 0,
    // -1), and the torque's z is 3 - 1 = 2.
    ExpectNear(body->actor->GetPendingForce(), Vector3(0, 2, -1));
    ExpectNear(body->actor->GetPendingTorque(), Vector3(0, 0, 2));
}

TEST_F(ForceApplierTest, ZeroVectorsLeaveASleepingBodyAsleep)
{
    Entity* entity = nullptr;
    PhysicsBody* body = MakeBody(&entity);
    Add<ForceApplier>(entity);
    // Sleep comes after the component is added, so the run of the list is the one thing left that
    // could wake the actor.
    body->actor->PutToSleep();
    GetFixedUpdateList()->Run();
    EXPECT_TRUE(body->actor->IsSleeping());
}

TEST_F(ForceApplierTest, WithoutABodyEveryStepLogsAnError)
{
    Entity* entity = MakeNode();
    auto* applier = Add<ForceApplier>(entity);
    applier->worldForce = Vector3(1, 0, 0);
    LogCapture log;
    GetFixedUpdateList()->Run();
    GetFixedUpdateList()->Run();
    EXPECT_EQ(CountLines(kForceApplierNoBodyLine), 2);
    for (const auto& r : LogCapture::Records())
        if (r.line == kForceApplierNoBodyLine)
        {
            EXPECT_EQ(r.context, applier);
        }
}

} // namespace
