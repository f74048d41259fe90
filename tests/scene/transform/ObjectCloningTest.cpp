/*
 * Tests deep copying of components, entities and assets: which objects a clone takes in, which
 * references are redirected, and what is announced on the way. A small scene built by the fixture
 * is cloned through the public calls or through the lower steps that fill a CloneMap, and the copy
 * is then compared with its source. Two probe classes carry a number and a reference, so both
 * copied data and remapped ids can be seen. Wake records and received messages gather in shared
 * lists, which have to be emptied before the action under test. Clones are listed by id and
 * destroyed in TearDown before the base fixture cleans up.
 */
#include "TransformTestSupport.h"

#include "object/Asset.h"
#include "object/Behaviour.h"
#include "scene/transform/ObjectCloning.h"
#include "scene/script/ScriptComponent.h"
#include "object/serialize/ValueTransfers.h"

#include <cstring>

// A component and an asset that each hold a number and one object reference; the
// component records how it was woken.
class CloneProbe : public Component
{
    GANNET_CLASS(CloneProbe, Component)
    GANNET_TRANSFER_ENTRIES()
public:
    using Component::Component;
    template <class Pass> void Transfer(Pass& pass)
    {
        Super::Transfer(pass);
        // The number travels as a plain field and the target as an object reference. The tests
        // rely on that difference: value must arrive unchanged, while target is redirected when it
        // names an object in the cloned set.
        TransferField(pass, value, "m_Value", 0);
        TransferObjectRef(pass, target, "m_Target", "PPtr<Object>");
    }
    void WakeAfterLoad(int32_t mode) override
    {
        Component::WakeAfterLoad(mode);
        // The flags are recorded at the moment of waking, so a later change to the object cannot
        // hide what it was woken with.
        Wakes().push_back({GetInstanceId(), mode, GetVisibilityFlags()});
    }
    struct Wake
    {
        InstanceId id;
        int32_t mode;
        uint32_t visibility;
    };
    // One list serves all probes and outlives each test, so SetUp and MakeSource clear it. Without
    // that, wakes from building the scene would be counted as wakes of clones.
    static std::vector<Wake>& Wakes()
    {
        static std::vector<Wake> wakes;
        return wakes;
    }
    int32_t value = 0;
    InstanceId target = 0;
};

class CloneProbeAsset : public Asset
{
    GANNET_CLASS(CloneProbeAsset, Asset)
    GANNET_TRANSFER_ENTRIES()
public:
    using Asset::Asset;
    template <class Pass> void Transfer(Pass& pass)
    {
        Super::Transfer(pass);
        TransferField(pass, value, "m_Value", 0);
        TransferObjectRef(pass, target, "m_Target", "PPtr<Object>");
    }
    int32_t value = 0;
    InstanceId target = 0;
};

GANNET_DEFINE_TRANSFER_ENTRIES(CloneProbe)
GANNET_DEFINE_TRANSFER_ENTRIES(CloneProbeAsset)

