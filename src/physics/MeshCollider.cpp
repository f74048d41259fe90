/*
 * Turns a mesh asset into a physics shape, either a convex hull or a triangle mesh. Geometry comes
 * from one of two sources: the collision mesh the Mesh holds and shares, or a private copy cooked
 * here through a growable memory stream, which the collider must release. CreateShape tears down
 * the old shape, gets geometry from BuildMeshGeometry and attaches it. The setters and load hooks
 * compare current settings with those recorded at the last build, so that costly cooking is
 * repeated only when needed. Cooking parameters belong to one cooking object used by every cook
 * here, so they are swapped in and restored around each.
 */
#include "physics/MeshCollider.h"

#include "core/log/LogMessage.h"
#include "core/memory/Allocation.h"
#include "gfx/renderers/mesh/MeshHolder.h"
#include "object/Entity.h"
#include "object/MessageRegistry.h"
#include "object/types/SceneObject.h"
#include "physics/MeshTriangles.h"
#include "physics/PhysicsBody.h"
#include "physics/PhysicsModule.h"
#include "scene/transform/Transform.h"

#include <cmath>
#include <cstdio>
#include <cstring>

GANNET_DEFINE_TRANSFER_ENTRIES(MeshCollider)

namespace
{

// A message longer than 511 characters is cut short by snprintf, never overrun. The string
// returned by DescribeMeshForMessage lives until the call ends, so its c_str() is valid here.
void LogNamingMesh(const char* before, const Mesh& mesh, const char* after, int line, const SceneObject* context)
{
    char text[512];
    std::snprintf(text, sizeof(text), "%s%s%s", before, DescribeMeshForMessage(&mesh).c_str(), after);
    LogMessage(text, 0, __FILE__, line, 1, context, context ? context->GetInstanceId() : 0);
}

const char* const kTriangleBodyWarning =
    "A mesh collider of triangles on a moving body is not supported: make the body kinematic or the collider "
    "convex. The collider takes no part in physics.";
const char* const kTriangleTriggerWarning =
    "A mesh collider of triangles cannot be a trigger: make it convex. The collider takes no part in physics.";

void HandleMeshAboutToChange(SceneObject* component, int32_t, MessageData*)
{
    static_cast<MeshCollider*>(component)->OnMeshAboutToChange();
}

void HandleMeshChanged(SceneObject* component, int32_t, MessageData*)
{
    static_cast<MeshCollider*>(component)->MarkMeshDirty();
}

// The comparison is negated so that NaN, which fails every comparison, also ends up at the
// minimum.
float ClampSkinWidth(float value)
{
    if (!(value >= kMeshSkinWidthMinimum))
        return kMeshSkinWidthMinimum;
    return value > kMeshSkinWidthMaximum ? kMeshSkinWidthMaximum : value;
}

// Tells whether a plain scale per axis fails to describe the matrix. A diagonal of (2, 1, 1) with
// zeros elsewhere gives false; (2, 1, -1) gives true because of the negative entry, as does an
// off-diagonal entry larger than the tolerance. Without the non-uniform flag the matrix isn't
// looked at.
bool IsSkewedOrMirrored(uint32_t scaleClass, const Matrix3x3& m)
{
    if (!(scaleClass & kScaleNonUniform))
        return false;
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c)
        {
            const float v = m.Get(r, c);
            if (r == c ? v < 0.0f : std::fabs(v) > kDefaultContactOffset)
                return true;
        }
    return false;
}

Matrix4x4 ToRotationScale(const Matrix3x3& m)
{
    Matrix4x4 out;
    out.SetIdentity();
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c)
            out.Get(r, c) = m.Get(r, c);
    return out;
}

} // namespace

// ---- cooking stream -----------------------------------------------------------------------------------

CookingStream::CookingStream(void* callerBuffer, uint32_t size)
    : ownsBuffer(false), capacity(size), buffer(static_cast<uint8_t*>(callerBuffer))
{
}

CookingStream::CookingStream(uint32_t size) : ownsBuffer(true), capacity(size)
{
    // A size of zero allocates nothing; capacity then stays 0 and the first Write makes the
    // buffer.
    if (size)
        buffer = static_cast<uint8_t*>(AllocateTagged(size, kCookingStreamCategory, 16, __FILE__, __LINE__));
    if (!buffer)
        capacity = 0;
}

CookingStream::~CookingStream()
{
    // A buffer passed in by the caller is never freed here, only one the stream allocated.
    if (ownsBuffer && buffer)
        FreeTagged(buffer, kCookingStreamCategory);
}

