/*
 * Exercises replica ids, tracked-component states, relevance and replicated spawning, first on
 * bare objects, then over a raw loopback peer, then between a server and joined clients in one
 * process. Each fixture derives from the one whose set-up it extends, and objects made through the
 * base fixture are destroyed by its TearDown. The worlds share one global manager slot, so code
 * acting for a peer must first put that peer's manager there with Use() and afterwards put the
 * server's back. A network test changes one world, runs the managers until a condition holds in
 * the others, and then checks positions, ids or log lines.
 */
#include "multiplayer/NetworkReplicator.h"

#include "../network/peer/PeerTestSupport.h"
#include "app/ModuleInterfaces.h"
#include "app/PhysicsModuleRecords.h"
#include "object/Entity.h"
#include "object/ManagerTable.h"
#include "object/MessageRegistry.h"
#include "object/types/TypeRegistry.h"
#include "registration/RegisterAllTypes.h"
#include "resources/objects/ObjectDestruction.h"
#include "scene/transform/Transform.h"
#include "support/LogCapture.h"
#include "support/ObjectBytes.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace
{

double SteadySeconds()
{
    // Going through whole microseconds and then dividing as a double keeps the fraction of a
    // second: 2500000 microseconds become 2.5. The steady clock does not jump when the system time
    // is changed.
    return double(std::chrono::duration_cast<std::chrono::microseconds>(
                      std::chrono::steady_clock::now().time_since_epoch())
                      .count()) /
           1e6;
}

int ErrorLinesWith(const LogCapture& log, const char* text)
{
    int count = 0;
    // The comparison yields a bool that is added as 0 or 1, so a record counts once even if the
    // text occurs in it several times.
    for (const auto& record : log.Records())
        count += record.mode == 1 && record.message.find(text) != std::string::npos;
    return count;
}

void ExpectNear(const Vector3& a, const Vector3& b)
{
    // EXPECT rather than ASSERT, so that one failing component does not hide the other two.
    EXPECT_NEAR(a.x, b.x, 1e-5f);
    EXPECT_NEAR(a.y, b.y, 1e-5f);
    EXPECT_NEAR(a.z, b.z, 1e-5f);
}

// The id byte of a state message after the time stamp (or 0 for another message).
uint8_t StateIdOf(const std::vector<uint8_t>& packet, size_t at = 0)
{
    // The marker is at `at`, the eight time bytes follow at at+1 to at+8, and the message id is at
    // at+9. The size test comes first, so a short packet gives 0 instead of a read past its end.
    // With at = 7, behind a relay header, the id is byte 16.
    return packet.size() > at + 9 && packet[at] == kIdTimestamp ? packet[at + 9] : 0;
}

// Stand-ins of the rigid body and the clip player, whose classes live in the
// physics and animation modules; the replicator knows them by class id.
class StandInBody : public Component
{
    GANNET_CLASS(StandInBody, Component)
    GANNET_TRANSFER_ENTRIES()
public:
    using Component::Component;
};
class StandInClipPlayer : public Component
{
    GANNET_CLASS(StandInClipPlayer, Component)
    GANNET_TRANSFER_ENTRIES()
public:
    using Component::Component;
};

} // namespace

// The unnamed namespace is closed around these two lines, so that the macros expand at global
// scope.
GANNET_DEFINE_TRANSFER_ENTRIES(StandInBody)
GANNET_DEFINE_TRANSFER_ENTRIES(StandInClipPlayer)

namespace
{

// Base of all fixtures here. It builds a fresh object system with one manager, `server`, and keeps
// two ownership lists: `made` for objects and `managers` for managers. What a test creates by
// another route, such as a spawned clone, is in neither list and needs its own clean-up.
class ReplicatorTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The shutdown before the start drops whatever an earlier test in the same process left
        // behind.
        ShutdownObjectSystem();
        InitObjectSystem();
        RegisterAllTypes();
        RegisterClass<StandInBody>({54, "Rigidbody"});
        RegisterClass<StandInClipPlayer>({111, "Animation"});
        GetTypeRegistry()->BuildIdTables();
        InitManagerSlotTypes();
        GetMessageRegistry().Init(GetTypeRegistry(), SceneObject::GetClassTypeInfo(), messages);
        GetTypeRegistry()->CallInitHooks();
        GetTypeRegistry()->CallPostInitHooks();
        GetMessageRegistry().BuildHandlerBits();
        // The class start-up installs the engine's own modules; a test that
        // puts its stand-in in their place gives them back before the clean-up.
        physicsModule = GetPhysicsModule();
        animationModule = GetAnimationSyncModule();
        // Scene ids are handed out only while the world is not running. Tests that expect Scene(1)
        // and Scene(2) for their first two replicators depend on this.
        SetWorldRunning(false);
        server = NewManager();
        // The manager must be in the slot before the first replicator is made, since a replicator
        // joins the lists of whichever manager it finds there.
        Use(server);
    }
    void TearDown() override
    {
        // Reverse order of creation: for an object built by Replicated() the replicator goes
        // first, then the transform, then the entity that held them. The managers follow in the
        // next loop, so the replicators still have lists to leave.
        for (auto it = made.rbegin(); it != made.rend(); ++it)
            DestroySceneObject(*it);
        for (NetworkManager* manager : managers)
            DestroySceneObject(manager);
        SetManager(kNetworkManagerSlot, nullptr);
        SetPhysicsModule(physicsModule);
        SetAnimationSyncModule(animationModule);
        GetTypeRegistry()->CallCleanupHooks();
        GetMessageRegistry().Clear();
        ShutdownObjectSystem();
    }
    // Creates a manager and records it for TearDown but does not put it in the slot; the caller
    // does that with Use(). The first one made is the server, which is why the number of clients
    // is managers.size() - 1.
    NetworkManager* NewManager()
    {
        auto* manager = static_cast<NetworkManager*>(
            CreateObjectOfType(NetworkManager::GetClassTypeInfo(), 0, MemoryCategory::Default, 0));
        manager->SetRealTimeClock(&SteadySeconds);
        managers.push_back(manager);
        return manager;
    }
    // The replicators of one peer's world reach their manager through the slot.
    static void Use(NetworkManager* manager) { SetManager(kNetworkManagerSlot, manager); }
    // The object is destroyed by TearDown. A test that destroys it earlier must take it out of
    // `made` first, or it would be destroyed twice.
    template <class T> T* Make()
    {
        T* object = static_cast<T*>(CreateObjectOfType(T::GetClassTypeInfo(), 0, MemoryCategory::Default, 0));
        made.push_back(object);
        return object;
    }
    // For classes known only by their number. The caller casts the result to the type it needs,
    // and the tests check it for null first.
    SceneObject* MakeOfClass(int32_t classId)
    {
        SceneObject* object = CreateObjectOfType(FindTypeById(classId), 0, MemoryCategory::Default, 0);
        made.push_back(object);
        return object;
    }
    // An active entity with a transform and a replicator tracking it.
    NetworkReplicator* Replicated(Transform** transformOut = nullptr, int32_t mode = kReplicationReliableDelta)
    {
        // The order matters. The transform is attached and the entity active before the replicator
        // arrives, so the replicator wakes up at once and joins a list. Its mode is set before it
        // is attached, so that it joins the right one. Reset comes last, because it picks the
        // entity's transform as the tracked component and needs to find one.
        Entity* entity = Make<Entity>();
        auto* transform = Make<Transform>();
        entity->AddComponent(transform);
        entity->Activate();
        auto* replicator = Make<NetworkReplicator>();
        replicator->SetReplicationMode(mode);
        entity->AddComponent(replicator);
        replicator->Reset();
        if (transformOut)
            *transformOut = transform;
        return replicator;
    }
    // The list is circular with `head` as a sentinel that holds no replicator, so the walk ends
    // when it is back at `head`, and an empty list ends at once. Taking the replicator as a
    // ReplicatorStateSender makes the comparison use the address of that base, which is what the
    // nodes store and which can differ from the address of the whole object.
    static bool InList(ListNode& head, const ReplicatorStateSender& replicator)
    {
        for (ListNode* node = head.next; node != &head; node = node->next)
            if (static_cast<ReplicatorListNode*>(node)->replicator == &replicator)
                return true;
        return false;
    }

    MessageDescriptorList messages;
    NetworkManager* server = nullptr;
    // Includes `server` as its first element. ReplicationTest updates the managers in this order.
    std::vector<NetworkManager*> managers;
    // The modules found in SetUp, held so that TearDown can put them back.
    PhysicsModuleInterface* physicsModule = nullptr;
    AnimationSyncModuleInterface* animationModule = nullptr;
    std::vector<SceneObject*> made;
};

