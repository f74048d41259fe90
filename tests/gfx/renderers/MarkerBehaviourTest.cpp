/*
 * Checks that a marker behaviour adds nothing to the stored form of its base class and that its
 * global list follows attaching, enabling and destruction. Listed walks that list from first to
 * last, so the tests can compare whole sequences. The storage test writes a marker and a
 * PlainBehaviour in the same state and expects equal bytes and field names. The list is shared by
 * all tests, so each must leave it empty, which TearDown verifies.
 */
#include "../../scene/transform/TransformTestSupport.h"
#include "gfx/renderers/MarkerBehaviour.h"
#include "object/serialize/BinaryWriter.h"
#include "object/serialize/ByteArrayBlockSource.h"
#include "object/serialize/LayoutTree.h"
#include "object/serialize/TransferEntries.h"
#include "support/LayoutTreeRead.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace
{

// A behaviour with nothing of its own: what the marker must store, byte for byte.
class PlainBehaviour : public Behaviour
{
    GANNET_CLASS(PlainBehaviour, Behaviour)
    GANNET_TRANSFER_ENTRIES()
public:
    using Behaviour::Behaviour;
};

} // namespace

GANNET_DEFINE_TRANSFER_ENTRIES(PlainBehaviour)

namespace
{

constexpr int32_t kPlainBehaviourClassId = 1000220;

class MarkerBehaviourTest : public TransformFixture
{
protected:
    void RegisterMoreClasses() override
    {
        // The base class goes first because the two classes below name it as their parent.
        RegisterBehaviourClass();
        RegisterClass<MarkerBehaviour>({kMarkerBehaviourClassId, "MarkerBehaviour"});
        RegisterClass<PlainBehaviour>({kPlainBehaviourClassId, "PlainBehaviour"});
    }
    void TearDown() override
    {
        // Each marker from MakeMarker is destroyed here without a check that it is still alive. A
        // test that destroys a marker itself, or gives it to an entity, must create it with Make
        // instead.
        for (MarkerBehaviour* marker : m_Loose)
            DestroySceneObject(marker);
        TransformFixture::TearDown();
        // Checked after the base teardown, so a marker left behind on an entity would be noticed
        // as well.
        EXPECT_EQ(MarkerBehaviourFirst(), nullptr);
    }
    MarkerBehaviour* MakeMarker()
    {
        m_Loose.push_back(Make<MarkerBehaviour>());
        return m_Loose.back();
    }
    static std::vector<MarkerBehaviour*> Listed()
    {
        std::vector<MarkerBehaviour*> out;
        for (MarkerBehaviour* m = MarkerBehaviourFirst(); m; m = MarkerBehaviourNext(*m))
            out.push_back(m);
        return out;
    }
    template <class T> static std::vector<uint8_t> Written(T& object)
    {
        // The inner scope ends the writer and the cache before the bytes are copied out, so
        // nothing is still holding the array by then.
        DynamicArray<uint8_t> bytes(MemoryCategory::Default);
        {
            ByteArrayBlockCache cache(bytes);
            BinaryWriter writer;
            writer.Init(&cache);
            object.TransferWrite(writer);
            EXPECT_TRUE(writer.Finish());
        }
        return std::vector<uint8_t>(bytes.begin(), bytes.end());
    }
    static std::vector<std::string> FieldNames(SceneObject& object)
    {
        LayoutTree tree(MemoryCategory::Default);
        BuildLayoutTree(object, tree, 0);
        std::vector<std::string> out;
        // Starts at 1 because node 0 is the root, which stands for the object itself and carries
        // its class name; the remaining nodes are its fields.
        for (int32_t i = 1; i < tree.GetNodeCount(); ++i)
            out.push_back(tree.GetString(tree.GetNode(i).fieldNameOffset));
        return out;
    }

