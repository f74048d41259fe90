/*
 * Runs one physics step and moves poses between the engine's actors and the transforms, driven by
 * three frame hooks. The pre-step hook puts the actors' true poses back on transforms that may
 * still show an in-between pose. The simulate hook records the old poses, runs the scene, writes
 * the results back and then sends trigger, collision and joint events. The results hook blends or
 * extrapolates poses for display. The hooks share the manager's list of interpolation nodes, so
 * the previous poses saved by the step are what the results hook blends from.
 */
#include "physics/PhysicsStep.h"

#include "app/FatalError.h"
#include "app/FrameHooks.h"
#include "app/ModuleInterfaces.h"
#include "app/TimeManager.h"
#include "core/log/LogMessage.h"
#include "gfx/view/CameraManager.h"
#include "gfx/view/CameraView.h"
#include "object/Entity.h"
#include "object/MessageRegistry.h"
#include "physics/Collider.h"
#include "physics/MeshCollider.h"
#include "physics/MeshTriangles.h"
#include "physics/PhysicsBody.h"
#include "physics/PhysicsContacts.h"
#include "physics/PhysicsManager.h"
#include "physics/PhysicsModule.h"
#include "physics/PhysicsServices.h"
#include "scene/transform/Transform.h"
#include "object/types/SceneObject.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <thread>

namespace
{

constexpr uint32_t kPoseChangeFlags = kTransformPositionChanged | kTransformRotationChanged;
constexpr uint32_t kWarningMode = 0x200;
constexpr uint32_t kErrorMode = 0x100;

// Reused by every step: the engine submits it once the step is done, and the
// main thread helps with pending jobs until then.
class SimulationCompletionTask final : public PhysicsLayerTask
{
public:
    // Must run before the task is handed to the scene: the flag is still true from the last step,
    // and the wait would end at once.
    void Prepare() { m_Done.store(false, std::memory_order_relaxed); }
    // The release store pairs with the acquire load in IsDone, so the waiting thread also sees the
    // writes made before the task ran.
    void Run() override { m_Done.store(true, std::memory_order_release); }
    void Release() override {}
    const char* GetName() const override { return "PhysicsSimulationCompletion"; }
    bool IsDone() const { return m_Done.load(std::memory_order_acquire); }

private:
    std::atomic<bool> m_Done{true};
};

SimulationCompletionTask s_CompletionTask;

// Null when the settings object check fails, which turns all three hooks into no-ops.
PhysicsManager* LiveManager()
{
    return CheckPhysicsSettingsObject() ? GetPhysicsManager() : nullptr;
}

// The transform tree keeps the change bits; nothing is dispatched.
void SetWorldPoseNoDispatch(Transform& transform, const PhysicsPose& pose)
{
    transform.SetWorldPoseNoNotify(pose.p, pose.q);
}

// Builds the logged text: "Too thin" on an object named Crate becomes "Too thin (Crate)". A mesh
// collider with a resolved mesh adds the mesh's description before the closing bracket. A null
// text counts as empty, and without a context there is no bracket.
String DescribeWarning(const DeferredWarning& warning)
{
    String text(warning.text ? warning.text : "");
    const SceneObject* object = warning.context;
    if (!object)
        return text;
    text += " (";
    text += object->GetName();
    if (object->IsDerivedFrom(MeshCollider::GetClassTypeInfo()))
    {
        if (const Mesh* mesh = static_cast<const MeshCollider*>(object)->ResolveMesh())
            text += DescribeMeshForMessage(mesh).c_str();
    }
    text += ")";
    return text;
}

// Walks a circular list whose head is not an element. The next node is read before the call, so f
// may unlink the node it is given, but not the one after it.
template <class F> void ForEachInterpolated(ListNode& list, F&& f)
{
    for (ListNode* node = list.next; node && node != &list;)
    {
        ListNode* next = node->next;
        f(*static_cast<InterpolationNode*>(node));
        node = next;
    }
}

} // namespace

