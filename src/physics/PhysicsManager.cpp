/*
 * Holds the project-wide physics settings and passes changes on to the engine's scene, the shared
 * material and the cloth module. Nearly every setter does nothing when the engine isn't running.
 * Settings read from a file pass through ApplyReadSettings for checking, and WakeAfterLoad then
 * hands gravity, bounce threshold and material to the engine. The manager also owns the heads of
 * the body and warning lists and the receiver of the scene's reports, so AboutToDestroy has to
 * take all of these apart before its memory goes.
 */
#include "physics/PhysicsManager.h"

#include "app/ModuleInterfaces.h"
#include "core/log/LogMessage.h"
#include "core/memory/Allocation.h"
#include "core/text/TextUtilities.h"
#include "object/LayerCollisionMatrix.h"
#include "object/ManagerTable.h"
#include "object/MessageRegistry.h"
#include "physics/Collider.h"
#include "physics/PhysicsBody.h"
#include "physics/PhysicsModule.h"
#include "physics/SurfaceMaterial.h"
#include "scene/transform/Transform.h"
#include "object/types/TypeRegistry.h"

GANNET_DEFINE_TRANSFER_ENTRIES(PhysicsManager)

namespace
{

// Temporary handle arrays smaller than this stay on the stack.
constexpr uint32_t kStackHandleBytes = 2000;

// A buffer of handles: on the stack when small, else from the temporary category.
template <class T> class HandleBuffer
{
public:
    // The limit is in bytes and excludes its own value. With 8-byte pointers, 249 handles need
    // 1992 bytes and stay local, while 250 need exactly 2000 and are allocated.
    explicit HandleBuffer(uint32_t count)
    {
        const uint32_t bytes = count * uint32_t(sizeof(T*));
        if (bytes < kStackHandleBytes)
            m_Items = reinterpret_cast<T**>(m_Local);
        else
        {
            m_Items = static_cast<T**>(
                AllocateTaggedWithFlags(bytes, 16, MemoryCategory::Temporary, 0, __FILE__, __LINE__));
            m_Owned = true;
        }
    }
    ~HandleBuffer()
    {
        if (m_Owned)
            FreeTagged(m_Items, MemoryCategory::Temporary);
    }
    // Copying is ruled out because a copy would free the same allocation twice, or point into the
    // other object's local bytes.
    HandleBuffer(const HandleBuffer&) = delete;
    HandleBuffer& operator=(const HandleBuffer&) = delete;
    // May be null when the allocation failed, so callers test it before use.
    T** Get() const { return m_Items; }

private:
    alignas(16) unsigned char m_Local[kStackHandleBytes];
    T** m_Items = nullptr;
    bool m_Owned = false;
};

void LogLayerOutOfRange(int32_t a, int32_t b)
{
    LogMessage(FormatString("Layer numbers must lie in 0..31 (given %d and %d).", a, b).c_str(), 0, __FILE__,
               kLayerPairOutOfRangeLine, 1);
}

void UnlinkAll(ListNode& head)
{
    // Each Unlink moves head.next on to the following node, so the loop always takes the first
    // one. It ends when the circle holds only the head, or at once for a head that was never
    // linked.
    while (head.next && head.next != &head)
        head.next->Unlink();
}

} // namespace

int32_t ClampSolverIterationCount(int32_t value)
{
    // Keeps the count within 1 to 255: 0 and -5 become 1, 255 stays, and 256 or 300 become 255.
    return value <= 0 ? 1 : value >= 256 ? 255 : value;
}

PhysicsManager::PhysicsManager(MemoryCategory category, int32_t creationMode)
    : GlobalManager(category, creationMode), gravity(0.0f, kDefaultGravityY, 0.0f),
      bounceThreshold(kDefaultBounceThreshold), sleepThreshold(kDefaultSleepThreshold),
      defaultContactOffset(kDefaultContactOffset), solverIterationCount(kDefaultSolverIterationCount),
      solverVelocityIterationCount(kDefaultSolverVelocityIterationCount), layerCollisionMasks(category),
      stayPairRemovals(kPhysicsCategory), otherPairRemovals(kPhysicsCategory), colliderClassIndices(category)
{
    // The list heads and the layer matrix are set up before the engine check, so they are usable
    // even when the engine didn't start.
    interpolatedBodies.InitHead();
    for (ListNode& list : bodiesByDepth)
        list.InitHead();
    deferredWarnings.InitHead();
    // The receiver must know its manager before it is installed, since it drops all reports while
    // the pointer is null.
    eventReceiver.manager = this;
    ResetLayerMatrix();
    if (!GetSdkPhysics())
        return;
    ApplyDefaultMaterial();
    InstallSimulationEventReceiver(this);
    if (TypeRegistry* registry = GetTypeRegistry())
    {
        // The collider classes are gathered once here; SetTransformMessagesEnabled switches the
        // handler bit for each of them.
        DynamicArray<TypeInfo*> classes(MemoryCategory::Temporary);
        registry->GetDerivedClasses(Collider::GetClassTypeInfo(), classes, true);
        for (TypeInfo* type : classes)
            colliderClassIndices.PushBack(type->classIndex);
    }
    writeBackEnabled = true;
}

