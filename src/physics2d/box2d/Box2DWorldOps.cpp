/*
 * Wraps the library calls that create and change bodies, fixtures, joints and contacts, so that
 * our mass rule and solver settings hold after them. The body and fixture calls end in
 * ResetMassData2D, which picks the installed hook or the library's own computation. The sleep pass
 * is separate: it runs after a step, walks the awake bodies as islands and keeps a rest timer for
 * each through StateOf. The last functions cover the target joint and direct access to the contact
 * manager.
 */
#include "physics2d/box2d/Box2DWorldOps.h"

#include "physics2d/box2d/Box2DSettings.h"

#include <box2d/b2_contact.h>
#include <box2d/b2_joint.h>

#include <cfloat>
#include <unordered_map>
#include <vector>

// One set of hooks serves the whole process, so installing one affects every world that uses these
// functions.
Box2DHooks& GetBox2DHooks()
{
    static Box2DHooks hooks;
    return hooks;
}

b2Fixture* CreateFixture2D(b2Body& body, const b2FixtureDef& def, bool resetMass, FixtureMass2D* outMass,
                           const CapsuleShape2D* capsule)
{
    b2FixtureDef copy = def;
    // CreateFixture recomputes the body's mass only for a density above zero. SetDensity below
    // stores the real density without touching the mass, so the mass rule runs at most once, at
    // the end.
    copy.density = 0.0f;
    copy.restitutionThreshold = GetSolverSettings2D().velocityThreshold;
    b2Fixture* fixture = body.CreateFixture(&copy);
    if (!fixture)
        return nullptr; // the world is locked
    fixture->SetDensity(def.density);
    if (outMass)
    {
        if (capsule)
        {
            // The fixture carries only the thin core box, and the polygon mass routine ignores its
            // skin, so the mass has to come from the capsule itself.
            capsule->ComputeMass(&outMass->unitMass, 1.0f);
            outMass->area = capsule->ComputeArea();
        }
        else
        {
            fixture->GetShape()->ComputeMass(&outMass->unitMass, 1.0f);
            // At density 1 the mass equals the area: a 2 by 3 box gives 6 for both.
            outMass->area = outMass->unitMass.mass;
        }
    }
    if (resetMass)
        ResetMassData2D(body);
    return fixture;
}

void DestroyFixture2D(b2Body& body, b2Fixture* fixture, bool resetMass)
{
    // The library's own recompute happens inside this call and overwrites what the installed rule
    // had set, so the rule can only run afterwards.
    body.DestroyFixture(fixture);
    if (resetMass)
        ResetMassData2D(body);
}

void SetBodyType2D(b2Body& body, b2BodyType type)
{
    const bool changes = body.GetType() != type;
    body.SetType(type);
    // The type is read back because the library ignores the change while the world is locked; the
    // rule then has nothing to follow.
    if (changes && body.GetType() == type)
        ResetMassData2D(body);
}

void SetFixedRotation2D(b2Body& body, bool fixed)
{
    // Compared before the call, since the library recomputes the mass only when the flag really
    // changes.
    const bool changes = body.IsFixedRotation() != fixed;
    body.SetFixedRotation(fixed);
    if (changes)
        ResetMassData2D(body);
}

// A hook that wants the library's result must call body.ResetMassData() directly; calling this
// function for the same body would recurse.
void ResetMassData2D(b2Body& body)
{
    if (GetBox2DHooks().resetMass && body.GetUserData().pointer)
        GetBox2DHooks().resetMass(&body);
    else
        body.ResetMassData();
}

void WakeBody2D(b2Body& body)
{
    if (body.GetType() == b2_staticBody)
    {
        SleepBody2D(body);
        return;
    }
    if (!body.IsAwake())
        body.SetAwake(true);
}

void SleepBody2D(b2Body& body)
{
    // The library already refuses to wake a static body and never moves one;
    // for the others SetAwake(false) clears the timer, velocities and forces.
    body.SetAwake(false);
}

// ---- the island sleep pass ----------------------------------------------------------------------

struct SleepPass2D::Fallback
{
    std::unordered_map<b2Body*, SleepState2D> states;
};

// Defined here because Fallback is complete only in this file.
SleepPass2D::~SleepPass2D()
{
    delete m_Fallback;
}

// The returned reference stays good while other records are added, because unordered_map does not
// move its elements. Run relies on this when it holds one record and asks for another.
SleepState2D& SleepPass2D::StateOf(b2Body* body)
{
    if (GetBox2DHooks().sleepState)
        if (SleepState2D* state = GetBox2DHooks().sleepState(body))
            return *state;
    if (!m_Fallback)
        m_Fallback = new Fallback;
    return m_Fallback->states[body];
}

// The map is keyed by address, so a record left behind would pass its timer to a later body
// allocated in the same place.
void SleepPass2D::Forget(b2Body* body)
{
    if (m_Fallback)
        m_Fallback->states.erase(body);
}

void SleepPass2D::Clear()
{
    if (m_Fallback)
        m_Fallback->states.clear();
}

