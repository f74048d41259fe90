#pragma once

#include "core/containers/ListNode.h"
#include "core/memory/DynamicArray.h"
#include "math/Vector2.h"
#include "object/Behaviour.h"
#include "physics2d/Physics2DConstants.h"
#include "physics2d/Physics2DModule.h"
#include "object/serialize/TransferEntries.h"
#include "object/serialize/ValueTransfers.h"

#include <box2d/b2_math.h>

#include <cstdint>

class b2Body;
class b2Contact;
class b2Fixture;
class Collider2D;

constexpr uint32_t kAreaLayerBitsMetaFlags = 0x400001;

// One live contact of an area's collider, seen from the area's side.
struct AreaContact2D
{
    b2Body* areaBody = nullptr;
    Collider2D* areaCollider = nullptr;
    b2Fixture* areaFixture = nullptr;
    int32_t areaChild = 0;
    b2Body* otherBody = nullptr;
    Collider2D* otherCollider = nullptr;
    b2Fixture* otherFixture = nullptr;
    int32_t otherChild = 0;
    b2Contact* contact = nullptr;
    uint8_t areaIsFixtureA = 0;
};

// The 128-bit xorshift source of the areas, started from the seed-0 state.
struct AreaRandom2D
{
    uint32_t x = 0;
    uint32_t y = 1;
    uint32_t z = 0x6C078966u;
    uint32_t w = 0x714ACB3Fu;
    uint32_t Next()
    {
        const uint32_t t = x ^ (x << 11);
        x = y;
        y = z;
        z = w;
        w = w ^ (w >> 19) ^ t ^ (t >> 8);
        return w;
    }
    // In [0, 1].
    float NextUnit() { return float(Next() & 0x7FFFFFu) * (1.0f / float(0x7FFFFFu)); }
};

// A layer mask node of version 2 whose one field carries the layout flags.
template <class Pass> void TransferAreaLayerMask(Pass& pass, uint32_t& bits, const char* name)
{
    if (!pass.BeginComposite(name, "LayerBits", &bits, 0))
        return;
    pass.SetVersion(2);
    pass.TransferScalar(bits, "m_Bits", kUInt32TypeName, kAreaLayerBitsMetaFlags);
    pass.EndComposite();
}

// A behaviour whose entity's colliders (marked as used by a force area) tell
// it of every contact they take part in; it keeps a record per contact and
// acts on the bodies it touches after each world step.
class ForceArea2D : public Behaviour
{
    GANNET_CLASS(ForceArea2D, Behaviour)
    GANNET_TRANSFER_ENTRIES()
public:
    ForceArea2D(MemoryCategory category, int32_t creationMode);
    ~ForceArea2D() override;

    void Reset() override;
    void WakeAfterLoad(int32_t mode) override;
    void AttachToUpdater() override;
    void DetachFromUpdater() override;
    void WillBeRemoved() override;
    void AboutToDestroy() override;

    // What each kind does with the contacts and after the step.
    virtual void OnContactBegin(AreaContact2D& record) { (void)record; }
    virtual void OnPreSolve(AreaContact2D& record) { (void)record; }
    virtual void Step(float dt) { (void)dt; }
    // Whether the area joins the world's list and keeps records.
    virtual bool TakesPart() const { return true; }
    // When true, the area's colliders take part in no masked contact.
    virtual bool RefusesMaskedContacts() const { return false; }
    virtual void OnSettingsChanged();
    // Whether the kind acts on what overlaps its colliders (true) rather than
    // on what rests on them (false); a fixed answer of each kind for scripts.
    virtual bool GetAreaOption() const { return true; }

    void SetFilterByMask(bool value);
    void SetLayerMask(uint32_t mask);
    int32_t CollectOwnColliders(DynamicArray<Collider2D*>& out) const;
    bool HasContacts() const { return !contacts.empty(); }

    // The hooks of the contact handling (the area's collider is side A when
    // areaIsA).
    void HandleContactBegin(b2Contact* contact, bool areaIsA);
    void HandlePreSolve(b2Contact* contact, bool areaIsA);
    void HandleContactEnd(const b2Contact* contact);
    // The pair test of the filter, for one collider used by an area.
    static bool AcceptsOther(const Collider2D* areaSide, const Collider2D* other, const b2Fixture* otherFixture);

