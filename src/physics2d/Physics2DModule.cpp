/*
 * Drives the 2D simulation for the engine: a fixed step advances the Box2D world, copies body
 * poses into transforms, runs force areas, breaks overloaded joints and then delivers contact
 * messages. Between steps, Interpolate writes smoothed poses for the bodies the last rebuild put
 * on the interpolation list. Both passes walk intrusive lists whose nodes live inside the bodies,
 * areas and joints, so the module links these objects without owning them. Contact questions are
 * forwarded to the world's listener, while ignored collider pairs are kept here.
 * RegisterModule_Physics2D must run first, because the module's constructor looks up the
 * registered collider classes.
 */
#include "physics2d/Physics2DModule.h"

#include "app/FrameHooks.h"
#include "app/ModuleCallbacks.h"
#include "app/TimeManager.h"
#include "resources/objects/ObjectDestruction.h"
#include "core/memory/Allocation.h"
#include "object/Entity.h"
#include "object/MessageRegistry.h"
#include "physics2d/Body2D.h"
#include "physics2d/Collider2D.h"
#include "physics2d/Physics2DClasses.h"
#include "physics2d/Physics2DOptions.h"
#include "physics2d/Physics2DWorld.h"
#include "scene/transform/Transform.h"
#include "object/managed/ScriptNativeMethods.h"
#include "object/types/TypeRegistry.h"

#include <box2d/b2_body.h>
#include <box2d/b2_fixture.h>
#include <box2d/b2_world.h>

#include <cmath>
#include <new>

// Starts with kNoMessageId as its id. The descriptor is handed over by address, so it has static
// storage, and it is defined above the start-up object because objects in one source file are
// initialised in order of definition.
MessageDescriptor kJointBroken2DMessage = {"OnJointBreak2D", 0, kNoMessageId, &Joint2D::s_TypeInfo, kMessageDefaultHandled};

namespace
{

struct Physics2DMessagesAtStartup
{
    Physics2DMessagesAtStartup() { AddMessageDescriptor(&kJointBroken2DMessage); }
} s_Physics2DMessagesAtStartup;

// The 2D script classes' native methods: names ending with a null entry, and
// the functions in the same order. The bindings install theirs at start-up.
const char* const kNoPhysics2DBindingNames[] = {nullptr};
const void* const kNoPhysics2DBindingFunctions[] = {nullptr};
// These point at the empty tables and are never set to null, so the registration loop can read
// entry 0 without a null check and stops there when no bindings were handed over.
const char* const* s_Physics2DBindingNames = kNoPhysics2DBindingNames;
const void* const* s_Physics2DBindingFunctions = kNoPhysics2DBindingFunctions;

// Takes the first node off until the head points at itself again. The test for a null next also
// covers a head that was never initialised.
void UnlinkAll(ListNode& head)
{
    while (head.next && head.next != &head)
        head.next->Unlink();
}

bool Finite(float v)
{
    return std::isfinite(v);
}

float FixedDelta()
{
    TimeManager* time = GetTimeManager();
    return time ? time->GetFixedDeltaTime() : kFallbackFixedDelta2D;
}

// Valid only for nodes that are Body2DListNode objects. The list heads are plain ListNode objects
// with no body, so a walk must compare against the head before calling this.
Body2D* BodyOfNode(ListNode* node)
{
    return static_cast<Body2DListNode*>(node)->body;
}

// The transform's rotation with its twist about z replaced by angle.
Quaternion ReplaceZTwist(Quaternion q, float angle)
{
    // q and -q are the same rotation; choosing the one with w >= 0 gives the twist extraction a
    // single form to work on.
    if (q.w < 0.0f)
        q = -q;
    const Quaternion twist = RotationToZRotation(q);
    const Quaternion target(0.0f, 0.0f, std::sin(0.5f * angle), std::cos(0.5f * angle));
    // Read from right to left: take q, undo its own turn about z, then apply the wanted one, so
    // any tilt out of the plane survives. A pure z turn of 30 degrees with a target of 90 becomes
    // 30 - 30 + 90 = 90 degrees.
    return target * Conjugate(twist) * q;
}

// The rotation turning by the angular velocity vector over s seconds.
Quaternion RotationFromAngularVelocity(const Vector3& omega, float s)
{
    const float speed = std::sqrt(omega.x * omega.x + omega.y * omega.y + omega.z * omega.z);
    // Without rotation there is no axis, and the division by speed below would be by zero.
    if (speed <= 0.0f)
        return Quaternion::Identity();
    const float half = 0.5f * speed * s;
    // Dividing by speed normalises the axis in the same step. For omega (0, 0, 2) over 0.5 s, half
    // is 0.5 and k is sin(0.5) / 2, so z is about 0.479 and w about 0.878, a turn of 1 radian.
    const float k = std::sin(half) / speed;
    return Quaternion(omega.x * k, omega.y * k, omega.z * k, std::cos(half));
}

} // namespace

