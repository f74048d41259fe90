#pragma once

#include "core/containers/ListNode.h"
#include "core/memory/DynamicArray.h"
#include "math/AABB.h"
#include "math/Matrix4x4.h"
#include "object/Component.h"
#include "platform/physics/PhysicsHeightField.h"
#include "platform/physics/PhysicsLayer.h"
#include "object/serialize/TransferEntries.h"
#include "object/serialize/ValueTransfers.h"

#include <cstdint>

class Collider;
class PhysicsBody;
class Transform;

constexpr int32_t kColliderClassId = 56;
constexpr int32_t kBoxColliderClassId = 65;
constexpr int32_t kSphereColliderClassId = 135;
constexpr int32_t kCapsuleColliderClassId = 136;
constexpr uint32_t kColliderEnabledMetaFlags = 0x101;

// Kind bits of word 2 of a simulation record.
constexpr uint32_t kFilterKindStatic = 0x1;
constexpr uint32_t kFilterKindDynamic = 0x2;
constexpr uint32_t kFilterKindContinuous = 0x4;
constexpr uint32_t kFilterKindContinuousDynamic = 0xC;
constexpr uint32_t kFilterCollisionsOff = 0x10;

// Transform-changed flags the colliders read.
constexpr uint32_t kTransformChangedPosition = 0x1;
constexpr uint32_t kTransformChangedRotation = 0x2;
constexpr uint32_t kTransformChangedScale = 0x8;
constexpr uint32_t kTransformChangedSmoothMove = 0x20;
constexpr uint32_t kTransformChangedParent = 0x40;
// The change was the collider's own.
constexpr uint32_t kTransformChangedByCollider = 0x80000000u;

// Source lines of the collider's log records.
constexpr int kColliderNoActorLine = 510;
constexpr int kColliderNoStaticActorLine = 520;
constexpr int kColliderBadPoseLine = 530;
constexpr int kColliderNoMaterialSupportLine = 540;
constexpr int kColliderBadContactOffsetLine = 550;

// Sent to a subtree when a body was added to, removed from or changed on an
// entity: the colliders below find their body again.
extern MessageDescriptor kBodyChangedMessage;

// What a collider class asks the engine to build.
struct ColliderGeometry
{
    PhysicsGeometryType type = PhysicsGeometryType::Sphere;
    float radius = 0.5f;
    // A capsule's half cylinder length, along the shape's X axis.
    float halfHeight = 0.5f;
    Vector3 halfExtents = Vector3(0.5f, 0.5f, 0.5f);
    // Convex and triangle meshes: the cooked mesh and the scale on it.
    PhysicsMesh* mesh = nullptr;
    Vector3 meshScale = Vector3(1.0f, 1.0f, 1.0f);
    // Height fields: the field and the scales the shape lays over its samples.
    PhysicsHeightField* heightField = nullptr;
    PhysicsHeightFieldScales heightFieldScales;
};

// A collider's place in its body's list.
struct ColliderLink : ListNode
{
    Collider* collider = nullptr;
};

// The shape flags the rule gives: a trigger only reports overlaps; a triangle
// mesh or height field does not simulate on a moving (dynamic, not kinematic)
// actor; everything answers queries.
uint32_t ComputeShapeFlags(uint32_t flags, bool isTrigger, PhysicsGeometryType geometry, bool dynamicActor,
                           bool kinematicActor);

// Ignore lists up to this long are searched by comparing every entry.
constexpr uint32_t kShortIgnoreList = 16;

// The base of every 3D collider: one engine shape of its entity, on the actor
// of the nearest body or on a static actor of its own.
class Collider : public Component
{
    GANNET_CLASS(Collider, Component)
    GANNET_TRANSFER_ENTRIES()
public:
    Collider(MemoryCategory category, int32_t creationMode);

    void WakeAfterLoad(int32_t mode) override;
    void Deactivate(int32_t mode) override;
    void AboutToDestroy() override;
    void SetEntityMessageMask(uint32_t mask) override;

    template <class Pass> void Transfer(Pass& pass);

    // Registers the message handlers every collider class shares.
    static void InitType();

    virtual bool IsEnabled() const { return enabled; }
    virtual void SetEnabled(bool value);
    virtual bool SupportsMaterial() const { return true; }
    virtual bool SupportsTrigger() const { return true; }
    virtual void SetIsTrigger(bool value);
    virtual bool IsTrigger() const { return isTrigger; }
    virtual PhysicsBody* GetAttachedBody() const;
    // Builds the class's geometry and calls AttachShape; a class without
    // geometry of its own makes none.
    virtual void CreateShape(PhysicsBody* excludedBody) { (void)excludedBody; }
    virtual void UpdateGeometry() {}
    virtual void DestroyShape();
    virtual void RecreateShape();
    virtual void CreateIfMissing();
    virtual void GetWorldMatrix(const Transform& transform, Matrix4x4& out) const;
    virtual void OnTransformChanged(uint32_t flags);
    virtual void UpdateStaticPose();
    virtual AABB GetWorldBounds() const;

