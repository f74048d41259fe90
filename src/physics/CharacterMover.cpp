/*
 * Moves a character as an upright capsule through the physics library's controller and keeps the
 * entity's transform in step with it. One controller manager serves the movers, and the controller
 * and its shape point back to their mover through userData. A move sweeps the capsule, collects
 * its hits in a shared list, delivers them as messages, and then writes flags, speed and
 * transform. Gravity moves and animation motion both end in that same Move. A mover can be without
 * a controller, after a refused creation or once the manager is released, so methods test for it
 * first.
 */
#include "physics/CharacterMover.h"

#include "app/TimeManager.h"
#include "core/log/LogMessage.h"
#include "object/Entity.h"
#include "object/MessageRegistry.h"
#include "physics/PhysicsManager.h"
#include "physics/PhysicsModule.h"
#include "physics/PhysicsScriptClasses.h"
#include "physics/PrimitiveColliders.h"
#include "object/managed/ScriptArrays.h"
#include "object/managed/ScriptClasses.h"
#include "object/managed/ScriptHandles.h"
#include "object/managed/ScriptObjects.h"
#include "scene/script/ScriptComponent.h"
#include "scene/motion/AnimationMotion.h"
#include "gfx/renderers/base/EntityRendererBounds.h"
#include "scene/transform/Transform.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

GANNET_DEFINE_TRANSFER_ENTRIES(CharacterMover)

namespace
{

// The argument kind of the hit message: a managed hit object, named by its
// class so that a script method taking one is accepted.
TypeInfo s_ControllerHitArgument = {
    nullptr, nullptr, kMoverHitScriptClass, "", kMessageTagManagedObject, 0, 0, 0, 0, 0, 0};

} // namespace

MessageDescriptor kControllerHitMessage = {"OnControllerColliderHit", 0, kNoMessageId, &s_ControllerHitArgument,
                                           kMessageDefaultHandled};

