/*
 * Simulates raycast vehicles over rigid bodies, from suspension rays through spring and tyre
 * forces to new body velocities. Set-up data is filled in a wheel data block and copied into a
 * vehicle by its Setup; per-wheel running state lives beside it in the vehicle. In a step the
 * suspension casts run first and store contact and hit in that state, then the update reads them,
 * so an update without a fresh cast works from the previous hits. The friction table scales the
 * tyre load by tyre and surface type. Objects come from static Allocate or Create calls and end
 * through their own Free or Release. A separate solver shares a total mass among support points.
 */
#include "platform/physics/PhysicsVehicles.h"

#include "math/Quaternion.h"
#include "platform/physics/BulletAligned.h"


#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>

namespace
{

// Slips are measured against at least this speed, so that a car at rest does
// not see huge slips from tiny velocities.
constexpr float kSlipReferenceSpeed = 1.0f;
// Floor for divisors such as a wheel's moment of inertia and its share of the body's mass, so that
// a zero in the set-up does not divide by zero.
constexpr float kTinyMass = 1e-6f;

// Opens minus closes, so nested users can share the library and it counts as open until the last
// one closes.
int s_VehicleSdkOpenCount = 0;

Vector3 Rotate(const Quaternion& q, const Vector3& v)
{
    return RotateVectorByQuaternion(q, v);
}

// The axis must have unit length and the angle is in radians. A quarter turn about Y gives (0,
// 0.707, 0, 0.707), as the quaternion holds half the angle.
Quaternion AxisAngle(const Vector3& axis, float angle)
{
    const float s = std::sin(angle * 0.5f);
    return Quaternion(axis.x * s, axis.y * s, axis.z * s, std::cos(angle * 0.5f));
}

// The world inverse inertia applied to a vector.
struct InverseInertia
{
    Quaternion rotation;
    Vector3 inverseDiagonal;
    Vector3 Apply(const Vector3& v) const
    {
        // The tensor is diagonal only in the mass frame, so the vector is turned into that frame,
        // scaled per axis and turned back to world space.
        Vector3 local = Rotate(Conjugate(rotation), v);
        local = Vector3(local.x * inverseDiagonal.x, local.y * inverseDiagonal.y, local.z * inverseDiagonal.z);
        return Rotate(rotation, local);
    }
};

// Zero, negative, infinite and NaN input all give 0, which makes the body immovable along that
// axis instead of spreading infinities into the velocities.
float Inverse(float v)
{
    return v > 0.0f && std::isfinite(v) ? 1.0f / v : 0.0f;
}

// Hands the batch's pre-filter the shape's query record.
class BatchFilter final : public PhysicsQueryFilterCallback
{
public:
    BatchFilter(PhysicsBatchPreFilter filter, const PhysicsActor* own) : preFilter(filter), ownActor(own) {}
    // Decides whether a candidate shape stops the suspension ray. Once a pre-filter is installed
    // it has the whole say, including about the vehicle's own actor, which is excluded here only
    // when there is no pre-filter.
    uint32_t PreFilter(const PhysicsFilterData& filterData, const PhysicsShape* shape, const PhysicsActor* actor,
                       uint32_t& hitFlags) override
    {
        (void)hitFlags;
        if (!shape || !actor)
            return kPhysicsHitNone;
        if (!preFilter)
            return actor == ownActor ? kPhysicsHitNone : kPhysicsHitBlock;
        // Any answer other than a plain block is turned into no hit, because the casts give no
        // buffer for touches.
        return preFilter(filterData, shape->GetQueryFilterData(), *shape, *actor) == kPhysicsHitBlock
                   ? kPhysicsHitBlock
                   : kPhysicsHitNone;
    }
    uint32_t PostFilter(const PhysicsFilterData&, const PhysicsQueryHit&) override { return kPhysicsHitBlock; }

private:
    PhysicsBatchPreFilter preFilter;
    const PhysicsActor* ownActor;
};

} // namespace

// ---- wheel data ---------------------------------------------------------------------------------------

PhysicsVehicleWheelsSimData* PhysicsVehicleWheelsSimData::Allocate(uint32_t wheelCount)
{
    PhysicsVehicleWheelsSimData* data = MakeAligned<PhysicsVehicleWheelsSimData>();
    if (!data)
        return nullptr;
    // Built second so that a failure here has just the outer object to undo; the count is stored
    // after the array exists.
    data->wheels = MakeAlignedArray<Wheel>(wheelCount);
    if (!data->wheels)
    {
        UnmakeAligned(data);
        return nullptr;
    }
    data->wheelCount = wheelCount;
    return data;
}

