/*
 * Drives CharacterMover through a real physics scene and checks its stored bytes, the controller
 * it creates, how it moves and what it reports. The fixture installs a time manager whose frame is
 * patched to 0.02 s, and the tests build static boxes and movers with its helpers. Adding a mover
 * to an entity is the step that creates its controller, so positions and settings meant for
 * creation are applied first. A transform changed by hand afterwards is announced with
 * SendToSubtree. Log checks compare line constants from LogCapture's shared record list, not
 * message texts.
 */
#include "BodyTestSupport.h"
#include "app/TimeManager.h"
#include "app/TimeTestSupport.h"
#include "physics/CharacterMover.h"
#include "physics/PrimitiveColliders.h"
#include "support/LayoutTreeRead.h"

#include <cmath>

namespace
{

// Counts by line constant, so a test can demand that a message came exactly once and not merely
// that something was logged.
int CountLines(int line)
{
    int n = 0;
    for (const auto& r : LogCapture::Records())
        n += r.line == line ? 1 : 0;
    return n;
}

// Records the controller hits its entity gets; may destroy the mover's controller.
class HitListener : public Component
{
    GANNET_CLASS(HitListener, Component)
    GANNET_TRANSFER_ENTRIES()
public:
    using Component::Component;
    // The handler is registered per class, so an entity without this component has none. The hit
    // test relies on that for its first move.
    static void InitType()
    {
        GetMessageRegistry().RegisterHandler(GetClassTypeInfo(), kControllerHitMessage, &OnHit, nullptr);
    }
    // The message carries a pointer to the hit record in its value field, hence the cast. The hit
    // and the mode are stored before the controller is destroyed, so the hit that triggers the
    // destruction is itself counted.
    static void OnHit(SceneObject* self, int32_t, MessageData* data)
    {
        auto* listener = static_cast<HitListener*>(self);
        const auto* record = reinterpret_cast<const ControllerHitRecord*>(data->value);
        listener->hits.push_back(record->colliderComponent);
        listener->modes.push_back(GetActivationMode());
        if (listener->destroyController)
            record->moverComponent->DestroyShape();
    }
    // Pointers are kept for identity checks against the boxes a test made; the listener does not
    // own them.
    std::vector<Collider*> hits;
    std::vector<int32_t> modes;
    // When set, the first hit delivered tears the controller down in the middle of its own move.
    bool destroyController = false;
};
GANNET_DEFINE_TRANSFER_ENTRIES(HitListener)
constexpr int32_t kHitListenerClassId = 9950;

// Version-1 data of a mover.
class OlderMover : public Component
{
    GANNET_CLASS(OlderMover, Component)
    GANNET_TRANSFER_ENTRIES()
public:
    using Component::Component;
    // Writes one field under version 1, so a mover reading this data has to take its path for
    // older versions.
    template <class Pass> void Transfer(Pass& pass)
    {
        pass.SetVersion(1);
        TransferField(pass, slope, "m_SlopeLimit");
    }
    // The stored angle of the older data; a mover that reads it is expected to end up with
    // kMoverVersionOneSlopeLimit.
    float slope = 150.0f;
};
GANNET_DEFINE_TRANSFER_ENTRIES(OlderMover)

class CharacterMoverTest : public BodyTest
{
protected:
    void RegisterMoreClasses() override
    {
        RegisterClass<HitListener>({kHitListenerClassId, "HitListener"});
    }
    void RegisterMoreHandlers() override
    {
        CharacterMover::InitType();
        HitListener::InitType();
    }
    void SetUp() override
    {
        BodyTest::SetUp();
        // A time manager whose frame is 0.02 s long.
        m_Time = Make<TimeManager>();
        m_Time->Reset();
        SetManager(kTimeManagerSlot, m_Time);
        // The clock is set by editing its stored state: write it out, patch three values at their
        // byte offsets, read it back. The 50 is one over 0.02, so those two have to change
        // together.
        std::vector<uint8_t> state = WriteTimeState(*m_Time);
        PatchState(state, kStateActiveClock, 1.0);
        PatchState(state, kStateActiveClock + 16, 0.02f);
        PatchState(state, kStateActiveClock + 28, 50.0f);
        ReadTimeState(*m_Time, state);
    }
    void TearDown() override
    {
        // The slot is emptied before the manager is destroyed, so nothing can look up a dead
        // object during the rest of the teardown.
        SetManager(kTimeManagerSlot, nullptr);
        DestroySceneObject(m_Time);
        BodyTest::TearDown();
    }
    // A static box of full size at the centre, turned by angle degrees about z.
    BoxCollider* StaticBox(const Vector3& at, const Vector3& size, float angle = 0.0f)
    {
        Entity* entity = MakeNode();
        TransformOf(entity)->SetWorldPosition(at);
        if (angle != 0.0f)
        {
            // A quaternion takes half the angle, so degrees are multiplied by pi / 360. For 60
            // degrees h is 0.5236, which gives a z part of 0.5 and a w part of about 0.866.
            const float h = angle * float(M_PI) / 360.0f;
            TransformOf(entity)->SetWorldRotation(Quaternion(0, 0, std::sin(h), std::cos(h)));
        }
        auto* box = Make<BoxCollider>();
        box->Reset();
        box->SetSize(size);
        entity->AddComponent(box);
        return box;
    }
    // The position is set before the mover is added, so the controller starts there and no
    // transform message is needed.
    CharacterMover* MakeMover(const Vector3& at, Entity** entityOut = nullptr)
    {
        Entity* entity = MakeNode();
        TransformOf(entity)->SetWorldPosition(at);
        if (entityOut)
            *entityOut = entity;
        return Add<CharacterMover>(entity);
    }
    // Reads the transform and not the controller, so every check made with it also proves that the
    // move was written back to the entity.
    static Vector3 Position(CharacterMover* mover) { return TransformOf(mover->GetEntity())->GetWorldPosition(); }

