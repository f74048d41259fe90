/*
 * Checks the box, sphere and capsule colliders from their stored bytes to their live shapes. The
 * tests set a value through a collider's setter, then read the geometry or pose back from the
 * physics shape, so that the stored field and the live shape are both covered. Two helper classes
 * supply input: a renderer whose bounds a test can choose, and a collider that writes the box's
 * older stored form. The fixture adds byte builders for the expected images and a counter for
 * warnings waiting in the manager's list.
 */
#include "BodyTestSupport.h"

#include "app/FatalError.h"
#include "physics/PrimitiveColliders.h"
#include "gfx/renderers/base/Renderer.h"
#include "support/LayoutTreeRead.h"

#include <limits>

namespace
{

constexpr int32_t kOlderBoxClassId = 9903;
constexpr int32_t kBoxRendererClassId = 9907;

// A renderer with bounds of its own choosing.
class BoxRenderer : public Renderer
{
    GANNET_CLASS(BoxRenderer, Renderer)
public:
    BoxRenderer(MemoryCategory category, int32_t creationMode) : Renderer(3, category, creationMode) {}
    // Reads box anew at each update, so a test that changes box must also mark the bounds dirty.
    void UpdateLocalBounds() override { m_LocalAABB = box; }
    // Centre and half size: the full size is (2, 4, 1), centred one unit up.
    AABB box{Vector3(0, 1, 0), Vector3(1, 2, 0.5f)};
};

// The first stored form of the box: the half size under its former name.
class OlderBoxCollider : public Collider
{
    GANNET_CLASS(OlderBoxCollider, Collider)
    GANNET_TRANSFER_ENTRIES()
public:
    using Collider::Collider;
    // Writes the base fields first, then stamps version 1, which is what lets the current box tell
    // this form from its own. The order of the calls is the order of the stored fields.
    template <class Pass> void Transfer(Pass& pass)
    {
        Super::Transfer(pass);
        pass.SetVersion(1);
        AlignBeforeOwnFields(pass);
        TransferVector3(pass, half, "m_Extents");
        TransferVector3(pass, center, "m_Center");
    }
    Vector3 half{0.5f, 1.0f, 2.0f};
    Vector3 center{0.0f, 3.0f, 0.0f};
};
GANNET_DEFINE_TRANSFER_ENTRIES(OlderBoxCollider)

class PrimitiveCollidersTest : public BodyTest
{
protected:
    void RegisterMoreClasses() override
    {
        RegisterClass<OlderBoxCollider>({kOlderBoxClassId, "OlderBoxCollider"});
        RegisterClass<BoxRenderer>({kBoxRendererClassId, "BoxRenderer"});
    }
    // Returns the binary image as a plain vector, so that two objects can be compared by all their
    // stored bytes at once.
    static std::vector<uint8_t> Write(SceneObject& object)
    {
        DynamicArray<uint8_t> bytes(MemoryCategory::Default);
        EXPECT_TRUE(WriteObjectToMemory(bytes, object, kTransferKeepOwner));
        return std::vector<uint8_t>(bytes.begin(), bytes.end());
    }
    // The base fields of an enabled collider without material or trigger.
    static std::vector<uint8_t> BaseFields()
    {
        // Sixteen bytes in all, so a class's own fields start at offset 16. A box image is then 16
        // + 12 + 12 = 40 bytes, a sphere's 16 + 4 + 12 = 32.
        std::vector<uint8_t> out(12, 0);
        out.insert(out.end(), {0, 1, 0, 0});
        return out;
    }
    static void AppendVector(std::vector<uint8_t>& out, const Vector3& v)
    {
        AppendFloat(out, v.x);
        AppendFloat(out, v.y);
        AppendFloat(out, v.z);
    }
    template <class T> T* MakeOn(Entity** entityOut = nullptr, const Vector3& scale = Vector3(1, 1, 1))
    {
        Entity* entity = MakeNode();
        // The scale is set before the collider is added, so the collider is created on an entity
        // already scaled.
        TransformOf(entity)->SetLocalScale(scale);
        if (entityOut)
            *entityOut = entity;
        return Add<T>(entity);
    }
    // Walks the circular list from its head back to its head and compares node addresses. The
    // warning is itself the list node, so in an intact list the result is 0 or 1, however often
    // the warning was raised.
    static int QueuedWarnings(PhysicsManager& manager, const DeferredWarning& warning)
    {
        int count = 0;
        for (ListNode* n = manager.deferredWarnings.next; n != &manager.deferredWarnings; n = n->next)
            count += n == &warning;
        return count;
    }
};

// ---- stored forms -------------------------------------------------------------------------------------

TEST_F(PrimitiveCollidersTest, EachClassStoresItsFieldsAfterTheBaseFieldsInItsOrder)
{
    auto* box = MakeLoose<BoxCollider>();
    box->SetSize(Vector3(1, 2, 3));
    box->SetCenter(Vector3(4, 5, 6));
    std::vector<uint8_t> expected = BaseFields();
    AppendVector(expected, Vector3(1, 2, 3));
    AppendVector(expected, Vector3(4, 5, 6));
    EXPECT_EQ(Write(*box), expected);

    auto* sphere = MakeLoose<SphereCollider>();
    sphere->SetRadius(2.5f);
    sphere->SetCenter(Vector3(-1, 0, 1));
    expected = BaseFields();
    AppendFloat(expected, 2.5f);
    AppendVector(expected, Vector3(-1, 0, 1));
    EXPECT_EQ(Write(*sphere), expected);

    auto* capsule = MakeLoose<CapsuleCollider>();
    capsule->SetRadius(0.25f);
    capsule->SetHeight(3.0f);
    capsule->SetDirection(2);
    capsule->SetCenter(Vector3(0, 1, 0));
    expected = BaseFields();
    AppendFloat(expected, 0.25f);
    AppendFloat(expected, 3.0f);
    AppendWord(expected, 2);
    AppendVector(expected, Vector3(0, 1, 0));
    EXPECT_EQ(Write(*capsule), expected);

    // Every pass reads back what it wrote: the binary image and the layout tree.
    for (Collider* original : std::initializer_list<Collider*>{box, sphere, capsule})
    {
        const std::vector<uint8_t> bytes = Write(*original);
        Collider* into = static_cast<Collider*>(
            CreateObjectOfType(original->GetTypeInfo(), 0, MemoryCategory::Default, 0));
        m_Loose[into] = into->GetInstanceId();
        DynamicArray<uint8_t> stored(MemoryCategory::Default);
        for (uint8_t b : bytes)
            stored.PushBack(b);
        ASSERT_TRUE(ReadObjectFromMemory(*into, stored, kTransferKeepOwner));
        // Writing the copy again and comparing bytes covers the stored fields without naming them;
        // the type name tells which collider of the loop failed.
        EXPECT_EQ(Write(*into), bytes) << original->GetTypeInfo()->name;
        Collider* viaTree = static_cast<Collider*>(
            CreateObjectOfType(original->GetTypeInfo(), 0, MemoryCategory::Default, 0));
        m_Loose[viaTree] = viaTree->GetInstanceId();
        // The loop holds base pointers, while the layout tree helper is called with the concrete
        // types, so the branch restores them.
        if (original == box)
            ReadThroughLayoutTree(*box, *static_cast<BoxCollider*>(viaTree));
        else if (original == sphere)
            ReadThroughLayoutTree(*sphere, *static_cast<SphereCollider*>(viaTree));
        else
            ReadThroughLayoutTree(*capsule, *static_cast<CapsuleCollider*>(viaTree));
        EXPECT_EQ(Write(*viaTree), bytes) << original->GetTypeInfo()->name;
    }
}

TEST_F(PrimitiveCollidersTest, AVersionOneBoxStoresTheHalfSizeUnderItsFormerName)
{
    OlderBoxCollider older(MemoryCategory::Default, 0);
    BoxCollider into(MemoryCategory::Default, 0);
    ReadThroughLayoutTree(older, into);
    // The half size (0.5, 1, 2) doubles into the full size (1, 2, 4), while the centre is taken
    // over as stored.
    ExpectNear(into.GetSize(), Vector3(1, 2, 4));
    ExpectNear(into.GetCenter(), Vector3(0, 3, 0));
}

TEST_F(PrimitiveCollidersTest, DefaultsAndResetWithoutARenderer)
{
    BoxCollider* box = MakeOn<BoxCollider>();
    ExpectNear(box->GetSize(), Vector3(1, 1, 1));
    ExpectNear(box->GetCenter(), Vector3::Zero);
    SphereCollider* sphere = MakeOn<SphereCollider>();
    EXPECT_EQ(sphere->GetRadius(), kDefaultColliderRadius);
    CapsuleCollider* capsule = MakeOn<CapsuleCollider>();
    // Moved away from the defaults first, so that the checks after Reset show a restored value and
    // not one that was never touched.
    capsule->SetDirection(0);
    capsule->SetHeight(5.0f);
    capsule->Reset();
    EXPECT_EQ(capsule->GetRadius(), kDefaultColliderRadius);
    EXPECT_EQ(capsule->GetHeight(), 1.0f);
    EXPECT_EQ(capsule->GetDirection(), 1);
    box->SetSize(Vector3(3, 3, 3));
    box->Reset();
    ExpectNear(box->GetSize(), Vector3(1, 1, 1));
    EXPECT_EQ(QueuedWarnings(*m_Manager, box->rendererFitWarning), 0);
}

TEST_F(PrimitiveCollidersTest, ResetFitsTheRenderersBoundsAndWarnsOnlyWhenTheRendererSaysSo)
{
    Entity* entity = nullptr;
    BoxCollider* box = MakeOn<BoxCollider>(&entity);
    SphereCollider* sphere = Add<SphereCollider>(entity);
    CapsuleCollider* capsule = Add<CapsuleCollider>(entity);
    BoxRenderer* renderer = Add<BoxRenderer>(entity);
    box->Reset();
    // Twice the renderer's half size (1, 2, 0.5), with the centre taken over. The live shape is
    // checked too, since Reset has to reach it as well as the stored fields.
    ExpectNear(box->GetSize(), Vector3(2, 4, 1));
    ExpectNear(box->GetCenter(), Vector3(0, 1, 0));
    Vector3 half;
    ASSERT_TRUE(box->GetShape()->GetBoxGeometry(half));
    ExpectNear(half, Vector3(1, 2, 0.5f));
    EXPECT_EQ(QueuedWarnings(*m_Manager, box->rendererFitWarning), 0);
    sphere->Reset();
    // The largest half extent, y = 2, so that the sphere reaches as far as the bounds on their
    // longest axis.
    EXPECT_FLOAT_EQ(sphere->GetRadius(), 2.0f);
    ExpectNear(sphere->GetCenter(), Vector3(0, 1, 0));
    // A reset capsule stands along Y whatever direction it had. Its radius is the larger of the X
    // and Z half extents, max(1, 0.5) = 1, and its height the full Y size, 2 * 2 = 4.
    capsule->SetDirection(2);
    capsule->Reset();
    EXPECT_FLOAT_EQ(capsule->GetRadius(), 1.0f);
    EXPECT_FLOAT_EQ(capsule->GetHeight(), 4.0f);
    EXPECT_EQ(capsule->GetDirection(), 1);
    ExpectNear(capsule->GetCenter(), Vector3(0, 1, 0));

    // A renderer drawn from a static batch: the fit may not match, the box says so.
    renderer->SetBatchRoot(entity->GetInstanceId());
    box->Reset();
    EXPECT_EQ(QueuedWarnings(*m_Manager, box->rendererFitWarning), 1);
    EXPECT_EQ(box->rendererFitWarning.isWarning, 1);

    // Empty bounds count as none: the defaults.
    renderer->box = AABB::Invalid();
    // Without this the renderer could go on answering with the bounds it computed earlier, and the
    // new box would not be seen.
    renderer->MarkBoundsDirty();
    box->Reset();
    ExpectNear(box->GetSize(), Vector3(1, 1, 1));
    EXPECT_EQ(QueuedWarnings(*m_Manager, box->rendererFitWarning), 1) << "the earlier warning is still queued";
    sphere->Reset();
    EXPECT_EQ(sphere->GetRadius(), kDefaultColliderRadius);
}

// ---- geometry -----------------------------------------------------------------------------------------

TEST_F(PrimitiveCollidersTest, BoxHalfExtentsFollowTheWorldScaleAndWarnOfNegativeSizes)
{
    // One row per rule: halfExtents is the absolute value of size times scale, halved and held at
    // a floor; warns tells whether a negative product is to be reported. In the first row y is 2 *
    // -1 = -2, which gives a half extent of 1 and a warning. Zero and NaN take the floor silently,
    // as neither is negative.
    struct Case
    {
        Vector3 size, scale, halfExtents;
        bool warns;
    };
    const Case cases[] = {
        {{1, 2, 3}, {2, -1, 1}, {1, 1, 1.5f}, true},
        {{1, 2, 3}, {1, 1, 1}, {0.5f, 1, 1.5f}, false},
        {{-2, 2, 2}, {1, 1, 1}, {1, 1, 1}, true},
        {{0, 2, 2}, {1, 1, 1}, {kBoxExtentFloor, 1, 1}, false},
        {{std::numeric_limits<float>::quiet_NaN(), 2, 2}, {1, 1, 1}, {kBoxExtentFloor, 1, 1}, false},
    };
    for (const Case& c : cases)
    {
        BoxCollider* box = MakeOn<BoxCollider>(nullptr, c.scale);
        box->SetSize(c.size);
        ASSERT_NE(box->GetShape(), nullptr);
        Vector3 live;
        ASSERT_TRUE(box->GetShape()->GetBoxGeometry(live));
        ExpectNear(live, c.halfExtents);
        // Guards the sign apart from the tolerance of the comparison above: even the floored
        // extents must stay above zero.
        EXPECT_GT(live.x * live.y * live.z, 0.0f);
        // The warning node belongs to the box, so the rows do not disturb one another although
        // they share the manager's list.
        EXPECT_EQ(QueuedWarnings(*m_Manager, box->negativeSizeWarning), c.warns ? 1 : 0) << c.size.x;
        if (c.warns)
        {
            EXPECT_EQ(box->negativeSizeWarning.isWarning, 1);
            EXPECT_EQ(box->negativeSizeWarning.context, box);
        }
    }

    // The next step logs each queued text once, as a warning, with the box as context.
    LogCapture capture;
    // Two rows have queued the same text by now. The set is what reduces them to one line, and it
    // exists only around the two steps.
    CreateLoggedOnceSet();
    m_Manager->Simulate();
    // The second step shows that a text already logged does not come back.
    m_Manager->Simulate();
    DestroyLoggedOnceSet();
    int warnings = 0;
    for (const auto& r : LogCapture::Records())
        warnings += (r.mode & 0x200) != 0 && r.message.find("negative") != std::string::npos;
    EXPECT_EQ(warnings, 1);
    EXPECT_TRUE(m_Manager->deferredWarnings.IsEmptyList());
}

TEST_F(PrimitiveCollidersTest, SphereAndCapsuleSizesTakeTheScaleAndTheFloor)
{
    SphereCollider* sphere = MakeOn<SphereCollider>(nullptr, Vector3(1, 3, 2));
    sphere->SetRadius(0.5f);
    float r = 0.0f;
    ASSERT_TRUE(sphere->GetShape()->GetSphereGeometry(r));
    // The largest scale axis counts: 0.5 * 3 = 1.5.
    EXPECT_NEAR(r, 1.5f, 1e-5f);
    // The argument is a further scale, combined axis by axis: (2, 1, 1) on (1, 3, 2) gives (2, 3,
    // 2), whose largest axis is still 3. Multiplying the two maxima would give a radius of 3
    // instead.
    EXPECT_NEAR(sphere->ComputeWorldRadius(Vector3(2, 1, 1)), 1.5f, 1e-5f);
    // Radii that cannot be used, infinity among them, end at the smallest size instead of reaching
    // the physics shape.
    for (const float bad : {0.0f, -0.0f, std::numeric_limits<float>::quiet_NaN(),
                            std::numeric_limits<float>::infinity()})
    {
        sphere->SetRadius(bad);
        ASSERT_TRUE(sphere->GetShape()->GetSphereGeometry(r));
        EXPECT_EQ(r, kMinColliderSize) << bad;
    }

    // The length is that of the straight part: scaled height less twice the scaled radius. The
    // height takes the scale of the capsule's own axis, the radius the larger of the other two. In
    // the third row, along X with scale (2, 1, 3), the radius is 0.5 * 3 = 1.5 and the length 4 *
    // 2 - 2 * 1.5 = 5. In the first row 1 - 2 * 0.5 leaves nothing, so the floor applies.
    struct Case
    {
        float radius, height;
        int32_t direction;
        Vector3 scale;
        float worldRadius, length;
    };
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const Case cases[] = {
        {0.5f, 1.0f, 1, {1, 1, 1}, 0.5f, kMinColliderSize},
        {0.5f, 4.0f, 1, {1, 1, 1}, 0.5f, 3.0f},
        {0.5f, 4.0f, 0, {2, 1, 3}, 1.5f, 5.0f},
        {0.25f, 4.0f, 2, {1, -2, 1}, 0.5f, 3.0f},
        {nan, 4.0f, 1, {1, 1, 1}, kMinColliderSize, kMinColliderSize},
        {0.5f, nan, 1, {1, 1, 1}, 0.5f, kMinColliderSize},
    };
    for (const Case& c : cases)
    {
        CapsuleCollider* capsule = MakeOn<CapsuleCollider>(nullptr, c.scale);
        capsule->SetDirection(c.direction);
        capsule->SetRadius(c.radius);
        capsule->SetHeight(c.height);
        float radius, length;
        // A unit argument adds no further scale, so the result has to agree with the live shape
        // read below.
        capsule->ComputeWorldRadiusAndLength(Vector3(1, 1, 1), radius, length);
        EXPECT_NEAR(radius, c.worldRadius, 1e-5f) << c.radius << " " << c.height;
        EXPECT_NEAR(length, c.length, 1e-5f) << c.radius << " " << c.height;
        float liveRadius, half;
        ASSERT_TRUE(capsule->GetShape()->GetCapsuleGeometry(liveRadius, half));
        EXPECT_NEAR(liveRadius, c.worldRadius, 1e-5f);
        // The physics shape keeps half of the straight part, not half of the whole height.
        EXPECT_NEAR(half, c.length * 0.5f, 1e-5f);
    }
}

// The half length depends on the radius, so a new radius must rewrite both. At height 4 it is (4 -
// 2 * 0.5) / 2 = 1.5 before and (4 - 2 * 1) / 2 = 1 after; writing the radius alone would leave
// the capsule too long.
TEST_F(PrimitiveCollidersTest, ALiveCapsulesRadiusRewritesRadiusAndHalfLength)
{
    CapsuleCollider* capsule = MakeOn<CapsuleCollider>();
    capsule->SetHeight(4.0f);
    float radius, half;
    ASSERT_TRUE(capsule->GetShape()->GetCapsuleGeometry(radius, half));
    EXPECT_NEAR(half, 1.5f, 1e-5f);
    capsule->SetRadius(1.0f);
    ASSERT_TRUE(capsule->GetShape()->GetCapsuleGeometry(radius, half));
    EXPECT_NEAR(radius, 1.0f, 1e-5f);
    EXPECT_NEAR(half, 1.0f, 1e-5f);
}

TEST_F(PrimitiveCollidersTest, DirectionRotationsAndTheirPoses)
{
    struct Case
    {
        int32_t direction;
        Vector3 axis;
    };
    // The physics capsule lies along its local X axis, so a rotation is judged by where it takes
    // +X. Values outside 0 to 2, here 7 and -1, count as X.
    const Case cases[] = {{0, {1, 0, 0}}, {1, {0, 1, 0}}, {2, {0, 0, 1}}, {7, {1, 0, 0}}, {-1, {1, 0, 0}}};
    for (const Case& c : cases)
        ExpectNear(RotateVectorByQuaternion(CapsuleCollider::DirectionRotation(c.direction), Vector3(1, 0, 0)),
                   c.axis);

    // A direction change turns the live shape without touching its size, also
    // with the shape gone.
    Entity* entity = nullptr;
    CapsuleCollider* capsule = MakeOn<CapsuleCollider>(&entity);
    capsule->SetHeight(4.0f);
    float radius, half;
    capsule->GetShape()->GetCapsuleGeometry(radius, half);
    capsule->SetDirection(2);
    float radiusAfter, halfAfter;
    capsule->GetShape()->GetCapsuleGeometry(radiusAfter, halfAfter);
    // Compared exactly: the turn must not recompute the size, so not even rounding may differ.
    EXPECT_EQ(radius, radiusAfter);
    EXPECT_EQ(half, halfAfter);
    // With no body on the entity the direction shows in the pose of the shape's own actor.
    const PhysicsPose pose = capsule->GetShape()->GetActor()->GetGlobalPose();
    ExpectNear(RotateVectorByQuaternion(pose.q, Vector3(1, 0, 0)), Vector3(0, 0, 1));
    capsule->SetEnabled(false);
    capsule->SetDirection(0);
    EXPECT_EQ(capsule->GetDirection(), 0);
}

TEST_F(PrimitiveCollidersTest, SettersStoreOnlyChangesAndUpdateTheBodysMass)
{
    Entity* entity = MakeNode();
    // Added before the box, so that the box's shape goes to this body and its changes show in the
    // body's mass data.
    PhysicsBody* body = Add<PhysicsBody>(entity);
    BoxCollider* box = Add<BoxCollider>(entity);
    box->SetCenter(Vector3(0, 1, 0));
    ExpectNear(box->GetShape()->GetLocalPose().p, Vector3(0, 1, 0));
    // The box is the body's only shape, so the centre of mass moves with the box's centre.
    ExpectNear(body->actor->GetCMassLocalPose().p, Vector3(0, 1, 0));
    const Vector3 inertia = body->actor->GetMassSpaceInertiaTensor();
    box->SetSize(Vector3(4, 1, 1));
    // At equal mass the inertia about Y grows with x * x + z * z, here from 2 to 17, so the factor
    // of two leaves ample room.
    EXPECT_GT(body->actor->GetMassSpaceInertiaTensor().y, inertia.y * 2.0f);
    // Serves as a witness: if storing an equal size rebuilt or refiltered the shape, this count
    // would rise.
    const uint32_t sets = box->GetShape()->GetSimulationFilterSetCount();
    Vector3 before;
    box->GetShape()->GetBoxGeometry(before);
    box->SetSize(Vector3(4, 1, 1));
    Vector3 after;
    box->GetShape()->GetBoxGeometry(after);
    EXPECT_EQ(box->GetShape()->GetSimulationFilterSetCount(), sets);
    ExpectNear(after, before);
}

// ---- bounds -------------------------------------------------------------------------------------------

TEST_F(PrimitiveCollidersTest, WorldBoundsOfEachClassAndTheirFallback)
{
    Entity* entity = nullptr;
    SphereCollider* sphere = MakeOn<SphereCollider>(&entity, Vector3(1, 2, 1));
    TransformOf(entity)->SetWorldPosition(Vector3(5, 0, 0));
    sphere->SetCenter(Vector3(0, 1, 0));
    AABB bounds = sphere->GetWorldBounds();
    // The local centre takes the scale before the position is added: 1 * 2 up from (5, 0, 0) gives
    // (5, 2, 0). The radius is 0.5 * 2 = 1.
    ExpectNear(bounds.m_Center, Vector3(5, 2, 0));
    ExpectNear(bounds.m_Extent, Vector3(1, 1, 1));

    Entity* capsuleEntity = nullptr;
    CapsuleCollider* capsule = MakeOn<CapsuleCollider>(&capsuleEntity);
    capsule->SetHeight(4.0f);
    capsule->SetDirection(0);
    // A quarter turn about Z lays the X-axis capsule along Y.
    TransformOf(capsuleEntity)->SetWorldRotation(Quaternion(0, 0, 0.70710678f, 0.70710678f));
    bounds = capsule->GetWorldBounds();
    // The long extent is half the straight part plus the cap, 1.5 + 0.5 = 2, now along Y because
    // the entity's turn is applied on top of the capsule's direction.
    ExpectNear(bounds.m_Extent, Vector3(0.5f, 2.0f, 0.5f));

    BoxCollider* box = MakeOn<BoxCollider>();
    box->SetSize(Vector3(2, 4, 6));
    ExpectNear(box->GetWorldBounds().m_Extent, Vector3(1, 2, 3), 0.05f);

    for (Collider* c : std::initializer_list<Collider*>{sphere, capsule, box})
    {
        // A disabled collider has no shape to ask, so the bounds shrink to a point.
        c->SetEnabled(false);
        bounds = c->GetWorldBounds();
        ExpectNear(bounds.m_Extent, Vector3::Zero);
    }
    // That point is the entity's position: the collider's own centre, which put the bounds at y =
    // 2 above, no longer counts.
    ExpectNear(sphere->GetWorldBounds().m_Center, Vector3(5, 0, 0));
}

} // namespace