// Destroys the object itself as its last act, so the pointer must not be used afterwards. The
// wheel array needs the count and therefore goes first.
void PhysicsVehicleWheelsSimData::Free()
{
    UnmakeAlignedArray(wheels, wheelCount);
    wheels = nullptr;
    UnmakeAligned(this);
}

// Splits the mass evenly and overwrites every wheel's sprung mass: 1500 over four wheels gives 375
// each. Call it before setting individual sprung masses, or those are lost.
void PhysicsVehicleWheelsSimData::SetChassisMass(float mass)
{
    chassisMass = mass;
    for (uint32_t i = 0; i < wheelCount; ++i)
        wheels[i].suspension.sprungMass = mass / float(wheelCount);
}

// Copies the whole wheel record, including its filter data, shape mapping and enabled flag. An
// index out of range on either side leaves the target unchanged.
void PhysicsVehicleWheelsSimData::CopyWheel(const PhysicsVehicleWheelsSimData& from, uint32_t fromWheel,
                                            uint32_t toWheel)
{
    if (fromWheel < from.wheelCount && toWheel < wheelCount)
        wheels[toWheel] = from.wheels[fromWheel];
}

// At least one step is kept on both sides of the threshold, since the update divides dt by the
// count and would otherwise not move the vehicle at all.
void PhysicsVehicleWheelsSimData::SetSubStepCount(float thresholdSpeed, uint32_t stepsBelow, uint32_t stepsAbove)
{
    subStepThreshold = thresholdSpeed;
    subStepsBelow = std::max(stepsBelow, 1u);
    subStepsAbove = std::max(stepsAbove, 1u);
}

// ---- friction pairs -----------------------------------------------------------------------------------

PhysicsVehicleFrictionPairs* PhysicsVehicleFrictionPairs::Allocate(uint32_t tyreTypes, uint32_t surfaceTypes)
{
    PhysicsVehicleFrictionPairs* pairs = MakeAligned<PhysicsVehicleFrictionPairs>();
    if (!pairs)
        return nullptr;
    // The dimensions are stored before the arrays are made because Release, which also handles a
    // partial failure below, takes the array lengths from them.
    pairs->tyreTypes = tyreTypes;
    pairs->surfaceTypes = surfaceTypes;
    pairs->friction = MakeAlignedArray<float>(tyreTypes * surfaceTypes);
    pairs->materials = MakeAlignedArray<const PhysicsMaterial*>(surfaceTypes);
    pairs->types = MakeAlignedArray<uint32_t>(surfaceTypes);
    if (!pairs->friction || !pairs->materials || !pairs->types)
    {
        pairs->Release();
        return nullptr;
    }
    // A multiplier of 1 leaves the tyre load as it is, so pairs that are never set have a neutral
    // effect.
    for (uint32_t i = 0; i < tyreTypes * surfaceTypes; ++i)
        pairs->friction[i] = 1.0f;
    return pairs;
}

// Both arrays, when given, must hold one entry per surface type of the table. Null materials give
// an all-null list, and null type ids number the entries 0, 1, 2 and so on. The material pointers
// are kept, not owned.
void PhysicsVehicleFrictionPairs::Setup(const PhysicsMaterial* const* surfaceMaterials, const uint32_t* surfaceTypeIds)
{
    for (uint32_t i = 0; i < surfaceTypes; ++i)
    {
        materials[i] = surfaceMaterials ? surfaceMaterials[i] : nullptr;
        types[i] = surfaceTypeIds ? surfaceTypeIds[i] : i;
    }
}

void PhysicsVehicleFrictionPairs::SetTypePairFriction(uint32_t surfaceType, uint32_t tyreType, float value)
{
    // The table is stored by surface, then tyre: with 3 tyre types, surface 2 and tyre 1 land at 2
    // * 3 + 1 = 7. Indices outside the table are ignored here, while the getter clamps them.
    if (surfaceType < surfaceTypes && tyreType < tyreTypes)
        friction[surfaceType * tyreTypes + tyreType] = value;
}

float PhysicsVehicleFrictionPairs::GetTypePairFriction(uint32_t surfaceType, uint32_t tyreType) const
{
    // An empty table has no last row to clamp to, and subtracting 1 from an unsigned zero would
    // wrap round, so the neutral multiplier is returned first.
    if (surfaceTypes == 0 || tyreTypes == 0)
        return 1.0f;
    surfaceType = std::min(surfaceType, surfaceTypes - 1);
    tyreType = std::min(tyreType, tyreTypes - 1);
    return friction[surfaceType * tyreTypes + tyreType];
}

