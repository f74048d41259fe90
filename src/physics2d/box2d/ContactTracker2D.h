#pragma once

#include <box2d/b2_collision.h>
#include <box2d/b2_world_callbacks.h>

#include <cstdint>
#include <unordered_map>

class b2Contact;
class b2Fixture;
class b2World;

// Our record of one contact of the world: the pair it joins (contact memory is
// reused, so the pair tells a record from a later contact at the same address),
// the radii of its two shapes, whether we see it touching, and whether it must
// stay disabled while it lasts.
struct TrackedContact2D
{
    b2Fixture* fixtureA = nullptr;
    b2Fixture* fixtureB = nullptr;
    int32_t childA = 0;
    int32_t childB = 0;
    float radiusA = 0.0f;
    float radiusB = 0.0f;
    bool touching = false;
    bool keepDisabled = false;
    bool sensor = false;
    uint32_t seenStamp = 0;
    // Filled by the events at the begin: the owners of the two fixtures and
    // their ids, so that an end reported after the fixtures went away still
    // finds the pair without reading them.
    uintptr_t ownerA = 0;
    uintptr_t ownerB = 0;
    int32_t ownerIdA = 0;
    int32_t ownerIdB = 0;
    // The address the contact had: the key of the areas' records of it.
    const b2Contact* contactKey = nullptr;
};

// Where begins, ends and the solve callbacks of the world go once our records
// have filtered the library's repeated reports.
class ContactEvents2D
{
public:
    virtual ~ContactEvents2D() = default;
    virtual void OnContactBegin(b2Contact* contact, TrackedContact2D& record) = 0;
    virtual void OnContactEnd(b2Contact* contact, TrackedContact2D& record) = 0;
    virtual void OnPreSolve(b2Contact* contact, const b2Manifold* oldManifold)
    {
        (void)contact;
        (void)oldManifold;
    }
    virtual void OnPostSolve(b2Contact* contact, const b2ContactImpulse* impulse)
    {
        (void)contact;
        (void)impulse;
    }
};

// The world's contact listener. It keeps the records, re-disables the contacts
// flagged keep-disabled before every solve, and runs the sensor passes around
// the step.
class ContactTracker2D : public b2ContactListener
{
public:
    void SetEvents(ContactEvents2D* events) { m_Events = events; }

    void BeginContact(b2Contact* contact) override;
    void EndContact(b2Contact* contact) override;
    void PreSolve(b2Contact* contact, const b2Manifold* oldManifold) override;
    void PostSolve(b2Contact* contact, const b2ContactImpulse* impulse) override;

    // Before the step: ends the records whose contact the world destroyed
    // without telling us (possible when our sensor state ran ahead of its own).
    void CheckRecordsAgainstWorld(b2World& world);
    // After the step: every enabled sensor contact with an awake body that is
    // not static is tested once more at the final positions.
    void RunSensorPass(b2World& world);

    // The contact stays disabled at every later step while it lasts.
    void SetKeepDisabled(b2Contact* contact);
    bool IsKeptDisabled(const b2Contact* contact) const;
    TrackedContact2D* Find(const b2Contact* contact);
    // Forgets every record (the world is going away).
    void Clear() { m_Records.clear(); }
    size_t GetRecordCount() const { return m_Records.size(); }

private:
    TrackedContact2D& Touch(b2Contact* contact);
    bool Matches(const TrackedContact2D& record, const b2Contact* contact) const;
    void End(b2Contact* contact, TrackedContact2D& record);

    std::unordered_map<const b2Contact*, TrackedContact2D> m_Records;
    ContactEvents2D* m_Events = nullptr;
    uint32_t m_Stamp = 0;
    uint32_t m_SensorRecords = 0;
};

// The world manifold of a contact from its manifold, both bodies' transforms
// and the two radii our record keeps.
void ComputeWorldManifold2D(const b2Contact& contact, const TrackedContact2D& record, b2WorldManifold& out);
