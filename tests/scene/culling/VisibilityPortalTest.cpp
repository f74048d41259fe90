/*
 * Checks how portals and culling areas store their fields, and how a portal's open state reaches
 * the culling hooks. The first tests write an object to memory and read it back in native order,
 * in swapped byte order and by field name from a layout that lacks one field. The later fixture
 * replaces the global hook with a recorder, so calls such as SetOpen, WakeAfterLoad and Deactivate
 * can be judged by the index and state pairs they push and by the length of the global portal
 * list. Both fixtures rebuild the object system for each case, and objects are destroyed before it
 * shuts down.
 */
#include "scene/culling/CullingArea.h"
#include "scene/culling/CullingSetupHooks.h"
#include "scene/culling/VisibilityPortal.h"
#include "object/Entity.h"
#include "object/serialize/ByteArrayBlockSource.h"
#include "object/serialize/ObjectStore.h"
#include "object/types/TypeRegistry.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace
{

// The portal's data as an older layout without the size field.
class PortalWithoutSize : public Component
{
    GANNET_CLASS(PortalWithoutSize, Component)
    GANNET_TRANSFER_ENTRIES()
public:
    using Component::Component;
    template <class Pass> void Transfer(Pass& pass)
    {
        Super::Transfer(pass);
        // The names must equal the portal's own field names, because the read by name matches on
        // them.
        pass.TransferScalar(open, "m_Open", kBoolTypeName, 0);
        pass.Align();
        TransferVector3(pass, center, "m_Center");
    }
    // Closed and off-centre, unlike a new portal, so a value that was not read shows up in the
    // test.
    uint8_t open = 0;
    Vector3 center{4.0f, 5.0f, 6.0f};
};
GANNET_DEFINE_TRANSFER_ENTRIES(PortalWithoutSize)

class VisibilityPortalTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Shutting down first gives each case an empty type registry even if an earlier test left
        // the system running; the id tables are built once the classes are registered.
        ShutdownObjectSystem();
        InitObjectSystem();
        RegisterClass<ContentObject>({18, "ContentObject", "", true});
        RegisterClass<Component>({kComponentClassId, "Component"});
        RegisterClass<VisibilityPortal>({kVisibilityPortalClassId, "VisibilityPortal"});
        RegisterClass<PortalWithoutSize>({402, "PortalWithoutSize"});
        GetTypeRegistry()->BuildIdTables();
    }
    void TearDown() override { ShutdownObjectSystem(); }

    // The cast holds because the object is created from T's own type info. The caller has to
    // destroy the result.
    template <class T> T* Make()
    {
        return static_cast<T*>(CreateObjectOfType(T::GetClassTypeInfo(), 0, MemoryCategory::Default, 0));
    }
    static std::vector<uint8_t> Write(SceneObject& object, uint32_t flags)
    {
        DynamicArray<uint8_t> bytes(MemoryCategory::Default);
        // EXPECT rather than ASSERT, since an ASSERT can only return from a void function. After a
        // failed write the bytes still come back, so callers check the size before they index.
        EXPECT_TRUE(WriteObjectToMemory(bytes, object, flags));
        return std::vector<uint8_t>(bytes.begin(), bytes.end());
    }
};

TEST_F(VisibilityPortalTest, NewPortalIsAnOpenUnitBoxWithoutIndex)
{
    VisibilityPortal* portal = Make<VisibilityPortal>();
    EXPECT_TRUE(portal->IsOpen());
    EXPECT_EQ(portal->GetCenter(), Vector3(0.0f, 0.0f, 0.0f));
    EXPECT_EQ(portal->GetSize(), Vector3(1.0f, 1.0f, 1.0f));
    // An index of -1 means the portal has none, and then its state is not pushed.
    EXPECT_EQ(portal->GetPortalIndex(), -1);
    EXPECT_FALSE(portal->GetListNode().IsInList());
    EXPECT_EQ(portal->GetListOwner(), portal);
    EXPECT_TRUE(portal->IsDerivedFrom(Component::GetClassTypeInfo()));
    DestroySceneObject(portal);
}

