/*
 * Gives other modules a guarded way into the physics engine. Each engine-facing operation first
 * tests the physics object and its arguments, then forwards to a body, a collider, the manager or
 * the cooking code, and otherwise answers zero, null, false or an emptied output, or does nothing.
 * Engine objects leave as untyped handles that were layer object pointers when converted, and
 * ReleaseSdkObject relies on that to take any of them back. CollectColliders and
 * DescribeColliderPrimitive do more than forward: one walks an entity tree, the other turns a
 * collider into a world-space primitive.
 */
#include "physics/PhysicsModule.h"

#include "core/memory/Allocation.h"
#include "object/Entity.h"
#include "object/ManagerTable.h"
#include "physics/Collider.h"
#include "physics/MeshCollider.h"
#include "physics/PhysicsBody.h"
#include "physics/PhysicsContacts.h"
#include "physics/PhysicsManager.h"
#include "physics/PhysicsScriptCollision.h"
#include "physics/PrimitiveColliders.h"
#include "scene/transform/Transform.h"

#include "gfx/renderers/mesh/MeshHolder.h"
#include "physics/SceneQueries.h"
#include "platform/physics/PhysicsHeightField.h"

#include <algorithm>
#include <cmath>

// ---- the interface other modules call -------------------------------------------------------------
// Each operation answers its empty result while the engine does not run.

void PhysicsModule::SetBodyState(PhysicsBody* body, const BodyState& state)
{
    // The actor is tested here because the velocities below go straight to it, past the body.
    if (!GetSdkPhysics() || !body || !body->actor)
        return;
    body->SetPosition(state.position);
    body->SetRotation(state.rotation);
    body->actor->SetLinearVelocity(state.linearVelocity, true);
    body->actor->SetAngularVelocity(state.angularVelocity, true);
}

void PhysicsModule::GetBodyState(PhysicsBody* body, BodyState& out)
{
    // The reset comes before the tests, so a caller without a running engine or an actor reads a
    // default state and not its own old values.
    out = BodyState();
    if (!GetSdkPhysics() || !body || !body->actor)
        return;
    const PhysicsPose pose = body->actor->GetGlobalPose();
    out.position = pose.p;
    out.rotation = pose.q;
    out.linearVelocity = body->actor->GetLinearVelocity();
    out.angularVelocity = body->actor->GetAngularVelocity();
}

Vector3& PhysicsModule::GetBodyVelocity(Vector3& out, PhysicsBody* body)
{
    // Writes the caller's storage and returns that same reference; a body without an actor reads
    // as zero velocity.
    out = GetSdkPhysics() && body && body->actor ? body->actor->GetLinearVelocity() : Vector3::Zero;
    return out;
}

Vector3& PhysicsModule::GetGravity(Vector3& out)
{
    const PhysicsManager* manager = GetPhysicsManager();
    out = GetSdkPhysics() && manager ? manager->GetGravity() : Vector3::Zero;
    return out;
}

bool PhysicsModule::IsBodyKinematic(PhysicsBody* body)
{
    // Needs no actor test of its own, since it asks the body and not the actor.
    return GetSdkPhysics() && body && body->IsKinematic();
}

void PhysicsModule::SetCapsuleValue(CapsuleCollider* capsule, float value)
{
    // The value is the capsule's radius; height and direction stay as they are.
    if (GetSdkPhysics() && capsule)
        capsule->SetRadius(value);
}

ScriptObject* PhysicsModule::BuildScriptCollision(uintptr_t record)
{
    // The record is described for the receiver at the moment of delivery.
    if (!GetSdkPhysics() || !record)
        return nullptr;
    // The integer is the address of a CollisionRecord, which must still be alive during this call.
    return MakeScriptCollision(*reinterpret_cast<const CollisionRecord*>(record));
}

void* PhysicsModule::CookMesh(Mesh* mesh, bool convex, bool inflate, const Matrix4x4& transform, int32_t scaleClass,
                              float skinWidth)
{
    if (!GetSdkPhysics() || !mesh)
        return nullptr;
    // The result passes through PhysicsLayerObject* before it becomes void*. ReleaseSdkObject
    // casts the void* back to exactly that type, so converting straight from a derived pointer
    // could give it a wrong address.
    PhysicsLayerObject* made = CookMeshForCollider(*mesh, convex, inflate, transform, scaleClass, skinWidth);
    return made;
}

void* PhysicsModule::CreateHeightField(const PhysicsHeightFieldDesc& desc)
{
    PhysicsSdk* sdk = GetSdkPhysics();
    if (!sdk)
        return nullptr;
    PhysicsLayerObject* made = CreatePhysicsHeightField(*sdk, desc);
    return made;
}

