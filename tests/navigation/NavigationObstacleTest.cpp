/*
 * Follows a navigation obstacle from its stored bytes to its effect on the mesh and the crowd. Two
 * small classes write older layouts, which the conversion tests read into a current obstacle. The
 * movement tests call Update by hand and compare the carve version with its value after a first
 * Update, while the manager test runs the frame hook and looks at which handle the obstacle's
 * entry holds. Changing the shape can refit the extents, so the order of those setters matters.
 */
#include "NavigationComponentTestSupport.h"

#include "navigation/NavigationCarving.h"
#include "physics/PhysicsContacts.h"

namespace
{

// The obstacle's stored forms of earlier versions, for the layout-tree conversions.
class StoredObstacleV1 : public Behaviour
{
    // This form has no shape, centre or carve-when-still field, so the conversion has to supply
    // all three.
    GANNET_CLASS(StoredObstacleV1, Behaviour)
    GANNET_TRANSFER_ENTRIES()
public:
    using Behaviour::Behaviour;
    template <class Pass> void Transfer(Pass& pass)
    {
        Super::Transfer(pass);
        pass.SetVersion(1);
        TransferField(pass, radius, "m_Radius");
        TransferField(pass, height, "m_Height");
        TransferField(pass, moveTolerance, "m_MoveTolerance");
        TransferField(pass, carve, "m_Carve");
    }
    float radius = 0.75f, height = 3.0f, moveTolerance = 0.2f;
    uint8_t carve = 1;
};

// The meaning of the extents depends on the shape: a box stores full sizes on all three axes, a
// capsule stores radii in x and z and a full height in y.
class StoredObstacleV2 : public Behaviour
{
    GANNET_CLASS(StoredObstacleV2, Behaviour)
    GANNET_TRANSFER_ENTRIES()
public:
    using Behaviour::Behaviour;
    template <class Pass> void Transfer(Pass& pass)
    {
        Super::Transfer(pass);
        pass.SetVersion(2);
        TransferField(pass, shape, "m_Shape");
        TransferVector3(pass, extents, "m_Extents");
    }
    int32_t shape = kObstacleShapeBox;
    Vector3 extents = Vector3(2, 4, 6);
};

} // namespace

GANNET_DEFINE_TRANSFER_ENTRIES(StoredObstacleV1)
GANNET_DEFINE_TRANSFER_ENTRIES(StoredObstacleV2)