    template <class Pass> void Transfer(Pass& pass)
    {
        Super::Transfer(pass);
        TransferField(pass, filterByMask, "m_UseColliderMask");
        pass.Align();
        TransferAreaLayerMask(pass, layerMask, "m_ColliderMask");
    }

    DynamicArray<AreaContact2D> contacts;
    bool filterByMask = true;
    uint32_t layerMask = ~0u;

    struct AreaNode : ListNode
    {
        ForceArea2D* area = nullptr;
    } areaNode;

protected:
    // The entity's colliders stop pointing at this area.
    void ForgetInOwnColliders();
    AreaContact2D MakeRecord(b2Contact* contact, bool areaIsA) const;
    // Sorts the records so each (body, fixture) run of one body is contiguous.
    void SortContacts();
    void WakeRecordedBodies();
};

enum AreaApplyPoint2D : int32_t
{
    kApplyAtCentreOfMass = 0,
    kApplyAtColliderBounds = 1,
};

constexpr float kDefaultAreaStrength2D = 10.0f;

// Pushes the bodies it touches in one direction, with extra drag.
class DirectionalForceArea2D : public ForceArea2D
{
    GANNET_CLASS(DirectionalForceArea2D, ForceArea2D)
    GANNET_TRANSFER_ENTRIES()
public:
    using ForceArea2D::ForceArea2D;
    static void InitType();

    void Reset() override;
    void CheckConsistency() override;
    void Step(float dt) override;

    void SetAngleInWorldSpace(bool value) { angleInWorldSpace = value; }
    void SetDirectionAngle(float degrees) { directionAngle = Clamp2D(degrees, kMinimumAngle2D, kMaximumAngle2D); }
    void SetStrengthJitter(float value) { strengthJitter = Clamp2D(value, kMinimumValue2D, kMaximumValue2D); }
    void SetLinearDamping(float value) { linearDamping = Clamp2D(value, 0.0f, kMaximumValue2D); }

    template <class Pass> void Transfer(Pass& pass)
    {
        Super::Transfer(pass);
        pass.SetVersion(2);
        TransferField(pass, angleInWorldSpace, "m_UseGlobalAngle");
        if constexpr (PassTraits<Pass>::kReadsByName)
        {
            if (pass.IsVersionAtMost(1))
                angleInWorldSpace = true;
        }
        pass.Align();
        TransferField(pass, directionAngle, "m_ForceAngle");
        TransferField(pass, strength, "m_ForceMagnitude");
        TransferField(pass, strengthJitter, "m_ForceVariation");
        TransferField(pass, applyPoint, "m_ForceTarget");
        TransferField(pass, linearDamping, "m_Drag");
        TransferField(pass, angularDamping, "m_AngularDrag");
    }

    AreaRandom2D random;
    float directionAngle = 0.0f;
    float strength = kDefaultAreaStrength2D;
    float strengthJitter = 0.0f;
    float linearDamping = 0.0f;
    float angularDamping = 0.0f;
    int32_t applyPoint = kApplyAtCentreOfMass;
    bool angleInWorldSpace = false;
};

constexpr float kDefaultFluidDensity2D = 1.0f;
constexpr float kDefaultFluidDamping2D = 0.1f;
// A polygon vertex this little above the surface still counts as under it.
constexpr float kSubmergedVertexTolerance2D = 0.0001f;

// The part of a shape under the horizontal line y = surface: its area and centroid.
struct SubmergedPart2D
{
    float area = 0.0f;
    b2Vec2 centroid = b2Vec2(0.0f, 0.0f);
};
SubmergedPart2D SubmergedCircle2D(const b2Vec2& centre, float radius, float surface);
// vertices in the body's frame, xf the body's transform; fullArea and
// fullCentre (body frame) answer a polygon entirely under the surface.
SubmergedPart2D SubmergedPolygon2D(const b2Vec2* vertices, int32_t count, const b2Transform& xf, float surface,
                                   float fullArea, const b2Vec2& fullCentre);

