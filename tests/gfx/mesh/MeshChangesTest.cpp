/*
 * Checks what a mesh does when its data changes, is dropped or is copied: which dirty bits it
 * sets, which cached results it discards and whom it tells. The fixture sets up the object system,
 * a recording graphics device and a new mesh for each test. Listener components linked to the mesh
 * append what they receive to a global list, observers count their calls, and a fake physics
 * module counts the collision objects it makes and frees. A test triggers a change and then reads
 * those records beside the mesh's own flags and caches. Observers and physics modules live on the
 * stack, so they must be unlinked or have their objects released before they go out of scope.
 */
#include "MeshTestSupport.h"
#include "app/ModuleInterfaces.h"
#include "core/memory/HandlePool.h"
#include "gfx/device/GraphicsDevice.h"
#include "object/Asset.h"
#include "object/Component.h"
#include "object/Entity.h"
#include "object/ManagerTable.h"
#include "object/MessageRegistry.h"
#include "support/LogCapture.h"
#include "support/RecordingGraphicsDevice.h"
#include "object/types/TypeRegistry.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <functional>

namespace
{

// A user of meshes that records the messages it gets.
class MeshListener : public Component
{
    GANNET_CLASS(MeshListener, Component)
public:
    using Component::Component;
    MeshUserNode node;
};

// One delivered message. The list grows in delivery order, so comparing it also checks the order
// in which users are told.
struct Received
{
    MeshListener* listener;
    int32_t messageId;
    const TypeInfo* type;
    uintptr_t value;
};
std::vector<Received> g_Received;
// Runs inside the delivery of a message, after it is recorded, so a test can change the user list
// while the mesh is still walking it.
std::function<void(MeshListener*)> g_OnMessage;

void HandleMeshMessage(SceneObject* component, int32_t messageId, MessageData* data)
{
    auto* listener = static_cast<MeshListener*>(component);
    // The mesh messages carry their payload in extra, so the plain value is expected to stay 0 for
    // the three of them.
    EXPECT_EQ(data->value, 0u);
    g_Received.push_back({listener, messageId, data->type, data->extra});
    if (g_OnMessage)
        g_OnMessage(listener);
}

class CountingObserver : public MeshObserver
{
public:
    void OnMeshDataReleased(Mesh&) override { ++released; }
    void OnMeshBoundsChanged(Mesh&) override { ++boundsChanged; }
    int released = 0;
    int boundsChanged = 0;
    MeshObserverNode node;
};

// Counts the engine meshes it makes and frees, by kind.
class FakePhysicsModule : public PhysicsModuleInterface
{
public:
    // The flag here means triangle mesh, while the one CookMesh takes means convex. The two read
    // it in opposite senses but end in the same kind numbers.
    void* CreateMeshFromCookedData(bool triangleMesh, const void*, uint32_t) override
    {
        const int32_t kind = triangleMesh ? kPhysicsMeshTriangle : kPhysicsMeshConvex;
        ++fromBaked[kind];
        return Make(kind);
    }
    void* CookMesh(Mesh* mesh, bool convex, bool, const Matrix4x4& transform, int32_t, float) override
    {
        const int32_t kind = convex ? kPhysicsMeshConvex : kPhysicsMeshTriangle;
        ++fromMesh[kind];
        lastMesh = mesh;
        lastTransformIdentity = transform.IsIdentity(0.0f);
        return Make(kind);
    }
    void ReleaseSdkObject(void* object) override
    {
        // The handle's distance from the start of the array is its slot, and the slot remembers
        // the kind. A pointer that did not come from Make would give a meaningless index.
        const int32_t kind = kinds[static_cast<int*>(object) - handles];
        ++released[kind];
        releaseOrder.push_back(kind);
    }
    void* Make(int32_t kind)
    {
        // Slots wrap after eight, so a ninth object takes over the first slot and its recorded
        // kind. No test here makes more than eight from one module: the release-order test reaches
        // that number with two objects in each of four cases.
        const int slot = next++ % 8;
        kinds[slot] = kind;
        return &handles[slot];
    }
    int32_t kinds[8] = {};