// Behaviour's enabled byte (padded), mode 2, the tracked reference (id 0), scene id 7.
const std::vector<uint8_t> kStoredReplicator = {
    1, 0, 0, 0,                         // m_Enabled
    2, 0, 0, 0,                         // m_ReplicationMode
    0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, // m_TrackedComponent: file id, path id
    7, 0, 0, 0,                         // number
    1, 0, 0, 0,                         // kind (the prefix is not stored)
};

TEST_F(ReplicatorTest, StoredFormHoldsModeTrackedComponentAndIdWithoutItsPrefix)
{
    auto* fresh = Make<NetworkReplicator>();
    EXPECT_EQ(fresh->GetMessageGroup(), 0);
    EXPECT_EQ(fresh->GetReplicationMode(), kReplicationReliableDelta);

    auto* stored = Make<NetworkReplicator>();
    stored->SetReplicationMode(kReplicationUnreliableFull);
    // The prefix 9 is there to be lost: it is written out with the id, yet the object read back
    // below has prefix 0, while number 7 and the scene kind survive.
    stored->replicaId = ReplicaId{9, 7, ReplicaId::kScene};
    EXPECT_EQ(ObjectBytes::Write(*stored), kStoredReplicator);

    auto* native = Make<NetworkReplicator>();
    ASSERT_TRUE(ObjectBytes::Read(*native, kStoredReplicator));
    EXPECT_EQ(native->GetReplicationMode(), kReplicationUnreliableFull);
    EXPECT_EQ(native->GetReplicaId(), (ReplicaId{0, 7, ReplicaId::kScene}));

    std::vector<uint8_t> swapped = kStoredReplicator;
    // Turns the stored bytes into the opposite byte order, one 32-bit word at a time: 2,0,0,0
    // becomes 0,0,0,2. It starts at 4 because the first word is a single byte with padding, which
    // has no order to swap. The reference is all zeros, so the width of its parts does not matter
    // here. The last word of the 28 bytes starts at 24, which the loop condition still admits.
    for (size_t i = 4; i + 4 <= swapped.size(); i += 4)
        std::swap(swapped[i], swapped[i + 3]), std::swap(swapped[i + 1], swapped[i + 2]);
    auto* other = Make<NetworkReplicator>();
    ObjectBytes::ReadSwapped(*other, swapped);
    EXPECT_EQ(other->GetReplicationMode(), kReplicationUnreliableFull);
    EXPECT_EQ(other->GetReplicaId(), (ReplicaId{0, 7, ReplicaId::kScene}));

    auto* byName = Make<NetworkReplicator>();
    ASSERT_TRUE(ObjectBytes::ReadWithLayoutOf(*stored, *byName));
    EXPECT_EQ(byName->GetReplicaId().number, 7);
}

TEST_F(ReplicatorTest, ListsFollowWakeUpActivityModeAndDestruction)
{
    Transform* transform = nullptr;
    NetworkReplicator* synced = Replicated(&transform);
    NetworkReplicator* unsynced = Replicated(nullptr, kReplicationDisabled);
    EXPECT_TRUE(InList(server->GetAllReplicators(), *synced));
    EXPECT_TRUE(InList(server->GetSyncedReplicators(), *synced));
    EXPECT_TRUE(InList(server->GetUnsyncedReplicators(), *unsynced));
    EXPECT_FALSE(InList(server->GetSyncedReplicators(), *unsynced));
    EXPECT_EQ(synced->GetTrackedComponentId(), transform->GetInstanceId()) << "reset tracks the transform";

    unsynced->SetReplicationMode(kReplicationReliableDelta);
    EXPECT_TRUE(InList(server->GetSyncedReplicators(), *unsynced));
    EXPECT_FALSE(InList(server->GetUnsyncedReplicators(), *unsynced));

    // Disabling takes the replicator out of the synced list but not out of the list of all
    // replicators, and enabling brings it back.
    synced->SetEnabled(false);
    EXPECT_FALSE(InList(server->GetSyncedReplicators(), *synced));
    EXPECT_TRUE(InList(server->GetAllReplicators(), *synced));
    synced->SetEnabled(true);
    EXPECT_TRUE(InList(server->GetSyncedReplicators(), *synced));

    // Ownership is taken away from the fixture before the object is destroyed, so that TearDown
    // does not reach it again.
    std::erase(made, static_cast<SceneObject*>(unsynced));
    DestroySceneObject(unsynced);
    int all = 0;
    // Counting the nodes avoids searching for an object that no longer exists. Two replicators
    // were made and one was destroyed, so one node must remain.
    for (ListNode* node = server->GetAllReplicators().next; node != &server->GetAllReplicators(); node = node->next)
        ++all;
    EXPECT_EQ(all, 1) << "the destroyed one left every list";
}

TEST_F(ReplicatorTest, SceneIdsAreNumberedOnlyWhileTheWorldStandsAndDuplicatesRenumbered)
{
    NetworkReplicator* first = Replicated();
    NetworkReplicator* second = Replicated();
    EXPECT_EQ(first->GetReplicaId(), ReplicaId::Scene(1));
    EXPECT_EQ(second->GetReplicaId(), ReplicaId::Scene(2));

    {
        LogCapture log;
        // The field is written directly, past SetReplicaId, to produce a duplicate of the first
        // replicator's id. AssignIdIfNeeded then finds 1 taken and moves this replicator on to 2,
        // the lowest free number.
        second->replicaId = ReplicaId::Scene(1);
        second->AssignIdIfNeeded();
        EXPECT_EQ(second->GetReplicaId(), ReplicaId::Scene(2));
        EXPECT_EQ(log.Records().size(), 1u) << "a taken id is named";
    }

    // With the world running, the same helper leaves the new replicator's id unset.
    SetWorldRunning(true);
    NetworkReplicator* running = Replicated();
    EXPECT_TRUE(running->GetReplicaId().IsUnset());
    SetWorldRunning(false);

    // A wake-up with bit 0 gives scene ids the manager's prefix.
    server->SetSceneIdPrefix(6);
    first->WakeAfterLoad(1);
    EXPECT_EQ(first->GetReplicaId(), (ReplicaId{6, 1, ReplicaId::kScene}));
}

