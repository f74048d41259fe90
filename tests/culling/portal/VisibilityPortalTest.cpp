#include "culling/portal/VisibilityPortal.h"
#include "serialize/ByteArrayBlockSource.h"
#include "serialize/ObjectStore.h"
#include "types/TypeRegistry.h"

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
        // The name strings here are what ties this class to the portal: the layout tree read finds
        // the flag and the centre by them.
        pass.TransferScalar(open, "m_Open", kBoolTypeName, 0);
        pass.Align();
        TransferVector3(pass, center, "m_Center");
    }
    // Both defaults differ from a new portal's (open, centre at zero), so a read that changed
    // nothing would fail the test.
    uint8_t open = 0;
    Vector3 center{4.0f, 5.0f, 6.0f};
};
GANNET_DEFINE_TRANSFER_ENTRIES(PortalWithoutSize)

class VisibilityPortalTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Shutting down first gives each test a new registry, whatever state an earlier one left
        // behind.
        ShutdownObjectSystem();
        InitObjectSystem();
        RegisterClass<ContentObject>({18, "ContentObject", "", true});
        RegisterClass<Component>({kComponentClassId, "Component"});
        RegisterClass<VisibilityPortal>({kVisibilityPortalClassId, "VisibilityPortal"});
        RegisterClass<PortalWithoutSize>({402, "PortalWithoutSize"});
        // Built last, once all four classes are registered.
        GetTypeRegistry()->BuildIdTables();
    }
    void TearDown() override { ShutdownObjectSystem(); }

    template <class T> T* Make()
    {
        return static_cast<T*>(CreateObjectOfType(T::GetClassTypeInfo(), 0, MemoryCategory::Default, 0));
    }
    static std::vector<uint8_t> Write(SceneObject& object, uint32_t flags)
    {
        DynamicArray<uint8_t> bytes(MemoryCategory::Default);
        // ASSERT_TRUE needs a function returning void, so a failed write is only recorded here and
        // the caller still gets whatever bytes there are.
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
    // The index is runtime state: 7 is set here, yet the portal read back below still has -1.
    portal->SetPortalIndex(7);
    // Without the owner reference the portal's own fields are the whole data.
    const std::vector<uint8_t> native = Write(*portal, kTransferKeepOwner);
    // 1 flag byte, 3 of padding and 6 floats of 4 bytes make 28. It must hold before the memcpy
    // below reads 24 bytes from offset 4.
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
    for (uint32_t i = 0; i < native.size(); ++i)
        swappedBytes.PushBack(i < 4 ? native[i] : native[4 + ((i - 4) & ~3u) + 3 - ((i - 4) & 3u)]);
    VisibilityPortal* swapped = Make<VisibilityPortal>();
    ByteArrayBlockSource source(swappedBytes);
    SwappedBinaryReader reader(kTransferKeepOwner | kTransferSwapBytes, MemoryCategory::Default);
    reader.Init(&source, 0, swappedBytes.size());
    swapped->TransferReadSwapped(reader);
    // Ending at 28 shows that the swapped read consumed the padding and all six floats.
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
    // Uses the same flags, 0, as the write above, so that the tree describes exactly the bytes
    // stored.
    BuildLayoutTree(*stored, tree, 0);

    VisibilityPortal* portal = Make<VisibilityPortal>();
    // Not the default unit size, so a size reset during the read would be told apart from one left
    // alone.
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