// A linear search in which the first matching entry wins if a material is listed twice. The answer
// is the type id given to Setup, not the entry's position.
uint32_t PhysicsVehicleFrictionPairs::GetSurfaceTypeOf(const PhysicsMaterial* material) const
{
    // A material of no entry counts as the first type (the table's null entry).
    for (uint32_t i = 0; i < surfaceTypes; ++i)
        if (materials[i] == material)
            return types[i];
    return surfaceTypes ? types[0] : 0;
}

// Ends the object along with its three arrays; the materials they point to are left alone.
void PhysicsVehicleFrictionPairs::Release()
{
    UnmakeAlignedArray(friction, tyreTypes * surfaceTypes);
    UnmakeAlignedArray(materials, surfaceTypes);
    UnmakeAlignedArray(types, surfaceTypes);
    UnmakeAligned(this);
}

// ---- the vehicle --------------------------------------------------------------------------------------

PhysicsVehicleNoDrive* PhysicsVehicleNoDrive::Allocate(uint32_t wheelCount)
{
    // The upper bound matters to the update, which keeps its per-wheel working values in fixed
    // arrays of kPhysicsVehicleMaxWheels entries.
    if (wheelCount == 0 || wheelCount > kPhysicsVehicleMaxWheels)
        return nullptr;
    PhysicsVehicleNoDrive* vehicle = MakeAligned<PhysicsVehicleNoDrive>();
    if (!vehicle)
        return nullptr;
    vehicle->simData = PhysicsVehicleWheelsSimData::Allocate(wheelCount);
    vehicle->states = MakeAlignedArray<WheelState>(wheelCount);
    if (!vehicle->simData || !vehicle->states)
    {
        vehicle->Free();
        return nullptr;
    }
    return vehicle;
}

void PhysicsVehicleNoDrive::Free()
{
    // The count is read through simData, so it has to be taken before simData is freed.
    const uint32_t count = GetWheelCount();
    UnmakeAlignedArray(states, count);
    if (simData)
        simData->Free();
    UnmakeAligned(this);
}

// Must run before the vehicle takes part in casts or updates, which skip a vehicle with no actor.
// The actor is referenced, not owned, and has to outlive its use here.
void PhysicsVehicleNoDrive::Setup(PhysicsActor& onActor, const PhysicsVehicleWheelsSimData& data)
{
    actor = &onActor;
    // If the wheel counts differ, the common leading wheels are copied and the vehicle's remaining
    // wheels keep what they had.
    for (uint32_t i = 0; i < std::min(data.GetWheelCount(), simData->GetWheelCount()); ++i)
        simData->CopyWheel(data, i, i);
    simData->SetSubStepCount(data.GetSubStepThreshold(), data.GetSubStepsBelow(), data.GetSubStepsAbove());
    for (uint32_t i = 0; i < simData->GetWheelCount(); ++i)
    {
        PhysicsVehicleSuspensionData s = simData->GetSuspensionData(i);
        // The floor keeps a travel of zero finite: its reciprocal becomes about 1,000,000 instead
        // of infinity.
        s.recipMaxCompression = 1.0f / std::max(s.maxCompression, 1e-6f);
        s.recipMaxDroop = 1.0f / std::max(s.maxDroop, 1e-6f);
        simData->SetSuspensionData(i, s);
    }
}

// Clears the driver's inputs, wheel spin and contact, and stops a dynamic actor. Tyre data and
// owner pointers stay, as they belong to the set-up. The wheels count as airborne until the next
// suspension cast.
void PhysicsVehicleNoDrive::SetToRestState()
{
    for (uint32_t i = 0; i < GetWheelCount(); ++i)
    {
        WheelState& s = states[i];
        s.driveTorque = s.brakeTorque = s.steer = 0.0f;
        s.rotationSpeed = s.rotationAngle = 0.0f;
        s.previousJounce = 0.0f;
        s.hadContact = false;
    }
    if (actor && actor->IsDynamic())
    {
        actor->SetLinearVelocity(Vector3::Zero, false);
        actor->SetAngularVelocity(Vector3::Zero, false);
    }
}

// Projects the velocity on the actor's +Z axis, so reversing gives a negative value and pure
// sideways sliding gives 0.
float PhysicsVehicleNoDrive::ComputeForwardSpeed() const
{
    if (!actor)
        return 0.0f;
    return Dot(actor->GetLinearVelocity(), Rotate(actor->GetGlobalPose().q, Vector3(0.0f, 0.0f, 1.0f)));
}

// ---- batch query --------------------------------------------------------------------------------------

PhysicsBatchQuery* PhysicsBatchQuery::Create(PhysicsScene& scene, const PhysicsBatchQueryDesc& desc)
{
    PhysicsBatchQuery* query = MakeAligned<PhysicsBatchQuery>();
    if (!query)
        return nullptr;
    query->scene = &scene;
    // The description is copied, but the hit buffer it points to remains the caller's and must
    // stay valid as long as casts use this query.
    query->desc = desc;
    return query;
}