Quaternion RotationFromAngularVelocity(const Vector3& w, float dt)
{
    const float speed = w.Magnitude();
    // Written as a negated comparison so that a NaN speed also gives identity; it also keeps the
    // division by speed away from zero.
    if (!(speed > kAngularVelocityEpsilon))
        return Quaternion::Identity();
    const float half = speed * dt * 0.5f;
    const float s = std::sin(half) / speed;
    Quaternion q(w.x * s, w.y * s, w.z * s, std::cos(half));
    const float norm = std::sqrt(Dot(q, q));
    if (!(norm > kAngularVelocityEpsilon))
        return Quaternion::Identity();
    return q * (1.0f / norm);
}

// ---- hook 32 ------------------------------------------------------------------------------------------

void PhysicsManager::SyncTransformsToActors()
{
    // Without this the coming step would begin with transforms still holding the display pose of
    // the last frame. The write notifies nobody, as the actor already has this pose.
    ForEachInterpolated(interpolatedBodies, [](InterpolationNode& node) {
        PhysicsBody* body = node.body;
        PhysicsActor* actor = body ? body->GetActor() : nullptr;
        Transform* transform = body ? body->GetTransformComponent() : nullptr;
        if (!actor || !transform || actor->IsSleeping())
            return;
        SetWorldPoseNoDispatch(*transform, actor->GetGlobalPose());
    });
}

// ---- hook 40 ------------------------------------------------------------------------------------------

void PhysicsManager::Simulate()
{
    // The queue is emptied before the scene is looked at, so warnings come out even when no step
    // runs. The nodes are members of the objects that queued them, so they are unlinked, not
    // freed.
    for (ListNode* node = deferredWarnings.next; node && node != &deferredWarnings; node = node->next)
    {
        const auto& warning = *static_cast<const DeferredWarning*>(node);
        LogMessageOnce(DescribeWarning(warning), warning.isWarning ? kWarningMode : kErrorMode, warning.context);
    }
    while (deferredWarnings.next && deferredWarnings.next != &deferredWarnings)
        deferredWarnings.next->Unlink();

    PhysicsScene* scene = GetSdkScene();
    if (!scene)
        return;

    ForEachInterpolated(interpolatedBodies, [](InterpolationNode& node) {
        node.skipInterpolation = false;
        PhysicsActor* actor = node.body ? node.body->GetActor() : nullptr;
        if (actor && node.body->GetInterpolation() == kInterpolationInterpolate)
        {
            // Has to be taken before the scene advances. Extrapolated bodies need no old pose,
            // since they start from the current one and its velocity.
            const PhysicsPose pose = actor->GetGlobalPose();
            node.previousPosition = pose.p;
            node.previousRotation = pose.q;
        }
    });

    PhysicsSimulationStatistics statistics;
    scene->GetSimulationStatistics(statistics);
    const bool hasDynamicBodies = statistics.dynamicBodyCount > 0;
    VehicleModuleInterface* vehicles = GetVehicleModule();
    const bool vehiclesActive = vehicles && vehicles->HasVehicles();
    // With no debugger, vehicle or dynamic body the whole step is skipped, including the trigger
    // and collision messages below.
    if (!PhysicsModule::IsVisualDebuggerConnected() && !vehiclesActive && !hasDynamicBodies)
        return;

    TimeManager* time = GetTimeManager();
    const float delta = time ? time->GetFixedDeltaTime() : 0.02f;
    if (vehicles)
        vehicles->Update(delta);

    s_CompletionTask.Prepare();
    // The wait below ends only when the completion task has run, so it is entered only if the
    // scene accepted the step.
    if (!scene->Simulate(delta, &s_CompletionTask))
        return;
    PhysicsLayerDispatcher* dispatcher = scene->GetCpuDispatcher();
    while (!s_CompletionTask.IsDone())
    {
        // Runs a pending job on this thread while it waits, which may be one the step itself
        // depends on; it yields when there is none to run.
        if (!dispatcher || !dispatcher->HelpWhileWaiting())
            std::this_thread::yield();
    }
    // Comes before the write-back and the events, which work on the finished step.
    scene->FetchResults(true);

    WriteBackBodies();

    // The previous mode is kept and put back after the messages, so a caller's own setting
    // survives the step.
    const int32_t previous = ExchangeActivationMode(1);
    ProcessTriggerEvents();
    SendTriggerStayMessages();
    SendCollisionMessages();
    ExchangeActivationMode(previous);
    ProcessBrokenJoints();
    EraseRemovedPairs(stayTriggerPairs, stayPairRemovals);
    EraseRemovedPairs(otherTriggerPairs, otherPairRemovals);
}