// Returns count when all bytes were stored and 0 when none were; there are no partial writes. On
// failure the bytes already held stay intact.
uint32_t CookingStream::Write(const void* source, uint32_t count)
{
    if (count == 0)
        return 0;
    // The sum is taken in 64 bits so it can't wrap. The buffer also grows when the data would fill
    // it exactly.
    if (uint64_t(length) + count >= capacity)
    {
        // Growth is at least twice count, so one step always makes enough room for ordinary sizes:
        // a write of three quarters of kCookingStreamGrowth adds one and a half times that
        // constant.
        const uint32_t growth = count <= kCookingStreamGrowth / 2 ? kCookingStreamGrowth : 2 * count;
        const uint64_t wanted = uint64_t(capacity) + (growth > kCookingStreamGrowth ? growth : kCookingStreamGrowth);
        if (wanted > 0xFFFFFFFFull)
            return 0;
        auto* grown = static_cast<uint8_t*>(
            AllocateTaggedWithFlags(uint32_t(wanted), 16, kCookingStreamCategory, kAllocateNullOnFailure, __FILE__,
                                    __LINE__));
        if (!grown)
            return 0;
        if (length)
            std::memcpy(grown, buffer, length);
        // A caller's buffer is left behind with its old contents; from here on the stream owns its
        // storage.
        if (ownsBuffer && buffer)
            FreeTagged(buffer, kCookingStreamCategory);
        buffer = grown;
        ownsBuffer = true;
        capacity = uint32_t(wanted);
    }
    std::memcpy(buffer + length, source, count);
    length += count;
    return count;
}

// Reading has its own position, apart from the write length, so data just written can be read from
// the start without a rewind. Near the end it returns fewer bytes than asked for, and then 0.
uint32_t CookingStream::Read(void* destination, uint32_t count)
{
    const uint32_t left = length - position;
    const uint32_t n = count < left ? count : left;
    if (n)
        std::memcpy(destination, buffer + position, n);
    position += n;
    return n;
}

// ---- cooking ------------------------------------------------------------------------------------------

bool CookMeshIntoStream(Mesh& mesh, bool convex, bool inflate, const Matrix4x4& matrix, uint32_t scaleClass,
                        CookingStream& stream)
{
    PhysicsCooking* cooking = GetSdkCooking();
    if (!cooking)
        return false;
    DynamicArray<Vector3> vertices(MemoryCategory::Temporary);
    DynamicArray<uint16_t> indices(MemoryCategory::Temporary);
    DynamicArray<uint16_t> remap(MemoryCategory::Temporary);
    if (!GatherMeshTriangles(mesh, vertices, indices, remap))
        return false;
    // A scale class of 0 means the matrix is ignored, so callers passing 0 get the vertices as
    // stored in the mesh.
    if (scaleClass != 0)
        for (Vector3& v : vertices)
            v = matrix.MultiplyVector3(v);
    bool cooked = false;
    if (convex)
    {
        PhysicsConvexMeshDesc desc;
        desc.points = vertices.data();
        desc.pointCount = vertices.size();
        desc.pointStride = sizeof(Vector3);
        desc.flags = kPhysicsConvexComputeHull | (inflate ? kPhysicsConvexInflate : 0u);
        desc.vertexLimit = kPhysicsConvexVertexLimit;
        cooked = cooking->CookConvexMesh(desc, stream);
        if (!cooked)
        {
            LogNamingMesh("The convex hull of a mesh could not be cooked", mesh, ".", kMeshColliderCookingFailedLine,
                          &mesh);
        }
        return cooked;
    }
    PhysicsTriangleMeshDesc desc;
    desc.points = vertices.data();
    desc.pointCount = vertices.size();
    desc.pointStride = sizeof(Vector3);
    desc.triangles = indices.data();
    // Three indices make a triangle, and each is a 16-bit value, hence the stride of 6 bytes: 36
    // indices give 12 triangles.
    desc.triangleCount = indices.size() / 3;
    desc.triangleStride = 6;
    // Mirroring the vertices reverses the winding of each triangle, so the normals are flipped to
    // face outward again.
    desc.flags = kPhysicsMesh16BitIndices | ((scaleClass & kScaleMirrored) ? kPhysicsMeshFlipNormals : 0u);
    cooked = cooking->CookTriangleMesh(desc, stream);
    if (!cooked)
    {
        LogNamingMesh("The triangles of a mesh could not be cooked", mesh, ".", kMeshColliderCookingFailedLine, &mesh);
    }
    return cooked;
}