void PhysicsBatchQuery::Release()
{
    UnmakeAligned(this);
}

namespace
{

// Where a wheel's ray starts (the tyre's top at full compression) and how far it reaches.
struct SuspensionRay
{
    Vector3 origin;
    Vector3 direction;
    float length = 0.0f;
};

// Needs a vehicle that already has an actor. The wheel offset is relative to the centre of mass,
// so that is added before turning into world space.
SuspensionRay RayOfWheel(const PhysicsVehicleNoDrive& vehicle, uint32_t wheel)
{
    const PhysicsActor& actor = *vehicle.GetRigidDynamicActor();
    const PhysicsVehicleWheelsSimData& data = vehicle.GetWheelsSimData();
    const PhysicsPose pose = actor.GetGlobalPose();
    const Vector3 centreOfMass = actor.GetCMassLocalPose().p;
    const PhysicsVehicleSuspensionData& s = data.GetSuspensionData(wheel);
    const float radius = data.GetWheelData(wheel).radius;
    SuspensionRay ray;
    ray.direction = NormalizeSafe(Rotate(pose.q, data.GetSuspTravelDirection(wheel)), Vector3(0.0f, -1.0f, 0.0f));
    const Vector3 rest = pose.p + Rotate(pose.q, centreOfMass + data.GetWheelCentreOffset(wheel));
    // Backing off by full compression plus a radius starts the ray at the tyre's top when fully
    // compressed, so ground met at any point of the travel lies ahead of it.
    ray.origin = rest - ray.direction * (s.maxCompression + radius);
    // Reaches the tyre's bottom at full droop. With compression 0.3, droop 0.1 and radius 0.35 the
    // ray is 1.1 long, and flat ground under a wheel at rest is hit at 0.3 + 2 * 0.35 = 1.0.
    ray.length = s.maxCompression + s.maxDroop + 2.0f * radius;
    return ray;
}

} // namespace

void PhysicsVehicleSuspensionRaycasts(PhysicsBatchQuery& batch, uint32_t vehicleCount,
                                      PhysicsVehicleNoDrive* const* vehicles, uint32_t resultCount,
                                      PhysicsRaycastQueryResult* results)
{
    const PhysicsBatchQueryDesc& desc = batch.GetDesc();
    // Runs on across all vehicles and advances only when a ray is cast. A disabled wheel takes no
    // slot, so a slot number is not a wheel number: with wheel 1 of the first vehicle disabled,
    // wheel 2 uses slot 1.
    uint32_t next = 0;
    for (uint32_t v = 0; v < vehicleCount; ++v)
    {
        PhysicsVehicleNoDrive* vehicle = vehicles[v];
        if (!vehicle || !vehicle->GetRigidDynamicActor())
            continue;
        const PhysicsVehicleWheelsSimData& data = vehicle->GetWheelsSimData();
        for (uint32_t w = 0; w < vehicle->GetWheelCount(); ++w)
        {
            PhysicsVehicleNoDrive::WheelState& state = vehicle->Dyn(w);
            // Cleared before any of the skips below, so a wheel that casts no ray does not keep
            // the contact of an earlier step.
            state.hadContact = false;
            if (data.IsWheelDisabled(w))
                continue;
            // Wheels past the room given stay in the air this step.
            if (next >= resultCount || next >= desc.raycastCapacity || !results || !desc.hits)
                continue;
            const SuspensionRay ray = RayOfWheel(*vehicle, w);
            // No touch buffer is passed, as the spring needs just the one blocking hit.
            PhysicsHitCallback hits(nullptr, 0);
            PhysicsQueryFilterData filter;
            filter.data = data.GetSceneQueryFilterData(w);
            filter.flags = kPhysicsQueryStatic | kPhysicsQueryDynamic | kPhysicsQueryPreFilter;
            BatchFilter callback(desc.preFilter, vehicle->GetRigidDynamicActor());
            PhysicsRaycast(batch.GetScene(), ray.origin, ray.direction, ray.length, hits,
                           kPhysicsHitPosition | kPhysicsHitNormal | kPhysicsHitDistance, filter, &callback);
            PhysicsRaycastQueryResult& result = results[next];
            // Points into the batch's shared hit buffer, so the result is good until a later cast
            // writes the same slot.
            result.hit = &desc.hits[next];
            result.hasBlock = hits.hasBlock;
            *result.hit = hits.block;
            ++next;
            if (hits.hasBlock)
            {
                state.hadContact = true;
                // Written on a block alone. After a miss the old hit is still here, so hadContact
                // has to be tested before rayHit is read.
                state.rayHit = hits.block;
            }
        }
    }
}

