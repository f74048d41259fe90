/*
 * Tests the collider that puts a terrain's height field and its placed trees into the physics
 * scene. Terrain data set on an active, enabled collider give it a shape and link it to the
 * heightmap, so a later resize reaches it without a call. Trees get static actors of their own,
 * one for a grid cell, and only while the world is running. The fixture creates the physics and
 * terrain modules, builds a small flat terrain and makes stored prefabs to serve as trees. Results
 * are read back from the SDK objects: shapes, actor poses, rays and the number of static actors.
 */
#include "BodyTestSupport.h"

#include "physics/HeightfieldCollider.h"
#include "physics/HeightfieldModule.h"
#include "physics/MeshCollider.h"
#include "physics/PrimitiveColliders.h"
#include "physics/TerrainColliderSeam.h"
#include "app/ModuleCallbacks.h"
#include "object/ManagerTable.h"
#include "object/serialize/ReferenceRemapper.h"
#include "support/LayoutTreeRead.h"
#include "terrain/TerrainAsset.h"
#include "terrain/TerrainChangeFlags.h"
#include "terrain/TerrainModule.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace
{

constexpr int32_t kOlderHeightfieldClassId = 9941;

// The stored form of older files: the tree flag under its former name.
class OlderHeightfieldCollider : public Collider
{
    GANNET_CLASS(OlderHeightfieldCollider, Collider)
    GANNET_TRANSFER_ENTRIES()
public:
    using Collider::Collider;
    template <class Pass> void Transfer(Pass& pass)
    {
        // The calls run in stored order: the base fields, the alignment, the reference and last
        // the flag.
        Super::Transfer(pass);
        AlignBeforeOwnFields(pass);
        TransferObjectRef(pass, data, kHeightfieldTerrainDataField, "PPtr<TerrainAsset>");
        // The flag has the same place as in the current class but another name, so a reader that
        // matches fields by name must know the former one.
        TransferField(pass, trees, kHeightfieldTreeCollidersFormerField);
    }
    InstanceId data = 0;
    bool trees = false;
};

} // namespace
GANNET_DEFINE_TRANSFER_ENTRIES(OlderHeightfieldCollider)