namespace
{

// The constructor of this static object adds the descriptor before main runs. It stands below the
// descriptor because statics in one source file are initialised in order.
struct MoverMessagesAtStartup
{
    MoverMessagesAtStartup() { AddMessageDescriptor(&kControllerHitMessage); }
} s_MoverMessagesAtStartup;

PhysicsControllerManager* s_Manager = nullptr;
// The hits of the move under way; delivered and emptied by the move.
DynamicArray<MoverHit> s_Hits(MemoryCategory(35));

// The cast has no check, so userData on a shape that gets here must be null or point to a
// Collider. CreateShape sets it for the movers.
Collider* ColliderOfShape(const PhysicsShape* shape)
{
    return shape ? static_cast<Collider*>(shape->userData) : nullptr;
}

// True just when the mover's entity has a handler for the hit message, so hits nobody listens to
// are dropped before they are stored.
bool WantsHits(const CharacterMover* mover)
{
    Entity* entity = mover ? mover->GetEntity() : nullptr;
    return entity && entity->WillHandleMessage(kControllerHitMessage);
}

void AddHit(CharacterMover* mover, Collider* collider, const PhysicsExtendedVector3& at, const Vector3& normal,
            const Vector3& direction, float length)
{
    if (!collider || !WantsHits(mover))
        return;
    MoverHit hit;
    hit.collider = collider;
    // The library reports positions in doubles; the hit keeps them as floats.
    hit.point = Vector3(float(at.x), float(at.y), float(at.z));
    hit.normal = normal;
    hit.moveDirection = direction;
    hit.moveLength = length;
    s_Hits.PushBack(hit);
}

// Called by the library in the middle of a move. It just appends to the shared list, so no script
// or message handler runs while the controller is still sweeping.
class MoverHitReport final : public PhysicsControllerHitReport
{
public:
    void OnShapeHit(const PhysicsControllerShapeHit& hit) override
    {
        auto* mover = static_cast<CharacterMover*>(hit.controller->GetUserData());
        AddHit(mover, ColliderOfShape(hit.shape), hit.worldPosition, hit.worldNormal, hit.direction, hit.length);
    }
    void OnControllerHit(const PhysicsControllersHit& hit) override
    {
        auto* mover = static_cast<CharacterMover*>(hit.controller->GetUserData());
        // The other mover is itself a Collider, so a hit between two characters is reported like a
        // hit on a shape. A controller without a mover gives null here and the hit is dropped.
        AddHit(mover, static_cast<CharacterMover*>(hit.other->GetUserData()), hit.worldPosition, hit.worldNormal,
               hit.direction, hit.length);
    }
} s_HitReport;

// The one rule for both shapes and other controllers: the layers must not ignore each other, and
// neither collider may ignore the other. One side ignoring is enough to let them pass.
bool CollidersCollide(const Collider& a, const Collider& b)
{
    const Entity* ea = a.GetEntity();
    const Entity* eb = b.GetEntity();
    // Without both entities or the physics manager the layers cannot be compared, and the ignore
    // lists alone decide.
    if (ea && eb)
        if (const PhysicsManager* manager = GetPhysicsManager())
            if (manager->IsLayerPairIgnored(int32_t(ea->GetLayer()), int32_t(eb->GetLayer())))
                return false;
    return !a.IsIgnoring(&b) && !b.IsIgnoring(&a);
}

class MoverControllerFilter final : public PhysicsControllerFilterCallback
{
public:
    bool Filter(const PhysicsController& a, const PhysicsController& b) override
    {
        const auto* ma = static_cast<const CharacterMover*>(a.GetUserData());
        const auto* mb = static_cast<const CharacterMover*>(b.GetUserData());
        // True lets the two controllers block each other. A controller without a mover has no
        // rules to ask, so it blocks.
        return !ma || !mb || CollidersCollide(*ma, *mb);
    }
} s_ControllerFilter;

void HandleAnimationMotion(SceneObject* component, int32_t, MessageData* data)
{
    // The message value carries the address of the motion, which the mover reads and then marks as
    // handled in place.
    if (data && data->value)
        static_cast<CharacterMover*>(component)->ApplyAnimationMotion(*reinterpret_cast<AnimationMotion*>(data->value));
}

float ClampUnit(float value)
{
    return value < 0.0f ? 0.0f : value > 1.0f ? 1.0f : value;
}

// The script hit object of one hit: the mover's and the touched collider's
// wrappers, the point, normal, move direction and move length. Null without
// the managed class or one of its fields.
ScriptObject* MakeScriptControllerHit(const ControllerHitRecord& record)
{
    const PhysicsScriptClasses* classes = GetPhysicsScriptClasses();
    ScriptClass* klass = classes ? classes->moverHit : nullptr;
    if (!klass)
        return nullptr;
    // One flag is shared by the six lookups and tested after the last, so no object is made when a
    // field is missing.
    bool found = true;
    const uint32_t controller = FindScriptFieldOffset(klass, "controller", found);
    const uint32_t collider = FindScriptFieldOffset(klass, "collider", found);
    const uint32_t point = FindScriptFieldOffset(klass, "point", found);
    const uint32_t normal = FindScriptFieldOffset(klass, "normal", found);
    const uint32_t direction = FindScriptFieldOffset(klass, "moveDirection", found);
    const uint32_t length = FindScriptFieldOffset(klass, "moveLength", found);
    if (!found)
        return nullptr;
    ScriptObject* object = NewScriptObject(klass);
    if (!object)
        return nullptr;
    char* bytes = reinterpret_cast<char*>(object);
    // Plain values are copied as bytes to the field offsets, so the managed fields must have the
    // same layout as Vector3 and float. The two object references go through the setter instead.
    std::memcpy(bytes + point, &record.point, sizeof(Vector3));
    std::memcpy(bytes + normal, &record.normal, sizeof(Vector3));
    std::memcpy(bytes + direction, &record.moveDirection, sizeof(Vector3));
    std::memcpy(bytes + length, &record.moveLength, sizeof(float));
    SetScriptObjectFieldRef(object, controller, record.mover);
    SetScriptObjectFieldRef(object, collider, record.collider);
    return object;
}

} // namespace

