/*
 * Keeps one Box2D joint in step with a component's stored settings, its activation and its two
 * bodies. RecreateJoint is the hub: it calls DestroyJoint and then, for an active and enabled
 * component, the virtual CreateJoint, whose overrides can build on GetBuildBodies, ComputeAnchors
 * and CreateJointFromDefinition. Loading, attaching to the updater and the setters for partner,
 * collision and anchors go through it, because those values enter the library joint when it is
 * created. Break limits stay outside the library: they decide whether the joint is linked into the
 * module's breakable list. The joint pointer is null while nothing is built, so code that reads it
 * tests it first.
 */
#include "physics2d/Joint2D.h"

#include "core/log/LogMessage.h"
#include "object/Entity.h"
#include "object/ManagerTable.h"
#include "physics2d/Body2D.h"
#include "physics2d/Physics2DModule.h"
#include "physics2d/Physics2DWorld.h"
#include "scene/transform/Transform.h"
#include "object/serialize/LayoutTreeReader.h"

#include <box2d/b2_body.h>
#include <box2d/b2_fixture.h>
#include <box2d/b2_joint.h>
#include <box2d/b2_world.h>

#include <cmath>
#include <cstdio>
#include <string>

GANNET_DEFINE_TRANSFER_ENTRIES(Joint2D)
GANNET_DEFINE_TRANSFER_ENTRIES(PinnedJoint2D)

Joint2D::Joint2D(MemoryCategory category, int32_t creationMode) : Behaviour(category, creationMode)
{
    // The list links the node embedded in the joint, and this back pointer leads from a node to
    // its owner.
    breakNode.joint = this;
}

// The node lives inside this object, so it has to leave the breakable list before the memory goes.
// The library joint is taken down earlier, in AboutToDestroy, where the virtual DestroyJoint still
// reaches a derived override.
Joint2D::~Joint2D()
{
    breakNode.Unlink();
}

void Joint2D::InitType()
{
    // Older data named the collision setting after the library's field; every
    // class of the tree reads it under either name.
    RegisterFormerFieldNameForSubclasses("Joint2D", "m_CollideConnected", "m_EnableCollision");
}

// Changes stored fields and leaves an existing library joint as it is until the next
// RecreateJoint. partnerBodyAtBuild is kept, so a later WakeAfterLoad can still notice that the
// partner changed.
void Joint2D::Reset()
{
    Super::Reset();
    partnerBody = 0;
    enableCollision = false;
    breakForce = kNoBreakLimit2D;
    breakTorque = kNoBreakLimit2D;
}

namespace
{

// A limit that is not a number (or infinite) is no limit; a negative one is 0.
float ClampBreakLimit(float value)
{
    // NaN needs its own test: both comparisons below are false for it, so it would pass through
    // unchanged.
    if (std::isnan(value))
        return kNoBreakLimit2D;
    return value < 0.0f ? 0.0f : value > kNoBreakLimit2D ? kNoBreakLimit2D : value;
}

} // namespace

void Joint2D::CheckConsistency()
{
    Super::CheckConsistency();
    breakForce = ClampBreakLimit(breakForce);
    breakTorque = ClampBreakLimit(breakTorque);
}

// Mode 0, or a mode with bit 4 set, rebuilds the joint; mode 3, for example, has neither and just
// records the partner. The reference angle is given up when the loaded partner differs from the
// one recorded before, so partnerBodyAtBuild must be updated after the rebuild.
void Joint2D::WakeAfterLoad(int32_t mode)
{
    Super::WakeAfterLoad(mode);
    if (mode == 0 || (mode & 4) != 0)
    {
        createdWhileRunning = false;
        RecreateJoint(partnerBody != partnerBodyAtBuild);
    }
    partnerBodyAtBuild = partnerBody;
    if (mode == 0)
    {
        // The collision setting may have changed with the copied data.
        if (Body2D* own = GetOwnBody2D())
            own->RefreshAttachedColliders();
        if (Body2D* other = GetPartnerBody2D())
            other->RefreshAttachedColliders();
    }
}

void Joint2D::Deactivate(int32_t mode)
{
    // Cleared here as well because DestroyJoint returns early, without touching the flag, when
    // there is no library joint.
    createdWhileRunning = false;
    DestroyJoint(mode == 1 || mode == 2);
    Super::Deactivate(mode);
}

void Joint2D::AttachToUpdater()
{
    RecreateJoint(false);
}

void Joint2D::DetachFromUpdater()
{
    DestroyJoint(false);
}

void Joint2D::AboutToDestroy()
{
    DestroyJoint(true);
    breakNode.Unlink();
    Super::AboutToDestroy();
}