PhysicsManager::~PhysicsManager() = default;

void PhysicsManager::ResetLayerMatrix()
{
    ResetLayerCollisionMatrix(layerCollisionMasks);
}

void PhysicsManager::RepairLayerMatrix()
{
    RepairLayerCollisionMatrix(layerCollisionMasks, "physics", __FILE__, kLayerMatrixCountLine, this,
                               GetInstanceId());
}

void PhysicsManager::ApplyReadSettings(bool sleepRead, float sleep, bool contactOffsetRead, float contactOffset,
                                       bool iterationsRead, int32_t iterations, bool velocityIterationsRead,
                                       int32_t velocityIterations)
{
    if (!GetSdkPhysics())
        return;
    // A value is taken over only if its flag says it was read; a setting missing from the file
    // keeps what it had.
    if (sleepRead)
        sleepThreshold = sleep;
    if (contactOffsetRead)
    {
        // A NaN fails this test too, and is refused along with zero and negative values.
        if (contactOffset > 0.0f)
            defaultContactOffset = contactOffset;
        else
            LogMessage("The physics settings hold a default contact offset of 0 or less; the value is dropped.", 0,
                       __FILE__, kContactOffsetRefusedLine, 1, this, GetInstanceId());
    }
    if (iterationsRead)
        solverIterationCount = ClampSolverIterationCount(iterations);
    if (velocityIterationsRead)
        solverVelocityIterationCount = ClampSolverIterationCount(velocityIterations);
}

void PhysicsManager::AboutToDestroy()
{
    // The nodes belong to others and outlive the manager, so they are detached while the heads
    // still exist. Otherwise their neighbours' pointers would lead into freed memory.
    UnlinkAll(interpolatedBodies);
    for (ListNode& list : bodiesByDepth)
        UnlinkAll(list);
    UnlinkAll(deferredWarnings);
    if (PhysicsScene* scene = GetSdkScene())
        scene->SetSimulationEventCallback(nullptr);
    UnregisterManager(this);
    Super::AboutToDestroy();
}

void PhysicsManager::WakeAfterLoad(int32_t mode)
{
    Super::WakeAfterLoad(mode);
    if (!GetSdkPhysics())
        return;
    if (PhysicsScene* scene = GetSdkScene())
    {
        // Writes to the scene directly, because SetGravity and SetBounceThreshold return early
        // when the value equals the field, and after loading it does.
        scene->SetGravity(gravity);
        scene->SetBounceThresholdVelocity(bounceThreshold);
    }
    if (GetPhysicsManager())
        ApplyDefaultMaterial();
}

void PhysicsManager::Reset()
{
    Super::Reset();
    if (!GetSdkPhysics())
        return;
    // Only the fields change at this point; WakeAfterLoad is where gravity and bounce threshold
    // reach the scene.
    gravity = Vector3(0.0f, kDefaultGravityY, 0.0f);
    bounceThreshold = kDefaultBounceThreshold;
    ResetLayerMatrix();
    solverIterationCount = kDefaultSolverIterationCount;
    solverVelocityIterationCount = kDefaultSolverVelocityIterationCount;
    ClearTriggerPairs();
}

void PhysicsManager::ApplyDefaultMaterial()
{
    SceneObject* object = defaultMaterial ? ObjectRef::Get(defaultMaterial) : nullptr;
    // An id that finds nothing, or an object of another type, counts as no material named, and the
    // built-in values below are used.
    defaultMaterialObject = object && object->IsDerivedFrom(SurfaceMaterial::GetClassTypeInfo())
                                ? static_cast<SurfaceMaterial*>(object)
                                : nullptr;
    // The shared material is changed in place, never replaced, so shapes that use it need no
    // update.
    PhysicsMaterial* shared = GetDefaultSdkMaterial();
    if (!shared)
        return;
    if (defaultMaterialObject)
        defaultMaterialObject->CopyToSdkMaterial(*shared);
    else
    {
        shared->SetStaticFriction(kUnnamedMaterialFriction);
        shared->SetDynamicFriction(kUnnamedMaterialFriction);
        shared->SetRestitution(0.0f);
        shared->SetFrictionCombineMode(kPhysicsCombineAverage);
        shared->SetRestitutionCombineMode(kPhysicsCombineAverage);
    }
}

void PhysicsManager::SetGravity(const Vector3& value)
{
    // The exact comparison spares every body a needless wake when the same gravity is set again.
    if (value.x == gravity.x && value.y == gravity.y && value.z == gravity.z)
        return;
    gravity = value;
    if (PhysicsScene* scene = GetSdkScene())
        scene->SetGravity(value);
    for (ListNode& list : bodiesByDepth)
    {
        // Sleeping bodies don't respond to a new gravity by themselves, so each dynamic one is
        // woken. The null test on node covers a head that was never initialised.
        for (ListNode* node = list.next; node && node != &list; node = node->next)
        {
            PhysicsBody* body = static_cast<BodyListNode*>(node)->body;
            if (body && body->actor && body->actor->IsDynamic())
                body->actor->WakeUp();
        }
    }
    if (ClothModuleInterface* cloth = GetClothModule())
        cloth->SetGravity(value);
}

