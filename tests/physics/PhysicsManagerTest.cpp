/*
 * Exercises the manager of the physics settings: its defaults, its setters, the layer collision
 * matrix, its stored form, and how it wakes, resets and follows a replaced scene. Tests that call
 * Start() compare the manager's fields with what the live SDK scene, its actors and its shapes
 * report; the others look at fields and bytes alone. The stored-form tests send a manager through
 * its Transfer function into bytes or a layout tree and read the result into a second manager. A
 * test that builds a manager while the engine runs ends it with AboutToDestroy, which unlinks its
 * bodies, takes its event receiver out of the scene and clears its place in the manager table.
 */
#include "PhysicsTestSupport.h"
#include "physics/HeightfieldCollider.h"
#include "physics/PrimitiveColliders.h"
#include "support/LayoutTreeRead.h"

#include "resources/objects/ObjectUnloading.h"
#include "core/containers/EventCallbackLists.h"
#include "core/memory/Allocation.h"
#include "physics/CharacterMover.h"
#include "physics/Collider.h"
#include "physics/MeshCollider.h"
#include "physics/PhysicsBody.h"
#include "physics/PhysicsContacts.h"
#include "physics/VehicleWheel.h"
#include "scene/transform/Transform.h"
#include "object/serialize/BinaryTestSupport.h"
#include "object/serialize/LayoutTree.h"
#include "support/LogCapture.h"

#include <algorithm>
#include <cstring>