    TimeManager* m_Time = nullptr;
};

TEST_F(CharacterMoverTest, StoredFormVersionTwoAndOlderSlopes)
{
    auto* mover = MakeLoose<CharacterMover>();
    mover->SetCenter(Vector3(0, 1, 0));
    DynamicArray<uint8_t> bytes(MemoryCategory::Default);
    ASSERT_TRUE(WriteObjectToMemory(bytes, *mover, kTransferKeepOwner));
    std::vector<uint8_t> expected(12, 0);
    expected.insert(expected.end(), {0, 1, 0, 0});
    expected.erase(expected.begin(), expected.begin() + 12); // no material
    // Nine floats follow the four bytes 0, 1, 0, 0: six defaults from height to least move
    // distance, then the centre (0, 1, 0) set above. A reordered field in the mover's transfer
    // fails here.
    for (float f : {kMoverDefaultHeight, kDefaultColliderRadius, kMoverDefaultSlopeLimit, kMoverDefaultStepOffset,
                    kMoverDefaultSkinWidth, kMoverDefaultMinMoveDistance, 0.0f, 1.0f, 0.0f})
        AppendFloat(expected, f);
    EXPECT_EQ(std::vector<uint8_t>(bytes.begin(), bytes.end()), expected);

    OlderMover older(MemoryCategory::Default, 0);
    auto* into = MakeLoose<CharacterMover>();
    ReadThroughLayoutTree(older, *into);
    EXPECT_EQ(into->GetSlopeLimit(), kMoverVersionOneSlopeLimit);
}

TEST_F(CharacterMoverTest, CreationPassesTheDescriptionOrRefusesWithTheChecksLines)
{
    Entity* entity = nullptr;
    auto* mover = MakeMover(Vector3(0, 5, 0), &entity);
    PhysicsController* controller = mover->GetController();
    ASSERT_NE(controller, nullptr);
    // The controller holds the cosine of the limit, not the angle: 45 degrees becomes about
    // 0.7071.
    EXPECT_NEAR(controller->GetSlopeLimit(), std::cos(float(M_PI) / 4.0f), 1e-5f);
    EXPECT_FLOAT_EQ(controller->GetContactOffset(), kMoverDefaultSkinWidth);
    EXPECT_FLOAT_EQ(controller->GetStepOffset(), kMoverDefaultStepOffset);
    EXPECT_FLOAT_EQ(controller->GetRadius(), 0.5f);
    // The mover's height runs from tip to tip, the controller's between the two cap centres: 2
    // less two radii of 0.5 is 1.
    EXPECT_FLOAT_EQ(controller->GetHeight(), 1.0f);
    EXPECT_NEAR(controller->GetPosition().y, 5.0, 1e-6);
    EXPECT_EQ(mover->GetShape()->userData, mover);

    // Scaling y alone doubles the length and leaves the radius at 0.5. The pointer fetched earlier
    // is read again below, so this resize has to keep the same controller.
    TransformOf(entity)->SetLocalScale(Vector3(1, 2, 1));
    SendToSubtree(entity, kTransformChangedMessage, kTransformChangedScale);
    EXPECT_FLOAT_EQ(controller->GetHeight(), 3.0f) << "4 long, less two radii";
    // The cosine of 120 degrees is -0.5, which is stored as 0. This setter re-creates the
    // controller, so the old pointer must not be used from here on.
    mover->SetSlopeLimit(120.0f);
    ASSERT_NE(mover->GetController(), nullptr);
    EXPECT_EQ(mover->GetController()->GetSlopeLimit(), 0.0f) << "re-created with a negative cosine as 0";

    // Each row lists the expected lines in the order the checks log them; more than one check may
    // report for the same mover.
    struct Case
    {
        float slope, skin, step;
        std::vector<int> lines;
    } cases[] = {
        {45.0f, 0.08f, 10.0f, {kMoverStepTooHighLine}},
        {200.0f, 0.08f, 10.0f, {kMoverSlopeTooSteepLine, kMoverStepTooHighLine}},
        {-5.0f, 0.08f, 10.0f, {kMoverSlopeNegativeLine, kMoverStepTooHighLine}},
        {45.0f, 0.0f, 0.0f, {kMoverSkinWidthLine, kMoverStepOffsetLine}},
    };
    for (const Case& c : cases)
    {
        LogCapture capture;
        Entity* e = MakeNode();
        auto* refused = Make<CharacterMover>();
        refused->Reset();
        refused->SetSlopeLimit(c.slope);
        refused->SetSkinWidth(c.skin);
        // The setter clamps a step above the height, so a step of 10 is first cut to the default
        // height, and the height is then shrunk to 0.1. That leaves a step that is too high
        // without passing through the clamp.
        refused->SetStepOffset(c.step > kMoverDefaultHeight ? kMoverDefaultHeight : c.step);
        if (c.step > kMoverDefaultHeight)
            refused->SetHeight(0.1f);
        // Drops whatever the setters logged, so the list compared below holds just the lines of
        // the creation attempt.
        LogCapture::Records().clear();
        e->AddComponent(refused);
        EXPECT_EQ(refused->GetController(), nullptr) << c.slope;
        std::vector<int> lines;
        for (const auto& r : LogCapture::Records())
            lines.push_back(r.line);
        EXPECT_EQ(lines, c.lines) << c.slope;
        for (const auto& r : LogCapture::Records())
            EXPECT_EQ(r.mode, r.line == kMoverSlopeNegativeLine ? 0x200u : 1u);
    }
}

TEST_F(CharacterMoverTest, SettersClampLogAndRefuseTheTrigger)
{
    LogCapture capture;
    auto* mover = MakeMover(Vector3(0, 5, 0));
    // A step of 5 is cut to the height of 2, and the clamped value has to reach the live
    // controller as well as the field.
    mover->SetStepOffset(5.0f);
    EXPECT_EQ(mover->GetStepOffset(), kMoverDefaultHeight);
    EXPECT_EQ(CountLines(kMoverSetStepAboveHeightLine), 1);
    EXPECT_EQ(mover->GetController()->GetStepOffset(), kMoverDefaultHeight);
    mover->SetStepOffset(-1.0f);
    EXPECT_EQ(mover->GetStepOffset(), 0.0f);
    EXPECT_EQ(CountLines(kMoverSetStepNegativeLine), 1);
    mover->SetSkinWidth(-1.0f);
    EXPECT_EQ(mover->GetSkinWidth(), 0.0f);
    EXPECT_EQ(CountLines(kMoverSetSkinNegativeLine), 1);
    mover->SetIsTrigger(true);
    EXPECT_FALSE(mover->IsTrigger());
    EXPECT_EQ(CountLines(kMoverTriggerLine), 1);
}

TEST_F(CharacterMoverTest, MovesSlideAlongWallsClimbStepsAndStopAtSteepSlopes)
{
    StaticBox(Vector3(0, -0.5f, 0), Vector3(40, 1, 40));
    StaticBox(Vector3(3, 1, 0), Vector3(1, 2, 20)); // a wall across x = 2.5
    // The ground's top is at y = 0 and the capsule reaches 1 below its centre, so at 1.2 it starts
    // 0.2 above the ground. Asking for a fall of 1 must end at 1 plus the skin width.
    auto* mover = MakeMover(Vector3(0, 1.2f, 0));
    // Falling onto the ground: below, and the vertical speed is spent.
    uint32_t flags = mover->Move(Vector3(0, -1, 0));
    EXPECT_EQ(flags, kControllerCollisionDown);
    EXPECT_NEAR(Position(mover).y, 1.0f + kMoverDefaultSkinWidth, 0.02f);
    EXPECT_TRUE(mover->IsOnGround());

    // Into the wall at an angle: stops before it and slides along it.
    flags = mover->Move(Vector3(4, -0.01f, 2));
    // Tested as a bit, because the slight downward part of the move may report the ground in the
    // same flags.
    EXPECT_TRUE(flags & kControllerCollisionSides);
    // The wall's face at 2.5 less the radius of 0.5 gives 2.0, and the skin width keeps the mover
    // a little short of that.
    EXPECT_LT(Position(mover).x, 2.0f);
    EXPECT_GT(Position(mover).x, 1.8f);
    EXPECT_GT(Position(mover).z, 1.5f) << "slid along the wall";

    // A step lower than the step offset is climbed.
    StaticBox(Vector3(-3, 0.1f, 0), Vector3(2, 0.2f, 40));
    // The step spans x from -4 to -2 with its top at 0.2. Starting between 1.8 and 2.0, a move of
    // -4.5 ends beyond -2.5, well onto it, so the centre rests at 1.2 plus the skin width.
    mover->Move(Vector3(-4.5f, -0.01f, 0));
    EXPECT_NEAR(Position(mover).y, 1.2f + kMoverDefaultSkinWidth, 0.03f) << "on the step";
    EXPECT_LT(Position(mover).x, -2.5f);

    // A 60 degree slope against a 45 degree limit is not climbed.
    auto* ramp = MakeMover(Vector3(0, 1.1f, 10));
    StaticBox(Vector3(4, 0, 10), Vector3(4, 0.5f, 4), 60.0f);
    // The height is compared after all twenty moves, so a small gain per move would add up and
    // fail.
    const float startY = Position(ramp).y;
    for (int i = 0; i < 20; ++i)
        ramp->Move(Vector3(0.3f, -0.05f, 0));
    EXPECT_LT(Position(ramp).y, startY + 0.2f);
}

TEST_F(CharacterMoverTest, GravityKeepsTheLastGroundedVelocityAndADirectMoveStopsTheFall)
{
    StaticBox(Vector3(0, -0.5f, 0), Vector3(40, 1, 40));
    Entity* entity = nullptr;
    auto* mover = MakeMover(Vector3(0, 1.09f, 0), &entity);
    // Five frames of 0.02 s at speed 1 ask for 0.1 of travel, and the check below wants more than
    // half of it.
    for (int i = 0; i < 5; ++i)
        mover->MoveWithGravity(Vector3(1, 0, 0));
    EXPECT_TRUE(mover->IsOnGround());
    EXPECT_EQ(mover->GetVerticalSpeed(), 0.0f) << "landing spends it";
    const float x = Position(mover).x;
    EXPECT_GT(x, 0.05f);

    // Off the edge: in the air the walk asked for is ignored.
    TransformOf(entity)->SetWorldPosition(Vector3(x, 20, 0));
    // Announces the jump to the mover; without the message its controller would still stand on the
    // ground.
    SendToSubtree(entity, kTransformChangedMessage, kTransformChangedPosition);
    mover->MoveWithGravity(Vector3(1, 0, 0));
    // If this walk were obeyed, one frame would carry the mover 1 unit back in x and 1 unit along
    // z. With the grounded speed of 1 kept, the two frames give 0.04 in x and nothing in z.
    mover->MoveWithGravity(Vector3(-50, 0, 50));
    const Vector3 after = Position(mover);
    EXPECT_NEAR(after.x - x, 2 * 0.02f, 1e-3f) << "the grounded velocity is kept";
    EXPECT_NEAR(after.z, 0.0f, 1e-4f);
    // The fall has to build up over both moves. If the mover's own move counted as an outside
    // change of its transform, the speed would be cleared each time, as it is a few lines below.
    EXPECT_LT(mover->GetVerticalSpeed(), -0.3f) << "its own moves send the mover no transform message";
    TransformOf(entity)->SetWorldPosition(Vector3(0, 20, 0));
    SendToSubtree(entity, kTransformChangedMessage, kTransformChangedPosition);
    EXPECT_EQ(mover->GetVerticalSpeed(), 0.0f) << "moving the transform stops the fall";
    EXPECT_NEAR(mover->GetController()->GetPosition().y, 20.0, 1e-4);
}

TEST_F(CharacterMoverTest, FiltersPassOwnShapesDescendantsAndIgnoredPairs)
{
    Entity* entity = nullptr;
    auto* mover = MakeMover(Vector3(0, 1, 0), &entity);
    // A child's box right in the way is the mover's own.
    Entity* child = MakeNode(entity);
    TransformOf(child)->SetWorldPosition(Vector3(1, 1, 0));
    auto* own = Make<BoxCollider>();
    own->Reset();
    child->AddComponent(own);
    BoxCollider* wall = StaticBox(Vector3(3, 1, 0), Vector3(1, 4, 4));
    mover->SetColliderPairIgnored(wall, true);
    BoxCollider* layered = StaticBox(Vector3(-3, 1, 0), Vector3(1, 4, 4));
    // The layer is changed after the box is already in the scene, so the filter has to take the
    // change into account.
    layered->GetEntity()->SetLayer(9);
    m_Manager->SetLayerPairIgnored(0, 9, true);
    EXPECT_EQ(mover->Move(Vector3(5, 0, 0)), 0u);
    EXPECT_NEAR(Position(mover).x, 5.0f, 1e-4f) << "through its own child and the ignored wall";
    // Travels back from 5 to -5, passing the ignored wall at 3 and the box on the ignored layer at
    // -3 in one move.
    EXPECT_EQ(mover->Move(Vector3(-10, 0, 0)), 0u);
    EXPECT_NEAR(Position(mover).x, -5.0f, 1e-4f) << "through the ignored layer";

    // Two movers block each other unless their pair is ignored.
    auto* other = MakeMover(Vector3(-3, 1, 0));
    // The radii add up to 1 and the other mover stands at -3, so this one has to stop short of -4.
    EXPECT_TRUE(mover->Move(Vector3(4, 0, 0)) & kControllerCollisionSides);
    EXPECT_LT(Position(mover).x, -4.0f);
    mover->SetColliderPairIgnored(other, true);
    // Even from -5 a free move of 4 would end at -1, so passing -1.5 shows that the other mover no
    // longer blocks.
    mover->Move(Vector3(4, 0, 0));
    EXPECT_GT(Position(mover).x, -1.5f);
}

TEST_F(CharacterMoverTest, HitsAreDeliveredOncePerColliderAndStopWhenTheControllerGoes)
{
    BoxCollider* ground = StaticBox(Vector3(0, -0.5f, 0), Vector3(40, 1, 40));
    BoxCollider* wall = StaticBox(Vector3(3, 1, 0), Vector3(1, 4, 4));
    Entity* entity = nullptr;
    auto* mover = MakeMover(Vector3(0, 1.1f, 0), &entity);
    // Without a handler nothing is collected.
    mover->Move(Vector3(0, -0.5f, 0));
    auto* listener = Add<HitListener>(entity);
    // Pushes into the ground and the wall at once. Each may be touched several times while the
    // move slides, yet exactly two hits are expected.
    mover->Move(Vector3(3, -0.5f, 0));
    ASSERT_EQ(listener->hits.size(), 2u);
    EXPECT_NE(std::find(listener->hits.begin(), listener->hits.end(), ground), listener->hits.end());
    EXPECT_NE(std::find(listener->hits.begin(), listener->hits.end(), wall), listener->hits.end());
    // Handlers run in the activation pass, so they cannot tear the mover down
    // at once under its own move; the mode is back afterwards.
    for (int32_t mode : listener->modes)
        EXPECT_EQ(mode & 1, 1);
    EXPECT_EQ(GetActivationMode(), 0);

    listener->hits.clear();
    listener->destroyController = true;
    // Still against both boxes, so two hits would be due; the handler destroys the controller on
    // the first.
    mover->Move(Vector3(1, -0.5f, 0));
    EXPECT_EQ(listener->hits.size(), 1u) << "the rest are dropped";
    EXPECT_EQ(mover->GetController(), nullptr);
    // Moving without a controller is allowed and reports no collision.
    EXPECT_EQ(mover->Move(Vector3(1, 0, 0)), 0u);
}

TEST_F(CharacterMoverTest, AnimationMotionMovesWithGravityWeightAndTheManagerSwitch)
{
    StaticBox(Vector3(0, -0.5f, 0), Vector3(40, 1, 40));
    Entity* entity = nullptr;
    auto* mover = MakeMover(Vector3(0, 3, 0), &entity);
    AnimationMotion motion;
    motion.deltaPosition = Vector3(0.5f, 0.25f, 0);
    motion.targetRotation = Quaternion(0, 0.7071068f, 0, 0.7071068f);
    motion.gravityWeight = 0.0f;
    // The message data refers to the motion and does not copy it: the handled mark is read back
    // from it, and the second send below picks up the changed weight without building new data.
    MessageData data = MakeAnimationMotionData(motion);
    entity->SendMessage(kAnimationMotionMessage, data);
    EXPECT_EQ(motion.handled, 1);
    // With a weight of 0 the animation's offset is taken whole: 3 + 0.25 gives 3.25 and gravity
    // adds nothing.
    ExpectNear(Position(mover), Vector3(0.5f, 3.25f, 0), 1e-3f);
    motion.handled = 0;
    motion.gravityWeight = 1.0f;
    entity->SendMessage(kAnimationMotionMessage, data);
    EXPECT_LT(Position(mover).y, 3.25f) << "the weight takes gravity's fall instead of the animation's rise";

    // One switch for every mover: the last writer wins.
    auto* other = MakeMover(Vector3(5, 3, 0));
    mover->SetControllerManagerOption(false);
    EXPECT_FALSE(GetControllerManager()->GetOverlapRecovery());
    other->SetControllerManagerOption(true);
    EXPECT_TRUE(GetControllerManager()->GetOverlapRecovery());
}

TEST_F(CharacterMoverTest, WorldBoundsAndTheRendererFit)
{
    Entity* entity = nullptr;
    auto* mover = MakeMover(Vector3(1, 2, 3), &entity);
    mover->SetCenter(Vector3(0, 0.5f, 0));
    const AABB bounds = mover->GetWorldBounds();
    // The centre offset of 0.5 raises the box from 2 to 2.5. The extents are half sizes: the
    // radius of 0.5 across and half the height of 2 upwards.
    ExpectNear(bounds.m_Center, Vector3(1, 2.5f, 3));
    ExpectNear(bounds.m_Extent, Vector3(0.5f, 1.0f, 0.5f));
    // Moves the radius off its default first, so the check shows that Reset really put it back.
    mover->SetRadius(2.0f);
    mover->Reset();
    EXPECT_EQ(mover->GetRadius(), kDefaultColliderRadius) << "no renderer: the defaults";
    EXPECT_EQ(mover->GetHeight(), kMoverDefaultHeight);
}

} // namespace
