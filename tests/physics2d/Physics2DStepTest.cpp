/*
 * Drives the 2D module through whole fixed steps and checks what passes between Box2D bodies and
 * entity transforms. Most tests place entities, add bodies, change the Box2D body directly, call
 * Step and then read the transform that the step wrote back. Others cover the replacement of the
 * world, the interpolation between two stored poses, the run state and the layer matrix. Tests
 * that need an exact position turn gravity off first, since the world otherwise pulls bodies down
 * in each step.
 */
#include "Physics2DTestSupport.h"
#include "physics/PhysicsModule.h"
#include "app/TimeTestSupport.h"

namespace
{

class Physics2DStepTest : public Physics2DTest
{
protected:
    Body2D* MakeBody(Entity* entity)
    {
        return Add<Body2D>(entity);
    }
};

TEST_F(Physics2DStepTest, TheWorldStartsWithAStaticSleepingGroundBodyAndTheHooks)
{
    Physics2DWorld* owner = Physics2DWorld::Get();
    ASSERT_NE(owner, nullptr);
    b2Body* ground = owner->GetGroundBody();
    ASSERT_NE(ground, nullptr);
    EXPECT_EQ(ground->GetType(), b2_staticBody);
    EXPECT_FALSE(ground->IsAwake());
    EXPECT_EQ(ground->GetPosition().x, 0.0f);
    EXPECT_EQ(ground->GetUserData().pointer, 0u);
    EXPECT_EQ(owner->GetModule(), Module());
    EXPECT_EQ(GetFrameHook(kPhysics2DFixedStepHookSlot), &Physics2DFixedStepHook);
    EXPECT_EQ(GetFrameHook(kPhysics2DInterpolateHookSlot), &Physics2DInterpolateHook);

    // The module lists the concrete collider classes, not the abstract base.
    std::vector<const TypeInfo*> listed(Module()->colliderClasses.begin(), Module()->colliderClasses.end());
    for (const TypeInfo* type : {CircleCollider2D::GetClassTypeInfo(), BoxCollider2D::GetClassTypeInfo(),
                                 TestCircle2D::GetClassTypeInfo()})
        EXPECT_NE(std::find(listed.begin(), listed.end(), type), listed.end()) << type->name;
    EXPECT_EQ(std::find(listed.begin(), listed.end(), Collider2D::GetClassTypeInfo()), listed.end());
}

TEST_F(Physics2DStepTest, AnEmptyWorldIsMadeAnewWithTheOptionsGravityAndAUsedOneIsKept)
{
    // Written straight to the field, so that the value reaches Box2D when the next world is made
    // from the options.
    options->gravity = Vector2(0.0f, -2.0f);
    b2World* before = World();
    Entity* entity = MakeEntity();
    MakeBody(entity);
    Physics2DWorld::ResetIfEmpty();
    EXPECT_EQ(World(), before) << "a world with a body stays";
    DestroyEntityWithComponents(entity);
    Physics2DWorld::ResetIfEmpty();
    ASSERT_NE(World(), nullptr);
    EXPECT_EQ(World()->GetGravity().y, -2.0f);
    // The one body left is the ground body that comes with the new world. The world's address is
    // not compared, since an allocator may hand out the same block again.
    EXPECT_EQ(World()->GetBodyCount(), 1);
    EXPECT_EQ(Physics2DWorld::Get()->GetGroundBody()->GetType(), b2_staticBody);
}

TEST_F(Physics2DStepTest, ADeepBodyIsWrittenAfterItsAncestorSoBothTransformsMatchTheirBodies)
{
    Entity* root = MakeEntity(nullptr, Vector3(0, 10, 4));
    Entity* middle = MakeEntity(root, Vector3(0, 11, 4));
    // Two parents above it give this entity depth 2, which is the index of the list its body
    // joins; the root's body goes into list 0. The entity between them has no body.
    Entity* leaf = MakeEntity(middle, Vector3(2, 12, 5));
    Body2D* rootBody = MakeBody(root);
    Body2D* leafBody = MakeBody(leaf);
    EXPECT_TRUE(leafBody->depthNode.IsInList());
    EXPECT_EQ(Module()->bodyLists[2].next, &leafBody->depthNode);
    EXPECT_EQ(Module()->bodyLists[0].next, &rootBody->depthNode);
    // Opposite velocities make a wrong order visible: moving the root's transform drags the leaf
    // along, so a leaf written first would end up away from its body.
    leafBody->body->SetLinearVelocity(b2Vec2(3.0f, 0.0f));
    rootBody->body->SetLinearVelocity(b2Vec2(-2.0f, 0.0f));
    Step(3);
    for (Body2D* body : {rootBody, leafBody})
    {
        const Vector3 p = TransformOf(body->GetEntity())->GetWorldPosition();
        EXPECT_NEAR(p.x, body->body->GetPosition().x, 1e-4f);
        EXPECT_NEAR(p.y, body->body->GetPosition().y, 1e-4f);
    }
    EXPECT_NEAR(TransformOf(leaf)->GetWorldPosition().z, 5.0f, 1e-5f) << "z is kept";
    EXPECT_LT(TransformOf(root)->GetWorldPosition().y, 10.0f) << "the root falls";
}

TEST_F(Physics2DStepTest, ASleepingBodyIsNotWrittenButAStaticChildIsWrittenEveryStep)
{
    Entity* sleeper = MakeEntity(nullptr, Vector3(5, 0, 0));
    Body2D* sleeping = MakeBody(sleeper);
    sleeping->SetSleeping(true);
    // Box2D's SetTransform does not wake a body, so body and transform now differ, 9 against 5,
    // and only a write from the step could bring them together.
    sleeping->body->SetTransform(b2Vec2(9.0f, 0.0f), 0.0f); // the body moves, asleep
    ASSERT_TRUE(sleeping->IsSleeping());

    Entity* carrier = MakeEntity(nullptr, Vector3(0, 0, 0));
    Entity* fixedChild = MakeEntity(carrier, Vector3(1, 0, 0));
    Body2D* moving = MakeBody(carrier);
    auto* staticBody = Add<Body2D>(fixedChild, [](Body2D* b) { b->motionType = kMotionStatic; });
    ASSERT_EQ(staticBody->body->GetType(), b2_staticBody);
    // The carrier drags the child's transform along x while the static body stays at 1, so the
    // child must be written although its own body never moves. Two steps at 10 units per second
    // pass the 0.1 checked below once a step is longer than 0.005 s.
    moving->body->SetLinearVelocity(b2Vec2(10.0f, 0.0f));
    Step(2);
    EXPECT_EQ(TransformOf(sleeper)->GetWorldPosition().x, 5.0f);
    EXPECT_NEAR(TransformOf(fixedChild)->GetWorldPosition().x, 1.0f, 1e-4f)
        << "the static child is put back where its body is";
    EXPECT_GT(TransformOf(carrier)->GetWorldPosition().x, 0.1f);
}

TEST_F(Physics2DStepTest, WriteBackReplacesOnlyTheTwistAboutZ)
{
    options->SetGravity(Vector2(0, 0));
    Entity* entity = MakeEntity();
    // A tilt about x, which a 2D angle cannot express, must survive the write-back.
    const Quaternion tilt = EulerToQuaternion(Vector3(30.0f * 3.14159265f / 180.0f, 0, 0));
    TransformOf(entity)->SetWorldPose(Vector3(0, 0, 0), tilt);
    Body2D* body = MakeBody(entity);
    body->body->SetTransform(b2Vec2(0, 0), 0.8f);
    Step();
    // A quaternion holds half the angle, so the body's 0.8 radians appear as 0.4 here. The twist
    // is multiplied on the left, so it turns about the world's z axis after the tilt.
    const Quaternion expected = Quaternion(0, 0, std::sin(0.4f), std::cos(0.4f)) * tilt;
    const Quaternion got = TransformOf(entity)->GetWorldRotation();
    // A quaternion and its negative are the same rotation, hence the absolute value of the dot
    // product.
    EXPECT_NEAR(std::fabs(Dot(got, expected)), 1.0f, 1e-5f);
    EXPECT_NEAR(RotationToAngle2D(got), 0.8f, 1e-4f);
}

TEST_F(Physics2DStepTest, ANonFinitePoseIsResetBeforeTheTransformIsWritten)
{
    Entity* entity = MakeEntity(nullptr, Vector3(3, 3, 0));
    Body2D* body = MakeBody(entity);
    body->body->SetTransform(b2Vec2(std::nanf(""), 1.0f), 0.0f);
    // Without gravity no fall during the step can move the body off the exact zeros expected
    // below. Note that y ends at 0 too, although only x was not finite.
    body->body->SetGravityScale(0.0f);
    Step();
    const Vector3 p = TransformOf(entity)->GetWorldPosition();
    EXPECT_EQ(p.x, 0.0f);
    EXPECT_EQ(p.y, 0.0f);
}

TEST_F(Physics2DStepTest, NothingHappensWhileTheWorldIsNotRunning)
{
    Entity* entity = MakeEntity(nullptr, Vector3(0, 5, 0));
    Body2D* body = MakeBody(entity);
    // Serves as a marker: a step that really runs clears this flag, so finding it still set at the
    // end shows that the step did no list work.
    Module()->bodyListsChanged = true;
    SetWorldRunning(false);
    // Stopping the world is not enough by itself, as the module goes by a copy of the run state
    // that is taken when the frame hooks run.
    RunFrameHooksWithoutSteps();
    Step(3);
    Module()->Interpolate();
    EXPECT_EQ(body->body->GetPosition().y, 5.0f);
    EXPECT_TRUE(Module()->bodyListsChanged);
}

TEST_F(Physics2DStepTest, TheInterpolationListFollowsTheBodiesAndTheGateIsOpenAfterwards)
{
    Entity* a = MakeEntity(nullptr, Vector3(0, 5, 0));
    Entity* b = MakeEntity(a, Vector3(0, 6, 0));
    // The child's body is made and set to interpolate before the parent's, so the order checked
    // below cannot come from the order of creation.
    Body2D* deep = MakeBody(b);
    Body2D* top = MakeBody(a);
    deep->SetPoseSmoothing(kPoseSmoothingInterpolate);
    top->SetPoseSmoothing(kPoseSmoothingInterpolate);
    Step();
    // Depth order: the root's node first.
    ASSERT_EQ(Module()->interpolatedBodies.next, &top->motion.interpolationNode);
    EXPECT_EQ(Module()->interpolatedBodies.next->next, &deep->motion.interpolationNode);
    EXPECT_FALSE(Module()->bodyListsChanged);
    EXPECT_TRUE(Module()->colliderMessagesEnabled);
    Step();
    ASSERT_TRUE(top->motion.historyValid);
    // No time manager: now equals the last fixed step, so the previous pose shows.
    Module()->Interpolate();
    EXPECT_NEAR(TransformOf(a)->GetWorldPosition().y, top->motion.previousPose.position.y, 1e-5f);
    // The body falls, so the previous pose lies above the one just simulated.
    EXPECT_GT(TransformOf(a)->GetWorldPosition().y, top->body->GetPosition().y);
    EXPECT_TRUE(Module()->colliderMessagesEnabled);

    top->SetPoseSmoothing(kPoseSmoothingNone);
    deep->SetPoseSmoothing(kPoseSmoothingNone);
    // Turning smoothing off is followed by a step because the step is what brings the
    // interpolation list up to date.
    Step();
    EXPECT_TRUE(Module()->interpolatedBodies.IsEmptyList());
}

TEST_F(Physics2DStepTest, InterpolationLongIntoARunTakesTheTimeSinceTheStepToItsOwnPrecision)
{
    options->SetGravity(Vector2(0, 0));
    Entity* entity = MakeEntity(nullptr, Vector3(0, 0, 0));
    Body2D* body = MakeBody(entity);
    body->SetPoseSmoothing(kPoseSmoothingInterpolate);
    Step();
    Step();
    ASSERT_TRUE(body->motion.historyValid);
    // Known poses replace the simulated ones: halfway from y = 0 to y = 2 must show y = 1.
    body->motion.previousPose.position = Vector3(0, 0, 0);
    body->motion.simulatedPose.position = Vector3(0, 2, 0);

    auto* time = Make<TimeManager>();
    time->Reset();
    SetManager(kTimeManagerSlot, time);
    const float h = time->GetFixedDeltaTime();
    // A day into the run, half a step after the last one.
    const double last = 86400.0;
    SetClocks(*time, last, last + 0.5 * h, last + 0.5 * h, 1);
    Module()->Interpolate();
    // The slot is emptied before the manager is destroyed, so that the table never holds a pointer
    // to a dead object.
    SetManager(kTimeManagerSlot, nullptr);
    DestroySceneObject(time);
    EXPECT_NEAR(TransformOf(entity)->GetWorldPosition().y, 1.0f, 1e-3f);
}

TEST_F(Physics2DStepTest, SetLayerCollisionRefiltersTheFixturesOfBodiesOnEitherLayer)
{
    options->SetGravity(Vector2(0, 0));
    Entity* a = MakeEntity(nullptr, Vector3(0, 0, 0));
    // The centres are 0.5 apart and each circle has a radius of 0.5, so the two overlap and the
    // step creates a contact.
    Entity* b = MakeEntity(nullptr, Vector3(0.5f, 0, 0));
    a->SetLayer(3);
    b->SetLayer(5);
    MakeBody(a);
    MakeBody(b);
    Add<TestCircle2D>(a);
    Add<TestCircle2D>(b);
    Step();
    ASSERT_NE(World()->GetContactList(), nullptr);
    // A refilter flags the contacts of the fixture for filtering; the matrix is stored.
    Module()->SetLayerCollision(3, 5, true);
    // The pair was set as (3, 5) and is asked for as (5, 3), so the matrix has to be symmetric.
    EXPECT_TRUE(options->IsLayerPairIgnored(5, 3));
    EXPECT_TRUE(Module()->IsLayerPairIgnored(3, 5));
    bool flagged = false;
    for (b2Contact* c = World()->GetContactList(); c; c = c->GetNext())
        flagged = flagged || (c->GetFixtureA()->GetBody()->GetType() == b2_dynamicBody);
    EXPECT_TRUE(flagged);
}

// Within one fixed step the block runs its hooks by slot: the 3D scene steps
// before the 2D world, and both inside the block.
static_assert(kFirstFixedStepHook <= kPhysicsSimulateHookSlot &&
                  kPhysicsSimulateHookSlot < kPhysics2DFixedStepHookSlot &&
                  kPhysics2DFixedStepHookSlot <= kLastFixedStepHook,
              "the 2D step follows the 3D step in the same fixed step");

} // namespace
