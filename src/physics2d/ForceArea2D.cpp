/*
 * Pushes, floats, blocks or drags bodies that touch an area's colliders. Contact callbacks build
 * an AreaContact2D for a library contact; kinds that take part keep it in the contacts array until
 * the contact ends. Step walks that array to apply forces, while the platform and surface kinds
 * act in OnPreSolve on one contact at a time. Records hold raw library pointers, so the end of a
 * contact has to reach HandleContactEnd before its record is used again. Changes to the mask or
 * the platform's settings go through OnSettingsChanged, which refilters the area's colliders and
 * wakes the recorded bodies.
 */
#include "physics2d/ForceArea2D.h"

#include "object/Entity.h"
#include "physics2d/Body2D.h"
#include "physics2d/CapsuleCollider2D.h"
#include "physics2d/Collider2D.h"
#include "physics2d/Physics2DOptions.h"
#include "physics2d/Physics2DWorld.h"
#include "physics2d/box2d/ContactTracker2D.h"
#include "physics2d/box2d/Box2DSettings.h"
#include "scene/transform/Transform.h"
#include "object/serialize/LayoutTreeReader.h"

#include <box2d/b2_body.h>
#include <box2d/b2_contact.h>
#include <box2d/b2_circle_shape.h>
#include <box2d/b2_fixture.h>
#include <box2d/b2_polygon_shape.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <numbers>

GANNET_DEFINE_TRANSFER_ENTRIES(ForceArea2D)
GANNET_DEFINE_TRANSFER_ENTRIES(DirectionalForceArea2D)
GANNET_DEFINE_TRANSFER_ENTRIES(BuoyancyArea2D)
GANNET_DEFINE_TRANSFER_ENTRIES(RadialForceArea2D)
GANNET_DEFINE_TRANSFER_ENTRIES(OneWayPlatform2D)
GANNET_DEFINE_TRANSFER_ENTRIES(SurfaceSpeedArea2D)

namespace
{

constexpr float kDegToRad = std::numbers::pi_v<float> / 180.0f;

// Without a collider or an entity the layer is 0, so such a collider is judged by the lowest bit
// of the mask.
uint32_t LayerOf(const Collider2D* collider)
{
    Entity* entity = collider ? collider->GetEntity() : nullptr;
    return entity ? entity->GetLayer() : 0u;
}

// The fixture's user data is read as its Collider2D, so whatever creates a fixture has to store
// that pointer there or leave it zero.
Collider2D* ColliderOf(const b2Fixture* fixture)
{
    return fixture ? reinterpret_cast<Collider2D*>(const_cast<b2Fixture*>(fixture)->GetUserData().pointer) : nullptr;
}

// The transform of the component's entity; null without one.
Transform* TransformOf(const Component* component)
{
    Entity* entity = component ? component->GetEntity() : nullptr;
    return entity ? static_cast<Transform*>(entity->GetTransform()) : nullptr;
}

// Null for a body whose user data is zero, which is how callers tell a body with a component from
// one without.
Body2D* Body2DOf(const b2Body* body)
{
    return body ? reinterpret_cast<Body2D*>(const_cast<b2Body*>(body)->GetUserData().pointer) : nullptr;
}

// The velocity of a body at a world point: v + w x (point - centre).
b2Vec2 PointVelocity(const b2Body* body, const b2Vec2& point)
{
    if (!body)
        return b2Vec2(0.0f, 0.0f);
    // At 2 radians per second a point 3 to the right of the centre gains (0, 6).
    const b2Vec2 r = point - body->GetWorldCenter();
    const float w = body->GetAngularVelocity();
    return body->GetLinearVelocity() + b2Vec2(-w * r.y, w * r.x);
}

void Damp(b2Body& body, float linear, float angular, float dt)
{
    if (linear > 0.0f)
    {
        // For a dt that is not negative the factor stays above 0 and at most 1, so the velocity
        // shrinks without turning round: a damping of 2 over 0.5 seconds halves it.
        const b2Vec2 v = (1.0f / (1.0f + linear * dt)) * body.GetLinearVelocity();
        // A body at rest is not woken here, so damping alone does not keep it from sleeping.
        if (v.x != 0.0f || v.y != 0.0f)
            WakeBody2D(body);
        body.SetLinearVelocity(v);
    }
    if (angular > 0.0f && !body.IsFixedRotation())
    {
        const float w = body.GetAngularVelocity() / (1.0f + angular * dt);
        if (w * w > 0.0f)
            WakeBody2D(body);
        body.SetAngularVelocity(w);
    }
}

// Wakes the body and pushes it at the point when it stays awake.
void Push(b2Body& body, const b2Vec2& force, const b2Vec2& point)
{
    WakeBody2D(body);
    // The body may still be asleep after WakeBody2D, and the false argument keeps the library from
    // waking it by itself.
    if (body.IsAwake())
        body.ApplyForce(force, point, false);
}

// Calls visit(body, start, end) for each run [start, end) of the sorted
// records that share one dynamic body.
template <class Visit> void ForEachDynamicBodyRun(const DynamicArray<AreaContact2D>& contacts, Visit&& visit)
{
    // Relies on SortContacts: in an unsorted array one body could form several runs and be pushed
    // more than once. With bodies P, P, Q the runs are [0, 2) and [2, 3). Null and non-dynamic
    // bodies are stepped over.
    const uint32_t count = contacts.size();
    for (uint32_t start = 0; start < count;)
    {
        b2Body* body = contacts[start].otherBody;
        uint32_t end = start + 1;
        while (end < count && contacts[end].otherBody == body)
            ++end;
        if (body && body->GetType() == b2_dynamicBody)
            visit(*body, start, end);
        start = end;
    }
}

// The settings the directional and radial kinds push with, reset and
// clamped alike.
template <class Kind> void ResetPush(Kind& kind)
{
    kind.strength = kDefaultAreaStrength2D;
    kind.strengthJitter = 0.0f;
    kind.linearDamping = 0.0f;
    kind.angularDamping = 0.0f;
    kind.applyPoint = kApplyAtCentreOfMass;
}

template <class Kind> void ClampPush(Kind& kind)
{
    kind.strength = Clamp2D(kind.strength, kMinimumValue2D, kMaximumValue2D);
    kind.strengthJitter = Clamp2D(kind.strengthJitter, kMinimumValue2D, kMaximumValue2D);
    kind.linearDamping = Clamp2D(kind.linearDamping, 0.0f, kMaximumValue2D);
    kind.angularDamping = Clamp2D(kind.angularDamping, 0.0f, kMaximumValue2D);
    // A value outside the known choices falls back to the centre of mass.
    if (kind.applyPoint > 1)
        kind.applyPoint = kApplyAtCentreOfMass;
}

b2Vec2 FixtureBoundsCentre(const b2Fixture* fixture, int32_t child)
{
    // A shape may have several children, as a chain has one for each edge, so the bounds are those
    // of the given child only.
    b2AABB box;
    fixture->GetShape()->ComputeAABB(&box, fixture->GetBody()->GetTransform(), child);
    return box.GetCenter();
}

ContactTracker2D* Tracker()
{
    // There may be no world, so callers have to cope with a null tracker; they then work on the
    // contact alone or treat it as not kept disabled.
    Physics2DWorld* owner = Physics2DWorld::Get();
    return owner ? &owner->GetContactTracker() : nullptr;
}

// Disabled now and at every later solve while the contact lasts.
void KeepDisabled(b2Contact* contact)
{
    // The library enables a contact afresh before each pre-solve, so SetEnabled(false) alone holds
    // for one step. The tracker is what carries the decision on to later steps.
    if (ContactTracker2D* tracker = Tracker())
        tracker->SetKeepDisabled(contact);
    else
        contact->SetEnabled(false);
}

bool IsKeptDisabled(const b2Contact* contact)
{
    ContactTracker2D* tracker = Tracker();
    return tracker && tracker->IsKeptDisabled(contact);
}

// The contact's normal pointing from the area's fixture to the other, and
// its world points.
b2WorldManifold AreaWorldManifold(b2Contact* contact, bool areaIsA, b2Vec2& normal)
{
    b2WorldManifold world;
    ContactTracker2D* tracker = Tracker();
    if (const TrackedContact2D* tracked = tracker ? tracker->Find(contact) : nullptr)
        ComputeWorldManifold2D(*contact, *tracked, world);
    else
        contact->GetWorldManifold(&world);
    // The library's normal runs from fixture A to fixture B, so it is flipped when the area is B.
    normal = areaIsA ? world.normal : -world.normal;
    return world;
}

void SetMixedFriction(b2Contact* contact, bool keep)
{
    // A contact holds on to the friction set on it, so keeping the friction means writing the
    // mixed value back, not leaving the contact alone. The library takes the root of the product:
    // 0.25 and 1 give 0.5.
    contact->SetFriction(
        keep ? b2MixFriction(contact->GetFixtureA()->GetFriction(), contact->GetFixtureB()->GetFriction()) : 0.0f);
}

void SetMixedBounce(b2Contact* contact, bool keep)
{
    // Bounce is mixed by taking the larger value: 0.2 and 0.6 give 0.6.
    contact->SetRestitution(keep ? b2MixRestitution(contact->GetFixtureA()->GetRestitution(),
                                                    contact->GetFixtureB()->GetRestitution())
                                 : 0.0f);
}

float ClampArc(float value, float high)
{
    // Infinity and NaN become 0, not the upper limit, so an unusable value gives an empty arc.
    if (!std::isfinite(value) || value < 0.0f)
        return 0.0f;
    return value > high ? high : value;
}

} // namespace