namespace
{

// Cooks with the parameters given, then puts the cooking's own back.
template <class F> bool CookWithParams(const PhysicsCookingParams& params, F&& cook)
{
    PhysicsCooking* cooking = GetSdkCooking();
    if (!cooking)
        return false;
    const PhysicsCookingParams saved = cooking->GetParams();
    cooking->SetParams(params);
    const bool done = cook();
    // Put back whether or not the cook succeeded, so that one collider's skin width doesn't leak
    // into later cooks.
    cooking->SetParams(saved);
    return done;
}

} // namespace

// Returns a mesh the caller must release, or null if the SDK is absent, or cooking or creation
// fails. The cooked bytes live only in the local stream: CookMeshIntoStream fills it and the SDK
// reads it back.
PhysicsMesh* CookMeshForCollider(Mesh& mesh, bool convex, bool inflate, const Matrix4x4& matrix,
                                 uint32_t scaleClass, float skinWidth)
{
    PhysicsCooking* cooking = GetSdkCooking();
    PhysicsSdk* sdk = GetSdkPhysics();
    if (!cooking || !sdk)
        return nullptr;
    CookingStream stream(0u);
    PhysicsCookingParams params = cooking->GetParams();
    params.skinWidth = skinWidth;
    PhysicsMesh* made = nullptr;
    CookWithParams(params,
                   [&]
                   {
                       if (!CookMeshIntoStream(mesh, convex, inflate, matrix, scaleClass, stream))
                           return false;
                       made = convex ? sdk->CreateConvexMesh(stream) : sdk->CreateTriangleMesh(stream);
                       return made != nullptr;
                   });
    return made;
}

// Leaves bytes empty on every failure, so an empty array is the only error signal. The mesh is
// cooked unscaled, with an identity matrix and scale class 0.
void CookMeshToBytes(Mesh& mesh, bool convex, bool inflate, bool keepTriangles, DynamicArray<uint8_t>& bytes)
{
    bytes.ResizeUninitialized(0);
    PhysicsCooking* cooking = GetSdkCooking();
    if (!cooking)
        return;
    CookingStream stream(0u);
    PhysicsCookingParams params = cooking->GetParams();
    params.meshPreprocessFlags = keepTriangles ? kPhysicsCookingKeepTriangles : 0u;
    Matrix4x4 identity;
    identity.SetIdentity();
    if (!CookWithParams(params, [&] { return CookMeshIntoStream(mesh, convex, inflate, identity, 0, stream); }))
        return;
    if (bytes.ResizeUninitialized(stream.GetLength()) && stream.GetLength())
        std::memcpy(bytes.data(), stream.GetData(), stream.GetLength());
}

// ---- the collider -------------------------------------------------------------------------------------

MeshCollider::MeshCollider(MemoryCategory category, int32_t creationMode) : Collider(category, creationMode)
{
    unsupportedWarning.context = this;
    unsupportedWarning.isWarning = 0;
    meshUsersLink.owner = this;
}

void MeshCollider::InitType()
{
    MessageRegistry& registry = GetMessageRegistry();
    // Both handlers cast the component to MeshCollider without a check, which holds because they
    // are registered for this class's type.
    registry.RegisterHandler(GetClassTypeInfo(), kMeshDestroyedMessage, &HandleMeshAboutToChange, nullptr);
    registry.RegisterHandler(GetClassTypeInfo(), kMeshChangedMessage, &HandleMeshChanged, nullptr);
}

// Gives null when the id resolves to nothing or to an object that isn't a Mesh, so callers must
// test the result.
Mesh* MeshCollider::ResolveMesh() const
{
    SceneObject* object = ObjectRef::Get(mesh);
    return object && object->IsDerivedFrom(Mesh::GetClassTypeInfo()) ? static_cast<Mesh*>(object) : nullptr;
}

const char* MeshCollider::GetMeshName() const
{
    const Mesh* m = ResolveMesh();
    return m ? m->GetName() : nullptr;
}

void MeshCollider::Reset()
{
    Super::Reset();
    Entity* entity = GetEntity();
    if (mesh == 0 && entity)
        if (auto* holder = entity->GetComponent<MeshHolder>())
        {
            const InstanceId held = holder->GetMeshRef();
            if (held != mesh)
            {
                mesh = held;
                if (WantsShape())
                    CreateShape(nullptr);
            }
        }
    convex = false;
    skinWidth = kDefaultContactOffset;
    // Set after any CreateShape above, which clears the flag. While it is set, SetMesh rebuilds
    // even for the id already built.
    meshDirty = true;
}

