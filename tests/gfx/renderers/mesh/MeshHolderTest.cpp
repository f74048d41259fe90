/*
 * Covers how a MeshHolder passes its mesh to the RigidMeshRenderer on the same entity, and how its
 * one reference is stored. Setting a mesh, adding a renderer later, making an instance mesh and
 * removing the holder must each leave the renderer's reference, its cached mesh and the mesh's
 * user list in agreement. The storage tests then cover plain, byte-swapped and layout-tree reads,
 * the last one from bytes under a former field name, and the remapping of references. The fixture
 * wraps the base set-up with a field name registry and a handler that records the holder's change
 * messages.
 */
#include "RigidMeshTestSupport.h"
#include "object/serialize/ByteArrayBlockSource.h"
#include "object/serialize/LayoutTreeReader.h"
#include "object/serialize/ObjectStore.h"
#include "object/serialize/ReferenceRemapper.h"
#include "object/serialize/SwappedBinaryReader.h"
#include "support/LogCapture.h"

namespace
{

// The holder's stored form in an older layout, under the former field name.
class FormerMeshHolder : public Component
{
    GANNET_CLASS(FormerMeshHolder, Component)
    GANNET_TRANSFER_ENTRIES()
public:
    using Component::Component;
    template <class Pass> void Transfer(Pass& pass)
    {
        Super::Transfer(pass);
        // Writes the same shape as the holder, the component base and then one mesh reference, so
        // that the field name is what a layout-tree read has to match.
        TransferObjectRef(pass, mesh, kMeshHolderFormerMeshField, "PPtr<Mesh>", 0);
    }
    InstanceId mesh = 0;
};

} // namespace

GANNET_DEFINE_TRANSFER_ENTRIES(FormerMeshHolder)