TEST_F(ReplicatorTest, TheOwnerAddressFollowsTheIdsOwnerOnServerAndClient)
{
    ASSERT_EQ(server->StartServer(4, 0, false), 0);
    // A player record written by hand, with no connection behind it. The address is what the
    // replicator must report as the owner of that player's ids.
    PlayerRecord player;
    player.playerId = 1;
    player.slotIndex = server->AllocatePlayerSlot();
    player.address = SystemAddress::FromNet(MakeLoopbackAddress(4321));
    server->GetPlayers().push_back(player);
    ReplicaIdPool& pool = server->GetReplicaIdPoolForEdit();
    // The index is the block number and the value the player who owns it. The ids used below fit
    // blocks of 50: 3 lies in block 0 (player 0, the server), 60 in block 1 (player 1) and 110 in
    // block 2, which is given to player 5 further down.
    pool.blockOwners = {0, 1};

    NetworkReplicator* replicator = Replicated();
    replicator->SetReplicaId(ReplicaId::Allocated(3));
    EXPECT_EQ(replicator->GetOwnerAddress(), server->GetOwnAddress());
    EXPECT_TRUE(replicator->IsInScope(0)) << "every slot relevant";
    // IsInScope takes a slot index, whereas SetPlayerRelevance takes a player id and looks up the
    // slot in the player's record.
    EXPECT_TRUE(replicator->IsInScope(uint32_t(player.slotIndex)));
    // A new id sets only the bits of slots the set did not have yet: a
    // player a script made irrelevant stays so.
    ASSERT_TRUE(replicator->SetPlayerRelevance(1, false));
    replicator->SetReplicaId(ReplicaId::Allocated(60));
    EXPECT_EQ(replicator->GetOwnerAddress(), player.address);
    EXPECT_FALSE(replicator->IsInScope(uint32_t(player.slotIndex)));
    pool.blockOwners = {0, 1, 5};
    replicator->SetReplicaId(ReplicaId::Allocated(110));
    EXPECT_FALSE(replicator->GetOwnerAddress().IsAssigned()) << "player 5 has no record";

    // On a client an id it does not own has the owner 0 (the client's own
    // ids are shown by the replication test).
    server->Disconnect(0, false);
    // The role is set by hand without a connection, and is put back to disconnected at the end,
    // before the manager is destroyed.
    server->SetRole(kRoleClient);
    pool.Reset(50, 100, 0, 1);
    pool.AddOwnBlock(2);
    replicator->SetReplicaId(ReplicaId::Allocated(3));
    EXPECT_EQ(replicator->GetOwnerAddress().binaryAddress, 0u);
    EXPECT_EQ(replicator->GetOwnerAddress().port, 0);
    server->SetRole(kRoleDisconnected);
}

TEST_F(ReplicatorTest, GroupsRelevanceAndInitialStateBits)
{
    NetworkReplicator* replicator = Replicated();
    // Valid groups are 0 to 31, one for each bit of the 32-bit group masks. The rows test both
    // ends and the first value outside each.
    const struct
    {
        int32_t group;
        bool accepted;
    } kGroups[] = {{0, true}, {31, true}, {32, false}, {-1, false}, {1000, false}};
    for (const auto& row : kGroups)
    {
        // Every row starts from group 5, so a refused call has a known value to leave untouched.
        // The log capture opens after this call and so counts only the lines of the row's own
        // call.
        replicator->SetGroup(5);
        LogCapture log;
        EXPECT_EQ(replicator->SetGroup(row.group), row.accepted) << row.group;
        EXPECT_EQ(replicator->GetMessageGroup(), row.accepted ? row.group : 5) << row.group;
        EXPECT_EQ(ErrorLinesWith(log, "group"), row.accepted ? 0 : 1) << row.group;
    }

    // Player 4 exists but keeps the default slot index, and player 9 below does not exist at all.
    // Both are refused, because relevance is stored per slot and neither has one.
    PlayerRecord slotless;
    slotless.playerId = 4;
    PlayerRecord seated;
    seated.playerId = 5;
    seated.slotIndex = 3;
    server->GetPlayers() = {slotless, seated};
    {
        LogCapture log;
        EXPECT_FALSE(replicator->SetPlayerRelevance(9, false));
        EXPECT_FALSE(replicator->SetPlayerRelevance(4, false));
        EXPECT_EQ(ErrorLinesWith(log, "relevance"), 2);
    }
    EXPECT_TRUE(replicator->SetPlayerRelevance(5, false));
    // Clearing the bit of slot 3 grows the set to slots 0 to 3, four bits, although the value
    // written is false. The set of sent initial states further down behaves differently: there a
    // clear bit beyond its end changes nothing.
    EXPECT_EQ(replicator->inScope.m_BitCount, 4u);
    EXPECT_FALSE(replicator->IsInScope(3));
    EXPECT_FALSE(replicator->IsInScope(1)) << "set growth leaves new bits clear";
    EXPECT_TRUE(replicator->SetPlayerRelevance(5, true));
    EXPECT_TRUE(replicator->IsInScope(3));

    replicator->SetInitialStateSentLogged(6, false);
    EXPECT_EQ(replicator->initialStateSent.m_BitCount, 0u) << "a clear bit beyond the set does not grow it";
    replicator->SetInitialStateSentLogged(6, true);
    EXPECT_TRUE(replicator->IsInitialStateSent(6));
    replicator->ResetNetworkState();
    EXPECT_FALSE(replicator->IsInitialStateSent(6));
    // The invented players have no connection, so they are removed before the manager is torn
    // down.
    server->GetPlayers().clear();
}

// Records the body states the replicator hands over, and answers one.
struct RecordingPhysics final : PhysicsModuleInterface
{
    void GetBodyState(PhysicsBody* body, BodyState& out) override
    {
        asked = body;
        out = answer;
    }
    void SetBodyState(PhysicsBody* body, const BodyState& state) override
    {
        given = body;
        set = state;
    }
    // `answer` is what a sender reads as the body's state, and `set` is what a receiver last
    // wrote. Comparing the two shows that a state passed through the message unharmed.
    BodyState answer;
    BodyState set;
    PhysicsBody* asked = nullptr;
    PhysicsBody* given = nullptr;
};

// Handed to and from the replicator as raw memory, so the layout is part of the contract. The
// written-out padding puts `weight` at offset 4 and `time` at 8, 12 bytes in all.
struct AnimationRecord
{
    uint8_t enabled;
    uint8_t padding[3];
    float weight;
    float time;
};

struct RecordingAnimation final : AnimationSyncModuleInterface
{
    int32_t GetStateCount(SceneObject*) override { return int32_t(states.size()); }
    void GetStateSnapshots(SceneObject*, void* out, int32_t count) override
    {
        // `count` must not exceed the number GetStateCount returned, or this would read past the
        // end of `states`.
        std::memcpy(out, states.data(), size_t(count) * sizeof(AnimationRecord));
    }
    void SetStateSnapshots(SceneObject*, const void* in, int32_t count) override
    {
        // The records are copied out, because the input buffer belongs to the caller and need not
        // outlive the call.
        applied.assign(static_cast<const AnimationRecord*>(in), static_cast<const AnimationRecord*>(in) + count);
    }
    std::vector<AnimationRecord> states;
    std::vector<AnimationRecord> applied;
};