// ---- filters ------------------------------------------------------------------------------------------

uint32_t MoverQueryFilter::PreFilter(const PhysicsFilterData&, const PhysicsShape* shape, const PhysicsActor*,
                                     uint32_t&)
{
    // Without a shape there is nothing to compare, so the hit counts as blocking.
    if (!shape)
        return kPhysicsHitBlock;
    // The sweep starts inside the mover's own capsule, which would otherwise stop it at once.
    if (shape == m_Mover.controllerShape)
        return kPhysicsHitNone;
    const Collider* other = ColliderOfShape(shape);
    // A shape that belongs to no collider has no ignore rules and blocks.
    if (!other)
        return kPhysicsHitBlock;
    if (!CollidersCollide(m_Mover, *other))
        return kPhysicsHitNone;
    const Transform* own = m_Mover.GetTransformComponent();
    const Transform* theirs = other->GetTransformComponent();
    // Colliders on the mover's own transform or below it travel with the character and must not
    // hold it back. Colliders on its parents still block.
    if (own && theirs && (theirs == own || theirs->IsChildOf(own)))
        return kPhysicsHitNone;
    return kPhysicsHitBlock;
}

uint32_t MoverQueryFilter::PostFilter(const PhysicsFilterData&, const PhysicsQueryHit&)
{
    // Move does not request post-filtering, so this just completes the interface by keeping the
    // hit.
    return kPhysicsHitBlock;
}

// ---- the manager --------------------------------------------------------------------------------------

PhysicsControllerManager* GetControllerManager()
{
    return s_Manager;
}

void CreateControllerManager()
{
    PhysicsSdk* sdk = GetSdkPhysics();
    PhysicsScene* scene = GetSdkScene();
    // Nothing is replaced: an existing manager stays, and without the SDK or a scene the call
    // leaves things as they are, so it can be repeated later.
    if (s_Manager || !sdk || !scene)
        return;
    s_Manager = CreatePhysicsControllerManager(*sdk, *scene);
}

void ReleaseControllerManager()
{
    if (!s_Manager)
        return;
    // The movers lose their controllers with the manager.
    while (s_Manager->GetControllerCount() > 0)
    {
        // Taken from the end, with the count read again each round, because releasing a controller
        // shortens the manager's list.
        PhysicsController* controller = s_Manager->GetController(s_Manager->GetControllerCount() - 1);
        if (auto* mover = static_cast<CharacterMover*>(controller->GetUserData()))
            mover->ForgetController();
        controller->Release();
    }
    s_Manager->Release();
    s_Manager = nullptr;
    s_Hits.Free();
}

// The movers that lost their controllers do not get new ones here. Until CreateShape runs for them
// again, Move does nothing and returns 0.
void RecreateControllerManager()
{
    ReleaseControllerManager();
    CreateControllerManager();
}

void StartCharacterMovement()
{
    CreateControllerManager();
}

void OnCharacterMovementSceneChanged()
{
    RecreateControllerManager();
}

void ShutdownCharacterMovement()
{
    ReleaseControllerManager();
}

// ---- the mover ----------------------------------------------------------------------------------------

CharacterMover::CharacterMover(MemoryCategory category, int32_t creationMode)
    : Collider(category, creationMode), queryFilter(*this), radius(kDefaultColliderRadius)
{
}

void CharacterMover::InitType()
{
    GetMessageRegistry().RegisterHandler(GetClassTypeInfo(), kAnimationMotionMessage, &HandleAnimationMotion, nullptr);
}