// ---- the update ---------------------------------------------------------------------------------------

void PhysicsVehicleUpdates(float dt, const Vector3& gravity, const PhysicsVehicleFrictionPairs& frictionPairs,
                           uint32_t vehicleCount, PhysicsVehicleNoDrive* const* vehicles,
                           PhysicsVehicleWheelQueryResults* results)
{
    // Written as a negated comparison so that a NaN dt is refused along with zero and negative
    // ones.
    if (!(dt > 0.0f))
        return;
    for (uint32_t v = 0; v < vehicleCount; ++v)
    {
        PhysicsVehicleNoDrive* vehicle = vehicles[v];
        PhysicsActor* actor = vehicle ? vehicle->GetRigidDynamicActor() : nullptr;
        // A skipped vehicle leaves its entries in results untouched. Results are indexed by the
        // vehicle's position in the array, so skipping does not shift the others.
        if (!actor || !actor->IsDynamic())
            continue;
        const PhysicsVehicleWheelsSimData& data = vehicle->GetWheelsSimData();
        const uint32_t wheelCount = vehicle->GetWheelCount();
        PhysicsWheelQueryResult* wheelResults = results ? results[v].results : nullptr;
        const uint32_t resultCount = results ? std::min(results[v].count, wheelCount) : 0;

        const PhysicsPose pose = actor->GetGlobalPose();
        const PhysicsPose massFrame = actor->GetCMassLocalPose();
        const float mass = actor->GetMass();
        const float inverseMass = Inverse(mass);
        const Vector3 inertia = actor->GetMassSpaceInertiaTensor();
        // The pose and this tensor are read once and hold for all sub-steps; only velocities,
        // jounce and wheel spin advance between them.
        InverseInertia inverseInertia{pose.q * massFrame.q,
                                      Vector3(Inverse(inertia.x), Inverse(inertia.y), Inverse(inertia.z))};
        const Vector3 centre = pose.p + Rotate(pose.q, massFrame.p);
        Vector3 linear = actor->GetLinearVelocity();
        Vector3 angular = actor->GetAngularVelocity();

        const float forwardSpeed = Dot(linear, Rotate(pose.q, Vector3(0.0f, 0.0f, 1.0f)));
        // Chosen once from the speed at the start. With the default threshold of 5, a car at 2
        // takes three steps of dt / 3, and one at 10 or at -10 takes a single full step.
        const uint32_t steps =
            std::fabs(forwardSpeed) < data.GetSubStepThreshold() ? data.GetSubStepsBelow() : data.GetSubStepsAbove();
        const float h = dt / float(std::max(steps, 1u));

        // Counts the wheels that share the body's mass when the tyre forces are limited below.
        uint32_t contacts = 0;
        for (uint32_t w = 0; w < wheelCount; ++w)
            contacts += !data.IsWheelDisabled(w) && vehicle->Dyn(w).hadContact;

        // The jounce each wheel starts with, from this step's ray.
        float jounce[kPhysicsVehicleMaxWheels] = {};
        bool touching[kPhysicsVehicleMaxWheels] = {};
        for (uint32_t w = 0; w < wheelCount; ++w)
        {
            const PhysicsVehicleNoDrive::WheelState& state = vehicle->Dyn(w);
            const PhysicsVehicleSuspensionData& s = data.GetSuspensionData(w);
            const float radius = data.GetWheelData(w).radius;
            // A wheel without contact hangs at full droop, and this is also the jounce reported
            // for it.
            jounce[w] = -s.maxDroop;
            if (data.IsWheelDisabled(w) || !state.hadContact)
                continue;
            // Inverts the ray's geometry: with compression 0.3 and radius 0.35, a distance of 1.0
            // gives jounce 0, 0.9 gives 0.1 of compression and 1.1 gives -0.1, hanging.
            const float j = s.maxCompression + 2.0f * radius - state.rayHit.distance;
            touching[w] = j >= -s.maxDroop;
            jounce[w] = std::clamp(j, -s.maxDroop, s.maxCompression);
        }

        float springForce[kPhysicsVehicleMaxWheels] = {};
        float longitudinalSlip[kPhysicsVehicleMaxWheels] = {};
        float lateralSlip[kPhysicsVehicleMaxWheels] = {};
        Vector3 forwardDirection[kPhysicsVehicleMaxWheels];
        Vector3 sideDirection[kPhysicsVehicleMaxWheels];

        for (uint32_t step = 0; step < steps; ++step)
        {
            // Impulses are gathered over all wheels and applied after the wheel loop, so the
            // wheels of a sub-step see the same body velocity and their order does not favour one
            // side.
            Vector3 impulse;
            Vector3 angularImpulse;
            for (uint32_t w = 0; w < wheelCount; ++w)
            {
                if (data.IsWheelDisabled(w))
                    continue;
                PhysicsVehicleNoDrive::WheelState& state = vehicle->Dyn(w);
                const PhysicsVehicleWheelData& wheel = data.GetWheelData(w);
                const PhysicsVehicleSuspensionData& s = data.GetSuspensionData(w);
                const float moi = std::max(wheel.moi, kTinyMass);
                float tyreTorque = 0.0f;
                springForce[w] = 0.0f;
                if (touching[w])
                {
                    const Vector3 up = -NormalizeSafe(Rotate(pose.q, data.GetSuspTravelDirection(w)),
                                                      Vector3(0.0f, -1.0f, 0.0f));
                    const Vector3 suspensionPoint = centre + Rotate(pose.q, data.GetSuspForceAppPointOffset(w));
                    const Vector3 pointVelocity = linear + Cross(angular, suspensionPoint - centre);
                    // Positive while the suspension point moves against up, that is, while the
                    // spring is being compressed.
                    const float jounceSpeed = -Dot(pointVelocity, up);
                    // At zero jounce the spring carries the wheel's share of the weight.
                    const float weight = s.sprungMass * std::max(-Dot(gravity, up), 0.0f);
                    // The floor of zero means a spring can push the body but never pull it down.
                    // With a sprung mass of 375, gravity 9.81, strength 35000 and jounce 0.02 at
                    // rest, the force is about 3679 + 700 = 4379. Gravity enters through this
                    // weight term and is not added to the velocities here.
                    springForce[w] =
                        std::max(weight + s.springStrength * jounce[w] + s.springDamperRate * jounceSpeed, 0.0f);
                    impulse += up * (springForce[w] * h);
                    angularImpulse += Cross(suspensionPoint - centre, up * (springForce[w] * h));

                    const Vector3 normal = state.rayHit.normal;
                    const Quaternion steering = pose.q * AxisAngle(Vector3(0.0f, 1.0f, 0.0f), state.steer);
                    const Vector3 heading = Rotate(steering, Vector3(0.0f, 0.0f, 1.0f));
                    // The heading is laid into the contact plane, so on a slope the tyre's forces
                    // run along the ground and do not lift the body.
                    const Vector3 forward = NormalizeSafe(heading - normal * Dot(heading, normal), heading);
                    const Vector3 side = Cross(normal, forward);
                    forwardDirection[w] = forward;
                    sideDirection[w] = side;
                    const Vector3 tyrePoint = centre + Rotate(pose.q, data.GetTireForceAppPointOffset(w));
                    const Vector3 tyreVelocity = linear + Cross(angular, tyrePoint - centre);
                    const float along = Dot(tyreVelocity, forward);
                    const float across = Dot(tyreVelocity, side);
                    const float rim = state.rotationSpeed * wheel.radius;
                    const float reference = std::max(std::fabs(along), kSlipReferenceSpeed);
                    // Positive when the rim outruns the ground, as under drive, and negative under
                    // braking. A rim speed of 22 over ground speed 20 gives 0.1; a rim speed of
                    // 0.5 with the car at rest gives 0.5, through the reference floor.
                    longitudinalSlip[w] = (rim - along) / reference;
                    lateralSlip[w] = std::atan2(across, reference);

                    PhysicsTyreForces forces;
                    const PhysicsTyreModel model = vehicle->GetTyreModel();
                    if (model)
                    {
                        const PhysicsMaterial* material =
                            state.rayHit.shape ? state.rayHit.shape->GetMaterial() : nullptr;
                        const float friction = frictionPairs.GetTypePairFriction(
                            frictionPairs.GetSurfaceTypeOf(material), data.GetTyreData(w).type);
                        // Friction acts by scaling the load handed to the model, so the model
                        // itself does not see the surface. Without a model the forces stay zero
                        // and the wheel merely carries weight.
                        model(state.tyreData, longitudinalSlip[w], lateralSlip[w], wheel.radius,
                              springForce[w] * friction, forces);
                    }
                    // The explicit step must not turn a slip round within one
                    // sub-step: the forces are held to what brings it to zero.
                    const float share = std::max(mass / float(std::max(contacts, 1u)), kTinyMass);
                    // The force that would stop this wheel's share of mass within the sub-step:
                    // 0.1 of sideways speed, a share of 375 and h = 0.01 allow 3750 at most.
                    const float lateralLimit = std::fabs(across) * share / h;
                    // A longitudinal force changes the body's speed and the wheel's spin together,
                    // so the two inertias combine as a reduced mass. With a share of 375, radius
                    // 0.5 and moi 1 it is about 3.96, far below the body's share, because the
                    // light wheel gives way first.
                    const float reduced = 1.0f / (1.0f / share + wheel.radius * wheel.radius / moi);
                    const float longitudinalLimit = std::fabs(rim - along) * reduced / h;
                    float longitudinal = std::clamp(forces.longitudinalForce, -longitudinalLimit, longitudinalLimit);
                    const float lateral = std::clamp(forces.lateralForce, -lateralLimit, lateralLimit);
                    // The wheel's torque is cut by the same ratio as the force, so that body and
                    // wheel stay consistent: a force held to a quarter leaves a quarter of the
                    // torque. The test also avoids dividing by zero.
                    if (forces.longitudinalForce != 0.0f)
                        tyreTorque = forces.wheelTorque * (longitudinal / forces.longitudinalForce);
                    const Vector3 tyreForce = forward * longitudinal + side * lateral;
                    impulse += tyreForce * h;
                    angularImpulse += Cross(tyrePoint - centre, tyreForce * h);
                    // No new ray is cast between sub-steps, so the spring's travel is carried
                    // forward from the body's motion for the next one.
                    jounce[w] = std::clamp(jounce[w] + jounceSpeed * h, -s.maxDroop, s.maxCompression);
                }
                // The wheel's own spin: drive, tyre reaction and damping, then
                // the brake, which stops it but never turns it back.
                float spin = state.rotationSpeed +
                             (state.driveTorque + tyreTorque - wheel.dampingRate * state.rotationSpeed) * h / moi;
                // The most spin the brake can take away in this sub-step. A torque of 1500 with h
                // = 0.01 and moi 1 removes 15, so a spin of 20 drops to 5 and a spin of 10 becomes
                // exactly 0.
                const float brake = std::max(state.brakeTorque, 0.0f) * h / moi;
                spin = std::fabs(spin) <= brake ? 0.0f : spin - std::copysign(brake, spin);
                state.rotationSpeed = spin;
                // Keeps the angle within one turn so it does not lose precision over a long drive;
                // fmod keeps the sign, so rolling backwards gives negative angles.
                state.rotationAngle = std::fmod(state.rotationAngle + spin * h, 6.28318530718f);
            }
            linear += impulse * inverseMass;
            angular += inverseInertia.Apply(angularImpulse);
        }
        actor->SetLinearVelocity(linear, true);
        actor->SetAngularVelocity(angular, true);

        for (uint32_t w = 0; w < resultCount; ++w)
        {
            PhysicsWheelQueryResult& r = wheelResults[w];
            const PhysicsVehicleNoDrive::WheelState& state = vehicle->Dyn(w);
            // Resetting first leaves an airborne or disabled wheel with the default contact fields
            // rather than those of an earlier step.
            r = PhysicsWheelQueryResult();
            r.steerAngle = state.steer;
            r.suspJounce = jounce[w];
            // The product applies the roll about the axle first and the steering second, so the
            // axle turns with the steering.
            r.localPose.q = AxisAngle(Vector3(0.0f, 1.0f, 0.0f), state.steer) *
                            AxisAngle(Vector3(1.0f, 0.0f, 0.0f), state.rotationAngle);
            // Subtracting along the travel direction moves a compressed wheel up into the body:
            // jounce 0.05 with travel pointing down raises it by 0.05.
            r.localPose.p = massFrame.p + data.GetWheelCentreOffset(w) - data.GetSuspTravelDirection(w) * jounce[w];
            if (data.IsWheelDisabled(w) || !touching[w])
                continue;
            r.isInAir = false;
            r.tireContactActor = state.rayHit.actor;
            r.tireContactShape = state.rayHit.shape;
            r.tireSurfaceType = int32_t(frictionPairs.GetSurfaceTypeOf(
                state.rayHit.shape ? state.rayHit.shape->GetMaterial() : nullptr));
            r.tireContactPoint = state.rayHit.position;
            r.tireContactNormal = state.rayHit.normal;
            r.tireLongitudinalDir = forwardDirection[w];
            r.tireLateralDir = sideDirection[w];
            r.suspSpringForce = springForce[w];
            r.longitudinalSlip = longitudinalSlip[w];
            r.lateralSlip = lateralSlip[w];
        }
    }
}