// ---- base ---------------------------------------------------------------------------------------

ForceArea2D::ForceArea2D(MemoryCategory category, int32_t creationMode)
    : Behaviour(category, creationMode), contacts(kPhysics2DCategory)
{
    // The node belongs to the area and points back to it; the destructor unlinks it so that no
    // list keeps a destroyed area.
    areaNode.area = this;
}

ForceArea2D::~ForceArea2D()
{
    areaNode.Unlink();
}

void ForceArea2D::Reset()
{
    Behaviour::Reset();
    filterByMask = true;
    layerMask = ~0u;
}

void ForceArea2D::WakeAfterLoad(int32_t mode)
{
    Behaviour::WakeAfterLoad(mode);
    if (mode == 0 || (mode & 0x14) != 0)
        OnSettingsChanged();
}

void ForceArea2D::AttachToUpdater()
{
    // Kinds that do not take part are not added to the module; their HandleContactBegin keeps no
    // records either.
    if (!TakesPart())
        return;
    if (Physics2DModule* module = GetPhysics2DModuleObject())
        module->AddForceArea(this);
}

void ForceArea2D::DetachFromUpdater()
{
    // Removal does not ask TakesPart. When the module is already gone, the node is unlinked
    // directly.
    if (Physics2DModule* module = GetPhysics2DModuleObject())
        module->RemoveForceArea(this);
    else
        areaNode.Unlink();
}

// The entity's colliders keep a pointer to their area for the contact
// callbacks. Destroying the entity frees its components one by one, so the
// colliders may end their contacts after the area is gone: they forget it as
// soon as it is being removed (while every component is still attached), and
// again when it is destroyed on its own.
void ForceArea2D::ForgetInOwnColliders()
{
    ForEachCollider2D(GetEntity(),
                      [this](Collider2D& collider)
                      {
                          // A collider may point at another area of the same entity; that pointer
                          // is left in place.
                          if (collider.forceArea == this)
                              collider.forceArea = nullptr;
                      });
}