// Turns the local size into the capsule the library wants, whose height is the straight part
// between the two end caps. A height of 2 and a radius of 0.5 at scale 1 give a radius of 0.5 and
// a height of 1; doubling the y scale gives 4 - 1 = 3. The radius follows the larger of the x and
// z scales. Where the caps use up the whole height, the straight part is held at the minimum size.
void CharacterMover::ComputeWorldSize(float& outRadius, float& outHeight) const
{
    Vector3 s(1.0f, 1.0f, 1.0f);
    if (const Transform* transform = GetTransformComponent())
        s = transform->GetApproxWorldScale();
    const float length = std::max(std::fabs(s.y * height), kMinColliderSize);
    const float r = radius * std::max(std::fabs(s.z), std::fabs(s.x));
    outRadius = std::max(r, kMinColliderSize);
    outHeight = std::max(length - 2.0f * r, kMinColliderSize);
}

Vector3 CharacterMover::GetWorldCenter() const
{
    const Transform* transform = GetTransformComponent();
    return transform ? transform->LocalPointToWorld(center) : center;
}

void CharacterMover::Reset()
{
    Super::Reset();
    minMoveDistance = kMoverDefaultMinMoveDistance;
    skinWidth = kMoverDefaultSkinWidth;
    slopeLimit = kMoverDefaultSlopeLimit;
    stepOffset = kMoverDefaultStepOffset;
    center = Vector3::Zero;
    radius = kDefaultColliderRadius;
    height = kMoverDefaultHeight;
    Entity* entity = GetEntity();
    AABB bounds;
    if (entity && GetEntityRendererBounds(*entity, bounds))
    {
        // The centre stays at the origin, so the sizes are measured from there to the far edge of
        // the renderer bounds. A bounds centre of 0.5 and an extent of 1 in y reach up to 1.5,
        // which gives a height of 3.
        radius = std::max(bounds.m_Center.x + bounds.m_Extent.x, bounds.m_Center.z + bounds.m_Extent.z);
        height = 2.0f * (bounds.m_Center.y + bounds.m_Extent.y);
    }
}

// Goes on after a failed test, so one call logs each parameter that is out of range, not just the
// first.
bool CharacterMover::ValidateParameters() const
{
    bool ok = true;
    auto fail = [&](const char* text, int line, uint32_t mode)
    {
        LogMessage(text, 0, __FILE__, line, mode, this, GetInstanceId());
        ok = false;
    };
    if (slopeLimit > kMoverMaximumSlopeLimit)
        fail("The character mover's slope limit is above its maximum.", kMoverSlopeTooSteepLine, 1);
    if (slopeLimit < 0.0f)
        fail("The character mover's slope limit is below 0.", kMoverSlopeNegativeLine, 0x200);
    // Written as a negation, so NaN fails as well as 0 and negative values.
    if (!(skinWidth > 0.0f))
        fail("The character mover's skin width must be greater than 0.", kMoverSkinWidthLine, 1);
    if (!(stepOffset > 0.0f))
        fail("The character mover's step offset must be greater than 0.", kMoverStepOffsetLine, 1);
    float r, h;
    ComputeWorldSize(r, h);
    // The full capsule is the straight part plus both caps. With a radius of 0.5 and a straight
    // part of 1, a step offset of up to 2 passes.
    if (stepOffset > 2.0f * r + h)
    {
        LogMessage("The character mover's step offset is higher than the mover itself.", 0, __FILE__,
                   kMoverStepTooHighLine, 1, this, GetInstanceId());
        return false;
    }
    return ok;
}