// The cast relies on the installed interface being a Physics2DModule, which is what
// CreatePhysics2DModuleInterface installs. Before creation and after destruction the result is
// null, and callers must check for it.
Physics2DModule* GetPhysics2DModuleObject()
{
    return static_cast<Physics2DModule*>(GetPhysics2DModule());
}

Physics2DModule::Physics2DModule()
    : ignoredPairs(EmptyColliderPairKey2D(), DeletedColliderPairKey2D()), colliderClasses(kPhysics2DWorldCategory)
{
    // Each head has to be initialised before the first insertion, since an empty list is a head
    // linked to itself and the walks end on reaching the head.
    for (ListNode& list : bodyLists)
        list.InitHead();
    forceAreas.InitHead();
    breakableJoints.InitHead();
    interpolatedBodies.InitHead();
    // The collider classes are collected once, here. A class registered after this point is
    // missing from the list, and the message gate would not switch its handler.
    if (TypeRegistry* registry = GetTypeRegistry())
        registry->GetDerivedClasses(Collider2D::GetClassTypeInfo(), colliderClasses, true);
}

Physics2DModule::~Physics2DModule()
{
    // The nodes belong to objects that can outlive the module. Unlinking them keeps their links
    // from pointing into the module's freed memory.
    for (ListNode& list : bodyLists)
        UnlinkAll(list);
    UnlinkAll(forceAreas);
    UnlinkAll(breakableJoints);
    UnlinkAll(interpolatedBodies);
}

// ---- lists ----------------------------------------------------------------------------------------

void Physics2DModule::AddBodyByDepth(Body2D* body)
{
    Transform* transform = body->GetTransform2D();
    int32_t depth = transform ? transform->GetDepth() : 0;
    // Depths outside the table share the end lists: -1 goes to list 0 and 70 to list 63. Within
    // list 63 a parent is therefore not guaranteed to come before its child.
    depth = depth < 0 ? 0 : depth > kBodyDepthListCount2D - 1 ? kBodyDepthListCount2D - 1 : depth;
    // Unlinking first makes a repeated call a move, so a body whose depth changed can simply be
    // added again. Inserting before the head appends, which keeps bodies of one depth in the order
    // they were added.
    body->depthNode.Unlink();
    ListNode::InsertBefore(&bodyLists[depth], &body->depthNode);
    bodyListsChanged = true;
}

void Physics2DModule::RemoveBody(Body2D* body)
{
    body->depthNode.Unlink();
    // The body leaves the interpolation list at once and does not wait for the next rebuild,
    // because Interpolate may run before another fixed step.
    body->motion.interpolationNode.Unlink();
    bodyListsChanged = true;
}