// ---- sprung masses ------------------------------------------------------------------------------------

namespace
{

// Solves a x = b by Cramer's rule, leaving a and b as they were. On a singular matrix it returns
// false and does not write x.
bool Solve3(double a[3][3], double b[3], double x[3])
{
    const double det = a[0][0] * (a[1][1] * a[2][2] - a[1][2] * a[2][1]) -
                       a[0][1] * (a[1][0] * a[2][2] - a[1][2] * a[2][0]) +
                       a[0][2] * (a[1][0] * a[2][1] - a[1][1] * a[2][0]);
    double scale = 0.0;
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j)
            scale = std::max(scale, std::fabs(a[i][j]));
    // The determinant grows with the cube of the entries, so the limit does too; a fixed limit
    // would depend on the units of the offsets.
    if (std::fabs(det) <= 1e-9 * scale * scale * scale || scale == 0.0)
        return false;
    for (int c = 0; c < 3; ++c)
    {
        double m[3][3];
        std::memcpy(m, a, sizeof(m));
        for (int r = 0; r < 3; ++r)
            m[r][c] = b[r];
        x[c] = (m[0][0] * (m[1][1] * m[2][2] - m[1][2] * m[2][1]) - m[0][1] * (m[1][0] * m[2][2] - m[1][2] * m[2][0]) +
                m[0][2] * (m[1][0] * m[2][1] - m[1][1] * m[2][0])) /
               det;
    }
    return true;
}

} // namespace