namespace
{

// The body class's own transform-changed handler, off while physics writes.
void SetBodyTransformMessages(bool on)
{
    const int32_t bodyClass = PhysicsBody::GetClassTypeInfo()->classIndex;
    if (bodyClass >= 0)
        GetMessageRegistry().SetHandlerBit(bodyClass, kTransformChangedMessage.id, on);
}

} // namespace

void PhysicsManager::WriteBackBodies()
{
    // The colliders' handlers are off; a body's handler stays on, as a
    // kinematic or sleeping body below a moving parent must still follow it.
    SetTransformMessagesEnabled(false);
    for (ListNode& list : bodiesByDepth)
    {
        // Handlers reached from the writes may relink the body just written.
        for (ListNode* node = list.next, *next = nullptr; node && node != &list; node = next)
        {
            next = node->next;
            PhysicsBody* body = static_cast<BodyListNode*>(node)->body;
            PhysicsActor* actor = body ? body->GetActor() : nullptr;
            if (!actor || actor->IsSleeping())
                continue;
            // Runs before the pose and velocity are read, so those reads see its effect. Bodies
            // that follow their transform get it too, as they are filtered out only afterwards.
            if (body->GetConstraints() != 0)
                body->ApplyConstraints();
            if (body->FollowsTransform())
                continue;
            Transform* transform = body->GetTransformComponent();
            if (!transform)
                continue;
            const PhysicsPose pose = actor->GetGlobalPose();
            // A body without interpolation gets its final pose here, with notification. The others
            // only get the pose and the change bits, because the results hook writes their visible
            // pose later.
            if (body->GetInterpolation() == kInterpolationNone)
                transform->SetWorldPose(pose.p, pose.q);
            else
            {
                SetWorldPoseNoDispatch(*transform, pose);
                transform->MarkChangedNoDispatch(kPoseChangeFlags);
            }
            Entity* entity = body->GetEntity();
            if (entity && (entity->GetMessageMask() & kMessageMaskBodyVelocity))
            {
                // The message carries the address of this local, so a receiver must read the
                // velocity during the call and not keep the pointer.
                Vector3 velocity = actor->GetLinearVelocity();
                MessageData data;
                data.value = reinterpret_cast<uintptr_t>(&velocity);
                entity->SendMessage(kBodyVelocityMessage, data);
            }
        }
    }
    SetTransformMessagesEnabled(true);
}

// ---- hook 44 ------------------------------------------------------------------------------------------

void PhysicsManager::WriteInterpolatedPoses()
{
    TimeManager* time = GetTimeManager();
    // Time passed since the last fixed step: at time 1.03 with fixed time 1.02 it is 0.01 seconds.
    // Without a time manager both arguments are zero, which selects the current pose.
    const double elapsed = time ? time->GetTimeAsDouble() - time->GetFixedTimeAsDouble() : 0.0;
    WriteInterpolatedPosesAt(elapsed, time ? time->GetFixedDeltaTime() : 0.0f);
}