void SleepPass2D::Run(b2World& world, float dt)
{
    const SolverSettings2D& settings = GetSolverSettings2D();
    const float linearTolerance = settings.linearSleepTolerance * settings.linearSleepTolerance;
    const float angularTolerance = settings.angularSleepTolerance * settings.angularSleepTolerance;
    // Raising the stamp marks every body unvisited without a clearing walk. The first run uses 1,
    // which differs from the 0 of a new record.
    ++m_Stamp;
    // Static so that their capacity is reused from run to run.
    static thread_local std::vector<b2Body*> stack;
    static thread_local std::vector<b2Body*> island;

    for (b2Body* seed = world.GetBodyList(); seed; seed = seed->GetNext())
    {
        if (seed->GetType() == b2_staticBody || !seed->IsAwake() || !seed->IsEnabled())
            continue;
        SleepState2D& seedState = StateOf(seed);
        if (seedState.stamp == m_Stamp)
            continue;
        // Bodies are stamped when pushed, not when popped, so one reachable by several edges
        // enters the island once.
        seedState.stamp = m_Stamp;
        stack.clear();
        island.clear();
        stack.push_back(seed);
        float minSleepTime = FLT_MAX;
        while (!stack.empty())
        {
            b2Body* body = stack.back();
            stack.pop_back();
            island.push_back(body);
            SleepState2D& state = StateOf(body);
            const b2Vec2 v = body->GetLinearVelocity();
            const float w = body->GetAngularVelocity();
            // Squares are compared to avoid a root: velocity (0.03, 0.04) gives 0.0025, which
            // rests under a tolerance of 0.06 (0.0036).
            if (!body->IsSleepingAllowed() || w * w > angularTolerance || b2Dot(v, v) > linearTolerance)
            {
                state.timer = 0.0f;
                minSleepTime = 0.0f;
            }
            else
            {
                state.timer += dt;
                // The least rested body decides: timers of 0.6 and 0.3 give 0.3, so with a
                // timeToSleep of 0.5 the whole island stays awake.
                minSleepTime = b2Min(minSleepTime, state.timer);
            }
            for (b2ContactEdge* edge = body->GetContactList(); edge; edge = edge->next)
            {
                b2Contact* contact = edge->contact;
                if (!contact->IsEnabled() || !contact->IsTouching() || contact->GetFixtureA()->IsSensor() ||
                    contact->GetFixtureB()->IsSensor())
                    continue;
                b2Body* other = edge->other;
                if (other->GetType() == b2_staticBody)
                    continue;
                SleepState2D& otherState = StateOf(other);
                if (otherState.stamp == m_Stamp)
                    continue;
                otherState.stamp = m_Stamp;
                stack.push_back(other);
            }
            for (b2JointEdge* edge = body->GetJointList(); edge; edge = edge->next)
            {
                b2Body* other = edge->other;
                // Joints survive the disabling of a body, so this needs a check that the contact
                // loop does without: the library destroys a disabled body's contacts.
                if (!other->IsEnabled() || other->GetType() == b2_staticBody)
                    continue;
                SleepState2D& otherState = StateOf(other);
                if (otherState.stamp == m_Stamp)
                    continue;
                otherState.stamp = m_Stamp;
                stack.push_back(other);
            }
        }
        if (minSleepTime >= settings.timeToSleep)
        {
            for (b2Body* body : island)
            {
                body->SetAwake(false);
                // Once woken, the body must rest for the full time again.
                StateOf(body).timer = 0.0f;
            }
        }
    }
}

// ---- the target joint ---------------------------------------------------------------------------

b2MouseJoint* CreateTargetJoint2D(b2World& world, const b2MouseJointDef& def, const b2Vec2& localAnchorB)
{
    b2MouseJointDef made = def;
    // The joint derives its local anchor from this point and the body's transform, which gives
    // back localAnchorB. The caller's definition stays unchanged because a copy is edited.
    made.target = def.bodyB->GetWorldPoint(localAnchorB);
    auto* joint = static_cast<b2MouseJoint*>(world.CreateJoint(&made));
    if (joint)
        joint->SetTarget(def.target);
    return joint;
}

namespace
{

// The world hands out its contact manager only as const; what we do through
// it (finding new pairs, destroying a contact) touches nothing the world does
// not own and runs only while the world is not stepping.
b2ContactManager& MutableContactManager2D(b2World& world)
{
    return const_cast<b2ContactManager&>(world.GetContactManager());
}

} // namespace

// The broad-phase looks only at proxies in its move buffer, so a pair of which neither proxy has
// moved or been touched is not found.
void FindNewContacts2D(b2World& world)
{
    MutableContactManager2D(world).FindNewContacts();
}

bool DestroyContact2D(b2World& world, b2Contact* contact)
{
    if (!contact || world.IsLocked())
        return false;
    // For a touching contact this calls the listener's EndContact before the memory is released.
    // After true the pointer must not be used again.
    MutableContactManager2D(world).Destroy(contact);
    return true;
}