void MeshCollider::CheckConsistency()
{
    Super::CheckConsistency();
    skinWidth = ClampSkinWidth(skinWidth);
}

void MeshCollider::AboutToDestroy()
{
    // The links are members of this object, so they must leave their lists before it goes away, or
    // those lists would point into freed memory.
    meshUsersLink.Unlink();
    unsupportedWarning.Unlink();
    bodyLink.Unlink();
    Super::AboutToDestroy();
}

// Picks or cooks the geometry and returns it with the scale the shape must apply. On null,
// outScale may not have been written, so callers must not use it.
PhysicsMesh* MeshCollider::BuildMeshGeometry(Vector3& outScale)
{
    Mesh* source = ResolveMesh();
    Transform* transform = GetTransformComponent();
    if (!source || !transform || source->GetVertexCount() == 0 || source->GetPrimitiveCount() == 0)
        return nullptr;
    const uint32_t scaleClass = transform->GetWorldScaleClass();
    const Matrix3x3 scale = transform->GetWorldScaleMatrix();
    if (inflate)
        builtSkinWidth = skinWidth;
    PhysicsMesh* old = usesSharedMesh ? nullptr : privateMesh;
    PhysicsMesh* made = nullptr;
    // The shape can carry only one scale per axis, so skew and mirroring must be baked into the
    // vertices. Inflation depends on this collider's own skin width and so can't use the shared
    // mesh either. A scale of (2, 1, 1) without inflation can use the shared mesh; (2, 1, -1)
    // needs a private one.
    const bool privateCooking = inflate || IsSkewedOrMirrored(scaleClass, scale) ||
                                (source->GetCollisionUsage() & kMeshCollisionUsagePrivateCooking);
    if (privateCooking)
    {
        if (!source->IsReadable())
        {
            LogNamingMesh("The mesh collider needs its own cooked copy of a mesh whose data is not readable", *source,
                          "; mark the mesh readable.", kMeshColliderNotReadableLine, this);
            return nullptr;
        }
        usesSharedMesh = false;
        made = CookMeshForCollider(*source, convex, inflate, ToRotationScale(scale), scaleClass, skinWidth);
        // The scale is already in the cooked vertices; passing it on again would apply it twice.
        outScale = Vector3(1.0f, 1.0f, 1.0f);
        if (made)
            privateMesh = made;
    }
    else
    {
        made = static_cast<PhysicsMesh*>(convex ? source->GetConvexCollisionMesh() : source->GetTriangleCollisionMesh());
        if (made)
        {
            usesSharedMesh = true;
            privateMesh = nullptr;
        }
        outScale = Vector3(scale.Get(0, 0), scale.Get(1, 1), scale.Get(2, 2));
    }
    // Only a private mesh that has been replaced is released. If cooking failed, the old one stays
    // in privateMesh, which lets UpdateGeometry keep the existing shape.
    if (made && old && old != made)
        old->Release();
    return made;
}

void MeshCollider::CreateShape(PhysicsBody* excludedBody)
{
    DestroyShape();
    // Recorded before building, so they describe the last attempt, even one that produced no
    // geometry.
    builtInflate = inflate;
    builtMesh = mesh;
    Vector3 scale;
    PhysicsMesh* built = BuildMeshGeometry(scale);
    if (!built)
        return;
    if (Mesh* source = ResolveMesh())
    {
        meshUsersLink.Unlink();
        source->AddUser(meshUsersLink);
    }
    unsupportedWarning.Unlink();
    ColliderGeometry geometry;
    geometry.mesh = built;
    geometry.meshScale = scale;
    if (convex)
        geometry.type = PhysicsGeometryType::ConvexMesh;
    else
    {
        geometry.type = PhysicsGeometryType::TriangleMesh;
        PhysicsBody* body = FindAttachedBody(excludedBody);
        const char* refusal = nullptr;
        if (body)
        {
            // Linked even if the collider is refused below: RecreateShape takes this link as its
            // cue to try again when there is no shape.
            body->LinkCollider(bodyLink);
            if (!body->IsKinematic())
                refusal = kTriangleBodyWarning;
        }
        // The body refusal takes precedence, so at most one warning is queued.
        if (!refusal && isTrigger)
            refusal = kTriangleTriggerWarning;
        if (refusal)
        {
            unsupportedWarning.text = refusal;
            unsupportedWarning.instanceId = GetInstanceId();
            if (PhysicsManager* manager = GetPhysicsManager())
                manager->QueueDeferredWarning(unsupportedWarning);
            meshDirty = false;
            return;
        }
    }
    // Without this flag, the DestroyShape call made while attaching would release the private mesh
    // that geometry points to.
    attaching = true;
    AttachShape(geometry, excludedBody);
    attaching = false;
    meshDirty = false;
}