void ForceArea2D::WillBeRemoved()
{
    ForgetInOwnColliders();
    Behaviour::WillBeRemoved();
}

void ForceArea2D::AboutToDestroy()
{
    ForgetInOwnColliders();
    Behaviour::AboutToDestroy();
}

void ForceArea2D::SetFilterByMask(bool value)
{
    filterByMask = value;
    OnSettingsChanged();
}

void ForceArea2D::SetLayerMask(uint32_t mask)
{
    layerMask = mask;
    OnSettingsChanged();
}

int32_t ForceArea2D::CollectOwnColliders(DynamicArray<Collider2D*>& out) const
{
    // Colliders are appended to what the array already holds, so the count is the difference in
    // size and not the size itself.
    const uint32_t start = out.size();
    ForEachCollider2D(GetEntity(),
                      [&out](Collider2D& collider)
                      {
                          if (collider.usedByForceArea && collider.GetEnabled() && !collider.fixtures.empty())
                              out.PushBack(&collider);
                      });
    return int32_t(out.size() - start);
}

void ForceArea2D::WakeRecordedBodies()
{
    for (const AreaContact2D& record : contacts)
        if (record.otherBody)
            WakeBody2D(*record.otherBody);
}

void ForceArea2D::OnSettingsChanged()
{
    if (!GetEnabled())
        return;
    DynamicArray<Collider2D*> own(MemoryCategory::Temporary);
    // With no own collider in use there is nothing to refilter, and the recorded bodies are not
    // woken either.
    if (CollectOwnColliders(own) == 0)
        return;
    for (Collider2D* collider : own)
        collider->RefilterAndWake();
    WakeRecordedBodies();
}

AreaContact2D ForceArea2D::MakeRecord(b2Contact* contact, bool areaIsA) const
{
    AreaContact2D record;
    b2Fixture* areaFixture = areaIsA ? contact->GetFixtureA() : contact->GetFixtureB();
    b2Fixture* otherFixture = areaIsA ? contact->GetFixtureB() : contact->GetFixtureA();
    record.areaCollider = ColliderOf(areaFixture);
    record.areaFixture = areaFixture;
    record.areaBody = record.areaCollider ? record.areaCollider->GetFirstFixtureBody() : areaFixture->GetBody();
    record.areaChild = areaIsA ? contact->GetChildIndexA() : contact->GetChildIndexB();
    record.otherCollider = ColliderOf(otherFixture);
    record.otherFixture = otherFixture;
    record.otherBody = record.otherCollider ? record.otherCollider->GetFirstFixtureBody() : otherFixture->GetBody();
    record.otherChild = areaIsA ? contact->GetChildIndexB() : contact->GetChildIndexA();
    record.contact = contact;
    record.areaIsFixtureA = areaIsA ? 1 : 0;
    return record;
}

void ForceArea2D::HandleContactBegin(b2Contact* contact, bool areaIsA)
{
    AreaContact2D record = MakeRecord(contact, areaIsA);
    if (TakesPart())
    {
        // Recorded even while the area is disabled; only the hook asks for GetEnabled. The hook
        // gets the stored element, so what it changes in the record lasts. In the other branch the
        // record is a local that ends with the call.
        contacts.PushBack(record);
        if (GetEnabled())
            OnContactBegin(contacts[contacts.size() - 1]);
        return;
    }
    if (GetEnabled())
        OnContactBegin(record);
}

void ForceArea2D::HandlePreSolve(b2Contact* contact, bool areaIsA)
{
    if (!GetEnabled())
        return;
    // Built anew for each solve, so changes the hook makes to this record are not kept; lasting
    // state has to go to the contact or the tracker.
    AreaContact2D record = MakeRecord(contact, areaIsA);
    OnPreSolve(record);
}

void ForceArea2D::HandleContactEnd(const b2Contact* contact)
{
    for (uint32_t i = 0; i < contacts.size(); ++i)
        if (contacts[i].contact == contact)
        {
            // The last record fills the gap, which makes removal cheap but breaks the sorted
            // order; a Step that needs runs therefore sorts first. The contact is only compared
            // here, not read.
            contacts[i] = contacts[contacts.size() - 1];
            contacts.ResizeUninitialized(contacts.size() - 1);
            return;
        }
}

bool ForceArea2D::AcceptsOther(const Collider2D* areaSide, const Collider2D* other, const b2Fixture* otherFixture)
{
    const ForceArea2D* area = areaSide->forceArea;
    if (!area || area->RefusesMaskedContacts())
        return false;
    // The layer is cut to 0..31 because a shift by 32 or more is undefined. Layer 3 tests the bit
    // of value 8.
    if ((area->layerMask & (1u << (LayerOf(other) & 31u))) == 0)
        return false;
    // Static and kinematic bodies are refused, since forces do not move them.
    return otherFixture && otherFixture->GetBody()->GetType() == b2_dynamicBody;
}

void ForceArea2D::SortContacts()
{
    // std::less gives a total order for unrelated pointers, which the plain operator does not
    // promise. The body is compared first, so that the records of one body lie side by side.
    std::less<const void*> less;
    auto before = [&](const AreaContact2D& a, const AreaContact2D& b)
    {
        if (a.otherBody != b.otherBody)
            return less(a.otherBody, b.otherBody);
        return less(a.otherFixture, b.otherFixture);
    };
    // Between steps the records rarely change: most steps find them in order.
    if (!std::is_sorted(contacts.begin(), contacts.end(), before))
        std::sort(contacts.begin(), contacts.end(), before);
}

// ---- directional --------------------------------------------------------------------------------

void DirectionalForceArea2D::InitType()
{
    RegisterFormerFieldName("DirectionalForceArea2D", "m_ForceDirection", "m_ForceAngle");
}