    int fromBaked[2] = {};
    int fromMesh[2] = {};
    int released[2] = {};
    // Kinds in the order they were freed, which the counters above cannot show.
    std::vector<int32_t> releaseOrder;
    Mesh* lastMesh = nullptr;
    bool lastTransformIdentity = false;
    // Just the addresses matter, as distinct non-null handles; the ints are never read.
    int handles[8] = {};
    int next = 0;
};

constexpr int32_t kMeshListenerClassId = 332;

class MeshChangesTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ShutdownObjectSystem();
        InitObjectSystem();
        RegisterContentObjectClass();
        RegisterComponentClass();
        RegisterEntityClass();
        RegisterAssetClass();
        RegisterClass<Mesh>({43, "Mesh"});
        RegisterClass<MeshListener>({kMeshListenerClassId, "MeshListener"});
        GetTypeRegistry()->BuildIdTables();
        GetMessageRegistry().Init(GetTypeRegistry(), SceneObject::GetClassTypeInfo());
        GetTypeRegistry()->CallInitHooks();
        // The three messages share one handler, which records the id so that ReceivedBy can
        // separate them later. The handlers are registered before BuildHandlerBits runs.
        for (MessageDescriptor* message :
             {&kMeshChangedMessage, &kMeshBoundsChangedMessage, &kMeshDestroyedMessage})
            GetMessageRegistry().RegisterHandler(MeshListener::GetClassTypeInfo(), *message,
                                                 &HandleMeshMessage, nullptr);
        GetTypeRegistry()->CallPostInitHooks();
        GetMessageRegistry().BuildHandlerBits();
        g_Received.clear();
        g_OnMessage = nullptr;
        // The device is in place before the mesh is made, and TearDown takes it away after the
        // mesh is gone.
        SetThreadGraphicsDevice(&device);
        mesh = NewMesh();
    }
    void TearDown() override
    {
        // The mesh goes before the listeners, because a mesh being destroyed sends a message to
        // users still linked to it. A test that deletes the mesh itself must put a new one, or
        // null, in its place.
        if (mesh)
            DeleteMesh(mesh);
        // The module pointer stays set until here unless a test clears it. A test that builds
        // collision shapes must therefore release them before its local module goes out of scope.
        SetPhysicsModule(nullptr);
        SetThreadGraphicsDevice(nullptr);
        g_OnMessage = nullptr;
        for (MeshListener* listener : listeners)
            DestroySceneObject(listener);
        GetTypeRegistry()->CallCleanupHooks();
        GetMessageRegistry().Clear();
        ShutdownObjectSystem();
    }
    // Makes a listener and links it at the end of the mesh's user list, so the order of Listen
    // calls is the order in which the tests expect messages. The fixture destroys the listener in
    // TearDown, even if it has left its mesh by then.
    MeshListener* Listen(Mesh& m)
    {
        auto* listener = static_cast<MeshListener*>(
            CreateObjectOfType(MeshListener::GetClassTypeInfo(), 0, MemoryCategory::Default, 0));
        listener->node.owner = listener;
        m.AddUser(listener->node);
        listeners.push_back(listener);
        return listener;
    }
    // Keeps delivery order and repeats: a user told three times appears three times.
    std::vector<MeshListener*> ReceivedBy(const MessageDescriptor& message)
    {
        std::vector<MeshListener*> out;
        for (const Received& r : g_Received)
            if (r.messageId == message.id)
                out.push_back(r.listener);
        return out;
    }
    // A triangle of positions with a skin and bind poses, the per-bone bounds
    // computed and an engine mesh built.
    void SkinnedTriangle(FakePhysicsModule& physics)
    {
        // Mask 0x05 is positions (0x01) plus colours (0x04), which lets a test mark colours as
        // changed without touching positions.
        SetLayout(*mesh, 3, 0x05, kStream0);
        SetPositions(*mesh, {{0, 0, 0}, {1, 0, 0}, {0, 2, 0}});
        SetSections(*mesh, {{kTopologyTriangles, {0, 1, 2}}});
        MeshSharedData& data = *mesh->GetSharedData();
        // PushBack returns the new element, which is set to identity in place. With one bind pose
        // and full weight on bone 0, the mesh has exactly one bone box.
        data.bindPoses.PushBack(Matrix4x4{}).SetIdentity();
        for (int v = 0; v < 3; ++v)
            data.skin.PushBack(BoneWeights4{{1, 0, 0, 0}, {0, 0, 0, 0}});
        SetPhysicsModule(&physics);
        // Called for its effect of filling the collision cache; the handle itself is not needed.
        mesh->GetTriangleCollisionMesh();
        // Asking for the bone bounds also caches them, which callers rely on when they look at the
        // cached list. A failed ASSERT in a helper leaves just the helper, not the test that
        // called it.
        ASSERT_EQ(mesh->GetBoneBounds().size(), 1u);
    }

    RecordingGraphicsDevice device;
    Mesh* mesh = nullptr;
    std::vector<MeshListener*> listeners;
};

// A change of colours (0x04) marks the vertices for upload but keeps the bone boxes and collision
// shapes, since neither depends on colour. A change of positions (0x01) or indices drops the boxes
// and marks the shapes stale. A call with neither sets nothing.
TEST_F(MeshChangesTest, MarkModifiedSetsPendingBitsDropsDerivedDataAndTellsUsersInOrder)
{
    struct Case
    {
        uint32_t mask;
        bool indices;
        // Expected low two dirty bits: 0x1 for a pending vertex upload, 0x2 for a pending index
        // upload.
        uint32_t pending;
        bool drops;
    } cases[] = {
        {0x04, false, 0x1, false}, {0x01, false, 0x1, true}, {0, true, 0x2, true}, {0, false, 0, false}};
    for (const Case& c : cases)
    {
        FakePhysicsModule physics;
        SkinnedTriangle(physics);
        // A new mesh starts with both upload bits set, so they are cleared first; otherwise the
        // bits checked below could be left over.
        mesh->SetDirtyFlags(0);
        mesh->MarkModified(c.mask, c.indices);
        EXPECT_EQ(mesh->GetDirtyFlags() & 3u, c.pending) << c.mask;
        EXPECT_EQ(mesh->GetCachedBoneBounds().size(), c.drops ? 0u : 1u) << c.mask;
        EXPECT_EQ(mesh->GetCollisionShapes().rebuildNeeded, c.drops ? 1 : 0) << c.mask;
        // The physics module lives for one pass of the loop, so the shapes are handed back to it
        // before the pass ends.
        mesh->GetCollisionShapes().Release();
        DeleteMesh(mesh);
        mesh = NewMesh();
    }

    MeshListener* a = Listen(*mesh);
    MeshListener* b = Listen(*mesh);
    MeshListener* c = Listen(*mesh);
    // b leaves while it is told; c is still told.
    g_OnMessage = [b](MeshListener* listener)
    {
        if (listener == b)
            b->node.Unlink();
    };
    mesh->MarkModified(0x04, false);
    // The user list is walked while b removes itself. If the walk read the next link from b after
    // the unlink, c could be missed.
    EXPECT_EQ(ReceivedBy(kMeshChangedMessage), (std::vector<MeshListener*>{a, b, c}));
    EXPECT_EQ(g_Received[0].type, Mesh::GetClassTypeInfo());
    // The payload is the address of the mesh that changed, so a user can tell which of its meshes
    // the message is about.
    EXPECT_EQ(g_Received[0].value, reinterpret_cast<uintptr_t>(mesh));
    g_Received.clear();
    // The second round shows that b's removal lasted and that a and c kept their places.
    mesh->MarkModified(0x04, false);
    EXPECT_EQ(ReceivedBy(kMeshChangedMessage), (std::vector<MeshListener*>{a, c}));
    EXPECT_FALSE(b->node.IsLinked());

    // Dynamic usage marks everything once.
    g_Received.clear();
    SetLayout(*mesh, 3, 0x01, kStream0);
    mesh->SetDirtyFlags(0);
    mesh->SetDynamicUsage();
    // The two upload bits and the dynamic flag, set together from a cleared state.
    EXPECT_EQ(mesh->GetDirtyFlags() & 7u, 7u);
    EXPECT_EQ(ReceivedBy(kMeshChangedMessage).size(), 2u);
    // With just the dynamic flag set, a second call that marked anything would show an upload bit.
    // The received list is not cleared in between, so a count still at 2 means that no further
    // message was sent.
    mesh->SetDirtyFlags(kMeshDynamic);
    mesh->SetDynamicUsage();
    EXPECT_EQ(mesh->GetDirtyFlags(), kMeshDynamic);
    EXPECT_EQ(ReceivedBy(kMeshChangedMessage).size(), 2u);
}