void Physics2DModule::AddForceArea(ForceArea2D* area)
{
    area->areaNode.Unlink();
    // Inserts at the front; in an empty list next is the head itself, so the same call works. An
    // area added while FixedStep walks the list lands behind the walk and is first visited in the
    // following step.
    ListNode::InsertBefore(forceAreas.next, &area->areaNode);
}

void Physics2DModule::RemoveForceArea(ForceArea2D* area)
{
    area->areaNode.Unlink();
}

void Physics2DModule::AddBreakableJoint(Joint2D* joint)
{
    joint->breakNode.Unlink();
    ListNode::InsertBefore(breakableJoints.next, &joint->breakNode);
}

void Physics2DModule::RemoveBreakableJoint(Joint2D* joint)
{
    joint->breakNode.Unlink();
}

// ---- layers ---------------------------------------------------------------------------------------

void Physics2DModule::SetLayerCollision(int32_t a, int32_t b, bool ignore)
{
    Physics2DOptions* options = GetPhysics2DOptions();
    if (!options)
        return;
    options->SetLayerCollision(a, b, ignore);
    b2World* world = GetB2World2D();
    // The casts to unsigned fold both range checks into one: -1 becomes 4294967295 and fails like
    // 32 does. Without a world there are no fixtures to refilter, and the setting has already been
    // stored.
    if (!world || uint32_t(a) >= uint32_t(kLayerCount2D) || uint32_t(b) >= uint32_t(kLayerCount2D))
        return;
    for (b2Body* body = world->GetBodyList(); body; body = body->GetNext())
    {
        auto* owner = reinterpret_cast<Body2D*>(body->GetUserData().pointer);
        Entity* entity = owner ? owner->GetEntity() : nullptr;
        // Only pairs between layers a and b change, so a body on neither layer keeps its contacts
        // as they are. Bodies without a Body2D or an entity have no layer to compare.
        if (!entity || (entity->GetLayer() != uint32_t(a) && entity->GetLayer() != uint32_t(b)))
            continue;
        // Box2D does not re-examine existing contacts by itself when filter rules change; Refilter
        // flags them for a new check and lets the broad phase look for pairs again.
        for (b2Fixture* fixture = body->GetFixtureList(); fixture; fixture = fixture->GetNext())
            fixture->Refilter();
    }
}

bool Physics2DModule::IsLayerPairIgnored(int32_t a, int32_t b) const
{
    const Physics2DOptions* options = GetPhysics2DOptions();
    return options && options->IsLayerPairIgnored(a, b);
}

void Physics2DModule::SetLayerCollisionMask(int32_t layer, uint32_t mask)
{
    if (Physics2DOptions* options = GetPhysics2DOptions())
        options->SetLayerCollisionMask(layer, mask);
}

uint32_t Physics2DModule::GetLayerCollisionMask(int32_t layer) const
{
    return GetLayerCollisionMask2D(layer);
}

// ---- contact bookkeeping --------------------------------------------------------------------------

namespace
{

// Null while there is no 2D world. The callers below then do nothing or answer false, so objects
// can still be torn down after the world has gone.
ContactListener2D* Listener()
{
    Physics2DWorld* owner = Physics2DWorld::Get();
    return owner ? &owner->GetListener() : nullptr;
}

} // namespace

void Physics2DModule::RemoveBodyContacts(Body2D* body)
{
    if (ContactListener2D* listener = Listener())
        listener->RemoveBodyContacts(body);
}

void Physics2DModule::SetContactStateForCollider(Collider2D* collider, int32_t state)
{
    if (ContactListener2D* listener = Listener())
        listener->SetContactStateForCollider(collider, state);
}

void Physics2DModule::RemoveColliderContacts(Collider2D* collider)
{
    if (ContactListener2D* listener = Listener())
        listener->RemoveColliderContacts(collider);
}

void Physics2DModule::ForgetIgnoredCollider(Collider2D* collider)
{
    for (auto it = ignoredPairs.begin(); it != ignoredPairs.end(); ++it)
        if (it->first.first == collider || it->first.second == collider)
            ignoredPairs.erase(it);
}