// One sender and one receiver are switched together from kind to kind: transform, rigid body,
// animation, and lastly a component that cannot be replicated. No network is involved; the lambda
// hands the bytes over itself.
TEST_F(ReplicatorTest, EachTrackedKindGoesThroughAFullStateAndBack)
{
    Transform* from = nullptr;
    Transform* to = nullptr;
    NetworkReplicator* sender = Replicated(&from);
    NetworkReplicator* receiver = Replicated(&to);
    // Round trip: the message the sender writes, read by the receiver after the id.
    auto roundTrip = [&](bool expectedResult) {
        BitStream message;
        NetworkReplicator::StateBytes state;
        // The null third argument means there is no earlier state to compare with, so every value
        // is written.
        EXPECT_EQ(sender->SerializeState(message, &state, nullptr, kIdStateFull), expectedResult);
        BitStream read(message.GetData(), message.GetBytesUsed());
        uint8_t stamp = 0, id = 0;
        uint64_t time = 0;
        ReplicaId replicaId;
        // The reads follow the wire order: marker, time, message id, replica id. The && chain
        // stops at the first one that fails. This must succeed even when serializing returned
        // false, since the header is in the message by then.
        EXPECT_TRUE(read.Read(stamp) && read.Read(time) && read.Read(id) && replicaId.Read(read));
        EXPECT_EQ(stamp, kIdTimestamp);
        EXPECT_EQ(id, kIdStateFull);
        EXPECT_EQ(replicaId, sender->GetReplicaId());
        // The receiver is called directly and not looked up by id, so it does not matter that it
        // holds a different id from the sender. ReceiveState expects the stream to stand right
        // after the replica id.
        receiver->ReceiveState(read, id, RemoteCallInfo{});
        return state;
    };

    // 0.6 and 0.8 make a quaternion of length 1 (0.36 + 0.64), so normalizing it on the way would
    // not alter the expected values.
    from->SetLocalPose(Vector3(1, 2, 3), Quaternion(0, 0.6f, 0, 0.8f), Vector3(2, 2, 2));
    EXPECT_EQ(roundTrip(true).size(), 40u) << "three vectors and a quaternion";
    ExpectNear(to->GetLocalPosition(), Vector3(1, 2, 3));
    EXPECT_NEAR(to->GetLocalRotation().y, 0.6f, 1e-5f);
    ExpectNear(to->GetLocalScale(), Vector3(2, 2, 2));

    RecordingPhysics physics;
    physics.answer.position = Vector3(4, 5, 6);
    physics.answer.linearVelocity = Vector3(0, -1, 0);
    physics.answer.angularVelocity = Vector3(0, 0, 3);
    SceneObject* body = MakeOfClass(54);
    ASSERT_NE(body, nullptr);
    sender->SetTrackedComponent(static_cast<Component*>(body));
    receiver->SetTrackedComponent(static_cast<Component*>(body));
    BitStream unsent;
    EXPECT_FALSE(sender->SerializeState(unsent, nullptr, nullptr, kIdStateFull)) << "no physics module";
    SetPhysicsModule(&physics);
    roundTrip(true);
    // The module receives the component's own address as an opaque body pointer.
    EXPECT_EQ(physics.given, reinterpret_cast<PhysicsBody*>(body));
    ExpectNear(physics.set.position, Vector3(4, 5, 6));
    ExpectNear(physics.set.linearVelocity, Vector3(0, -1, 0));
    ExpectNear(physics.set.angularVelocity, Vector3(0, 0, 3));

    SceneObject* player = MakeOfClass(111);
    ASSERT_NE(player, nullptr);
    sender->SetTrackedComponent(static_cast<Component*>(player));
    receiver->SetTrackedComponent(static_cast<Component*>(player));
    // Without an animation module that supplies states there is nothing to write, so serializing
    // reports false.
    roundTrip(false);
    RecordingAnimation animation;
    // The two records differ in every field, so mixing them up would show. Their floats are exact
    // in binary, which allows the comparisons below to use EXPECT_EQ.
    animation.states = {{1, {}, 0.5f, 2.0f}, {0, {}, 0.25f, 7.0f}};
    SetAnimationSyncModule(&animation);
    roundTrip(true);
    ASSERT_EQ(animation.applied.size(), 2u);
    EXPECT_EQ(animation.applied[0].enabled, 1);
    EXPECT_EQ(animation.applied[0].weight, 0.5f);
    EXPECT_EQ(animation.applied[1].enabled, 0);
    EXPECT_EQ(animation.applied[1].time, 7.0f);

    // A kind without a serializer: an error line on every pass.
    sender->SetTrackedComponent(receiver);
    receiver->SetTrackedComponent(sender);
    LogCapture log;
    roundTrip(false);
    roundTrip(false);
    EXPECT_EQ(ErrorLinesWith(log, "cannot be replicated"), 4) << "written and read, twice";
}

TEST_F(ReplicatorTest, ADeltaBeforeTheFullStateIsDroppedAndAFullStateRestartsTheChain)
{
    Transform* from = nullptr;
    Transform* to = nullptr;
    NetworkReplicator* sender = Replicated(&from);
    NetworkReplicator* receiver = Replicated(&to);
    // Builds a message without delivering it. `previous` is handed to the serializer only for a
    // delta, and afterwards takes the state just written, so that the next delta builds on it.
    auto message = [&](uint8_t id, NetworkReplicator::StateBytes& previous) {
        auto stream = std::make_unique<BitStream>();
        NetworkReplicator::StateBytes state;
        sender->SerializeState(*stream, &state, id == kIdStateDelta ? &previous : nullptr, id);
        previous = state;
        return stream;
    };
    auto deliver = [&](BitStream& stream) {
        BitStream read(stream.GetData(), stream.GetBytesUsed());
        // 80 bits are the ten bytes before the replica id: marker, eight bytes of time and the
        // message id. The message id is therefore taken from byte 9 of the raw data.
        read.IgnoreBits(80);
        ReplicaId id;
        uint8_t messageId = stream.GetData()[9];
        // A failed ASSERT leaves only this lambda; the test body goes on.
        ASSERT_TRUE(id.Read(read));
        receiver->ReceiveState(read, messageId, RemoteCallInfo{});
    };
    NetworkReplicator::StateBytes last;
    // Both messages are made before either is delivered, so that they can arrive in the wrong
    // order. The full state holds x = 1 and the delta the change to x = 2.
    from->SetLocalPosition(Vector3(1, 0, 0));
    auto full = message(kIdStateFull, last);
    from->SetLocalPosition(Vector3(2, 0, 0));
    auto delta = message(kIdStateDelta, last);
    {
        LogCapture log;
        deliver(*delta);
        EXPECT_EQ(ErrorLinesWith(log, "before its full state"), 1);
        // The early delta must leave the receiver at its starting position and not apply part of
        // itself.
        ExpectNear(to->GetLocalPosition(), Vector3(0, 0, 0));
    }
    deliver(*full);
    ExpectNear(to->GetLocalPosition(), Vector3(1, 0, 0));
    // The same bytes that were dropped above are accepted now that the full state they build on
    // has arrived.
    deliver(*delta);
    ExpectNear(to->GetLocalPosition(), Vector3(2, 0, 0));
    // The receiver keeps the bytes of the last state, equal to what the sender kept. The next
    // delta relies on the two being identical.
    EXPECT_EQ(receiver->GetLastReceivedState(), last);
}

// A server manager with a raw peer as its one player: what the replicator
// sends arrives there as it went out.
class ReplicatorSendTest : public ReplicatorTest
{
protected:
    void SetUp() override
    {
        ReplicatorTest::SetUp();
        ASSERT_EQ(server->StartServer(4, 0, false), 0);
        // The test does not fix a port of its own, so the one in use is read back from the
        // server's peer.
        const uint16_t port = server->GetPeer().GetInternalAddress().port;
        ASSERT_TRUE(remote.peer.Startup(2, 1, 0));
        ASSERT_TRUE(remote.peer.Connect("127.0.0.1", port, nullptr, 0, 12, 100));
        // The manager's own peer must see the connection before anything is sent.
        ASSERT_TRUE(PumpUntil({&remote}, [&] {
            DrainServer();
            return remote.Count(kIdConnectionAccepted) == 1 && server->GetPeer().IsConnected(RemoteAddress());
        }));
        // This fixture does not run the manager's Update, and DrainServer throws the connection
        // packets away, so the player record has to be written by hand. Its address must be the
        // remote peer's, because that is where states for player 1 are sent.
        PlayerRecord player;
        player.playerId = 1;
        player.slotIndex = server->AllocatePlayerSlot();
        player.address = RemoteAddress();
        server->GetPlayers().push_back(player);
        // Drops the packets left over from connecting, so that the tests see only state messages.
        remote.packets.clear();
    }
    void TearDown() override
    {
        // The remote peer stops first, while the server it is connected to still exists.
        remote.peer.Shutdown(0);
        ReplicatorTest::TearDown();
    }
    SystemAddress RemoteAddress() const { return remote.Address(); }
    void DrainServer()
    {
        // Each packet goes back to the peer that allocated it. Nothing is interpreted on the way.
        while (Packet* packet = server->GetPeer().ReceiveIgnoreRemoteCalls())
            server->GetPeer().DeallocatePacket(packet);
    }
    // One pass; then the packets the remote got within a moment.
    std::vector<std::vector<uint8_t>> Pass(NetworkReplicator* replicator, size_t expected)
    {
        remote.packets.clear();
        // The pass is started directly and not by the manager's timed update, so one call is
        // exactly one pass.
        replicator->SendStateToAll();
        PumpUntil({&remote}, [&] { return remote.packets.size() >= expected; }, expected ? 10.0 : 0.3);
        return remote.packets;
    }
    TestPeer remote;
};

