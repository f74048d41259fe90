/*
 * Turns the library's contact callbacks into one begin and one end per touch, using a record per
 * contact address. The library tests sensors before it moves the bodies, so RunSensorPass tests
 * them again after the step and may report a change first. The touching flag in the record then
 * swallows the library's later report of the same change. CheckRecordsAgainstWorld belongs before
 * the step and RunSensorPass after it.
 */
#include "physics2d/box2d/ContactTracker2D.h"

#include <box2d/b2_contact.h>
#include <box2d/b2_fixture.h>
#include <box2d/b2_world.h>

#include <vector>

// Only addresses and child indices are compared; the record's fixtures are never read, as they may
// already be gone.
bool ContactTracker2D::Matches(const TrackedContact2D& record, const b2Contact* contact) const
{
    return record.fixtureA == contact->GetFixtureA() && record.fixtureB == contact->GetFixtureB() &&
           record.childA == contact->GetChildIndexA() && record.childB == contact->GetChildIndexB();
}

// Gives the record of this contact, making one when the address is new or now holds another pair.
TrackedContact2D& ContactTracker2D::Touch(b2Contact* contact)
{
    auto [it, added] = m_Records.try_emplace(contact);
    TrackedContact2D& record = it->second;
    if (!added && Matches(record, contact))
        return record;
    if (!added)
    {
        // The memory now holds another pair: the old record ends unseen.
        if (record.sensor)
            --m_SensorRecords;
        if (record.touching && m_Events)
        {
            record.touching = false;
            // Null is passed because the contact at this address is no longer the one that ends.
            // The record still holds the old pair here, and is overwritten only afterwards.
            m_Events->OnContactEnd(nullptr, record);
        }
    }
    record = TrackedContact2D();
    record.contactKey = contact;
    record.fixtureA = contact->GetFixtureA();
    record.fixtureB = contact->GetFixtureB();
    record.childA = contact->GetChildIndexA();
    record.childB = contact->GetChildIndexB();
    record.radiusA = record.fixtureA->GetShape()->m_radius;
    record.radiusB = record.fixtureB->GetShape()->m_radius;
    record.sensor = record.fixtureA->IsSensor() || record.fixtureB->IsSensor();
    // This count lets CheckRecordsAgainstWorld return early, so every removal of a sensor record
    // has to lower it.
    if (record.sensor)
        ++m_SensorRecords;
    return record;
}

// Gives null also when the address is known but belongs to another pair, and never adds a record.
TrackedContact2D* ContactTracker2D::Find(const b2Contact* contact)
{
    auto it = m_Records.find(contact);
    return it != m_Records.end() && Matches(it->second, contact) ? &it->second : nullptr;
}

void ContactTracker2D::BeginContact(b2Contact* contact)
{
    TrackedContact2D& record = Touch(contact);
    if (record.touching)
        return; // our sensor pass reported it already
    record.touching = true;
    if (m_Events)
        m_Events->OnContactBegin(contact, record);
}

// Ends the touch but keeps the record, which EndContact or CheckRecordsAgainstWorld removes later.
void ContactTracker2D::End(b2Contact* contact, TrackedContact2D& record)
{
    if (record.touching)
    {
        record.touching = false;
        if (m_Events)
            m_Events->OnContactEnd(contact, record);
    }
}

void ContactTracker2D::EndContact(b2Contact* contact)
{
    auto it = m_Records.find(contact);
    if (it == m_Records.end() || !Matches(it->second, contact))
        return;
    // If the sensor pass has already ended this touch, no second event goes out and only the
    // record is removed. The iterator is used again after the event, so a handler must not add or
    // remove records.
    End(contact, it->second);
    // The contact may live on without touching: it is enabled again, and its
    // keep-disabled flag ends with the touch.
    contact->SetEnabled(true);
    if (it->second.sensor)
        --m_SensorRecords;
    m_Records.erase(it);
}