void DirectionalForceArea2D::Reset()
{
    ForceArea2D::Reset();
    ResetPush(*this);
    directionAngle = 0.0f;
    angleInWorldSpace = false;
}

void DirectionalForceArea2D::CheckConsistency()
{
    ForceArea2D::CheckConsistency();
    ClampPush(*this);
    directionAngle = Clamp2D(directionAngle, kMinimumAngle2D, kMaximumAngle2D);
}

void DirectionalForceArea2D::Step(float dt)
{
    // Drawn once per step, so the bodies in the area share the same force.
    const float magnitude = strength + random.NextUnit() * strengthJitter;
    float base = 0.0f;
    if (!angleInWorldSpace)
        if (Transform* transform = TransformOf(this))
            base = RotationToAngle2D(transform->GetWorldRotation());
    // An angle of 90 with strength 10, no jitter and no rotation gives a force of about (0, 10).
    const float angle = directionAngle * kDegToRad + base;
    const b2Vec2 force(std::cos(angle) * magnitude, std::sin(angle) * magnitude);

    SortContacts();
    const auto pushRun = [&](b2Body& body, uint32_t start, uint32_t end)
    {
        b2Vec2 point = body.GetWorldCenter();
        if (applyPoint == kApplyAtColliderBounds)
        {
            b2AABB bounds;
            contacts[start].otherFixture->GetShape()->ComputeAABB(&bounds, body.GetTransform(),
                                                                  contacts[start].otherChild);
            // The fixtures of the run are joined into one box, so the body is pushed once, at the
            // middle of them all. Boxes reaching from 0 to 2 and from 2 to 6 along x give a centre
            // at 3.
            for (uint32_t i = start + 1; i < end; ++i)
            {
                const AreaContact2D& r = contacts[i];
                b2AABB box;
                r.otherFixture->GetShape()->ComputeAABB(&box, body.GetTransform(), r.otherChild);
                bounds.Combine(box);
            }
            point = bounds.GetCenter();
        }
        // The push only adds up a force for the coming world step, while the damping changes the
        // velocity at once; the damping therefore does not touch the speed this push will bring.
        Push(body, force, point);
        Damp(body, linearDamping, angularDamping, dt);
    };
    ForEachDynamicBodyRun(contacts, pushRun);
}

// ---- buoyancy -----------------------------------------------------------------------------------

SubmergedPart2D SubmergedCircle2D(const b2Vec2& centre, float radius, float surface)
{
    SubmergedPart2D part;
    const float r = radius;
    // How far the surface lies above the centre: below -r the circle is dry, above r it is covered
    // entirely.
    const float d = surface - centre.y;
    if (d < -r)
        return part;
    if (d > r)
    {
        part.area = b2_pi * r * r;
        part.centroid = centre;
        return part;
    }
    const float r2 = r * r;
    const float h2 = r2 - d * d;
    // Area of the disc below a horizontal line. With a radius of 1 and the surface at the centre,
    // d is 0 and the area is pi / 2, about 1.571. Rounding may take h2 slightly below 0 when d is
    // close to r, hence the guards on the root and the power.
    part.area = r2 * (std::asin(d / r) + 0.5f * b2_pi) + d * std::sqrt(h2 > 0.0f ? h2 : 0.0f);
    part.centroid = centre;
    // For the same half circle the centroid lies (2 / 3) / 1.571, about 0.424, below the centre.
    // At d = -r the area is 0 and the division has to be skipped.
    if (part.area > 0.0f)
        part.centroid.y = centre.y - (2.0f / 3.0f) * std::pow(h2 > 0.0f ? h2 : 0.0f, 1.5f) / part.area;
    return part;
}

SubmergedPart2D SubmergedPolygon2D(const b2Vec2* v, int32_t count, const b2Transform& xf, float surface,
                                   float fullArea, const b2Vec2& fullCentre)
{
    SubmergedPart2D part;
    // The depths array has room for b2_maxPolygonVertices entries, and fewer than 3 corners
    // enclose no area.
    if (count < 3 || count > b2_maxPolygonVertices)
        return part;
    // World up is turned into the body's frame once, so the corners need no transform of their
    // own.
    const b2Vec2 normal = b2MulT(xf.q, b2Vec2(0.0f, 1.0f));
    // The line in the body's frame: dot(normal, x) = offset.
    // A body-frame point x sits at world height p.y + dot(normal, x).
    const float offset = surface - xf.p.y;
    float depths[b2_maxPolygonVertices];
    int32_t diveCount = 0;
    int32_t entry = -1, exit = -1;
    bool lastUnder = false;
    for (int32_t i = 0; i < count; ++i)
    {
        depths[i] = b2Dot(normal, v[i]) - offset;
        const bool under = depths[i] < kSubmergedVertexTolerance2D;
        // Only the edges from i - 1 to i are looked at here; the closing edge from the last corner
        // to the first is left to the switch below.
        if (i > 0)
        {
            if (under && !lastUnder)
            {
                entry = i - 1;
                ++diveCount;
            }
            else if (!under && lastUnder)
            {
                exit = i - 1;
                ++diveCount;
            }
        }
        lastUnder = under;
    }
    switch (diveCount)
    {
    case 0:
        // No crossing means the polygon is wholly under or wholly out. lastUnder then holds for
        // each corner and tells which.
        if (lastUnder)
        {
            part.area = fullArea;
            part.centroid = b2Mul(xf, fullCentre);
        }
        return part;
    // One crossing seen means that the other lies on the closing edge. A square with corners (-1,
    // -1), (1, -1), (1, 1), (-1, 1) at the origin and a surface at 0 has the depths -1, -1, 1, 1:
    // exit is found as 1, and entry is set to 3.
    case 1:
        if (entry == -1)
            entry = count - 1;
        else
            exit = count - 1;
        break;
    default:
        break;
    }
    // entry and exit name the corner before each crossing, so entry2 is the first corner under the
    // surface and exit2 the first one out again. For the square they are 0 and 2.
    const int32_t entry2 = (entry + 1) % count;
    const int32_t exit2 = (exit + 1) % count;
    // The share of the edge at which the depth is 0. From a depth of 1 to one of -1 it is 0.5,
    // which puts the square's entry point at (-1, 0).
    const float entryT = -depths[entry] / (depths[entry2] - depths[entry]);
    const float exitT = -depths[exit] / (depths[exit2] - depths[exit]);
    const b2Vec2 entryPoint = (1.0f - entryT) * v[entry] + entryT * v[entry2];
    const b2Vec2 exitPoint = (1.0f - exitT) * v[exit] + exitT * v[exit2];

    float area = 0.0f;
    b2Vec2 centroid(0.0f, 0.0f);
    b2Vec2 p2 = v[entry2];
    for (int32_t i = entry2; i != exit2;)
    {
        i = (i + 1) % count;
        const b2Vec2 p3 = i == exit2 ? exitPoint : v[i];
        // The submerged part is cut into triangles that fan out from the entry point. This counts
        // on corners in counter-clockwise order, which make the areas positive. The square gives
        // two triangles of area 1 with a common centroid of (0, -0.5).
        const float triangle = 0.5f * b2Cross(p2 - entryPoint, p3 - entryPoint);
        area += triangle;
        centroid += (triangle / 3.0f) * (entryPoint + p2 + p3);
        p2 = p3;
    }
    // Protects the division below; a part cut down to nothing is returned untouched.
    if (area <= 0.0f)
        return part;
    part.area = area;
    part.centroid = b2Mul(xf, (1.0f / area) * centroid);
    return part;
}