TEST_F(MeshChangesTest, BoundsChangesReachUsersAndObservers)
{
    MeshListener* user = Listen(*mesh);
    CountingObserver observer;
    observer.node.observer = &observer;
    mesh->AddObserver(observer.node);
    SetLayout(*mesh, 2, 0x01, kStream0);
    SetPositions(*mesh, {{-1, 0, 0}, {3, 2, 0}});

    // Three silent ways to change bounds. Code that uses them must tell the users itself if they
    // need to know.
    mesh->RebuildBoundsNoNotify();
    mesh->SetBoundsNoNotify(mesh->GetBounds());
    mesh->ComputeSectionBounds(0);
    EXPECT_TRUE(g_Received.empty());
    EXPECT_EQ(observer.boundsChanged, 0);

    // The notifying counterparts. Each call sends one message to the user and one call to the
    // observer, three in total, with no merging of changes that follow closely.
    mesh->SetBounds(AABB{{1, 1, 1}, {2, 2, 2}});
    mesh->RebuildBounds();
    mesh->RebuildSectionBounds(0);
    EXPECT_EQ(ReceivedBy(kMeshBoundsChangedMessage), (std::vector<MeshListener*>{user, user, user}));
    EXPECT_EQ(observer.boundsChanged, 3);
    // RebuildBounds replaced the box given to SetBounds. In x the positions run from -1 to 3, so
    // centre 1 and extent 2; in y from 0 to 2, so centre 1 and extent 1.
    EXPECT_EQ(mesh->GetBounds().m_Center, (Vector3{1, 1, 0}));
    EXPECT_EQ(mesh->GetBounds().m_Extent, (Vector3{2, 1, 0}));
    // The observer is a local while the mesh lives until TearDown, so it must leave the list here.
    observer.node.Unlink();
}

TEST_F(MeshChangesTest, BoundsOfMeshesAndSectionsSkipWhatReachesNoVertex)
{
    // Empty: zero boxes everywhere.
    SetSections(*mesh, {{kTopologyTriangles, {0, 1, 2}}, {kTopologyTriangles, {}}});
    // The boxes start with non-zero values, so zeros afterwards prove they were written and not
    // just left alone. The first section has indices, but the mesh has no vertices for them to
    // reach.
    mesh->GetSection(0).bounds = AABB{{5, 5, 5}, {1, 1, 1}};
    mesh->GetSection(1).bounds = AABB{{5, 5, 5}, {1, 1, 1}};
    mesh->SetBoundsNoNotify(AABB{{5, 5, 5}, {1, 1, 1}});
    mesh->RebuildBoundsNoNotify();
    for (const AABB& box : {mesh->GetBounds(), mesh->GetSection(0).bounds, mesh->GetSection(1).bounds})
    {
        EXPECT_EQ(box.m_Center, (Vector3{0, 0, 0}));
        EXPECT_EQ(box.m_Extent, (Vector3{0, 0, 0}));
    }

    // Blend-shape offsets widen the mesh's bounds; one aimed past the vertices is skipped.
    SetLayout(*mesh, 4, 0x01, kStream0);
    SetPositions(*mesh, {{0, 0, 0}, {1, 1, 1}, {2, 0, 0}, {100, 100, 100}});
    SetSections(*mesh, {{kTopologyTriangles, {0, 1, 2}}, {kTopologyTriangles, {0, 2, 40}}});
    // Aimed at vertex 1 at (1, 1, 1): adding -4 in y gives -3, the lowest y of the mesh's box.
    mesh->EditBlendShapeData().vertices.PushBack(BlendShapeVertex{{0, -4, 0}, {}, {}, 1});
    // Aimed at vertex 9 of a mesh with four. Were it counted, it would push the maximum x past
    // 100.
    mesh->EditBlendShapeData().vertices.PushBack(BlendShapeVertex{{1000, 0, 0}, {}, {}, 9});
    mesh->RebuildBoundsNoNotify();
    EXPECT_EQ(mesh->GetBounds().GetMin(), (Vector3{0, -3, 0}));
    // The mesh's box takes in vertex 3 at 100 although no index uses it.
    EXPECT_EQ(mesh->GetBounds().GetMax(), (Vector3{100, 100, 100}));
    // Section boxes cover the vertices their indices name, without blend shapes. Vertex 1 belongs
    // to this section, yet the minimum y stays 0 and not -3.
    EXPECT_EQ(mesh->GetSection(0).bounds.GetMin(), (Vector3{0, 0, 0}));
    EXPECT_EQ(mesh->GetSection(0).bounds.GetMax(), (Vector3{2, 1, 1}));
    // Index 40 reaches no vertex.
    EXPECT_EQ(mesh->GetSection(1).bounds.GetMax(), (Vector3{2, 0, 0}));

    // Indices without positions give an empty box.
    SetLayout(*mesh, 4, 0x04, kStream0);
    mesh->RebuildBoundsNoNotify();
    EXPECT_EQ(mesh->GetSection(0).bounds.m_Extent, (Vector3{0, 0, 0}));
    EXPECT_EQ(mesh->GetBounds().m_Extent, (Vector3{0, 0, 0}));
}

