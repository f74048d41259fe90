/*
 * Declares the component that runs a skinned renderer's mesh as a cloth in the physics SDK,
 * together with the pass that loads and stores its settings. Skinned data enters through
 * TakeSkinnedVertices and results leave through WriteBack; ClothModule calls both. Tuning values,
 * vertex constraints and collider references go through Transfer, while particle, blend and SDK
 * state lives just in memory. Arrays use two index spaces, mesh vertices and simulated particles,
 * with vertexToParticle between them.
 */
#pragma once

#include "core/containers/ListNode.h"
#include "core/memory/DynamicArray.h"
#include "math/AABB.h"
#include "math/Vector3.h"
#include "object/Behaviour.h"
#include "object/ComponentUpdateList.h"
#include "platform/physics/PhysicsCloth.h"
#include "object/serialize/TransferEntries.h"
#include "object/serialize/ValueTransfers.h"

#include <cfloat>
#include <cstdint>

class Mesh;
class SkinnedRenderer;
class Transform;
struct RandomState;

// The module registers the class under this id and looks it up first, so the number must stay
// unique among registered types.
constexpr int32_t kClothClassId = 183;
constexpr MemoryCategory kClothParticleCategory = MemoryCategory(14);
constexpr MemoryCategory kClothListCategory = MemoryCategory(68);

// Defaults left to us: D1 (drag scale, unit coefficient), D2 (solver rate),
// D3 (sleep threshold, blend time).
constexpr float kClothDefaultUnit = 1.0f;
constexpr float kClothDefaultRate = 60.0f;
// Starts both sdkThreshold and blendDuration, so changing it moves two unrelated settings.
constexpr float kClothDefaultThreshold = 0.5f;
// Below this length of the approximate world scale no cloth is made.
constexpr float kClothScaleEpsilon = 1e-5f;
constexpr float kClothNormalEpsilon = 1e-10f;
// The weight of each corner of a virtual particle at a triangle's centre.
constexpr float kClothCentreWeight = 1.0f / 3.0f;
// Turns the 23 low bits of a draw into 0..1.
constexpr float kClothRandomUnitScale = 1.0f / 8388607.0f;

// Source lines of the cloth's log records.
constexpr int kClothNoRendererLine = 1310;
constexpr int kClothScaleLine = 1320;
constexpr int kClothGatherLine = 1330;
constexpr int kClothNoFreeParticleLine = 1340;
constexpr int kClothCookLine = 1350;
constexpr int kClothClampLine = 1360;

// How far a particle may leave its skinned place, and how far it stays in
// front of the skinned surface. The largest float means no limit.
struct ClothVertexConstraint
{
    float motionRadius = FLT_MAX;
    float separationOffset = FLT_MAX;
};

// Two sphere colliders joined into a tapered capsule, or one sphere alone.
struct ClothSpherePair
{
    // The default 0 leaves an end of the pair unset.
    InstanceId first = 0;
    InstanceId second = 0;
};

struct ClothCollisionSphere
{
    Vector3 centre;
    float radius = 0.0f;
};

// Three draws of the generator: z, then y, then x, each in [-r, r].
Vector3 RandomVectorInBox(RandomState& generator, const Vector3& halfRange);

// The mesh of the entity's skinned renderer as a simulated cloth.
class Cloth : public Behaviour
{
    GANNET_CLASS(Cloth, Behaviour)
    GANNET_TRANSFER_ENTRIES()
public:
    Cloth(MemoryCategory category, int32_t creationMode);
    ~Cloth() override;

    void Reset() override;
    void WakeAfterLoad(int32_t mode) override;
    void Deactivate(int32_t mode) override;
    void AboutToDestroy() override;
    void AttachToUpdater() override;
    void DetachFromUpdater() override;
    void RunUpdate() override;
    template <class Pass> void Transfer(Pass& pass);

    void UpdateEnabledState();
    void SetEnabled(bool value);
    void SetEnabledFading(bool value, float duration);

    float GetBendingStiffness() const { return bendingStiffness; }
    void SetBendingStiffness(float value);
    float GetStretchingStiffness() const { return stretchingStiffness; }
    void SetStretchingStiffness(float value);
    bool GetUseTethers() const { return useTethers != 0; }
    void SetUseTethers(bool value);
    bool GetUseGravity() const { return useGravity != 0; }
    void SetUseGravity(bool value);
    float GetDamping() const { return damping; }
    void SetDamping(float value);
    const Vector3& GetExternalAcceleration() const { return externalAcceleration; }
    void SetExternalAcceleration(const Vector3& value);
    const Vector3& GetRandomAcceleration() const { return randomAcceleration; }
    void SetRandomAcceleration(const Vector3& value);
    float GetMotionDragScale() const { return motionDragScale; }
    void SetMotionDragScale(float value);
    float GetSdkScale() const { return sdkScale; }
    void SetSdkScale(float value);
    float GetSdkUnitCoefficient() const { return sdkUnitCoefficient; }
    void SetSdkUnitCoefficient(float value);
    float GetSdkNonNegativeCoefficient() const { return sdkNonNegativeCoefficient; }
    void SetSdkNonNegativeCoefficient(float value);
    bool GetContinuousCollision() const { return continuousCollision != 0; }
    void SetContinuousCollision(bool value);
    bool GetUseVirtualParticles() const { return useVirtualParticles != 0; }
    void SetUseVirtualParticles(bool value);
    float GetSdkRate() const { return sdkRate; }
    void SetSdkRate(float value);
    float GetSdkThreshold() const { return sdkThreshold; }
    void SetSdkThreshold(float value);