void BuoyancyArea2D::Reset()
{
    ForceArea2D::Reset();
    surfaceLevel = 0.0f;
    fluidDensity = kDefaultFluidDensity2D;
    linearDamping = kDefaultFluidDamping2D;
    angularDamping = kDefaultFluidDamping2D;
    currentAngle = 0.0f;
    currentStrength = 0.0f;
    currentJitter = 0.0f;
}

void BuoyancyArea2D::CheckConsistency()
{
    ForceArea2D::CheckConsistency();
    surfaceLevel = Clamp2D(surfaceLevel, kMinimumValue2D, kMaximumValue2D);
    currentStrength = Clamp2D(currentStrength, kMinimumValue2D, kMaximumValue2D);
    currentJitter = Clamp2D(currentJitter, kMinimumValue2D, kMaximumValue2D);
    fluidDensity = Clamp2D(fluidDensity, 0.0f, kMaximumValue2D);
    linearDamping = Clamp2D(linearDamping, 0.0f, kMaximumValue2D);
    angularDamping = Clamp2D(angularDamping, 0.0f, kMaximumValue2D);
    currentAngle = Clamp2D(currentAngle, kMinimumAngle2D, kMaximumAngle2D);
}

void BuoyancyArea2D::SetFluidDensity(float value)
{
    fluidDensity = Clamp2D(value, 0.0f, kMaximumValue2D);
    // The density does not change which pairs collide, so nothing is refiltered. Waking the bodies
    // lets sleeping ones react to the new lift.
    WakeRecordedBodies();
}