void PhysicsManager::SetBounceThreshold(float value)
{
    // A repeated value is ignored and never reaches the scene.
    if (!GetSdkPhysics() || value == bounceThreshold)
        return;
    bounceThreshold = value;
    if (PhysicsScene* scene = GetSdkScene())
        scene->SetBounceThresholdVelocity(value);
}

void PhysicsManager::SetSleepThreshold(float value)
{
    if (GetSdkPhysics())
        sleepThreshold = value;
}

void PhysicsManager::SetDefaultContactOffset(float value)
{
    if (!GetSdkPhysics())
        return;
    // Zero is refused as well as negative values, and the old offset stays in force.
    if (value <= 0.0f)
    {
        LogMessage("The default contact offset must be greater than 0.", 0, __FILE__, kContactOffsetRefusedLine, 1,
                   this, GetInstanceId());
        return;
    }
    defaultContactOffset = value;
}

void PhysicsManager::SetSolverIterationCount(int32_t value)
{
    if (GetSdkPhysics())
        solverIterationCount = ClampSolverIterationCount(value);
}

void PhysicsManager::SetSolverVelocityIterationCount(int32_t value)
{
    if (GetSdkPhysics())
        solverVelocityIterationCount = ClampSolverIterationCount(value);
}

bool PhysicsManager::IsLayerPairIgnored(int32_t a, int32_t b) const
{
    if (!IsLayerIndex(a) || !IsLayerIndex(b))
    {
        LogLayerOutOfRange(a, b);
        // A layer outside the range is reported as not ignored, which agrees with the filter,
        // where layers past 31 collide with everything.
        return false;
    }
    return !LayersCollide(uint32_t(a), uint32_t(b));
}

void PhysicsManager::SetLayerPairIgnored(int32_t a, int32_t b, bool ignore)
{
    if (!IsLayerIndex(a) || !IsLayerIndex(b))
    {
        LogLayerOutOfRange(a, b);
        return;
    }
    // Nothing to do if the pair already has the wanted state; this avoids the walk over all shapes
    // below.
    if (!LayersCollide(uint32_t(a), uint32_t(b)) == ignore)
        return;
    // The matrix must change before the records are set again, because the filter reads it when
    // the pairs are judged anew.
    SetLayerPairCollides(layerCollisionMasks, uint32_t(a), uint32_t(b), !ignore);

    // Setting a shape's record again makes the engine filter its pairs anew.
    PhysicsScene* scene = GetSdkScene();
    if (!scene)
        return;
    const uint32_t actorCount = scene->GetActorCount(kPhysicsActorDynamic);
    if (actorCount == 0)
        return;
    HandleBuffer<PhysicsActor> actors(actorCount);
    // If no buffer can be had the matrix keeps its new value, but existing pairs aren't filtered
    // again from here.
    if (!actors.Get())
        return;
    scene->GetActors(kPhysicsActorDynamic, actors.Get(), actorCount);
    for (uint32_t i = 0; i < actorCount; ++i)
    {
        PhysicsActor* actor = actors.Get()[i];
        const uint32_t shapeCount = actor->GetShapeCount();
        if (shapeCount == 0)
            continue;
        HandleBuffer<PhysicsShape> shapes(shapeCount);
        if (!shapes.Get())
            continue;
        actor->GetShapes(shapes.Get(), shapeCount);
        for (uint32_t s = 0; s < shapeCount; ++s)
        {
            PhysicsShape* shape = shapes.Get()[s];
            const PhysicsFilterData data = shape->GetSimulationFilterData();
            const uint32_t layer = data.word0 & 0xFFu;
            // The record is written back unchanged, as the write itself is what counts. Shapes on
            // other layers are skipped, because their pairs can't be affected.
            if (layer == uint32_t(a) || layer == uint32_t(b))
                shape->SetSimulationFilterData(data);
        }
    }
}

void PhysicsManager::SetTransformMessagesEnabled(bool enabled)
{
    MessageRegistry& registry = GetMessageRegistry();
    // Without the engine the list of classes is empty, so only the flag below changes.
    for (int32_t classIndex : colliderClassIndices)
        registry.SetHandlerBit(classIndex, kTransformChangedMessage.id, enabled);
    transformMessagesEnabled = enabled;
}

void PhysicsManager::QueueDeferredWarning(DeferredWarning& warning)
{
    // Inserting before the head of a circular list puts the warning last, so a walk from the head
    // meets the warnings in the order they were queued. The node itself is linked, not a copy, and
    // must stay alive until it is unlinked.
    ListNode::InsertBefore(&deferredWarnings, &warning);
}