    void ClearMotion();
    void SetCapsuleColliders(const InstanceId* ids, uint32_t count);
    void SetSpherePairs(const ClothSpherePair* pairs, uint32_t count);
    // Hands out particle positions, not mesh vertices, so a mesh vertex index has to be mapped to
    // its particle first. The reference is to the live array and sees later changes.
    const DynamicArray<Vector3>& GetVertices() const { return particlePositions; }
    const DynamicArray<Vector3>& GetNormals() const { return particleNormals; }
    // Gives write access to the live array. An edit made through it passes no setter, unlike a
    // change to the scalar settings.
    DynamicArray<ClothVertexConstraint>& GetVertexConstraints() { return vertexConstraints; }
    const DynamicArray<InstanceId>& GetCapsuleColliders() const { return capsuleColliders; }
    const DynamicArray<ClothSpherePair>& GetSpherePairs() const { return spherePairs; }
    // No size is passed, so the destination must have room for as many entries as
    // GetVertexConstraints() holds at the time of the call.
    void CopyVertexConstraints(ClothVertexConstraint* destination) const;
    const DynamicArray<ClothCollisionSphere>& GetCollisionSpheres() const { return collisionSpheres; }
    const DynamicArray<InstanceId>& GetSphereColliderIds() const { return sphereColliderIds; }

    void CreateSdkCloth();
    // ClothModule::ReleaseScene calls this while it empties the scene and counts on the cloth
    // having left the scene on return; otherwise its loop would be handed the same cloth again.
    void ReleaseSdkCloth();
    void UpdateColliders();
    void ApplySettings();
    // The three streams share one stride, the step in bytes from one vertex to the next, which
    // fits interleaved vertex data. ClothModule calls this before any WriteBack that belongs to
    // the same vertices.
    void TakeSkinnedVertices(const void* positions, const void* normals, const void* tangents, int32_t stride);
    // Takes no destination, so where the results go must already be known to the component. It
    // runs at two moments: straight after TakeSkinnedVertices when the caller asks for it, and
    // after the module has fetched the step's results.
    void WriteBack();
    void ComputeParticleNormals();

    PhysicsCloth* GetSdkCloth() const { return sdkCloth; }
    const AABB& GetLocalBounds() const { return localBounds; }
    float GetBlendWeight() const { return blendWeight; }
    float GetBlendTarget() const { return blendTarget; }
    int32_t GetParticleCount() const { return particleCount; }
    int32_t GetVertexCount() const { return vertexCount; }
    const DynamicArray<uint16_t>& GetTriangles() const { return triangles; }
    bool HasFixedParticles() const { return hasFixedParticles != 0; }
    int32_t GetPauseCount() const { return pauseCount; }
    const Vector3& GetLastPosition() const { return lastPosition; }

private:
    SkinnedRenderer* FindRenderer() const;
    Transform* RendererTransform() const;
    void RebuildCollisionSpheres();
    // Pausing is counted and not just flagged, so the argument is a signed change: two pauses and
    // one resume leave a count of 1.
    void ApplyPause(int32_t change);
    void SetBoundsFromSdk();
    void LogClamp(const char* setting);