namespace
{

class MeshHolderTest : public RigidMeshFixture
{
protected:
    void RegisterMoreClasses() override
    {
        // The holder's init hook registers its former field name here.
        CreateFormerFieldNameRegistry();
        // Runs after the registry exists, because the class registration adds the former name to
        // it.
        RigidMeshFixture::RegisterMoreClasses();
        RegisterClass<FormerMeshHolder>({343, "FormerMeshHolder"});
    }
    void TearDown() override
    {
        RigidMeshFixture::TearDown();
        // Goes last, mirroring the set-up, so the registry is still there while the base fixture
        // tears its classes down.
        DestroyFormerFieldNameRegistry();
    }
    void SetUp() override
    {
        RigidMeshFixture::SetUp();
        GetMessageRegistry().RegisterHandler(TransformListener::GetClassTypeInfo(), kMeshHolderChangedMessage,
                                             &Handle, nullptr);
        // The handler bits are built from the registered handlers, so this has to follow the
        // registration above.
        GetMessageRegistry().BuildHandlerBits();
    }
    static int HolderMessages()
    {
        int count = 0;
        // The received list can hold other messages too, so just those with the holder's change id
        // are counted.
        for (const ReceivedMessage& m : Received())
            count += m.messageId == kMeshHolderChangedMessage.id ? 1 : 0;
        return count;
    }
    MeshHolder* AddHolder(Entity* entity)
    {
        return static_cast<MeshHolder*>(
            CreateAndAttachComponent(nullptr, kMeshHolderClassId, entity, nullptr));
    }
    RigidMeshRenderer* AddRenderer(Entity* entity)
    {
        return static_cast<RigidMeshRenderer*>(
            CreateAndAttachComponent(nullptr, kRigidMeshRendererClassId, entity, nullptr));
    }
};

TEST_F(MeshHolderTest, ARendererAddedLaterReceivesTheHoldersMesh)
{
    Mesh* mesh = MakeMesh();
    Entity* entity = MakeNode(nullptr, true);
    MeshHolder* holder = AddHolder(entity);
    holder->SetMesh(mesh);
    // The renderer did not exist when the mesh was set, so it must pick the mesh up as it is
    // added.
    RigidMeshRenderer* renderer = AddRenderer(entity);
    EXPECT_EQ(renderer->GetMeshRef(), mesh->GetInstanceId());
    EXPECT_EQ(renderer->GetCachedMesh(), mesh);
    EXPECT_EQ(Users(*mesh), std::vector<Component*>{renderer});
}

TEST_F(MeshHolderTest, SettingTheSameMeshAgainStillTellsTheEntity)
{
    Mesh* mesh = MakeMesh();
    Entity* entity = MakeNode(nullptr, true);
    MeshHolder* holder = AddHolder(entity);
    RigidMeshRenderer* renderer = AddRenderer(entity);
    holder->SetMesh(mesh);
    // Taking the count first leaves out the message sent by the first SetMesh, so the check
    // measures the repeated call alone.
    const int before = HolderMessages();
    holder->SetMesh(mesh);
    EXPECT_EQ(HolderMessages(), before + 1);
    EXPECT_EQ(renderer->GetCachedMesh(), mesh);
    // The repeated message must not enter the renderer twice in the mesh's user list.
    EXPECT_EQ(Users(*mesh).size(), 1u);
}

TEST_F(MeshHolderTest, TheInstanceMeshIsMadeOnceAndTheRendererFollowsIt)
{
    LogCapture log;
    Mesh* mesh = MakeMesh();
    RigidMeshRenderer* renderer = nullptr;
    MeshHolder* holder = nullptr;
    MakeShown(mesh, &renderer, &holder);
    Mesh* instance = holder->GetInstanceMesh();
    ASSERT_NE(instance, nullptr);
    // The holder made this mesh, not MakeMesh, so it is entered by hand in the fixture's mesh list
    // and id map.
    m_Meshes.push_back(instance);
    m_MeshIds[instance] = instance->GetInstanceId();
    EXPECT_NE(instance, mesh);
    EXPECT_EQ(holder->GetMeshRef(), instance->GetInstanceId());
    EXPECT_EQ(renderer->GetCachedMesh(), instance);
    // The renderer must leave the shared mesh's user list when it moves over to the instance.
    EXPECT_TRUE(Users(*mesh).empty());
    // A second call finds the instance already in place and returns it instead of copying again.
    EXPECT_EQ(holder->GetInstanceMesh(), instance);
}

TEST_F(MeshHolderTest, RemovingTheHolderLeavesTheRendererWithoutMesh)
{
    Mesh* mesh = MakeMesh();
    RigidMeshRenderer* renderer = nullptr;
    MeshHolder* holder = nullptr;
    MakeShown(mesh, &renderer, &holder);
    // Removal has to clear the renderer's reference as well as its cached mesh, and take it off
    // the mesh's user list.
    DestroyObjectWithChecks(holder, true);
    EXPECT_EQ(renderer->GetMeshRef(), 0);
    EXPECT_EQ(renderer->GetCachedMesh(), nullptr);
    EXPECT_TRUE(Users(*mesh).empty());
}

TEST_F(MeshHolderTest, AHolderWithoutEntityOnlyStores)
{
    Mesh* mesh = MakeMesh();
    auto* holder = Make<MeshHolder>();
    holder->SetMesh(mesh);
    // Both calls look for a renderer through the entity. With no entity they must do nothing,
    // leaving the stored reference as it was and sending no message.
    holder->PushMeshToRenderer();
    holder->ClearRendererMesh();
    EXPECT_EQ(holder->GetMeshRef(), mesh->GetInstanceId());
    EXPECT_EQ(HolderMessages(), 0);
    DestroySceneObject(holder);
}

} // namespace