void PhysicsManager::WriteInterpolatedPosesAt(double elapsed, float delta)
{
    // Leaves before the camera is sent as well, so the debugger gets no camera update while
    // write-back is off.
    if (!writeBackEnabled)
        return;
    SetTransformMessagesEnabled(false);
    // Unlike in the step's write-back, the body handler is off too: these are display poses and
    // must not be taken for a move of the body. Both switches must be restored on every way out.
    SetBodyTransformMessages(false);

    // The blend factor: 0.01 seconds into a 0.02 second step gives 0.5. A zero or negative step
    // length gives 1, the current pose.
    float t = delta > 0.0f ? float(elapsed / double(delta)) : 1.0f;
    t = t < 0.0f ? 0.0f : (t > 1.0f ? 1.0f : t);
    // A NaN passes both comparisons of the clamp unchanged, and only NaN differs from itself.
    if (!(t == t))
        t = 1.0f;

    ForEachInterpolated(interpolatedBodies, [t, elapsed](InterpolationNode& node) {
        PhysicsBody* body = node.body;
        PhysicsActor* actor = body ? body->GetActor() : nullptr;
        Transform* transform = body ? body->GetTransformComponent() : nullptr;
        if (node.skipInterpolation || !actor || !transform || actor->IsSleeping())
            return;
        const PhysicsPose current = actor->GetGlobalPose();
        switch (body->GetInterpolation())
        {
        case kInterpolationInterpolate:
        {
            // Between x = 2 before the step and x = 4 after it, t = 0.25 gives 1 + 1.5 = 2.5. The
            // shown pose therefore trails the actor by up to one step.
            const Vector3 position = current.p * t + node.previousPosition * (1.0f - t);
            transform->SetWorldPose(position, QuaternionSlerp(node.previousRotation, current.q, t));
            break;
        }
        case kInterpolationExtrapolate:
        {
            // Uses the elapsed time itself, not the clamped factor, so the prediction keeps going
            // if the next step is late.
            const Vector3 position = current.p + actor->GetLinearVelocity() * float(elapsed);
            const Quaternion turn = RotationFromAngularVelocity(actor->GetAngularVelocity(), float(elapsed));
            transform->SetWorldPose(position, turn * current.q);
            break;
        }
        default: break;
        }
    });

    SetBodyTransformMessages(true);
    SetTransformMessagesEnabled(true);
    SendCameraToVisualDebugger();
}

void SendCameraToVisualDebugger()
{
    PhysicsVisualDebuggerConnection* connection = GetVisualDebuggerConnection();
    CameraView* camera = connection ? GetCameraManager().GetCurrentCamera() : nullptr;
    if (!camera)
        return;
    // The camera looks down its view space's -z with +y up.
    Matrix4x4 viewToWorld;
    // A matrix that cannot be inverted falls back to identity, which makes up +Y and forward -Z.
    if (!camera->worldToCameraMatrix.Invert(viewToWorld))
        viewToWorld.SetIdentity();
    const Vector3 up = viewToWorld.MultiplyVector3(Vector3(0.0f, 1.0f, 0.0f));
    const Vector3 forward = viewToWorld.MultiplyVector3(Vector3(0.0f, 0.0f, -1.0f));
    connection->UpdateCamera(kVisualDebuggerCameraName, camera->worldPosition, up, camera->worldPosition + forward);
}

// ---- the hooks ----------------------------------------------------------------------------------------

void PhysicsPreStepHook()
{
    // Also asks for a pending fixed step, so a frame without one keeps its display poses until the
    // results hook writes new ones.
    PhysicsManager* manager = LiveManager();
    TimeManager* time = GetTimeManager();
    if (manager && time && time->HasPendingFixedStep() && IsWorldRunningThisFrame())
        manager->SyncTransformsToActors();
}

void PhysicsSimulateHook()
{
    PhysicsManager* manager = LiveManager();
    if (manager && IsWorldRunningThisFrame())
        manager->Simulate();
}

void PhysicsResultsHook()
{
    PhysicsManager* manager = LiveManager();
    if (manager && IsWorldRunningThisFrame())
        manager->WriteInterpolatedPoses();
}
