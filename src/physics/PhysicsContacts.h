#pragma once

#include "math/Vector3.h"
#include "platform/physics/PhysicsLayer.h"

#include <cstdint>

class Collider;
class PhysicsBody;
class PhysicsManager;
struct CollisionRecord;
struct MessageDescriptor;

// The messages of touches, triggers, broken joints and body velocities.
// Collision messages carry a pointer to the CollisionRecord, trigger messages
// the other Collider, the joint message the force's magnitude (a float's
// bits) and the velocity message a pointer to a Vector3.
extern MessageDescriptor kCollisionBeganMessage;
extern MessageDescriptor kCollisionPersistedMessage;
extern MessageDescriptor kCollisionEndedMessage;
extern MessageDescriptor kTriggerEnteredMessage;
extern MessageDescriptor kTriggerRemainedMessage;
extern MessageDescriptor kTriggerLeftMessage;
extern MessageDescriptor kJointBrokenMessage;
extern MessageDescriptor kBodyVelocityMessage;

// Message-mask bit of an entity that wants its body's velocity after each step.
constexpr uint32_t kMessageMaskBodyVelocity = 0x20;

// Pair flags the filter adds for a trigger pair, for a contact pair, and for
// continuous detection.
constexpr uint32_t kTriggerPairFlags = 0x414;
constexpr uint32_t kContactPairFlags = 0x401;
constexpr uint32_t kContinuousPairFlags = 0x801;

// The engine's contact, trigger and joint-break reports reach the manager
// through this receiver, inside the blocking fetch; it only records.
class PhysicsEventReceiver : public PhysicsSimulationEventCallback
{
public:
    void OnConstraintsBroken(const PhysicsConstraintInfo* infos, uint32_t count) override;
    void OnContactReport(const PhysicsContactPairHeader& header, const PhysicsContactPair* pairs,
                         uint32_t count) override;
    void OnTriggerReport(const PhysicsTriggerPair* pairs, uint32_t count) override;

    PhysicsManager* manager = nullptr;
};

// The scene's filter function: layers the matrix keeps apart, colliders that
// ignore each other and shapes with collisions off are suppressed; otherwise
// the pair flags both records ask for. Reads only the layer matrix and the
// ignore lists, from the step's threads.
uint32_t PhysicsSystemFilter(uint32_t attributes0, const PhysicsFilterData& a, uint32_t attributes1,
                             const PhysicsFilterData& b, uint32_t& pairFlags);

// Sends a trigger message to the trigger's entity, the other collider's
// target (its body, else itself), the other collider's own entity when it is
// a trigger on another entity than its body, and the trigger's body.
void SendTriggerMessage(const MessageDescriptor& message, Collider& other, Collider& trigger);

// A script contact point: 36 bytes.
struct ScriptContactPoint
{
    Vector3 point;
    Vector3 normal;
    int32_t thisCollider = 0;
    int32_t otherCollider = 0;
    float separation = 0.0f;
};
static_assert(sizeof(ScriptContactPoint) == 36, "scripts read 36-byte contact points");

// What one receiver of a collision record sees of the other party. The
// managed object is made from it by the script side.
struct ScriptCollision
{
    Vector3 impulse;
    Vector3 relativeVelocity;
    PhysicsBody* otherBody = nullptr;
    Collider* otherCollider = nullptr;
    // Filled by BuildScriptCollision with the record's count of points.
    ScriptContactPoint* contacts = nullptr;
    uint32_t contactCount = 0;
};

// Describes the record from the side it has now; contacts, when given, has
// room for record.contacts.size() points.
void BuildScriptCollision(const CollisionRecord& record, ScriptCollision& out, ScriptContactPoint* contacts);
