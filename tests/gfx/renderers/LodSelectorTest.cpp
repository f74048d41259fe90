/*
 * Checks a selector from registration through to its stored form. A registered selector has a
 * group in the global manager, and the renderers it claims point back at it and carry the group's
 * index and a level mask in their registry entries, so the tests compare the selector, the manager
 * and the entries after a change. MakeRegistered supplies selectors that are already awake. A
 * group index of -1 means not registered and 0 means registered but disabled, so the first real
 * group is 1. The upgrade test at the end writes an older layout through a second class and reads
 * it into a selector by field name.
 */
#include "LodTestSupport.h"
#include "support/LayoutTreeRead.h"

#include "object/serialize/ByteArrayBlockSource.h"
#include "object/serialize/LayoutTree.h"
#include "object/serialize/LayoutTreeReader.h"
#include "object/serialize/ObjectStore.h"
#include "object/serialize/ReferenceRemapper.h"

namespace
{

class LodSelectorTest : public LodFixture
{
protected:
    // A selector on an active entity with two levels, registered.
    LodSelector* MakeRegistered(std::vector<std::vector<InstanceId>> renderers,
                                std::initializer_list<float> heights = {0.5f, 0.2f, 0.1f})
    {
        // The ids go into a copy of the levels, which is handed back before the wake, because
        // waking is what claims the listed renderers. The outer vector may be shorter than heights
        // but not longer, since levels[i] is not range checked: the default three heights allow at
        // most three lists.
        LodSelector* selector = MakeSelector(heights, true);
        std::vector<LodLevel> levels = selector->GetLevels();
        for (size_t i = 0; i < renderers.size(); ++i)
            for (InstanceId id : renderers[i])
                levels[i].renderers.PushBack(id);
        selector->SetLevels(levels);
        selector->WakeAfterLoad(0);
        return selector;
    }
    // Looks the entry up through the renderer's current handle on each call, so it still finds the
    // right entry after the renderer has left the registry and joined it again.
    static const RendererRegistryEntry& EntryOf(const Renderer& renderer)
    {
        return Registry().GetEntry(renderer.GetRegistryHandle());
    }
};

TEST_F(LodSelectorTest, RegistrationClaimsTheRenderersOfEveryLevel)
{
    TestRenderer* a = MakeRegisteredRenderer("a");
    TestRenderer* b = MakeRegisteredRenderer("b");
    // Ids 0 and 9999 belong to no renderer made here and have to be passed over, and a is listed
    // twice but claimed once. Five listed ids therefore end as two claimed renderers.
    LodSelector* selector = MakeRegistered({{a->GetInstanceId(), 0, 9999}, {b->GetInstanceId()}, {a->GetInstanceId()}});
    EXPECT_EQ(selector->GetGroupIndex(), 1);
    // The count includes the entry at index 0, so one registered selector gives 2.
    EXPECT_EQ(GetLodManager()->GetGroupCount(), 2);
    EXPECT_EQ(a->GetLodGroup(), selector);
    EXPECT_EQ(EntryOf(*a).groupIndex, 1);
    // Bit i stands for level i: 1 << 0 and 1 << 2 give 0b101 for a, and 1 << 1 gives 0b010 for b.
    EXPECT_EQ(EntryOf(*a).levelMask, 0b101u) << "listed in levels 0 and 2";
    EXPECT_EQ(EntryOf(*b).levelMask, 0b010u);
    EXPECT_EQ(selector->GetClaimedRenderers().size(), 2u);

    // A renderer that registers later takes its levels from the selector.
    a->RemoveFromRegistry();
    a->RefreshRegistryEntry();
    EXPECT_EQ(EntryOf(*a).groupIndex, 1);
    EXPECT_EQ(EntryOf(*a).levelMask, 0b101u);

    // Deactivation lets them go.
    selector->Deactivate(0);
    EXPECT_EQ(selector->GetGroupIndex(), -1);
    EXPECT_EQ(GetLodManager()->GetGroupCount(), 1);
    EXPECT_EQ(a->GetLodGroup(), nullptr);
    // Letting go resets both parts of the entry. A leftover index would tie the renderer to a
    // group that no longer exists.
    EXPECT_EQ(EntryOf(*a).groupIndex, 0);
    EXPECT_EQ(EntryOf(*a).levelMask, 0u);
}

TEST_F(LodSelectorTest, ADisabledSelectorHasNoGroupAndItsRenderersAlwaysShow)
{
    TestRenderer* a = MakeRegisteredRenderer("a");
    LodSelector* selector = MakeRegistered({{a->GetInstanceId()}});
    selector->SetEnabled(false);
    // Disabling gives up the group but not the claim: the index becomes 0 instead of the -1 of a
    // deactivated selector, and the renderer still names this selector while its entry drops to
    // group 0.
    EXPECT_EQ(selector->GetGroupIndex(), 0);
    EXPECT_EQ(GetLodManager()->GetGroupCount(), 1);
    EXPECT_EQ(a->GetLodGroup(), selector);
    EXPECT_EQ(EntryOf(*a).groupIndex, 0);
    selector->SetEnabled(true);
    // Index 1 is free again because no other selector took a group in between.
    EXPECT_EQ(selector->GetGroupIndex(), 1);
    EXPECT_EQ(EntryOf(*a).groupIndex, 1);
}

TEST_F(LodSelectorTest, ARendererStaysWithTheSelectorThatClaimedItFirst)
{
    TestRenderer* rock = MakeRegisteredRenderer("Rock");
    LodSelector* first = MakeRegistered({{rock->GetInstanceId()}});
    first->GetEntity()->SetName("First");
    LodSelector* second = MakeSelector({0.5f}, true);
    second->GetEntity()->SetName("Second");
    second->SetLevels(LevelsWith(*second, 0, {rock->GetInstanceId()}));
    // Capturing starts after the setup, so the single record expected below comes from the wake
    // alone.
    LogCapture log;
    second->WakeAfterLoad(0);
    ASSERT_EQ(LogCapture::Records().size(), 1u);
    const LogCapture::Record& record = LogCapture::Records()[0];
    EXPECT_EQ(record.mode, 0x200u);
    EXPECT_EQ(record.context, rock);
    const size_t rockAt = record.message.find("Rock");
    const size_t secondAt = record.message.find("Second");
    const size_t firstAt = record.message.find("First");
    // npos is the largest size_t, so once the last position is known to be real, the two ordering
    // checks also prove that the other names were found.
    ASSERT_NE(firstAt, std::string::npos);
    EXPECT_LT(rockAt, secondAt);
    EXPECT_LT(secondAt, firstAt);
    EXPECT_EQ(rock->GetLodGroup(), first);
    EXPECT_EQ(EntryOf(*rock).groupIndex, uint16_t(first->GetGroupIndex()));
    // The refused renderer must not appear in the second selector's claimed list, even though that
    // selector's level 0 names it.
    EXPECT_EQ(second->GetClaimedRenderers().size(), 0u);
}

TEST_F(LodSelectorTest, MovedGroupsRewriteTheirRenderersEntries)
{
    TestRenderer* a = MakeRegisteredRenderer("a");
    TestRenderer* b = MakeRegisteredRenderer("b");
    LodSelector* first = MakeRegistered({{a->GetInstanceId()}});
    LodSelector* second = MakeRegistered({{b->GetInstanceId()}});
    // With index 0 taken, the two selectors sit at 1 and 2. Removing the first moves the second
    // down to 1, and b's entry stores the index as a plain number, so without a rewrite it would
    // go on naming slot 2.
    ASSERT_EQ(second->GetGroupIndex(), 2);
    first->Deactivate(0);
    EXPECT_EQ(second->GetGroupIndex(), 1);
    EXPECT_EQ(EntryOf(*b).groupIndex, 1);
    // The record has to move along with the index, so that the group and its selector still refer
    // to each other.
    EXPECT_EQ(GetLodManager()->GetGroup(1).owner, second);

    // A destroyed renderer leaves the selector's list.
    DestroySceneObject(b);
    // If the id or pointer stayed listed, the selector would go on counting an object that no
    // longer exists.
    EXPECT_EQ(second->GetClaimedRenderers().size(), 0u);
}

TEST_F(LodSelectorTest, ForcingALevelSetsTheGroupsForcedMask)
{
    LodSelector* selector = MakeRegistered({});
    // This refers to the manager's own record, not a copy, so the later checks see each change
    // without fetching it again.
    const LodGroupRecord& record = GetLodManager()->GetGroup(selector->GetGroupIndex());
    selector->ForceLevel(2);
    // The mask has one bit per level, so level 2 gives 1 << 2 = 4. Passing -1 ends the forcing and
    // clears the mask.
    EXPECT_EQ(record.forcedMask, 4);
    selector->ForceLevel(-1);
    EXPECT_EQ(record.forcedMask, 0);
    LogCapture log;
    // Three levels allow 0 to 2, so 3 is just past the end: it is reported and the mask stays as
    // it was.
    selector->ForceLevel(3);
    EXPECT_EQ(record.forcedMask, 0);
    ASSERT_EQ(LogCapture::Records().size(), 1u);
    EXPECT_EQ(LogCapture::Records()[0].mode, 0x200u);
    // Level 0 exists on this selector, so only the missing registration can cause the report. The
    // capture still holds the earlier record, which makes the total 2.
    LodSelector* loose = MakeSelector({0.5f});
    loose->ForceLevel(0);
    EXPECT_EQ(LogCapture::Records().size(), 2u) << "not registered";
}

TEST_F(LodSelectorTest, TransformChangesRewriteThePointOrTheWholeRecord)
{
    LodSelector* selector = MakeRegistered({});
    selector->SetLocalReferencePoint(Vector3(1, 0, 0));
    const int32_t index = selector->GetGroupIndex();
    const LodGroupRecord& record = GetLodManager()->GetGroup(index);
    // A level's distance is the world size divided by its screen height: 1 / 0.5 = 2 here, and 3 /
    // 0.5 = 6 once the entity is scaled.
    EXPECT_FLOAT_EQ(record.levelDistance[0], 2.0f);
    // The entity's transform messages reach the selector.
    Transform* transform = TransformOf(selector->GetEntity());
    transform->SetLocalPosition(Vector3(0, 5, 0));
    ExpectNear(record.worldReferencePoint, Vector3(1, 5, 0));
    // With a size of 1, the scale (2, 3, 2) gives a world size of 3, the largest factor. The x
    // factor also carries the local point (1, 0, 0) to 2, so the world point becomes (2, 5, 0).
    transform->SetLocalScale(Vector3(2, 3, 2));
    EXPECT_FLOAT_EQ(record.worldSize, 3.0f);
    // Without the scale bit only the point is written.
    GetLodManager()->UpdateGroup(index, selector, Vector3(0, 0, 0), 0.5f);
    // The point (0, 0, 0) and size 0.5 written by hand differ from what the selector computes, so
    // a value that survives this call was not touched by it. The point is recomputed and 0.5
    // stays.
    selector->OnTransformChanged(0x1 | 0x2);
    ExpectNear(record.worldReferencePoint, Vector3(2, 5, 0));
    EXPECT_FLOAT_EQ(record.worldSize, 0.5f);
    // Bit 0x8 reports a scale change, which brings the size and the level distances up to date as
    // well.
    selector->OnTransformChanged(0x8);
    EXPECT_FLOAT_EQ(record.worldSize, 3.0f);
    EXPECT_FLOAT_EQ(record.levelDistance[0], 6.0f);

    // Fade settings rewrite the record in place.
    selector->SetFadeMode(2);
    // The index has to stay the same, or the reference held in record would no longer describe
    // this selector's group.
    EXPECT_EQ(selector->GetGroupIndex(), index);
    EXPECT_EQ(record.levelFade[0], kLodFadeInLevelBlend);
    selector->SetAnimateCrossFade(true);
    EXPECT_EQ(record.levelFade[2], kLodFadeAnimatedFirst);
}

TEST_F(LodSelectorTest, BoundsComeFromTheRenderersInTheSelectorsSpace)
{
    LodSelector* selector = MakeRegistered({{12345}});
    // Point and size are first set to values unlike the fallback. The only listed id, 12345, names
    // no renderer made here, so there is nothing to measure and the result must be the origin and
    // a size of 1.
    selector->SetLocalReferencePoint(Vector3(4, 4, 4));
    selector->SetSize(9.0f);
    selector->RecalculateBounds();
    ExpectNear(selector->GetLocalReferencePoint(), Vector3(0, 0, 0));
    EXPECT_EQ(selector->GetSize(), 1.0f);

    // Two unit boxes: one at the selector, one on a child entity two units up.
    TestRenderer* a = MakeRenderer(false);
    selector->GetEntity()->AddComponent(a);
    TestRenderer* b = MakeRenderer();
    TransformOf(selector->GetEntity())->AppendChild(TransformOf(b->GetEntity()));
    TransformOf(b->GetEntity())->SetLocalPosition(Vector3(0, 2, 0));
    // Moving the selector to x = 10 tells the two spaces apart: a result in world space would have
    // x = 10, while the selector's own space gives 0.
    TransformOf(selector->GetEntity())->SetLocalPosition(Vector3(10, 0, 0));
    a->MarkTransformChanged();
    b->MarkTransformChanged();
    // Level 0 still lists the id 12345, which must not disturb the bounds found through level 1.
    selector->SetLevels(LevelsWith(*selector, 1, {a->GetInstanceId(), b->GetInstanceId()}));
    selector->RecalculateBounds();
    // In y the boxes reach from -1 to 1 and from 1 to 3. Together they span -1 to 3, which gives
    // the centre 1 and the size 4, the longest side.
    ExpectNear(selector->GetLocalReferencePoint(), Vector3(0, 1, 0));
    EXPECT_FLOAT_EQ(selector->GetSize(), 4.0f);
}

TEST_F(LodSelectorTest, StoredFormRoundTripsAndKeepsItsFieldNames)
{
    LodSelector* selector = MakeSelector({0.6f, 0.3f});
    std::vector<LodLevel> levels = selector->GetLevels();
    levels[0].fadeTransitionWidth = 0.25f;
    levels[1].renderers.PushBack(77);
    levels[1].renderers.PushBack(78);
    selector->SetLevels(levels);
    selector->SetFadeMode(2);
    selector->SetAnimateCrossFade(true);
    selector->SetLocalReferencePoint(Vector3(1, 2, 3));

    DynamicArray<uint8_t> bytes(MemoryCategory::Default);
    ASSERT_TRUE(WriteObjectToMemory(bytes, *selector, 0));
    // The target starts without levels, so whatever it holds after the read came from the bytes.
    LodSelector* again = MakeSelector({});
    ASSERT_TRUE(ReadObjectFromMemory(*again, bytes, 0));
    // Freeing the buffer before the checks shows that the selector does not depend on that memory
    // after reading.
    bytes.Free();
    ASSERT_EQ(again->GetLevelCount(), 2);
    EXPECT_EQ(again->GetLevel(0).fadeTransitionWidth, 0.25f);
    // Exact comparison works here because the binary form keeps the float's bits.
    EXPECT_EQ(again->GetLevel(1).screenRelativeHeight, 0.3f);
    ASSERT_EQ(again->GetLevel(1).renderers.size(), 2u);
    EXPECT_EQ(again->GetLevel(1).renderers[1], 78);
    EXPECT_EQ(again->GetFadeMode(), 2);
    EXPECT_TRUE(again->GetAnimateCrossFade());
    ExpectNear(again->GetLocalReferencePoint(), Vector3(1, 2, 3));

    // The enabled byte is stored like the renderer's.
    LayoutTree tree(MemoryCategory::Default);
    BuildLayoutTree(*selector, tree, 0);
    LayoutTreeIterator root(&tree, 0);
    EXPECT_EQ(root.GetNode().version, kLodSelectorVersion);
    LayoutTreeIterator enabled = LayoutTree::FindByPath(root, "m_Enabled");
    ASSERT_TRUE(enabled);
    EXPECT_EQ(enabled.GetNode().metaFlags & 1u, 1u);
    TestRenderer* renderer = MakeRenderer();
    LayoutTree rendererTree(MemoryCategory::Default);
    BuildLayoutTree(*renderer, rendererTree, 0);
    EXPECT_TRUE(LayoutTree::FindByPath(LayoutTreeIterator(&rendererTree, 0), "m_Enabled"));

    // The reference pass visits every renderer of every level.
    struct Seen : ReferenceRemapFunction
    {
        // Returning the id unchanged leaves the selector as it was, so the pass only records what
        // it visits.
        InstanceId Remap(InstanceId id, uint32_t) override
        {
            ids.push_back(id);
            return id;
        }
        std::vector<InstanceId> ids;
    } seen;
    ReferenceRemapper remapper(0, false);
    remapper.SetFunction(&seen);
    selector->TransferReferences(remapper);
    // Only presence is checked, so the order of the visits and any further ids do not matter.
    EXPECT_NE(std::find(seen.ids.begin(), seen.ids.end(), 77), seen.ids.end());
    EXPECT_NE(std::find(seen.ids.begin(), seen.ids.end(), 78), seen.ids.end());
}

TEST_F(LodSelectorTest, ValidationKeepsEightLevels)
{
    LodSelector* selector = MakeSelector({0.9f, 0.8f, 0.7f, 0.6f, 0.5f, 0.4f, 0.3f, 0.2f, 0.1f});
    // Nine levels go in and the last is dropped, so index 7 keeps 0.2 and the level with 0.1 is
    // gone.
    selector->ValidateLevels();
    EXPECT_EQ(selector->GetLevelCount(), 8);
    EXPECT_EQ(selector->GetLevel(7).screenRelativeHeight, 0.2f);
    // The values of a new selector, which then gets the default levels.
    LodSelector* fresh = MakeSelector({});
    ExpectNear(fresh->GetLocalReferencePoint(), Vector3(0, 0, 0));
    EXPECT_EQ(fresh->GetSize(), 1.0f);
    EXPECT_EQ(fresh->GetFadeMode(), 0);
    EXPECT_FALSE(fresh->GetAnimateCrossFade());
    EXPECT_EQ(fresh->GetGroupIndex(), -1);
    EXPECT_TRUE(fresh->IsEnabled());
    EXPECT_EQ(LodSelector::GetClassTypeInfo()->persistentClassId, kLodSelectorClassId);
    EXPECT_EQ(LodSelector::GetClassTypeInfo()->parent, Component::GetClassTypeInfo());
    // The selector had no levels until now, so the three counted below come from the reset calls.
    fresh->Reset();
    fresh->AfterReset();
    EXPECT_EQ(fresh->GetLevelCount(), 3);
    EXPECT_EQ(fresh->GetSize(), 1.0f);
}

// The first stored layout: a fade mode per level.
class StoredVersion1Selector : public Component
{
    GANNET_CLASS(StoredVersion1Selector, Component)
    GANNET_TRANSFER_ENTRIES()
public:
    using Component::Component;
    template <class Pass> void Transfer(Pass& pass)
    {
        Super::Transfer(pass);
        // The version written here tells the reader which layout it has. Without it the per-level
        // fade modes would not be recognised as the old form.
        pass.SetVersion(1);
        TransferVector3(pass, point, "m_LocalReferencePoint");
        TransferField(pass, size, "m_Size");
        TransferArray(pass, levels, "m_LODs", 16, 0,
                      [](Pass& p, LegacyLodLevel& level) { TransferLegacyLodLevel(p, level); });
        // The old layout needs this byte in its place, but the class has no use for it, so a local
        // 1 is written. Align then pads after the single byte.
        uint8_t enabled = 1;
        pass.TransferScalar(enabled, "m_Enabled", kBoolTypeName, 0x1);
        pass.Align();
    }
    Vector3 point{0, 0, 0};
    // Differs from the 1.0 of a new LodSelector, so the upgrade test can tell a size that was read
    // from one left at its default.
    float size = 2.0f;
    std::vector<LegacyLodLevel> levels;
};
GANNET_DEFINE_TRANSFER_ENTRIES(StoredVersion1Selector)

class LodSelectorUpgradeTest : public LodSelectorTest
{
protected:
    void RegisterMoreClasses() override
    {
        LodSelectorTest::RegisterMoreClasses();
        RegisterClass<StoredVersion1Selector>({403, "StoredVersion1Selector"});
    }
    // The two objects have different classes, so the fields have to be matched by their stored
    // names.
    void ReadByName(SceneObject& stored, LodSelector& into) { ReadThroughLayoutTree(stored, into); }
};

TEST_F(LodSelectorUpgradeTest, FirstLayoutLevelsConvertTheirFadeMode)
{
    struct Case
    {
        uint32_t storedMode;
        int32_t expected;
    };
    // The stored numbers do not carry over directly: 1 becomes 2 and 2 becomes 1. A stored 0 sets
    // nothing, so the 5 given to the selector beforehand remains.
    for (const Case& c : {Case{1, 2}, Case{2, 1}, Case{0, 5}})
    {
        StoredVersion1Selector* stored = Make<StoredVersion1Selector>();
        stored->levels.resize(2);
        // The two levels get different fields filled in, so mixing up their order would show.
        stored->levels[0].screenRelativeHeight = 0.4f;
        stored->levels[0].fadeMode = c.storedMode;
        stored->levels[1].fadeTransitionWidth = 0.3f;
        stored->levels[1].renderers.PushBack(55);
        LodSelector* selector = MakeSelector({});
        selector->SetFadeMode(5);
        ReadByName(*stored, *selector);
        EXPECT_EQ(selector->GetFadeMode(), c.expected) << c.storedMode;
        ASSERT_EQ(selector->GetLevelCount(), 2);
        EXPECT_EQ(selector->GetLevel(0).screenRelativeHeight, 0.4f);
        EXPECT_EQ(selector->GetLevel(1).fadeTransitionWidth, 0.3f);
        ASSERT_EQ(selector->GetLevel(1).renderers.size(), 1u);
        EXPECT_EQ(selector->GetLevel(1).renderers[0], 55);
        EXPECT_EQ(selector->GetSize(), 2.0f);
        DestroySceneObject(stored);
    }
}

} // namespace
