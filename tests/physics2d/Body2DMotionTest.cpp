/*
 * Drives a Body2D through its public calls and compares the result both with the wrapper's getters
 * and with the Box2D body inside it, reached as body->body. The two views can differ: while a move
 * is pending, Box2D carries the speed of the move and the getters report the velocity that will be
 * given back. Teleports and impulses show at once, whereas forces and moves need a Step first.
 * Wrapper angles and spin are in degrees, Box2D's in radians. The later tests cover
 * ForceApplier2D, which pushes its body from the fixed update list, and the module's queries about
 * a body.
 */
#include "Physics2DTestSupport.h"

#include "physics2d/ForceApplier2D.h"
#include "scene/motion/AnimationMotion.h"
#include "object/serialize/ObjectStore.h"

#include <box2d/b2_body.h>

#include <numbers>

namespace
{

constexpr float kPi = std::numbers::pi_v<float>;
constexpr float kH = kFallbackFixedDelta2D;

class Body2DMotionTest : public Physics2DTest
{
protected:
    void SetUp() override
    {
        Physics2DTest::SetUp();
        // Without gravity the velocities come only from what a test applies. The animation test
        // sets its own gravity because it checks falling.
        options->SetGravity(Vector2(0.0f, 0.0f));
    }
    // A dynamic body of mass 1 with one circle, no damping.
    Body2D* MakeBody(Vector3 position = Vector3(), Entity** entityOut = nullptr)
    {
        Entity* entity = MakeEntity(nullptr, position);
        Add<TestCircle2D>(entity);
        // With zero angular damping a spin survives a step unchanged, which the checks for 30
        // degrees per second after Step rely on.
        Body2D* body = Add<Body2D>(entity, [](Body2D* b) { b->angularDamping = 0.0f; });
        if (entityOut)
            *entityOut = entity;
        return body;
    }
    static Vector2 V(const b2Vec2& v) { return Vector2(v.x, v.y); }
};

void ExpectNear2(const Vector2& a, const Vector2& b, float tolerance = 1e-4f)
{
    EXPECT_NEAR(a.x, b.x, tolerance);
    EXPECT_NEAR(a.y, b.y, tolerance);
}

// ---- forces -------------------------------------------------------------------------------------

TEST_F(Body2DMotionTest, ForcesAndImpulsesActOnlyOnADynamicBody)
{
    struct Case
    {
        const char* name;
        int32_t kind;
        void (*apply)(Body2D*, int32_t);
        Vector2 velocity;
        float angularVelocity;
    };
    // Mass 1, so a force f gives f * h after one step and an impulse f at once.
    const Case cases[] = {
        {"force", kForce2D, [](Body2D* b, int32_t k) { b->AddForce(Vector2(2, 0), k); }, Vector2(2 * kH, 0), 0},
        {"impulse", kImpulse2D, [](Body2D* b, int32_t k) { b->AddForce(Vector2(2, 0), k); }, Vector2(2, 0), 0},
        {"local force turns with the body", kForce2D,
         [](Body2D* b, int32_t k)
         {
             // Turned by 90 degrees, the local direction (1, 0) points along world (0, 1), so the
             // expected velocity lies on y.
             b->SetRotation(90.0f);
             b->AddLocalForce(Vector2(1, 0), k);
         },
         Vector2(0, kH), 0},
        {"local impulse", kImpulse2D,
         [](Body2D* b, int32_t k)
         {
             b->SetRotation(90.0f);
             b->AddLocalForce(Vector2(1, 0), k);
         },
         Vector2(0, 1), 0},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        Body2D* body = MakeBody();
        c.apply(body, c.kind);
        // A force is only integrated during the step, while an impulse has already changed the
        // velocity, so impulses are checked without stepping.
        if (c.kind == kForce2D)
            Step();
        ExpectNear2(body->GetVelocity(), c.velocity);
    }

    // A torque and a push off the centre turn the body by the inverse inertia.
    Body2D* body = MakeBody();
    // The inertia depends on the circle, so it is read from Box2D and not written as a number.
    const float inertia = body->body->GetInertia();
    body->AddTorque(1.0f, kImpulse2D);
    EXPECT_NEAR(body->body->GetAngularVelocity(), 1.0f / inertia, 1e-4f);
    // The push (0, 1) at (1, 0) has the lever arm 1 about the centre at the origin, so its angular
    // impulse is 1 * 1 - 0 * 0 = 1. Added to the earlier torque this makes 2 / inertia, and the
    // same push also gives the mass of 1 the velocity (0, 1).
    body->AddForceAtPoint(Vector2(0, 1), Vector2(1, 0), kImpulse2D);
    EXPECT_NEAR(body->body->GetAngularVelocity(), 2.0f / inertia, 1e-4f);
    ExpectNear2(body->GetVelocity(), Vector2(0, 1));

    Body2D* fixed = MakeBody();
    fixed->SetFreezeRotation(true);
    fixed->AddTorque(5.0f, kImpulse2D);
    EXPECT_EQ(fixed->body->GetAngularVelocity(), 0.0f);

    Body2D* kinematic = MakeBody();
    kinematic->SetMotionType(kMotionKinematic, false);
    kinematic->AddForce(Vector2(1, 0), kImpulse2D);
    EXPECT_EQ(kinematic->body->GetLinearVelocity().x, 0.0f);

    Body2D* asleep = MakeBody();
    asleep->SetSleeping(true);
    // Box2D drops an impulse on a sleeping body unless asked to wake it, so AddForce has to wake
    // the body for the push to count.
    asleep->AddForce(Vector2(1, 0), kImpulse2D);
    EXPECT_TRUE(asleep->body->IsAwake());
    ExpectNear2(asleep->GetVelocity(), Vector2(1, 0));
}

TEST_F(Body2DMotionTest, ConversionsUseTheBodysFrameAndPointVelocityIsVPlusOmegaCrossR)
{
    Body2D* body = MakeBody(Vector3(2, 0, 0));
    body->SetRotation(90.0f);
    // (1, 0) turned by 90 degrees is (0, 1), and adding the position (2, 0) gives (2, 1). The
    // vector conversions below only turn and leave the position out.
    ExpectNear2(body->BodyPointToWorld(Vector2(1, 0)), Vector2(2, 1));
    ExpectNear2(body->WorldPointToBody(Vector2(2, 1)), Vector2(1, 0));
    ExpectNear2(body->BodyVectorToWorld(Vector2(1, 0)), Vector2(0, 1));
    ExpectNear2(body->WorldVectorToBody(Vector2(0, 1)), Vector2(1, 0));
    body->body->SetLinearVelocity(b2Vec2(1, 0));
    // This goes straight to Box2D, so 2 is in radians per second, unlike SetAngularVelocity on the
    // wrapper.
    body->body->SetAngularVelocity(2.0f);
    // The point is r = (0, 1) from the centre, so the spin adds 2 * (-1, 0) = (-2, 0) to the
    // linear (1, 0).
    ExpectNear2(body->VelocityAtWorldPoint(Vector2(2, 1)), Vector2(1 - 2, 0));
    ExpectNear2(body->VelocityAtBodyPoint(Vector2(1, 0)), Vector2(-1, 0));

    // This body is made without an entity, and its conversion answers zero instead of passing (1,
    // 1) through.
    Body2D* none = Make<Body2D>();
    ExpectNear2(none->BodyPointToWorld(Vector2(1, 1)), Vector2());
    DestroyObjectWithChecks(none, true);
}

// ---- pose and moves -----------------------------------------------------------------------------

TEST_F(Body2DMotionTest, TeleportsClampWakeEndThePendingMoveAndInvalidateTheHistory)
{
    Body2D* body = MakeBody();
    body->linearDamping = 0.5f;
    // A pending move, a valid history and sleep are all set up first, so that the single
    // SetPosition below has to undo each of them.
    body->MoveToPosition(Vector2(1, 0));
    body->motion.historyValid = true;
    body->SetSleeping(true);
    body->SetPosition(Vector2(3e6f, -2));
    // The x of 3e6 is cut to kMaximumValue2D while y passes unchanged. The tolerance is widened
    // for the large coordinate.
    ExpectNear2(V(body->body->GetPosition()), Vector2(kMaximumValue2D, -2), 1.0f);
    EXPECT_TRUE(body->body->IsAwake());
    EXPECT_FALSE(body->motion.positionMovePending);
    EXPECT_FALSE(body->motion.historyValid);
    // A pending move holds the Box2D damping at zero, so ending it must put the value of the
    // linearDamping field back.
    EXPECT_EQ(body->body->GetLinearDamping(), 0.5f);

    body->MoveToRotation(45.0f);
    body->motion.historyValid = true;
    body->SetRotation(90.0f);
    EXPECT_NEAR(body->body->GetAngle(), kPi / 2, 1e-5f);
    EXPECT_FALSE(body->motion.rotationMovePending);
    EXPECT_FALSE(body->motion.historyValid);
}

// A teleport ends a pending move the way a step does: the body gets the
// velocity it had before the move back, and does not fly on at the move's speed.
TEST_F(Body2DMotionTest, ATeleportDuringAMoveGivesTheEarlierVelocityBack)
{
    Entity* entity = nullptr;
    Body2D* body = MakeBody(Vector3(), &entity);
    body->SetVelocity(Vector2(0, 1));
    // Reaching (1, 0) in one step takes a speed of 1 / kH, which would carry the body far off if
    // it outlived the teleport.
    body->MoveToPosition(Vector2(1, 0));
    body->SetPosition(Vector2(3, 0));
    ExpectNear2(V(body->body->GetLinearVelocity()), Vector2(0, 1));

    body->SetAngularVelocity(30.0f);
    body->MoveToRotation(90.0f);
    body->SetRotation(10.0f);
    EXPECT_NEAR(body->GetAngularVelocity(), 30.0f, 1e-3f);

    // A script that moves the transform teleports the body the same way.
    body->MoveToPosition(Vector2(5, 0));
    TransformOf(entity)->SetWorldPosition(Vector3(-2, 0, 0));
    ExpectNear2(V(body->body->GetLinearVelocity()), Vector2(0, 1));
    Step();
    // The body starts at (-2, 0) with the restored velocity (0, 1), so one step adds just kH to y.
    ExpectNear2(V(body->body->GetPosition()), Vector2(-2, kH), 1e-3f);
}

TEST_F(Body2DMotionTest, AMoveReachesItsTargetInOneStepAndGivesTheEarlierVelocityBack)
{
    Body2D* body = MakeBody();
    body->SetLinearDamping(0.25f);
    body->SetVelocity(Vector2(0, 1));
    body->MoveToPosition(Vector2(5, 5));
    // A second move before the step replaces the first target, so the body ends at (0.5, 1) and
    // not at (5, 5).
    body->MoveToPosition(Vector2(0.5f, 1));
    // Damping would slow the body during the step and leave it short of the target, so it is off
    // until the move ends.
    EXPECT_EQ(body->body->GetLinearDamping(), 0.0f);
    // The velocity given back follows SetVelocity; the move does not.
    body->SetVelocity(Vector2(0, 3));
    ExpectNear2(body->GetVelocity(), Vector2(0, 3));
    Step();
    ExpectNear2(V(body->body->GetPosition()), Vector2(0.5f, 1));
    ExpectNear2(V(body->body->GetLinearVelocity()), Vector2(0, 3));
    EXPECT_EQ(body->body->GetLinearDamping(), 0.25f);
    EXPECT_FALSE(body->motion.positionMovePending);

    body->SetAngularVelocity(30.0f);
    body->MoveToRotation(90.0f);
    // The getter reports the 30 to be given back, although the pending move turns the body at 90 /
    // kH degrees per second.
    EXPECT_NEAR(body->GetAngularVelocity(), 30.0f, 1e-3f);
    Step();
    EXPECT_NEAR(body->body->GetAngle(), kPi / 2, 1e-4f);
    EXPECT_NEAR(body->GetAngularVelocity(), 30.0f, 1e-3f);
    EXPECT_EQ(body->body->GetAngularDamping(), 0.0f);
}

TEST_F(Body2DMotionTest, TheFourMovesOfAStaticBodyLogAndDoNothing)
{
    Body2D* body = MakeBody(Vector3(1, 1, 0));
    body->SetMotionType(kMotionStatic, false);
    // Capturing starts after the change to static, so only messages from the four calls below can
    // be counted.
    LogCapture log;
    body->MoveToPosition(Vector2(3, 3));
    body->MoveToRotation(10.0f);
    body->SetVelocity(Vector2(1, 0));
    body->SetAngularVelocity(10.0f);
    int logged = 0;
    for (const auto& r : LogCapture::Records())
        logged += (r.mode & kBody2DLogMode) && r.context == body;
    EXPECT_EQ(logged, 4);
    EXPECT_FALSE(body->motion.positionMovePending);
    ExpectNear2(body->GetVelocity(), Vector2());
}

TEST_F(Body2DMotionTest, AnInvalidPoseGoesToTheOriginAtRest)
{
    Body2D* body = MakeBody(Vector3(4, 4, 0));
    body->SetVelocity(Vector2(2, 2));
    body->SetAngularVelocity(90.0f);
    body->ResetAfterInvalidPose();
    ExpectNear2(V(body->body->GetPosition()), Vector2());
    ExpectNear2(body->GetVelocity(), Vector2());
    EXPECT_EQ(body->GetAngularVelocity(), 0.0f);
}

TEST_F(Body2DMotionTest, TransformChangesTeleportOrMoveAndSmoothingWritesDoNotTeleport)
{
    Entity* entity = nullptr;
    Body2D* body = MakeBody(Vector3(), &entity);
    body->SetVelocity(Vector2(1, 0));
    TransformOf(entity)->SetWorldPosition(Vector3(3, 0, 0));
    ExpectNear2(V(body->body->GetPosition()), Vector2(3, 0));
    EXPECT_FALSE(body->motion.historyValid);

    // A smooth move reaches the transform's pose through the next step.
    TransformOf(entity)->SetWorldPositionNoNotify(Vector3(4, 0, 0));
    // The write above notifies nobody, so the change is reported by hand. With 0x20u added it
    // becomes a pending move, and the body stays at x = 3 until the step.
    body->OnTransformChanged(1u | 0x20u);
    ExpectNear2(V(body->body->GetPosition()), Vector2(3, 0));
    EXPECT_TRUE(body->motion.positionMovePending);
    Step();
    ExpectNear2(V(body->body->GetPosition()), Vector2(4, 0));

    // While interpolating, a write at the known pose is the smoothing's own.
    body->poseSmoothing = kPoseSmoothingInterpolate;
    body->motion.historyValid = true;
    // Box2D is placed at x = 6, away from the transform's 4, so a wrong teleport would show as a
    // jump back to 4.
    body->body->SetTransform(b2Vec2(6, 0), 0.0f);
    // The recorded pose equals the transform's current position, which is how the change is
    // recognised as the smoothing's own.
    body->motion.transformPose.position = Vector3(4, 0, 0);
    body->OnTransformChanged(1u);
    ExpectNear2(V(body->body->GetPosition()), Vector2(6, 0));
}

TEST_F(Body2DMotionTest, AnimationMotionKeepsOrReplacesTheVerticalVelocityByItsGravityWeight)
{
    options->SetGravity(Vector2(0.0f, -10.0f));
    for (float weight : {1.0f, 0.0f})
    {
        SCOPED_TRACE(weight);
        Body2D* body = MakeBody();
        body->SetVelocity(Vector2(0, 3));
        AnimationMotion m;
        m.gravityWeight = weight;
        body->ApplyAnimationMotion(m);
        EXPECT_EQ(m.handled, 1);
        Step();
        // No animated movement here: 1 keeps 3 and falls, 0 takes 0 and holds it.
        EXPECT_NEAR(body->GetVelocity().y, weight == 1.0f ? 3.0f - 10.0f * kH : 0.0f, 1e-4f);

        // The motion is still marked handled from the first call, so applying it again must leave
        // the 7 alone even at weight 0.
        body->SetVelocity(Vector2(0, 7));
        body->ApplyAnimationMotion(m);
        EXPECT_EQ(body->GetVelocity().y, 7.0f);
    }

    Body2D* kinematic = MakeBody(Vector3(1, 0, 0));
    kinematic->SetMotionType(kMotionKinematic, false);
    AnimationMotion m;
    m.deltaPosition = Vector3(0.5f, 1, 0);
    // A quaternion holds half the angle, so the sine and cosine of kPi / 4 mean a quarter turn
    // about z.
    m.targetRotation = Quaternion(0, 0, std::sin(kPi / 4), std::cos(kPi / 4));
    kinematic->ApplyAnimationMotion(m);
    // The kinematic body takes the pose at once, without a step: (1, 0) plus the delta (0.5, 1) is
    // (1.5, 1).
    ExpectNear2(V(kinematic->body->GetPosition()), Vector2(1.5f, 1));
    EXPECT_NEAR(kinematic->body->GetAngle(), kPi / 2, 1e-5f);
}

// ---- force applier ------------------------------------------------------------------------------

TEST_F(Body2DMotionTest, TheForceApplierStoresItsThreeValuesAfterTheEnabledByte)
{
    auto* applier = Make<ForceApplier2D>();
    applier->Reset();
    applier->SetWorldForce(Vector2(1, 2));
    applier->SetBodyForce(Vector2(3, 4));
    applier->SetSpinTorque(5);
    // Three zero bytes follow the enabled byte so that the floats start at offset 4, giving 4 + 5
    // * 4 = 24 bytes. A change of order or padding changes the stored format.
    std::vector<uint8_t> expected = {1, 0, 0, 0};
    for (float f : {1.0f, 2.0f, 3.0f, 4.0f, 5.0f})
        Append(expected, f);
    DynamicArray<uint8_t> bytes(MemoryCategory::Default);
    ASSERT_TRUE(WriteObjectToMemory(bytes, *applier, kTransferKeepOwner));
    EXPECT_EQ(std::vector<uint8_t>(bytes.begin(), bytes.end()), expected);

    // The fields are written directly, past the setters. One component that is not finite clears
    // the whole vector, so the valid 1 and 2 are lost too.
    applier->worldForce = Vector2(NAN, 1);
    applier->bodyForce = Vector2(2, INFINITY);
    applier->spinTorque = NAN;
    applier->CheckConsistency();
    ExpectNear2(applier->worldForce, Vector2());
    ExpectNear2(applier->bodyForce, Vector2());
    EXPECT_EQ(applier->spinTorque, 0.0f);
    DestroyObjectWithChecks(applier, true);
}

TEST_F(Body2DMotionTest, TheForceApplierPushesItsBodyFromTheFixedListWhileEnabled)
{
    Entity* entity = nullptr;
    Body2D* body = MakeBody(Vector3(), &entity);
    auto* applier = Add<ForceApplier2D>(entity);
    EXPECT_TRUE(applier->IsInFixedUpdateList());
    applier->SetWorldForce(Vector2(1, 0));
    applier->SetBodyForce(Vector2(0, 2));
    applier->SetSpinTorque(180.0f);
    const float inertia = body->body->GetInertia();
    // The list must run before the step, because the applier only adds forces there and the step
    // turns them into velocity.
    GetFixedUpdateList()->Run();
    Step();
    // The body is not rotated, so its local force (0, 2) is also (0, 2) in the world and simply
    // adds to (1, 0).
    ExpectNear2(body->GetVelocity(), Vector2(kH, 2 * kH));
    // The spin torque is given in degrees, so 180 acts as kPi before it is divided by the inertia.
    EXPECT_NEAR(body->body->GetAngularVelocity(), kPi / inertia * kH, 1e-4f);

    applier->SetEnabled(false);
    EXPECT_FALSE(applier->IsInFixedUpdateList());

    Body2D* kinematic = MakeBody(Vector3(), &entity);
    kinematic->SetMotionType(kMotionKinematic, false);
    Add<ForceApplier2D>(entity, [](ForceApplier2D* a) { a->worldForce = Vector2(1, 0); });
    // An applier on an entity without a body, like one on a kinematic body, must do nothing and
    // log nothing.
    Entity* bare = MakeEntity();
    Add<ForceApplier2D>(bare, [](ForceApplier2D* a) { a->worldForce = Vector2(1, 0); });
    LogCapture log;
    GetFixedUpdateList()->Run();
    Step();
    EXPECT_EQ(kinematic->body->GetLinearVelocity().x, 0.0f);
    EXPECT_TRUE(LogCapture::Records().empty());
}

} // namespace

TEST_F(Body2DMotionTest, TheModuleAnswersWhetherABodyMovesByItselfAndItsFlatVelocity)
{
    Body2D* body = MakeBody();
    body->SetVelocity(Vector2(2, -3));
    Physics2DModuleInterface& module = *Module();
    // Starting from nines shows that the call writes all three components, including a zero z.
    Vector3 velocity(9, 9, 9);
    module.GetBodyVelocity(velocity, body);
    EXPECT_EQ(velocity, Vector3(2, -3, 0));
    EXPECT_FALSE(module.IsBodyKinematic(body));
    body->SetMotionType(kMotionKinematic, true);
    EXPECT_TRUE(module.IsBodyKinematic(body));
    EXPECT_FALSE(module.IsBodyKinematic(nullptr));
    // A null body overwrites the earlier result with zero, so a caller does not keep a stale
    // velocity.
    module.GetBodyVelocity(velocity, nullptr);
    EXPECT_EQ(velocity, Vector3(0, 0, 0));
}
