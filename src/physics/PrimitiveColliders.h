#pragma once

#include "math/Quaternion.h"
#include "math/Vector3.h"
#include "physics/Collider.h"
#include "physics/PhysicsManager.h"

#include <cstdint>

// The smallest world size a sphere, capsule, character mover or wheel gets.
constexpr float kMinColliderSize = 1e-5f;
// A box half extent not above the threshold becomes the floor.
constexpr float kBoxExtentThreshold = 1e-5f;
constexpr float kBoxExtentFloor = 1e-5f;
// The radius of a new sphere, capsule or character mover.
constexpr float kDefaultColliderRadius = 0.5f;

constexpr int16_t kBoxColliderVersion = 2;
constexpr int16_t kSphereColliderVersion = 2;
constexpr int16_t kCapsuleColliderVersion = 1;

// Capsule axes.
constexpr int32_t kCapsuleAlongX = 0;
constexpr int32_t kCapsuleAlongY = 1;
constexpr int32_t kCapsuleAlongZ = 2;

// The re-pose flags of a centre change and of a direction change.
constexpr uint32_t kColliderCenterChangedFlags = kTransformChangedByCollider | 0x3u;
constexpr uint32_t kColliderDirectionChangedFlags = kTransformChangedByCollider;

// Whether the renderer's bounds describe more than the entity's own geometry
// (it draws from a static batch), so a fitted box may not match it.
bool RendererFitMayMislead(Entity& entity);

// The centre the box, sphere and capsule share: a point in the transform's
// space that the shape sits on. Not a class of its own to the type registry:
// each primitive names Collider as its parent.
class CenteredCollider : public Collider
{
public:
    using Collider::Collider;

    const Vector3& GetCenter() const { return center; }
    // A new centre only re-poses the shape.
    void SetCenter(const Vector3& value);
    Vector3 GetWorldCenter() const;

protected:
    Vector3 center;
};

// A box of full edge lengths size about centre, in the transform's space.
class BoxCollider : public CenteredCollider
{
    GANNET_CLASS(BoxCollider, Collider)
    GANNET_TRANSFER_ENTRIES()
public:
    BoxCollider(MemoryCategory category, int32_t creationMode);

    void Reset() override;
    void WakeAfterLoad(int32_t mode) override;
    void AboutToDestroy() override;
    template <class Pass> void Transfer(Pass& pass);

    void CreateShape(PhysicsBody* excludedBody) override;
    void UpdateGeometry() override;
    void DestroyShape() override;
    void GetWorldMatrix(const Transform& transform, Matrix4x4& out) const override;
    void UpdateStaticPose() override;

    const Vector3& GetSize() const { return size; }
    void SetSize(const Vector3& value);
    // Half extents in world units under the transform's scale times multiplier.
    Vector3 ComputeWorldHalfExtents(const Vector3& multiplier);

    DeferredWarning negativeSizeWarning;
    DeferredWarning rendererFitWarning;

private:
    Vector3 size;
};

// A sphere of radius about centre.
class SphereCollider : public CenteredCollider
{
    GANNET_CLASS(SphereCollider, Collider)
    GANNET_TRANSFER_ENTRIES()
public:
    SphereCollider(MemoryCategory category, int32_t creationMode);

    void Reset() override;
    void WakeAfterLoad(int32_t mode) override;
    template <class Pass> void Transfer(Pass& pass);

    void CreateShape(PhysicsBody* excludedBody) override;
    void UpdateGeometry() override;
    void GetWorldMatrix(const Transform& transform, Matrix4x4& out) const override;
    void UpdateStaticPose() override;
    AABB GetWorldBounds() const override;

    float GetRadius() const { return radius; }
    void SetRadius(float value);
    float ComputeWorldRadius(const Vector3& multiplier) const;

private:
    float radius = kDefaultColliderRadius;
};

// A capsule of total length height (caps included) and radius along one axis
// of the transform, about centre.
class CapsuleCollider : public CenteredCollider
{
    GANNET_CLASS(CapsuleCollider, Collider)
    GANNET_TRANSFER_ENTRIES()
public:
    CapsuleCollider(MemoryCategory category, int32_t creationMode);

    void Reset() override;
    void WakeAfterLoad(int32_t mode) override;
    template <class Pass> void Transfer(Pass& pass);

    void CreateShape(PhysicsBody* excludedBody) override;
    void UpdateGeometry() override;
    void GetWorldMatrix(const Transform& transform, Matrix4x4& out) const override;
    void UpdateStaticPose() override;
    AABB GetWorldBounds() const override;

    float GetRadius() const { return radius; }
    void SetRadius(float value);
    float GetHeight() const { return height; }
    void SetHeight(float value);
    int32_t GetDirection() const { return direction; }
    void SetDirection(int32_t value);
    // The world radius and the length of the cylinder between the caps.
    void ComputeWorldRadiusAndLength(const Vector3& multiplier, float& outRadius, float& outLength) const;

    // The turn that lays the engine's X-axis capsule along the direction.
    static Quaternion DirectionRotation(int32_t direction);

private:
    float radius = kDefaultColliderRadius;
    float height = 1.0f;
    int32_t direction = kCapsuleAlongY;
};

template <class Pass> void BoxCollider::Transfer(Pass& pass)
{
    Super::Transfer(pass);
    if constexpr (!PassTraits<Pass>::kRemapsReferences)
    {
        pass.SetVersion(kBoxColliderVersion);
        AlignBeforeOwnFields(pass);
        bool halfSize = false;
        if constexpr (PassTraits<Pass>::kReadsByName)
            halfSize = pass.IsVersion(1);
        if (halfSize)
        {
            // The first version stored the half size.
            Vector3 half = size * 0.5f;
            TransferVector3(pass, half, "m_Extents");
            if (FieldWasRead(pass))
                size = half * 2.0f;
        }
        else
            TransferVector3(pass, size, "m_Size");
        TransferVector3(pass, center, "m_Center");
    }
}

template <class Pass> void SphereCollider::Transfer(Pass& pass)
{
    Super::Transfer(pass);
    if constexpr (!PassTraits<Pass>::kRemapsReferences)
    {
        pass.SetVersion(kSphereColliderVersion);
        AlignBeforeOwnFields(pass);
        TransferField(pass, radius, "m_Radius");
        TransferVector3(pass, center, "m_Center");
    }
}

template <class Pass> void CapsuleCollider::Transfer(Pass& pass)
{
    Super::Transfer(pass);
    if constexpr (!PassTraits<Pass>::kRemapsReferences)
    {
        pass.SetVersion(kCapsuleColliderVersion);
        AlignBeforeOwnFields(pass);
        TransferField(pass, radius, "m_Radius");
        TransferField(pass, height, "m_Height");
        TransferField(pass, direction, "m_Direction");
        TransferVector3(pass, center, "m_Center");
    }
}