// Builds the description from the current parameters, drops the old controller, then creates the
// new one and labels its shape. Leaving early at any point after the release leaves the mover
// without a controller.
void CharacterMover::CreateShape(PhysicsBody* excludedBody)
{
    (void)excludedBody;
    float r, h;
    ComputeWorldSize(r, h);
    PhysicsCapsuleControllerDesc desc;
    desc.upDirection = Vector3(0.0f, 1.0f, 0.0f);
    // The library takes the limit as the cosine of the angle: 60 degrees becomes 0.5. Angles above
    // 90 have a negative cosine and are held at 0.
    const float cosine = std::cos(slopeLimit * float(M_PI) / 180.0f);
    desc.slopeLimit = cosine < 0.0f ? 0.0f : cosine;
    desc.contactOffset = skinWidth;
    desc.stepOffset = stepOffset;
    desc.radius = r;
    desc.height = h;
    const Vector3 at = GetWorldCenter();
    desc.position = {double(at.x), double(at.y), double(at.z)};
    desc.material = GetDefaultSdkMaterial();
    // Hit reports, the controller filter and the manager's teardown find the mover through this
    // pointer.
    desc.userData = this;
    desc.reportCallback = &s_HitReport;
    desc.limitStepToSize = true;
    desc.steepSlopesAreSides = true;

    // Released before the parameters are tested, so a refused size leaves no controller of the old
    // size behind.
    if (controller)
        controller->Release();
    controller = nullptr;
    controllerShape = nullptr;
    shape = nullptr;

    if (!desc.IsValid() || !(r > 0.0f) || !(h > 0.0f) || stepOffset > 2.0f * r + h)
    {
        // The check logs the particular fault it finds. The general message is for a refusal it
        // cannot explain.
        if (ValidateParameters())
            LogMessage("The character mover's controller could not be created.", 0, __FILE__,
                       kMoverCreationFailedLine, 1, this, GetInstanceId());
        return;
    }
    // A missing manager or material is not logged; the mover just stays without a controller.
    if (!s_Manager || !desc.material)
        return;
    controller = s_Manager->CreateController(desc);
    if (!controller)
        return;
    // The option belongs to the manager the movers share, so the value of the mover created last
    // applies to the others too.
    s_Manager->SetOverlapRecovery(controllerManagerOption);
    PhysicsShape* first = nullptr;
    // Asks for one shape, which then stands for the mover as a collider.
    controller->GetActor()->GetShapes(&first, 1);
    shape = first;
    if (shape)
    {
        // Queries that hit this capsule find the mover through this pointer, as ColliderOfShape
        // does.
        shape->userData = this;
        ApplyLayer();
        // The controller's actor is kinematic: a dynamic actor to the filter.
        PhysicsFilterData data = shape->GetSimulationFilterData();
        // The data was read after ApplyLayer and gets one more bit, so what the layer step wrote
        // is kept.
        data.word2 |= kFilterKindDynamic;
        shape->SetSimulationFilterData(data);
        // Comes after the write above, which would otherwise put back the data read before this
        // bit was set. The bit is on when collisions are off.
        SetSimulationFilterBit4(!collisionsOn);
    }
    // PreFilter compares against this pointer to leave the mover's own capsule out of the sweep.
    controllerShape = shape;
}

// Clears the pointers without releasing anything; the caller is responsible for the controller
// itself.
void CharacterMover::ForgetController()
{
    controller = nullptr;
    controllerShape = nullptr;
    shape = nullptr;
}

void CharacterMover::DestroyShape()
{
    if (controller)
        controller->Release();
    ForgetController();
}

void CharacterMover::RecreateShape()
{
    // Rebuilds an existing controller but does not make a first one, so an inactive mover stays
    // without.
    if (!controller)
        return;
    CreateShape(nullptr);
}

void CharacterMover::WakeAfterLoad(int32_t mode)
{
    // The collider steps without their second try at a shape: a refused
    // controller is refused once.
    Component::WakeAfterLoad(mode);
    Entity* entity = GetEntity();
    // A mover that is disabled or on an inactive entity gives up its controller here, so waking
    // also serves to take it away.
    if (!entity || !entity->IsEffectivelyActive() || !enabled)
    {
        DestroyShape();
        return;
    }
    CreateShape(nullptr);
    // A trigger flag that came in with the loaded data is refused with a message and cleared.
    if (isTrigger)
        SetIsTrigger(isTrigger);
}

void CharacterMover::SetIsTrigger(bool value)
{
    if (value)
        LogMessage("A character mover cannot be a trigger.", 0, __FILE__, kMoverTriggerLine, 1, this,
                   GetInstanceId());
    // The flag ends up false for either argument; true additionally logs an error.
    isTrigger = false;
}