// Swaps the geometry inside the existing shape instead of recreating it, for instance to take up a
// new world scale.
void MeshCollider::UpdateGeometry()
{
    if (!shape)
        return;
    Vector3 scale;
    PhysicsMesh* built = BuildMeshGeometry(scale);
    if (!built)
    {
        LogMessage("The mesh collider's geometry could not be updated; it keeps its old shape.", 0, __FILE__,
                   kMeshColliderGeometryLine, 0x200, this, GetInstanceId());
        return;
    }
    shape->SetMeshGeometry(*built, scale);
}

void MeshCollider::DestroyShape()
{
    // Attaching replaces the shape through here: the links and the new mesh stay.
    if (attaching)
    {
        Super::DestroyShape();
        return;
    }
    meshUsersLink.Unlink();
    unsupportedWarning.Unlink();
    // Noted before the field is cleared and released only after the base class has destroyed the
    // shape that uses it. A shared mesh belongs to the Mesh and is not released.
    PhysicsMesh* noted = usesSharedMesh ? nullptr : privateMesh;
    privateMesh = nullptr;
    Super::DestroyShape();
    bodyLink.Unlink();
    if (noted)
        noted->Release();
    meshDirty = false;
}

void MeshCollider::RecreateShape()
{
    if (!shape && !bodyLink.IsInList())
        return;
    CreateShape(nullptr);
}

// Together with SetConvex this keeps a trigger convex: each setter refuses the change that would
// break the pair. CreateShape checks again because the fields can also change without these
// setters, as in Reset.
void MeshCollider::SetIsTrigger(bool value)
{
    if (value && !convex)
    {
        LogMessage("A mesh collider of triangles cannot be a trigger; make it convex first.", 0, __FILE__,
                   kMeshColliderTriggerLine, 1, this, GetInstanceId());
        return;
    }
    Super::SetIsTrigger(value);
}

bool MeshCollider::WantsShape() const
{
    Entity* entity = GetEntity();
    return entity && entity->IsEffectivelyActive() && enabled;
}

void MeshCollider::SetConvex(bool value)
{
    if (!value && isTrigger)
    {
        LogMessage("A trigger mesh collider must stay convex; clear the trigger first.", 0, __FILE__,
                   kMeshColliderTriggerLine, 1, this, GetInstanceId());
        return;
    }
    // There is no early return for an unchanged value; WakeAfterLoad passes the current value just
    // to force a rebuild.
    convex = value;
    if (WantsShape())
        CreateShape(nullptr);
}

void MeshCollider::SetMesh(InstanceId id)
{
    if (id == builtMesh && !meshDirty)
        return;
    mesh = id;
    if (WantsShape())
        CreateShape(nullptr);
}

void MeshCollider::SetInflate(bool value)
{
    inflate = value;
    // Inflation affects only hull cooking, so a triangle collider stores the value without
    // rebuilding.
    if (convex && value != builtInflate && WantsShape())
        CreateShape(nullptr);
}

void MeshCollider::SetSkinWidth(float value)
{
    // Clamped before the comparison, so two different values beyond the same limit count as equal
    // and cause no second cook.
    skinWidth = ClampSkinWidth(value);
    if (convex && inflate && skinWidth != builtSkinWidth && WantsShape())
        CreateShape(nullptr);
}

void MeshCollider::OnTransformChanged(uint32_t flags)
{
    if (!shape)
    {
        // A collider left without a shape, say after a refusal, tries again on each transform
        // change. A new build reads the current world scale itself.
        if (WantsShape())
            CreateShape(nullptr);
        return;
    }
    Super::OnTransformChanged(flags);
}

void MeshCollider::WakeAfterLoad(int32_t mode)
{
    if (shape)
    {
        // Loading can change the fields without the setters, so the existing shape's type shows
        // whether it still matches convex.
        const bool hasHull = shape->GetGeometryType() == PhysicsGeometryType::ConvexMesh;
        if (hasHull != convex)
            SetConvex(convex);
        // The shape is tested again because the rebuild in SetConvex may have left none. If that
        // rebuild ran, mesh and flag already match and no second one follows here.
        if (shape && (mesh != builtMesh || meshDirty))
            CreateShape(nullptr);
    }
    skinWidth = ClampSkinWidth(skinWidth);
    if (shape && convex && inflate && skinWidth != builtSkinWidth)
        CreateShape(nullptr);
    Super::WakeAfterLoad(mode);
}