TEST_F(MeshChangesTest, BoneIndicesValidateOnceUntilTheSkinIsReplaced)
{
    // Without skin: valid with bind poses, not without.
    EXPECT_TRUE(mesh->ValidateBoneIndices(2));
    // This mesh is made like the first one, so what differs between the two calls is the bone
    // count passed: 2 is accepted and 0 is not.
    Mesh* bare = NewMesh();
    EXPECT_FALSE(bare->ValidateBoneIndices(0));
    DeleteMesh(bare);

    SetLayout(*mesh, 2, 0x01, kStream0);
    MeshSharedData& data = *mesh->GetSharedData();
    // Bone index 3 has weight 0 but still counts towards the highest index, so this vertex asks
    // for at least four bones.
    data.skin.PushBack(BoneWeights4{{1, 0, 0, 0}, {3, 0, 0, 0}});
    // A negative index makes the skin invalid for any bone count, even with weight 0.
    data.skin.PushBack(BoneWeights4{{1, 0, 0, 0}, {0, -1, 0, 0}});
    mesh->ClearSkinDerivedData();
    for (int32_t bones : {0, 1, 4, 1000})
        EXPECT_FALSE(mesh->ValidateBoneIndices(bones)) << bones;
    // The cached value has two special states: -1 for not computed yet and -2 for a skin with a
    // negative index. Later calls can then refuse without another scan.
    EXPECT_EQ(mesh->GetCachedHighestBoneIndex(), -2);
    for (int n = 0; n < 2; ++n)
        data.bindPoses.PushBack(Matrix4x4{}).SetIdentity();
    {
        LogCapture log;
        // With an invalid skin the bone boxes stay empty, and the one log record names the mesh as
        // its context.
        EXPECT_EQ(mesh->GetBoneBounds().size(), 0u);
        ASSERT_EQ(LogCapture::Records().size(), 1u);
        EXPECT_EQ(LogCapture::Records()[0].line, kMeshInvalidBoneIndicesLine);
        EXPECT_EQ(LogCapture::Records()[0].context, mesh);
    }

    data.skin[1].boneIndices[1] = 0;
    // Writing into the skin array directly does not touch the cached result, so it has to be reset
    // by hand or the old -2 would still decide.
    mesh->ClearSkinDerivedData();
    EXPECT_EQ(mesh->GetCachedHighestBoneIndex(), -1);
    // The highest index is 3, so three bones are too few and four are enough. The failed check
    // still caches 3, which the next one compares against.
    EXPECT_FALSE(mesh->ValidateBoneIndices(3));
    EXPECT_EQ(mesh->GetCachedHighestBoneIndex(), 3);
    EXPECT_TRUE(mesh->ValidateBoneIndices(4));
}