void PhysicsModule::ModifyHeightField(void* field, int32_t startColumn, int32_t startRow,
                                      const PhysicsHeightFieldDesc& desc, bool shrinkBounds)
{
    // Negative starts are refused here because the casts below would turn them into huge unsigned
    // indices.
    if (!GetSdkPhysics() || !field || startColumn < 0 || startRow < 0)
        return;
    // The handle is untyped, so the dynamic cast checks its kind: a mesh handle passed by mistake
    // changes nothing. ModifySamples takes the row first, the reverse of this method's parameter
    // order.
    auto* heightField = dynamic_cast<PhysicsHeightField*>(static_cast<PhysicsLayerObject*>(field));
    if (heightField)
        heightField->ModifySamples(uint32_t(startRow), uint32_t(startColumn), desc, shrinkBounds);
}

void PhysicsModule::ReleaseSdkObject(void* object)
{
    // Every handle of this interface is a layer object, whatever its kind.
    if (GetSdkPhysics() && object)
        static_cast<PhysicsLayerObject*>(object)->Release();
}

void PhysicsModule::FreeBlock(void* pointer)
{
    // Has no engine test, so blocks can still be handed back after the engine has stopped. The
    // block must have come from the Default category.
    FreeTagged(pointer, MemoryCategory::Default);
}

void* PhysicsModule::CreateMeshFromCookedData(bool triangleMesh, const void* data, uint32_t size)
{
    if (!GetSdkPhysics() || !data || size == 0)
        return nullptr;
    // The baked-data call returns void*, so the pointer is first cast to PhysicsMesh* and only
    // then converted to the layer base that ReleaseSdkObject expects.
    auto* mesh = static_cast<PhysicsMesh*>(
        CreateMeshFromBakedData(triangleMesh ? kPhysicsMeshTriangle : kPhysicsMeshConvex, data, size));
    PhysicsLayerObject* made = mesh;
    return made;
}

namespace
{

// Hands each collider of the overlap to the caller's function.
class FunctionOverlapCallback final : public OverlapCallback
{
public:
    FunctionOverlapCallback(void (*function)(Collider*, void*), void* userData)
        : m_Function(function), m_UserData(userData)
    {
    }
    void OnCollider(Collider* collider) override { m_Function(collider, m_UserData); }

private:
    void (*m_Function)(Collider*, void*);
    void* m_UserData;
};

} // namespace

void PhysicsModule::OverlapBoxCallback(const Vector3& centre, const Vector3& halfExtents, const Quaternion& rotation,
                                       uint32_t layerMask, int32_t triggerMode, void (*callback)(Collider*, void*),
                                       void* userData)
{
    PhysicsManager* manager = GetPhysicsManager();
    if (!GetSdkPhysics() || !manager || !callback)
        return;
    // The adapter lives on this stack frame, so it is valid for the length of the query and must
    // not be kept beyond it.
    FunctionOverlapCallback adapter(callback, userData);
    manager->OverlapBoxWithCallback(centre, halfExtents, rotation, layerMask, QueryTriggerMode(triggerMode), adapter);
}

void PhysicsModule::CookConvexMesh(Mesh* mesh, bool convex, bool inflate, bool keepTriangles,
                                   DynamicArray<uint8_t>& out)
{
    if (!GetSdkPhysics() || !GetSdkCooking() || !mesh)
    {
        // Emptying the output lets the caller recognise failure by its size, even when the array
        // held bytes from an earlier cook.
        out.ResizeUninitialized(0);
        return;
    }
    CookMeshToBytes(*mesh, convex, inflate, keepTriangles, out);
}

int32_t PhysicsModule::GetMeshHolderMesh(Component* component)
{
    // A null component or one of another type gives a null holder, and so the answer 0.
    auto* holder = dynamic_cast<MeshHolder*>(component);
    return GetSdkPhysics() && holder ? holder->GetMeshRef() : 0;
}

int32_t PhysicsModule::GetMeshColliderMesh(Collider* collider)
{
    auto* meshCollider = dynamic_cast<MeshCollider*>(collider);
    return GetSdkPhysics() && meshCollider ? meshCollider->GetMesh() : 0;
}

namespace
{

// Goes depth first: an entity's own colliders come before those of its children. Disabled
// colliders are gathered too; CollectColliders sorts them out afterwards.
void CollectCollidersUnder(Transform& transform, bool includeInactive, DynamicArray<Collider*>& out)
{
    Entity* entity = transform.GetEntity();
    // Returning here cuts off the whole subtree, not just this entity.
    if (!entity || (!includeInactive && !entity->IsEffectivelyActive()))
        return;
    for (uint32_t i = 0; i < entity->GetComponentCount(); ++i)
        if (Collider* collider = dynamic_cast<Collider*>(entity->GetComponentAtIndex(i)))
            out.PushBack(collider);
    for (int32_t i = 0; i < transform.GetChildCount(); ++i)
        if (Transform* child = transform.GetChildTransform(i))
            CollectCollidersUnder(*child, includeInactive, out);
}

} // namespace