// ---- settings -------------------------------------------------------------------------------------

namespace
{

void LogNoPartner(const Joint2D* joint)
{
    const std::string text = std::string(joint->GetTypeInfo()->name) +
                             " has no connected body: it always pulls against the world and collides.";
    LogMessage(text.c_str(), 0, __FILE__, kJoint2DNoPartnerLine, kJoint2DLogMode, joint, joint->GetInstanceId());
}

} // namespace

void Joint2D::SetPartnerBody(InstanceId id)
{
    if (!UsesPartnerBody())
    {
        LogNoPartner(this);
        return;
    }
    // Both ids are set together so that the next WakeAfterLoad does not take this change for a new
    // one. The rebuild passes true since an angle measured against the previous partner means
    // nothing for the new one.
    partnerBody = partnerBodyAtBuild = id;
    RecreateJoint(true);
}

void Joint2D::SetEnableCollision(bool value)
{
    if (!UsesPartnerBody())
    {
        LogNoPartner(this);
        return;
    }
    enableCollision = value;
    RecreateJoint(false);
}

void Joint2D::SetBreakForce(float value)
{
    // The library joint knows nothing of break limits, so changing one needs no rebuild, just a
    // new look at the list membership.
    breakForce = ClampBreakLimit(value);
    UpdateBreakableLink();
}

void Joint2D::SetBreakTorque(float value)
{
    breakTorque = ClampBreakLimit(value);
    UpdateBreakableLink();
}

// Membership follows the limits, not the library joint: one limited value is enough to be listed,
// and the joint leaves when both equal kNoBreakLimit2D. The exact float comparison works because
// ClampBreakLimit returns that very constant for NaN and for anything above it.
void Joint2D::UpdateBreakableLink()
{
    Physics2DModule* module = GetPhysics2DModuleObject();
    if (!module)
        return;
    if (breakForce != kNoBreakLimit2D || breakTorque != kNoBreakLimit2D)
    {
        // Setting a limit repeatedly must not insert the same node twice.
        if (!breakNode.IsInList())
            module->AddBreakableJoint(this);
    }
    else
        module->RemoveBreakableJoint(this);
}

Vector2 Joint2D::GetReactionForce(float dt) const
{
    // Written as a negated comparison so that a NaN dt is rejected along with steps too short to
    // divide by.
    if (!joint || !(dt >= kMinimumExtent2D))
        return Vector2(0.0f, 0.0f);
    // The library takes the inverse step and scales the last step's impulse by it: a dt of 0.02
    // passes 50.
    const b2Vec2 f = joint->GetReactionForce(1.0f / dt);
    return Vector2(f.x, f.y);
}

float Joint2D::GetReactionTorque(float dt) const
{
    return ReadJointPerStep2D(joint, dt, &b2Joint::GetReactionTorque);
}

// The destroy half runs even for an inactive component, so calling this on one leaves it without a
// library joint. The flag is handed to DestroyJoint, where overrides can act on it.
void Joint2D::RecreateJoint(bool resetReferenceAngle)
{
    DestroyJoint(resetReferenceAngle);
    if (IsActiveAndEnabled())
        CreateJoint();
}

// ---- bodies ---------------------------------------------------------------------------------------

Body2D* Joint2D::GetOwnBody2D() const
{
    Entity* entity = GetEntity();
    Body2D* body = entity ? entity->GetComponent<Body2D>() : nullptr;
    // The flag is mutable because this const getter is called often; it limits the message to once
    // per joint object.
    if (!body && entity && !missingBodyLogged)
    {
        // The component rules add a body with every joint, but loaded data can
        // still lack one; the joint then stays without a library joint.
        missingBodyLogged = true;
        LogMessage("A 2D joint needs a 2D body on its own entity; the joint does nothing without one.", 0, __FILE__,
                   kJoint2DWithoutBodyLine, kJoint2DLogMode, this, GetInstanceId());
    }
    return body;
}

Body2D* Joint2D::GetPartnerBody2D() const
{
    if (!partnerBody)
        return nullptr;
    SceneObject* object = ObjectRef::Get(partnerBody);
    // An id that resolves to nothing, or to an object of another type, gives null, and the joint
    // is then treated as attached to the ground body.
    return object && object->IsDerivedFrom(Body2D::GetClassTypeInfo()) ? static_cast<Body2D*>(object) : nullptr;
}

Transform* Joint2D::GetOwnTransform() const
{
    Entity* entity = GetEntity();
    return entity ? static_cast<Transform*>(entity->GetTransform()) : nullptr;
}