    void AttachShape(const ColliderGeometry& geometry, PhysicsBody* excludedBody);
    PhysicsShape* CreateShapeOnActor(const ColliderGeometry& geometry, PhysicsActor& actor, int32_t detectionMode,
                                     bool collisionsOff);
    PhysicsBody* FindAttachedBody(PhysicsBody* excludedBody) const;
    bool ComputeLocalPose(const Transform& bodyTransform, Matrix4x4& out) const;
    void ApplyLocalPose(PhysicsShape& target, PhysicsActor& onActor, const Matrix4x4& matrix);
    void SetStaticPoseAt(const Vector3& localCentre);
    void SetStaticPose();
    void CheckAttachedBodyChanged(uint32_t flags);

    void SetMaterial(InstanceId materialId);
    InstanceId GetMaterial() const { return material; }
    PhysicsMaterial* GetMaterialHandle() const;
    float GetContactOffset() const { return contactOffset; }
    void SetContactOffset(float value);
    void SetSimulationFilterBit4(bool on);
    void SetColliderPairIgnored(Collider* other, bool ignore);
    // Asked for every contact pair the filter sees. The sorted list is halved
    // down to at most 64 entries; those are searched as blocks of 8: the block
    // is the count of blocks that end below the key, and then its 8 entries
    // are compared. The compares do not wait on each other, where each step
    // of a plain binary search waits for the one before.
    bool IsIgnoring(const Collider* other) const
    {
        const uintptr_t key = reinterpret_cast<uintptr_t>(other);
        const uintptr_t* list = reinterpret_cast<const uintptr_t*>(ignoredColliders.begin());
        uint32_t count = ignoredColliders.size();
        // A short list is compared whole: the loop's length does not depend
        // on the key, so it costs no mispredicted branch.
        if (count <= kShortIgnoreList)
        {
            bool found = false;
            for (uint32_t i = 0; i < count; ++i)
                found |= list[i] == key;
            return found;
        }
        while (count > 64)
        {
            const uint32_t half = count / 2;
            if (list[half] <= key)
            {
                list += half;
                count -= half;
            }
            else
                count = half;
        }
        const uint32_t blocks = count / 8;
        uint32_t block = 0;
        for (uint32_t j = 0; j < blocks; ++j)
            block += list[8 * j + 7] < key;
        const uintptr_t* entries = list + 8 * block;
        const uint32_t left = count - 8 * block;
        const uint32_t inBlock = left < 8 ? left : 8;
        bool found = false;
        for (uint32_t i = 0; i < inBlock; ++i)
            found |= entries[i] == key;
        return found;
    }
    const DynamicArray<Collider*>& GetIgnoredColliders() const { return ignoredColliders; }
    void ClearIgnoredCollisions();
    virtual void ApplyLayer();
    void Recreate() { RecreateExcluding(nullptr); }
    void RecreateExcluding(PhysicsBody* body);
    void UpdateBodyMass();
    AABB GetShapeWorldBounds() const;
    void NearestPointOnBounds(const Vector3& point, Vector3& outClosest, float& outSquaredDistance) const;
    bool Raycast(const Vector3& origin, const Vector3& direction, float maxDistance, PhysicsRaycastHit& outHit) const;

    PhysicsShape* GetShape() const { return shape; }
    // The body drops the shape with its actor.
    void ForgetShape();
    Transform* GetTransformComponent() const;
    ColliderLink& GetBodyLink() { return bodyLink; }

protected:
    // Read and write passes align before a class's own fields.
    template <class Pass> static void AlignBeforeOwnFields(Pass& pass)
    {
        if constexpr (!PassTraits<Pass>::kDescribesLayout)
            pass.Align();
    }

    InstanceId material = 0;
    PhysicsShape* shape = nullptr;
    bool isTrigger = false;
    bool enabled = true;
    DynamicArray<Collider*> ignoredColliders;
    float contactOffset = 0.0f;
    ColliderLink bodyLink;

private:
    // Word 0 of the records: the layer and the pair flags of the owner's and
    // the body's entity.
    uint32_t ComputeWord0(const PhysicsActor& onActor) const;
    void WriteFilterRecords(PhysicsShape& target, PhysicsActor& onActor, int32_t detectionMode);
    // Re-writes the simulation record as it is, so that the scene filters the
    // shape's pairs again.
    void Refilter();
    void RemoveIgnored(Collider* other);
};

template <class Pass> void Collider::Transfer(Pass& pass)
{
    Super::Transfer(pass);
    if constexpr (PassTraits<Pass>::kRemapsReferences)
    {
        if (SupportsMaterial())
            TransferObjectRef(pass, material, "m_Material", "PPtr<SurfaceMaterial>");
        return;
    }
    else
    {
        if (SupportsMaterial())
            TransferObjectRef(pass, material, "m_Material", "PPtr<SurfaceMaterial>");
        if (SupportsTrigger())
            TransferField(pass, isTrigger, "m_IsTrigger");
        TransferField(pass, enabled, "m_Enabled", kColliderEnabledMetaFlags);
        if constexpr (PassTraits<Pass>::kDescribesLayout)
            pass.Align();
    }
}