void BuoyancyArea2D::Step(float dt)
{
    const Physics2DOptions* options = GetPhysics2DOptions();
    const Vector2 g = options ? options->GetGravity() : Vector2(0.0f, kDefaultGravity2D);
    const b2Vec2 gravity(g.x, g.y);
    // With a dt of 0 the caps on drag and torque further down become 0, so neither is applied.
    const float invDt = dt > 0.0f ? 1.0f / dt : 0.0f;
    const float currentMagnitude = currentStrength + random.NextUnit() * currentJitter;
    const float a = currentAngle * kDegToRad;
    const b2Vec2 current(std::cos(a) * currentMagnitude, std::sin(a) * currentMagnitude);
    // The surface moves with the entity: at a height of 2 with a vertical scale of 3, a level of 1
    // puts it at 5.
    float surface = 0.0f;
    if (Transform* transform = TransformOf(this))
        surface = transform->GetWorldPosition().y + surfaceLevel * transform->GetApproxWorldScale().y;
    const SolverSettings2D& solver = GetSolverSettings2D();
    // Squared because they are compared with squared values, which saves a root.
    const float linearTolerance = solver.linearSleepTolerance * solver.linearSleepTolerance;
    const float angularTolerance = solver.angularSleepTolerance * solver.angularSleepTolerance;

    // Fixtures float one by one, so the records need no sorting, and a body with several fixtures
    // gets a force at the submerged centroid of each.
    for (uint32_t i = 0; i < contacts.size(); ++i)
    {
        const AreaContact2D& r = contacts[i];
        b2Body* body = r.otherBody;
        b2Fixture* fixture = r.otherFixture;
        if (!body || !fixture || body->GetType() != b2_dynamicBody || fixture->IsSensor())
            continue;
        const FixtureMass2D* mass = r.otherCollider ? r.otherCollider->FindFixtureMass(fixture) : nullptr;
        // Past this test otherCollider cannot be null, which the capsule test below relies on.
        if (!mass || mass->area == 0.0f)
            continue;
        const Body2D* owner = Body2DOf(body);
        // Density counts only where a dynamic body takes its mass from its shapes. Elsewhere the
        // weight is 1, so a fixture of density 0 still floats.
        const float weight =
            (!owner || !owner->massFromShapes || owner->motionType != kMotionDynamic) ? 1.0f : fixture->GetDensity();
        if (weight == 0.0f)
            continue;
        const b2Transform& xf = body->GetTransform();
        SubmergedPart2D part;
        const b2Shape* shape = fixture->GetShape();
        if (shape->GetType() == b2Shape::e_circle)
        {
            const auto* circle = static_cast<const b2CircleShape*>(shape);
            part = SubmergedCircle2D(b2Mul(xf, circle->m_p), circle->m_radius, surface);
        }
        else if (shape->GetType() == b2Shape::e_polygon)
        {
            const auto* polygon = static_cast<const b2PolygonShape*>(shape);
            if (r.otherCollider->IsDerivedFrom(CapsuleCollider2D::GetClassTypeInfo()) &&
                CapsuleShape2D::MayBeWorldShape(*polygon))
            {
                // The capsule's rectangle: its core's two short edges give the
                // segment ends.
                const b2Vec2 c1 = 0.5f * (polygon->m_vertices[0] + polygon->m_vertices[1]);
                const b2Vec2 c2 = 0.5f * (polygon->m_vertices[2] + polygon->m_vertices[3]);
                b2Vec2 d = c2 - c1;
                if (d.Length() >= kEpsilon2D)
                    d.Normalize();
                // The half width at right angles to the axis. The corners then run
                // counter-clockwise, as SubmergedPolygon2D needs: ends (-1, 0) and (1, 0) with a
                // radius of 0.5 give (-1, -0.5), (1, -0.5), (1, 0.5), (-1, 0.5).
                const b2Vec2 n = polygon->m_radius * b2Vec2(-d.y, d.x);
                const b2Vec2 box[4] = {c1 - n, c2 - n, c2 + n, c1 + n};
                part = SubmergedPolygon2D(box, 4, xf, surface, mass->area, mass->unitMass.center);
            }
            else
                part = SubmergedPolygon2D(polygon->m_vertices, polygon->m_count, xf, surface, mass->area,
                                          mass->unitMass.center);
        }
        else
            continue;
        // The weight only tells a fixture of no density to stay out.
        const float area = part.area;
        if (area < kEpsilon2D)
            continue;
        const float gravityScale = owner ? owner->gravityFactor : body->GetGravityScale();
        // Lift is the weight of the displaced fluid, against gravity: density 2, area 0.5, a
        // gravity scale of 1 and gravity (0, -10) give (0, 10). The current grows with the
        // submerged area as well.
        const b2Vec2 buoyancy = (-fluidDensity * area * gravityScale) * gravity + area * current;
        const b2Vec2 c = part.centroid;
        const b2Vec2 relative = PointVelocity(body, c) - PointVelocity(r.areaBody, c);
        // Mass over dt is the factor that would cancel the relative motion within one step.
        // Capping there keeps strong damping from throwing the body backwards; with mass 1 and dt
        // 0.02 the cap is 50.
        const b2Vec2 drag = -std::min(linearDamping * area, body->GetMass() * invDt) * relative;
        const b2Vec2 total = buoyancy + drag;
        // Forces this small are dropped, so a body that has come to rest in the fluid is not woken
        // by them at each step.
        if (total.LengthSquared() > linearTolerance)
            Push(*body, total, c);
        // The same cap, with inertia in place of mass. The body's own spin is braked, not its spin
        // relative to the area's body.
        const float torque = -body->GetAngularVelocity() * std::min(angularDamping * area, body->GetInertia() * invDt);
        if (torque * torque > angularTolerance)
        {
            WakeBody2D(*body);
            if (body->IsAwake())
                body->ApplyTorque(torque, false);
        }
    }
}

// ---- radial -------------------------------------------------------------------------------------

void RadialForceArea2D::Reset()
{
    ForceArea2D::Reset();
    ResetPush(*this);
    distanceFactor = 1.0f;
    originKind = kOriginAreaBody;
    falloff = kFalloffConstant;
}

void RadialForceArea2D::CheckConsistency()
{
    ForceArea2D::CheckConsistency();
    ClampPush(*this);
    distanceFactor = Clamp2D(distanceFactor, kMinimumMass2D, kMaximumValue2D);
    if (originKind > 1)
        originKind = kOriginAreaBody;
    if (falloff > 2)
        falloff = kFalloffInverseSquare;
}

void RadialForceArea2D::Step(float dt)
{
    const float magnitude = strength + random.NextUnit() * strengthJitter;
    SortContacts();
    // The origin below reads contacts[0], so an empty array has to leave here.
    if (contacts.empty())
        return;
    b2Vec2 origin(0.0f, 0.0f);
    if (originKind == kOriginAreaBody)
    {
        // In this mode one origin serves all bodies, taken from the first record after sorting.
        // When the area's body has no Body2D behind it, the transform of the collider's entity is
        // used.
        const AreaContact2D& first = contacts[0];
        if (first.areaBody && Body2DOf(first.areaBody))
            origin = first.areaBody->GetPosition();
        else if (Transform* transform = TransformOf(first.areaCollider))
        {
            const Vector3 p = transform->GetWorldPosition();
            origin.Set(p.x, p.y);
        }
    }
    const auto pushRun = [&](b2Body& body, uint32_t start, uint32_t end)
    {
        b2Vec2 forceSum(0.0f, 0.0f), pointSum(0.0f, 0.0f);
        for (uint32_t i = start; i < end; ++i)
        {
            const AreaContact2D& r = contacts[i];
            // The captured origin is rewritten for each record, so each area collider pushes from
            // its own centre.
            if (originKind == kOriginAreaColliderBounds)
                origin = FixtureBoundsCentre(r.areaFixture, r.areaChild);
            const b2Vec2 target = applyPoint == kApplyAtColliderBounds
                                      ? FixtureBoundsCentre(r.otherFixture, r.otherChild)
                                      : body.GetWorldCenter();
            pointSum += target;
            b2Vec2 direction = target - origin;
            float distance = direction.Length();
            // A target on the origin has no usable direction. Its tiny vector is not stretched to
            // unit length, which also avoids a division by zero.
            if (distance < kEpsilon2D)
                distance = 0.0f;
            else
                direction *= 1.0f / distance;
            // The floor of 1 keeps the falloff from raising the force close to the origin. With
            // magnitude 10, distance 4 and factor 0.5, k is 2: the linear falloff gives 5, the
            // squared one 2.5 and the constant one 10.
            const float k = std::max(distance * distanceFactor, 1.0f);
            const float scale = falloff == kFalloffInverseLinear   ? magnitude / k
                                : falloff == kFalloffInverseSquare ? magnitude / (k * k)
                                                                   : magnitude;
            forceSum += scale * direction;
        }
        // Averaged over the run, so that a body is not pushed harder just for having more fixtures
        // in the area.
        const float n = float(end - start);
        Push(body, (1.0f / n) * forceSum, (1.0f / n) * pointSum);
        Damp(body, linearDamping, angularDamping, dt);
    };
    ForEachDynamicBodyRun(contacts, pushRun);
}