// Calls the function directly with plain arrays, without a mesh. Weights decide whether a vertex
// reaches a bone but do not scale its position.
TEST(ComputeBoneBounds, ZeroWeightsReachNoBoneAndBlendShapesAddTwoCorners)
{
    Matrix4x4 poses[2];
    poses[0].SetIdentity();
    poses[1].SetIdentity();
    // Element 12 is the x translation, so what bone 1 sees is moved by 10 in x.
    poses[1][12] = 10.0f;
    const Vector3 positions[3] = {{1, 0, 0}, {0, 2, 0}, {0, 0, 3}};
    const BoneWeights4 skin[3] = {
        {{1, 0, 0, 0}, {0, 1, 0, 0}}, {{0.5f, 0.5f, 0, 0}, {0, 1, 0, 0}}, {{0, 0, 0, 0}, {1, 1, 1, 1}}};
    BoxMinMax out[2];
    // The boxes start inside out, minimum at FLT_MAX and maximum at -FLT_MAX, so the first point
    // taken in sets both corners. They are filled again before the next run so that no earlier
    // result is carried over.
    for (BoxMinMax& box : out)
        box = {Vector3{FLT_MAX, FLT_MAX, FLT_MAX}, Vector3{-FLT_MAX, -FLT_MAX, -FLT_MAX}};
    ComputeBoneBounds(poses, 2, reinterpret_cast<const uint8_t*>(positions), 12, skin, 3, nullptr, 0, out);
    // Vertex 0 at (1, 0, 0) and vertex 1 at (0, 2, 0) reach bone 0. Vertex 0 also names bone 1,
    // but with weight 0, so it does not widen that box.
    EXPECT_EQ(out[0].m_Min, (Vector3{0, 0, 0}));
    EXPECT_EQ(out[0].m_Max, (Vector3{1, 2, 0}));
    // Only vertex 1 reaches bone 1 (vertex 2's weights are all 0).
    EXPECT_EQ(out[1].m_Min, (Vector3{10, 2, 0}));
    EXPECT_EQ(out[1].m_Max, (Vector3{10, 2, 0}));

    // Offsets: each vertex counts with its lowest and highest corner.
    const BlendShapeVertex shapes[] = {
        {{-1, 1, 0}, {}, {}, 0}, {{2, 0, 0}, {}, {}, 0}, {{5, 5, 5}, {}, {}, 7}};
    for (BoxMinMax& box : out)
        box = {Vector3{FLT_MAX, FLT_MAX, FLT_MAX}, Vector3{-FLT_MAX, -FLT_MAX, -FLT_MAX}};
    ComputeBoneBounds(poses, 2, reinterpret_cast<const uint8_t*>(positions), 12, skin, 3, shapes, 3, out);
    // Vertex 0 has offsets of -1 and 2 in x, so it spans from 0 to 3 around its own x of 1. Vertex
    // 1 supplies the maximum y of 2. The offset for vertex 7 has no effect, as there are three
    // vertices.
    EXPECT_EQ(out[0].m_Min, (Vector3{0, 0, 0}));
    EXPECT_EQ(out[0].m_Max, (Vector3{3, 2, 0}));

    // Many vertices take their temporaries from the heap, with the same result.
    std::vector<Vector3> many(1000, Vector3{1, 1, 1});
    // The lowest x sits in the last vertex, so a loop that stopped early would miss it.
    many[999] = {-4, 0, 0};
    std::vector<BoneWeights4> manySkin(1000, BoneWeights4{{1, 0, 0, 0}, {0, 0, 0, 0}});
    // Raises vertex 500 from y 1 to 10, which gives the maximum y expected below.
    const BlendShapeVertex far[] = {{{0, 9, 0}, {}, {}, 500}};
    out[0] = {Vector3{FLT_MAX, FLT_MAX, FLT_MAX}, Vector3{-FLT_MAX, -FLT_MAX, -FLT_MAX}};
    ComputeBoneBounds(poses, 1, reinterpret_cast<const uint8_t*>(many.data()), 12, manySkin.data(), 1000, far,
                      1, out);
    EXPECT_EQ(out[0].m_Min, (Vector3{-4, 0, 0}));
    EXPECT_EQ(out[0].m_Max, (Vector3{1, 10, 1}));
}

TEST_F(MeshChangesTest, ReleaseAllDataTellsEveryoneAndLetsGoOfEverything)
{
    FakePhysicsModule physics;
    SkinnedTriangle(physics);
    // Builds the second kind of shape beside the triangle one, so the release has both to give
    // back.
    mesh->GetConvexCollisionMesh();
    mesh->UploadToGpu();
    // Asking for the skin buffer creates one more GPU buffer, which the live count at the end has
    // to see freed.
    ASSERT_NE(mesh->GetSkinBuffer(kSkinFourBones), nullptr);
    mesh->AcquireDrawKey();
    const uint32_t key = mesh->GetDrawKey();
    ASSERT_NE(key, 0u);
    MeshListener* a = Listen(*mesh);
    MeshListener* b = Listen(*mesh);
    CountingObserver first, second;
    first.node.observer = &first;
    second.node.observer = &second;
    mesh->AddObserver(first.node);
    mesh->AddObserver(second.node);
    // An extra reference keeps the block alive after the mesh lets go, so its count can still be
    // read.
    MeshSharedData* held = mesh->RetainSharedData();
    // Cleared so that the upload bits seen afterwards must come from the release itself.
    mesh->SetDirtyFlags(0);

    mesh->ReleaseAllData();
    EXPECT_EQ(ReceivedBy(kMeshDestroyedMessage), (std::vector<MeshListener*>{a, b}));
    // Users and observers are unlinked by the mesh, so they need not leave the list themselves.
    // The observers here depend on it, being locals.
    EXPECT_FALSE(a->node.IsLinked());
    EXPECT_FALSE(b->node.IsLinked());
    EXPECT_EQ(first.released, 1);
    EXPECT_EQ(second.released, 1);
    EXPECT_FALSE(first.node.IsLinked());
    EXPECT_EQ(physics.released[kPhysicsMeshTriangle], 1);
    EXPECT_EQ(physics.released[kPhysicsMeshConvex], 1);
    EXPECT_EQ(device.GetLiveBufferCount(), 0u);
    EXPECT_EQ(mesh->GetDirtyFlags() & 3u, 3u);
    EXPECT_EQ(mesh->GetSharedData(), nullptr);
    EXPECT_EQ(mesh->GetGpuBuffers(), nullptr);
    EXPECT_EQ(mesh->GetDrawKey(), 0u);
    // One reference is left, the one taken above, so the mesh gave up its own exactly once.
    EXPECT_EQ(held->refCount.load(), 1);
    ReleaseSharedBlock(held);
    // The key is free again.
    EXPECT_EQ(GetMeshKeyPool().AllocateIndex(), key);
    // The key pool is shared by meshes and outlives this one, so the index taken for the check is
    // returned.
    GetMeshKeyPool().Free(key);

    // Nothing is told twice.
    g_Received.clear();
    mesh->ReleaseAllData();
    EXPECT_TRUE(g_Received.empty());
    EXPECT_EQ(first.released, 1);
}