void Physics2DModule::SetColliderPairIgnored(Collider2D* a, Collider2D* b, bool ignore)
{
    if (!a || !b || a == b)
        return;
    const ColliderPairKey2D key = MakeColliderPairKey2D(a, b);
    if (ignore)
        ignoredPairs[key] = 1;
    else if (ignoredPairs.erase(key) == 0)
        return;
    // Both colliders are refreshed, since contacts already made under the old rule would otherwise
    // remain until something else caused a new filter check.
    a->RefilterAndWake();
    b->RefilterAndWake();
}

bool Physics2DModule::IsColliderPairIgnored(const Collider2D* a, const Collider2D* b) const
{
    // With no ignored pairs the answer comes without building a key or searching the map.
    if (!a || !b || a == b || ignoredPairs.empty())
        return false;
    return ignoredPairs.find(MakeColliderPairKey2D(a, b)) != ignoredPairs.end();
}

bool Physics2DModule::IsTouching(const Collider2D* a, const Collider2D* b) const
{
    if (!a || !b || a == b)
        return false;
    ContactListener2D* listener = Listener();
    return listener && listener->IsTouching(a, b);
}

bool Physics2DModule::IsTouchingAnyLayer(const Collider2D* collider, uint32_t layerMask) const
{
    ContactListener2D* listener = Listener();
    return collider && listener && listener->IsTouchingAnyLayer(collider, layerMask);
}

ScriptObject* Physics2DModule::ConvertCollisionForScript(uintptr_t record)
{
    // The integer carries the address of a ContactRecord2D, with 0 for none. The record must still
    // exist when the conversion runs, since it is read through that address.
    return record ? ContactListener2D::BuildCollisionRecord(*reinterpret_cast<const ContactRecord2D*>(record))
                  : nullptr;
}

// ---- the message gate -----------------------------------------------------------------------------

void Physics2DModule::SetColliderMessagesEnabled(bool enabled, bool bodiesToo)
{
    MessageRegistry& registry = GetMessageRegistry();
    const int32_t id = kTransformChangedMessage.id;
    // Handler bits are indexed by message id, so a negative id has no bit to switch.
    if (id >= 0)
    {
        // The bits are kept per concrete class, so each collider class collected by the
        // constructor is switched separately.
        for (TypeInfo* type : colliderClasses)
            registry.SetHandlerBit(type->classIndex, id, enabled);
        if (bodiesToo)
            registry.SetHandlerBit(Body2D::GetClassTypeInfo()->classIndex, id, enabled);
    }
    colliderMessagesEnabled = enabled;
}

// ---- the step -------------------------------------------------------------------------------------