bool PhysicsVehicleComputeSprungMasses(uint32_t count, const Vector3* offsets, const Vector3& centreOfMass,
                                       float totalMass, uint32_t upAxis, float* outMasses)
{
    if (count == 0 || !offsets || !outMasses || upAxis > 2)
        return false;
    // A single point takes the whole mass wherever it lies, since no balance of moments is
    // possible with it.
    if (count == 1)
    {
        outMasses[0] = totalMass;
        return true;
    }
    // Rows of the constraints: the sum, then the moments about the two axes
    // other than up. Minimum norm: m = Aᵀ (A Aᵀ)⁻¹ b.
    const int axisA = upAxis == 0 ? 1 : 0;
    const int axisB = upAxis == 2 ? 1 : 2;
    auto coordinate = [&](uint32_t i, int axis) {
        const Vector3 d = offsets[i] - centreOfMass;
        return double(axis == 0 ? d.x : (axis == 1 ? d.y : d.z));
    };
    double rows[3][kPhysicsVehicleMaxWheels * 8] = {};
    const uint32_t n = std::min<uint32_t>(count, kPhysicsVehicleMaxWheels * 8);
    for (uint32_t i = 0; i < n; ++i)
    {
        rows[0][i] = 1.0;
        rows[1][i] = coordinate(i, axisA);
        rows[2][i] = coordinate(i, axisB);
    }
    double g[3][3] = {};
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c)
            for (uint32_t i = 0; i < n; ++i)
                g[r][c] += rows[r][i] * rows[c][i];
    // The masses must sum to the total and both moments must vanish. For 1200 with front wheels 1
    // ahead, rear wheels 2 behind and both pairs evenly spaced sideways, the result is 400 on each
    // front wheel and 200 on each rear one.
    double b[3] = {double(totalMass), 0.0, 0.0};
    double lambda[3] = {};
    if (!Solve3(g, b, lambda))
    {
        // Collinear points: the sum and the moment about the line's own axis.
        const int keep = g[1][1] >= g[2][2] ? 1 : 2;
        const double det = g[0][0] * g[keep][keep] - g[0][keep] * g[keep][0];
        lambda[0] = lambda[1] = lambda[2] = 0.0;
        if (std::fabs(det) > 1e-12 * std::max(1.0, g[0][0] * g[keep][keep]))
        {
            // Solves the remaining two equations. For 900 on points at 1 and -2 along the kept
            // axis, det is 2 * 5 - 1 = 9, giving factors 500 and 100 and masses of 600 and 300.
            lambda[0] = b[0] * g[keep][keep] / det;
            lambda[keep] = -b[0] * g[keep][0] / det;
        }
        else
            lambda[0] = b[0] / g[0][0];
    }
    for (uint32_t i = 0; i < n; ++i)
        outMasses[i] = float(rows[0][i] * lambda[0] + rows[1][i] * lambda[1] + rows[2][i] * lambda[2]);
    return true;
}

// ---- the library --------------------------------------------------------------------------------------

bool PhysicsInitVehicleSdk(PhysicsSdk& sdk)
{
    (void)sdk;
    ++s_VehicleSdkOpenCount;
    return true;
}

void PhysicsCloseVehicleSdk()
{
    // A close without a matching open is ignored, so the count never goes negative and a later
    // open still registers.
    if (s_VehicleSdkOpenCount > 0)
        --s_VehicleSdkOpenCount;
}

bool PhysicsIsVehicleSdkOpen()
{
    return s_VehicleSdkOpenCount > 0;
}