namespace
{

class NavigationObstacleTest : public NavigationComponentTest
{
protected:
    void RegisterMoreClasses() override
    {
        // Extends the base registration; without this call, whatever the base registers would be
        // left out.
        NavigationComponentTest::RegisterMoreClasses();
        RegisterClass<StoredObstacleV1>({3101, "StoredObstacleV1"});
        RegisterClass<StoredObstacleV2>({3102, "StoredObstacleV2"});
    }
};

TEST_F(NavigationObstacleTest, StoredFormVersion3InEveryPass)
{
    auto* obstacle = Make<NavigationObstacle>();
    // Carve-when-still is not set below, so the true read back for it comes from the defaults.
    obstacle->Reset();
    obstacle->SetShape(kObstacleShapeCapsule);
    obstacle->SetHalfExtents({0.5f, 1.5f, 0.5f});
    obstacle->SetMoveTolerance(0.25f);
    obstacle->SetCarve(true);
    obstacle->SetCenter({0, 1, 0});
    obstacle->SetStillTime(2.0f);
    const std::vector<uint8_t> bytes =
        WriteWith([&](auto& pass) { obstacle->Transfer(pass); }, kTransferKeepOwner);
    StoredBytes expected;
    // The order is the layout: a leading byte, the shape (capsule is 0), half extents, move
    // tolerance, the two carve flags, then centre and still time. Pad follows each run of single
    // bytes, before the next four-byte value.
    expected.Put<uint8_t>(1).Pad();
    expected.Put<int32_t>(0).Put(0.5f).Put(1.5f).Put(0.5f).Put(0.25f);
    expected.Put<uint8_t>(1).Put<uint8_t>(1).Pad();
    expected.Put(0.0f).Put(1.0f).Put(0.0f).Put(2.0f);
    EXPECT_EQ(bytes, expected.data);

    auto check = [](const NavigationObstacle& o, const char* pass)
    {
        EXPECT_EQ(o.GetShape(), kObstacleShapeCapsule) << pass;
        EXPECT_EQ(o.GetHalfExtents(), Vector3(0.5f, 1.5f, 0.5f)) << pass;
        EXPECT_EQ(o.GetMoveTolerance(), 0.25f) << pass;
        EXPECT_TRUE(o.GetCarve()) << pass;
        EXPECT_TRUE(o.GetCarveWhenStill()) << pass;
        EXPECT_EQ(o.GetCenter(), Vector3(0, 1, 0)) << pass;
        EXPECT_EQ(o.GetStillTime(), 2.0f) << pass;
    };
    auto* native = Make<NavigationObstacle>();
    native->Reset();
    ReadWith(bytes, [&](auto& pass) { native->Transfer(pass); }, kTransferKeepOwner);
    check(*native, "native");
    auto* swapped = Make<NavigationObstacle>();
    swapped->Reset();
    // The swapped reader needs input from MirroredWriter, so the same Transfer is run again
    // instead of reusing the plain bytes.
    ReadWith<SwappedBinaryReader>(
        WriteWith<MirroredWriter>([&](auto& pass) { obstacle->Transfer(pass); }, kTransferKeepOwner),
        [&](auto& pass) { swapped->Transfer(pass); }, kTransferKeepOwner);
    check(*swapped, "swapped");
    auto* tree = Make<NavigationObstacle>();
    tree->Reset();
    ReadThroughLayoutTree(*obstacle, *tree);
    check(*tree, "layout tree");
}

TEST_F(NavigationObstacleTest, OlderLayoutsAreConverted)
{
    auto* v1 = Make<StoredObstacleV1>();
    auto* fromV1 = Make<NavigationObstacle>();
    fromV1->Reset();
    ReadThroughLayoutTree(*v1, *fromV1);
    EXPECT_EQ(fromV1->GetShape(), kObstacleShapeCapsule);
    // The height 3.0 is halved to 1.5, while the radius 0.75 goes into x and z unchanged. The
    // centre rises by the same 1.5, which puts the capsule's bottom at local height 0.
    EXPECT_EQ(fromV1->GetHalfExtents(), Vector3(0.75f, 1.5f, 0.75f));
    EXPECT_EQ(fromV1->GetCenter().y, 1.5f);
    // Conversion turns the flag off, although a new obstacle has it on by default.
    EXPECT_FALSE(fromV1->GetCarveWhenStill());
    EXPECT_EQ(fromV1->GetMoveTolerance(), 0.2f);
    EXPECT_TRUE(fromV1->GetCarve());

    auto* box = Make<StoredObstacleV2>();
    auto* fromBox = Make<NavigationObstacle>();
    fromBox->Reset();
    ReadThroughLayoutTree(*box, *fromBox);
    EXPECT_EQ(fromBox->GetShape(), kObstacleShapeBox);
    // The full sizes (2, 4, 6) are halved on each axis, and the centre stays put.
    EXPECT_EQ(fromBox->GetHalfExtents(), Vector3(1, 2, 3));
    EXPECT_EQ(fromBox->GetCenter().y, 0.0f);
    EXPECT_FALSE(fromBox->GetCarveWhenStill());

    auto* capsule = Make<StoredObstacleV2>();
    capsule->shape = kObstacleShapeCapsule;
    auto* fromCapsule = Make<NavigationObstacle>();
    fromCapsule->Reset();
    ReadThroughLayoutTree(*capsule, *fromCapsule);
    // From the same (2, 4, 6) only y is halved; x and z pass through even though they differ. The
    // centre goes up by the halved height, 2.
    EXPECT_EQ(fromCapsule->GetHalfExtents(), Vector3(2, 2, 6));
    EXPECT_EQ(fromCapsule->GetCenter().y, 2.0f);
}

TEST_F(NavigationObstacleTest, ConsistencyAndSetters)
{
    auto* obstacle = Make<NavigationObstacle>();
    obstacle->Reset();
    obstacle->SetHalfExtents({0, -1, 2});
    obstacle->SetMoveTolerance(-1.0f);
    obstacle->SetStillTime(-3.0f);
    obstacle->SetShape(5);
    obstacle->CheckConsistency();
    EXPECT_EQ(obstacle->GetShape(), kObstacleShapeCapsule);
    // Zero and -1 are raised to the smallest allowed size, while the valid 2 stays. Tolerance and
    // still time may be zero, so negative values stop there instead.
    EXPECT_EQ(obstacle->GetHalfExtents(), Vector3(kNavigationMinimumSize, kNavigationMinimumSize, 2));
    EXPECT_EQ(obstacle->GetMoveTolerance(), 0.0f);
    EXPECT_EQ(obstacle->GetStillTime(), 0.0f);
    // Takes a full height, so 3.0 becomes a half extent of 1.5. CheckConsistency does not run
    // again, so SetRadius has to raise the zero radius to the minimum itself, on both x and z.
    obstacle->SetHeight(3.0f);
    EXPECT_EQ(obstacle->GetHalfExtents().y, 1.5f);
    obstacle->SetRadius(0.0f);
    EXPECT_EQ(obstacle->GetHalfExtents().x, kNavigationMinimumSize);
    EXPECT_EQ(obstacle->GetHalfExtents().z, kNavigationMinimumSize);
}

// With no renderer to take a size from, a change of shape falls back to that shape's default
// extents.
TEST_F(NavigationObstacleTest, FittingWithoutARendererAndToAnUnknownShape)
{
    auto* obstacle = MakeOn<NavigationObstacle>({0, 0, 0});
    obstacle->SetShape(kObstacleShapeCapsule);
    EXPECT_EQ(obstacle->GetHalfExtents(), kDefaultCapsuleHalfExtents);
    obstacle->SetShape(kObstacleShapeBox);
    EXPECT_EQ(obstacle->GetHalfExtents(), kDefaultBoxHalfExtents);
    obstacle->SetHalfExtents({4, 4, 4});
    // An unknown shape logs its line once and leaves the extents as they were set.
    obstacle->SetShape(3);
    EXPECT_EQ(CountLines(kObstacleUnknownShapeLine, 1), 1u);
    EXPECT_EQ(obstacle->GetHalfExtents(), Vector3(4, 4, 4));
    EXPECT_EQ(SnapToQuantum({0.0014f, -0.0016f, 2.0f}, kSnapQuantum).x, 0.001f);
}

TEST_F(NavigationObstacleTest, WithoutCarveWhenStillEveryMoveBeyondTheToleranceCutsAgain)
{
    Entity* entity = nullptr;
    auto* obstacle = MakeOn<NavigationObstacle>({0, 0, 0}, &entity);
    obstacle->SetCarveWhenStill(false);
    obstacle->SetMoveTolerance(0.1f);
    obstacle->Update(0.1f);
    const int32_t start = obstacle->GetCarveVersion();
    const struct
    {
        float x;
        // Cumulative, counted from the start value. The steps between frames are 0.05, 0.15, 0.05,
        // 0.3, 0 and 0.3, and only those above the 0.1 tolerance raise it.
        int32_t version;
    } frames[] = {{0.05f, 0}, {0.2f, 1}, {0.25f, 1}, {0.5f, 2}, {0.5f, 2}, {0.8f, 3}};
    for (const auto& f : frames)
    {
        TransformOf(entity)->SetLocalPosition({f.x, 0, 0});
        obstacle->Update(0.1f);
        EXPECT_EQ(obstacle->GetCarveVersion(), start + f.version) << "at " << f.x;
        EXPECT_FALSE(obstacle->IsMoving());
    }
}

TEST_F(NavigationObstacleTest, WithCarveWhenStillAMoveStartsMovingAndStillnessEndsIt)
{
    Entity* entity = nullptr;
    auto* obstacle = MakeOn<NavigationObstacle>({0, 0, 0}, &entity);
    obstacle->SetMoveTolerance(0.1f);
    obstacle->SetStillTime(0.5f);
    obstacle->Update(0.1f);
    const int32_t start = obstacle->GetCarveVersion();
    TransformOf(entity)->SetLocalPosition({1, 0, 0});
    obstacle->Update(0.1f);
    EXPECT_TRUE(obstacle->IsMoving());
    EXPECT_EQ(obstacle->GetCarveVersion(), start + 1);
    // Tiny moves (below the second tolerance) keep the timer running.
    float x = 1.0f;
    int frames = 0;
    // The limit of 20 frames keeps the test from hanging if the moving state never ends.
    while (obstacle->IsMoving() && frames < 20)
    {
        x += 0.0005f;
        TransformOf(entity)->SetLocalPosition({x, 0, 0});
        obstacle->Update(0.1f);
        ++frames;
    }
    EXPECT_EQ(frames, 6) << "0.6 s is the first time above 0.5 s";
    // The version went up once when the move began and goes up again when the obstacle comes to
    // rest; the tiny steps, 0.003 in all, add nothing.
    EXPECT_EQ(obstacle->GetCarveVersion(), start + 2);
}

TEST_F(NavigationObstacleTest, ARotationAboutTheCentreCountsAsAMove)
{
    Entity* entity = nullptr;
    auto* obstacle = MakeOn<NavigationObstacle>({0, 0, 0}, &entity);
    obstacle->SetCarveWhenStill(false);
    obstacle->SetHalfExtents({2, 1, 2});
    obstacle->SetMoveTolerance(0.1f);
    obstacle->Update(0.1f);
    const int32_t start = obstacle->GetCarveVersion();
    // |scale|² = 3, extent measure 9: an angle of 0.01 gives 0.0027 < 0.01.
    TransformOf(entity)->SetLocalRotation(EulerToQuaternion({0, 0.01f, 0}));
    obstacle->Update(0.1f);
    EXPECT_EQ(obstacle->GetCarveVersion(), start);
    // Measured from the unrotated start, 0.05² × 3 × 9 = 0.0675, which is above the squared
    // tolerance 0.1² = 0.01.
    TransformOf(entity)->SetLocalRotation(EulerToQuaternion({0, 0.05f, 0}));
    obstacle->Update(0.1f);
    EXPECT_EQ(obstacle->GetCarveVersion(), start + 1);
    EXPECT_EQ(TransformOf(entity)->GetWorldPosition(), Vector3(0, 0, 0));
}

// Each obstacle holds exactly one of two handles, with -1 for none: a carver at rest cuts the
// mesh, and a moving carver or a plain obstacle goes to the crowd.
TEST_F(NavigationObstacleTest, TheManagerCarvesRestingCarversAndPushesWithTheRest)
{
    LoadMesh();
    ASSERT_NE(manager->GetCarver(), nullptr);
    const struct
    {
        bool carve;
        bool moving;
        bool carves;
    } cases[] = {{true, false, true}, {true, true, false}, {false, false, false}, {false, true, false}};
    for (const auto& c : cases)
    {
        Entity* entity = nullptr;
        auto* obstacle = MakeOn<NavigationObstacle>({3, 0, 3}, &entity);
        obstacle->SetCarve(c.carve);
        obstacle->SetMoveTolerance(0.1f);
        obstacle->SetVelocity({1, 0, 0});
        // Settles the obstacle at x 3 first, so that the second hook call sees a step of 1, beyond
        // the tolerance.
        ObstacleFrameHook();
        if (c.moving)
        {
            TransformOf(entity)->SetLocalPosition({4, 0, 3});
            ObstacleFrameHook();
        }
        const ObstacleEntry& entry = manager->GetObstacles()[uint32_t(obstacle->GetManagerIndex())];
        const char* what = c.carve ? (c.moving ? "carving, moving" : "carving, resting")
                                   : (c.moving ? "plain, moving" : "plain, resting");
        EXPECT_EQ(entry.carveHandle != -1, c.carves) << what;
        EXPECT_EQ(entry.crowdHandle != -1, !c.carves) << what;
        if (entry.carveHandle != -1)
        {
            EXPECT_EQ(manager->GetCarver()->GetObstacle(entry.carveHandle), obstacle);
        }
        if (entry.crowdHandle != -1)
        {
            const CrowdObstacle& o = manager->GetCrowd()->GetObstacle(entry.crowdHandle);
            EXPECT_EQ(o.kind, kObstacleBox) << what;
            EXPECT_EQ(o.velocity, Vector3(1, 0, 0)) << what;
            EXPECT_NEAR(o.position.x, c.moving ? 4.0f : 3.0f, 1e-5f) << what;
        }
        obstacle->SetEnabled(false);
    }
}

TEST_F(NavigationObstacleTest, CarveShapeAndBodyVelocity)
{
    Entity* entity = nullptr;
    auto* obstacle = MakeOn<NavigationObstacle>({1, 2, 3}, &entity);
    obstacle->SetShape(kObstacleShapeBox);
    obstacle->SetHalfExtents({1, 2, 3});
    obstacle->SetCenter({0, 1, 0});
    TransformOf(entity)->SetLocalScale({2, 1, 1});
    CarveShape shape;
    obstacle->GetCarveShape(shape);
    // The x extent is 1 × 2 = 2. The centre is the position (1, 2, 3) plus the offset (0, 1, 0),
    // and the bounds are that centre minus and plus the extents.
    EXPECT_EQ(shape.extents, Vector3(2, 2, 3));
    EXPECT_EQ(shape.centre, Vector3(1, 3, 3));
    EXPECT_EQ(shape.boundsMin, Vector3(-1, 1, 0));
    EXPECT_EQ(shape.boundsMax, Vector3(3, 5, 6));
    obstacle->SetShape(kObstacleShapeCapsule);
    // Has to come after SetShape, which would replace the extents with fitted ones.
    obstacle->SetHalfExtents({0.5f, 2.0f, 0.5f});
    obstacle->GetCarveShape(shape);
    // A capsule stays round: the x scale of 2 widens z as well, so 0.5 becomes 1 on both, while
    // the height keeps its own scale of 1.
    EXPECT_EQ(shape.extents, Vector3(1, 2, 1));
    EXPECT_EQ(shape.boundsMax - shape.centre, Vector3(1, 2, 1));

    Vector3 velocity(0, 0, 5);
    MessageData data;
    // The message carries the vector's address as an integer, so the vector has to live until
    // SendMessage returns.
    data.value = reinterpret_cast<uintptr_t>(&velocity);
    entity->SendMessage(kBodyVelocityMessage, data);
    EXPECT_EQ(obstacle->GetVelocity(), velocity);
}

} // namespace