void Physics2DModule::FixedStep()
{
    if (!IsWorldRunningThisFrame())
        return;
    Physics2DWorld* owner = Physics2DWorld::Get();
    if (!owner || !owner->GetB2World())
        return;
    // Read once, so that the solver, the force areas and the joint reactions all work with the
    // same step length.
    const float dt = FixedDelta();
    const Physics2DSettingValues settings = GetPhysics2DSettingValues();

    // The history must move on before the world steps, because the write-back below replaces
    // simulatedPose. Bodies with smoothing turned off since the last rebuild are still listed here
    // and get their history restarted.
    for (ListNode* node = interpolatedBodies.next; node != &interpolatedBodies; node = node->next)
    {
        Body2D* body = BodyOfNode(node);
        if (!body->simulationEnabled)
            continue;
        if (body->poseSmoothing != kPoseSmoothingNone)
            body->AdvancePoseHistory();
        else
            body->RestartPoseHistory(false);
    }

    owner->Step(dt, settings.velocityIterations, settings.positionIterations);

    // From here the transforms follow the bodies. Colliders must not take these changes for moves
    // made by the user; Body2D keeps its handler bit, and writingBack marks the writes for it.
    SetColliderMessagesEnabled(false, false);
    // The interpolation list is rebuilt only after a change to the body lists, so bodyListsChanged
    // must also be raised when an already listed body needs to join it.
    const bool rebuild = bodyListsChanged;
    if (rebuild)
        UnlinkAll(interpolatedBodies);

    // Shallow transforms go first. Writing a parent's world pose carries its children along, and
    // each child's own write afterwards puts it back where the solver has it.
    for (int32_t depth = 0; depth < kBodyDepthListCount2D; ++depth)
    {
        ListNode& list = bodyLists[depth];
        for (ListNode* node = list.next; node != &list;)
        {
            Body2D* body = BodyOfNode(node);
            node = node->next;
            if (!body->simulationEnabled)
                continue;
            // These run for each enabled body, before the sleep test and before the pose is read,
            // so a pending move is finished even when the write-back is skipped.
            body->FinishMoveToPosition();
            body->FinishMoveToRotation();
            if (rebuild && body->poseSmoothing != kPoseSmoothingNone)
            {
                body->motion.interpolationNode.Unlink();
                ListNode::InsertBefore(&interpolatedBodies, &body->motion.interpolationNode);
            }
            b2Body* b = body->body;
            if (!b)
                continue;
            // A sleeping body has not moved and needs no write. A static body below the root is
            // the exception: a parent written earlier in this walk may have dragged its transform
            // away from the body.
            if (body->IsSleeping() && !(depth > 0 && body->motionType == kMotionStatic))
                continue;
            b2Vec2 position = b->GetPosition();
            float angle = b->GetAngle();
            // A NaN or infinite pose would spread into the transform and its children. The body is
            // reset first, and position and angle are then read again because the reset may have
            // changed them.
            if (!Finite(position.x) || !Finite(position.y) || !Finite(angle))
            {
                body->ResetAfterInvalidPose();
                position = b->GetPosition();
                angle = b->GetAngle();
            }
            Transform* transform = body->GetTransform2D();
            if (!transform)
                continue;
            const Vector3 current = transform->GetWorldPosition();
            // The solver knows only x, y and the angle, so z and any tilt are taken from the
            // current transform.
            const Pose2D pose = {Vector3(position.x, position.y, current.z),
                                 ReplaceZTwist(transform->GetWorldRotation(), angle)};
            body->motion.writingBack = true;
            transform->SetWorldPose(pose.position, pose.rotation);
            body->motion.simulatedPose = pose;
            // Both records start equal after a step. Interpolate later changes only transformPose,
            // so simulatedPose stays the exact result to smooth from.
            body->motion.transformPose = pose;
            body->motion.writingBack = false;
        }
    }
    bodyListsChanged = false;
    SetColliderMessagesEnabled(true, false);

    for (ListNode* node = forceAreas.next; node != &forceAreas;)
    {
        ForceArea2D* area = static_cast<ForceArea2D::AreaNode*>(node)->area;
        // The successor is fetched before Step runs, so the walk does not depend on this area
        // still being linked afterwards.
        node = node->next;
        if (area->HasContacts())
            area->Step(dt);
    }

    for (ListNode* node = breakableJoints.next; node != &breakableJoints;)
    {
        Joint2D* joint = static_cast<Joint2D::BreakNode*>(node)->joint;
        node = node->next;
        bool breaks = false;
        // kNoBreakLimit2D is an exact marker for unbreakable, and the reaction is then not even
        // computed. The comparison is strict: a reaction of (3, 4) has length 5, which breaks a
        // limit of 4.5 but holds at 5.
        if (joint->breakForce != kNoBreakLimit2D)
        {
            const Vector2 f = joint->GetReactionForce(dt);
            breaks = std::sqrt(f.x * f.x + f.y * f.y) > joint->breakForce;
        }
        if (!breaks && joint->breakTorque != kNoBreakLimit2D)
            breaks = joint->GetReactionTorque(dt) > joint->breakTorque;
        if (!breaks)
            continue;
        // A message handler may destroy the joint itself. The id is therefore taken beforehand and
        // looked up afterwards, and the joint pointer must not be used once the message has been
        // sent.
        const InstanceId id = joint->GetInstanceId();
        const int32_t previous = ExchangeActivationMode(1);
        if (Entity* entity = joint->GetEntity())
        {
            MessageData data;
            data.type = Joint2D::GetClassTypeInfo();
            data.value = reinterpret_cast<uintptr_t>(joint);
            entity->SendMessage(kJointBroken2DMessage, data);
        }
        ExchangeActivationMode(previous);
        if (SceneObject* live = ObjectRef::Get(id))
            DestroyObjectWithChecks(live, true);
    }

    // Contact messages go out last, so handlers see transforms already at this step's poses and
    // joints that broke already dealt with. The earlier activation mode is restored afterwards, as
    // in the joint loop.
    const int32_t previous = ExchangeActivationMode(1);
    owner->GetListener().DeliverMessages();
    ExchangeActivationMode(previous);
}

