/*
 * Holds the collider and character mover entry points that need more than a forwarded value, while
 * the rest come from expanding the binding list. PhysicsSelf turns the wrapper into the native
 * object at the start of a call. Materials and meshes are stored on colliders as instance ids, so
 * the code here converts between ids, objects and wrappers.
 */
#include "bindings/ColliderBindings.h"

#include "physics/PhysicsBody.h"

namespace
{

// Gives null both for an id without an object and for an object of another type, so the cast is
// made only after the type check.
SurfaceMaterial* ResolveMaterial(InstanceId id)
{
    SceneObject* object = ObjectRef::Get(id);
    return object && object->IsDerivedFrom(SurfaceMaterial::GetClassTypeInfo())
               ? static_cast<SurfaceMaterial*>(object)
               : nullptr;
}

} // namespace

GANNET_COLLIDER_SCRIPT_BINDINGS(GANNET_PB_DEFINE)

ScriptObject* Collider_GetAttachedBody(ScriptObject* self)
{
    return ScriptObjectResult(PhysicsSelf<Collider>(self)->GetAttachedBody());
}

void Collider_SetMaterial(ScriptObject* self, ScriptObject* material)
{
    Collider* collider = PhysicsSelf<Collider>(self);
    collider->SetMaterial(GetArgumentInstanceId(material));
}

// Gives the collider a material of its own. When the instance returned is the one already set, the
// collider is left untouched.
ScriptObject* Collider_GetMaterialInstance(ScriptObject* self)
{
    SurfaceMaterial* shared = ResolveMaterial(PhysicsSelf<Collider>(self)->GetMaterial());
    // Loading the shared material may have run code that destroyed the collider.
    SurfaceMaterial* own = SurfaceMaterial::GetOrCreateInstance(shared, PhysicsSelf<Collider>(self));
    if (own != shared)
        PhysicsSelf<Collider>(self)->SetMaterial(own ? own->GetInstanceId() : 0);
    return ScriptObjectResult(own);
}

void Collider_NearestPointOnBounds(ScriptObject* self, const Vector3* point, Vector3* out)
{
    // The query also reports a squared distance, which scripts do not receive.
    Vector3 nearest;
    float squaredDistance = 0.0f;
    PhysicsSelf<Collider>(self)->NearestPointOnBounds(*point, nearest, squaredDistance);
    *out = nearest;
}

uint8_t Collider_Raycast(ScriptObject* self, const Ray* ray, ScriptQueryHit* hit, float maxDistance)
{
    // Cleared before the query, so a miss leaves no collider from an earlier hit. The other fields
    // are written only on a hit.
    StoreScriptReference(&hit->collider, nullptr);
    Collider* collider = PhysicsSelf<Collider>(self);
    PhysicsRaycastHit engineHit;
    if (!collider->Raycast(ray->m_Origin, ray->m_Direction, maxDistance, engineHit))
        return 0;
    hit->point = engineHit.position;
    hit->normal = engineHit.normal;
    // The all-ones index means no face and becomes -1; face 7 stays 7.
    hit->faceIndex = engineHit.faceIndex == 0xFFFFFFFFu ? -1 : int32_t(engineHit.faceIndex);
    hit->distance = engineHit.distance;
    hit->barycentricU = engineHit.u;
    hit->barycentricV = engineHit.v;
    StoreScriptReference(&hit->collider, GetOrCreateScriptObject(collider));
    return 1;
}

ScriptObject* MeshCollider_GetMesh(ScriptObject* self)
{
    return ScriptObjectResultById(PhysicsSelf<MeshCollider>(self)->GetMesh());
}

void MeshCollider_SetMesh(ScriptObject* self, ScriptObject* mesh)
{
    MeshCollider* collider = PhysicsSelf<MeshCollider>(self);
    collider->SetMesh(GetArgumentInstanceId(mesh));
}

uint8_t MeshCollider_GetConvex(ScriptObject* self)
{
    return ScriptBoolResult(PhysicsSelf<MeshCollider>(self)->IsConvex());
}

int32_t CharacterMover_GetCollisionFlags(ScriptObject* self)
{
    return int32_t(PhysicsSelf<CharacterMover>(self)->GetCollisionFlags());
}

uint8_t CharacterMover_MoveWithGravity(ScriptObject* self, const Vector3* speed)
{
    return ScriptBoolResult(PhysicsSelf<CharacterMover>(self)->MoveWithGravity(*speed));
}

int32_t CharacterMover_Move(ScriptObject* self, const Vector3* motion)
{
    return int32_t(PhysicsSelf<CharacterMover>(self)->Move(*motion));
}