TEST_F(ReplicatorSendTest, ANewPlayerGetsAFullStateThenDeltasOnlyWhenSomethingChanged)
{
    Transform* transform = nullptr;
    NetworkReplicator* replicator = Replicated(&transform);
    replicator->SetReplicaId(ReplicaId::Scene(1));
    auto packets = Pass(replicator, 1);
    // ASSERT, because the next line indexes the first packet.
    ASSERT_EQ(packets.size(), 1u);
    EXPECT_EQ(StateIdOf(packets[0]), kIdStateFull);
    EXPECT_TRUE(Pass(replicator, 0).empty()) << "nothing changed";
    transform->SetLocalPosition(Vector3(0, 3, 0));
    packets = Pass(replicator, 1);
    ASSERT_EQ(packets.size(), 1u);
    EXPECT_EQ(StateIdOf(packets[0]), kIdStateDelta);

    // Relevance cleared: nothing at all.
    ASSERT_TRUE(replicator->SetPlayerRelevance(1, false));
    // The position changes while the player is not relevant, so the state does differ from the one
    // last sent. An empty result can then only come from the relevance bit.
    transform->SetLocalPosition(Vector3(0, 4, 0));
    EXPECT_TRUE(Pass(replicator, 0).empty());

    // After a reset of the network state the player starts with a full state again.
    ASSERT_TRUE(replicator->SetPlayerRelevance(1, true));
    // Clears the mark that this player has had its initial state, so the next pass treats it like
    // a new one and sends everything again.
    replicator->ResetNetworkState();
    packets = Pass(replicator, 1);
    ASSERT_EQ(packets.size(), 1u);
    EXPECT_EQ(StateIdOf(packets[0]), kIdStateFull);
}

TEST_F(ReplicatorSendTest, UnreliableFullSendsEveryValueEveryPass)
{
    NetworkReplicator* replicator = Replicated(nullptr, kReplicationUnreliableFull);
    replicator->SetReplicaId(ReplicaId::Scene(1));
    // at() throws if no packet came, where an index would read from an empty vector. The first
    // message has the full-state id in this mode too.
    ASSERT_EQ(StateIdOf(Pass(replicator, 1).at(0)), kIdStateFull);
    for (int pass = 0; pass < 3; ++pass)
    {
        auto packets = Pass(replicator, 1);
        ASSERT_EQ(packets.size(), 1u);
        // The object has not moved between passes, yet a message comes each time. Later messages
        // use the delta id even though they hold all values.
        EXPECT_EQ(StateIdOf(packets[0]), kIdStateDelta);
        // Plain values: id, time, 127, a 16-bit scene id, then 40 bytes of values.
        EXPECT_EQ(packets[0].size(), 1u + 8 + 1 + 2 + 40);
    }
}

TEST_F(ReplicatorSendTest, SendGroupsOwnerAndRelayDecideWhereTheStateGoes)
{
    NetworkReplicator* replicator = Replicated();
    replicator->SetReplicaId(ReplicaId::Scene(1));
    replicator->SetGroup(3);
    // The arguments are the player id and the group. Only this pair is switched off, and it is
    // switched on again below so that the remaining checks are not affected by it.
    server->SetGroupSentTo(1, 3, false);
    EXPECT_TRUE(Pass(replicator, 0).empty()) << "the player's send groups lack 3";
    server->SetGroupSentTo(1, 3, true);

    // The owner gets nothing of its own object.
    ReplicaIdPool& pool = server->GetReplicaIdPoolForEdit();
    pool.blockOwners = {0, 1};
    // Id 55 lies in block 1, which the line above gives to player 1, so the remote peer becomes
    // the owner and is left out as a target.
    replicator->SetReplicaId(ReplicaId::Allocated(55));
    ASSERT_EQ(replicator->GetOwnerAddress(), RemoteAddress());
    EXPECT_TRUE(Pass(replicator, 0).empty());

    // A player through the relay: 134, its address and the message, to the relay.
    replicator->SetReplicaId(ReplicaId::Scene(1));
    // With a scene id the server owns the object again. The player now gets an address at which
    // nothing listens, and the remote peer takes the part of the relay, so a packet that arrives
    // there must have gone by way of the relay.
    PlayerRecord& player = server->GetPlayers()[0];
    const SystemAddress relayed = SystemAddress::FromNet(MakeLoopbackAddress(7777));
    player.address = relayed;
    player.viaRelay = 1;
    server->SetRelayAddress(RemoteAddress());
    auto packets = Pass(replicator, 1);
    ASSERT_EQ(packets.size(), 1u);
    // The relay header is seven bytes, one for the id and six for the address, and the wrapped
    // state message starts at offset 7.
    ASSERT_GT(packets[0].size(), 7u);
    EXPECT_EQ(packets[0][0], kIdRelayToClient);
    BitStream read(packets[0].data(), uint32_t(packets[0].size()));
    read.IgnoreBits(8);
    SystemAddress named;
    ASSERT_TRUE(read.Read(named));
    EXPECT_EQ(named, relayed);
    EXPECT_EQ(StateIdOf(packets[0], 7), kIdStateFull);
}

// A server and two clients joined on loopback (one behind loss and
// reordering), each with its own world's copy of two objects.
class ReplicationTest : public ReplicatorTest
{
protected:
    bool Run(const std::function<bool()>& done, double seconds = 20.0)
    {
        // Updates each manager in turn with that manager in the slot, then puts the server back
        // before asking `done`. Conditions, and the code after Run, therefore start in the
        // server's world. A condition that stays false turns the call into a plain wait of the
        // given length.
        return PumpUntil({}, [&] {
            for (NetworkManager* manager : managers)
            {
                Use(manager);
                manager->Update();
            }
            Use(server);
            return done();
        }, seconds);
    }
    NetworkManager* Join(bool impaired, const std::function<void(NetworkManager*)>& prepare = {})
    {
        // `prepare` runs before the client connects, so that its prefabs are in place when the
        // server sends the spawns it has kept.
        NetworkManager* client = NewManager();
        if (prepare)
            prepare(client);
        if (impaired)
        {
            // A fifth of the datagrams is lost and a fifth reordered, with delays of up to 5 ms.
            // The fixed seed makes the random choices repeatable.
            impairment.lossRate = 0.2;
            impairment.reorderRate = 0.2;
            impairment.maxDelayMs = 5;
            impairment.seed = 11;
            // The callback cannot capture, so the fixture comes in through the void pointer. The
            // wrapper is owned by `impaired`, which holds just one: a second impaired client in
            // the same test would destroy the socket the first is using.
            client->GetPeer().SetDatagramSocketWrapper(
                [](DatagramSocket* inner, void* self) -> DatagramSocket* {
                    auto& test = *static_cast<ReplicationTest*>(self);
                    test.impaired = std::make_unique<ImpairedSocket>(inner, test.impairment);
                    return test.impaired.get();
                },
                this);
        }
        const uint16_t port = server->GetPeer().GetInternalAddress().port;
        EXPECT_EQ(client->Connect(String("127.0.0.1"), port, 0, String()), 0);
        // Waits until both sides agree: the client has its role and its connection, and the server
        // counts every client so far. For the second client managers.size() is 3, so two players
        // are expected.
        EXPECT_TRUE(Run([&] {
            return client->GetRole() == kRoleClient && server->GetPlayerCount() == int32_t(managers.size() - 1) &&
                   client->GetPeer().IsConnected(client->GetServerAddress());
        }));
        return client;
    }
    // The object in one world: the replicator with its id, tracking the transform.
    Transform* Object(NetworkManager* world, const ReplicaId& id, NetworkReplicator** replicatorOut = nullptr)
    {
        // Both the joining of lists and the working out of the owner go through the slot, so the
        // world is switched before the replicator is made and switched back only after its id is
        // set.
        Use(world);
        Transform* transform = nullptr;
        NetworkReplicator* replicator = Replicated(&transform);
        replicator->SetReplicaId(id);
        if (replicatorOut)
            *replicatorOut = replicator;
        Use(server);
        return transform;
    }
    // Returns a bool instead of reporting a failure, because it is polled until the state has
    // arrived.
    static bool At(Transform* transform, const Vector3& where)
    {
        const Vector3 p = transform->GetLocalPosition();
        return std::fabs(p.x - where.x) < 1e-4f && std::fabs(p.y - where.y) < 1e-4f && std::fabs(p.z - where.z) < 1e-4f;
    }
    void TearDown() override
    {
        // All peers stop before any object is destroyed, and before the fixture's own members go,
        // among them the impaired socket one of the peers may be using.
        for (NetworkManager* manager : managers)
            manager->GetPeer().Shutdown(0);
        ReplicatorTest::TearDown();
    }
    Impairment impairment;
    std::unique_ptr<ImpairedSocket> impaired;
};