void CharacterMover::ApplyWorldSizeToController()
{
    float r, h;
    ComputeWorldSize(r, h);
    controller->SetRadius(r);
    controller->SetHeight(h);
}

void CharacterMover::SetRadius(float value)
{
    radius = value;
    if (controller)
        ApplyWorldSizeToController();
}

void CharacterMover::SetHeight(float value)
{
    height = value;
    if (controller)
        ApplyWorldSizeToController();
}

void CharacterMover::SetCenter(const Vector3& value)
{
    center = value;
    if (!controller)
        return;
    const Vector3 at = GetWorldCenter();
    // Places the capsule at the new centre directly, without a sweep, and leaves the transform
    // where it is.
    controller->SetPosition({double(at.x), double(at.y), double(at.z)});
}

void CharacterMover::SetSlopeLimit(float degrees)
{
    slopeLimit = degrees;
    // The limit is passed in through the description, so the controller is rebuilt. Radius,
    // height, step offset and skin width are changed on the live one.
    if (controller)
        CreateShape(nullptr);
}

// Holds the value between 0 and the unscaled height and logs when it had to be changed. With a
// height of 2, a request for 3 stores 2.
void CharacterMover::SetStepOffset(float value)
{
    if (value < 0.0f)
    {
        LogMessage("A character mover's step offset cannot be negative; 0 is used.", 0, __FILE__,
                   kMoverSetStepNegativeLine, 1, this, GetInstanceId());
        value = 0.0f;
    }
    else if (value > height)
    {
        LogMessage("A character mover's step offset cannot be above its height; the height is used.", 0, __FILE__,
                   kMoverSetStepAboveHeightLine, 1, this, GetInstanceId());
        value = height;
    }
    stepOffset = value;
    if (controller)
        controller->SetStepOffset(value);
}

void CharacterMover::SetSkinWidth(float value)
{
    if (value < 0.0f)
    {
        LogMessage("A character mover's skin width cannot be negative; 0 is used.", 0, __FILE__,
                   kMoverSetSkinNegativeLine, 1, this, GetInstanceId());
        value = 0.0f;
    }
    // Stored even without a controller, so the next CreateShape picks it up.
    skinWidth = value;
    if (controller)
        controller->SetContactOffset(value);
}

void CharacterMover::SetCollisionsOn(bool value)
{
    collisionsOn = value;
    // The filter bit means collisions are off, hence the inverted value. Without a shape the
    // setting is just stored, and CreateShape applies it.
    if (controller && shape)
        SetSimulationFilterBit4(!value);
}

void CharacterMover::SetControllerManagerOption(bool value)
{
    controllerManagerOption = value;
    // Takes effect for the other movers as well, since they share the manager.
    if (s_Manager)
        s_Manager->SetOverlapRecovery(value);
}