TEST_F(MeshChangesTest, CollisionMeshesAreBuiltOnceThroughThePhysicsModule)
{
    SetLayout(*mesh, 3, 0x01, kStream0);
    // Without a module nothing is built.
    EXPECT_EQ(mesh->GetTriangleCollisionMesh(), nullptr);
    mesh->SetCollisionUsage(kMeshCollisionUsageTriangles | kMeshCollisionUsageConvex);
    // Both kinds are requested but there is no module to build them, and the release that follows
    // has to cope with an empty cache.
    mesh->GetCollisionShapes().CreateRequested(*mesh);
    mesh->GetCollisionShapes().Release();

    struct Case
    {
        // Usage bits: 4 asks for triangles, 2 for convex and 6 for both.
        int32_t usage;
        int triangles;
        int convex;
    } cases[] = {{0, 0, 0}, {4, 1, 0}, {2, 0, 1}, {6, 1, 1}};
    for (const Case& c : cases)
    {
        // A new module for each pass starts the counters at 0, so the expected numbers are per
        // case.
        FakePhysicsModule physics;
        SetPhysicsModule(&physics);
        mesh->SetCollisionUsage(c.usage);
        mesh->GetCollisionShapes().CreateRequested(*mesh);
        // The second call finds the shapes already there; a rebuild would double the counts.
        mesh->GetCollisionShapes().CreateRequested(*mesh);
        EXPECT_EQ(physics.fromMesh[kPhysicsMeshTriangle], c.triangles) << c.usage;
        EXPECT_EQ(physics.fromMesh[kPhysicsMeshConvex], c.convex) << c.usage;
        mesh->GetCollisionShapes().Release();
        EXPECT_EQ(physics.released[kPhysicsMeshTriangle], c.triangles);
        EXPECT_EQ(physics.released[kPhysicsMeshConvex], c.convex);
        EXPECT_EQ(mesh->GetCollisionShapes().shapeKind0, nullptr);
    }

    FakePhysicsModule physics;
    SetPhysicsModule(&physics);
    void* triangles = mesh->GetTriangleCollisionMesh();
    // The second request returns the cached handle and does not ask the module again, which the
    // total of 2 below confirms.
    EXPECT_EQ(mesh->GetTriangleCollisionMesh(), triangles);
    void* convex = mesh->GetConvexCollisionMesh();
    EXPECT_NE(convex, triangles);
    EXPECT_EQ(physics.fromMesh[0] + physics.fromMesh[1], 2);
    EXPECT_EQ(physics.lastMesh, mesh);
    // The mesh is cooked in its own space, with no transform applied.
    EXPECT_TRUE(physics.lastTransformIdentity);
    EXPECT_EQ(mesh->GetCollisionShapes().rebuildNeeded, 0);
    mesh->MarkModified(0x01, false);
    // A change of positions marks the shapes stale without freeing them, so the handles stay in
    // the cache until they are released.
    EXPECT_EQ(mesh->GetCollisionShapes().rebuildNeeded, 1);
    // An empty cache has nothing to be stale.
    MeshCollisionShapes empty;
    empty.MarkRebuild();
    EXPECT_EQ(empty.rebuildNeeded, 0);
    mesh->GetCollisionShapes().Release();
    EXPECT_EQ(mesh->GetCollisionShapes().rebuildNeeded, 0);
}

TEST_F(MeshChangesTest, CollisionShapesAreReleasedKindZeroFirstWhenTheMeshIsClearedOrDestroyed)
{
    SetLayout(*mesh, 3, 0x01, kStream0);
    FakePhysicsModule physics;
    SetPhysicsModule(&physics);

    // An empty cache gives nothing back.
    mesh->GetCollisionShapes().Release();
    mesh->Clear(true);
    EXPECT_TRUE(physics.releaseOrder.empty());

    // Made convex first, released triangles first.
    struct Case
    {
        const char* what;
        // Takes the pointer by reference so that the destroy case can leave a new mesh behind for
        // the fixture.
        void (*drop)(Mesh*& mesh);
    } cases[] = {
        {"release", [](Mesh*& m) { m->GetCollisionShapes().Release(); }},
        {"clear", [](Mesh*& m) { m->Clear(false); }},
        {"clear keeping the layout", [](Mesh*& m) { m->Clear(true); }},
        {"destroy",
         [](Mesh*& m)
         {
             DeleteMesh(m);
             m = NewMesh();
         }},
    };
    for (const Case& c : cases)
    {
        // Set up again on each pass, because the case before may have cleared the mesh or replaced
        // it.
        SetLayout(*mesh, 3, 0x01, kStream0);
        physics.releaseOrder.clear();
        // Building in the reverse of the expected release order shows that the order follows the
        // kind and not the time of creation.
        mesh->GetConvexCollisionMesh();
        mesh->GetTriangleCollisionMesh();
        c.drop(mesh);
        EXPECT_EQ(physics.releaseOrder, (std::vector<int32_t>{kPhysicsMeshTriangle, kPhysicsMeshConvex})) << c.what;
        EXPECT_EQ(mesh->GetCollisionShapes().shapeKind0, nullptr) << c.what;
        EXPECT_EQ(mesh->GetCollisionShapes().shapeKind1, nullptr) << c.what;
    }
    // The module is a local of this test and the fixture deletes the mesh afterwards, so it is
    // taken out of use first.
    SetPhysicsModule(nullptr);
}

} // namespace

