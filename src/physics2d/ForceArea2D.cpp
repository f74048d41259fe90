#include "physics2d/ForceArea2D.h"

#include "object/Entity.h"
#include "physics2d/Body2D.h"
#include "physics2d/Collider2D.h"
#include "scene/transform/Transform.h"
#include "serialize/LayoutTreeReader.h"

#include <box2d/b2_body.h>
#include <box2d/b2_contact.h>
#include <box2d/b2_fixture.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <numbers>

GANNET_DEFINE_TRANSFER_ENTRIES(ForceArea2D)
GANNET_DEFINE_TRANSFER_ENTRIES(DirectionalForceArea2D)

namespace
{

constexpr float kDegToRad = std::numbers::pi_v<float> / 180.0f;

uint32_t LayerOf(const Collider2D* collider)
{
    Entity* entity = collider ? collider->GetEntity() : nullptr;
    return entity ? entity->GetLayer() : 0u;
}

Collider2D* ColliderOf(const b2Fixture* fixture)
{
    return fixture ? reinterpret_cast<Collider2D*>(const_cast<b2Fixture*>(fixture)->GetUserData().pointer) : nullptr;
}

} // namespace

// ---- base ---------------------------------------------------------------------------------------

ForceArea2D::ForceArea2D(MemoryCategory category, int32_t creationMode)
    : Behaviour(category, creationMode), contacts(kPhysics2DCategory)
{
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
    if (!TakesPart())
        return;
    if (Physics2DModule* module = GetPhysics2DModuleObject())
        module->AddForceArea(this);
}

void ForceArea2D::DetachFromUpdater()
{
    if (Physics2DModule* module = GetPhysics2DModuleObject())
        module->RemoveForceArea(this);
    else
        areaNode.Unlink();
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
    Entity* entity = GetEntity();
    if (!entity)
        return 0;
    const uint32_t start = out.size();
    for (uint32_t i = 0; i < entity->GetComponentCount(); ++i)
    {
        Component* component = entity->GetComponentAtIndex(i);
        if (!component || !component->IsDerivedFrom(Collider2D::GetClassTypeInfo()))
            continue;
        auto* collider = static_cast<Collider2D*>(component);
        if (collider->usedByForceArea && collider->GetEnabled() && !collider->fixtures.empty())
            out.PushBack(collider);
    }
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
    AreaContact2D record = MakeRecord(contact, areaIsA);
    OnPreSolve(record);
}

void ForceArea2D::HandleContactEnd(const b2Contact* contact)
{
    for (uint32_t i = 0; i < contacts.size(); ++i)
        if (contacts[i].contact == contact)
        {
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
    if ((area->layerMask & (1u << (LayerOf(other) & 31u))) == 0)
        return false;
    return otherFixture && otherFixture->GetBody()->GetType() == b2_dynamicBody;
}

void ForceArea2D::SortContacts()
{
    std::less<const void*> less;
    std::sort(contacts.begin(), contacts.end(),
              [&](const AreaContact2D& a, const AreaContact2D& b)
              {
                  if (a.otherBody != b.otherBody)
                      return less(a.otherBody, b.otherBody);
                  return less(a.otherFixture, b.otherFixture);
              });
}

// ---- directional --------------------------------------------------------------------------------

void DirectionalForceArea2D::InitType()
{
    RegisterFormerFieldName("DirectionalForceArea2D", "m_ForceDirection", "m_ForceAngle");
}

void DirectionalForceArea2D::Reset()
{
    ForceArea2D::Reset();
    directionAngle = 0.0f;
    strength = kDefaultAreaStrength2D;
    strengthJitter = 0.0f;
    linearDamping = 0.0f;
    angularDamping = 0.0f;
    applyPoint = kApplyAtCentreOfMass;
    angleInWorldSpace = false;
}

void DirectionalForceArea2D::CheckConsistency()
{
    ForceArea2D::CheckConsistency();
    directionAngle = Clamp2D(directionAngle, kMinimumAngle2D, kMaximumAngle2D);
    strength = Clamp2D(strength, kMinimumValue2D, kMaximumValue2D);
    strengthJitter = Clamp2D(strengthJitter, kMinimumValue2D, kMaximumValue2D);
    linearDamping = Clamp2D(linearDamping, 0.0f, kMaximumValue2D);
    angularDamping = Clamp2D(angularDamping, 0.0f, kMaximumValue2D);
    if (applyPoint > 1)
        applyPoint = kApplyAtCentreOfMass;
}

void DirectionalForceArea2D::Step(float dt)
{
    const float magnitude = strength + random.NextUnit() * strengthJitter;
    float base = 0.0f;
    if (!angleInWorldSpace)
        if (Entity* entity = GetEntity())
            if (auto* transform = static_cast<Transform*>(entity->GetTransform()))
                base = RotationToAngle2D(transform->GetWorldRotation());
    const float angle = directionAngle * kDegToRad + base;
    const b2Vec2 force(std::cos(angle) * magnitude, std::sin(angle) * magnitude);

    SortContacts();
    const uint32_t count = contacts.size();
    for (uint32_t start = 0; start < count;)
    {
        b2Body* body = contacts[start].otherBody;
        uint32_t end = start + 1;
        while (end < count && contacts[end].otherBody == body)
            ++end;
        if (!body || body->GetType() != b2_dynamicBody)
        {
            start = end;
            continue;
        }
        b2Vec2 point = body->GetWorldCenter();
        if (applyPoint == kApplyAtColliderBounds)
        {
            b2AABB bounds;
            contacts[start].otherFixture->GetShape()->ComputeAABB(&bounds, body->GetTransform(),
                                                                  contacts[start].otherChild);
            for (uint32_t i = start + 1; i < end; ++i)
            {
                const AreaContact2D& r = contacts[i];
                b2AABB box;
                r.otherFixture->GetShape()->ComputeAABB(&box, body->GetTransform(), r.otherChild);
                bounds.Combine(box);
            }
            point = bounds.GetCenter();
        }
        WakeBody2D(*body);
        if (body->IsAwake())
            body->ApplyForce(force, point, false);
        if (linearDamping > 0.0f)
        {
            const b2Vec2 v = (1.0f / (1.0f + linearDamping * dt)) * body->GetLinearVelocity();
            if (v.x != 0.0f || v.y != 0.0f)
                WakeBody2D(*body);
            body->SetLinearVelocity(v);
        }
        if (angularDamping > 0.0f && !body->IsFixedRotation())
        {
            const float w = body->GetAngularVelocity() / (1.0f + angularDamping * dt);
            if (w * w > 0.0f)
                WakeBody2D(*body);
            body->SetAngularVelocity(w);
        }
        start = end;
    }
}