// Sweeps the capsule by the displacement and returns the library's collision flags. The results
// are written in a fixed order: hits are delivered first, then flags and speeds are stored, and
// the transform comes last.
uint32_t CharacterMover::Move(const Vector3& displacement)
{
    if (!controller)
        return 0;
    // Kept to work out the velocity from the distance really covered, which obstacles can make
    // shorter than the displacement asked for.
    const PhysicsExtendedVector3 before = controller->GetPosition();
    // Drops the surroundings the controller remembers from its last move, so this sweep sees the
    // scene as it is now.
    controller->InvalidateCache();
    // A local copy, because the filters hold its address and it has to live until the controller's
    // move returns.
    PhysicsFilterData data = shape ? shape->GetQueryFilterData() : PhysicsFilterData{};
    PhysicsControllerFilters filters;
    filters.filterData = &data;
    filters.filterCallback = &queryFilter;
    filters.queryFlags = kPhysicsQueryStatic | kPhysicsQueryDynamic | kPhysicsQueryPreFilter;
    filters.controllerFilter = &s_ControllerFilter;
    TimeManager* time = GetTimeManager();
    const double now = time ? time->GetTimeAsDouble() : 0.0;
    // The first move has no earlier time and passes 0; so does a second move at the same clock
    // time.
    const float elapsed = lastMoveTime > 0.0 ? float(now - lastMoveTime) : 0.0f;
    lastMoveTime = now;
    // The list is shared by the movers, so it must be empty before the controller starts
    // reporting.
    s_Hits.ResizeUninitialized(0);
    const uint32_t flags = controller->Move(displacement, minMoveDistance, elapsed, filters);

    // Handlers may move, disable or destroy this mover: the hits are taken first.
    DynamicArray<MoverHit> hits(MemoryCategory::Temporary);
    hits = s_Hits;
    // Emptied before the handlers run, since one of them may start another move that uses the same
    // list.
    s_Hits.ResizeUninitialized(0);
    // Kept as an id because the pointer alone cannot tell whether the object still exists after a
    // handler has run.
    const InstanceId self = GetInstanceId();
    // Handlers run as an activation pass: they cannot destroy objects at once
    // under the move that is still writing this mover's results.
    const int32_t previousMode = ExchangeActivationMode(1);
    for (const MoverHit& hit : hits)
    {
        ControllerHitRecord record;
        record.mover = GetOrCreateScriptObject(this);
        record.collider = GetOrCreateScriptObject(hit.collider);
        record.point = hit.point;
        record.normal = hit.normal;
        record.moveDirection = hit.moveDirection;
        record.moveLength = hit.moveLength;
        record.moverComponent = this;
        record.colliderComponent = hit.collider;
        // Native handlers read the record, scripts the hit object made from it.
        MessageData message;
        message.type = &s_ControllerHitArgument;
        message.value = reinterpret_cast<uintptr_t>(&record);
        message.extra = reinterpret_cast<uintptr_t>(MakeScriptControllerHit(record));
        // Fetched again for each hit, since a handler may have changed things since the last one.
        if (Entity* entity = GetEntity())
            entity->SendMessage(kControllerHitMessage, message);
        // The id is looked up before the controller member is read, because reading it from a
        // destroyed mover would touch freed memory. If either is gone, the activation mode is
        // restored and the flags are returned without writing to the mover.
        if (FindLiveObject(self) != this || !controller)
        {
            ExchangeActivationMode(previousMode);
            return flags;
        }
    }
    ExchangeActivationMode(previousMode);

    // Stored after delivery, so a handler that reads the flags sees those of the previous move. It
    // also overwrites what a move made by a handler stored.
    collisionFlags = flags;
    // Landing ends the fall. Otherwise gravity would keep adding speed while the character stands,
    // and it would drop at once on leaving a ledge.
    if ((flags & kControllerCollisionDown) && verticalSpeed < 0.0f)
        verticalSpeed = 0.0f;
    // Read after the handlers, so movement they caused is part of the velocity and the new
    // transform.
    const PhysicsExtendedVector3 after = controller->GetPosition();
    const float inverseDelta = time ? time->GetActiveClock().inverseDelta : 0.0f;
    // A distance of 0.1 with an inverse delta of 50 gives a speed of 5. Without a time manager the
    // velocity is 0.
    velocity = Vector3(float(after.x - before.x), float(after.y - before.y), float(after.z - before.z)) * inverseDelta;

    if (Transform* transform = GetTransformComponent())
    {
        const int32_t moverClass = GetClassTypeInfo()->classIndex;
        // Switches off the transform message for the whole class during the write.
        // OnTransformChanged would otherwise treat the mover's own result as an outside change,
        // set the controller's position again and clear the falling speed.
        if (moverClass >= 0)
            GetMessageRegistry().SetHandlerBit(moverClass, kTransformChangedMessage.id, false);
        // Remembered so that OnTransformChanged can recognise this write if the message arrives
        // later.
        writtenCenter = Vector3(float(after.x), float(after.y), float(after.z));
        wroteCenter = true;
        // Places the transform so that the local centre lands on the capsule's position; the
        // entity's origin may lie elsewhere.
        transform->SetWorldPositionOfLocalPoint(writtenCenter, center);
        if (moverClass >= 0)
            GetMessageRegistry().SetHandlerBit(moverClass, kTransformChangedMessage.id, true);
    }
    return flags;
}

