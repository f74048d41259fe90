/*
 * Runs the fixed physics step on live scenes and checks what comes out of it: when the scene is
 * stepped at all, which collision and trigger messages arrive, and how simulated poses reach the
 * transforms. Tests set up entities with bodies, colliders and recorders, advance them with
 * Simulate, then read the recorded messages and positions. Between fixed steps,
 * WriteInterpolatedPosesAt moves the transforms and also sends the current camera to a connected
 * visual debugger. Objects local to a test are unhooked from the global managers before it ends.
 */
#include "PhysicsTestRecorder.h"

#include "physics/PhysicsStep.h"
#include "gfx/view/CameraManager.h"
#include "gfx/view/CameraView.h"
#include "physics/PhysicsModule.h"

#include <string>
#include <vector>

#include <cmath>

namespace
{

class PhysicsStepTest : public RecordingBodyTest
{
protected:
    BoxCollider* BoxAt(const Vector3& at, const Vector3& size, Entity** entityOut, bool withBody, uint32_t mask)
    {
        Entity* entity = MakeNode();
        TransformOf(entity)->SetWorldPosition(at);
        // The body goes on before the collider, so the box has it to attach to from the start;
        // without one the box is static.
        if (withBody)
            Add<PhysicsBody>(entity);
        BoxCollider* box = Add<BoxCollider>(entity);
        box->SetSize(size);
        Record(entity, mask);
        if (entityOut)
            *entityOut = entity;
        return box;
    }
    void Steps(int count)
    {
        for (int i = 0; i < count; ++i)
            m_Manager->Simulate();
    }
    static Vector3 PositionOf(Entity* e) { return TransformOf(e)->GetWorldPosition(); }
};

TEST(RotationFromAngularVelocityTest, IdentityBelowTheEpsilonAndTheAccumulatedTurnAbove)
{
    const float pi = 3.14159265f;
    struct Case
    {
        Vector3 w;
        float dt;
        Quaternion expected;
    };
    const float s = std::sqrt(0.5f);
    // A turn by angle a is stored as (axis * sin(a / 2), cos(a / 2)). pi rad/s for 0.5 s is a
    // quarter turn, so both parts are sin 45 = cos 45 = sqrt(0.5) degrees-wise, and a negative
    // rate flips the axis part. The second case expects identity at exactly the epsilon, even over
    // 100 s.
    const Case cases[] = {
        {{0, 0, 0}, 1.0f, Quaternion::Identity()},
        {{kAngularVelocityEpsilon, 0, 0}, 100.0f, Quaternion::Identity()},
        {{0, pi, 0}, 0.5f, Quaternion(0, s, 0, s)},
        {{0, 0, -2 * pi}, 0.25f, Quaternion(0, 0, -s, s)},
        {{0, pi, 0}, 0.0f, Quaternion::Identity()},
    };
    for (const Case& c : cases)
    {
        const Quaternion q = RotationFromAngularVelocity(c.w, c.dt);
        EXPECT_NEAR(q.x, c.expected.x, 1e-5f);
        EXPECT_NEAR(q.y, c.expected.y, 1e-5f);
        EXPECT_NEAR(q.z, c.expected.z, 1e-5f);
        EXPECT_NEAR(q.w, c.expected.w, 1e-5f);
    }
}

TEST_F(PhysicsStepTest, AWorldOfStaticCollidersIsNotSimulated)
{
    Entity* wall = nullptr;
    BoxAt(Vector3(0, 0, 0), Vector3(1, 1, 1), &wall, false, 0x3);
    Entity* zone = nullptr;
    BoxAt(Vector3(0, 0.5f, 0), Vector3(1, 1, 1), &zone, false, 0x200)->SetIsTrigger(true);
    // Read after the set-up, so the comparison covers just the five calls. The zone overlaps the
    // wall, yet without a body in the world no step is taken and no message is sent.
    const uint32_t steps = GetSdkScene()->GetStepCount();
    Steps(5);
    EXPECT_EQ(GetSdkScene()->GetStepCount(), steps);
    EXPECT_TRUE(RecordedMessages().empty());
    ExpectNear(PositionOf(wall), Vector3::Zero);
}

TEST_F(PhysicsStepTest, ActiveVehiclesAreDrivenWithTheFixedDeltaAndKeepTheSceneStepping)
{
    struct Vehicles final : VehicleModuleInterface
    {
        bool HasVehicles() const override { return has; }
        void Update(float dt) override { updates.push_back(dt); }
        bool has = false;
        std::vector<float> updates;
    } vehicles;
    SetVehicleModule(&vehicles);
    BoxAt(Vector3::Zero, Vector3(1, 1, 1), nullptr, false, 0);
    const uint32_t steps = GetSdkScene()->GetStepCount();
    // No body exists and no vehicle is reported, so this call leaves the step count alone; the one
    // below, with has set, accounts for the single extra step.
    m_Manager->Simulate();
    EXPECT_TRUE(vehicles.updates.empty()) << "nothing can move: the step stops before the vehicles";
    vehicles.has = true;
    m_Manager->Simulate();
    EXPECT_EQ(vehicles.updates, std::vector<float>{0.02f});
    EXPECT_EQ(GetSdkScene()->GetStepCount(), steps + 1);
    // The stub is a local, so the global pointer to it is cleared before it goes out of scope.
    SetVehicleModule(nullptr);
}

TEST_F(PhysicsStepTest, ABoxFallsOntoAStaticBoxTouchesItAndEndsTheTouchWhenLifted)
{
    Entity* ground = nullptr;
    BoxAt(Vector3(0, 0, 0), Vector3(10, 1, 10), &ground, false, 0x1);
    Entity* falling = nullptr;
    BoxAt(Vector3(0, 3, 0), Vector3(1, 1, 1), &falling, true, 0x1);
    Steps(300);
    // The ground's top is at 0.5 and the box is half a unit from centre to face, so it rests with
    // its centre at 1.0.
    EXPECT_NEAR(PositionOf(falling).y, 1.0f, 0.05f) << "at rest on the ground";
    EXPECT_NEAR(PositionOf(falling).x, 0.0f, 0.05f);
    for (Entity* e : {ground, falling})
    {
        EXPECT_EQ(Count(e, "OnCollisionEnter"), 1);
        EXPECT_GT(Count(e, "OnCollisionStay"), 10);
        EXPECT_EQ(Count(e, "OnCollisionExit"), 0);
    }
    // The record each side saw names the other party.
    for (const RecordedMessage& r : RecordedMessages())
    {
        if (r.message != "OnCollisionEnter")
            continue;
        if (r.entity == falling)
        {
            // The ground has no body, so the falling box is given a null body and the ground's
            // collider. The normal is turned for the receiver: up for the box, down for the
            // ground.
            EXPECT_EQ(r.collision.otherBody, nullptr);
            EXPECT_EQ(r.collision.otherCollider, ground->GetComponent<BoxCollider>());
            ASSERT_FALSE(r.contacts.empty());
            EXPECT_GT(r.contacts[0].normal.y, 0.9f) << "away from the ground";
        }
        else
        {
            EXPECT_EQ(r.collision.otherBody, falling->GetComponent<PhysicsBody>());
            ASSERT_FALSE(r.contacts.empty());
            EXPECT_LT(r.contacts[0].normal.y, -0.9f);
        }
    }

    falling->GetComponent<PhysicsBody>()->SetPosition(Vector3(0, 20, 0));
    Steps(2);
    EXPECT_EQ(Count(ground, "OnCollisionExit"), 1);
    EXPECT_EQ(Count(falling, "OnCollisionExit"), 1);
}

TEST_F(PhysicsStepTest, ABodyFallingThroughATriggerEntersRemainsAndLeaves)
{
    Entity* zone = nullptr;
    // This zone's mask asks for the stay message and the mask of the quiet one does not. Both span
    // y from -1 to 1, and the boxes fall through them from y = 4.
    BoxAt(Vector3(0, 0, 0), Vector3(2, 2, 2), &zone, false, kMessageMaskTriggerStay)->SetIsTrigger(true);
    Entity* quiet = nullptr;
    BoxAt(Vector3(10, 0, 0), Vector3(2, 2, 2), &quiet, false, 0)->SetIsTrigger(true);
    Entity* falling = nullptr;
    BoxAt(Vector3(0, 4, 0), Vector3(0.5f, 0.5f, 0.5f), &falling, true, 0);
    Entity* other = nullptr;
    BoxAt(Vector3(10, 4, 0), Vector3(0.5f, 0.5f, 0.5f), &other, true, 0);
    Steps(200);
    EXPECT_LT(PositionOf(falling).y, -5.0f);
    EXPECT_EQ(Count(zone, "OnTriggerEnter"), 1);
    EXPECT_GT(Count(zone, "OnTriggerStay"), 2);
    EXPECT_EQ(Count(zone, "OnTriggerExit"), 1);
    EXPECT_EQ(Count(falling, "OnTriggerEnter"), 1);
    EXPECT_EQ(Count(falling, "OnTriggerExit"), 1);
    // Without a handler of the remained message there are entered and left only.
    EXPECT_EQ(Count(quiet, "OnTriggerEnter"), 1);
    EXPECT_EQ(Count(quiet, "OnTriggerStay"), 0);
    EXPECT_EQ(Count(quiet, "OnTriggerExit"), 1);
    EXPECT_TRUE(m_Manager->stayTriggerPairs.empty());
    EXPECT_TRUE(m_Manager->otherTriggerPairs.empty());
}

TEST_F(PhysicsStepTest, WriteBackGoesByDepthSkipsSleepersAndKeepsTheCollidersDeaf)
{
    // A chain of 70, the body at the bottom made first.
    Entity* node = MakeNode();
    // Depth counts ancestors: this node has 70, middle has 2 and top has none. The deep body is
    // made first, so creation order cannot produce the expected order of top, middle, node.
    for (int i = 0; i < 70; ++i)
        node = MakeNode(node);
    Add<PhysicsBody>(node);
    RecorderComponent* deep = Record(node, kMessageMaskBodyVelocity);
    Entity* top = MakeNode();
    Add<PhysicsBody>(top);
    Record(top, kMessageMaskBodyVelocity);
    Entity* middle = MakeNode(MakeNode(MakeNode()));
    Add<PhysicsBody>(middle);
    Record(middle, kMessageMaskBodyVelocity);
    Entity* sleeper = MakeNode();
    TransformOf(sleeper)->SetWorldPosition(Vector3(50, 0, 0));
    PhysicsBody* sleeping = Add<PhysicsBody>(sleeper);
    Add<BoxCollider>(sleeper);
    Record(sleeper, kMessageMaskBodyVelocity);
    sleeping->actor->PutToSleep();
    Add<BoxCollider>(MakeNode());
    // The list is circular and an empty one points at itself. The body 70 levels down is found in
    // the slot with index 63, so deeper levels share it.
    EXPECT_NE(m_Manager->bodiesByDepth[63].next, &m_Manager->bodiesByDepth[63]);

    // Static so that the lambda can write it without a capture; it is set again below because a
    // static keeps its value when the test is repeated in one process.
    static bool s_CollidersHeard = true;
    s_CollidersHeard = true;
    deep->onMessage = [](RecorderComponent&, int32_t) {
        s_CollidersHeard = GetMessageRegistry().HasHandler(BoxCollider::GetClassTypeInfo()->classIndex,
                                                           kTransformChangedMessage.id);
    };
    RecordedMessages().clear();
    ASSERT_TRUE(sleeping->actor->IsSleeping());
    m_Manager->Simulate();
    EXPECT_TRUE(sleeping->actor->IsSleeping());
    std::vector<Entity*> order;
    for (const RecordedMessage& r : RecordedMessages())
        if (r.message == "BodyVelocity")
            order.push_back(r.entity);
    // Shallow nodes are written before deeper ones, and the sleeper is missing because a sleeping
    // body gets no write-back.
    EXPECT_EQ(order, (std::vector<Entity*>{top, middle, node}));
    EXPECT_FALSE(s_CollidersHeard) << "the collider classes' bits are off during the write-back";
    EXPECT_TRUE(GetMessageRegistry().HasHandler(BoxCollider::GetClassTypeInfo()->classIndex,
                                                kTransformChangedMessage.id));
    EXPECT_LT(PositionOf(top).y, 0.0f) << "the pose was written back";
}

TEST_F(PhysicsStepTest, AKinematicBodyDrivenByItsTransformKeepsTheScriptsPose)
{
    Entity* entity = MakeNode();
    PhysicsBody* body = Add<PhysicsBody>(entity);
    Add<BoxCollider>(entity);
    body->SetKinematic(true);
    Entity* weight = MakeNode();
    Add<PhysicsBody>(weight);
    // Moving the transform makes the body follow it, and the step must not write an older pose
    // back. SetPosition turns that round: the body leads, and the transform takes its pose from
    // the steps.
    TransformOf(entity)->SetWorldPosition(Vector3(2, 0, 0));
    ASSERT_TRUE(body->FollowsTransform());
    m_Manager->Simulate();
    ExpectNear(PositionOf(entity), Vector3(2, 0, 0));
    body->SetPosition(Vector3(5, 0, 0));
    EXPECT_FALSE(body->FollowsTransform());
    m_Manager->Simulate();
    m_Manager->Simulate();
    ExpectNear(PositionOf(entity), Vector3(5, 0, 0));
}

TEST_F(PhysicsStepTest, InterpolationAndExtrapolationBetweenFixedSteps)
{
    Entity* entity = MakeNode();
    PhysicsBody* body = Add<PhysicsBody>(entity);
    body->SetUseGravity(false);
    body->SetInterpolation(kInterpolationInterpolate);
    body->actor->SetLinearVelocity(Vector3(2, 0, 0));
    ASSERT_NE(body->GetInterpolationNode(), nullptr);
    m_Manager->Simulate();
    const float after = body->actor->GetGlobalPose().p.x;
    ASSERT_GT(after, 0.01f);
    ExpectNear(body->GetInterpolationNode()->previousPosition, Vector3::Zero);

    struct Case
    {
        double elapsed;
        float x;
    };
    // The fraction is elapsed / 0.02, held between 0 and 1: 0.01 gives the halfway point, while a
    // negative time stays at the previous pose and 1.0 stays at the latest one.
    const Case cases[] = {{-0.01, 0.0f}, {0.0, 0.0f}, {0.01, after * 0.5f}, {0.02, after}, {1.0, after}};
    for (const Case& c : cases)
    {
        m_Manager->WriteInterpolatedPosesAt(c.elapsed, 0.02f);
        EXPECT_NEAR(PositionOf(entity).x, c.x, 1e-4f) << c.elapsed;
    }

    // Hook 32 puts the simulated pose back before the next fixed step.
    m_Manager->SyncTransformsToActors();
    EXPECT_NEAR(PositionOf(entity).x, after, 1e-5f);

    // Extrapolation runs ahead by the raw elapsed time, turning as well.
    body->SetInterpolation(kInterpolationExtrapolate);
    body->actor->SetAngularVelocity(Vector3(0, 3.14159265f, 0));
    m_Manager->Simulate();
    // Read before the poses are written, as these are the values that the extrapolation starts
    // from: 0.5 s is 25 fixed steps ahead and is not clamped.
    const PhysicsPose now = body->actor->GetGlobalPose();
    const Vector3 velocity = body->actor->GetLinearVelocity();
    m_Manager->WriteInterpolatedPosesAt(0.5, 0.02f);
    EXPECT_NEAR(PositionOf(entity).x, now.p.x + velocity.x * 0.5f, 1e-4f);
    // The angular velocity is in world space, so the turn multiplies on the left; pi rad/s for 0.5
    // s is about a quarter turn.
    const Quaternion expected =
        RotationFromAngularVelocity(body->actor->GetAngularVelocity(), 0.5f) * now.q;
    const Quaternion got = TransformOf(entity)->GetWorldRotation();
    // q and -q are the same rotation, so the absolute dot product is compared with 1.
    EXPECT_NEAR(std::fabs(Dot(got, expected)), 1.0f, 1e-4f);

    // A teleported body is left alone until the next fixed step.
    body->SetPosition(Vector3(9, 0, 0));
    const Vector3 before = PositionOf(entity);
    m_Manager->WriteInterpolatedPosesAt(0.5, 0.02f);
    ExpectNear(PositionOf(entity), before);

    // Nothing at all without the write-back.
    m_Manager->Simulate();
    const Vector3 settled = PositionOf(entity);
    m_Manager->writeBackEnabled = false;
    m_Manager->WriteInterpolatedPosesAt(0.5, 0.02f);
    ExpectNear(PositionOf(entity), settled);
    m_Manager->writeBackEnabled = true;
}

// A debugger connection that keeps the cameras it is shown.
class CameraRecordingDebugger final : public PhysicsVisualDebuggerConnectionManager,
                                      public PhysicsVisualDebuggerConnection
{
public:
    bool IsConnected() const override { return connected; }
    PhysicsVisualDebuggerConnection* ConnectToFile(const char*, uint32_t) override { return Connect(); }
    PhysicsVisualDebuggerConnection* ConnectToHost(const char*, int32_t, uint32_t, uint32_t) override { return Connect(); }
    void Disconnect() override { connected = false; }
    // Nothing to free: the object plays both manager and connection and is owned by the test.
    void Release() override {}
    void UpdateCamera(const char* name, const Vector3& origin, const Vector3& up, const Vector3& target) override
    {
        names.push_back(name);
        origins.push_back(origin);
        ups.push_back(up);
        targets.push_back(target);
    }
    PhysicsVisualDebuggerConnection* Connect()
    {
        connected = true;
        return this;
    }
    bool connected = false;
    std::vector<std::string> names;
    std::vector<Vector3> origins, ups, targets;
};

TEST_F(PhysicsStepTest, TheResultsHookShowsTheDebuggerTheCurrentCamera)
{
    CameraRecordingDebugger debugger;
    CameraView camera;
    camera.worldPosition = Vector3(1, 2, 3);
    // A camera turned a quarter about y: its view looks down world -x.
    camera.worldToCameraMatrix = Matrix4x4{{0, 0, 1, 0, 0, 1, 0, 0, -1, 0, 0, 0, 0, 0, 0, 1}};
    GetCameraManager().SetCurrentCamera(&camera);

    // Without a connection there is nobody to tell.
    m_Manager->WriteInterpolatedPosesAt(0.0, 0.02f);
    EXPECT_TRUE(debugger.names.empty());

    PhysicsSdk* sdk = GetSdkPhysics();
    ASSERT_NE(sdk, nullptr);
    sdk->SetVisualDebuggerConnectionManager(&debugger);
    ConnectVisualDebugger();
    ASSERT_EQ(GetVisualDebuggerConnection(), &debugger);
    m_Manager->WriteInterpolatedPosesAt(0.0, 0.02f);
    ASSERT_EQ(debugger.names.size(), 1u);
    EXPECT_EQ(debugger.names[0], kVisualDebuggerCameraName);
    ExpectNear(debugger.origins[0], Vector3(1, 2, 3));
    ExpectNear(debugger.ups[0], Vector3(0, 1, 0));
    // The target is one unit ahead of the camera: (1, 2, 3) moved along -x gives (0, 2, 3).
    ExpectNear(debugger.targets[0], Vector3(0, 2, 3));

    // No current camera: nothing is sent.
    GetCameraManager().SetCurrentCamera(nullptr);
    m_Manager->WriteInterpolatedPosesAt(0.0, 0.02f);
    EXPECT_EQ(debugger.names.size(), 1u);

    // The scene goes first, then the SDK's pointer to the local debugger is cleared, and a new
    // scene is made so that the test ends with one, as it began.
    ReleasePhysicsScene();
    sdk->SetVisualDebuggerConnectionManager(nullptr);
    CreatePhysicsScene(false, true);
}

} // namespace