namespace
{

TEST(CloneMapTest, RemapsOnlyTheSourcesItHolds)
{
    CloneMap map;
    map.Reserve();
    // The pairs go in out of order on purpose. Sort has to run before RemapId, because the lookup
    // searches by source id; signed order then puts -10 first, ahead of 20 and 40.
    map.Add(40, 41);
    map.Add(-10, -11);
    map.Add(20, 21);
    map.Sort();
    ASSERT_EQ(map.GetPairs().size(), 3u);
    EXPECT_EQ(map.GetPairs()[0].source, -10);
    struct Case
    {
        InstanceId id;
        InstanceId expected;
    };
    // 30 and -20 land the search on a larger source; 50 beyond the end.
    for (Case c :
         {Case{20, 21}, Case{40, 41}, Case{-10, -11}, Case{30, 30}, Case{-20, -20}, Case{50, 50}, Case{0, 0}})
        EXPECT_EQ(map.RemapId(c.id), c.expected) << c.id;
    // An empty map needs no sorting and hands the id back, the same answer as for an id it does
    // not hold.
    CloneMap empty;
    EXPECT_EQ(empty.RemapId(7), 7);
}

class ObjectCloningTest : public TransformFixture
{
protected:
    void RegisterMoreClasses() override
    {
        RegisterAssetClass();
        RegisterBehaviourClass();
        RegisterScriptComponentClass();
        RegisterClass<CloneProbe>({331, "CloneProbe"});
        RegisterClass<CloneProbeAsset>({332, "CloneProbeAsset"});
    }
    void SetUp() override
    {
        TransformFixture::SetUp();
        CloneProbe::Wakes().clear();
    }
    // The root list provider goes first, so nothing made later joins a list belonging to this
    // test. Extras are kept as ids, not pointers, because one id can be listed twice: two clones
    // under the same parent both record that parent's entity. The second lookup then finds nothing
    // and is skipped.
    void TearDown() override
    {
        SetNewRootListProvider(nullptr);
        for (InstanceId id : m_Extra)
        {
            SceneObject* object = FindLiveObject(id);
            if (object && object->IsDerivedFrom(Entity::GetClassTypeInfo()))
                DestroyEntityHierarchy(static_cast<Entity*>(object));
            else if (object)
                DestroyObjectWithChecks(object, true);
        }
        TransformFixture::TearDown();
    }
    // Entities the test did not make (clones) are destroyed with the fixture's.
    void Keep(SceneObject* object)
    {
        if (object)
            m_Extra.push_back(object->GetInstanceId());
    }
    // Records the entity at the top of the tree the object sits in, so a clone placed under a
    // parent is destroyed together with that parent. An object without a transform is recorded
    // itself; for a component on such an entity the test must call Keep with the entity instead.
    void KeepEntityOf(SceneObject* object)
    {
        Transform* t = TransformOfObject(object);
        Keep(t ? static_cast<SceneObject*>(t->GetRoot()->GetEntity()) : object);
    }
    Entity* Named(Entity* entity, const char* name)
    {
        entity->SetName(name);
        return entity;
    }
    template <class T> T* AddTo(Entity* entity)
    {
        T* component = Make<T>();
        entity->AddComponent(component);
        return component;
    }
    static void ExpectTreeSound(Transform* t)
    {
        // The check starts from the root's tree, so passing any node covers the whole hierarchy.
        // An empty string means no inconsistency was found.
        EXPECT_EQ(CheckTreeConsistency(*t->GetRoot()->GetHierarchyHandle().tree), "");
    }
    int CountReceived(const MessageDescriptor& message, Entity* entity = nullptr)
    {
        int n = 0;
        // Each match adds one. A null entity counts the message for all receivers, which lets a
        // test assert that nobody heard it.
        for (const ReceivedMessage& m : Received())
            n += m.messageId == message.id && (!entity || m.entity == entity);
        return n;
    }
    // root (listening) > a (probe referring to b's entity and to an asset) > b.
    struct Source
    {
        Entity* root;
        Entity* a;
        Entity* b;
        CloneProbe* probe;
        CloneProbeAsset* asset;
    };
    Source MakeSource()
    {
        Source s{};
        s.root = Named(MakeNode(nullptr, true), "Root");
        s.a = Named(MakeNode(s.root, true), "A");
        s.b = Named(MakeNode(s.a), "B");
        s.asset = Make<CloneProbeAsset>();
        Keep(s.asset);
        s.probe = AddTo<CloneProbe>(s.a);
        s.probe->value = 17;
        s.probe->target = s.b->GetInstanceId();
        // The second probe points at the asset, which lies outside the hierarchy. Together the two
        // probes cover a reference that must be remapped and one that must stay.
        auto* second = AddTo<CloneProbe>(s.b);
        second->target = s.asset->GetInstanceId();
        s.a->SetLayer(5);
        s.a->SetTag(3);
        TransformOf(s.a)->SetLocalPosition(Vector3(1, 2, 3));
        TransformOf(s.root)->SetLocalPosition(Vector3(10, 0, 0));
        TransformOf(s.root)->SetLocalRotation(Quaternion(0, 0.7071068f, 0, 0.7071068f));
        // Changes still pending from the setup are sent now and then thrown away with the two
        // clears, so what a test sees afterwards comes from its own action. Clearing before the
        // flush would leave those messages in the list.
        TransformOf(s.root)->FlushPendingChanges();
        Received().clear();
        CloneProbe::Wakes().clear();
        return s;
    }