TEST_F(VisibilityPortalTest, OwnDataIsOpenBytePaddingAndSixFloatsInEitherByteOrder)
{
    VisibilityPortal* portal = Make<VisibilityPortal>();
    portal->SetOpen(false);
    portal->SetCenter(Vector3(1.5f, -2.0f, 3.0f));
    portal->SetSize(Vector3(4.0f, 5.0f, 0.25f));
    // Set only to show that the index is not stored: the data stays at 28 bytes (1 + 3 padding + 6
    // * 4) and the portal read back still has -1.
    portal->SetPortalIndex(7);
    // Without the owner reference the portal's own fields are the whole data.
    const std::vector<uint8_t> native = Write(*portal, kTransferKeepOwner);
    ASSERT_EQ(native.size(), 28u);
    EXPECT_EQ(native[0], 0);
    EXPECT_EQ(native[1] | native[2] | native[3], 0);
    float floats[6];
    std::memcpy(floats, native.data() + 4, sizeof floats);
    const float expected[6] = {1.5f, -2.0f, 3.0f, 4.0f, 5.0f, 0.25f};
    for (int i = 0; i < 6; ++i)
        EXPECT_EQ(floats[i], expected[i]) << i;

    DynamicArray<uint8_t> bytes(MemoryCategory::Default);
    for (uint8_t b : native)
        bytes.PushBack(b);
    VisibilityPortal* plain = Make<VisibilityPortal>();
    ASSERT_TRUE(ReadObjectFromMemory(*plain, bytes, kTransferKeepOwner));
    EXPECT_FALSE(plain->IsOpen());
    EXPECT_EQ(plain->GetCenter(), portal->GetCenter());
    EXPECT_EQ(plain->GetSize(), portal->GetSize());
    EXPECT_EQ(plain->GetPortalIndex(), -1);

    // The same data in the other byte order: each float reversed, the byte as it is.
    DynamicArray<uint8_t> swappedBytes(MemoryCategory::Default);
    // Bytes 0 to 3 are copied as they are; after them each group of four is mirrored. For i = 5
    // the offset in the group is 1, so the source is 4 + 0 + 3 - 1 = 6; for i = 8 it is 4 + 4 + 3
    // - 0 = 11.
    for (uint32_t i = 0; i < native.size(); ++i)
        swappedBytes.PushBack(i < 4 ? native[i] : native[4 + ((i - 4) & ~3u) + 3 - ((i - 4) & 3u)]);
    VisibilityPortal* swapped = Make<VisibilityPortal>();
    ByteArrayBlockSource source(swappedBytes);
    SwappedBinaryReader reader(kTransferKeepOwner | kTransferSwapBytes, MemoryCategory::Default);
    reader.Init(&source, 0, swappedBytes.size());
    swapped->TransferReadSwapped(reader);
    // The end position equals the full length, so the swapped read took the padding and all six
    // floats.
    EXPECT_EQ(reader.End(), 28u);
    EXPECT_FALSE(swapped->IsOpen());
    EXPECT_EQ(swapped->GetCenter(), portal->GetCenter());
    EXPECT_EQ(swapped->GetSize(), portal->GetSize());

    DestroySceneObject(portal);
    DestroySceneObject(plain);
    DestroySceneObject(swapped);
}

TEST_F(VisibilityPortalTest, ReadingByNameWithoutTheSizeKeepsTheSize)
{
    PortalWithoutSize* stored = Make<PortalWithoutSize>();
    DynamicArray<uint8_t> bytes(MemoryCategory::Default);
    ASSERT_TRUE(WriteObjectToMemory(bytes, *stored, 0));
    LayoutTree tree(MemoryCategory::Default);
    // The tree must describe the stored object with the same flags as the write, because the
    // reader finds each field's place in the bytes through it.
    BuildLayoutTree(*stored, tree, 0);

    VisibilityPortal* portal = Make<VisibilityPortal>();
    // Differs from the default of 1, 1, 1, so keeping the old size can be told from resetting it.
    portal->SetSize(Vector3(2.0f, 3.0f, 4.0f));
    ByteArrayBlockSource source(bytes);
    LayoutTreeReader reader;
    reader.Init(LayoutTreeIterator(&tree, 0), 0, bytes.size(), 0, MemoryCategory::Default);
    reader.OpenStream(&source);
    portal->TransferLayoutTreeRead(reader);
    reader.End();
    EXPECT_FALSE(reader.HasError());
    EXPECT_FALSE(portal->IsOpen());
    EXPECT_EQ(portal->GetCenter(), Vector3(4.0f, 5.0f, 6.0f));
    EXPECT_EQ(portal->GetSize(), Vector3(2.0f, 3.0f, 4.0f));
    DestroySceneObject(portal);
    DestroySceneObject(stored);
}

} // namespace