namespace
{

TEST_F(MeshChangesTest, AFreshMeshHasOneEmptySectionAndTheDefaults)
{
    ASSERT_EQ(mesh->GetSectionCount(), 1u);
    const MeshSection& section = mesh->GetSection(0);
    EXPECT_EQ(section.topology, kTopologyTriangles);
    // The fields are summed, so one check covers them all: a single non-zero field makes the sum
    // non-zero.
    EXPECT_EQ(section.firstIndexByte + section.indexCount + section.firstVertex + section.vertexCount +
                  section.triangulatedFirstByte + section.triangulatedIndexCount,
              0u);
    EXPECT_EQ(mesh->GetBounds().m_Center, Vector3(0, 0, 0));
    EXPECT_EQ(mesh->GetBounds().m_Extent, Vector3(0, 0, 0));
    EXPECT_TRUE(mesh->IsReadable());
    EXPECT_FALSE(mesh->GetKeepVertices());
    EXPECT_FALSE(mesh->GetKeepIndices());
    EXPECT_EQ(mesh->GetCompressionLevel(), 0);
    // Both upload bits are set from the start, and the other three of the low five are clear.
    EXPECT_EQ(mesh->GetDirtyFlags() & 0x1fu, 3u);
    EXPECT_EQ(mesh->GetCachedHighestBoneIndex(), -1);
    EXPECT_EQ(mesh->GetDrawKey(), 0u);
    EXPECT_EQ(mesh->GetInstanceOwner(), 0);
    // The lists are rings around a head node, so an empty one has a head that points to itself.
    EXPECT_EQ(mesh->GetUserListHead().next, &mesh->GetUserListHead());
    EXPECT_EQ(mesh->GetObserverListHead().next, &mesh->GetObserverListHead());
}

TEST_F(MeshChangesTest, AUserMovesBetweenMeshesAndTheHeadIsNeverAdded)
{
    Mesh* other = NewMesh("Other");
    MeshListener* a = Listen(*other);
    MeshListener* b = Listen(*mesh);
    // Adding a node that is linked elsewhere moves it, and adding it again leaves one entry. After
    // that a stands behind b, which gives the order b, a below.
    mesh->AddUser(a->node);
    mesh->AddUser(a->node);
    // The head is passed in as if it were a user. It must be ignored, since linking it to itself
    // would break the ring.
    mesh->AddUser(const_cast<MeshUserNode&>(mesh->GetUserListHead()));
    other->MarkModified(0x04, false);
    EXPECT_TRUE(ReceivedBy(kMeshChangedMessage).empty());
    mesh->MarkModified(0x04, false);
    EXPECT_EQ(ReceivedBy(kMeshChangedMessage), (std::vector<MeshListener*>{b, a}));
    DeleteMesh(other);
}

// About-to-destroy tells the users and lets go of both blocks; the blocks
// outlive the mesh for whoever still holds them.
TEST_F(MeshChangesTest, DestroyingAMeshReleasesItsDataFirst)
{
    Mesh* made = static_cast<Mesh*>(
        CreateObjectOfType(Mesh::GetClassTypeInfo(), 0, kTestMeshCategory, kCreateRegisteredLocked));
    ASSERT_NE(made, nullptr);
    MeshListener* a = Listen(*made);
    made->AcquireDrawKey();
    MeshSharedData* data = made->RetainSharedData();
    MeshGpuBuffers* buffers = made->RetainGpuBuffers();
    DestroySceneObject(made);
    EXPECT_EQ(ReceivedBy(kMeshDestroyedMessage), (std::vector<MeshListener*>{a}));
    EXPECT_FALSE(a->node.IsLinked());
    // Down to the test's own reference, and the sections are still readable through it until it is
    // released.
    EXPECT_EQ(data->refCount.load(), 1);
    EXPECT_EQ(buffers->refCount.load(), 1);
    EXPECT_EQ(data->sections.size(), 1u);
    ReleaseSharedBlock(data);
    ReleaseSharedBlock(buffers);
}

TEST_F(MeshChangesTest, OwnedCopiesBelongToTheirOwnerAndLeaveSharedMeshesAlone)
{
    Entity* owner = static_cast<Entity*>(
        CreateObjectOfType(Entity::GetClassTypeInfo(), 0, MemoryCategory::Default, kCreateRegisteredLocked));
    owner->SetName("Owner");
    const InstanceId ownerId = owner->GetInstanceId();
    // Asking for an owned copy outside a running world logs an error, as the end of this test
    // shows.
    SetWorldRunning(true);

    // No mesh: a new one named after the owner, woken (draw key taken).
    Mesh* fresh = GetOwnedMeshCopy(nullptr, owner);
    ASSERT_NE(fresh, nullptr);
    EXPECT_STREQ(fresh->GetName(), "Owner");
    EXPECT_EQ(fresh->GetInstanceOwner(), ownerId);
    EXPECT_NE(fresh->GetDrawKey(), 0u);
    // A mesh already owned by this object comes back as it is, so repeated calls do not pile up
    // copies.
    EXPECT_EQ(GetOwnedMeshCopy(fresh, owner), fresh);

    // An empty shared mesh stays as it is; the owner gets a mesh of its own.
    EXPECT_NE(GetOwnedMeshCopy(mesh, owner), mesh);
    EXPECT_STREQ(mesh->GetName(), "Box");
    EXPECT_EQ(mesh->GetInstanceOwner(), 0);

    // A mesh with data: a copy with the suffix, the data and fields carried.
    SetLayout(*mesh, 3, 0x05, kStream0);
    SetPositions(*mesh, {{0, 0, 0}, {1, 0, 0}, {0, 2, 0}});
    SetColors(*mesh, {0x11223344, 0x55667788, 0x99aabbcc});
    SetSections(*mesh, {{kTopologyTriangles, {0, 1, 2}}});
    mesh->SetBoundsNoNotify({{0.5f, 1, 0}, {0.5f, 1, 0}});
    mesh->SetKeepIndices(true);
    mesh->SetCompressionLevel(2);
    // Puts the source's colours into the swapped byte order. The raw values are compared later, so
    // a copy that swapped them again or undid the swap would fail.
    mesh->MatchColorByteOrder(true);
    const std::vector<uint32_t> sourceColors = RawColors(*mesh);
    Mesh* copy = GetOwnedMeshCopy(mesh, owner);
    ASSERT_NE(copy, nullptr);
    ASSERT_NE(copy, mesh);
    EXPECT_STREQ(copy->GetName(), (std::string("Box") + kOwnedMeshCopySuffix).c_str());
    EXPECT_EQ(copy->GetInstanceOwner(), ownerId);
    EXPECT_EQ(copy->GetVertexCount(), 3u);
    // Separate data blocks, so editing the copy cannot change the shared mesh.
    EXPECT_NE(copy->GetSharedData(), mesh->GetSharedData());
    EXPECT_EQ(copy->GetSection(0).indexCount, 3u);
    // The compression level is not carried over: it is 0 in the copy while the source keeps 2. The
    // keep-indices flag is.
    EXPECT_EQ(copy->GetCompressionLevel(), 0);
    EXPECT_TRUE(copy->GetKeepIndices());
    EXPECT_EQ(copy->GetBounds().m_Center, Vector3(0.5f, 1, 0));
    EXPECT_EQ(RawColors(*copy), sourceColors);
    EXPECT_STREQ(mesh->GetName(), "Box");
    EXPECT_EQ(mesh->GetInstanceOwner(), 0);
    EXPECT_EQ(mesh->GetCompressionLevel(), 2);

    // Outside play the error is logged and a mesh still comes back.
    SetWorldRunning(false);
    {
        LogCapture log;
        Mesh* outside = GetOwnedMeshCopy(nullptr, owner);
        EXPECT_NE(outside, nullptr);
        ASSERT_EQ(LogCapture::Records().size(), 1u);
        EXPECT_EQ(LogCapture::Records()[0].line, kOwnedMeshCopyOutsidePlayLine);
        EXPECT_EQ(LogCapture::Records()[0].context, owner);
        DestroySceneObject(outside);
    }
    for (Mesh* m : {fresh, copy})
        DestroySceneObject(m);
    DestroySceneObject(owner);
}

} // namespace

