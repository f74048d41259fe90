#pragma once

#include "core/memory/DynamicArray.h"
#include "math/AABB.h"
#include "math/Matrix4x4.h"
#include "math/Vector2.h"
#include "math/Vector3.h"
#include "object/Behaviour.h"
#include "object/Entity.h"
#include "app/Physics2DQueryRecords.h"
#include "physics2d/Physics2DConstants.h"
#include "physics2d/box2d/Box2DWorldOps.h"
#include "object/serialize/TransferEntries.h"

#include <cstdint>

class b2Body;
class b2Fixture;
struct b2FixtureDef;
class b2Shape;
class Body2D;
class ForceArea2D;

constexpr int32_t kCollider2DClassId = 53;
constexpr int kDensityRefusedLine = 510;

enum ShapeState2D : int32_t
{
    kShapeValid = 0,
    kShapeInvalid = 1,
    kShapePiecesDropped = 2,
};

// The base of every 2D collider: its shape as fixtures on the body the
// hierarchy chooses, with everything between that body and the collider baked
// into the shape through one matrix.
class Collider2D : public Behaviour
{
    GANNET_CLASS(Collider2D, Behaviour)
    GANNET_TRANSFER_ENTRIES()
public:
    Collider2D(MemoryCategory category, int32_t creationMode);
    ~Collider2D() override;

    static void InitType();

    void Reset() override;
    void CheckConsistency() override;
    void WakeAfterLoad(int32_t mode) override;
    void Deactivate(int32_t mode) override;
    void AboutToDestroy() override;
    void AttachToUpdater() override;
    void DetachFromUpdater() override;

    template <class Pass> void Transfer(Pass& pass);

    // Builds the shapes and, through CreateFixtures, the fixtures.
    virtual void CreateShapes(Body2D* excludedBody) { (void)excludedBody; }
    virtual void ApplyOutlinePaths(const void* paths) { (void)paths; }
    // Fits the shape fields to the entity's renderer bounds; no rebuild.
    virtual void FitToRenderer() {}

    void RecreateFixtures(bool sendExitMessages, Body2D* excludedBody);
    void DestroyFixtures(bool sendExitMessages);
    // shapes: null for the single shape already in def; capsules: the capsule
    // records of capsule shapes (same index), or null.
    void CreateFixtures(const Matrix4x4& matrix, b2FixtureDef& def, b2Body* body, const DynamicArray<b2Shape*>* shapes,
                        const CapsuleShape2D* capsule = nullptr);
    void ComputeShapeMatrix(b2Body*& outBody, Matrix4x4& outMatrix, const Body2D* excludedBody) const;
    // The body new shapes go on, with their shape matrix; null while the
    // entity is inactive or there is no body to build on.
    b2Body* BodyForShapes(Matrix4x4& outMatrix, const Body2D* excludedBody) const;
    Body2D* GetAttachedBody2D(bool searchHierarchy) const;
    b2Body* GetFirstFixtureBody() const;
    void GetFrictionAndBounciness(float& friction, float& bounciness) const;
    void ApplyMaterial();
    void SetMaterial(InstanceId material);
    InstanceId GetMaterial() const { return surfaceMaterial; }
    float GetFriction() const;
    float GetBounciness() const;
    void SetDensity(float value);
    void ApplyDensity(const Body2D* body2D);
    void SetIsTrigger(bool flag);
    void SetOffset(const Vector2& value);
    void SetUsedByForceArea(bool flag) { usedByForceArea = flag; }
    void WakeTouchingBodies();
    void RefilterAndWake();
    bool OverlapPoint(const Vector2& point) const;
    AABB GetBounds() const;
    bool IsTouching(const Collider2D* other) const;
    bool IsTouchingAnyLayer(uint32_t layerMask) const;
    // A ray from the collider's offset in world space, never meeting the
    // collider itself; at most capacity hits, nearest first.
    int32_t Raycast(const Vector2& direction, float distance, int32_t layerMask, float minDepth, float maxDepth,
                    QueryHit2D* hits, int32_t capacity) const;
    // The collider's own shapes moved along direction against the colliders
    // its layer collides with; ignoreSiblings skips the rest of its body.
    int32_t Cast(const Vector2& direction, float distance, bool ignoreSiblings, QueryHit2D* hits,
                 int32_t capacity) const;
    void OnTransformChanged(uint32_t mask);

    const FixtureMass2D* FindFixtureMass(const b2Fixture* fixture) const;
    float ResolveFixtureDensity(const b2Body* body) const;

    // A query's mark and this collider's slot in its results (one hit each);
    // first, so a query reads them with the entity link beside them.
    uint32_t queryStamp = 0;
    uint32_t querySlot = 0;
    InstanceId surfaceMaterial = 0;
    Vector2 offset;
    float density = kDefaultUnit2D;
    bool isTrigger = false;
    bool usedByForceArea = false;
    int32_t shapeState = kShapeValid;
    DynamicArray<b2Fixture*> fixtures;
    DynamicArray<FixtureMass2D> fixtureMasses;
    Matrix4x4 shapeMatrix;
    Vector3 bodyScaleAtBuild;
    ForceArea2D* forceArea = nullptr;

protected:
    bool ShouldExist();
    Vector3 CarrierScale(const b2Body* body) const;
};

// Calls visit(collider) for each 2D collider among the entity's components.
template <class Visit> void ForEachCollider2D(Entity* entity, Visit&& visit)
{
    if (!entity)
        return;
    for (uint32_t i = 0; i < entity->GetComponentCount(); ++i)
    {
        Component* component = entity->GetComponentAtIndex(i);
        if (component && component->IsDerivedFrom(Collider2D::GetClassTypeInfo()))
            visit(*static_cast<Collider2D*>(component));
    }
}

template <class Pass> void Collider2D::Transfer(Pass& pass)
{
    Super::Transfer(pass);
    if constexpr (PassTraits<Pass>::kRemapsReferences)
    {
        TransferObjectRef(pass, surfaceMaterial, "m_Material", "PPtr<SurfaceMaterial2D>");
        return;
    }
    else
    {
        TransferField(pass, density, "m_Density");
        TransferObjectRef(pass, surfaceMaterial, "m_Material", "PPtr<SurfaceMaterial2D>");
        TransferField(pass, isTrigger, "m_IsTrigger");
        TransferField(pass, usedByForceArea, "m_UsedByEffector");
        pass.Align();
        TransferVector2(pass, offset, "m_Offset");
    }
}