// ---- one-way platform ---------------------------------------------------------------------------

void OneWayPlatform2D::InitType()
{
    RegisterFormerFieldName("OneWayPlatform2D", "m_OneWay", "m_UseOneWay");
    RegisterFormerFieldName("OneWayPlatform2D", "m_SideFriction", "m_UseSideFriction");
    RegisterFormerFieldName("OneWayPlatform2D", "m_SideBounce", "m_UseSideBounce");
    RegisterFormerFieldName("OneWayPlatform2D", "m_SideAngleVariance", "m_SideArc");
}

void OneWayPlatform2D::Reset()
{
    ForceArea2D::Reset();
    oneWay = true;
    groupContacts = false;
    keepSideFriction = false;
    keepSideBounce = false;
    acceptArc = kDefaultArc2D;
    sideArc = kDefaultSideArc2D;
    arcOffset = 0.0f;
}

void OneWayPlatform2D::CheckConsistency()
{
    ForceArea2D::CheckConsistency();
    acceptArc = ClampArc(acceptArc, kMaximumArc2D);
    sideArc = ClampArc(sideArc, kDefaultArc2D);
    // Tested before clamping, so an infinite offset becomes 0 and not one of the limits.
    arcOffset = std::isfinite(arcOffset) ? Clamp2D(arcOffset, kMinimumAngle2D, kMaximumAngle2D) : 0.0f;
}

void OneWayPlatform2D::SetOneWay(bool value)
{
    oneWay = value;
    // Existing contacts may have been refused under the old setting, and a refusal lasts as long
    // as the contact. Going through OnSettingsChanged drops them, so that new contacts are judged
    // afresh; the setters below depend on the same step.
    OnSettingsChanged();
}

void OneWayPlatform2D::SetGroupContacts(bool value)
{
    groupContacts = value;
    OnSettingsChanged();
}

void OneWayPlatform2D::SetKeepSideFriction(bool value)
{
    keepSideFriction = value;
    OnSettingsChanged();
}

void OneWayPlatform2D::SetKeepSideBounce(bool value)
{
    keepSideBounce = value;
    OnSettingsChanged();
}

void OneWayPlatform2D::SetAcceptArc(float degrees)
{
    acceptArc = Clamp2D(degrees, 0.0f, kMaximumArc2D);
    OnSettingsChanged();
}

void OneWayPlatform2D::SetSideArc(float degrees)
{
    sideArc = Clamp2D(degrees, 0.0f, kDefaultArc2D);
    OnSettingsChanged();
}

void OneWayPlatform2D::SetArcOffset(float degrees)
{
    arcOffset = Clamp2D(degrees, kMinimumAngle2D, kMaximumAngle2D);
    OnSettingsChanged();
}

void OneWayPlatform2D::OnSettingsChanged()
{
    // Ending a contact removes its record from this very array: destroy from
    // a copy of the contacts, never while walking the records. The bodies
    // they touched are woken afterwards so the library finds them again.
    b2World* world = GetB2World2D();
    DynamicArray<b2Body*> touched(MemoryCategory::Temporary);
    // The library does not allow contacts to be destroyed while it is stepping, so a locked world
    // keeps them.
    if (world && !contacts.empty() && !world->IsLocked())
    {
        DynamicArray<b2Contact*> doomed(MemoryCategory::Temporary);
        doomed.Reserve(contacts.size());
        for (const AreaContact2D& record : contacts)
        {
            // A contact listed twice would be destroyed twice, the second time through a dangling
            // pointer.
            if (std::find(doomed.begin(), doomed.end(), record.contact) == doomed.end())
                doomed.PushBack(record.contact);
            if (record.otherBody && std::find(touched.begin(), touched.end(), record.otherBody) == touched.end())
                touched.PushBack(record.otherBody);
        }
        for (b2Contact* contact : doomed)
            DestroyContact2D(*world, contact);
    }
    ForceArea2D::OnSettingsChanged();
    if (GetEnabled())
        for (b2Body* body : touched)
            WakeBody2D(*body);
}

b2Vec2 OneWayPlatform2D::GetUpDirection() const
{
    // Positive offsets turn counter-clockwise from local +Y.
    const float k = -kDegToRad;
    // k negates the angle, so an offset of 90 gives (-1, 0), the platform's local left.
    const Vector3 local(std::sin(k * arcOffset), std::cos(k * arcOffset), 0.0f);
    Vector3 up = local;
    if (Transform* transform = TransformOf(this))
        up = RotateVectorByQuaternion(transform->GetWorldRotation(), local);
    return b2Vec2(up.x, up.y);
}