TEST_F(ReplicationTest, StatesFlowFromEachOwnerToTheOthersAndNeverBack)
{
    server->SetReplicationRate(60);
    ASSERT_EQ(server->StartServer(4, 0, false), 0);
    NetworkManager* first = Join(false);
    NetworkManager* second = Join(true);

    // Scene id 1 is the server's.
    Transform* onServer = Object(server, ReplicaId::Scene(1));
    NetworkReplicator* firstCopy = nullptr;
    Transform* onFirst = Object(first, ReplicaId::Scene(1), &firstCopy);
    Transform* onSecond = Object(second, ReplicaId::Scene(1));
    onServer->SetLocalPosition(Vector3(1, 2, 3));
    ASSERT_TRUE(Run([&] { return At(onFirst, Vector3(1, 2, 3)) && At(onSecond, Vector3(1, 2, 3)); }));
    // The first position reaches the clients as part of a full state; this second change tests the
    // states that follow it.
    onServer->SetLocalPosition(Vector3(4, 5, 6));
    ASSERT_TRUE(Run([&] { return At(onFirst, Vector3(4, 5, 6)) && At(onSecond, Vector3(4, 5, 6)); }));
    EXPECT_TRUE(firstCopy->HasInitialStateReceived());

    // A client's copy of the server's object sends nothing...
    onFirst->SetLocalPosition(Vector3(9, 9, 9));
    // Waits a fixed 0.3 seconds, since there is no event to wait for when nothing should arrive.
    Run([] { return false; }, 0.3);
    EXPECT_TRUE(At(onServer, Vector3(4, 5, 6)));
    // ...and a state it forces out is refused by the server: it is not the owner.
    {
        LogCapture log;
        Use(first);
        // Calling SendState directly goes round the owner check of the normal pass, so the message
        // does reach the server and its check on receipt is what refuses it.
        firstCopy->SendState(first->GetServerAddress(), false);
        Use(server);
        ASSERT_TRUE(Run([&] { return ErrorLinesWith(log, "does not own it") == 1; }));
        EXPECT_TRUE(At(onServer, Vector3(4, 5, 6)));
    }

    // An object of the first client's own block reaches the server and the other client.
    Use(first);
    // This is a copy of the pool. Taking an id from it tells which one the client would use next
    // without changing the client's own pool.
    ReplicaIdPool taken = first->GetReplicaIdPool();
    const ReplicaId own = taken.TakeId();
    Use(server);
    Transform* mine = Object(first, own);
    Transform* mineOnServer = Object(server, own);
    Transform* mineOnSecond = Object(second, own);
    mine->SetLocalPosition(Vector3(-1, 0, 1));
    // The clients are connected only to the server, so the second one can get this state only if
    // the server passes it on.
    ASSERT_TRUE(Run([&] { return At(mineOnServer, Vector3(-1, 0, 1)) && At(mineOnSecond, Vector3(-1, 0, 1)); }));
}

// Replicated spawning: every world holds its own copy of one prefab (a ship
// with a replicator and a turret child with another) under one GUID.
class SpawnTest : public ReplicationTest
{
protected:
    // The same GUID in every world. It is how a spawn call names the prefab, since instance ids
    // belong to one world only.
    static constexpr AssetGuid kShipGuid{{1, 2, 3, 4}};
    // The prefab is an asset, active by itself but out of the scene: its
    // replicators join no list; its clones are active.
    Entity* Asset()
    {
        Entity* entity = Make<Entity>();
        entity->SetPersistent(true);
        entity->Activate();
        return entity;
    }
    Entity* Prefab(NetworkManager* world)
    {
        Use(world);
        Entity* ship = Asset();
        ship->SetName("Ship");
        ship->AddComponent(Make<Transform>());
        auto* shipReplicator = Make<NetworkReplicator>();
        ship->AddComponent(shipReplicator);
        Entity* turret = Asset();
        turret->SetName("Turret");
        auto* turretTransform = Make<Transform>();
        turret->AddComponent(turretTransform);
        // The child hangs below the ship through its transform, so cloning the ship brings the
        // turret along. Both entities have the transform at component index 0 and the replicator
        // at index 1, which later tests rely on.
        turretTransform->SetParent(static_cast<Transform*>(ship->GetTransform()));
        turret->AddComponent(Make<NetworkReplicator>());
        world->GetPrefabByGuidForEdit()[kShipGuid] = ship->GetInstanceId();
        world->AfterRead();
        // A spawn starts from the prefab copy of the manager's own world, so each copy is kept
        // under its manager.
        prefabs[world] = ship;
        Use(server);
        return ship;
    }
    // The object of an id in one world, or null.
    static Entity* Spawned(NetworkManager* world, const ReplicaId& id)
    {
        // Both lists are searched, so that an object whose replication is disabled is found as
        // well. The prefab's own replicators are in neither and cannot be mistaken for a clone.
        for (ListNode* head : {&world->GetSyncedReplicators(), &world->GetUnsyncedReplicators()})
            for (ListNode* node = head->next; node != head; node = node->next)
            {
                // ReplicatorStateSender and Component are separate bases of the same object. Going
                // from one to the other needs the dynamic_cast, which a static_cast cannot
                // replace.
                ReplicatorStateSender* replicator = static_cast<ReplicatorListNode*>(node)->replicator;
                if (replicator->GetReplicaId() == id)
                    return dynamic_cast<Component*>(replicator)->GetEntity();
            }
        return nullptr;
    }
    void TearDown() override
    {
        // The clones are not in the made list: they go first, world by world.
        for (NetworkManager* world : managers)
        {
            Use(world);
            // The roots are collected first and destroyed afterwards, because destroying a
            // replicator unlinks its node from the list being walked. Instance ids are kept
            // instead of pointers.
            std::vector<InstanceId> roots;
            for (ListNode* head : {&world->GetSyncedReplicators(), &world->GetUnsyncedReplicators()})
                for (ListNode* node = head->next; node != head; node = node->next)
                {
                    Entity* entity =
                        dynamic_cast<Component*>(static_cast<ReplicatorListNode*>(node)->replicator)->GetEntity();
                    Transform* transform = static_cast<Transform*>(entity->GetTransform());
                    // The replicators of ship and turret both lead up to the ship, which the
                    // search in `roots` then takes once. Roots found in `made` are left to the
                    // base fixture.
                    while (transform->GetParent())
                        transform = transform->GetParent();
                    Entity* root = transform->GetEntity();
                    if (std::find(made.begin(), made.end(), root) == made.end() &&
                        std::find(roots.begin(), roots.end(), root->GetInstanceId()) == roots.end())
                        roots.push_back(root->GetInstanceId());
                }
            for (InstanceId root : roots)
                DestroyEntityHierarchy(static_cast<Entity*>(ObjectRef::Get(root)));
        }
        Use(server);
        ReplicationTest::TearDown();
    }
    std::map<NetworkManager*, Entity*> prefabs;
};