    float bendingStiffness = 0.0f;
    float stretchingStiffness = 1.0f;
    // The switches are bytes rather than bool because Transfer streams them as they are. The
    // getters compare with 0, so a stored 2 also reads as true.
    uint8_t useTethers = 1;
    uint8_t useGravity = 1;
    float damping = 0.0f;
    Vector3 externalAcceleration;
    Vector3 randomAcceleration;
    float motionDragScale = kClothDefaultUnit;
    float sdkScale = 1.0f;
    float sdkUnitCoefficient = kClothDefaultUnit;
    float sdkNonNegativeCoefficient = 0.0f;
    uint8_t continuousCollision = 1;
    uint8_t useVirtualParticles = 1;
    // Not part of Transfer, although it sits among the stored settings; a loaded component has to
    // get its bounds from the simulation side.
    AABB localBounds;
    float sdkRate = kClothDefaultRate;
    float sdkThreshold = kClothDefaultThreshold;
    DynamicArray<ClothVertexConstraint> vertexConstraints;
    DynamicArray<InstanceId> capsuleColliders;
    DynamicArray<ClothSpherePair> spherePairs;
    // From here down nothing goes through Transfer. These members start from their defaults after
    // loading and must be rebuilt from the stored settings, the collider references and the mesh.
    DynamicArray<InstanceId> sphereColliderIds;
    DynamicArray<ClothCollisionSphere> collisionSpheres;
    DynamicArray<uint32_t> capsuleIndices;
    // The SDK cloth's userData leads back to this component, which is how the module finds it.
    // Both directions have to be cut together, or the module would call into a component that is
    // gone.
    PhysicsCloth* sdkCloth = nullptr;
    // ClothModule releases its scene as soon as a step finds no cloths in it, so this pointer must
    // not be used once the component's own cloth has left.
    PhysicsClothScene* clothScene = nullptr;
    InstanceId meshRef = 0;
    int32_t particleCount = 0;
    int32_t vertexCount = 0;
    // Sixteen bit entries can name particles 0 to 65535, which caps a cloth at 65536 particles.
    // The same limit holds for the corners in triangles.
    DynamicArray<uint16_t> vertexToParticle;
    DynamicArray<uint16_t> triangles;
    DynamicArray<Vector3> particlePositions;
    DynamicArray<Vector3> particleNormals;
    uint8_t* outputPositions = nullptr;
    uint8_t* outputNormals = nullptr;
    int32_t outputStride = 0;
    // A new component has weight 0 and target 1, so it begins with its blend still to run.
    float blendWeight = 0.0f;
    float blendTarget = 1.0f;
    float blendDuration = kClothDefaultThreshold;
    int32_t pauseCount = 0;
    uint8_t sleptByPause = 0;
    uint8_t needsWake = 0;
    uint8_t resetParticles = 1;
    uint8_t hasFixedParticles = 0;
    Vector3 lastPosition;
    // The list node is stored inside the component, so it must be unlinked before the component's
    // memory goes; otherwise the update list would keep a dangling link.
    UpdateListNode updateNode;
};

// Streams the settings in one of two ways, chosen by the pass type at compile time. The order of
// the calls is the order of the stored data, so moving one changes the layout. A new object
// reference has to be added to both branches, or remapping passes would miss it.
template <class Pass> void Cloth::Transfer(Pass& pass)
{
    Super::Transfer(pass);
    // The branch not taken is never instantiated, so a remapping pass type need not offer Align or
    // BeginComposite.
    if constexpr (PassTraits<Pass>::kRemapsReferences)
    {
        TransferObjectRefArray(pass, capsuleColliders, "m_CapsuleColliders", "PPtr<CapsuleCollider>");
        // Visits the pairs already present and changes ids in place; the array keeps its length.
        for (ClothSpherePair& pair : spherePairs)
        {
            TransferObjectRef(pass, pair.first, "first", "PPtr<SphereCollider>");
            TransferObjectRef(pass, pair.second, "second", "PPtr<SphereCollider>");
        }
    }
    else
    {
        TransferField(pass, stretchingStiffness, "m_StretchingStiffness");
        TransferField(pass, bendingStiffness, "m_BendingStiffness");
        TransferField(pass, useTethers, "m_UseTethers");
        TransferField(pass, useGravity, "m_UseGravity");
        // Two single bytes have just been streamed, so the position is padded before the next
        // float.
        pass.Align();
        TransferField(pass, damping, "m_Damping");
        TransferVector3(pass, externalAcceleration, "m_ExternalAcceleration");
        TransferVector3(pass, randomAcceleration, "m_RandomAcceleration");
        // The quoted names belong to the stored format and differ from the member names here and
        // in the lines below. Members can be renamed freely, but a changed string no longer
        // matches existing data.
        TransferField(pass, motionDragScale, "m_WorldVelocityScale");
        TransferField(pass, sdkScale, "m_WorldAccelerationScale");
        TransferField(pass, sdkUnitCoefficient, "m_Friction");
        TransferField(pass, sdkNonNegativeCoefficient, "m_CollisionMassScale");
        TransferField(pass, continuousCollision, "m_UseContinuousCollision");
        TransferField(pass, useVirtualParticles, "m_UseVirtualParticles");
        pass.Align();
        TransferField(pass, sdkRate, "m_SolverFrequency");
        TransferField(pass, sdkThreshold, "m_SleepThreshold");
        TransferArray(pass, vertexConstraints, "m_Coefficients", 8, 0,
                      [](Pass& p, ClothVertexConstraint& c) {
                          // EndComposite belongs to a successful BeginComposite. When the pass
                          // declines the element, both the fields and the closing call are
                          // skipped.
                          if (p.BeginComposite("data", "ClothConstrainCoefficients", &c, 0))
                          {
                              TransferField(p, c.motionRadius, "maxDistance");
                              TransferField(p, c.separationOffset, "collisionSphereDistance");
                              p.EndComposite();
                          }
                      });
        pass.Align();
        TransferObjectRefArray(pass, capsuleColliders, "m_CapsuleColliders", "PPtr<CapsuleCollider>");
        TransferArray(pass, spherePairs, "m_SphereColliders", 24, 0, [](Pass& p, ClothSpherePair& pair) {
            if (p.BeginComposite("data", "ClothSphereColliderPair", &pair, 0))
            {
                TransferObjectRef(p, pair.first, "first", "PPtr<SphereCollider>");
                TransferObjectRef(p, pair.second, "second", "PPtr<SphereCollider>");
                p.EndComposite();
            }
        });
    }
}