    std::vector<InstanceId> m_Extra;
};

// Passing a component clones its entity and everything below it, yet the result is the copy of
// that same component. Root is above A and is not copied.
TEST_F(ObjectCloningTest, CloningAComponentClonesItsHierarchyAndRemapsInsideReferencesOnly)
{
    Source s = MakeSource();
    SceneObject* result = CloneObject(s.probe);
    KeepEntityOf(result);
    ASSERT_NE(result, nullptr);
    ASSERT_EQ(result->GetTypeInfo(), CloneProbe::GetClassTypeInfo()) << "the clone of the component";
    auto* probe = static_cast<CloneProbe*>(result);
    EXPECT_NE(probe, s.probe);
    EXPECT_EQ(probe->value, 17);

    // The component's entity with its subtree: A and B, A a new root.
    Transform* a = TransformOf(probe->GetEntity());
    EXPECT_NE(a, TransformOf(s.a));
    EXPECT_EQ(a->GetParent(), nullptr);
    ASSERT_EQ(a->GetChildCount(), 1);
    Transform* b = a->GetChildTransform(0);
    EXPECT_NE(b, TransformOf(s.b));
    EXPECT_EQ(b->GetParent(), a);
    EXPECT_EQ(probe->target, b->GetEntity()->GetInstanceId()) << "a reference into the cloned set";
    auto* second = b->GetEntity()->GetComponent<CloneProbe>();
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(second->target, s.asset->GetInstanceId()) << "a reference out of it";
    EXPECT_EQ(second->GetEntity(), b->GetEntity());

    // The suffix goes on the top entity alone; the copy of B keeps its plain name.
    EXPECT_STREQ(probe->GetEntity()->GetName(), (std::string("A") + kCloneNameSuffix).c_str());
    EXPECT_STREQ(b->GetEntity()->GetName(), "B");
    EXPECT_EQ(a->GetEntity()->GetLayer(), 5u);
    EXPECT_EQ(a->GetEntity()->GetTag(), 3);
    EXPECT_EQ(a->GetEntity()->GetActiveSelf(), s.a->GetActiveSelf());
    ExpectNear(a->GetLocalPosition(), Vector3(1, 2, 3));
    ExpectTreeSound(a);
    // The copy has its own tree of two nodes, A and B, while the source tree must still count
    // three: Root, A and B.
    EXPECT_EQ(a->GetHierarchyCount(), 2);
    ExpectTreeSound(TransformOf(s.root));
    EXPECT_EQ(TransformOf(s.root)->GetHierarchyCount(), 3);

    // Changed for the has-changed system only; nothing was announced.
    const TransformTree& tree = *a->GetTree();
    for (Transform* t : {a, b})
    {
        EXPECT_TRUE(t->HasChanged());
        // Equality, not a bit test: a bit of any other system in either mask would fail here.
        EXPECT_EQ(tree.changedMasks[t->GetSlot()], Transform::GetHasChangedMask());
        EXPECT_EQ(tree.interestedMasks[t->GetSlot()], Transform::GetHasChangedMask());
    }
    EXPECT_EQ(CountReceived(kTransformChangedMessage), 0);
    EXPECT_EQ(CountReceived(kParentChangedMessage), 0);
}

TEST_F(ObjectCloningTest, AClonesHandlerHearsTheClonesMovesAndNotTheSources)
{
    Source s = MakeSource();
    SceneObject* result = CloneObject(s.probe);
    KeepEntityOf(result);
    ASSERT_NE(result, nullptr);
    Entity* clone = static_cast<Component*>(result)->GetEntity();
    // Cleared after cloning, so the single payload expected below can come only from the move.
    Received().clear();
    TransformOf(clone)->SetLocalPosition(Vector3(0, 5, 0));
    const auto payloads = ChangedPayloads();
    ASSERT_EQ(payloads.size(), 1u) << "the clone of A handles the message, the clone of B does not";
    EXPECT_EQ(payloads[0].first, clone);
}

TEST_F(ObjectCloningTest, ClonesWakeWithModeFourAndVisibilityZeroButCloneObjectAtLeavesItToTheCaller)
{
    Source s = MakeSource();
    // A non-zero value on the source makes the check below meaningful: a clone that simply copied
    // the flags would wake with 2 instead of 0.
    s.probe->SetVisibilityFlags(2);
    CloneMapRecord record;
    SceneObject* clone = CloneObjectAt(s.a, nullptr, Vector3(5, 6, 7), Quaternion(0, 0, 0, 1), record);
    KeepEntityOf(clone);
    ASSERT_NE(clone, nullptr);
    EXPECT_EQ(clone->GetTypeInfo(), Entity::GetClassTypeInfo());
    EXPECT_TRUE(CloneProbe::Wakes().empty());
    Transform* t = TransformOfObject(clone);
    EXPECT_EQ(t->GetParent(), nullptr) << "A's subtree only";
    ExpectNear(t->GetWorldPosition(), Vector3(5, 6, 7));

    // Up to here no probe has woken. The caller of CloneObjectAt has to make this call itself, and
    // the record's map tells it which objects to wake; the two wakes are the probes on A and B.
    CloneObjects::AwakeClones(record.map);
    ASSERT_EQ(CloneProbe::Wakes().size(), 2u);
    for (const CloneProbe::Wake& wake : CloneProbe::Wakes())
    {
        EXPECT_EQ(wake.mode, kTransformMadeInCodeWake);
        EXPECT_EQ(wake.visibility, 0u);
        // The map turns a source id into its clone's id, so an id that comes back unchanged is not
        // one of the sources.
        EXPECT_EQ(record.map.RemapId(wake.id), wake.id) << "clones only";
    }
}

TEST_F(ObjectCloningTest, UnderAParentTheCloneKeepsItsWorldPoseOnlyWhenAsked)
{
    Source s = MakeSource();
    Entity* parent = MakeNode(nullptr, true);
    // With a child already in place, the later check shows that the clone is appended at the end
    // and not put in front.
    MakeNode(parent);
    TransformOf(parent)->SetLocalPosition(Vector3(0, -4, 0));
    TransformOf(parent)->SetLocalRotation(Quaternion(0.3826834f, 0, 0, 0.9238795f));
    TransformOf(parent)->FlushPendingChanges();
    Transform* source = TransformOf(s.a);
    // One pass keeps the world pose and the other keeps the local one. The parent is moved down by
    // 4 and turned 45 degrees about x, so the two results differ.
    for (bool keep : {true, false})
    {
        Received().clear();
        SceneObject* clone = CloneObjectUnder(s.a, TransformOf(parent), keep);
        KeepEntityOf(clone);
        ASSERT_NE(clone, nullptr);
        Transform* t = TransformOfObject(clone);
        EXPECT_EQ(t->GetParent(), TransformOf(parent));
        EXPECT_EQ(TransformOf(parent)->GetChildTransform(TransformOf(parent)->GetChildCount() - 1), t);
        if (keep)
        {
            ExpectNear(t->GetWorldPosition(), source->GetWorldPosition());
            const Quaternion q = t->GetWorldRotation();
            const Quaternion r = source->GetWorldRotation();
            // The absolute value of the dot product is compared because q and -q stand for the
            // same rotation.
            EXPECT_NEAR(std::fabs(q.x * r.x + q.y * r.y + q.z * r.z + q.w * r.w), 1.0f, 1e-5f);
        }
        else
            ExpectNear(t->GetLocalPosition(), source->GetLocalPosition());
        ExpectTreeSound(TransformOf(parent));
        // The parent hears one message per clone, although each clone brings two nodes.
        EXPECT_EQ(CountReceived(kChildrenChangedMessage, parent), 1) << keep;
        EXPECT_EQ(CountReceived(kTransformChangedMessage), 0) << keep;
    }
    // The parent and its first child make 2, and each of the two passes added a copy of A and B: 6
    // in all.
    EXPECT_EQ(TransformOf(parent)->GetHierarchyCount(), 2 + 2 * 2);

    // Into the tree that holds the source: a copy of the source's own subtree.
    SceneObject* inner = CloneObjectUnder(s.a, TransformOf(s.b), false);
    KeepEntityOf(inner);
    ASSERT_NE(inner, nullptr);
    ExpectTreeSound(TransformOf(s.root));
    EXPECT_EQ(TransformOf(s.root)->GetHierarchyCount(), 3 + 2);
    EXPECT_EQ(TransformOfObject(inner)->GetChildTransform(0)->GetChildCount(), 0);
}

TEST_F(ObjectCloningTest, AnAnchoredCloneUnderAParentKeepsTheWorldPositionAndLayoutOfItsSource)
{
    Entity* parent = MakeNode();
    TransformOf(parent)->SetLocalPosition(Vector3(1, 1, 1));
    TransformOf(parent)->SetLocalScale(Vector3(2, 2, 2));
    Entity* e = Make<Entity>();
    auto* anchored = Make<AnchoredTransform>();
    anchored->Reset();
    e->AddComponent(anchored);
    Keep(e);
    anchored->SetSizeDelta(Vector2(12, 34));
    anchored->SetPivot(Vector2(0.1f, 0.9f));
    anchored->SetLocalPosition(Vector3(4, 0, 0));
    SceneObject* clone = CloneObjectUnder(anchored, TransformOf(parent), true);
    KeepEntityOf(clone);
    ASSERT_NE(clone, nullptr);
    ASSERT_EQ(clone->GetTypeInfo(), AnchoredTransform::GetClassTypeInfo());
    auto* copy = static_cast<AnchoredTransform*>(clone);
    EXPECT_EQ(copy->GetParent(), TransformOf(parent));
    // The parent sits at (1, 1, 1) with scale 2, so keeping the world position (4, 0, 0) needs the
    // local position (1.5, -0.5, -0.5).
    ExpectNear(copy->GetWorldPosition(), Vector3(4, 0, 0));
    EXPECT_EQ(copy->GetPivot(), Vector2(0.1f, 0.9f));
    EXPECT_EQ(copy->GetSizeDelta(), Vector2(12, 34));
    // The anchored position has to follow the new local x, about 1.5, rather than keep the value
    // that went with the source's 4.
    EXPECT_NEAR(copy->GetAnchoredPosition().x, copy->GetLocalPosition().x, 1e-4f);
    ExpectTreeSound(copy);

    // Placed at a pose: the copied values reach its tree first, then the pose.
    CloneMapRecord record;
    SceneObject* placed =
        CloneObjectAt(anchored, TransformOf(parent), Vector3(0, 3, 0), Quaternion(0, 0, 0, 1), record);
    // No Keep is needed: this clone hangs under the parent, whose entity the call for the first
    // clone already recorded.
    ASSERT_NE(placed, nullptr);
    ExpectNear(static_cast<Transform*>(placed)->GetWorldPosition(), Vector3(0, 3, 0));
    // The local scale stays that of the source; it is not divided by the parent's 2.
    ExpectNear(static_cast<Transform*>(placed)->GetLocalScale(), Vector3(1, 1, 1));
    CloneObjects::AwakeClones(record.map);
}

TEST_F(ObjectCloningTest, AClonedRootJoinsTheTargetSceneWhenItWakes)
{
    // A static local can be named in the lambda without a capture, and it outlives the entities
    // that join it during the test.
    static SceneRootList target;
    SetNewRootListProvider([] { return &target; });
    Entity* root = Named(MakeNode(), "R");
    MakeNode(root);
    SceneObject* clone = CloneObject(root);
    KeepEntityOf(clone);
    ASSERT_NE(clone, nullptr);
    EXPECT_EQ(TransformOf(static_cast<Entity*>(clone))->GetRootList(), &target);
    EXPECT_STREQ(clone->GetName(), (std::string("R") + kCloneNameSuffix).c_str());
}

TEST_F(ObjectCloningTest, AnAssetIsClonedAsOneObjectWithItsData)
{
    auto* asset = Make<CloneProbeAsset>();
    Keep(asset);
    asset->SetName("Data");
    asset->value = -3;
    // An asset brings no hierarchy, so the reference to itself is the one case where its target
    // lies inside the cloned set.
    asset->target = asset->GetInstanceId();
    SceneObject* clone = CloneObject(asset);
    Keep(clone);
    ASSERT_NE(clone, nullptr);
    ASSERT_EQ(clone->GetTypeInfo(), CloneProbeAsset::GetClassTypeInfo());
    auto* copy = static_cast<CloneProbeAsset*>(clone);
    EXPECT_EQ(copy->value, -3);
    EXPECT_EQ(copy->target, copy->GetInstanceId()) << "its reference to itself follows it";
    EXPECT_STREQ(copy->GetName(), (std::string("Data") + kCloneNameSuffix).c_str());
}

TEST_F(ObjectCloningTest, AnEntityWithoutTransformIsClonedAloneWithItsComponents)
{
    Entity* entity = Make<Entity>();
    Keep(entity);
    auto* probe = AddTo<CloneProbe>(entity);
    probe->value = 9;
    SceneObject* clone = CloneObject(probe);
    ASSERT_NE(clone, nullptr);
    // The entity is recorded directly. Without a transform, KeepEntityOf would record just the
    // probe and leave its entity behind.
    Keep(static_cast<CloneProbe*>(clone)->GetEntity());
    EXPECT_EQ(static_cast<CloneProbe*>(clone)->value, 9);
    EXPECT_EQ(static_cast<CloneProbe*>(clone)->GetEntity()->GetTransform(), nullptr);
}

TEST_F(ObjectCloningTest, TheEntityCopyStartsWithAnUnknownActiveStateAndScriptsKeepTheirScript)
{
    Entity* source = Named(MakeNode(), "S");
    auto* script = AddTo<ScriptComponent>(source);
    script->SetScript(1234);
    CloneMap map;
    // Calls the single-entity step on its own, before any naming or linking: the name has no
    // suffix yet, the cached active state reads 255, and the map gains one pair for the entity
    // plus one per component.
    Entity* copy = CloneObjects::CloneEntity(source, map);
    Keep(copy);
    EXPECT_EQ(copy->GetCachedActive(), 255);
    EXPECT_STREQ(copy->GetName(), "S");
    ASSERT_EQ(copy->GetComponentCount(), source->GetComponentCount());
    for (uint32_t i = 0; i < copy->GetComponentCount(); ++i)
    {
        // Components must keep their order and class, since each slot of the copy is compared with
        // the same slot of the source.
        EXPECT_EQ(copy->GetSlot(i).classIndex, source->GetSlot(i).classIndex);
        EXPECT_EQ(copy->GetComponentAtIndex(i)->GetEntity(), copy);
    }
    EXPECT_EQ(copy->GetComponent<ScriptComponent>()->GetScript(), 1234);
    EXPECT_EQ(map.GetPairs().size(), 1u + copy->GetComponentCount());
    // Only the entity's components were made: the transform links are for the hierarchy copy.
    EXPECT_EQ(TransformOf(copy)->GetTree(), nullptr);
}

// Measures where the hierarchy copy starts to take its scratch arrays from temporary memory, by
// comparing a tree of 499 slots with one of 500.
TEST_F(ObjectCloningTest, ScratchArraysStayOnTheStackUpTo499Slots)
{
    std::vector<int> scratchCounts;
    for (int32_t count : {499, 500})
    {
        Entity* root = MakeNode();
        for (int32_t i = 1; i < count; ++i)
            MakeNode(root);
        // Fixes the capacity at exactly the node count, so spare slots from growth cannot push the
        // smaller tree over the limit.
        TransformOf(root)->ReallocateTree(count);
        ASSERT_EQ(TransformOf(root)->GetHierarchyCapacity(), count);
        CloneMap map;
        // Reserved before the counter exists, so this allocation is not part of the measurement.
        map.Reserve();
        int scratch;
        {
            AllocationCounter counter;
            CloneObjects::CloneHierarchy(TransformOf(root), nullptr, map);
            // The pairs grow in temporary memory as well: 2 per node past the 64 reserved.
            scratch = counter[MemoryCategory::Temporary];
        }
        // The map was filled by hand through CloneHierarchy, so it has to be sorted before the
        // root's id can be looked up.
        map.Sort();
        SceneObject* clone = FindLiveObject(map.RemapId(root->GetInstanceId()));
        ASSERT_NE(clone, nullptr);
        Keep(clone);
        ExpectTreeSound(TransformOf(static_cast<Entity*>(clone)));
        EXPECT_EQ(TransformOf(static_cast<Entity*>(clone))->GetHierarchyCount(), count);
        // 998 and 1000 pairs grow the map the same number of times.
        scratchCounts.push_back(scratch);
    }
    // Growth of the map costs the same in both runs and cancels out. What remains are the two
    // scratch arrays that the tree of 500 takes from temporary memory.
    EXPECT_EQ(scratchCounts[1] - scratchCounts[0], 2);
}

} // namespace