Transform* Joint2D::GetPartnerTransform() const
{
    Body2D* other = GetPartnerBody2D();
    Entity* entity = other ? other->GetEntity() : nullptr;
    return entity ? static_cast<Transform*>(entity->GetTransform()) : nullptr;
}

namespace
{

// The body's library body, made first when missing.
b2Body* BuiltB2Body(Body2D& body)
{
    // Joints can be built before their bodies are, so the body is created on demand instead of
    // relying on an activation order.
    if (!body.GetB2Body())
        body.CreateBody();
    return body.GetB2Body();
}

} // namespace

b2Body* Joint2D::GetOwnB2Body()
{
    Body2D* own = GetOwnBody2D();
    return own ? BuiltB2Body(*own) : nullptr;
}

b2Body* Joint2D::GetConnectedB2Body()
{
    if (Body2D* other = GetPartnerBody2D())
        return BuiltB2Body(*other);
    return GetGroundBody2D();
}

bool Joint2D::CanBuild() const
{
    Entity* entity = GetEntity();
    if (!entity || !entity->IsEffectivelyActive() || !GetOwnBody2D())
        return false;
    // An unresolved partner does not block building, but a resolved one on an inactive entity
    // does.
    if (Body2D* other = GetPartnerBody2D())
    {
        Entity* otherEntity = other->GetEntity();
        if (!otherEntity || !otherEntity->IsEffectivelyActive())
            return false;
    }
    b2World* world = GetB2World2D();
    // Box2D does not allow joints to be created while the world is locked, which it is during a
    // step and its callbacks.
    return world && !world->IsLocked();
}

bool Joint2D::GetBuildBodies(b2Body*& own, b2Body*& other)
{
    if (!CanBuild())
        return false;
    own = GetOwnB2Body();
    other = GetConnectedB2Body();
    return own && other;
}

// Fills in the parts of the definition common to every kind, creates the joint and stores it.
// Returns null, with the member untouched, when the entity, world or bodies do not allow it. An
// existing joint must be destroyed first, since the pointer is overwritten.
b2Joint* Joint2D::CreateJointFromDefinition(b2JointDef& def, const b2Vec2* targetAnchorB)
{
    Entity* entity = GetEntity();
    b2World* world = GetB2World2D();
    if (!entity || !entity->IsEffectivelyActive() || !world || world->IsLocked())
        return nullptr;
    b2Body* own = GetOwnB2Body();
    b2Body* other = GetConnectedB2Body();
    if (!own || !other)
        return nullptr;
    // Box2D requires two different bodies. This happens when the partner id names the body on the
    // joint's own entity.
    if (own == other)
    {
        char text[256];
        std::snprintf(text, sizeof(text), "A 2D joint on \"%s\" cannot connect the entity's body to itself.",
                      entity->GetName());
        LogMessage(text, 0, __FILE__, kJoint2DSameBodyLine, kJoint2DLogMode, this, GetInstanceId());
        return nullptr;
    }
    // Kinds that return true from PartnerBodyIsBodyA swap the roles, so the anchors they put in
    // the definition must follow the same order.
    const bool partnerFirst = PartnerBodyIsBodyA();
    def.bodyA = partnerFirst ? other : own;
    def.bodyB = partnerFirst ? own : other;
    def.collideConnected = enableCollision;
    // Leads from the library joint back to this component.
    def.userData.pointer = reinterpret_cast<uintptr_t>(this);
    // A b2MouseJointDef has a target but no anchor for body B, so an explicitly given anchor takes
    // a separate path.
    if (targetAnchorB && def.type == e_mouseJoint)
        joint = CreateTargetJoint2D(*world, static_cast<const b2MouseJointDef&>(def), *targetAnchorB);
    else
        joint = world->CreateJoint(&def);
    // Creating a joint does not wake its bodies; sleeping ones would ignore the new constraint.
    WakeBody2D(*own);
    WakeBody2D(*other);
    UpdateBreakableLink();
    createdWhileRunning = IsWorldRunning();
    return joint;
}

void Joint2D::DestroyJoint(bool)
{
    if (!joint)
        return;
    createdWhileRunning = false;
    b2World* world = GetB2World2D();
    // The pair the joint kept apart has no contact to bring back: its
    // proxies are touched so the broad phase offers it again.
    if (!joint->GetCollideConnected())
        for (b2Body* body : {joint->GetBodyA(), joint->GetBodyB()})
            if (body != GetGroundBody2D())
                for (b2Fixture* fixture = body->GetFixtureList(); fixture; fixture = fixture->GetNext())
                    fixture->Refilter();
    // Must come before the contact search below: while the joint exists, its filter would still
    // reject the pair.
    if (world)
        world->DestroyJoint(joint);
    joint = nullptr;
    // A running world picks up the touched proxies in its next step; an idle one has no step
    // coming, so the search is made at once.
    if (world && !IsWorldRunning())
        FindNewContacts2D(*world);
}