namespace
{

class HeightfieldColliderTest : public BodyTest
{
protected:
    void RegisterMoreClasses() override
    {
        // Registration is skipped when the id is already known, so a process that has these types
        // does not register them twice.
        if (!FindTypeById(kTerrainAssetClassId))
            RegisterModule_Terrain();
        if (!FindTypeById(kHeightfieldColliderClassId))
            RegisterTerrainPhysicsClasses();
        RegisterClass<OlderHeightfieldCollider>({kOlderHeightfieldClassId, "HeightfieldCollider.Older"});
    }
    void RegisterMoreHandlers() override
    {
        MeshCollider::InitType();
        HeightfieldCollider::InitType();
        // The physics interface comes before the terrain module, and TearDown destroys them the
        // other way round. A heightmap gets its physics height field through this interface; the
        // test with a null physics module shows that no shape is made without it.
        CreatePhysicsModuleInterface();
        CreateTerrainModule();
    }
    void TearDown() override
    {
        // Some tests leave the world running. Resetting it here keeps tree actors out of a later
        // test that expects a stopped world. The base teardown then runs while both modules still
        // exist.
        SetWorldRunning(false);
        BodyTest::TearDown();
        DestroyTerrainModule();
        DestroyPhysicsModuleInterface();
    }
    // Copies the stored bytes into a standard vector, so tests can compare them or change one by
    // its index. A failed write is reported but does not end the test.
    static std::vector<uint8_t> Write(SceneObject& object)
    {
        DynamicArray<uint8_t> bytes(MemoryCategory::Default);
        EXPECT_TRUE(WriteObjectToMemory(bytes, object, kTransferKeepOwner));
        return std::vector<uint8_t>(bytes.begin(), bytes.end());
    }
    // Terrain data 100 x 20 x 50 over 33 x 33 samples, flat at a quarter of its height.
    TerrainAsset* MakeTerrain()
    {
        auto* data = MakeLoose<TerrainAsset>();
        Heightmap& map = data->GetHeightmap();
        // 33 samples on a side leave 32 intervals between them, which is why the expected row and
        // column scales divide by 32.
        EXPECT_TRUE(map.SetResolution(33));
        map.SetSize(Vector3(100.0f, 20.0f, 50.0f));
        // Heights are fractions of the terrain's y size: 0.25 * 20 puts the surface 5 above the
        // terrain's origin.
        std::vector<float> heights(33 * 33, 0.25f);
        map.SetHeights(0, 0, 33, 33, heights.data(), false);
        return data;
    }
    HeightfieldCollider* AddTerrainCollider(Entity* entity, TerrainAsset* data)
    {
        // The component is added without data, so it is SetTerrainData that makes the shape. A
        // null asset is passed on as id 0, meaning no data.
        auto* collider = Add<HeightfieldCollider>(entity);
        collider->SetTerrainData(data ? data->GetInstanceId() : 0);
        return collider;
    }
    // An entity of a prefab: stored, so never active in the scene, whatever
    // its own flag says (ActivatePrefab sets the flags of a whole prefab).
    Entity* MakePrefab(Entity* parent = nullptr)
    {
        Entity* entity = Make<Entity>();
        entity->SetPersistent(true);
        entity->AddComponent(Make<Transform>());
        if (parent)
            TransformOf(parent)->AppendChild(TransformOf(entity));
        m_Entities.push_back(entity);
        m_Ids[entity] = entity->GetInstanceId();
        return entity;
    }
    // Call this after the last child is attached, since it reaches the entities that are in the
    // subtree at that moment.
    static void ActivatePrefab(Entity* root) { root->SetSubtreeActiveSelf(true); }
    // Casts down from y = 100 over a length of 200, so it finds surfaces between y = 100 and y =
    // -100. A miss returns NaN, because 0 is a valid height; test for it with isnan, as NaN never
    // compares equal.
    static float RayDownHeight(float x, float z)
    {
        PhysicsRaycastHit hit;
        PhysicsShape* found = nullptr;
        if (!RaycastScene(Vector3(x, 100.0f, z), Vector3(0, -1, 0), 200.0f, hit, found))
            return std::numeric_limits<float>::quiet_NaN();
        return hit.position.y;
    }
    // Goes through the shapes of the static actors one by one and keeps the nearest hit. The two
    // out parameters are written only on a hit, so on false they hold what the caller put there.
    // At most 256 actors, and 64 shapes of each, are looked at.
    static bool RaycastScene(const Vector3& origin, const Vector3& direction, float distance, PhysicsRaycastHit& hit,
                             PhysicsShape*& found)
    {
        PhysicsActor* actors[256];
        const uint32_t n = GetSdkScene()->GetActors(kPhysicsActorStatic, actors, 256, 0);
        bool any = false;
        for (uint32_t a = 0; a < n; ++a)
        {
            PhysicsShape* shapes[64];
            const uint32_t count = actors[a]->GetShapes(shapes, 64, 0);
            for (uint32_t s = 0; s < count; ++s)
            {
                PhysicsRaycastHit h;
                // The first hit is taken whatever hit.distance holds, since that value means
                // nothing yet; later ones must be strictly nearer.
                if (shapes[s]->Raycast(origin, direction, distance, kPhysicsHitPosition | kPhysicsHitNormal, 1, &h) &&
                    (!any || h.distance < hit.distance))
                {
                    hit = h;
                    found = shapes[s];
                    any = true;
                }
            }
        }
        return any;
    }
};

TEST_F(HeightfieldColliderTest, StoredFormDefaultsFormerNameAndReferenceOrder)
{
    TerrainAsset* data = MakeTerrain();
    auto* collider = MakeLoose<HeightfieldCollider>();
    EXPECT_EQ(collider->GetTerrainDataId(), 0);
    EXPECT_TRUE(collider->GetCreateTreeColliders());
    ExpectNear(collider->GetInverseSize(), Vector3(1, 1, 1));

    collider->SetMaterial(77);
    collider->SetTerrainData(data->GetInstanceId());
    collider->SetCreateTreeColliders(false);
    std::vector<uint8_t> expected;
    // A stored reference takes three words with the id in the first, so the material fills bytes 0
    // to 11.
    AppendWord(expected, 77);
    AppendWord(expected, 0);
    AppendWord(expected, 0);
    // Byte 12 is the trigger flag, which another test changes by its index. The two zeros at the
    // end are padding that brings the next reference to offset 16.
    expected.insert(expected.end(), {0, 1, 0, 0});
    AppendWord(expected, uint32_t(data->GetInstanceId()));
    AppendWord(expected, 0);
    AppendWord(expected, 0);
    expected.push_back(0);
    const std::vector<uint8_t> bytes = Write(*collider);
    EXPECT_EQ(bytes, expected);

    auto* into = MakeLoose<HeightfieldCollider>();
    DynamicArray<uint8_t> stored(MemoryCategory::Default);
    for (uint8_t b : bytes)
        stored.PushBack(b);
    ASSERT_TRUE(ReadObjectFromMemory(*into, stored, kTransferKeepOwner));
    EXPECT_EQ(into->GetTerrainDataId(), data->GetInstanceId());
    EXPECT_FALSE(into->GetCreateTreeColliders());
    // Writing the copy again also compares the fields that the getters above do not cover.
    EXPECT_EQ(Write(*into), bytes);

    // An older file's flag, stored under the former name, reads into the flag.
    OlderHeightfieldCollider older(MemoryCategory::Default, 0);
    older.data = data->GetInstanceId();
    // The current class starts with this flag true, so a false read back can only have come from
    // the stored value.
    older.trees = false;
    HeightfieldCollider viaTree(MemoryCategory::Default, 0);
    ReadThroughLayoutTree(older, viaTree);
    EXPECT_FALSE(viaTree.GetCreateTreeColliders());
    EXPECT_EQ(viaTree.GetTerrainDataId(), data->GetInstanceId());

    // The remap pass visits the owner, the material, then the terrain data.
    RemapRecorder remap;
    ReferenceRemapper remapper(0, true);
    remapper.SetFunction(&remap);
    collider->TransferReferences(remapper);
    // The owner's id is 0 because a loose collider belongs to no entity.
    EXPECT_EQ(remap.seen, (std::vector<InstanceId>{0, 77, data->GetInstanceId()}));
}

TEST_F(HeightfieldColliderTest, TheShapeIsTheTerrainsHeightFieldAtTheEntitysPositionOnly)
{
    TerrainAsset* data = MakeTerrain();
    Entity* entity = MakeNode();
    TransformOf(entity)->SetLocalPosition(Vector3(10, 5, -20));
    // This is 45 degrees about y, with sin and cos of 22.5 degrees. Together with the scale below
    // it would move the surface and change the sizes if the shape took either of them over.
    TransformOf(entity)->SetLocalRotation(Quaternion(0.0f, 0.3826834f, 0.0f, 0.9238795f));
    TransformOf(entity)->SetLocalScale(Vector3(2, 3, 2));
    HeightfieldCollider* collider = AddTerrainCollider(entity, data);
    ASSERT_NE(collider->GetShape(), nullptr);
    EXPECT_EQ(collider->GetShape()->GetGeometryType(), PhysicsGeometryType::HeightField);
    EXPECT_TRUE(collider->IsLinkedToHeightmap());
    ExpectNear(collider->GetInverseSize(), Vector3(1.0f / 100.0f, 1.0f / 20.0f, 1.0f / 50.0f), 1e-6f);
    PhysicsHeightFieldScales scales;
    ASSERT_TRUE(GetHeightFieldShapeScales(*collider->GetShape(), scales));
    EXPECT_FLOAT_EQ(scales.heightScale, 20.0f / float(kHeightNormalisation));
    // Rows run along x and columns along z: 100 / 32 = 3.125 and 50 / 32 = 1.5625 between samples.
    EXPECT_FLOAT_EQ(scales.rowScale, 100.0f / 32.0f);
    EXPECT_FLOAT_EQ(scales.columnScale, 50.0f / 32.0f);
    // The pointers must be equal: the shape uses the field that the module holds for this
    // heightmap, not a copy.
    EXPECT_EQ(GetShapeHeightField(*collider->GetShape()),
              GetTerrainModule()->GetPhysicsHeightField(&data->GetHeightmap()));

    // Rotation and scale play no part: the actor sits unturned at the position,
    // and a ray finds the flat terrain a quarter of its height above it.
    PhysicsPose pose = collider->GetShape()->GetActor()->GetGlobalPose();
    ExpectNear(pose.p, Vector3(10, 5, -20));
    // A quaternion and its negative give the same rotation, so unturned means that w is 1 or -1.
    EXPECT_NEAR(std::fabs(pose.q.w), 1.0f, 1e-5f);
    // The surface is at 5 + 0.25 * 20 = 10. The terrain starts at its corner, not its centre, and
    // covers x from 10 to 110 and z from -20 to 30, so x = 60 hits and x = 5 misses.
    EXPECT_NEAR(RayDownHeight(60.0f, 0.0f), 10.0f, 1e-3f);
    EXPECT_TRUE(std::isnan(RayDownHeight(5.0f, 0.0f))) << "nothing west of the corner";

    // A move carries the actor; a turn still leaves it unturned.
    TransformOf(entity)->SetLocalPosition(Vector3(0, 0, 0));
    TransformOf(entity)->SetLocalRotation(Quaternion(0.3826834f, 0.0f, 0.0f, 0.9238795f));
    pose = collider->GetShape()->GetActor()->GetGlobalPose();
    ExpectNear(pose.p, Vector3(0, 0, 0));
    EXPECT_NEAR(std::fabs(pose.q.w), 1.0f, 1e-5f);

    // The scene queries read the inverse size as the texture scales.
    float sx = 0, sz = 0;
    // The scale query answers only while this module exists: here it gives 1 / 100 and 1 / 50, and
    // after the destroy call it returns false.
    CreateTerrainPhysicsModule();
    EXPECT_TRUE(GetTerrainColliderScale(*collider, sx, sz));
    EXPECT_FLOAT_EQ(sx, 0.01f);
    EXPECT_FLOAT_EQ(sz, 0.02f);
    DestroyTerrainPhysicsModule();
    EXPECT_FALSE(GetTerrainColliderScale(*collider, sx, sz));

    // The same data again keep the shape; a release unlinks it.
    collider->GetShape()->SetContactOffset(0.125f);
    collider->SetTerrainData(data->GetInstanceId());
    ASSERT_NE(collider->GetShape(), nullptr);
    EXPECT_FLOAT_EQ(collider->GetShape()->GetContactOffset(), 0.125f);
    collider->DestroyShape();
    EXPECT_FALSE(collider->IsLinkedToHeightmap());
    EXPECT_EQ(StaticsInScene(), 0u);
}

TEST_F(HeightfieldColliderTest, WithoutDataActivityEnablingOrAFieldThereIsNoShapeAndNoMessage)
{
    LogCapture capture;
    TerrainAsset* data = MakeTerrain();
    {
        HeightfieldCollider* collider = AddTerrainCollider(MakeNode(), nullptr);
        EXPECT_EQ(collider->GetShape(), nullptr) << "no data";
        collider->SetTerrainData(12345);
        EXPECT_EQ(collider->GetShape(), nullptr) << "data that do not resolve";
    }
    {
        HeightfieldCollider* collider = AddTerrainCollider(MakeNode(nullptr, false), data);
        EXPECT_EQ(collider->GetShape(), nullptr) << "inactive entity";
    }
    {
        Entity* entity = MakeNode();
        auto* collider = Add<HeightfieldCollider>(entity);
        // The collider is disabled before the data are set, so the shape seen at the end can only
        // come from enabling it.
        collider->SetEnabled(false);
        collider->SetTerrainData(data->GetInstanceId());
        EXPECT_EQ(collider->GetShape(), nullptr) << "disabled";
        collider->SetEnabled(true);
        EXPECT_NE(collider->GetShape(), nullptr) << "enabling makes it";
    }
    {
        // Without the physics module the heightmap has no physics height field.
        TerrainAsset* other = MakeTerrain();
        PhysicsModuleInterface* physics = GetPhysicsModule();
        // The case needs a terrain that no collider has used, since the shape made just above
        // already has the height field of the first one. The module is put back before the check,
        // so the teardown finds it again even if the check fails.
        SetPhysicsModule(nullptr);
        HeightfieldCollider* collider = AddTerrainCollider(MakeNode(), other);
        SetPhysicsModule(physics);
        EXPECT_EQ(collider->GetShape(), nullptr) << "no height field";
    }
    // The capture began before the first case, so this covers all of them.
    EXPECT_TRUE(LogCapture::Records().empty());
}

TEST_F(HeightfieldColliderTest, TriggersAreRefusedAndOnlyTheGoingMessageReleases)
{
    TerrainAsset* data = MakeTerrain();
    Entity* entity = MakeNode();
    HeightfieldCollider* collider = AddTerrainCollider(entity, data);
    ASSERT_NE(collider->GetShape(), nullptr);
    {
        LogCapture capture;
        // The request is answered with one warning, and neither the component's flag nor the
        // shape's flag changes.
        collider->SetIsTrigger(true);
        ASSERT_EQ(LogCapture::Records().size(), 1u);
        EXPECT_EQ(LogCapture::Records()[0].mode, kColliderWarningMode);
        EXPECT_EQ(LogCapture::Records()[0].context, collider);
        EXPECT_FALSE(collider->IsTrigger());
        EXPECT_EQ(collider->GetShape()->GetFlags() & kPhysicsShapeTrigger, 0u);
    }
    // A trigger flag stored in a file is dropped as well.
    std::vector<uint8_t> bytes = Write(*collider);
    // The material reference takes bytes 0 to 11, so the trigger flag is byte 12.
    bytes[12] = 1;
    auto* stored = Add<HeightfieldCollider>(MakeNode());
    DynamicArray<uint8_t> source(MemoryCategory::Default);
    for (uint8_t b : bytes)
        source.PushBack(b);
    ASSERT_TRUE(ReadObjectFromMemory(*stored, source, kTransferKeepOwner));
    // Reading fills the fields; the shape is expected after this wake call.
    stored->WakeAfterLoad(0);
    ASSERT_NE(stored->GetShape(), nullptr);
    EXPECT_FALSE(stored->IsTrigger());
    EXPECT_EQ(stored->GetShape()->GetFlags() & kPhysicsShapeTrigger, 0u);

    PhysicsShape* before = collider->GetShape();
    // Each value is sent alone, and the unchanged pointer shows that the message neither releases
    // nor replaces the shape.
    for (uintptr_t flags : {1u, 2u, 8u, 0x10u})
    {
        Send(entity, kTerrainChangedMessage, flags);
        EXPECT_EQ(collider->GetShape(), before) << flags;
    }
    // Of the values sent here, this is the one that makes the collider drop its shape and unlink
    // from the heightmap.
    Send(entity, kTerrainChangedMessage, 0x100);
    EXPECT_EQ(collider->GetShape(), nullptr);
    EXPECT_FALSE(collider->IsLinkedToHeightmap());
}

TEST_F(HeightfieldColliderTest, ColliderSharingDataAreEachRefreshedOnceWhenTheHeightsChange)
{
    TerrainAsset* data = MakeTerrain();
    HeightfieldCollider* a = AddTerrainCollider(MakeNode(), data);
    HeightfieldCollider* b = AddTerrainCollider(MakeNode(), data);
    ASSERT_NE(a->GetShape(), nullptr);
    ASSERT_NE(b->GetShape(), nullptr);
    // Resizing makes a new physics field: both shapes move to it.
    data->GetHeightmap().SetSize(Vector3(200.0f, 20.0f, 50.0f));
    // This must be asked for after the resize, because a pointer taken earlier would be that of
    // the former field.
    void* field = GetTerrainModule()->GetPhysicsHeightField(&data->GetHeightmap());
    EXPECT_EQ(GetShapeHeightField(*a->GetShape()), field);
    EXPECT_EQ(GetShapeHeightField(*b->GetShape()), field);
    // Neither collider was called: the resize reached both through their links, which also renewed
    // the inverse size.
    EXPECT_FLOAT_EQ(a->GetInverseSize().x, 1.0f / 200.0f);
    EXPECT_FLOAT_EQ(b->GetInverseSize().x, 1.0f / 200.0f);
    // One actor for each collider; a shape left behind by the refresh would raise the number.
    EXPECT_EQ(StaticsInScene(), 2u);

    // Data destroyed under the colliders leave them nothing to unlink from.
    DestroySceneObject(data);
    EXPECT_FALSE(a->IsLinkedToHeightmap());
    // The shapes are released in two ways, by a direct call and by disabling. Both must work with
    // the heightmap already gone.
    a->DestroyShape();
    b->SetEnabled(false);
    EXPECT_EQ(StaticsInScene(), 0u);
}

TEST_F(HeightfieldColliderTest, TreeCellsClampToTheGrid)
{
    // The cell is the x cell plus side times the z cell, and the clamp applies to that sum, not to
    // each axis. (0.3, 0.6) on a side of 4 gives 1 + 4 * 2 = 9. (1, 1) gives 4 + 16 = 20, cut to
    // 15. (1, 0) gives 4, which is in range and so stays, although it is the first cell of the
    // next row. Negative input ends at 0.
    struct Case
    {
        uint32_t side;
        float x, z;
        uint32_t cell;
    } cases[] = {
        {4, 0.0f, 0.0f, 0},     {4, 0.3f, 0.6f, 9},       {4, 1.0f, 1.0f, 15},  {4, 1.0f, 0.0f, 4},
        {4, -0.001f, 0.0f, 0},  {4, -0.001f, -0.001f, 0}, {4, 7.0f, 7.0f, 15},  {1, 0.99f, 0.99f, 0},
    };
    for (const Case& c : cases)
        EXPECT_EQ(TreeCellIndex(c.side, c.x, c.z), c.cell) << c.side << " " << c.x << " " << c.z;
}

TEST_F(HeightfieldColliderTest, TreesGetStaticActorsPerCellWithScaledPrimitives)
{
    TerrainAsset* data = MakeTerrain();
    // Kind 0: a box and a sphere child on layer 9, and a disabled capsule.
    Entity* firTree = MakePrefab();
    auto* trunk = Add<BoxCollider>(firTree);
    trunk->SetSize(Vector3(1, 4, 1));
    trunk->SetCenter(Vector3(0, 2, 0));
    Entity* crown = MakePrefab(firTree);
    // Only the child gets a layer, so the filter checks below can tell whether each shape takes
    // the layer of its own entity.
    crown->SetLayer(9);
    TransformOf(crown)->SetLocalPosition(Vector3(0, 5, 0));
    Add<SphereCollider>(crown)->SetRadius(1.5f);
    // A disabled collider must add no shape, so a fir gives two shapes and not three.
    Add<CapsuleCollider>(firTree)->SetEnabled(false);
    // Kind 1: a capsule.
    Entity* palm = MakePrefab();
    auto* stem = Add<CapsuleCollider>(palm);
    stem->SetRadius(0.25f);
    stem->SetHeight(3.0f);
    ActivatePrefab(firTree);
    ActivatePrefab(palm);
    TreeKind kinds[2];
    kinds[0].prefab = firTree->GetInstanceId();
    kinds[1].prefab = palm->GetInstanceId();
    for (const TreeKind& kind : kinds)
        data->GetTreeData().prototypes.PushBack(kind);
    const float nan = std::numeric_limits<float>::quiet_NaN();
    // Positions are fractions of the terrain's size. The third tree lies just outside the terrain
    // and is still kept; the fourth names a kind that does not exist and the fifth has no usable
    // position.
    struct Placed
    {
        Vector3 position;
        float width, height;
        int32_t kind;
    } placed[] = {
        {{0.5f, 0.25f, 0.5f}, 2.0f, 1.0f, 0}, {{1.0f, 0.25f, 1.0f}, 1.0f, 1.0f, 1},
        {{-0.01f, 0.25f, 0.0f}, 1.0f, 1.0f, 1}, {{0.5f, 0.25f, 0.5f}, 1.0f, 1.0f, 7},
        {{nan, 0.25f, 0.5f}, 1.0f, 1.0f, 0},
    };
    for (const Placed& p : placed)
    {
        PlacedTree tree;
        tree.position = p.position;
        tree.widthScale = p.width;
        tree.heightScale = p.height;
        tree.prototypeIndex = p.kind;
        data->GetTreeData().instances.PushBack(tree);
    }

    // Not while the world is stopped.
    Entity* entity = MakeNode();
    TransformOf(entity)->SetLocalPosition(Vector3(10, 0, 0));
    HeightfieldCollider* collider = AddTerrainCollider(entity, data);
    EXPECT_TRUE(collider->GetTreeActors().empty());

    SetWorldRunning(true);
    LogCapture capture;
    // The first shape was made while the world was stopped, so it has to be made again to get the
    // trees.
    collider->CreateShape(nullptr);
    EXPECT_TRUE(LogCapture::Records().empty());
    // 5 trees: a grid of ceil(sqrt(5 / 50)) = 1 cell.
    ASSERT_EQ(collider->GetTreeActors().size(), 1u);
    PhysicsActor* cell = collider->GetTreeActors()[0];
    ASSERT_NE(cell, nullptr);
    // The ground and one tree cell.
    EXPECT_EQ(StaticsInScene(), 2u);
    PhysicsShape* shapes[8];
    // The fir (box, sphere) and two palms; the tree of kind 7 and the one at NaN are skipped.
    ASSERT_EQ(cell->GetShapes(shapes, 8, 0), 4u);
    Vector3 half;
    ASSERT_TRUE(shapes[0]->GetBoxGeometry(half));
    // The width scale 2 applies to x and z and the height scale 1 to y: half of (1 * 2, 4 * 1, 1 *
    // 2) is (1, 2, 1).
    ExpectNear(half, Vector3(1, 2, 1));
    // The tree stands at (0.5 * 100, 0.25 * 20, 0.5 * 50) = (50, 5, 25), and the box centre adds 2
    // to y. The pose is relative to the cell's actor, so the entity's x of 10 is not part of it.
    ExpectNear(shapes[0]->GetLocalPose().p, Vector3(50 + 0, 5 + 2, 25 + 0));
    float radius = 0, halfHeight = 0;
    ASSERT_TRUE(shapes[1]->GetSphereGeometry(radius));
    // A sphere has one radius for all axes: it becomes 1.5 * 2, from the width scale, and the
    // height scale of 1 does not lessen it.
    EXPECT_FLOAT_EQ(radius, 3.0f);
    ExpectNear(shapes[1]->GetLocalPose().p, Vector3(50, 10, 25));
    ASSERT_TRUE(shapes[2]->GetCapsuleGeometry(radius, halfHeight));
    EXPECT_FLOAT_EQ(radius, 0.25f);
    // The collider's height includes both round ends, while the SDK wants half of the straight
    // part: 3 / 2 - 0.25 = 1.25.
    EXPECT_FLOAT_EQ(halfHeight, 1.25f);
    ExpectNear(shapes[2]->GetLocalPose().p, Vector3(100, 5, 50));
    // x is -0.01 * 100 = -1. The clamp chooses the cell for this tree but does not move the tree
    // itself.
    ExpectNear(shapes[3]->GetLocalPose().p, Vector3(-1, 5, 0));
    // Flags, offsets, user word and filters from the heightfield shape, with the entry's layer.
    PhysicsShape* ground = collider->GetShape();
    for (PhysicsShape* s : {shapes[0], shapes[1]})
    {
        EXPECT_EQ(s->GetFlags(), ground->GetFlags());
        EXPECT_EQ(s->userData, ground->userData);
        EXPECT_EQ(s->GetSimulationFilterData().word1, ground->GetSimulationFilterData().word1);
    }
    // The low byte of the filter word is the layer, 0 for the trunk and 9 for the crown. The
    // remaining bits must equal those of the ground.
    EXPECT_EQ(shapes[0]->GetSimulationFilterData().word0 & 0xFFu, 0u);
    EXPECT_EQ(shapes[1]->GetSimulationFilterData().word0 & 0xFFu, 9u);
    EXPECT_EQ(shapes[1]->GetQueryFilterData().word0 & 0xFFu, 9u);
    EXPECT_EQ(shapes[1]->GetSimulationFilterData().word0 & ~0xFFu, ground->GetSimulationFilterData().word0 & ~0xFFu);
    ExpectNear(cell->GetGlobalPose().p, Vector3(10, 0, 0));

    // The tree actors follow the entity's position.
    TransformOf(entity)->SetLocalPosition(Vector3(0, 1, 0));
    // Tree shapes are placed relative to the actor, so a move of the entity needs only a new actor
    // pose and the same cell stays in use.
    ExpectNear(cell->GetGlobalPose().p, Vector3(0, 1, 0));

    // Many trees fill a grid; a release takes every tree actor.
    for (int i = 0; i < 200; ++i)
    {
        PlacedTree tree;
        // x goes up to 0.95 and z up to 0.9 in even steps. On a side of 3 both reach the last
        // cell, 2, so none of the nine cells stays empty.
        tree.position = Vector3(float(i % 20) / 20.0f, 0.0f, float(i / 20) / 10.0f);
        tree.widthScale = tree.heightScale = 1.0f;
        data->GetTreeData().instances.PushBack(tree);
    }
    collider->CreateShape(nullptr);
    // 205 trees: ceil(sqrt(4.1)) = 3, so 9 cells, every one holding trees.
    ASSERT_EQ(collider->GetTreeActors().size(), 9u);
    EXPECT_EQ(std::count(collider->GetTreeActors().begin(), collider->GetTreeActors().end(), nullptr), 0);
    // Nine cells and the ground; the single cell of the first build must be gone.
    EXPECT_EQ(StaticsInScene(), 10u);
    collider->DestroyShape();
    EXPECT_TRUE(collider->GetTreeActors().empty());
    EXPECT_EQ(StaticsInScene(), 0u);
}

TEST_F(HeightfieldColliderTest, MeshOnlyPrefabsWarnOncePerColliderAndMakeNoGrid)
{
    TerrainAsset* data = MakeTerrain();
    Entity* bush = MakePrefab();
    Add<MeshCollider>(bush);
    Entity* twig = MakePrefab(bush);
    Add<MeshCollider>(twig);
    ActivatePrefab(bush);
    TreeKind kind;
    kind.prefab = bush->GetInstanceId();
    data->GetTreeData().prototypes.PushBack(kind);
    PlacedTree tree;
    tree.widthScale = tree.heightScale = 1.0f;
    data->GetTreeData().instances.PushBack(tree);
    data->GetTreeData().instances.PushBack(tree);

    SetWorldRunning(true);
    LogCapture capture;
    HeightfieldCollider* collider = AddTerrainCollider(MakeNode(), data);
    ASSERT_NE(collider->GetShape(), nullptr);
    EXPECT_TRUE(collider->GetTreeActors().empty());
    EXPECT_EQ(StaticsInScene(), 1u);
    // Two trees share a prefab with two mesh colliders. A warning for each tree and collider would
    // make four records, so two show that a prefab is reported once however often it is placed.
    ASSERT_EQ(LogCapture::Records().size(), 2u);
    for (const auto& record : LogCapture::Records())
    {
        EXPECT_EQ(record.line, kHeightfieldUnsupportedTreeColliderLine);
        EXPECT_EQ(record.mode, kColliderWarningMode);
        // The child's collider is reported with the root of the prefab too, not with the child.
        EXPECT_EQ(record.context, bush);
        EXPECT_NE(record.message.find("MeshCollider"), std::string::npos);
    }
}

TEST_F(HeightfieldColliderTest, AFailedTreeActorReleasesTheTreesAndKeepsTheGround)
{
    TerrainAsset* data = MakeTerrain();
    Entity* fir = MakePrefab();
    Add<BoxCollider>(fir);
    ActivatePrefab(fir);
    TreeKind kind;
    kind.prefab = fir->GetInstanceId();
    data->GetTreeData().prototypes.PushBack(kind);
    for (int i = 0; i < 200; ++i)
    {
        PlacedTree tree;
        tree.position = Vector3(float(i % 20) / 20.0f, 0.0f, float(i / 20) / 10.0f);
        tree.widthScale = tree.heightScale = 1.0f;
        data->GetTreeData().instances.PushBack(tree);
    }
    // The ground goes on a kinematic body's actor, made before actors fail.
    Entity* entity = MakeNode();
    auto* body = Add<PhysicsBody>(entity);
    body->SetKinematic(true);
    HeightfieldCollider* collider = AddTerrainCollider(entity, data);
    ASSERT_NE(collider->GetShape(), nullptr);
    SetWorldRunning(true);
    // The failure is switched on after the ground's actor exists and off again before the checks,
    // so it can strike only the tree actors of this one call.
    SetPhysicsLayerFailure(PhysicsLayerFailure::Actors);
    LogCapture capture;
    collider->CreateShape(nullptr);
    SetPhysicsLayerFailure(PhysicsLayerFailure::None);
    ASSERT_NE(collider->GetShape(), nullptr);
    EXPECT_TRUE(collider->GetTreeActors().empty());
    // The ground sits on the kinematic body's actor, which is not static, so zero means that no
    // tree actor was left behind.
    EXPECT_EQ(StaticsInScene(), 0u);
    // 200 trees make ceil(sqrt(200 / 50)) = 2, a grid of 4 cells, yet the failure is reported once
    // and not for each cell.
    ASSERT_EQ(LogCapture::Records().size(), 1u);
    EXPECT_EQ(LogCapture::Records()[0].line, kHeightfieldTreeActorLine);
    EXPECT_EQ(LogCapture::Records()[0].mode, 1u);
    EXPECT_EQ(LogCapture::Records()[0].context, collider);
}

TEST_F(HeightfieldColliderTest, TheModuleGivesNewTerrainEntitiesTheirCollider)
{
    // The process's start-up ran the module initialiser from the twelfth place:
    // each of its callbacks sits once in its list.
    ModuleCallbacks* callbacks = GetModuleCallbacks();
    // Compares function addresses, so a missing callback counts 0 and one registered twice counts
    // 2.
    auto countOf = [](const CallbackList& list, void (*function)())
    {
        int n = 0;
        for (uint32_t i = 0; i < list.GetCount(); ++i)
            n += list.GetEntry(i).function == reinterpret_cast<CallbackList::Function>(function);
        return n;
    };
    EXPECT_EQ(countOf(callbacks->registerBindings, &RegisterHeightfieldColliderBindings), 1);
    EXPECT_EQ(countOf(callbacks->createInterfaces, &CreateTerrainPhysicsModule), 1);
    EXPECT_EQ(countOf(callbacks->destroyInterfaces, &DestroyTerrainPhysicsModule), 1);
    ASSERT_NE(FindTypeById(kHeightfieldColliderClassId), nullptr);
    EXPECT_EQ(FindTypeById(kHeightfieldColliderClassId)->parent, Collider::GetClassTypeInfo());

    TerrainAsset* data = MakeTerrain();
    Entity* plain = GetTerrainModule()->CreateTerrainEntity(data);
    ASSERT_NE(plain, nullptr);
    // The terrain module made this entity, not a helper of the fixture, so it is entered in the
    // fixture's lists by hand, as MakePrefab does.
    m_Entities.push_back(plain);
    m_Ids[plain] = plain->GetInstanceId();
    EXPECT_EQ(plain->GetComponent<HeightfieldCollider>(), nullptr) << "no module, no collider";

    // The same creation call is made before and after this line, so the module's presence is the
    // one difference between the two entities.
    CreateTerrainPhysicsModule();
    ASSERT_NE(GetTerrainPhysicsModule(), nullptr);
    Entity* entity = GetTerrainModule()->CreateTerrainEntity(data);
    ASSERT_NE(entity, nullptr);
    m_Entities.push_back(entity);
    m_Ids[entity] = entity->GetInstanceId();
    auto* collider = entity->GetComponent<HeightfieldCollider>();
    ASSERT_NE(collider, nullptr);
    EXPECT_EQ(collider->GetTerrainData(), data);
    EXPECT_NE(collider->GetShape(), nullptr);

    Entity* empty = MakeNode();
    // Null terrain data still add the component, with id 0 in place of the data.
    GetTerrainPhysicsModule()->AddHeightfieldCollider(empty, nullptr);
    ASSERT_NE(empty->GetComponent<HeightfieldCollider>(), nullptr);
    EXPECT_EQ(empty->GetComponent<HeightfieldCollider>()->GetTerrainDataId(), 0);

    DestroyTerrainPhysicsModule();
    EXPECT_EQ(GetTerrainPhysicsModule(), nullptr);
    // No module is left at this point, so a second destroy must be accepted and do nothing.
    DestroyTerrainPhysicsModule();
}

} // namespace
