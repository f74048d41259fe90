/*
 * Tests entities and their components: slot searches, messages, activation through the parent
 * chain, repair of damaged component lists, and stored forms old and new. EntityTest registers two
 * message handlers on ProbeComponent before the handler bits are built, and those handlers append
 * to one static list that is emptied for each test. Expected complaints are checked by the line
 * numbers of captured log records, so their order and count matter but not their text. The repair
 * tests fill slots through ReadSlots or AddComponentRaw and then run CheckConsistency. The
 * serialization tests go through Write to get bytes, whose length is often compared exactly, and
 * read them back. Several tests hand objects between the entity and the fixture, so who destroys
 * an object can change midway.
 */
#include "EntityTestSupport.h"
#include "support/LogCapture.h"

#include "object/ClassIdLists.h"
#include "object/ObjectSweep.h"
#include "object/serialize/ByteArrayBlockSource.h"
#include "object/serialize/ObjectStore.h"

#include <gtest/gtest.h>

#include <functional>
#include <set>

namespace
{

// Gives the line number of each captured record in the order it was logged. Tests compare the
// result with the k...Line constants, so one extra or misplaced message fails them.
std::vector<int> Lines()
{
    std::vector<int> lines;
    for (const LogCapture::Record& r : LogCapture::Records())
        lines.push_back(r.line);
    return lines;
}

// Written by the two handlers below, which have no test object to store into. It outlives a single
// test, which is why SetUp empties it.
std::vector<std::string> s_Received;
// The message value carries the removed component as a pointer, hence the reinterpret_cast. The
// receiver can be cast to Component because the handler is registered for ProbeComponent. The
// recorded text names both sides, so a test can tell who was told about whom.
void RecordRemoved(SceneObject* receiver, int32_t, MessageData* data)
{
    s_Received.push_back(std::string(static_cast<Component*>(receiver)->GetTypeName()) + " sees " +
                         reinterpret_cast<Component*>(data->value)->GetTypeName());
}
void RecordLayer(SceneObject*, int32_t, MessageData*)
{
    s_Received.push_back("layer or tag");
}

class EntityTest : public EntityFixture
{
protected:
    // False because SetUp still has handlers to register after the base SetUp has run; it calls
    // BuildBits itself once they are in.
    bool BuildBitsAtSetUp() const override { return false; }
    void SetUp() override
    {
        EntityFixture::SetUp();
        s_Received.clear();
        GetMessageRegistry().RegisterHandler(ProbeComponent::GetClassTypeInfo(), kComponentRemovedMessage,
                                             RecordRemoved, Component::GetClassTypeInfo());
        GetMessageRegistry().RegisterHandler(ProbeComponent::GetClassTypeInfo(), kLayerOrTagChangedMessage,
                                             RecordLayer, nullptr);
        // Has to come after both registrations, since the bits are built from the handlers known
        // at that moment.
        BuildBits();
    }
};

// ---- components -----------------------------------------------------------------------------------

TEST_F(EntityTest, ComponentSearchesScanTheSlotsInOrder)
{
    // The derived component goes in before the plain one, so the slots are transform, derived,
    // probe. That order makes the is-a search stop at slot 1 while the exact search has to go on
    // to slot 2.
    Entity* entity = MakeEntity("e");
    auto* derived = Make<DerivedProbeComponent>();
    auto* probe = Make<ProbeComponent>();
    entity->AddComponent(derived);
    entity->AddComponent(probe);
    EXPECT_EQ(entity->GetComponent(ProbeComponent::GetClassTypeInfo()), derived) << "the first that is-a";
    EXPECT_EQ(entity->GetComponentExact(ProbeComponent::GetClassTypeInfo()), probe);
    EXPECT_EQ(entity->GetComponentExact(Component::GetClassTypeInfo()), nullptr);
    // Counting includes derived classes: the base id matches slots 1 and 2, the derived id only
    // slot 1, and 999 matches nothing.
    EXPECT_EQ(entity->CountComponentsOfClass(kProbeComponentId), 2);
    EXPECT_EQ(entity->CountComponentsOfClass(kDerivedProbeComponentId), 1);
    EXPECT_EQ(entity->CountComponentsOfClass(999), 0);
    EXPECT_EQ(entity->IndexOfComponent(probe), 2);
    EXPECT_EQ(entity->GetTransform(), entity->GetComponentAtIndex(0));

    // List 7 is filled and list 8 is not. The lists do not belong to the entity, so they are
    // cleared at the end to keep them from reaching later tests.
    const int32_t ids[] = {kBehaviourClassId, kDerivedProbeComponentId};
    SetClassIdList(7, ids, 2);
    EXPECT_EQ(entity->GetComponentOfClasses(7), derived);
    EXPECT_EQ(entity->GetComponentOfClasses(8), nullptr) << "an empty list";
    ClearClassIdLists();
}

// An add copies the entity's visibility flags to the component, merges the component's message
// mask into the entity, and then wakes the component with a mode that depends on the entity's
// activity: 0 while inactive, 8 while active.
TEST_F(EntityTest, AddComponentWritesSlotOwnerVisibilityAndMaskThenWakes)
{
    Entity* entity = MakeEntity("e");
    // Set before the add, because it is the add that passes the 5 on to the component.
    entity->SetVisibilityFlags(5);
    auto* inactive = Make<ProbeComponent>();
    // With only the transform present the entity's mask has no bits of its own to add, so after
    // the add both sides read exactly 0x30.
    inactive->mask = 0x30;
    entity->AddComponent(inactive);
    EXPECT_EQ(entity->GetSlot(1).classIndex, ProbeComponent::GetClassTypeInfo()->classIndex);
    EXPECT_EQ(inactive->GetEntity(), entity);
    EXPECT_EQ(inactive->GetVisibilityFlags(), 5u);
    EXPECT_EQ(entity->GetMessageMask(), 0x30u);
    EXPECT_EQ(inactive->entityMask, 0x30u);
    EXPECT_EQ(inactive->wakeModes, std::vector<int32_t>{0}) << "the entity is not active";

    entity->Activate();
    auto* active = Make<ProbeComponent>();
    entity->AddComponent(active);
    EXPECT_EQ(active->wakeModes, std::vector<int32_t>{8});
}

// A component has no name of its own. With an owner, reading and setting the name go to the
// entity; without one, the type name is returned and the index is 0.
TEST_F(EntityTest, ComponentNameAndIndexFollowTheEntity)
{
    auto* loose = MakeLoose<ProbeComponent>();
    EXPECT_STREQ(loose->GetName(), "ProbeComponent");
    EXPECT_EQ(loose->GetIndexInEntity(), 0);
    loose->SetName("ignored");

    Entity* entity = MakeEntity("owner");
    auto* probe = Make<ProbeComponent>();
    entity->AddComponent(probe);
    EXPECT_STREQ(probe->GetName(), "owner");
    probe->SetName("renamed");
    EXPECT_STREQ(entity->GetName(), "renamed");
    EXPECT_EQ(probe->GetIndexInEntity(), 1);

    // SetEntity writes only the owner pointer and leaves the entity's slots alone. The index query
    // then finds no slot for the component, logs once and appends it: slots 0 and 1 are taken, so
    // it lands in 2.
    loose->SetEntity(entity);
    LogCapture log;
    EXPECT_EQ(loose->GetIndexInEntity(), 2) << "a missing slot is appended";
    EXPECT_EQ(Lines(), std::vector<int>{kComponentNotInEntityLine});
    EXPECT_EQ(entity->GetComponentAtIndex(2), loose);
    // The entity lists the loose component now, so it is taken off the fixture's own list;
    // otherwise the same object would be cleaned up from two places.
    m_Objects.clear();
}

// The slots are transform, stays, leaves, so index 2 is the derived component. Exactly one record
// is expected: the component that remains is told, the one that leaves is not.
TEST_F(EntityTest, RemovingAComponentTellsTheOthers)
{
    Entity* entity = MakeEntity("e");
    auto* stays = Make<ProbeComponent>();
    auto* leaves = Make<DerivedProbeComponent>();
    entity->AddComponent(stays);
    entity->AddComponent(leaves);
    entity->RemoveComponentAtIndex(2);
    // Removal detaches the component but does not destroy it, and no entity lists it any more, so
    // the fixture takes it over.
    m_Objects.push_back(leaves);
    EXPECT_EQ(leaves->GetEntity(), nullptr);
    EXPECT_EQ(s_Received, std::vector<std::string>{"ProbeComponent sees DerivedProbeComponent"});
    EXPECT_EQ(entity->GetComponentCount(), 2u);
}

TEST_F(EntityTest, LayerAndTagChangesAreSentAndOutOfRangeLayersRefused)
{
    Entity* entity = MakeEntity("e");
    entity->AddComponent(Make<ProbeComponent>());
    LogCapture log;
    // Layers run from 0 to 31, so 32 is the first value refused. The old layer stays, no message
    // is sent and one line is logged.
    entity->SetLayer(32);
    EXPECT_EQ(entity->GetLayer(), 0u);
    EXPECT_TRUE(s_Received.empty());
    EXPECT_EQ(Lines(), std::vector<int>{kLayerOutOfRangeLine});
    // The highest valid layer. This change and the tag change below send one message each, which
    // gives the count of 2.
    entity->SetLayer(31);
    entity->SetTag(3);
    EXPECT_EQ(entity->GetLayer(), 31u);
    EXPECT_EQ(s_Received.size(), 2u);
}

TEST_F(EntityTest, WillHandleMessageAsksTheRegistry)
{
    Entity* entity = MakeEntity("e");
    EXPECT_FALSE(entity->WillHandleMessage(kLayerOrTagChangedMessage));
    entity->AddComponent(Make<ProbeComponent>());
    EXPECT_TRUE(entity->WillHandleMessage(kLayerOrTagChangedMessage));
    // A descriptor that has no message id. Sending it first shows that the send returns normally
    // and does not make the message count as handled.
    MessageDescriptor unknown{"unknown", 0, kNoMessageId, nullptr, 0};
    MessageData data;
    entity->SendMessage(unknown, data);
    EXPECT_FALSE(entity->WillHandleMessage(unknown));
}

// The answer depends on the classes in the slots: with only the transform it is false, and adding
// one ProbeComponent turns it true for both registered messages.
TEST_F(EntityTest, HasHandlerForAsksOnlyTheClassBits)
{
    Entity* entity = MakeEntity("e");
    EXPECT_FALSE(entity->HasHandlerFor(kLayerOrTagChangedMessage)) << "the transform has no handler";
    entity->AddComponent(Make<ProbeComponent>());
    EXPECT_TRUE(entity->HasHandlerFor(kLayerOrTagChangedMessage));
    EXPECT_TRUE(entity->HasHandlerFor(kComponentRemovedMessage));
    MessageDescriptor unknown{"unknown", 0, kNoMessageId, nullptr, 0};
    EXPECT_FALSE(entity->HasHandlerFor(unknown));
    // The two lists lie side by side in one array, so the pointer to the first can be stepped to
    // reach the second.
    EXPECT_EQ(GetActiveEntityLists(), GetActiveEntityList(0));
    EXPECT_EQ(GetActiveEntityLists() + 1, GetActiveEntityList(1));
}

TEST_F(EntityTest, DirtyMarksReachTheComponentsOnce)
{
    Entity* entity = MakeEntity("e");
    auto* probe = Make<ProbeComponent>();
    entity->AddComponent(probe);
    ObjectMarkingTable table;
    // Both components need an entry in the table beforehand, with a mark of 0 meaning not yet
    // dirty.
    table.marks[entity->GetComponentAtIndex(0)->GetInstanceId()] = 0;
    table.marks[probe->GetInstanceId()] = 0;
    entity->MarkTransformDirty(&table);
    EXPECT_EQ(table.walkQueue.size(), 1u);
    // Covers the transform as well, but that one already carries the dirty bit and is not queued
    // again. The queue therefore grows from 1 to 2 rather than to 3, and the new entry is the
    // probe.
    entity->MarkComponentsDirty(&table);
    ASSERT_EQ(table.walkQueue.size(), 2u);
    EXPECT_EQ(table.walkQueue[1], probe->GetInstanceId());
    EXPECT_EQ(table.marks[probe->GetInstanceId()], kMarkingEntryDirtyBit);
}

// ---- activation -----------------------------------------------------------------------------------

TEST_F(EntityTest, ActivationFollowsTheParentAndWakesChildrenFirstPerBucket)
{
    Entity* parent = MakeEntity("parent");
    Entity* child = MakeEntity("child");
    Parent(parent, child);
    auto* parentProbe = Make<ProbeComponent>();
    auto* childProbe = Make<ProbeComponent>();
    parentProbe->label = "parent";
    childProbe->label = "child";
    parent->AddComponent(parentProbe);
    child->AddComponent(childProbe);

    // Under an inactive parent this sets only the child's own flag. The child becomes effectively
    // active later, when the parent is activated.
    child->Activate();
    EXPECT_TRUE(child->GetActiveSelf());
    EXPECT_FALSE(child->IsEffectivelyActive()) << "the parent is inactive";
    // Drops the events of the setup above, so that the comparison below sees only what the
    // parent's activation causes.
    ProbeEvents().clear();
    parent->Activate();
    EXPECT_TRUE(child->IsEffectivelyActive());
    EXPECT_EQ(ProbeEvents(), (std::vector<std::string>{"wake child", "wake parent"}));
    EXPECT_EQ(childProbe->wakeModes.back(), 8);

    ProbeEvents().clear();
    parent->Activate();
    EXPECT_TRUE(ProbeEvents().empty()) << "an active entity is left alone";

    // The mode given here travels down the hierarchy: the child's component receives the same 3 as
    // the parent's.
    parent->Deactivate(3);
    EXPECT_FALSE(child->IsEffectivelyActive());
    EXPECT_EQ(childProbe->deactivateModes, std::vector<int32_t>{3});
    // The parent is already inactive, so no component hears of mode 5 and the recorded modes still
    // hold just the 3.
    parent->Deactivate(5);
    EXPECT_EQ(parentProbe->deactivateModes, std::vector<int32_t>{3})
        << "an inactive entity only clears activeSelf";
    EXPECT_FALSE(parent->GetActiveSelf());
}

// A persistent entity keeps its own active flag but does not count as effectively active. The
// cached and the uncached query must agree on that.
TEST_F(EntityTest, PersistentEntitiesAreNeverActive)
{
    Entity* entity = MakeEntity("stored");
    entity->SetPersistent(true);
    entity->Activate();
    EXPECT_TRUE(entity->GetActiveSelf());
    EXPECT_FALSE(entity->IsEffectivelyActive());
    EXPECT_FALSE(entity->IsEffectivelyActiveUncached());
    entity->SetPersistent(false);
}

TEST_F(EntityTest, PassesInsideAPassAndActivationWhileDestroyedAreRefused)
{
    Entity* entity = MakeEntity("e");
    auto* probe = Make<ProbeComponent>();
    // Calls back into the entity while its deactivation pass is still running. The inner Activate
    // sets activeSelf and only then is refused, so the entity ends up inactive with the flag true,
    // which the last checks rely on.
    probe->onDeactivate = [](ProbeComponent* self) { self->GetEntity()->Activate(); };
    entity->AddComponent(probe);
    entity->Activate();
    LogCapture log;
    entity->Deactivate(0);
    EXPECT_EQ(Lines(), std::vector<int>{kActivationPassRefusedLine});
    EXPECT_FALSE(entity->IsEffectivelyActive());

    // Starts a fresh set of records; without it the line logged by the refused pass would still be
    // in the next comparison.
    LogCapture again;
    // Puts the entity into the being-destroyed state and gives each probe its removal notice. From
    // here on Activate is refused with a log line and the state stays as it is.
    entity->NotifyComponentsRemoved();
    EXPECT_EQ(probe->removedNotices, 1);
    entity->Activate();
    EXPECT_EQ(Lines(), std::vector<int>{kActivateWhileDestroyedLine});
    EXPECT_TRUE(entity->GetActiveSelf()) << "set by the refused inner Activate";
    EXPECT_EQ(entity->GetActivationState(), kBeingDestroyed);
}

// An active entity sits in one of two lists: 0 for those with a tag, 1 for tag 0. Changing the tag
// while active moves it between them, and deactivating takes it out.
TEST_F(EntityTest, ActiveListsFollowTagAndActivity)
{
    Entity* entity = MakeEntity("e");
    entity->SetTag(4);
    EXPECT_FALSE(entity->IsInActiveList());
    entity->Activate();
    ListNode* tagged = GetActiveEntityList(0);
    ListNode* untagged = GetActiveEntityList(1);
    ASSERT_TRUE(tagged && untagged);
    EXPECT_EQ(static_cast<ActiveEntityNode*>(tagged->next)->entity, entity);
    entity->SetTag(0);
    EXPECT_TRUE(tagged->IsEmptyList());
    EXPECT_EQ(static_cast<ActiveEntityNode*>(untagged->next)->entity, entity);
    entity->Deactivate(0);
    EXPECT_TRUE(untagged->IsEmptyList());
}

TEST_F(EntityTest, ParentCyclesInDamagedDataEndTheWalks)
{
    Entity* a = MakeEntity("a");
    Entity* b = MakeEntity("b");
    Parent(a, b);
    // Both are activated while the tree is still sound, so their cached state is already true when
    // the loop is closed.
    a->Activate();
    b->Activate();
    Parent(b, a); // a loop, as only damaged data could hold
    EXPECT_EQ(TransformOf(a)->GetParentTransform(), TransformOf(b));
    // The uncached query climbs the parents looking for a root. Here it goes from a to b and back
    // to a, so it has to give up and answer false, although the cached state is still true.
    EXPECT_FALSE(a->IsEffectivelyActiveUncached()) << "no root is ever reached";
    LogCapture log;
    a->RefreshActiveState();
    EXPECT_EQ(Lines(), std::vector<int>{kActivationPassRefusedLine}) << "the pass meets a again and stops";
    EXPECT_TRUE(a->IsEffectivelyActive());
    LogCapture again;
    // The downward walk that sets the flags meets the same loop. What matters is that it returns
    // and logs something; the exact lines are left open.
    a->SetSubtreeActiveSelf(true);
    EXPECT_FALSE(LogCapture::Records().empty());
}

// ---- repair ---------------------------------------------------------------------------------------

// Reads an entity's component list from references given as instance ids (the
// stored form without the object store), the other fields empty.
void ReadSlots(Entity* entity, const std::vector<InstanceId>& ids, uint32_t flags = 0)
{
    DynamicArray<uint8_t> bytes(MemoryCategory::Default);
    {
        // The inner scope ends the writer and its cache before the bytes are read back below.
        ByteArrayBlockCache cache(bytes);
        BinaryWriter writer;
        writer.Init(&cache);
        // The list is a 4-byte count followed by 12 bytes for each reference: the 4-byte id and an
        // 8-byte value, written as 0 here. Two ids thus take 28 bytes.
        writer.WriteScalar(uint32_t(ids.size()));
        for (InstanceId id : ids)
        {
            writer.WriteScalar(id);
            writer.WriteScalar(int64_t(0));
        }
        // The remaining fields in stored order: layer, name length, tag, active flag. They must
        // match what the entity's own transfer reads, or later fields would shift. The active flag
        // is 1, so a read entity has activeSelf set.
        writer.WriteScalar(uint32_t(0));
        writer.WriteScalar(uint32_t(0));
        writer.WriteScalar(uint16_t(0));
        writer.WriteScalar(uint8_t(1));
        writer.Finish();
    }
    ByteArrayBlockSource source(bytes);
    BinaryReader reader(flags);
    reader.Init(&source, 0, bytes.size());
    entity->TransferRead(reader);
    reader.End();
}

TEST_F(EntityTest, ReadingDropsReferencesToObjectsThatAreNotComponents)
{
    Entity* entity = MakeEntity("e", false);
    auto* texture = MakeLoose<ProbeTexture>();
    auto* probe = Make<ProbeComponent>();
    probe->SetEntity(entity);
    LogCapture log;
    // The texture and the entity itself are live objects but not components, so each is dropped
    // with its own log line. The probe in the middle survives and moves from slot 1 to slot 0. Its
    // class index comes from the live object, as the stored reference holds only an id.
    ReadSlots(entity, {texture->GetInstanceId(), probe->GetInstanceId(), entity->GetInstanceId()});
    EXPECT_EQ(Lines(), (std::vector<int>{kWrongClassReferenceLine, kWrongClassReferenceLine}));
    ASSERT_EQ(entity->GetComponentCount(), 1u);
    EXPECT_EQ(entity->GetComponentAtIndex(0), probe);
    EXPECT_EQ(entity->GetSlot(0).classIndex, ProbeComponent::GetClassTypeInfo()->classIndex);
    EXPECT_TRUE(entity->GetActiveSelf());
}

TEST_F(EntityTest, ConsistencyCheckRepairsAListReadFromAFile)
{
    Entity* entity = MakeEntity("e", false);
    Entity* other = MakeEntity("other", false);
    auto* transform = Make<Transform>();
    auto* adopted = Make<ProbeComponent>();
    auto* foreign = MakeLoose<ProbeComponent>();
    // The transform is given its rightful owner and the foreign probe a different one, while the
    // adopted probe is left without any. These three states lead the check to keep, drop and adopt
    // respectively.
    transform->SetEntity(entity);
    foreign->SetEntity(other);
    ReadSlots(entity, {adopted->GetInstanceId(), transform->GetInstanceId(), adopted->GetInstanceId(),
                       foreign->GetInstanceId(), 0});
    // An object with an id that nothing can give.
    SceneObject* gone = CreateObjectOfType(ProbeComponent::GetClassTypeInfo(), 1000, MemoryCategory::Default,
                                           kCreateUnregisteredWithId);
    // Appended after the five slots read above, so the list is: adopted, transform, adopted again,
    // foreign, null, gone. Each defect occurs once.
    entity->AddComponentRaw(static_cast<Component*>(gone));
    ASSERT_EQ(entity->GetComponentCount(), 6u);

    LogCapture log;
    entity->CheckConsistency();
    // The messages do not follow slot order: the unavailable component sits in the last slot but
    // is reported second. Changing the order of the repair steps changes this list.
    EXPECT_EQ(Lines(), (std::vector<int>{kDuplicateComponentLine, kUnavailableComponentLine,
                                         kAdoptedComponentLine, kForeignComponentLine, kNullComponentLine}));
    ASSERT_EQ(entity->GetComponentCount(), 2u);
    EXPECT_EQ(entity->GetComponentAtIndex(0), transform) << "the transform moves to slot 0";
    EXPECT_EQ(entity->GetComponentAtIndex(1), adopted);
    EXPECT_EQ(adopted->GetEntity(), entity);
    // The check drops the foreign component from this list and overwrites its visibility flags,
    // but leaves its owner pointer alone.
    EXPECT_EQ(foreign->GetVisibilityFlags(), kForeignComponentVisibility);
    EXPECT_EQ(foreign->GetEntity(), other);
    // Its claimed owner does not list it either: its own wake after the load drops that owner.
    foreign->WakeAfterLoad(3);
    EXPECT_EQ(foreign->GetEntity(), nullptr);
    // The object was created unregistered, so cleanup by id cannot find it and its memory is
    // released by hand.
    ReleaseObjectMemory(gone);
}

TEST_F(EntityTest, AStoredOwnerThatDoesNotListItsComponentIsDroppedOnWake)
{
    Entity* owner = MakeEntity("owner", false);
    Entity* claimed = MakeEntity("claimed", false);
    auto* listed = Make<ProbeComponent>();
    // The raw add writes both the slot and the owner, so this component and its entity agree,
    // unlike the stray one below, which only names an owner.
    owner->AddComponentRaw(listed);
    auto* stray = MakeLoose<ProbeComponent>();
    stray->SetEntity(claimed);
    LogCapture log;
    listed->WakeAfterLoad(3);
    stray->WakeAfterLoad(0);
    EXPECT_TRUE(Lines().empty()) << "a listed component, and wakes that are not file loads, keep the owner";
    EXPECT_EQ(stray->GetEntity(), claimed);
    // Mode 3 is the wake after a file load and the only one here that checks the owner's list. The
    // same object kept its owner under mode 0 just above.
    stray->WakeAfterLoad(3);
    EXPECT_EQ(Lines(), std::vector<int>{kOwnerDoesNotListComponentLine});
    EXPECT_EQ(stray->GetEntity(), nullptr) << "destroying that entity first would leave it dangling";
    EXPECT_EQ(listed->GetEntity(), owner);
}

TEST_F(EntityTest, DestroyingAnEntityClearsTheOwnerOfTheComponentsItStillLists)
{
    // Unloading a file or shutting down destroys objects one by one, entities before what they own.
    Entity* entity = Make<Entity>();
    // Listed without any transform. Destroying the entity must leave this component alive but with
    // a null owner, so that its own destruction later does not follow a pointer to freed memory.
    auto* component = Make<ProbeComponent>();
    entity->AddComponentRaw(component);
    // Kept because the object is looked up by id after it is destroyed, when the pointer can no
    // longer be used.
    const InstanceId componentId = component->GetInstanceId();
    DestroySceneObject(entity);
    ASSERT_EQ(FindLiveObject(componentId), component);
    EXPECT_EQ(component->GetEntity(), nullptr);
    LogCapture log;
    DestroyObjectWithChecks(component, false);
    EXPECT_EQ(FindLiveObject(componentId), nullptr);
}

TEST_F(EntityTest, DestroyingAComponentFirstTakesItOutOfItsEntity)
{
    Entity* entity = MakeEntity("e", false);
    auto* first = Make<ProbeComponent>();
    auto* second = Make<ProbeComponent>();
    entity->AddComponentRaw(first);
    entity->AddComponentRaw(second);
    // Destroying a component directly also removes its slot, so the later one moves from 1 to 0.
    DestroySceneObject(first);
    ASSERT_EQ(entity->GetComponentCount(), 1u) << "no freed component stays listed";
    EXPECT_EQ(entity->GetComponentAtIndex(0), second);
}

TEST_F(EntityTest, ShuttingDownDestroysEveryRegisteredObject)
{
    // Left registered on purpose, the way a loaded file's objects are: the object system owns them.
    Entity* entity = Make<Entity>();
    auto* component = Make<ProbeComponent>();
    entity->AddComponentRaw(component);
    auto* texture = Make<ProbeTexture>();
    // The ids are collected before the shutdown, since the objects cannot be asked for them
    // afterwards.
    const std::vector<InstanceId> expected{entity->GetInstanceId(), component->GetInstanceId(),
                                           texture->GetInstanceId()};
    // Static so that the hook, a lambda without captures, can reach it. It is cleared right after
    // because it keeps its content when the test is run again in the same process.
    static std::vector<InstanceId> destroyed;
    destroyed.clear();
    SetObjectDestroyedHook([](InstanceId id) { destroyed.push_back(id); });
    ShutdownObjectSystem();
    SetObjectDestroyedHook(nullptr);
    ASSERT_EQ(destroyed.size(), 3u);
    EXPECT_EQ(destroyed[0], expected[0]) << "the entity goes before what it owns";
    // Compared as sets: only the entity's place at the front is required, while the component and
    // the texture may go in either order.
    EXPECT_EQ(std::set<InstanceId>(destroyed.begin(), destroyed.end()),
              std::set<InstanceId>(expected.begin(), expected.end()));
    // Brings the object system back up for the fixture's teardown and the tests that follow.
    InitObjectSystem();
}

// One row of the transform repair table. The classes are created in the given order behind a probe
// that is already in slot 0, and count includes that probe. For a persistent row keptClass and
// keptY are not looked at.
struct TransformCase
{
    const char* name;
    std::vector<int32_t> classes;
    bool persistent;
    int32_t keptClass;
    int32_t count;
    std::vector<int> lines;
    // Of the kept transform's local position: the first has y 2, the others 8.
    float keptY;
};

class TransformRepairTest : public EntityTest, public ::testing::WithParamInterface<TransformCase>
{
};

TEST_P(TransformRepairTest, OneTransformInSlotZero)
{
    const TransformCase& c = GetParam();
    Entity* entity = MakeEntity("e", false);
    // Takes slot 0 first, so a transform that is kept has to be moved there by the repair.
    entity->AddComponentRaw(Make<ProbeComponent>());
    Transform* first = nullptr;
    for (int32_t id : c.classes)
    {
        auto* t =
            static_cast<Transform*>(CreateObjectOfType(FindTypeById(id), 0, MemoryCategory::Default, 0));
        // Only the first transform gets y 2; later ones get y 8. The y that survives therefore
        // shows whose position was kept.
        t->SetLocalPositionNoNotify(first ? Vector3(7, 8, 9) : Vector3(1, 2, 3));
        if (!first)
            first = t;
        entity->AddComponentRaw(t);
    }
    // Persistent only for the duration of the check, as that is the step whose behaviour depends
    // on it.
    entity->SetPersistent(c.persistent);
    LogCapture log;
    entity->CheckConsistency();
    entity->SetPersistent(false);
    EXPECT_EQ(Lines(), c.lines);
    EXPECT_EQ(int32_t(entity->GetComponentCount()), c.count);
    // The list was left as it was, so slot 0 can still hold the probe and the cast to Transform
    // below would be wrong.
    if (c.persistent)
        return;
    auto* kept = static_cast<Transform*>(entity->GetComponentAtIndex(0));
    EXPECT_EQ(kept->GetTypeInfo()->persistentClassId, c.keptClass);
    EXPECT_EQ(kept->GetLocalPosition().y, c.keptY);
    if (c.keptClass == kAnchoredTransformClassId)
    {
        EXPECT_EQ(static_cast<AnchoredTransform*>(kept)->GetAnchor().y, c.keptY) << "the anchor follows";
    }
}

// With one plain (4) and one anchored (224) transform, the anchored object stays but takes the
// plain one's position: {4, 224} gives y 2 because the plain one came first, {224, 4} gives y 8
// because it came second. With two of the same class the first stays. With none, a plain one is
// created at the origin and two lines are logged. The persistent row keeps the probe and both
// transforms, hence 3.
INSTANTIATE_TEST_SUITE_P(
    Cases, TransformRepairTest,
    ::testing::Values(
        TransformCase{"SameClassKeepsTheFirst", {4, 4}, false, 4, 2, {kTransformsLine}, 2},
        TransformCase{"AnchoredWinsWithTheFirstValues", {4, 224}, false, 224, 2, {kTransformsLine}, 2},
        TransformCase{"AnchoredFirstStays", {224, 4}, false, 224, 2, {kTransformsLine}, 8},
        TransformCase{"NoneAddsOne", {}, false, 4, 2, {kNoTransformLine, kTransformsLine}, 0},
        TransformCase{"PersistentIsLeftAlone", {4, 224}, true, 0, 3, {kPersistentTransformsLine}, 0},
        TransformCase{"SingleIsFine", {4}, false, 4, 2, {}, 2}),
    [](const ::testing::TestParamInfo<TransformCase>& info) { return std::string(info.param.name); });

TEST_F(EntityTest, HandOverKeepsTheHierarchy)
{
    Entity* parent = MakeEntity("parent");
    Entity* entity = MakeEntity("e", false);
    Entity* child = MakeEntity("child");
    auto* plain = Make<Transform>();
    entity->AddComponentRaw(plain);
    // Builds parent, plain, child as one chain, so the transform about to be replaced has links
    // both above and below it.
    TransformOf(parent)->AppendChild(plain);
    plain->AppendChild(TransformOf(child));
    SceneRootList scene;
    TransformOf(parent)->JoinRootList(&scene);
    // The second transform forces a hand-over. The anchored one must take the plain one's place
    // under the parent, its child and its scene, and the plain one must drop out of the count,
    // which stays at 3.
    entity->AddComponentRaw(Make<AnchoredTransform>());
    entity->CheckConsistency();
    Transform* kept = TransformOf(entity);
    EXPECT_EQ(kept->GetTypeInfo()->persistentClassId, kAnchoredTransformClassId);
    EXPECT_EQ(kept->GetParentTransform(), TransformOf(parent));
    EXPECT_EQ(TransformOf(parent)->GetChildTransform(0), kept);
    EXPECT_EQ(TransformOf(child)->GetParentTransform(), kept);
    EXPECT_EQ(kept->GetChildCount(), 1);
    EXPECT_EQ(TransformOf(parent)->GetHierarchyCount(), 3) << "one tree again for parent, kept and child";
    EXPECT_EQ(kept->GetTree(), TransformOf(child)->GetTree());
    EXPECT_EQ(kept->GetScene(), &scene);
    // The root list is a local variable. The parent leaves it before it goes out of scope, as the
    // fixture takes the entities down only afterwards.
    TransformOf(parent)->LeaveRootList();
}

// ---- serialization --------------------------------------------------------------------------------

template <class Body> DynamicArray<uint8_t> Write(Body&& body, uint32_t flags)
{
    // Runs the body between Init and Finish and returns the finished bytes. Callers treat size()
    // as the exact stored length, and the flags reach the body through the writer.
    DynamicArray<uint8_t> bytes(MemoryCategory::Default);
    ByteArrayBlockCache cache(bytes);
    BinaryWriter writer(flags);
    writer.Init(&cache);
    body(writer);
    writer.Finish();
    return bytes;
}

TEST_F(EntityTest, StoredFormOfAnEmptyEntity)
{
    Entity* entity = MakeEntity("", false);
    // Component count 4, layer 4, name length 4, tag 2 and active flag 1 make 15 bytes. With
    // kTransferKeepOwner the component list is left out together with its count, which leaves 11.
    EXPECT_EQ(Write([&](BinaryWriter& w) { entity->TransferWrite(w); }, 0).size(), 15u);
    EXPECT_EQ(Write([&](BinaryWriter& w) { entity->TransferWrite(w); }, kTransferKeepOwner).size(), 11u);

    LayoutTree tree(MemoryCategory::Default);
    BuildLayoutTree(*entity, tree, 0);
    EXPECT_EQ(tree.GetNode(0).version, kEntityVersion);
}

TEST_F(EntityTest, EntityRoundTripsThroughBothByteOrdersAndTheRemapper)
{
    Entity* entity = MakeEntity("named");
    auto* probe = Make<ProbeComponent>();
    entity->AddComponent(probe);
    entity->SetLayer(9);
    entity->SetTag(3);
    entity->Activate();
    DynamicArray<uint8_t> bytes = Write([&](BinaryWriter& w) { entity->TransferWrite(w); }, 0);

    Entity* copy = MakeEntity("", false);
    ByteArrayBlockSource source(bytes);
    BinaryReader reader;
    reader.Init(&source, 0, bytes.size());
    // References are stored as ids, so the copy ends up listing the same live components as the
    // original, not new ones.
    copy->TransferRead(reader);
    EXPECT_EQ(reader.End(), bytes.size());
    EXPECT_STREQ(copy->GetName(), "named");
    EXPECT_EQ(copy->GetLayer(), 9u);
    EXPECT_EQ(copy->GetTag(), 3u);
    EXPECT_TRUE(copy->GetActiveSelf());
    ASSERT_EQ(copy->GetComponentCount(), 2u);
    EXPECT_EQ(copy->GetComponentAtIndex(1), probe);
    // The copy is not the owner; the slots go before the entity is destroyed.
    while (copy->GetComponentCount())
        copy->TakeComponentAtIndex(0);
    // The components passed through the copy, so their owner is written back to the original
    // entity before it is used again.
    probe->SetEntity(entity);
    entity->GetComponentAtIndex(0)->SetEntity(entity);

    struct Collect : ReferenceRemapFunction
    {
        // Records each reference and returns it unchanged, so the pass can walk the entity without
        // altering its slots. The calls come in slot order, transform first.
        InstanceId Remap(InstanceId id, uint32_t flags) override
        {
            seen.push_back({id, flags});
            return id;
        }
        std::vector<std::pair<InstanceId, uint32_t>> seen;
    } collect;
    ReferenceRemapper remapper(0, true);
    remapper.SetFunction(&collect);
    entity->TransferReferences(remapper);
    ASSERT_EQ(collect.seen.size(), 2u);
    EXPECT_EQ(collect.seen[1].first, probe->GetInstanceId());
    // Masked before comparing: all the owner bits must be set, while other bits may be present
    // too.
    EXPECT_EQ(collect.seen[1].second & kOwnerReferenceMetaFlags, kOwnerReferenceMetaFlags);
    EXPECT_EQ(entity->GetComponentCount(), 2u);
}

TEST_F(EntityTest, StoredCountsAreBoundedByTheBytesLeft)
{
    // A count of 0x40000000 with no elements behind it. At 12 bytes each that claims 12 GiB, and
    // the product cut to 32 bits is 0, so a bound computed in 32 bits would not notice it. The
    // read must report an error and leave the list empty.
    DynamicArray<uint8_t> bytes = Write([](BinaryWriter& w) { w.WriteScalar(uint32_t(0x40000000)); }, 0);
    Entity* entity = MakeEntity("", false);
    ByteArrayBlockSource source(bytes);
    BinaryReader reader;
    reader.Init(&source, 0, bytes.size());
    entity->TransferRead(reader);
    EXPECT_TRUE(reader.HasError());
    EXPECT_GT(reader.End(), bytes.size()) << "the object fails its size check";
    EXPECT_EQ(entity->GetComponentCount(), 0u);
}

// The entity of an older layout: components as {class id, reference} pairs.
class EntityV3 : public SceneObject
{
    GANNET_CLASS(EntityV3, SceneObject)
    GANNET_TRANSFER_ENTRIES()
public:
    using SceneObject::SceneObject;
    // The same function serves both the writer and the layout tree builder in ReadOld, so the
    // bytes and their description agree. The version comes from a member, which lets one class
    // stand for version 3 and version 4 data.
    template <class Pass> void Transfer(Pass& pass)
    {
        pass.SetVersion(version);
        TransferArray(pass, pairs, "m_Component", 16, 0,
                      [](Pass& p, std::pair<int32_t, InstanceId>& pair)
                      {
                          p.BeginComposite(kArrayElementFieldName, "pair", &pair, 0);
                          TransferField(p, pair.first, "first");
                          TransferObjectRef(p, pair.second, "second", kComponentRefTypeName, 0x41);
                          p.EndComposite();
                      });
        TransferField(pass, layer, "m_Layer");
        TransferString(pass, name, "m_Name");
        TransferField(pass, tag, "m_Tag");
        TransferField(pass, active, "m_IsActive");
    }
    int16_t version = 3;
    std::vector<std::pair<int32_t, InstanceId>> pairs;
    uint32_t layer = 6;
    String name = "old";
    uint16_t tag = 2;
    // Stored as inactive on purpose: if the entity reads back as active, that can only come from
    // the rule for version 3.
    uint8_t active = 0;
};
GANNET_DEFINE_TRANSFER_ENTRIES(EntityV3)

class OldEntityTest : public EntityTest
{
protected:
    void RegisterMoreClasses() override { RegisterClass<EntityV3>({320, "EntityV3"}); }
    // Writes the old object, builds the layout tree that describes those bytes, and lets the
    // entity read them through that tree. This is how fields of a different shape, such as the
    // pairs, reach the current entity.
    void ReadOld(EntityV3& old, Entity& entity)
    {
        DynamicArray<uint8_t> bytes = Write([&](BinaryWriter& w) { old.TransferWrite(w); }, 0);
        LayoutTree tree(MemoryCategory::Default);
        BuildLayoutTree(old, tree, 0);
        ByteArrayBlockSource source(bytes);
        LayoutTreeReader reader;
        reader.Init(LayoutTreeIterator(&tree, 0), 0, bytes.size(), 0, MemoryCategory::Default);
        reader.OpenStream(&source);
        entity.TransferLayoutTreeRead(reader);
        EXPECT_FALSE(reader.HasError());
        reader.End();
    }
};

TEST_F(OldEntityTest, PairsOfOlderDataBecomeSlotsAndStoredEntitiesTurnActive)
{
    auto* probe = Make<ProbeComponent>();
    auto* old = MakeLoose<EntityV3>();
    // The first pair has a class id that does not fit the probe, the second a plausible class id
    // with a null reference. Only the reference decides what becomes a slot.
    old->pairs = {{999, probe->GetInstanceId()}, {4, 0}};
    Entity* entity = MakeEntity("", false);
    // Set before reading, because the version 3 rule looks at whether the entity is persistent
    // while it is being read.
    entity->SetPersistent(true);
    ReadOld(*old, *entity);
    entity->SetPersistent(false);
    ASSERT_EQ(entity->GetComponentCount(), 1u) << "the null pair is dropped, the class id ignored";
    EXPECT_EQ(entity->GetSlot(0).classIndex, ProbeComponent::GetClassTypeInfo()->classIndex);
    EXPECT_STREQ(entity->GetName(), "old");
    EXPECT_EQ(entity->GetLayer(), 6u);
    EXPECT_EQ(entity->GetTag(), 2u);
    EXPECT_TRUE(entity->GetActiveSelf()) << "version 3 stored entities are active";
    // The probe is taken out of the entity first, so it is destroyed once, here, and not again
    // along with the entity.
    entity->TakeComponentAtIndex(0);
    DestroySceneObject(probe);

    // The same inactive data marked as version 4. The forced activation no longer applies, so the
    // stored 0 is taken as it is.
    old->version = 4;
    old->pairs.clear();
    Entity* newer = MakeEntity("", false);
    newer->SetPersistent(true);
    ReadOld(*old, *newer);
    newer->SetPersistent(false);
    EXPECT_FALSE(newer->GetActiveSelf());
}

TEST_F(EntityTest, OwnerReferenceAndAssetNameInEveryPass)
{
    auto* probe = MakeLoose<ProbeComponent>();
    LayoutTree tree(MemoryCategory::Default);
    BuildLayoutTree(*probe, tree, 0);
    // Node 0 is the component itself and node 1 its owner reference. With kTransferKeepOwner the
    // reference is left out, so only node 0 remains.
    ASSERT_GE(tree.GetNodeCount(), 2);
    EXPECT_EQ(tree.GetNode(1).metaFlags & kOwnerReferenceMetaFlags, kOwnerReferenceMetaFlags);
    LayoutTree keep(MemoryCategory::Default);
    BuildLayoutTree(*probe, keep, kTransferKeepOwner);
    EXPECT_EQ(keep.GetNodeCount(), 1);
    // The owner reference is the component's only stored field: a 4-byte id plus 8 bytes. Leaving
    // it out makes the stored form empty.
    EXPECT_EQ(Write([&](BinaryWriter& w) { probe->TransferWrite(w); }, 0).size(), 12u);
    EXPECT_EQ(Write([&](BinaryWriter& w) { probe->TransferWrite(w); }, kTransferKeepOwner).size(), 0u);

    Entity* entity = MakeEntity("e", false);
    probe->SetEntity(entity);
    DynamicArray<uint8_t> bytes = Write([&](BinaryWriter& w) { probe->TransferWrite(w); }, 0);
    auto* other = MakeLoose<ProbeComponent>();
    Entity* marker = MakeEntity("m", false);
    other->SetEntity(marker);
    ByteArrayBlockSource source(bytes);
    BinaryReader keeping(kTransferKeepOwner);
    // An empty range is enough, because with kTransferKeepOwner no owner is read. The marker
    // entity shows that the field is skipped rather than reset to null.
    keeping.Init(&source, 0, 0);
    other->TransferRead(keeping);
    keeping.End();
    EXPECT_EQ(other->GetEntity(), marker) << "left as it was";
    BinaryReader reader;
    reader.Init(&source, 0, bytes.size());
    other->TransferRead(reader);
    reader.End();
    EXPECT_EQ(other->GetEntity(), entity);
    // Neither is listed by the entity it names.
    probe->SetEntity(nullptr);
    other->SetEntity(nullptr);

    auto* texture = MakeLoose<ProbeTexture>();
    EXPECT_STREQ(texture->GetName(), "");
    texture->SetName("bricks");
    // The later comparison is between addresses, not text: the same pointer means the string was
    // not assigned a second time.
    const char* before = texture->GetName();
    texture->SetName("bricks");
    EXPECT_EQ(texture->GetName(), before) << "an equal name is not assigned again";
    LayoutTree assetTree(MemoryCategory::Default);
    BuildLayoutTree(*texture, assetTree, 0);
    EXPECT_EQ(assetTree.GetNode(1).metaFlags & 1u, 1u);
    DynamicArray<uint8_t> named = Write([&](BinaryWriter& w) { texture->TransferWrite(w); }, 0);
    // A 4-byte length and six characters make 10, which is padded to the next multiple of 4.
    EXPECT_EQ(named.size(), 12u) << "length, six characters, padding";
    auto* read = MakeLoose<ProbeTexture>();
    ByteArrayBlockSource namedSource(named);
    BinaryReader nameReader;
    nameReader.Init(&namedSource, 0, named.size());
    read->TransferRead(nameReader);
    nameReader.End();
    EXPECT_STREQ(read->GetName(), "bricks");
    EXPECT_EQ(read->GetNameString().BlockCategory(), MemoryCategory::String);
}

TEST_F(EntityTest, DestroyFlowRunsTheHookThenTheNoticesThenDestroys)
{
    Entity* entity = MakeEntity("e");
    auto* probe = Make<ProbeComponent>();
    entity->AddComponent(probe);
    // Static so that the hook, which has no captures, can count into it; reset here for repeated
    // runs.
    static int hookCalls;
    hookCalls = 0;
    SetEntityDestroyHook([](Entity*) { ++hookCalls; });
    // Both ids are noted now, as the pointers are invalid once the entity and its component are
    // destroyed.
    const InstanceId probeId = probe->GetInstanceId();
    const InstanceId entityId = entity->GetInstanceId();
    // Puts the entity into the untagged list, so the check after the destruction shows that it was
    // also unlinked there.
    entity->Activate();
    // The test destroys the entity itself, so the fixture must not keep a pointer to it. The
    // second entity is made after this and stays with the fixture.
    m_Entities.clear();
    DestroyObjectWithChecks(entity, false);
    EXPECT_EQ(hookCalls, 1);
    EXPECT_EQ(FindLiveObject(probeId), nullptr);
    EXPECT_EQ(FindLiveObject(entityId), nullptr);
    EXPECT_TRUE(GetActiveEntityList(1)->IsEmptyList());

    Entity* owner = MakeEntity("owner");
    auto* single = Make<ProbeComponent>();
    owner->AddComponent(single);
    // The entity had its transform and this component; destroying the component alone leaves just
    // the transform, and the entity goes on living.
    DestroyObjectWithChecks(single, false);
    EXPECT_EQ(owner->GetComponentCount(), 1u) << "a component leaves its entity first";
}

} // namespace