bool Physics2DModule::IsBodyKinematic(Body2D* body)
{
    return body && body->motionType == kMotionKinematic;
}

// Fills the caller's vector and returns a reference to it, so the result lives only as long as
// out. A null body reads as standing still, and z is zero because the motion is planar.
Vector3& Physics2DModule::GetBodyVelocity(Vector3& out, Body2D* body)
{
    const Vector2 velocity = body ? body->GetVelocity() : Vector2(0.0f, 0.0f);
    out = Vector3(velocity.x, velocity.y, 0.0f);
    return out;
}

// Runs between fixed steps and changes transforms only; the Box2D bodies keep the pose of the last
// step. With the world paused or no smoothed bodies it leaves before touching the message gate.
void Physics2DModule::Interpolate()
{
    if (!IsWorldRunningThisFrame() || interpolatedBodies.IsEmptyList())
        return;
    // Unlike in the fixed step, Body2D's handler is switched off as well, so a smoothed pose is
    // not taken for a request to move the body.
    SetColliderMessagesEnabled(false, true);
    TimeManager* time = GetTimeManager();
    // The clocks are subtracted in double: as floats, hours into a run they
    // differ by whole steps of their last place, and the smoothing stutters.
    const float elapsed = time ? float(time->GetTimeAsDouble() - time->GetFixedTimeAsDouble()) : 0.0f;
    const float h = time ? time->GetFixedDeltaTime() : kFallbackFixedDelta2D;
    for (ListNode* node = interpolatedBodies.next; node != &interpolatedBodies; node = node->next)
    {
        Body2D* body = BodyOfNode(node);
        Body2DMotion& m = body->motion;
        if (!body->simulationEnabled || !m.historyValid || body->poseSmoothing == kPoseSmoothingNone ||
            body->IsSleeping())
            continue;
        Transform* transform = body->GetTransform2D();
        if (!transform)
            continue;
        Pose2D pose;
        if (body->poseSmoothing == kPoseSmoothingInterpolate)
        {
            // Interpolation shows the motion up to one step late, between two known poses. With h
            // = 0.02 and 0.005 s elapsed, t is 0.25: a quarter of the way from the previous pose
            // to the simulated one. A step length of zero shows the simulated pose.
            float t = h > 0.0f ? elapsed / h : 1.0f;
            t = t < 0.0f ? 0.0f : t > 1.0f ? 1.0f : t;
            pose.position = m.previousPose.position * (1.0f - t) + m.simulatedPose.position * t;
            pose.rotation = QuaternionSlerp(m.previousPose.rotation, m.simulatedPose.rotation, t);
        }
        else
        {
            // Extrapolation predicts from the last step with the current velocity: 4 units per
            // second over 0.005 s adds 0.02. Without a Box2D body both velocities are zero and the
            // simulated pose is used unchanged.
            const float s = elapsed;
            Vector2 velocity;
            float omega = 0.0f;
            if (body->body)
            {
                velocity = Vector2(body->body->GetLinearVelocity().x, body->body->GetLinearVelocity().y);
                omega = body->body->GetAngularVelocity();
            }
            pose.position = m.simulatedPose.position + Vector3(velocity.x * s, velocity.y * s, 0.0f);
            // Above the spin limit the angle is left as simulated, since a guess would overshoot
            // widely: 150 radians per second over 0.01 s is already 1.5 radians. The position is
            // still extrapolated.
            pose.rotation = std::fabs(omega) <= kExtrapolationSpinLimit2D
                                ? RotationFromAngularVelocity(Vector3(0.0f, 0.0f, omega), s) * m.simulatedPose.rotation
                                : m.simulatedPose.rotation;
        }
        m.writingBack = true;
        transform->SetWorldPose(pose.position, pose.rotation);
        m.transformPose = pose;
        m.writingBack = false;
    }
    SetColliderMessagesEnabled(true, true);
}