namespace
{

// Removing a channel through its setter marks the vertices and tells users;
// a refused setter tells nobody.
TEST_F(MeshChangesTest, SetterRemovalsAndMismatchesAsATable)
{
    // Each removal clears one bit of 0x8F: normals 0x02, colours 0x04, first texture coordinates
    // 0x08, tangents 0x80. Removing normals, for instance, leaves 0x8D. A null pointer is enough
    // to remove a channel, whatever the count.
    struct Case
    {
        const char* what;
        std::function<void(Mesh&)> call;
        uint32_t maskAfter;
        size_t messages;
        size_t logs;
    } cases[] = {
        {"normals removed", [](Mesh& m) { m.SetNormals(nullptr, 0); }, 0x8D, 1, 0},
        {"tangents removed", [](Mesh& m) { m.SetTangents(nullptr, 3); }, 0x0F, 1, 0},
        {"colours removed", [](Mesh& m) { m.SetColors32(nullptr, 0); }, 0x8B, 1, 0},
        {"uv removed", [](Mesh& m) { m.SetTexCoords(0, nullptr, 2, 0); }, 0x87, 1, 0},
        {"normals one short",
         [](Mesh& m)
         {
             const Vector3 n[2] = {};
             m.SetNormals(n, 2);
         },
         0x8F, 0, 1},
        {"colours one short",
         [](Mesh& m)
         {
             const uint32_t c[2] = {};
             m.SetColorsFloat(reinterpret_cast<const float*>(c), 2);
         },
         0x8F, 0, 1},
    };
    for (const Case& c : cases)
    {
        SetLayout(*mesh, 3, 0x8F, kStream0);
        // Leaves the swapped-colours flag as the one bit set, so an upload bit seen later comes
        // from the call under test.
        mesh->SetDirtyFlags(kMeshColorsSwapped);
        Listen(*mesh);
        // Deleting the mesh of the pass before can itself send messages, so the list is emptied
        // just before the call.
        g_Received.clear();
        LogCapture log;
        c.call(*mesh);
        EXPECT_EQ(mesh->GetChannelMask(), c.maskAfter) << c.what;
        EXPECT_EQ(ReceivedBy(kMeshChangedMessage).size(), c.messages) << c.what;
        EXPECT_EQ(LogCapture::Records().size(), c.logs) << c.what;
        EXPECT_EQ((mesh->GetDirtyFlags() & kMeshVertexUploadPending) != 0, c.messages != 0) << c.what;
        // The flag describes the stored colours, so it goes when that channel goes and stays in
        // the other cases.
        EXPECT_EQ((mesh->GetDirtyFlags() & kMeshColorsSwapped) == 0, c.maskAfter == 0x8B) << c.what;
        DeleteMesh(mesh);
        mesh = NewMesh();
    }
}

} // namespace