void OneWayPlatform2D::OnPreSolve(AreaContact2D& record)
{
    b2Contact* contact = record.contact;
    // With no one-way rule and both side materials kept, there is nothing to change on the
    // contact.
    if (!oneWay && keepSideFriction && keepSideBounce)
        return;
    // A body that meets several colliders of this platform is let through as a whole: if one of
    // its contacts here is already kept disabled, this one follows.
    if (groupContacts && record.otherBody)
    {
        for (b2ContactEdge* edge = record.otherBody->GetContactList(); edge; edge = edge->next)
        {
            b2Contact* other = edge->contact;
            if (other == contact || !IsKeptDisabled(other))
                continue;
            const Collider2D* a = ColliderOf(other->GetFixtureA());
            const Collider2D* b = ColliderOf(other->GetFixtureB());
            if ((a && a->forceArea == this) || (b && b->forceArea == this))
            {
                KeepDisabled(contact);
                break;
            }
        }
    }
    // A refused contact is not judged again, so a body on its way through is not caught halfway
    // when the normal turns.
    if (IsKeptDisabled(contact))
        return;
    // An empty arc accepts no direction, so the contact is refused without working out a normal.
    if (oneWay && acceptArc < kEpsilon2D)
    {
        KeepDisabled(contact);
        return;
    }
    b2Vec2 up = GetUpDirection();
    // A rotation out of the 2D plane shortens the projected direction. When almost nothing is left
    // there is no up to judge by, and the contact stays as it is.
    if (up.Length() < kEpsilon2D)
        return;
    up.Normalize();
    b2Vec2 n;
    AreaWorldManifold(contact, record.areaIsFixtureA != 0, n);
    if (oneWay)
    {
        // Half of the arc lies on each side of up. An arc of 180 gives a cosine of about 0: a body
        // landing from above has d near 1 and is held, one coming from beneath has d near -1 and
        // passes. The tolerance keeps contacts that lie right on the edge of the arc.
        const float c = std::cos(0.5f * acceptArc * kDegToRad);
        const float d = b2Dot(n, up);
        if (d < c && std::fabs(d - c) > kChangeTolerance2D)
        {
            KeepDisabled(contact);
            return;
        }
    }
    if (keepSideFriction && keepSideBounce)
        return;
    // The part of the normal along the platform's right. A sideArc of 60 makes c2 about 0.866, so
    // normals within 30 degrees of right or left count as sides.
    const float side = b2Dot(n, b2Vec2(up.y, -up.x));
    const float c2 = std::cos(0.5f * sideArc * kDegToRad);
    if (side > c2 || side < -c2)
    {
        SetMixedFriction(contact, keepSideFriction);
        SetMixedBounce(contact, keepSideBounce);
    }
    else
    {
        // The contact still holds what an earlier solve set. Without this, a body that slid from
        // the side onto the top could stay without friction or bounce.
        SetMixedFriction(contact, true);
        SetMixedBounce(contact, true);
    }
}

// ---- surface speed ------------------------------------------------------------------------------

void SurfaceSpeedArea2D::Reset()
{
    ForceArea2D::Reset();
    speed = 1.0f;
    speedJitter = 0.0f;
    forceFactor = kDefaultSurfaceForceFactor2D;
    applyAtContact = false;
    keepFriction = true;
    keepBounce = true;
}

void SurfaceSpeedArea2D::CheckConsistency()
{
    ForceArea2D::CheckConsistency();
    speed = Clamp2D(speed, kMinimumValue2D, kMaximumValue2D);
    speedJitter = Clamp2D(speedJitter, kMinimumValue2D, kMaximumValue2D);
    forceFactor = Clamp2D(forceFactor, 0.0f, 1.0f);
}

void SurfaceSpeedArea2D::OnPreSolve(AreaContact2D& record)
{
    // Only the zero is set here. Going back to the mixed value is left to RestoreContactMaterials,
    // which the setters call when a switch changes.
    if (!keepFriction)
        record.contact->SetFriction(0.0f);
    if (!keepBounce)
        record.contact->SetRestitution(0.0f);
}

void SurfaceSpeedArea2D::RestoreContactMaterials()
{
    for (const AreaContact2D& record : contacts)
    {
        SetMixedFriction(record.contact, keepFriction);
        SetMixedBounce(record.contact, keepBounce);
    }
}

void SurfaceSpeedArea2D::SetKeepFriction(bool value)
{
    keepFriction = value;
    RestoreContactMaterials();
}

void SurfaceSpeedArea2D::SetKeepBounce(bool value)
{
    keepBounce = value;
    RestoreContactMaterials();
}

void SurfaceSpeedArea2D::Step(float dt)
{
    (void)dt;
    for (uint32_t i = 0; i < contacts.size(); ++i)
    {
        const AreaContact2D& r = contacts[i];
        b2Vec2 n;
        const b2WorldManifold world = AreaWorldManifold(r.contact, r.areaIsFixtureA != 0, n);
        // The normal turned clockwise by a right angle. On top of the area the normal is (0, 1)
        // and t is (1, 0), so a positive speed carries bodies to the right.
        const b2Vec2 t(n.y, -n.x);
        // Drawn for each contact, unlike the directional and radial kinds, which draw once per
        // step.
        const float s = speed + random.NextUnit() * speedJitter;
        b2Body* body = r.otherBody;
        if (!body || body->GetType() != b2_dynamicBody)
            continue;
        const float mass = body->GetMass();
        // Closes a share of the gap to the wanted speed: for a speed of 3, a body moving at 1 with
        // mass 2 and a factor of 0.1 gets an impulse of 0.4, which adds 0.2 to its velocity. The
        // velocity is read afresh for each record, so a further contact of the same body works on
        // what remains.
        const b2Vec2 impulse = ((s - b2Dot(body->GetLinearVelocity(), t)) * forceFactor * mass) * t;
        // At the contact point the impulse can also spin the body; at the centre of mass it only
        // moves it.
        const b2Vec2 point = applyAtContact ? world.points[0] : body->GetWorldCenter();
        WakeBody2D(*body);
        if (body->IsAwake())
            body->ApplyLinearImpulse(impulse, point, false);
    }
}