// A body of fluid below a horizontal surface: lifts the parts of the bodies it
// touches by their submerged area, carries them with a current and drags them.
class BuoyancyArea2D : public ForceArea2D
{
    GANNET_CLASS(BuoyancyArea2D, ForceArea2D)
    GANNET_TRANSFER_ENTRIES()
public:
    using ForceArea2D::ForceArea2D;

    void Reset() override;
    void CheckConsistency() override;
    void Step(float dt) override;

    void SetFluidDensity(float value);
    void SetLinearDamping(float value) { linearDamping = Clamp2D(value, 0.0f, kMaximumValue2D); }
    void SetCurrentAngle(float value) { currentAngle = Clamp2D(value, kMinimumAngle2D, kMaximumAngle2D); }
    void SetCurrentStrength(float value) { currentStrength = Clamp2D(value, kMinimumValue2D, kMaximumValue2D); }
    void SetCurrentJitter(float value) { currentJitter = Clamp2D(value, kMinimumValue2D, kMaximumValue2D); }

    template <class Pass> void Transfer(Pass& pass)
    {
        Super::Transfer(pass);
        TransferField(pass, surfaceLevel, "m_SurfaceLevel");
        TransferField(pass, fluidDensity, "m_Density");
        TransferField(pass, linearDamping, "m_LinearDrag");
        TransferField(pass, angularDamping, "m_AngularDrag");
        TransferField(pass, currentAngle, "m_FlowAngle");
        TransferField(pass, currentStrength, "m_FlowMagnitude");
        TransferField(pass, currentJitter, "m_FlowVariation");
    }

    AreaRandom2D random;
    float surfaceLevel = 0.0f;
    float fluidDensity = kDefaultFluidDensity2D;
    float linearDamping = kDefaultFluidDamping2D;
    float angularDamping = kDefaultFluidDamping2D;
    float currentAngle = 0.0f;
    float currentStrength = 0.0f;
    float currentJitter = 0.0f;
};

enum AreaOrigin2D : int32_t
{
    kOriginAreaBody = 0,
    kOriginAreaColliderBounds = 1,
};
enum AreaFalloff2D : int32_t
{
    kFalloffConstant = 0,
    kFalloffInverseLinear = 1,
    kFalloffInverseSquare = 2,
};

// Pushes the bodies it touches away from an origin (pulls with a negative
// strength), falling off with distance, with extra drag.
class RadialForceArea2D : public ForceArea2D
{
    GANNET_CLASS(RadialForceArea2D, ForceArea2D)
    GANNET_TRANSFER_ENTRIES()
public:
    using ForceArea2D::ForceArea2D;

    void Reset() override;
    void CheckConsistency() override;
    void Step(float dt) override;

    void SetStrength(float value) { strength = Clamp2D(value, kMinimumValue2D, kMaximumValue2D); }
    void SetDistanceFactor(float value) { distanceFactor = Clamp2D(value, kMinimumMass2D, kMaximumValue2D); }
    void SetAngularDamping(float value) { angularDamping = Clamp2D(value, 0.0f, kMaximumValue2D); }
    void SetOriginKind(int32_t value) { originKind = value; }
    void SetApplyPoint(int32_t value) { applyPoint = value; }
    void SetFalloff(int32_t value) { falloff = value; }

    template <class Pass> void Transfer(Pass& pass)
    {
        Super::Transfer(pass);
        TransferField(pass, strength, "m_ForceMagnitude");
        TransferField(pass, strengthJitter, "m_ForceVariation");
        TransferField(pass, distanceFactor, "m_DistanceScale");
        TransferField(pass, originKind, "m_ForceSource");
        TransferField(pass, applyPoint, "m_ForceTarget");
        TransferField(pass, falloff, "m_ForceMode");
        TransferField(pass, linearDamping, "m_Drag");
        TransferField(pass, angularDamping, "m_AngularDrag");
    }

    AreaRandom2D random;
    float strength = kDefaultAreaStrength2D;
    float strengthJitter = 0.0f;
    float distanceFactor = 1.0f;
    float linearDamping = 0.0f;
    float angularDamping = 0.0f;
    int32_t originKind = kOriginAreaBody;
    int32_t applyPoint = kApplyAtCentreOfMass;
    int32_t falloff = kFalloffConstant;
};