TEST_F(MeshHolderTest, TheStoredFormIsTheComponentBaseThenOneReference)
{
    auto* holder = Make<MeshHolder>();
    // The id need not name a live object, since this test looks at the stored number alone.
    holder->SetMeshRef(1234);
    DynamicArray<uint8_t> bytes(MemoryCategory::Default);
    ASSERT_TRUE(WriteObjectToMemory(bytes, *holder, kTransferKeepOwner));
    // Without the owner: file id 4 bytes, path id 8 bytes.
    ASSERT_EQ(bytes.size(), 12u);
    int32_t fileId = 0;
    std::memcpy(&fileId, bytes.data(), 4);
    // Without a remapping of ids, the file id is the instance id itself, and it comes first in the
    // 12 bytes.
    EXPECT_EQ(fileId, 1234);

    auto* copy = Make<MeshHolder>();
    ASSERT_TRUE(ReadObjectFromMemory(*copy, bytes, kTransferKeepOwner));
    EXPECT_EQ(copy->GetMeshRef(), 1234);
    DestroySceneObject(holder);
    DestroySceneObject(copy);
}

TEST_F(MeshHolderTest, TheLayoutTreeReadFindsTheFormerFieldName)
{
    auto* stored = Make<FormerMeshHolder>();
    stored->mesh = 77;
    DynamicArray<uint8_t> bytes(MemoryCategory::Default);
    // Written with flags 0, so the owner is stored in front of the mesh reference. The tree below
    // uses the same flags and therefore describes the same bytes.
    ASSERT_TRUE(WriteObjectToMemory(bytes, *stored, 0));
    LayoutTree tree(MemoryCategory::Default);
    BuildLayoutTree(*stored, tree, 0);
    // A file written by the holder class when its field had the former name.
    tree.SetTypeName(0, "MeshHolder");

    auto* holder = Make<MeshHolder>();
    ByteArrayBlockSource source(bytes);
    LayoutTreeReader reader;
    // The iterator starts at node 0, the root, and the byte size limits how far the reader may go.
    reader.Init(LayoutTreeIterator(&tree, 0), 0, bytes.size(), 0, MemoryCategory::Default);
    reader.OpenStream(&source);
    holder->TransferLayoutTreeRead(reader);
    reader.End();
    EXPECT_FALSE(reader.HasError());
    // The value can arrive here just through the former name, because the tree does not contain
    // the holder's present field name.
    EXPECT_EQ(holder->GetMeshRef(), 77);
    DestroySceneObject(stored);
    DestroySceneObject(holder);
}

namespace
{

struct OffsetRemap : ReferenceRemapFunction
{
    InstanceId Remap(InstanceId id, uint32_t) override
    {
        seen.push_back(id);
        // The fixed offset makes a written-back id easy to tell from the original: 5 turns into
        // 105.
        return id + 100;
    }
    std::vector<InstanceId> seen;
};

} // namespace

TEST_F(MeshHolderTest, TheRemapperVisitsTheMeshAndWritesBackOnlyWhenAsked)
{
    auto* holder = Make<MeshHolder>();
    holder->SetMeshRef(5);
    // The pass without write-back comes first and must leave the id at 5, so the second pass again
    // sees 5 before it stores 105.
    for (bool writeBack : {false, true})
    {
        OffsetRemap remap;
        ReferenceRemapper remapper(kTransferKeepOwner, writeBack);
        remapper.SetFunction(&remap);
        holder->TransferReferences(remapper);
        EXPECT_EQ(remap.seen, std::vector<InstanceId>{5});
        EXPECT_EQ(holder->GetMeshRef(), writeBack ? 105 : 5);
    }
    // The byte-swapped read takes the reference from big-endian words.
    const uint8_t swapped[12] = {0, 0, 0, 9, 0, 0, 0, 0, 0, 0, 0, 0};
    DynamicArray<uint8_t> bytes(MemoryCategory::Default);
    for (uint8_t b : swapped)
        bytes.PushBack(b);
    ByteArrayBlockSource source(bytes);
    // The swap flag makes the reader reverse each word: 0, 0, 0, 9 gives the id 9, and the eight
    // zero bytes after it are the rest of the reference.
    SwappedBinaryReader reader(kTransferKeepOwner | kTransferSwapBytes);
    reader.Init(&source, 0, bytes.size());
    holder->TransferReadSwapped(reader);
    reader.End();
    EXPECT_FALSE(reader.HasError());
    EXPECT_EQ(holder->GetMeshRef(), 9);
    DestroySceneObject(holder);
}