namespace
{

// A function static, so the hook's lambda can reach it without a capture. It outlives each case,
// which is why SetUp clears it.
std::vector<std::pair<int32_t, bool>>& Pushes()
{
    static std::vector<std::pair<int32_t, bool>> pushes;
    return pushes;
}

// Registers entities and culling areas as well and replaces the base SetUp and TearDown entirely,
// so it has to start and stop the object system itself.
class PortalListTest : public VisibilityPortalTest
{
protected:
    void SetUp() override
    {
        ShutdownObjectSystem();
        InitObjectSystem();
        RegisterContentObjectClass();
        RegisterComponentClass();
        RegisterEntityClass();
        RegisterClass<VisibilityPortal>({kVisibilityPortalClassId, "VisibilityPortal"});
        RegisterClass<CullingArea>({kCullingAreaClassId, "CullingArea"});
        GetTypeRegistry()->BuildIdTables();
        GetTypeRegistry()->CallInitHooks();
        m_Saved = GetCullingSetupHooks();
        GetCullingSetupHooks().setPortalOpen = [](int32_t index, bool open) {
            Pushes().push_back({index, open});
        };
        GetCullingSetupHooks().resetCullingSetup = nullptr;
        Pushes().clear();
    }
    void TearDown() override
    {
        // Objects go first, while the recorder is still installed and the list and classes still
        // exist. Only then are the hooks restored and the types cleaned up.
        for (SceneObject* object : m_Objects)
            DestroySceneObject(object);
        GetCullingSetupHooks() = m_Saved;
        GetTypeRegistry()->CallCleanupHooks();
        ShutdownObjectSystem();
    }
    // A portal on a new entity, active or not.
    VisibilityPortal* PortalOn(bool active)
    {
        Entity* entity = Make<Entity>();
        if (active)
            entity->Activate();
        VisibilityPortal* portal = Make<VisibilityPortal>();
        entity->AddComponent(portal);
        // The portal is stored ahead of its entity, so TearDown destroys it while the entity is
        // still alive.
        m_Objects.push_back(portal);
        m_Objects.push_back(entity);
        return portal;
    }
    static int ListLength()
    {
        int n = 0;
        // The list is circular and its head is no portal: an empty list has the head as its own
        // next node and counts 0.
        for (ListNode* node = GetCullingPortalList()->next; node != GetCullingPortalList(); node = node->next)
            ++n;
        return n;
    }
    CullingSetupHooks m_Saved;
    std::vector<SceneObject*> m_Objects;
};

TEST_F(PortalListTest, OpenStatePushesOnlyWithAnIndexAndInactivePortalsReportOpen)
{
    VisibilityPortal* portal = PortalOn(true);
    portal->SetOpen(false);
    EXPECT_FALSE(portal->IsOpen());
    EXPECT_TRUE(Pushes().empty()) << "no index, nothing pushed";
    // Giving the closed portal an index pushes nothing by itself; the two SetOpen calls after it
    // account for both expected pairs.
    portal->SetPortalIndex(4);
    portal->SetOpen(true);
    portal->SetOpen(false);
    EXPECT_EQ(Pushes(), (std::vector<std::pair<int32_t, bool>>{{4, true}, {4, false}}));

    VisibilityPortal* idle = PortalOn(false);
    idle->SetPortalIndex(2);
    Pushes().clear();
    idle->SetOpen(false);
    // The portal is stored as closed, yet true is pushed, because a portal on an inactive entity
    // must not block.
    EXPECT_EQ(Pushes(), (std::vector<std::pair<int32_t, bool>>{{2, true}}));
    EXPECT_TRUE(idle->IsEffectivelyOpen());
    VisibilityPortal* loose = Make<VisibilityPortal>();
    m_Objects.push_back(loose);
    loose->SetOpen(false);
    EXPECT_TRUE(loose->IsEffectivelyOpen()) << "a portal without owner never blocks";
}

TEST_F(PortalListTest, WakeLinksOnceAndDeactivationReportsOpenAndUnlinks)
{
    // The list is global, so lengths are compared with this starting value rather than with fixed
    // numbers.
    const int before = ListLength();
    VisibilityPortal* portal = PortalOn(true);
    EXPECT_EQ(ListLength(), before + 1);
    portal->WakeAfterLoad(0);
    EXPECT_EQ(ListLength(), before + 1) << "an already linked portal is not linked twice";
    VisibilityPortal* idle = PortalOn(false);
    EXPECT_FALSE(idle->GetListNode().IsInList());

    portal->SetOpen(false);
    portal->SetPortalIndex(6);
    Pushes().clear();
    portal->WakeAfterLoad(0);
    EXPECT_EQ(Pushes(), (std::vector<std::pair<int32_t, bool>>{{6, false}})) << "waking pushes the state";
    Pushes().clear();
    // Deactivating the entity reaches its portal, which reports open although its own state is
    // still closed, then leaves the list.
    portal->GetEntity()->Deactivate(0);
    EXPECT_EQ(Pushes(), (std::vector<std::pair<int32_t, bool>>{{6, true}}));
    EXPECT_FALSE(portal->GetListNode().IsInList());
    EXPECT_EQ(ListLength(), before);

    // Not linked: only the report, the list stays.
    Pushes().clear();
    portal->Deactivate(0);
    EXPECT_EQ(Pushes().size(), 1u);
    EXPECT_EQ(ListLength(), before);
    // Without an index even the report is dropped, so the count stays at the 1 from the call
    // before.
    portal->SetPortalIndex(-1);
    portal->Deactivate(0);
    EXPECT_EQ(Pushes().size(), 1u);
}

TEST_F(PortalListTest, AreaFactoryClearsOnlyTheOwnerResetSetsTheDefaultsAndTheStoredFormIsVersionTwo)
{
    CullingArea* area = Make<CullingArea>();
    m_Objects.push_back(area);
    EXPECT_EQ(area->GetEntity(), nullptr);
    EXPECT_EQ(area->GetSize(), Vector3(0.0f, 0.0f, 0.0f)) << "the factory sets no values";
    area->Reset();
    EXPECT_EQ(area->GetSize(), Vector3(1.0f, 1.0f, 1.0f));
    EXPECT_EQ(area->GetCenter(), Vector3(0.0f, 0.0f, 0.0f));
    EXPECT_TRUE(area->GetAreaFlag());

    area->SetSize(Vector3(2.0f, 3.0f, 4.0f));
    area->SetCenter(Vector3(-1.0f, 0.5f, 8.0f));
    area->SetAreaFlag(false);
    // Here the size comes before the centre and the flag is last: 24 bytes of floats, the flag at
    // offset 24 and padding up to 28.
    const std::vector<uint8_t> native = Write(*area, kTransferKeepOwner);
    ASSERT_EQ(native.size(), 28u);
    float floats[6];
    std::memcpy(floats, native.data(), sizeof floats);
    const float expected[6] = {2.0f, 3.0f, 4.0f, -1.0f, 0.5f, 8.0f};
    for (int i = 0; i < 6; ++i)
        EXPECT_EQ(floats[i], expected[i]) << i;
    EXPECT_EQ(native[24], 0);

    LayoutTree tree(MemoryCategory::Default);
    BuildLayoutTree(*area, tree, kTransferKeepOwner);
    EXPECT_EQ(tree.GetNode(0).version, 2);

    DynamicArray<uint8_t> bytes(MemoryCategory::Default);
    for (uint8_t b : native)
        bytes.PushBack(b);
    CullingArea* read = Make<CullingArea>();
    m_Objects.push_back(read);
    // Reset gives the target a true flag and a unit size, so the values compared below can only
    // have come from the data.
    read->Reset();
    ASSERT_TRUE(ReadObjectFromMemory(*read, bytes, kTransferKeepOwner));
    EXPECT_EQ(read->GetSize(), area->GetSize());
    EXPECT_EQ(read->GetCenter(), area->GetCenter());
    EXPECT_FALSE(read->GetAreaFlag());
}

} // namespace
