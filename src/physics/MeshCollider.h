#pragma once

#include "core/memory/DynamicArray.h"
#include "gfx/mesh/Mesh.h"
#include "math/Matrix4x4.h"
#include "physics/Collider.h"
#include "physics/PhysicsManager.h"
#include "object/serialize/TransferEntries.h"

#include <cstdint>

constexpr int32_t kMeshColliderClassId = 64;
constexpr int16_t kMeshColliderVersion = 2;
// The skin width a mesh collider keeps.
constexpr float kMeshSkinWidthMinimum = 0.0001f;
constexpr float kMeshSkinWidthMaximum = 1.0f;
// Bit of a mesh's collision-usage word: its colliders cook privately.
constexpr int32_t kMeshCollisionUsagePrivateCooking = 1;
// Cooking streams grow by at least this much.
constexpr uint32_t kCookingStreamGrowth = 4096;
constexpr MemoryCategory kCookingStreamCategory = MemoryCategory(54);

// Source lines of the mesh collider's log records.
constexpr int kMeshColliderTriggerLine = 610;
constexpr int kMeshColliderNotReadableLine = 620;
constexpr int kMeshColliderCookingFailedLine = 630;
constexpr int kMeshColliderGeometryLine = 640;
constexpr int kCookedBytesRefusedLine = 650;

// A growable memory buffer that cooking writes into and mesh creation reads
// back: over a caller's buffer (not owned) or a new one (owned).
class CookingStream final : public PhysicsOutputStream, public PhysicsInputStream
{
public:
    CookingStream(void* buffer, uint32_t size);
    explicit CookingStream(uint32_t size);
    ~CookingStream();
    CookingStream(const CookingStream&) = delete;
    CookingStream& operator=(const CookingStream&) = delete;

    uint32_t Write(const void* source, uint32_t count) override;
    uint32_t Read(void* destination, uint32_t count) override;

    const uint8_t* GetData() const { return buffer; }
    uint32_t GetLength() const { return length; }
    uint32_t GetCapacity() const { return capacity; }
    uint32_t GetPosition() const { return position; }

private:
    bool ownsBuffer = false;
    uint32_t position = 0;
    uint32_t length = 0;
    uint32_t capacity = 0;
    uint8_t* buffer = nullptr;
};

// Cooks the mesh's positions (taken through the matrix's rotation and scale
// unless scaleClass is 0) and triangles as a hull or a triangle set.
bool CookMeshIntoStream(Mesh& mesh, bool convex, bool inflate, const Matrix4x4& matrix, uint32_t scaleClass,
                        CookingStream& stream);
// The engine mesh, cooked with the skin width; null on failure.
PhysicsMesh* CookMeshForCollider(Mesh& mesh, bool convex, bool inflate, const Matrix4x4& matrix,
                                 uint32_t scaleClass, float skinWidth);
// The cooked bytes for storing with the mesh (emptied on failure); keepTriangles
// keeps triangles that repeat an index.
void CookMeshToBytes(Mesh& mesh, bool convex, bool inflate, bool keepTriangles, DynamicArray<uint8_t>& bytes);

// A collider over a render mesh: its convex hull, or its triangles.
class MeshCollider : public Collider
{
    GANNET_CLASS(MeshCollider, Collider)
    GANNET_TRANSFER_ENTRIES()
public:
    MeshCollider(MemoryCategory category, int32_t creationMode);

    static void InitType();

    void Reset() override;
    void CheckConsistency() override;
    void WakeAfterLoad(int32_t mode) override;
    void AboutToDestroy() override;
    template <class Pass> void Transfer(Pass& pass);

    void CreateShape(PhysicsBody* excludedBody) override;
    void UpdateGeometry() override;
    void DestroyShape() override;
    // A collider refused by its body stays in the body's list and is made
    // again with the others.
    void RecreateShape() override;
    void SetIsTrigger(bool value) override;
    void OnTransformChanged(uint32_t flags) override;
    void UpdateStaticPose() override { SetStaticPose(); }

    void SetMesh(InstanceId id);
    InstanceId GetMesh() const { return mesh; }
    bool IsConvex() const { return convex; }
    void SetConvex(bool value);
    bool GetInflate() const { return inflate; }
    void SetInflate(bool value);
    float GetSkinWidth() const { return skinWidth; }
    void SetSkinWidth(float value);
    bool UsesSharedMesh() const { return usesSharedMesh; }
    bool IsMeshDirty() const { return meshDirty; }
    void MarkMeshDirty() { meshDirty = true; }
    void OnMeshAboutToChange() { DestroyShape(); }
    // The name of the collider's mesh, for messages; null while it has none.
    const char* GetMeshName() const;
    Mesh* ResolveMesh() const;

    // The engine mesh and the scale on it; null when none can be had.
    PhysicsMesh* BuildMeshGeometry(Vector3& outScale);

    DeferredWarning unsupportedWarning;
    MeshUserNode meshUsersLink;

private:
    // A shape belongs to the collider while it is enabled on an active entity.
    bool WantsShape() const;

    bool convex = false;
    bool usesSharedMesh = false;
    bool meshDirty = true;
    bool inflate = false;
    bool builtInflate = false;
    InstanceId mesh = 0;
    InstanceId builtMesh = 0;
    float skinWidth = kDefaultContactOffset;
    float builtSkinWidth = 0.0f;
    // The privately cooked mesh of the live shape; null while it is shared.
    PhysicsMesh* privateMesh = nullptr;
    bool attaching = false;
};

template <class Pass> void MeshCollider::Transfer(Pass& pass)
{
    Super::Transfer(pass);
    if constexpr (PassTraits<Pass>::kRemapsReferences)
        TransferObjectRef(pass, mesh, "m_Mesh", "PPtr<Mesh>");
    else
    {
        pass.SetVersion(kMeshColliderVersion);
        AlignBeforeOwnFields(pass);
        TransferField(pass, convex, "m_Convex");
        TransferField(pass, inflate, "m_InflateMesh");
        pass.Align();
        TransferField(pass, skinWidth, "m_SkinWidth");
        TransferObjectRef(pass, mesh, "m_Mesh", "PPtr<Mesh>");
    }
}