// The arc of the one-way platform's default accepted directions, the upper
// bound of its side arcs, and the bound of the accepted arc.
constexpr float kDefaultArc2D = 180.0f;
constexpr float kMaximumArc2D = 360.0f;
constexpr float kDefaultSideArc2D = 1.0f;

// Lets bodies through its colliders except from an arc around its up
// direction; contacts from outside the arc stay disabled while they last.
// The up direction is the entity's local +Y turned by arcOffset degrees,
// positive turning counter-clockwise.
class OneWayPlatform2D : public ForceArea2D
{
    GANNET_CLASS(OneWayPlatform2D, ForceArea2D)
    GANNET_TRANSFER_ENTRIES()
public:
    using ForceArea2D::ForceArea2D;
    static void InitType();

    void Reset() override;
    void CheckConsistency() override;
    bool GetAreaOption() const override { return false; }
    void OnPreSolve(AreaContact2D& record) override;
    void OnSettingsChanged() override;

    void SetOneWay(bool value);
    void SetGroupContacts(bool value);
    void SetKeepSideFriction(bool value);
    void SetKeepSideBounce(bool value);
    void SetAcceptArc(float degrees);
    void SetSideArc(float degrees);
    void SetArcOffset(float degrees);
    // The accepted direction in the world.
    b2Vec2 GetUpDirection() const;

    template <class Pass> void Transfer(Pass& pass)
    {
        Super::Transfer(pass);
        TransferField(pass, arcOffset, "m_RotationalOffset");
        TransferField(pass, oneWay, "m_UseOneWay");
        TransferField(pass, groupContacts, "m_UseOneWayGrouping");
        pass.Align();
        TransferField(pass, acceptArc, "m_SurfaceArc");
        TransferField(pass, keepSideFriction, "m_UseSideFriction");
        TransferField(pass, keepSideBounce, "m_UseSideBounce");
        pass.Align();
        TransferField(pass, sideArc, "m_SideArc");
    }

    bool oneWay = true;
    bool groupContacts = false;
    bool keepSideFriction = false;
    bool keepSideBounce = false;
    float acceptArc = kDefaultArc2D;
    float sideArc = kDefaultSideArc2D;
    float arcOffset = 0.0f;
};

constexpr float kDefaultSurfaceForceFactor2D = 0.1f;

// Moves the bodies on its surface along the contact tangent like a belt.
class SurfaceSpeedArea2D : public ForceArea2D
{
    GANNET_CLASS(SurfaceSpeedArea2D, ForceArea2D)
    GANNET_TRANSFER_ENTRIES()
public:
    using ForceArea2D::ForceArea2D;

    void Reset() override;
    void CheckConsistency() override;
    bool GetAreaOption() const override { return false; }
    void OnPreSolve(AreaContact2D& record) override;
    void Step(float dt) override;

    void SetKeepFriction(bool value);
    void SetKeepBounce(bool value);
    void SetSpeedJitter(float value) { speedJitter = Clamp2D(value, kMinimumValue2D, kMaximumValue2D); }
    void SetForceFactor(float value) { forceFactor = Clamp2D(value, 0.0f, 1.0f); }

    template <class Pass> void Transfer(Pass& pass)
    {
        Super::Transfer(pass);
        TransferField(pass, speed, "m_Speed");
        TransferField(pass, speedJitter, "m_SpeedVariation");
        TransferField(pass, forceFactor, "m_ForceScale");
        TransferField(pass, applyAtContact, "m_UseContactForce");
        TransferField(pass, keepFriction, "m_UseFriction");
        TransferField(pass, keepBounce, "m_UseBounce");
        pass.Align();
    }

    AreaRandom2D random;
    float speed = 1.0f;
    float speedJitter = 0.0f;
    float forceFactor = kDefaultSurfaceForceFactor2D;
    bool applyAtContact = false;
    bool keepFriction = true;
    bool keepBounce = true;

private:
    void RestoreContactMaterials();
};