void Physics2DFixedStepHook()
{
    if (Physics2DModule* module = GetPhysics2DModuleObject())
        module->FixedStep();
}

void Physics2DInterpolateHook()
{
    if (Physics2DModule* module = GetPhysics2DModuleObject())
        module->Interpolate();
}

// ---- the module interface and registration ----------------------------------------------------------

void CreatePhysics2DModuleInterface()
{
    // A second call keeps the existing module along with its lists and ignored pairs.
    if (GetPhysics2DModuleObject())
        return;
    void* block = AllocateTaggedWithFlags(sizeof(Physics2DModule), 16, kPhysics2DCategory, kAllocateNullOnFailure,
                                          __FILE__, __LINE__);
    // If the allocation fails, the module is null and the step and interpolation hooks do nothing.
    SetPhysics2DModule(block ? new (block) Physics2DModule() : nullptr);
}

void DestroyPhysics2DModuleInterface()
{
    if (Physics2DModuleInterface* module = GetPhysics2DModule())
    {
        // The destructor is virtual, so calling it through the interface also runs
        // ~Physics2DModule, which unlinks the lists. The memory came from placement new and must
        // go back under the category it was allocated with.
        module->~Physics2DModuleInterface();
        FreeTagged(module, kPhysics2DCategory);
    }
    SetPhysics2DModule(nullptr);
}

void SetPhysics2DScriptBindingTables(const char* const* names, const void* const* functions)
{
    // The tables are accepted only as a pair: names without functions would make registration read
    // past the one-entry empty function table. Only the pointers are kept, so the arrays must live
    // until registration has walked them.
    const bool complete = names && functions;
    s_Physics2DBindingNames = complete ? names : kNoPhysics2DBindingNames;
    s_Physics2DBindingFunctions = complete ? functions : kNoPhysics2DBindingFunctions;
}

void RegisterPhysics2DScriptBindings()
{
    // Only the names carry an end marker, so the function table needs at least one entry for each
    // name, in the same order.
    for (uint32_t i = 0; s_Physics2DBindingNames[i]; ++i)
        RegisterNativeMethod(s_Physics2DBindingNames[i], s_Physics2DBindingFunctions[i]);
}