void ContactTracker2D::PreSolve(b2Contact* contact, const b2Manifold* oldManifold)
{
    // The library enables a contact again at each update, just before this callback, so disabling
    // it once would last for a single step. It comes before the event so that the handler sees the
    // final state.
    if (TrackedContact2D* record = Find(contact); record && record->keepDisabled)
        contact->SetEnabled(false);
    if (m_Events)
        m_Events->OnPreSolve(contact, oldManifold);
}

void ContactTracker2D::PostSolve(b2Contact* contact, const b2ContactImpulse* impulse)
{
    if (m_Events)
        m_Events->OnPostSolve(contact, impulse);
}

void ContactTracker2D::SetKeepDisabled(b2Contact* contact)
{
    // Touch rather than Find, so that the flag can be set before any begin has made a record.
    TrackedContact2D& record = Touch(contact);
    record.keepDisabled = true;
    contact->SetEnabled(false);
}

bool ContactTracker2D::IsKeptDisabled(const b2Contact* contact) const
{
    auto it = m_Records.find(contact);
    return it != m_Records.end() && Matches(it->second, contact) && it->second.keepDisabled;
}

void ContactTracker2D::CheckRecordsAgainstWorld(b2World& world)
{
    // Only sensor records can outlive their contact unseen: the library ends
    // every solid contact it destroys while touching.
    if (m_SensorRecords == 0)
        return;
    // Mark and sweep: records whose contact is still in the world's list get the new stamp, and
    // sensor records left with an older one have lost theirs.
    ++m_Stamp;
    for (b2Contact* contact = world.GetContactList(); contact; contact = contact->GetNext())
    {
        auto it = m_Records.find(contact);
        if (it != m_Records.end() && Matches(it->second, contact))
            it->second.seenStamp = m_Stamp;
    }
    // Gathered first, because erasing inside the loop would invalidate its iterator.
    std::vector<const b2Contact*> gone;
    for (auto& [contact, record] : m_Records)
        if (record.sensor && record.seenStamp != m_Stamp)
            gone.push_back(contact);
    for (const b2Contact* contact : gone)
    {
        auto it = m_Records.find(contact);
        // Copied because the record is erased before the event is sent.
        TrackedContact2D record = it->second;
        m_Records.erase(it);
        --m_SensorRecords;
        // The contact no longer exists: the events get the record only.
        if (record.touching && m_Events)
        {
            record.touching = false;
            m_Events->OnContactEnd(nullptr, record);
        }
    }
}

void ContactTracker2D::RunSensorPass(b2World& world)
{
    for (b2Contact* contact = world.GetContactList(); contact; contact = contact->GetNext())
    {
        b2Fixture* a = contact->GetFixtureA();
        b2Fixture* b = contact->GetFixtureB();
        if (!(a->IsSensor() || b->IsSensor()) || !contact->IsEnabled())
            continue;
        const b2Body* bodyA = a->GetBody();
        const b2Body* bodyB = b->GetBody();
        const bool liveA = bodyA->IsAwake() && bodyA->GetType() != b2_staticBody;
        const bool liveB = bodyB->IsAwake() && bodyB->GetType() != b2_staticBody;
        // With both bodies asleep or static neither has moved, so the earlier answer stands.
        if (!liveA && !liveB)
            continue;
        const bool overlap = b2TestOverlap(a->GetShape(), contact->GetChildIndexA(), b->GetShape(),
                                           contact->GetChildIndexB(), bodyA->GetTransform(), bodyB->GetTransform());
        // Find adds nothing, so sensor pairs that are merely near each other get no record until
        // they overlap.
        TrackedContact2D* record = Find(contact);
        const bool touching = record && record->touching;
        if (overlap && !touching)
            BeginContact(contact);
        else if (!overlap && touching)
            End(contact, *record);
    }
}

// The radii are those stored when the record was made, so a later change to a shape's radius does
// not show here. With no manifold points the library returns early and leaves out as it was.
void ComputeWorldManifold2D(const b2Contact& contact, const TrackedContact2D& record, b2WorldManifold& out)
{
    out.Initialize(contact.GetManifold(), contact.GetFixtureA()->GetBody()->GetTransform(), record.radiusA,
                   contact.GetFixtureB()->GetBody()->GetTransform(), record.radiusB);
}