bool CharacterMover::MoveWithGravity(const Vector3& v)
{
    TimeManager* time = GetTimeManager();
    const float dt = time ? time->GetDeltaTime() : 0.0f;
    const PhysicsManager* manager = GetPhysicsManager();
    // The falling speed adds up from call to call. With a gravity of -10 and a delta of 0.02 it
    // gains -0.2, which moves the capsule by -0.004 in the first frame.
    verticalSpeed += (manager ? manager->GetGravity().y : 0.0f) * dt;
    // The flags are those of the last move. The requested horizontal speed is taken over just
    // while standing on something; in the air the speed from the last contact is kept, so a jump
    // or fall cannot be steered.
    if (collisionFlags & kControllerCollisionDown)
    {
        groundVelocity[0] = v.x;
        groundVelocity[1] = verticalSpeed;
        groundVelocity[2] = v.z;
    }
    // Speeds become distances here. Move clears the vertical speed when the capsule lands, so it
    // has to be added up before this call.
    const uint32_t flags = Move(Vector3(groundVelocity[0] * dt, verticalSpeed * dt, groundVelocity[2] * dt));
    return (flags & kControllerCollisionDown) != 0;
}

void CharacterMover::ApplyAnimationMotion(AnimationMotion& motion)
{
    if (!enabled)
        return;
    TimeManager* time = GetTimeManager();
    const float dt = time ? time->GetDeltaTime() : 0.0f;
    const PhysicsManager* manager = GetPhysicsManager();
    verticalSpeed += (manager ? manager->GetGravity().y : 0.0f) * dt;
    // Held to the range 0 to 1, so the blend below cannot go past either of its ends.
    const float w = ClampUnit(motion.gravityWeight);
    Vector3 displacement = motion.deltaPosition;
    // Mixes the fall with the animation's own height change. With a weight of 0.25, a fall of
    // -0.04 and an animated rise of 0.2 the result is -0.01 + 0.15 = 0.14. The horizontal part
    // stays the animation's own.
    displacement.y = verticalSpeed * dt * w + (1.0f - w) * motion.deltaPosition.y;
    Move(displacement);
    if (Transform* transform = GetTransformComponent())
        transform->SetWorldRotation(motion.targetRotation);
    // Tells the sender that the motion has been applied. A disabled mover returns earlier and
    // leaves the mark unset.
    motion.handled = 1;
}

void CharacterMover::OnTransformChanged(uint32_t flags)
{
    if (!controller)
        return;
    // Scale changes the capsule's size but is no reason to move it, so it is handled apart from
    // the position.
    if (flags & kTransformChangedScale)
        ApplyWorldSizeToController();
    if (flags & kTransformChangedPosition)
    {
        const Vector3 at = GetWorldCenter();
        // The mover's own write, told late: nothing changed for it.
        if (wroteCenter && at == writtenCenter)
            return;
        // The transform was moved from outside: the capsule is put there without a sweep, and the
        // falling speed built up at the old place is dropped.
        controller->SetPosition({double(at.x), double(at.y), double(at.z)});
        verticalSpeed = 0.0f;
    }
}

AABB CharacterMover::GetWorldBounds() const
{
    float r, h;
    ComputeWorldSize(r, h);
    AABB box;
    box.m_Center = GetWorldCenter();
    // Half the straight part plus one cap gives the vertical reach: a height of 1 and a radius of
    // 0.5 give 1. The entity's rotation is left out because the capsule stands upright in the
    // world.
    box.m_Extent = Vector3(r, h * 0.5f + r, r);
    return box;
}
