/*
 * Checks the glow registry and the sources that keep a record in it while they are enabled. A
 * source knows its record by an id, with 0 for none, and the registry finds records by searching
 * for that id, so they can be taken out of the list without disturbing others. The tests cover how
 * ids are given, what a source writes and when, how it behaves with no registry, and its stored
 * form, including data that holds no radius.
 */
#include "EffectsTestSupport.h"

namespace
{

// A glow source's stored layout that had no radius.
class GlowWithoutRadius : public Behaviour
{
    GANNET_CLASS(GlowWithoutRadius, Behaviour)
    GANNET_TRANSFER_ENTRIES()
public:
    using Behaviour::Behaviour;
    template <class Pass> void Transfer(Pass& pass)
    {
        Super::Transfer(pass);
        // Uses the real source's field name, so that a GlowSource reading this layout finds its
        // colour.
        TransferPackedColor(pass, color, kGlowSourceColorField);
    }
    // Four different values show both that the colour is read and that its channels keep their
    // order.
    PackedColor color{7, 8, 9, 10};
};
GANNET_DEFINE_TRANSFER_ENTRIES(GlowWithoutRadius)

class GlowSourceTest : public EffectsFixture
{
protected:
    void RegisterMoreClasses() override
    {
        EffectsFixture::RegisterMoreClasses();
        RegisterClass<GlowWithoutRadius>({345, "GlowWithoutRadius"});
    }
    static GlowRegistry& Registry() { return *GetGlowRegistry(); }
    // Lists the ids in record order, so a test can check the order together with the contents.
    static std::vector<int32_t> Ids()
    {
        std::vector<int32_t> ids;
        for (const GlowRecord& record : Registry().GetRecords())
            ids.push_back(record.id);
        return ids;
    }
};

// A new id is one more than the last record's, or 1 for an empty list. After 2 is removed from 1,
// 2, 3 the next is 4, as the gap is not filled; once 4 and 3 are gone too, the last is 1 and 2 is
// given again.
TEST_F(GlowSourceTest, IdsFollowTheLastRecordSoRemovingTheHighestLetsItBeTakenAgain)
{
    GlowRegistry& registry = Registry();
    EXPECT_EQ(registry.AddGlow(), 1);
    EXPECT_EQ(registry.AddGlow(), 2);
    EXPECT_EQ(registry.AddGlow(), 3);
    registry.RemoveGlow(2);
    EXPECT_EQ(Ids(), (std::vector<int32_t>{1, 3}));
    EXPECT_EQ(registry.AddGlow(), 4);
    registry.RemoveGlow(4);
    registry.RemoveGlow(3);
    EXPECT_EQ(registry.AddGlow(), 2);
    EXPECT_EQ(Ids(), (std::vector<int32_t>{1, 2}));

    // A new record, then unknown ids that change nothing.
    const GlowRecord& added = *registry.FindGlow(2);
    EXPECT_EQ(added.position, Vector3(0, 0, 0));
    EXPECT_EQ(added.color, PackedColor(0, 0, 0, 255));
    EXPECT_EQ(added.radius, 1.0f);
    EXPECT_EQ(added.layerBit, 1u);
    registry.SetGlow(1, Vector3(1, 2, 3), PackedColor(1, 2, 3, 4), 2.0f, 8);
    // A copy, not a view, because the calls that follow might change the records it is compared
    // with.
    const std::vector<GlowRecord> before(registry.GetRecords().begin(), registry.GetRecords().end());
    registry.SetGlow(7, Vector3(9, 9, 9), PackedColor(9, 9, 9, 9), 9.0f, 9);
    registry.RemoveGlow(7);
    ASSERT_EQ(registry.GetRecords().size(), before.size());
    for (size_t i = 0; i < before.size(); ++i)
    {
        EXPECT_EQ(registry.GetRecords()[i].id, before[i].id);
        EXPECT_EQ(registry.GetRecords()[i].position, before[i].position);
        EXPECT_EQ(registry.GetRecords()[i].color, before[i].color);
        EXPECT_EQ(registry.GetRecords()[i].radius, before[i].radius);
        EXPECT_EQ(registry.GetRecords()[i].layerBit, before[i].layerBit);
    }
    // Confirms that the first SetGlow did take effect, so the comparison above ran on values of
    // its own and not on defaults.
    EXPECT_EQ(registry.FindGlow(1)->color, PackedColor(1, 2, 3, 4));
}

TEST_F(GlowSourceTest, AnEnabledSourceHoldsARecordOfItsEntitysPlaceAndLayerUntilItIsDisabled)
{
    Entity* entity = nullptr;
    auto* source = MakeOnActiveEntity<GlowSource>(&entity);
    ASSERT_EQ(source->GetGlowId(), 1);
    EXPECT_EQ(Registry().FindGlow(1)->color, PackedColor(128, 128, 128, 255));
    EXPECT_EQ(Registry().FindGlow(1)->radius, kDefaultGlowRadius);

    entity->SetLayer(9);
    source->SetGlowColor(PackedColor(10, 20, 30, 40));
    source->SetRadius(2.5f);
    TransformOf(entity)->SetLocalPosition(Vector3(3, 4, 5));
    // Fetched after the four changes, so it shows their joint result, with layer 9 held as one
    // bit.
    const GlowRecord& record = *Registry().FindGlow(1);
    ExpectNear(record.position, Vector3(3, 4, 5));
    EXPECT_EQ(record.color, PackedColor(10, 20, 30, 40));
    EXPECT_EQ(record.radius, 2.5f);
    EXPECT_EQ(record.layerBit, 1u << 9);

    // Disabled: no id, no record, and moving the entity changes nothing.
    source->SetEnabled(false);
    EXPECT_EQ(source->GetGlowId(), 0);
    EXPECT_TRUE(Registry().GetRecords().empty());
    TransformOf(entity)->SetLocalPosition(Vector3(7, 7, 7));
    // The setting is kept in the source although there is no record to write it to; it turns up in
    // the new record after enabling.
    source->SetRadius(1.0f);
    EXPECT_TRUE(Registry().GetRecords().empty());
    EXPECT_EQ(source->GetGlowId(), 0);

    source->SetEnabled(true);
    // The list was empty, so numbering starts at 1 again.
    ASSERT_EQ(source->GetGlowId(), 1);
    ExpectNear(Registry().FindGlow(1)->position, Vector3(7, 7, 7));
    EXPECT_EQ(Registry().FindGlow(1)->radius, 1.0f);
}

// Objects can still be switched on, off or moved after the camera services
// ended at shutdown; without the registry there is no record to hold.
TEST_F(GlowSourceTest, WithoutTheRegistryASourceDoesNothing)
{
    Entity* entity = nullptr;
    auto* source = MakeOnActiveEntity<GlowSource>(&entity);
    ASSERT_EQ(source->GetGlowId(), 1);
    // The source still holds id 1 at this point, so the calls below run with an id whose registry
    // is gone.
    GlowRegistry::Destroy();
    ASSERT_EQ(GetGlowRegistry(), nullptr);
    TransformOf(entity)->SetLocalPosition(Vector3(1, 0, 0));
    source->SetRadius(3.0f);
    source->SetEnabled(false);
    // Disabling clears the id even though there is no record left to remove.
    EXPECT_EQ(source->GetGlowId(), 0);
    source->SetEnabled(true);
    EXPECT_EQ(source->GetGlowId(), 0);
    source->WakeAfterLoad(0);

    GlowRegistry::Create();
    // The source counts as enabled but has no id. Switching it off and on makes it ask the new
    // registry for one.
    source->SetEnabled(false);
    source->SetEnabled(true);
    EXPECT_EQ(source->GetGlowId(), 1);
}

TEST_F(GlowSourceTest, TheStoredFormIsTheBehaviourFieldsThePackedColourVersion2AndTheRadius)
{
    auto* source = MakeLoose<GlowSource>();
    EXPECT_EQ(source->GetGlowColor(), PackedColor(128, 128, 128, 255));
    source->SetGlowColor(PackedColor(1, 2, 3, 4));
    source->SetRadius(1.5f);
    std::vector<uint8_t> expected;
    AppendReference(expected, 0);
    // After the 12 bytes of owner reference come the enabled byte with its padding and the four
    // colour bytes as they stand.
    expected.insert(expected.end(), {1, 0, 0, 0, 1, 2, 3, 4});
    AppendFloat(expected, 1.5f);
    EXPECT_EQ(Write(*source, 0), expected);

    const std::vector<uint8_t> kept = Write(*source);
    auto* plain = MakeLoose<GlowSource>();
    ASSERT_TRUE(Read(*plain, kept));
    EXPECT_EQ(plain->GetGlowColor(), PackedColor(1, 2, 3, 4));
    EXPECT_EQ(plain->GetRadius(), 1.5f);
    EXPECT_EQ(plain->GetGlowId(), 0);

    // In data of the other byte order the colour's bytes keep their stored
    // order; only the radius is swapped.
    auto* swapped = MakeLoose<GlowSource>();
    EXPECT_EQ(ReadSwapped(*swapped, Reversed(kept, {{8, 4}})), kept.size());
    EXPECT_EQ(swapped->GetGlowColor(), PackedColor(1, 2, 3, 4));
    EXPECT_EQ(swapped->GetRadius(), 1.5f);

    // The colour's version shows only in the layout tree, not in the bytes.
    LayoutTree tree(MemoryCategory::Default);
    BuildLayoutTree(*source, tree, 0);
    const LayoutTreeNode* color = FindLayoutNode(tree, kGlowSourceColorField);
    ASSERT_NE(color, nullptr);
    EXPECT_EQ(color->version, 2);

    auto* viewer = MakeLoose<GlowViewer>();
    // The viewer adds no fields: 12 bytes of owner reference and 4 for the enabled flag.
    EXPECT_EQ(Write(*viewer, 0).size(), 16u);
}

TEST_F(GlowSourceTest, ReadingByNameTakesTheColourThroughThePackedReaderAndKeepsAMissingRadius)
{
    auto* stored = MakeLoose<GlowWithoutRadius>();
    auto* source = MakeLoose<GlowSource>();
    // Set beforehand so that the last check can tell a kept radius from one cleared by the read.
    source->SetRadius(4.0f);
    ASSERT_TRUE(ReadWithLayoutOf(*stored, *source));
    EXPECT_EQ(source->GetGlowColor(), PackedColor(7, 8, 9, 10));
    EXPECT_EQ(source->GetRadius(), 4.0f);
}

} // namespace