// Ties each class id to its C++ type and name. Most entries rely on the defaults; type hooks are
// passed just for the classes that list them, and Physics2DOptions alone also passes a
// CleanupType.
void RegisterPhysics2DClasses()
{
    RegisterClass<Physics2DOptions>({kPhysics2DOptionsClassId, "Physics2DOptions", "", false, false,
                                     &Physics2DOptions::InitType, nullptr, &Physics2DOptions::CleanupType});
    RegisterClass<Body2D>({kBody2DClassId, "Body2D", "", false, false, &Body2D::InitType});
    RegisterClass<SurfaceMaterial2D>({kSurfaceMaterial2DClassId, "SurfaceMaterial2D"});
    RegisterClass<Collider2D>({kCollider2DClassId, "Collider2D", "", true, false, &Collider2D::InitType});
    RegisterClass<CircleCollider2D>({kCircleCollider2DClassId, "CircleCollider2D"});
    RegisterClass<CapsuleCollider2D>({kCapsuleCollider2DClassId, "CapsuleCollider2D"});
    RegisterClass<PolygonCollider2D>(
        {kPolygonCollider2DClassId, "PolygonCollider2D", "", false, false, &PolygonCollider2D::InitType});
    RegisterClass<BoxCollider2D>({kBoxCollider2DClassId, "BoxCollider2D"});
    RegisterClass<EdgeChainCollider2D>({kEdgeChainCollider2DClassId, "EdgeChainCollider2D"});
    RegisterClass<Joint2D>({kJoint2DClassId, "Joint2D", "", true, false, &Joint2D::InitType});
    RegisterClass<PinnedJoint2D>({kPinnedJoint2DClassId, "PinnedJoint2D", "", true});
    RegisterClass<DistanceJoint2D>({kDistanceJoint2DClassId, "DistanceJoint2D"});
    RegisterClass<FrictionJoint2D>({kFrictionJoint2DClassId, "FrictionJoint2D"});
    RegisterClass<RevoluteJoint2D>({kRevoluteJoint2DClassId, "RevoluteJoint2D"});
    RegisterClass<MotorJoint2D>({kMotorJoint2DClassId, "MotorJoint2D"});
    RegisterClass<PrismaticJoint2D>({kPrismaticJoint2DClassId, "PrismaticJoint2D"});
    RegisterClass<SpringJoint2D>({kSpringJoint2DClassId, "SpringJoint2D"});
    RegisterClass<MouseJoint2D>({kMouseJoint2DClassId, "MouseJoint2D"});
    RegisterClass<WeldJoint2D>({kWeldJoint2DClassId, "WeldJoint2D"});
    RegisterClass<WheelJoint2D>({kWheelJoint2DClassId, "WheelJoint2D"});
    RegisterClass<SteppedBehaviour2D>({kSteppedBehaviour2DClassId, "SteppedBehaviour2D", "", true});
    RegisterClass<ForceApplier2D>({kForceApplier2DClassId, "ForceApplier2D"});
    RegisterClass<ForceArea2D>({kForceArea2DClassId, "ForceArea2D", "", true});
    RegisterClass<DirectionalForceArea2D>({kDirectionalForceArea2DClassId, "DirectionalForceArea2D", "", false, false,
                                           &DirectionalForceArea2D::InitType});
    RegisterClass<BuoyancyArea2D>({kBuoyancyArea2DClassId, "BuoyancyArea2D"});
    RegisterClass<RadialForceArea2D>({kRadialForceArea2DClassId, "RadialForceArea2D"});
    RegisterClass<OneWayPlatform2D>({kOneWayPlatform2DClassId, "OneWayPlatform2D", "", false, false,
                                     &OneWayPlatform2D::InitType});
    RegisterClass<SurfaceSpeedArea2D>({kSurfaceSpeedArea2DClassId, "SurfaceSpeedArea2D"});
}

void RegisterModule_Physics2D()
{
    // The classes are registered immediately and the rest only as callbacks, so the type registry
    // already knows the colliders when the module's constructor asks for them. Script binding
    // tables must be handed over before the first callback fires, or it registers nothing.
    RegisterPhysics2DClasses();
    ModuleCallbacks* callbacks = GetModuleCallbacks();
    callbacks->registerBindings.Register(&RegisterPhysics2DScriptBindings, nullptr);
    callbacks->createInterfaces.Register(&CreatePhysics2DModuleInterface, nullptr);
    callbacks->destroyInterfaces.Register(&DestroyPhysics2DModuleInterface, nullptr);
}