TEST_F(SpawnTest, ASpawnReachesEveryPeerAndLateJoinersWithTheSameIdsInHierarchyOrder)
{
    ASSERT_EQ(server->StartServer(4, 0, false), 0);
    Prefab(server);
    NetworkManager* first = Join(false, [&](NetworkManager* client) { Prefab(client); });
    NetworkManager* second = Join(true, [&](NetworkManager* client) { Prefab(client); });

    Use(first);
    SceneObject* copy = first->SpawnReplicated(prefabs[first], Vector3(5, 0, 0), Quaternion::Identity(), 0);
    Use(server);
    ASSERT_NE(copy, nullptr);
    ASSERT_TRUE(copy->IsDerivedFrom(Entity::GetClassTypeInfo()));
    // The first client's ids start at 50, after the server's block. The ship comes before its
    // child, hence 50 for the ship and 51 for the turret.
    const ReplicaId shipId = ReplicaId::Allocated(50);
    const ReplicaId turretId = ReplicaId::Allocated(51);
    // The spawning client has its own copy as soon as the call returns, before any packet has
    // travelled.
    EXPECT_EQ(Spawned(first, shipId), copy);
    // It is enough to wait for the ship, because one spawn call makes the whole hierarchy and the
    // turret must then be there too.
    ASSERT_TRUE(Run([&] { return Spawned(server, shipId) && Spawned(second, shipId); }));
    for (NetworkManager* world : {server, first, second})
    {
        Entity* ship = Spawned(world, shipId);
        Entity* turret = Spawned(world, turretId);
        ASSERT_NE(turret, nullptr);
        EXPECT_EQ(static_cast<Transform*>(turret->GetTransform())->GetParent(), ship->GetTransform())
            << "ids in hierarchy order";
        ExpectNear(static_cast<Transform*>(ship->GetTransform())->GetLocalPosition(), Vector3(5, 0, 0));
    }

    // A second spawn, by the server, of the prefab's turret component: the
    // copy is the cloned component.
    Component* turretReplicator = prefabs[server]->GetComponentAtIndex(1);
    // Index 1 on the ship entity is its NetworkReplicator, after the transform at 0. Given a
    // component, the spawn returns the matching component of the clone and not the entity.
    SceneObject* component = server->SpawnReplicated(turretReplicator, Vector3(0, 1, 0), Quaternion::Identity(), 0);
    ASSERT_NE(component, nullptr);
    ASSERT_TRUE(component->IsDerivedFrom(NetworkReplicator::GetClassTypeInfo()));
    const ReplicaId serverShip = static_cast<NetworkReplicator*>(component)->GetReplicaId();
    EXPECT_EQ(server->GetReplicaIdOwner(serverShip), 0);
    // One kept call for each spawn. These are what a late joiner receives.
    EXPECT_EQ(server->GetBufferedCalls().size(), 2u);

    // A player who joins later gets both spawns, with the same ids.
    NetworkManager* late = Join(false, [&](NetworkManager* client) { Prefab(client); });
    ASSERT_TRUE(Run([&] { return Spawned(late, turretId) && Spawned(late, serverShip); }));
    EXPECT_NE(Spawned(second, serverShip), nullptr);
}

TEST_F(SpawnTest, RefusedSpawnsLogOneLineAndMakeNothing)
{
    Entity* prefab = Prefab(server);
    LogCapture log;
    EXPECT_EQ(server->SpawnReplicated(prefab, Vector3(), Quaternion::Identity(), 0), nullptr) << "no role";
    ASSERT_EQ(server->StartServer(4, 0, false), 0);
    // A component that was never attached to an entity.
    auto* loose = Make<NetworkReplicator>();
    EXPECT_EQ(server->SpawnReplicated(loose, Vector3(), Quaternion::Identity(), 0), nullptr) << "no entity";
    EXPECT_EQ(server->SpawnReplicated(nullptr, Vector3(), Quaternion::Identity(), 0), nullptr);
    // This entity is complete and active, but no GUID leads to it, so there would be no way to
    // name it to other peers.
    Transform* unregistered = nullptr;
    Replicated(&unregistered);
    EXPECT_EQ(server->SpawnReplicated(unregistered->GetEntity(), Vector3(), Quaternion::Identity(), 0), nullptr);
    EXPECT_EQ(ErrorLinesWith(log, ""), 4);

    // Calls that name what this peer lacks: an unknown GUID, a component
    // beyond the prefab's, an id count beyond the bits left.
    auto call = [](AssetGuid guid, uint8_t index, int32_t count, int32_t idsWritten) {
        // Writes a spawn call by hand: a number, four GUID words, a component index, seven floats,
        // the id count and the ids. The floats are a zero position and the identity rotation,
        // whose last element, i = 6, is the 1. Count and ids written are separate parameters, so
        // that a call can announce more ids than it carries.
        auto data = std::make_unique<BitStream>();
        data->Write(int32_t(0));
        for (uint32_t word : guid.data)
            data->Write(word);
        data->Write(index);
        for (int i = 0; i < 7; ++i)
            data->Write(i == 6 ? 1.0f : 0.0f);
        data->Write(count);
        for (int32_t i = 0; i < idsWritten; ++i)
            ReplicaId::Allocated(60 + i).Write(*data);
        return data;
    };
    const struct
    {
        AssetGuid guid;
        uint8_t index;
        int32_t count;
        int32_t written;
        const char* line;
    } kCalls[] = {
        {AssetGuid{{9, 9, 9, 9}}, 255, 0, 0, "No prefab"},
        {kShipGuid, 3, 0, 0, "beyond"},
        {kShipGuid, 255, 1 << 30, 1, "cannot be read"},
        {kShipGuid, 255, -1, 0, "cannot be read"},
    };
    for (const auto& row : kCalls)
    {
        LogCapture rowLog;
        auto data = call(row.guid, row.index, row.count, row.written);
        // The length is passed in bits, so the reader knows exactly where the call ends.
        EXPECT_EQ(server->SpawnFromStream(data->GetData(), data->GetBitsUsed(), server->GetOwnAddress(), 0), nullptr)
            << row.line;
        EXPECT_EQ(ErrorLinesWith(rowLog, row.line), 1) << row.line;
    }

    // One id for two replicators: a line, and the first keeps its id.
    {
        LogCapture rowLog;
        // One id for a prefab with two replicators. The clone is made all the same, and the ship,
        // first in hierarchy order, gets id 60.
        auto data = call(kShipGuid, 255, 1, 1);
        EXPECT_NE(server->SpawnFromStream(data->GetData(), data->GetBitsUsed(), server->GetOwnAddress(), 0), nullptr);
        EXPECT_EQ(ErrorLinesWith(rowLog, "carries 1 replica ids for 2"), 1);
        EXPECT_NE(Spawned(server, ReplicaId::Allocated(60)), nullptr);
    }
}