    std::vector<MarkerBehaviour*> m_Loose;
};

TEST_F(MarkerBehaviourTest, TheClassIsConcreteWithBehaviourAsParent)
{
    const TypeInfo* type = FindTypeById(kMarkerBehaviourClassId);
    ASSERT_EQ(type, MarkerBehaviour::GetClassTypeInfo());
    EXPECT_FALSE(type->isAbstract);
    EXPECT_EQ(type->parent, Behaviour::GetClassTypeInfo());
    EXPECT_EQ(MakeMarker()->GetTypeInfo(), type);
}

TEST_F(MarkerBehaviourTest, AttachingPutsTheNewestFirstAndAttachingAgainMovesItToTheFront)
{
    MarkerBehaviour* a = MakeMarker();
    MarkerBehaviour* b = MakeMarker();
    MarkerBehaviour* c = MakeMarker();
    // Creating a marker does not list it; that takes an attach.
    EXPECT_TRUE(Listed().empty());
    a->AttachToUpdater();
    b->AttachToUpdater();
    c->AttachToUpdater();
    EXPECT_EQ(Listed(), (std::vector<MarkerBehaviour*>{c, b, a}));

    // Attaching a listed marker moves it instead of adding it twice: c, b, a becomes a, c, b.
    // Doing it again to the one in front changes nothing.
    a->AttachToUpdater();
    EXPECT_EQ(Listed(), (std::vector<MarkerBehaviour*>{a, c, b}));
    a->AttachToUpdater();
    EXPECT_EQ(Listed(), (std::vector<MarkerBehaviour*>{a, c, b}));

    // Out of the middle, then the ends; a second detach changes nothing.
    c->DetachFromUpdater();
    EXPECT_FALSE(c->IsInMarkerList());
    EXPECT_EQ(Listed(), (std::vector<MarkerBehaviour*>{a, b}));
    c->DetachFromUpdater();
    EXPECT_EQ(Listed(), (std::vector<MarkerBehaviour*>{a, b}));
    // b is the last entry and a then the only one, so these two calls cover the tail and the
    // removal that empties the list.
    b->DetachFromUpdater();
    a->DetachFromUpdater();
    EXPECT_TRUE(Listed().empty());
    // The list is a ring around a head node, so when empty the head's next is the head itself, not
    // null.
    EXPECT_EQ(MarkerBehaviourList().next, &MarkerBehaviourList());
}

TEST_F(MarkerBehaviourTest, EnablingOnAnActiveEntityListsItAndDestroyingUnlistsIt)
{
    Entity* entity = MakeNode();
    MarkerBehaviour* marker = Make<MarkerBehaviour>();
    entity->AddComponent(marker);
    // The marker is added while the entity is inactive, so it is the activation that puts it on
    // the list.
    entity->Activate();
    EXPECT_EQ(Listed(), (std::vector<MarkerBehaviour*>{marker}));
    marker->SetEnabled(false);
    EXPECT_TRUE(Listed().empty());
    marker->SetEnabled(true);
    EXPECT_EQ(Listed(), (std::vector<MarkerBehaviour*>{marker}));

    // A loose marker listed by hand leaves the list when it is destroyed.
    MarkerBehaviour* loose = Make<MarkerBehaviour>();
    // No entity is involved here, so leaving the list has to happen through the destruction
    // itself; otherwise the list would keep a link into freed memory.
    loose->AttachToUpdater();
    EXPECT_EQ(Listed(), (std::vector<MarkerBehaviour*>{loose, marker}));
    DestroySceneObject(loose);
    EXPECT_EQ(Listed(), (std::vector<MarkerBehaviour*>{marker}));
    DestroyEntityWithComponents(entity);
    EXPECT_TRUE(Listed().empty());
}

TEST_F(MarkerBehaviourTest, OnlyTheBehaviourFieldsAreStoredUnderTheRootNode)
{
    MarkerBehaviour* marker = MakeMarker();
    // Both objects are disabled so that their bytes can match. Since a new marker starts enabled,
    // the false read back below must also come from the stored data.
    marker->SetEnabled(false);
    auto* plain = static_cast<PlainBehaviour*>(Make<PlainBehaviour>());
    plain->SetEnabled(false);
    EXPECT_EQ(Written(*marker), Written(*plain));
    EXPECT_EQ(FieldNames(*marker), FieldNames(*plain));

    LayoutTree tree(MemoryCategory::Default);
    BuildLayoutTree(*marker, tree, 0);
    EXPECT_STREQ(tree.GetString(tree.GetNode(0).typeNameOffset), "MarkerBehaviour");
    EXPECT_EQ(tree.GetNode(0).depth, 0);

    MarkerBehaviour* read = MakeMarker();
    ReadThroughLayoutTree(*marker, *read);
    EXPECT_FALSE(read->GetEnabled());
    // This object is not in m_Loose, so TearDown would not destroy it.
    DestroySceneObject(plain);
}

} // namespace