// ---- pinned joints --------------------------------------------------------------------------------

void PinnedJoint2D::Reset()
{
    Super::Reset();
    anchor = Vector2(0.0f, 0.0f);
    partnerAnchor = Vector2(0.0f, 0.0f);
    autoPartnerAnchor = true;
}

void PinnedJoint2D::CheckConsistency()
{
    Super::CheckConsistency();
    anchor = FiniteOrZero2D(anchor);
    partnerAnchor = FiniteOrZero2D(partnerAnchor);
}

void PinnedJoint2D::SetAnchor(const Vector2& value)
{
    anchor = value;
    // Without a library joint the new value simply waits in the field for the next build.
    if (joint)
        RecreateJoint(false);
}

void PinnedJoint2D::SetPartnerAnchor(const Vector2& value)
{
    // With autoPartnerAnchor on, ComputeAnchors can replace this value during the rebuild.
    partnerAnchor = value;
    if (joint)
        RecreateJoint(false);
}

void PinnedJoint2D::SetAutoPartnerAnchor(bool value)
{
    autoPartnerAnchor = value;
    if (joint)
        RecreateJoint(false);
}

Vector3 Joint2D::OwnScale() const
{
    Transform* transform = GetOwnTransform();
    return transform ? transform->GetApproxWorldScale() : kBody2DFallbackScale;
}

Vector3 PinnedJoint2D::PartnerScale() const
{
    Transform* transform = GetPartnerTransform();
    return transform ? transform->GetApproxWorldScale() : kBody2DFallbackScale;
}

void PinnedJoint2D::ComputeAnchors(b2Vec2& outAnchorA, b2Vec2& outAnchorB)
{
    const Vector3 s = OwnScale();
    // Library bodies carry no scale, so it is multiplied into the anchor: (1, 0) under scale (2,
    // 1) becomes (2, 0).
    outAnchorA.Set(anchor.x * s.x, anchor.y * s.y);
    const bool connected = GetPartnerBody2D() != nullptr;
    const Vector3 c = connected ? PartnerScale() : kBody2DFallbackScale;
    b2Body* own = GetOwnB2Body();
    b2Body* other = GetConnectedB2Body();
    // The stored partner anchor is used as it stands, and not rewritten, when automatic fitting is
    // off, the joint was made while running, or a body is missing.
    if (!autoPartnerAnchor || createdWhileRunning || !own || !other)
    {
        outAnchorB.Set(partnerAnchor.x * c.x, partnerAnchor.y * c.y);
        return;
    }
    const b2Vec2 w = own->GetWorldPoint(outAnchorA);
    if (!connected)
    {
        // Without a partner the world point serves directly as the ground body's anchor, and no
        // scale is applied.
        outAnchorB = w;
        partnerAnchor = Vector2(w.x, w.y);
        return;
    }
    // Example, without rotation: own body at x 5 with scaled anchor 2 gives world x 7; a partner
    // at x 10 sees it at -3. With partner scale 1.5 the stored anchor becomes -2, which scales
    // back to -3 on a later build.
    outAnchorB = other->GetLocalPoint(w);
    if (c.x == 0.0f || c.y == 0.0f)
    {
        // Dividing by a zero scale would store an infinite anchor: the flat
        // component keeps its previous value.
        if (!zeroScaleLogged)
        {
            zeroScaleLogged = true;
            LogMessage("The connected body of a 2D joint has a zero scale; its anchor keeps its previous value.", 0,
                       __FILE__, kJoint2DZeroScaleLine, kJoint2DLogMode, this, GetInstanceId());
        }
    }
    // Each axis is handled alone: scale (0, 2) keeps the old x and updates y. outAnchorB is
    // already complete, so the joint being built is not affected.
    if (c.x != 0.0f)
        partnerAnchor.x = outAnchorB.x / c.x;
    if (c.y != 0.0f)
        partnerAnchor.y = outAnchorB.y / c.y;
}

// Takes anchors already scaled into body frames, as ComputeAnchors returns them. It may create
// missing library bodies, and gives 0 when one cannot be had.
float PinnedJoint2D::GetAnchorsWorldDistance(const b2Vec2& anchorA, const b2Vec2& anchorB)
{
    b2Body* own = GetOwnB2Body();
    b2Body* other = GetConnectedB2Body();
    if (!own || !other)
        return 0.0f;
    return b2Distance(own->GetWorldPoint(anchorA), other->GetWorldPoint(anchorB));
}