namespace
{

// Adds byte round trips and a log counter to the shared fixture. Write and Read go through the
// same Transfer member, so a round trip alone would not notice two fields changing places; the
// test against literal bytes pins the order.
class PhysicsManagerTest : public PhysicsTest
{
protected:
    static std::vector<uint8_t> Write(PhysicsManager& m)
    {
        return WriteWith([&](auto& pass) { m.Transfer(pass); });
    }
    static void Read(const std::vector<uint8_t>& bytes, PhysicsManager& into)
    {
        ReadWith(bytes, [&](auto& pass) { into.Transfer(pass); });
    }
    // Counts the captured records that carry the given source line and have bit 0 of their mode
    // set, so a record from that line without the bit is left out. The records are static, so the
    // tests open a LogCapture just before the calls they count.
    static int CountErrors(int line)
    {
        int n = 0;
        for (const auto& r : LogCapture::Records())
            n += (r.line == line && (r.mode & 1)) ? 1 : 0;
        return n;
    }
};

// Adds the bytes of value in the host's byte order. T must be trivially copyable, and its type
// sets the width: int64_t(0) adds eight bytes, where a bare 0 would add four.
template <class T> void Append(std::vector<uint8_t>& out, T value)
{
    uint8_t bytes[sizeof(T)];
    std::memcpy(bytes, &value, sizeof(T));
    out.insert(out.end(), bytes, bytes + sizeof(T));
}

TEST_F(PhysicsManagerTest, WithoutAnEngineTheManagerKeepsItsDefaultsAndDoesNoRunTimeWork)
{
    PhysicsManager manager(MemoryCategory::Default, 0);
    ASSERT_EQ(manager.layerCollisionMasks.size(), 32u);
    for (uint32_t mask : manager.layerCollisionMasks)
        EXPECT_EQ(mask, 0xFFFFFFFFu);
    EXPECT_FALSE(manager.writeBackEnabled);
    EXPECT_TRUE(manager.colliderClassIndices.empty());
    EXPECT_EQ(manager.gravity.y, kDefaultGravityY);
    EXPECT_TRUE(manager.queriesReportTriggers);
    EXPECT_TRUE(manager.enablePersistentContacts);
    EXPECT_FALSE(manager.adaptiveForceOn);
    EXPECT_EQ(manager.GetRetiredSetting(), 0.0f);

    // Setters that act only while the engine runs leave their fields alone.
    manager.SetBounceThreshold(5.0f);
    manager.SetSleepThreshold(0.5f);
    manager.SetDefaultContactOffset(0.5f);
    manager.SetSolverIterationCount(20);
    manager.SetSolverVelocityIterationCount(20);
    manager.SetRetiredSetting(3.0f);
    EXPECT_EQ(manager.GetBounceThreshold(), kDefaultBounceThreshold);
    EXPECT_EQ(manager.GetSleepThreshold(), kDefaultSleepThreshold);
    EXPECT_EQ(manager.GetDefaultContactOffset(), kDefaultContactOffset);
    EXPECT_EQ(manager.GetSolverIterationCount(), 6);
    EXPECT_EQ(manager.GetSolverVelocityIterationCount(), 1);
    EXPECT_EQ(manager.GetRetiredSetting(), 0.0f);
    // This setter is not tied to the engine: it stores its value in either state.
    manager.SetQueriesReportBackFaces(true);
    EXPECT_TRUE(manager.GetQueriesReportBackFaces());

    // Reset does nothing without the engine either.
    manager.gravity = Vector3(1, 2, 3);
    manager.Reset();
    // The assigned 1 is still there, so Reset returned before it wrote any default gravity.
    EXPECT_EQ(manager.gravity.x, 1.0f);
}

TEST_F(PhysicsManagerTest, WithTheEngineConstructionAppliesTheMaterialInstallsTheReceiverAndListsTheColliders)
{
    Start();
    PhysicsManager manager(MemoryCategory::Default, 0);
    EXPECT_TRUE(manager.writeBackEnabled);
    // The scene holds the address of a member of this manager, so the manager has to take it back
    // before it dies. AboutToDestroy at the end does that.
    EXPECT_EQ(GetSdkScene()->GetSimulationEventCallback(), &manager.eventReceiver);
    EXPECT_EQ(GetDefaultSdkMaterial()->GetStaticFriction(), kUnnamedMaterialFriction);
    EXPECT_EQ(GetDefaultSdkMaterial()->GetDynamicFriction(), kUnnamedMaterialFriction);
    EXPECT_EQ(GetDefaultSdkMaterial()->GetRestitution(), 0.0f);
    std::vector<int32_t> expected;
    for (const TypeInfo* type : {BoxCollider::GetClassTypeInfo(), SphereCollider::GetClassTypeInfo(),
                                 CapsuleCollider::GetClassTypeInfo(), MeshCollider::GetClassTypeInfo(),
                                 CharacterMover::GetClassTypeInfo()})
        expected.push_back(type->classIndex);
    // The wheel is a collider too, where its module registered it.
    if (const TypeInfo* wheel = FindTypeById(kVehicleWheelClassId))
        expected.push_back(wheel->classIndex);
    // And the terrain's, where the terrain physics module registered it.
    if (const TypeInfo* terrain = FindTypeById(kHeightfieldColliderClassId))
        expected.push_back(terrain->classIndex);
    // Both lists are sorted because the order in which the manager lists the classes is not
    // checked. A missing, extra or doubled class still fails the comparison.
    std::vector<int32_t> listed(manager.colliderClassIndices.begin(), manager.colliderClassIndices.end());
    std::sort(expected.begin(), expected.end());
    std::sort(listed.begin(), listed.end());
    EXPECT_EQ(listed, expected) << "the concrete classes derived from Collider, the abstract base not";
    manager.AboutToDestroy();
}

TEST_F(PhysicsManagerTest, SettersClampRefuseAndReachTheScene)
{
    Start();
    PhysicsManager manager(MemoryCategory::Default, 0);
    // The value must show in both the getter and the scene: the setter stores it and passes it on.
    manager.SetBounceThreshold(3.5f);
    EXPECT_EQ(manager.GetBounceThreshold(), 3.5f);
    EXPECT_EQ(GetSdkScene()->GetBounceThresholdVelocity(), 3.5f);
    manager.SetSleepThreshold(0.25f);
    EXPECT_EQ(manager.GetSleepThreshold(), 0.25f);
    {
        // Zero and negative offsets are refused, not clamped. Two calls give two errors, and the
        // default stays in place.
        LogCapture log;
        manager.SetDefaultContactOffset(0.0f);
        manager.SetDefaultContactOffset(-1.0f);
        EXPECT_EQ(CountErrors(kContactOffsetRefusedLine), 2);
        EXPECT_EQ(manager.GetDefaultContactOffset(), kDefaultContactOffset);
    }
    manager.SetDefaultContactOffset(0.04f);
    EXPECT_EQ(manager.GetDefaultContactOffset(), 0.04f);
    // Iteration counts are clamped to 1..255 instead of refused: 0 and -5 become 1, 256 and 300
    // become 255, and 1, 17 and 255 pass unchanged. Both setters follow the same rule.
    const int32_t given[] = {0, -5, 300, 256, 255, 1, 17};
    const int32_t stored[] = {1, 1, 255, 255, 255, 1, 17};
    for (size_t i = 0; i < std::size(given); ++i)
    {
        manager.SetSolverIterationCount(given[i]);
        manager.SetSolverVelocityIterationCount(given[i]);
        EXPECT_EQ(manager.GetSolverIterationCount(), stored[i]) << given[i];
        EXPECT_EQ(manager.GetSolverVelocityIterationCount(), stored[i]) << given[i];
    }
    manager.AboutToDestroy();
}

TEST_F(PhysicsManagerTest, GravityWakesTheDynamicBodiesOnlyWhenItChanges)
{
    RecordingClothModule cloth;
    SetClothModule(&cloth);
    Start();
    PhysicsManager manager(MemoryCategory::Default, 0);
    PhysicsMaterial* material = GetDefaultSdkMaterial();
    PhysicsBody bodies[3] = {{MemoryCategory::Default, 0}, {MemoryCategory::Default, 0}, {MemoryCategory::Default, 0}};
    // Two dynamic bodies sit in different depth lists, 0 and 5, and a static one shares list 0
    // with the first. A wake that handled the first list alone would leave bodies[1] asleep.
    const uint32_t kinds[3] = {kPhysicsActorDynamic, kPhysicsActorDynamic, kPhysicsActorStatic};
    const int depths[3] = {0, 5, 0};
    for (int i = 0; i < 3; ++i)
    {
        bodies[i].actor = GetSdkScene()->CreateActor(kinds[i], Vector3(float(i) * 5, 0, 0));
        bodies[i].actor->CreateSphereShape(0.5f, *material);
        bodies[i].actor->PutToSleep();
        // The body is linked by hand, since it is not added to an entity here. The node carries a
        // pointer to its body, so that a walk of the list can get from one to the other.
        bodies[i].depthLink.body = &bodies[i];
        ListNode::InsertBefore(&manager.bodiesByDepth[depths[i]], &bodies[i].depthLink);
    }
    // Events recorded during the setup are dropped, so the checks below see just what SetGravity
    // sends.
    ModuleEvents().clear();
    // Setting the gravity it already has must change nothing: the sleepers stay asleep and the
    // cloth module hears nothing.
    manager.SetGravity(manager.GetGravity());
    EXPECT_TRUE(bodies[0].actor->IsSleeping());
    EXPECT_TRUE(bodies[1].actor->IsSleeping());
    EXPECT_TRUE(ModuleEvents().empty());

    manager.SetGravity(Vector3(0, -2, 0));
    EXPECT_EQ(GetSdkScene()->GetGravity().y, -2.0f);
    EXPECT_FALSE(bodies[0].actor->IsSleeping());
    EXPECT_FALSE(bodies[1].actor->IsSleeping());
    // One event is expected, so the cloth module is told once. std::to_string writes six decimals,
    // which makes the number in the text -2.000000.
    EXPECT_EQ(ModuleEvents(), (std::vector<std::string>{"cloth gravity " + std::to_string(-2.0f)}));

    // About to destroy unlinks the bodies without freeing anything.
    manager.AboutToDestroy();
    for (PhysicsBody& body : bodies)
        EXPECT_FALSE(body.depthLink.IsInList());
    for (const ListNode& list : manager.bodiesByDepth)
        EXPECT_TRUE(list.IsEmptyList());
    // The receiver is a member of the manager, so an address left in the scene would dangle once
    // the manager is gone.
    EXPECT_EQ(GetSdkScene()->GetSimulationEventCallback(), nullptr);
    // The cloth module is a local of this test, so its pointer must be taken out before the test
    // returns.
    SetClothModule(nullptr);
}

TEST_F(PhysicsManagerTest, TheLayerMatrixStaysSymmetricAndRefusesLayersOutsideTheBound)
{
    PhysicsManager manager(MemoryCategory::Default, 0);
    manager.SetLayerPairIgnored(3, 7, true);
    // Bit b of mask a describes the pair (a, b), and a set bit means that the pair is not ignored.
    // Ignoring 3 and 7 clears bit 7 of mask 3, giving 0xFFFFFF7F, and bit 3 of mask 7, giving
    // 0xFFFFFFF7.
    EXPECT_EQ(manager.layerCollisionMasks[3], 0xFFFFFFFFu & ~(1u << 7));
    EXPECT_EQ(manager.layerCollisionMasks[7], 0xFFFFFFFFu & ~(1u << 3));
    EXPECT_TRUE(manager.IsLayerPairIgnored(7, 3));
    EXPECT_TRUE(manager.IsLayerPairIgnored(3, 7));
    EXPECT_FALSE(manager.IsLayerPairIgnored(3, 6));
    {
        LogCapture log;
        // One layer is too high and one is negative. With the query for layer 40 below that makes
        // three errors, and the query answers false for the refused pair.
        for (auto [a, b] : {std::pair{32, 0}, std::pair{-1, 4}})
            manager.SetLayerPairIgnored(a, b, true);
        EXPECT_FALSE(manager.IsLayerPairIgnored(40, 3));
        EXPECT_EQ(CountErrors(kLayerPairOutOfRangeLine), 3);
        EXPECT_NE(LogCapture::Records()[0].message.find("31"), std::string::npos);
        // Layers 0 and 4 are the valid halves of the refused pairs. Their masks must stay full, so
        // the range check has to cover both layers before either mask is written.
        EXPECT_EQ(manager.layerCollisionMasks[0], 0xFFFFFFFFu);
        EXPECT_EQ(manager.layerCollisionMasks[4], 0xFFFFFFFFu);
    }
    // The pair is named in the other order, and both bits still have to come back.
    manager.SetLayerPairIgnored(7, 3, false);
    EXPECT_EQ(manager.layerCollisionMasks[3], 0xFFFFFFFFu);
    EXPECT_EQ(manager.layerCollisionMasks[7], 0xFFFFFFFFu);
    // Layer 31 is the last one in range.
    manager.SetLayerPairIgnored(31, 31, true);
    // A layer paired with itself has one bit instead of two. Clearing bit 31 of mask 31 leaves
    // 0x7FFFFFFF.
    EXPECT_EQ(manager.layerCollisionMasks[31], 0x7FFFFFFFu);
}

TEST_F(PhysicsManagerTest, AMatrixChangeRefiltersExactlyTheDynamicShapesOnEitherLayer)
{
    Start();
    PhysicsManager manager(MemoryCategory::Default, 0);
    PhysicsScene* scene = GetSdkScene();
    PhysicsMaterial* material = GetDefaultSdkMaterial();
    // Puts the layer into the low bits of word0 with two higher bits, 0x300, beside it. The
    // re-filter must find the layer in spite of those bits and hand them back untouched. Setting
    // the data here brings the set count of the new shape to 1.
    auto withLayer = [&](PhysicsActor* actor, uint32_t layer) {
        PhysicsShape* shape = actor->CreateSphereShape(0.5f, *material);
        PhysicsFilterData data;
        data.word0 = layer | 0x300;
        shape->SetSimulationFilterData(data);
        return shape;
    };
    PhysicsActor* dynamicActor = scene->CreateActor(kPhysicsActorDynamic, Vector3());
    // Layers 3 and 5 share one actor, so the re-filter has to choose by shape and not by actor.
    PhysicsShape* on3 = withLayer(dynamicActor, 3);
    PhysicsShape* on5 = withLayer(dynamicActor, 5);
    PhysicsShape* on7 = withLayer(scene->CreateActor(kPhysicsActorDynamic, Vector3(4, 0, 0)), 7);
    PhysicsShape* staticOn3 = withLayer(scene->CreateActor(kPhysicsActorStatic, Vector3(8, 0, 0)), 3);
    auto counts = [&] {
        return std::vector<uint32_t>{on3->GetSimulationFilterSetCount(), on5->GetSimulationFilterSetCount(),
                                     on7->GetSimulationFilterSetCount(), staticOn3->GetSimulationFilterSetCount()};
    };
    manager.SetLayerPairIgnored(3, 7, true);
    // The counts of on3 and on7 go from 1 to 2. on5 is on neither layer and staticOn3 belongs to a
    // static actor, so both stay at 1.
    EXPECT_EQ(counts(), (std::vector<uint32_t>{2, 1, 2, 1}));
    EXPECT_EQ(on3->GetSimulationFilterData().word0, 3u | 0x300) << "set again unchanged";
    manager.SetLayerPairIgnored(3, 7, true);
    EXPECT_EQ(counts(), (std::vector<uint32_t>{2, 1, 2, 1})) << "no change, no re-filter";
    manager.AboutToDestroy();
}

std::vector<std::pair<uint32_t, int32_t>>& TemporaryRequests()
{
    // The allocation observer of the next test is a lambda without captures, so it reaches its
    // list through this function. The list lives on between rounds, which is why each round clears
    // it first.
    static std::vector<std::pair<uint32_t, int32_t>> requests;
    return requests;
}

TEST_F(PhysicsManagerTest, LargeHandleListsOfTheRefilterTakeTheTemporaryCategory)
{
    Start();
    PhysicsManager manager(MemoryCategory::Default, 0);
    // These are the sizes of a list with one handle per dynamic actor. With eight-byte pointers,
    // 10 actors need 80 bytes and 300 need 2400. The check below expects a temporary request from
    // 2000 bytes up, so the two sizes lie on either side.
    const uint32_t handleBytes[] = {10 * sizeof(void*), 300 * sizeof(void*)};
    for (uint32_t bytes : handleBytes)
    {
        // The actors of the first round stay, so the second tops the ten up to 300. The count must
        // come out exact, because the search below looks for a request of precisely this size.
        while (GetSdkScene()->GetActorCount(kPhysicsActorDynamic) * sizeof(void*) < bytes)
            GetSdkScene()->CreateActor(kPhysicsActorDynamic, Vector3());
        TemporaryRequests().clear();
        SetAllocationObserver([](uint32_t size, MemoryCategory category) {
            if (category == MemoryCategory::Temporary)
                TemporaryRequests().emplace_back(size, 1);
        });
        // The pair is changed and then changed back, so both calls re-filter; a call that changes
        // nothing would not. It also leaves the matrix full again for the next round.
        manager.SetLayerPairIgnored(1, 2, true);
        manager.SetLayerPairIgnored(1, 2, false);
        SetAllocationObserver(nullptr);
        bool found = false;
        for (auto [size, category] : TemporaryRequests())
            found = found || size == bytes;
        EXPECT_EQ(found, bytes >= 2000) << bytes;
    }
    manager.AboutToDestroy();
}

TEST_F(PhysicsManagerTest, TransformMessagesAreGatedForEveryColliderClass)
{
    Start();
    PhysicsManager manager(MemoryCategory::Default, 0);
    // An empty handler is enough, since the test looks at the handler bits and never sends the
    // message. It is registered for the base class and has to count for the derived colliders.
    GetMessageRegistry().RegisterHandler(Collider::GetClassTypeInfo(), kTransformChangedMessage,
                                         [](SceneObject*, int32_t, MessageData*) {}, nullptr);
    // The bits are made from the registered handlers, so this has to follow the registration.
    GetMessageRegistry().BuildHandlerBits();
    const int32_t box = BoxCollider::GetClassTypeInfo()->classIndex;
    const int32_t mover = CharacterMover::GetClassTypeInfo()->classIndex;
    const int32_t id = kTransformChangedMessage.id;
    // Without a handler at the start, the false after switching off would prove nothing.
    ASSERT_TRUE(GetMessageRegistry().HasHandler(box, id));
    manager.SetTransformMessagesEnabled(false);
    EXPECT_FALSE(manager.transformMessagesEnabled);
    EXPECT_FALSE(GetMessageRegistry().HasHandler(box, id));
    EXPECT_FALSE(GetMessageRegistry().HasHandler(mover, id));
    manager.SetTransformMessagesEnabled(true);
    EXPECT_TRUE(manager.transformMessagesEnabled);
    EXPECT_TRUE(GetMessageRegistry().HasHandler(box, id));
    EXPECT_TRUE(GetMessageRegistry().HasHandler(mover, id));
    manager.AboutToDestroy();
}

// ---- stored form ------------------------------------------------------------------------------------

TEST_F(PhysicsManagerTest, TheBinaryImageHoldsTheThirteenFieldsInOrder)
{
    PhysicsManager manager(MemoryCategory::Default, 0);
    // The fields are written directly, because setters such as SetBounceThreshold do nothing
    // without the engine. Neighbouring values differ, so two neighbours that changed places would
    // show in the bytes.
    manager.gravity = Vector3(1, -2, 3);
    manager.defaultMaterial = 0x1234;
    manager.bounceThreshold = 1.5f;
    manager.sleepThreshold = 0.25f;
    manager.defaultContactOffset = 0.03f;
    manager.solverIterationCount = 9;
    manager.solverVelocityIterationCount = 4;
    manager.queriesReportBackFaces = true;
    manager.queriesReportTriggers = false;
    manager.adaptiveForceOn = true;
    manager.enablePersistentContacts = false;
    manager.layerCollisionMasks[2] = 0x0F0F0F0Fu;

    std::vector<uint8_t> expected;
    for (float f : {1.0f, -2.0f, 3.0f})
        Append(expected, f);
    // The material reference takes twelve bytes: four that hold 0x1234 here, then eight of zero.
    Append(expected, int32_t(0x1234));
    Append(expected, int64_t(0));
    Append(expected, 1.5f);
    Append(expected, 0.25f);
    Append(expected, 0.03f);
    Append(expected, int32_t(9));
    Append(expected, int32_t(4));
    for (uint8_t b : {1, 0, 1, 0})
        expected.push_back(b);
    // The matrix is stored as a four-byte count followed by its masks, here 32 and then 128 bytes.
    Append(expected, uint32_t(32));
    for (int i = 0; i < 32; ++i)
        Append(expected, i == 2 ? 0x0F0F0F0Fu : 0xFFFFFFFFu);
    EXPECT_EQ(Write(manager), expected);
}

TEST_F(PhysicsManagerTest, TheAlignmentFollowsTheFourBytes)
{
    PhysicsManager manager(MemoryCategory::Default, 0);
    // Four one-byte bools after 44 bytes end at 48, already a multiple of four. A fifth bool would
    // end at 49, and aligning to four would then move the count to 52.
    const std::vector<uint8_t> bytes = Write(manager);
    // 12 + 12 + 20 + 4 bools: the count follows at 48 without padding.
    ASSERT_EQ(bytes.size(), 48u + 4u + 128u);
    uint32_t count;
    std::memcpy(&count, bytes.data() + 48, 4);
    EXPECT_EQ(count, 32u);
}

TEST_F(PhysicsManagerTest, ReadRulesClampRefuseAndApplyOnlyWhileTheEngineRuns)
{
    // Offsets of 0 and -1 are refused with one error each, and the default stays. Iterations are
    // clamped: 0 and -5 become 1, 300 and 256 become 255. In the last row the engine is off, so
    // good values are read past without being stored, the defaults 6 and 1 remain, and no error is
    // logged.
    const struct
    {
        bool engine;
        float contactOffset;
        int32_t iterations;
        int32_t velocityIterations;
        float expectedOffset;
        int32_t expectedIterations;
        int32_t expectedVelocityIterations;
        int errors;
    } cases[] = {
        {true, 0.0f, 0, -5, kDefaultContactOffset, 1, 1, 1},
        {true, 0.05f, 300, 256, 0.05f, 255, 255, 0},
        {true, -1.0f, 12, 1, kDefaultContactOffset, 12, 1, 1},
        {false, 0.05f, 12, 3, kDefaultContactOffset, 6, 1, 0},
    };
    for (const auto& c : cases)
    {
        // The engine changes state only where a row asks for it: the first three rows share one
        // run, and the last one stops it.
        if (c.engine && !m_Started)
            Start();
        if (!c.engine && m_Started)
            Stop();
        PhysicsManager source(MemoryCategory::Default, 0);
        source.gravity = Vector3(0, -3, 0);
        source.sleepThreshold = 0.75f;
        // Writing the fields directly puts values into the bytes that the setters would refuse or
        // clamp, so the rules have to be applied by the read.
        source.defaultContactOffset = c.contactOffset;
        source.solverIterationCount = c.iterations;
        source.solverVelocityIterationCount = c.velocityIterations;
        source.adaptiveForceOn = true;
        const std::vector<uint8_t> bytes = Write(source);
        PhysicsManager into(MemoryCategory::Default, 0);
        // Opened after the write and after both constructors, so the errors counted come from the
        // read alone.
        LogCapture log;
        Read(bytes, into);
        EXPECT_EQ(into.gravity.y, -3.0f) << "always stored";
        EXPECT_TRUE(into.adaptiveForceOn) << "always stored";
        EXPECT_EQ(into.sleepThreshold, c.engine ? 0.75f : kDefaultSleepThreshold);
        EXPECT_EQ(into.defaultContactOffset, c.expectedOffset);
        EXPECT_EQ(into.solverIterationCount, c.expectedIterations);
        EXPECT_EQ(into.solverVelocityIterationCount, c.expectedVelocityIterations);
        EXPECT_EQ(CountErrors(kContactOffsetRefusedLine), c.errors);
        source.AboutToDestroy();
        into.AboutToDestroy();
    }
}

TEST_F(PhysicsManagerTest, AStoredMatrixOfAnotherLengthIsCutOrFilledWithOneErrorLine)
{
    // The lengths are empty, short, exact and long. With 5, entries 0 to 4 come from the data and
    // the rest are full masks; with 40, the last eight are dropped. A length other than 32 logs
    // one error that names the stored length.
    for (uint32_t stored : {0u, 5u, 32u, 40u})
    {
        PhysicsManager source(MemoryCategory::Default, 0);
        source.layerCollisionMasks.ResizeUninitialized(stored);
        // Each mask holds its own index, so an entry that lands in the wrong place is noticed.
        for (uint32_t i = 0; i < stored; ++i)
            source.layerCollisionMasks[i] = i;
        const std::vector<uint8_t> bytes = WriteWith([&](auto& pass) { source.Transfer(pass); });
        // The first round reads the bytes and the second goes through the layout tree; both
        // readers must follow the same length rule.
        for (int pass = 0; pass < 2; ++pass)
        {
            PhysicsManager into(MemoryCategory::Default, 0);
            LogCapture log;
            if (pass == 0)
                Read(bytes, into);
            else
                ReadThroughLayoutTree(source, into);
            ASSERT_EQ(into.layerCollisionMasks.size(), 32u);
            for (uint32_t i = 0; i < 32; ++i)
                EXPECT_EQ(into.layerCollisionMasks[i], i < stored ? i : 0xFFFFFFFFu) << stored << " " << i;
            EXPECT_EQ(CountErrors(kLayerMatrixCountLine), stored == 32 ? 0 : 1) << stored;
            if (stored != 32)
            {
                EXPECT_NE(LogCapture::Records()[0].message.find(std::to_string(stored)), std::string::npos);
            }
        }
    }
}

TEST_F(PhysicsManagerTest, TheSwappedReaderReadsTheOtherByteOrder)
{
    PhysicsManager source(MemoryCategory::Default, 0);
    source.gravity = Vector3(0, -4, 0);
    source.layerCollisionMasks[5] = 0x12345678u;
    // The mirrored bytes have the order opposite to the host's, which the swapped reader turns
    // back. The four bytes of 0x12345678 all differ, so an unswapped read would give 0x78563412.
    const std::vector<uint8_t> mirrored = WriteWith<MirroredWriter>([&](auto& pass) { source.Transfer(pass); });
    PhysicsManager into(MemoryCategory::Default, 0);
    ReadWith<SwappedBinaryReader>(mirrored, [&](auto& pass) { into.Transfer(pass); });
    EXPECT_EQ(into.gravity.y, -4.0f);
    EXPECT_EQ(into.layerCollisionMasks[5], 0x12345678u);
    // The count is swapped too: read as it stands, 32 would come out as 0x20000000.
    EXPECT_EQ(into.layerCollisionMasks.size(), 32u);
}

// The stored layout of an older program: version 1, older names for field 9
// and for the fields that were renamed since.
class OlderPhysicsSettings : public GlobalManager
{
    GANNET_CLASS(OlderPhysicsSettings, GlobalManager)
    GANNET_TRANSFER_ENTRIES()
public:
    using GlobalManager::GlobalManager;
    template <class Pass> void Transfer(Pass& pass)
    {
        // The version goes with the stored layout, and the manager's read depends on it to accept
        // m_RaycastsHitTriggers for field 9.
        pass.SetVersion(1);
        TransferVector3(pass, gravity, "m_Gravity");
        TransferField(pass, bounce, "m_MinBounceVelocity");
        TransferField(pass, iterations, "m_SolverIterations");
        TransferField(pass, velocityIterations, "m_VelocityIterations");
        TransferField(pass, triggers, "m_RaycastsHitTriggers");
        pass.Align();
    }
    // The iteration counts and the trigger flag differ from the manager's defaults of 6, 1 and
    // true, so a name that is not matched shows after the read.
    Vector3 gravity{0, -1, 0};
    float bounce = 7.0f;
    int32_t iterations = 33;
    int32_t velocityIterations = 44;
    bool triggers = false;
};
GANNET_DEFINE_TRANSFER_ENTRIES(OlderPhysicsSettings)

TEST_F(PhysicsManagerTest, AVersionOneLayoutFindsItsOlderFieldNames)
{
    // The engine has to run, or the read would leave the iteration counts at their defaults.
    Start();
    OlderPhysicsSettings older(MemoryCategory::Default, 0);
    PhysicsManager into(MemoryCategory::Default, 0);
    ASSERT_TRUE(into.queriesReportTriggers);
    ReadThroughLayoutTree(older, into);
    EXPECT_EQ(into.gravity.y, -1.0f);
    EXPECT_FALSE(into.queriesReportTriggers) << "field 9 under its version-1 name";
    EXPECT_EQ(into.bounceThreshold, 7.0f);
    EXPECT_EQ(into.solverIterationCount, 33);
    EXPECT_EQ(into.solverVelocityIterationCount, 44);
    EXPECT_EQ(into.layerCollisionMasks.size(), 32u) << "a matrix the data lack keeps its 32 entries";
    into.AboutToDestroy();
}

TEST_F(PhysicsManagerTest, TheReferencePassVisitsTheDefaultMaterialOnly)
{
    // Notes the ids it is asked about and answers with the id plus 1000. That shows both which
    // references were visited and that the answer was written back: 21 becomes 1021.
    struct Recorder final : ReferenceRemapFunction
    {
        InstanceId Remap(InstanceId id, uint32_t) override
        {
            seen.push_back(id);
            return id + 1000;
        }
        std::vector<InstanceId> seen;
    } remap;
    PhysicsManager manager(MemoryCategory::Default, 0);
    manager.defaultMaterial = 21;
    ReferenceRemapper remapper(0, true);
    remapper.SetFunction(&remap);
    manager.TransferReferences(remapper);
    EXPECT_EQ(remap.seen, (std::vector<InstanceId>{21}));
    EXPECT_EQ(manager.defaultMaterial, 1021);
}

// ---- waking, reset and the scene's re-creation -----------------------------------------------------

TEST_F(PhysicsManagerTest, WakeGivesTheSceneItsSettingsAndResetRestoresTheDefaults)
{
    Start();
    PhysicsManager manager(MemoryCategory::Default, 0);
    // Entered in the table so that the last check can show AboutToDestroy taking it out again.
    SetManager(kPhysicsManagerSlot, &manager);
    // Set on the fields and not through the setters, so the scene first hears of them when
    // WakeAfterLoad passes them on. The friction changed below has to be put back by the same
    // call.
    manager.gravity = Vector3(0, -1, 0);
    manager.bounceThreshold = 9.0f;
    GetDefaultSdkMaterial()->SetStaticFriction(0.9f);
    manager.WakeAfterLoad(0);
    EXPECT_EQ(GetSdkScene()->GetGravity().y, -1.0f);
    EXPECT_EQ(GetSdkScene()->GetBounceThresholdVelocity(), 9.0f);
    EXPECT_EQ(GetDefaultSdkMaterial()->GetStaticFriction(), kUnnamedMaterialFriction);

    manager.SetLayerPairIgnored(1, 2, true);
    manager.solverIterationCount = 40;
    manager.sleepThreshold = 0.5f;
    // Records with null ends are enough, because Reset has to drop them without following their
    // pointers.
    manager.otherTriggerPairs[{nullptr, nullptr}] = TriggerPair{};
    manager.stayPairRemovals.PushBack({nullptr, nullptr});
    manager.Reset();
    EXPECT_EQ(manager.gravity.y, kDefaultGravityY);
    EXPECT_EQ(manager.bounceThreshold, kDefaultBounceThreshold);
    EXPECT_FALSE(manager.IsLayerPairIgnored(1, 2));
    EXPECT_EQ(manager.solverIterationCount, 6);
    EXPECT_EQ(manager.solverVelocityIterationCount, 1);
    EXPECT_TRUE(manager.otherTriggerPairs.empty());
    EXPECT_TRUE(manager.stayPairRemovals.empty());
    EXPECT_EQ(manager.sleepThreshold, 0.5f) << "other fields keep their values";

    manager.AboutToDestroy();
    EXPECT_EQ(GetManager(kPhysicsManagerSlot), nullptr) << "out of the manager table";
}

TEST_F(PhysicsManagerTest, TheSceneIsReplacedOnlyWhenNoActorIsLeft)
{
    Start();
    PhysicsManager manager(MemoryCategory::Default, 0);
    SetManager(kPhysicsManagerSlot, &manager);
    // The running scene does not gain adaptive force from this field; the flag appears in the
    // scene that is made later.
    manager.adaptiveForceOn = true;
    manager.gravity = Vector3(0, -1, 0);
    manager.stayTriggerPairs[{nullptr, nullptr}] = TriggerPair{};

    PhysicsScene* before = GetSdkScene();
    PhysicsActor* floor = before->CreateActor(kPhysicsActorStatic, Vector3());
    // The replacement hangs on this event list, so invoking it by hand makes the attempt.
    GetEventCallbackLists().lists[kScenesUnloadedEventList].Invoke();
    EXPECT_EQ(GetSdkScene(), before) << "a static actor keeps the old scene";
    EXPECT_TRUE(manager.stayTriggerPairs.empty()) << "the trigger pairs go either way";
    EXPECT_EQ(GetSdkScene()->GetFlags() & kPhysicsSceneAdaptiveForce, 0u);

    // With its one actor gone the old scene is empty, and the same event now replaces it. The
    // pointer in before is not used past this point.
    floor->Release();
    GetEventCallbackLists().lists[kScenesUnloadedEventList].Invoke();
    PhysicsScene* after = GetSdkScene();
    ASSERT_NE(after, nullptr);
    EXPECT_EQ(after->GetFlags(), kPhysicsSceneActiveActors | kPhysicsSceneAdaptiveForce |
                                     kPhysicsSceneStablePersistentContacts)
        << "made with the manager's settings";
    EXPECT_EQ(after->GetSimulationEventCallback(), &manager.eventReceiver);
    EXPECT_EQ(after->GetGravity().y, -1.0f) << "the manager was woken";
    EXPECT_EQ(GetSdkPhysics()->GetMaterialCount(), 1u) << "the shared default material is kept";
    manager.AboutToDestroy();
}

} // namespace