void PhysicsModule::CollectColliders(Entity* entity, bool includeInactive, bool includeDisabled,
                                     DynamicArray<Collider*>& out)
{
    if (!GetSdkPhysics() || !entity)
        return;
    // Results are appended. Remembering the old size keeps the filter below away from entries the
    // caller already had.
    const uint32_t first = out.size();
    if (auto* transform = static_cast<Transform*>(entity->GetTransform()))
        CollectCollidersUnder(*transform, includeInactive, out);
    if (includeDisabled)
        return;
    for (uint32_t i = first; i < out.size();)
    {
        if (out[i]->IsEnabled())
        {
            ++i;
            continue;
        }
        // Removes by moving the last entry into the gap, so order is not kept. With A, B, C, D and
        // B disabled, D moves to B's place and the size drops to 3; i stays put so that D is
        // tested as well.
        out[i] = out[out.size() - 1];
        out.ResizeUninitialized(out.size() - 1);
    }
}

// Tries the collider kinds in turn and fills position, rotation and full size for the first that
// fits. An unknown kind, or a mesh collider without a mesh, answers false although the collider
// field has been written by then, so the output counts only on true.
bool PhysicsModule::DescribeColliderPrimitive(SceneObject* object, ColliderPrimitive& out)
{
    auto* collider = dynamic_cast<Collider*>(object);
    if (!GetSdkPhysics() || !collider || !collider->GetEntity())
        return false;
    const auto* transform = static_cast<const Transform*>(collider->GetEntity()->GetTransform());
    if (!transform)
        return false;
    const float k = kColliderPrimitiveSizeFactor;
    const Vector3 unit(1.0f, 1.0f, 1.0f);
    out.collider = collider;
    out.mesh = nullptr;
    if (auto* meshCollider = dynamic_cast<MeshCollider*>(collider))
    {
        Mesh* mesh = meshCollider->ResolveMesh();
        if (!mesh)
            return false;
        const Matrix3x3 scale = transform->GetWorldScaleMatrix();
        out.kind = kColliderPrimitiveMesh;
        transform->GetWorldPose(out.position, out.rotation);
        // For a mesh the size is the diagonal of the world scale matrix, a factor for the mesh and
        // not a length as in the other kinds.
        out.size = Vector3(scale.Get(0, 0), scale.Get(1, 1), scale.Get(2, 2));
        out.mesh = mesh;
        return true;
    }
    if (auto* box = dynamic_cast<BoxCollider*>(collider))
    {
        out.kind = kColliderPrimitiveBox;
        out.position = box->GetWorldCenter();
        out.rotation = transform->GetWorldRotation();
        out.size = box->ComputeWorldHalfExtents(unit) * k;
        return true;
    }
    if (auto* sphere = dynamic_cast<SphereCollider*>(collider))
    {
        const Vector3 scale = Abs(transform->GetApproxWorldScale());
        const float largest = std::max(scale.x, std::max(scale.y, scale.z));
        // A sphere stays round under uneven scale by taking the largest axis. Radius 0.5 under
        // scale (1, -3, 2) gives 2 * 0.5 * 3 = 3 on each side.
        const float size = k * std::fabs(sphere->GetRadius()) * largest;
        out.kind = kColliderPrimitiveSphere;
        out.position = sphere->GetWorldCenter();
        out.rotation = transform->GetWorldRotation();
        out.size = Vector3(size, size, size);
        return true;
    }
    if (auto* capsule = dynamic_cast<CapsuleCollider*>(collider))
    {
        static const Vector3 kAxes[3] = {{1.0f, 0.0f, 0.0f}, {0.0f, 1.0f, 0.0f}, {0.0f, 0.0f, 1.0f}};
        const int32_t axis = capsule->GetDirection();
        Quaternion turn = Quaternion::Identity();
        // Direction 1 already stands along the primitive's up axis and needs no turn; 0 and 2 are
        // the x and z axes. The test also keeps other values from indexing past the table.
        if (axis == 0 || axis == 2)
            turn = FromToRotation(kColliderPrimitiveCapsuleUp, kAxes[axis]);
        float radius = 0.0f, length = 0.0f;
        capsule->ComputeWorldRadiusAndLength(unit, radius, length);
        out.kind = kColliderPrimitiveCapsule;
        out.position = capsule->GetWorldCenter();
        // The turn is the right-hand factor, so it acts in the collider's own space before the
        // world rotation.
        out.rotation = transform->GetWorldRotation() * turn;
        // The height adds one radius of cap at each end: radius 0.5 and length 1 give (1, 2, 1).
        out.size = Vector3(k * radius, length + k * radius, k * radius);
        return true;
    }
    return false;
}