TEST_F(SpawnTest, TheServerTakesSpawnsOnlyInAcceptedGroupsAndWithTheSendersOwnIds)
{
    ASSERT_EQ(server->StartServer(4, 0, false), 0);
    Prefab(server);
    NetworkManager* first = Join(false, [&](NetworkManager* client) { Prefab(client); });
    NetworkManager* second = Join(false, [&](NetworkManager* client) { Prefab(client); });

    server->SetGroupReceivedFrom(1, 5, false);
    Use(first);
    // The client's own copy is made although the server will not accept the group; the refusal
    // takes effect only at the server.
    ASSERT_NE(first->SpawnReplicated(prefabs[first], Vector3(), Quaternion::Identity(), 5), nullptr);
    Use(server);
    // A fixed wait, as the expected result is that nothing arrives.
    Run([] { return false; }, 0.5);
    EXPECT_EQ(Spawned(server, ReplicaId::Allocated(50)), nullptr);
    EXPECT_EQ(Spawned(second, ReplicaId::Allocated(50)), nullptr) << "not forwarded";
    EXPECT_TRUE(server->GetBufferedCalls().empty()) << "not kept";

    // A spawn with ids of the second player's block is refused by the server.
    LogCapture log;
    BitStream data;
    data.Write(int32_t(0));
    for (uint32_t word : kShipGuid.data)
        data.Write(word);
    data.Write(uint8_t(255));
    for (int i = 0; i < 7; ++i)
        data.Write(i == 6 ? 1.0f : 0.0f);
    data.Write(int32_t(2));
    ReplicaId::Allocated(150).Write(data);
    ReplicaId::Allocated(151).Write(data);
    Use(first);
    // The call is sent directly, because SpawnReplicated would take ids from the first client's
    // own block and the check on foreign ids would not be reached.
    first->SendEngineCall(NetworkManager::kSpawnCallName, 6, data, ReplicaId::Allocated(150), 0);
    Use(server);
    ASSERT_TRUE(Run([&] { return ErrorLinesWith(log, "not its own") == 1; }));
    EXPECT_EQ(Spawned(server, ReplicaId::Allocated(150)), nullptr);
    EXPECT_TRUE(server->GetBufferedCalls().empty());
}

TEST_F(SpawnTest, ObjectsAreDestroyedOnlyByTheirOwners)
{
    ASSERT_EQ(server->StartServer(4, 0, false), 0);
    Prefab(server);
    NetworkManager* first = Join(false, [&](NetworkManager* client) { Prefab(client); });
    NetworkManager* second = Join(false, [&](NetworkManager* client) { Prefab(client); });
    Use(first);
    ASSERT_NE(first->SpawnReplicated(prefabs[first], Vector3(), Quaternion::Identity(), 0), nullptr);
    Use(server);
    // The server's first allocated id is 1, and the first client's is 50.
    const ReplicaId serverShip = ReplicaId::Allocated(1);
    ASSERT_NE(server->SpawnReplicated(prefabs[server], Vector3(), Quaternion::Identity(), 0), nullptr);
    ASSERT_TRUE(Run([&] { return Spawned(second, ReplicaId::Allocated(50)) && Spawned(first, serverShip); }));

    // The first client may not destroy the server's ship: refused here and at the server.
    {
        LogCapture log;
        Use(first);
        EXPECT_FALSE(first->DestroyByReplicaId(serverShip));
        EXPECT_NE(Spawned(first, serverShip), nullptr) << "kept locally too";
        BitStream forged;
        serverShip.Write(forged);
        // DestroyByReplicaId stopped at the client's own check, so the call is sent by hand to
        // reach the check at the server.
        first->SendEngineCall(NetworkManager::kDestroyCallName, 0, forged, serverShip, 0);
        first->DestroyObjectsOfPlayer(0);
        Use(server);
        ASSERT_TRUE(Run([&] { return ErrorLinesWith(log, "may not destroy") == 1; }));
        EXPECT_NE(Spawned(server, serverShip), nullptr);
        EXPECT_EQ(ErrorLinesWith(log, "only its own objects"), 1);
    }

    // Its own ship goes everywhere.
    Use(first);
    EXPECT_TRUE(first->DestroyByReplicaId(ReplicaId::Allocated(50)));
    // The client's copy is gone at once; the others follow when the call reaches them.
    EXPECT_EQ(Spawned(first, ReplicaId::Allocated(50)), nullptr);
    Use(server);
    ASSERT_TRUE(Run([&] { return !Spawned(server, ReplicaId::Allocated(50)) && !Spawned(second, ReplicaId::Allocated(50)); }));

    // The server destroys every object of one player, in both lists.
    Use(first);
    ASSERT_NE(first->SpawnReplicated(prefabs[first], Vector3(), Quaternion::Identity(), 0), nullptr);
    Use(server);
    // The ids of the destroyed ship are not used again, so the new ship and turret get 52 and 53.
    ASSERT_TRUE(Run([&] { return Spawned(server, ReplicaId::Allocated(52)) && Spawned(second, ReplicaId::Allocated(53)); }));
    Entity* turret = Spawned(server, ReplicaId::Allocated(53));
    // Disabling moves the turret's replicator to the unsynced list on the server, so that the
    // player's objects are spread over both lists.
    static_cast<NetworkReplicator*>(turret->GetComponentAtIndex(1))->SetReplicationMode(kReplicationDisabled);
    server->DestroyObjectsOfPlayer(1);
    EXPECT_EQ(Spawned(server, ReplicaId::Allocated(52)), nullptr);
    EXPECT_EQ(Spawned(server, ReplicaId::Allocated(53)), nullptr);
    EXPECT_NE(Spawned(server, serverShip), nullptr);
    ASSERT_TRUE(Run([&] { return !Spawned(second, ReplicaId::Allocated(52)) && !Spawned(first, ReplicaId::Allocated(52)); }));

    LogCapture log;
    EXPECT_FALSE(server->DestroyByReplicaId(ReplicaId::Allocated(999)));
    EXPECT_EQ(ErrorLinesWith(log, ""), 1);
}

TEST_F(SpawnTest, KeptCallsAreDroppedByMatchAndAClientDropsOnlyItsOwn)
{
    ASSERT_EQ(server->StartServer(4, 0, false), 0);
    NetworkManager* first = Join(false);
    BitStream data;
    data.Write(int32_t(1));
    // Each call has a name, a player, a replica id and a group. The four are chosen so that every
    // filter below picks out a different one: C is the only call in group 3 and D the only one of
    // player 2.
    server->BufferCall("A", 0, ReplicaId::Allocated(1), 0, data);
    server->BufferCall("B", 1, ReplicaId::Allocated(50), 0, data);
    server->BufferCall("C", 1, ReplicaId::Allocated(51), 3, data);
    server->BufferCall("D", 2, ReplicaId::Allocated(100), 0, data);
    // Joins the names in the order they are kept, so one comparison checks both which calls remain
    // and their order.
    auto names = [&] {
        std::string text;
        for (const BufferedCall& call : server->GetBufferedCalls())
            text += call.name.c_str();
        return text;
    };
    // From a client: another player's calls are not its to drop; -1 means its own.
    LogCapture log;
    Use(first);
    first->DropBufferedCalls(2, ReplicaId{}, ~0u);
    Use(server);
    ASSERT_TRUE(Run([&] { return ErrorLinesWith(log, "may not drop") == 1; }));
    EXPECT_EQ(names(), "ABCD");
    Use(first);
    // The mask selects groups by bit, here only group 3. Player 1 also owns B, but that is in
    // group 0 and stays.
    first->DropBufferedCalls(-1, ReplicaId{}, 1u << 3);
    Use(server);
    ASSERT_TRUE(Run([&] { return names() == "ABD"; }));

    // The filters must all match. Player 1 still has B, but its id is 50, and the call with id 51
    // went in the step before.
    server->DropBufferedCalls(1, ReplicaId::Allocated(51), ~0u);
    EXPECT_EQ(names(), "ABD") << "no call of that id";
    // On the server -1 stands for any player, so the id alone decides and B goes. In the last call
    // the unset id matches any id as well, which empties the list.
    server->DropBufferedCalls(-1, ReplicaId::Allocated(50), ~0u);
    EXPECT_EQ(names(), "AD");
    server->DropBufferedCalls(-1, ReplicaId{}, ~0u);
    EXPECT_EQ(names(), "");
}

} // namespace
