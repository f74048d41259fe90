#pragma once

#include "platform/physics/PhysicsLayer.h"
#include "platform/physics/PhysicsQueries.h"

#include <cstdint>

// Raycast vehicles without a drive train over a dynamic actor: every wheel is
// driven, braked and steered on its own. Each wheel casts one suspension ray a
// step; the contact gives the spring's compression, the spring's force is the
// tyre's load, and an installed tyre model turns the load and the slips into
// the tyre's forces. The vehicle changes its actor's velocities directly, in
// sub-steps chosen by its forward speed, before the scene steps.

constexpr uint32_t kPhysicsVehicleMaxWheels = 20;

struct PhysicsVehicleSuspensionData
{
    float springStrength = 0.0f;
    float springDamperRate = 0.0f;
    float maxCompression = 0.3f;
    float maxDroop = 0.1f;
    float sprungMass = 0.0f;
    float camberAtRest = 0.0f;
    float camberAtMaxCompression = 0.0f;
    float camberAtMaxDroop = 0.0f;
    // Recomputed by Setup; kept so that callers can fill them as they like.
    float recipMaxCompression = 1.0f;
    float recipMaxDroop = 1.0f;
};

struct PhysicsVehicleWheelData
{
    float radius = 0.0f;
    float width = 0.0f;
    float mass = 20.0f;
    float moi = 0.0f;
    float dampingRate = 0.25f;
    float maxBrakeTorque = 1500.0f;
    float maxHandBrakeTorque = 0.0f;
    float maxSteer = 0.0f;
    float toeAngle = 0.0f;
};

struct PhysicsVehicleTyreData
{
    float latStiffX = 2.0f;
    float latStiffY = 17.95f;
    float longitudinalStiffnessPerUnitGravity = 1000.0f;
    float camberStiffnessPerUnitGravity = 1000.0f;
    uint32_t type = 0;
};

// What one wheel found in its last suspension cast and how it ran.
struct PhysicsWheelQueryResult
{
    bool isInAir = true;
    PhysicsActor* tireContactActor = nullptr;
    PhysicsShape* tireContactShape = nullptr;
    int32_t tireSurfaceType = -1;
    Vector3 tireContactPoint;
    Vector3 tireContactNormal;
    Vector3 tireLongitudinalDir;
    Vector3 tireLateralDir;
    // Compression of the spring from its rest (positive up).
    float suspJounce = 0.0f;
    float suspSpringForce = 0.0f;
    float longitudinalSlip = 0.0f;
    float lateralSlip = 0.0f;
    float steerAngle = 0.0f;
    PhysicsPose localPose;
};

// What a tyre model answers: the forces along the tyre's forward and sideways
// directions, the torque back on the wheel, the aligning moment.
struct PhysicsTyreForces
{
    float wheelTorque = 0.0f;
    float longitudinalForce = 0.0f;
    float lateralForce = 0.0f;
    float aligningMoment = 0.0f;
};

// Called for every wheel in contact with the wheel's tyre data pointer.
using PhysicsTyreModel = void (*)(const void* tyreData, float longitudinalSlip, float lateralSlip,
                                  float wheelRadius, float tyreLoad, PhysicsTyreForces& out);

// The per-wheel set-up of a vehicle before it is made.
class PhysicsVehicleWheelsSimData
{
public:
    static PhysicsVehicleWheelsSimData* Allocate(uint32_t wheelCount);
    void Free();

    uint32_t GetWheelCount() const { return wheelCount; }
    void SetChassisMass(float mass);
    float GetChassisMass() const { return chassisMass; }
    // Copies what the other holds for each of its wheels that fits.
    void CopyWheel(const PhysicsVehicleWheelsSimData& from, uint32_t fromWheel, uint32_t toWheel);

    void SetSuspensionData(uint32_t wheel, const PhysicsVehicleSuspensionData& data) { At(wheel).suspension = data; }
    const PhysicsVehicleSuspensionData& GetSuspensionData(uint32_t wheel) const { return At(wheel).suspension; }
    void SetWheelData(uint32_t wheel, const PhysicsVehicleWheelData& data) { At(wheel).wheel = data; }
    const PhysicsVehicleWheelData& GetWheelData(uint32_t wheel) const { return At(wheel).wheel; }
    void SetTyreData(uint32_t wheel, const PhysicsVehicleTyreData& data) { At(wheel).tyre = data; }
    const PhysicsVehicleTyreData& GetTyreData(uint32_t wheel) const { return At(wheel).tyre; }
    void SetSuspTravelDirection(uint32_t wheel, const Vector3& d) { At(wheel).travelDirection = d; }
    const Vector3& GetSuspTravelDirection(uint32_t wheel) const { return At(wheel).travelDirection; }
    // Offsets from the actor's centre of mass, in its frame.
    void SetWheelCentreOffset(uint32_t wheel, const Vector3& o) { At(wheel).wheelCentreOffset = o; }
    const Vector3& GetWheelCentreOffset(uint32_t wheel) const { return At(wheel).wheelCentreOffset; }
    void SetSuspForceAppPointOffset(uint32_t wheel, const Vector3& o) { At(wheel).suspForceOffset = o; }
    const Vector3& GetSuspForceAppPointOffset(uint32_t wheel) const { return At(wheel).suspForceOffset; }
    void SetTireForceAppPointOffset(uint32_t wheel, const Vector3& o) { At(wheel).tireForceOffset = o; }
    const Vector3& GetTireForceAppPointOffset(uint32_t wheel) const { return At(wheel).tireForceOffset; }
    void SetSceneQueryFilterData(uint32_t wheel, const PhysicsFilterData& d) { At(wheel).queryFilter = d; }
    const PhysicsFilterData& GetSceneQueryFilterData(uint32_t wheel) const { return At(wheel).queryFilter; }
    // The actor's shape that is this wheel's own (none: -1).
    void SetWheelShapeMapping(uint32_t wheel, int32_t shapeIndex) { At(wheel).shapeMapping = shapeIndex; }
    int32_t GetWheelShapeMapping(uint32_t wheel) const { return At(wheel).shapeMapping; }
    void SetSubStepCount(float thresholdSpeed, uint32_t stepsBelow, uint32_t stepsAbove);
    float GetSubStepThreshold() const { return subStepThreshold; }
    uint32_t GetSubStepsBelow() const { return subStepsBelow; }
    uint32_t GetSubStepsAbove() const { return subStepsAbove; }
    void EnableWheel(uint32_t wheel) { At(wheel).enabled = true; }
    void DisableWheel(uint32_t wheel) { At(wheel).enabled = false; }
    bool IsWheelDisabled(uint32_t wheel) const { return !At(wheel).enabled; }

    struct Wheel
    {
        PhysicsVehicleSuspensionData suspension;
        PhysicsVehicleWheelData wheel;
        PhysicsVehicleTyreData tyre;
        Vector3 travelDirection = Vector3(0.0f, -1.0f, 0.0f);
        Vector3 wheelCentreOffset;
        Vector3 suspForceOffset;
        Vector3 tireForceOffset;
        PhysicsFilterData queryFilter;
        int32_t shapeMapping = -1;
        bool enabled = true;
    };

private:
    Wheel& At(uint32_t i) { return wheels[i]; }
    const Wheel& At(uint32_t i) const { return wheels[i]; }

    uint32_t wheelCount = 0;
    float chassisMass = 1500.0f;
    float subStepThreshold = 5.0f;
    uint32_t subStepsBelow = 3;
    uint32_t subStepsAbove = 1;
    Wheel* wheels = nullptr;
};

// The table of friction multipliers of tyre types against surface types.
class PhysicsVehicleFrictionPairs
{
public:
    static PhysicsVehicleFrictionPairs* Allocate(uint32_t tyreTypes, uint32_t surfaceTypes);
    // The surface materials in the order of the surface types (entries may be null).
    void Setup(const PhysicsMaterial* const* materials, const uint32_t* surfaceTypes);
    void SetTypePairFriction(uint32_t surfaceType, uint32_t tyreType, float value);
    float GetTypePairFriction(uint32_t surfaceType, uint32_t tyreType) const;
    uint32_t GetSurfaceTypeOf(const PhysicsMaterial* material) const;
    uint32_t GetTyreTypeCount() const { return tyreTypes; }
    uint32_t GetSurfaceTypeCount() const { return surfaceTypes; }
    void Release();

private:
    uint32_t tyreTypes = 0;
    uint32_t surfaceTypes = 0;
    float* friction = nullptr;
    const PhysicsMaterial** materials = nullptr;
    uint32_t* types = nullptr;
};

class PhysicsVehicleNoDrive
{
public:
    static PhysicsVehicleNoDrive* Allocate(uint32_t wheelCount);
    void Free();
    // The actor must be dynamic; the vehicle keeps its own copy of the data.
    void Setup(PhysicsActor& actor, const PhysicsVehicleWheelsSimData& data);
    void SetToRestState();

    uint32_t GetWheelCount() const { return simData ? simData->GetWheelCount() : 0; }
    PhysicsActor* GetRigidDynamicActor() const { return actor; }
    PhysicsVehicleWheelsSimData& GetWheelsSimData() { return *simData; }
    const PhysicsVehicleWheelsSimData& GetWheelsSimData() const { return *simData; }

    void SetDriveTorque(uint32_t wheel, float torque) { Dyn(wheel).driveTorque = torque; }
    float GetDriveTorque(uint32_t wheel) const { return Dyn(wheel).driveTorque; }
    void SetBrakeTorque(uint32_t wheel, float torque) { Dyn(wheel).brakeTorque = torque; }
    float GetBrakeTorque(uint32_t wheel) const { return Dyn(wheel).brakeTorque; }
    void SetSteerAngle(uint32_t wheel, float radians) { Dyn(wheel).steer = radians; }
    float GetSteerAngle(uint32_t wheel) const { return Dyn(wheel).steer; }
    // Radians per second about the axle, and the angle it has turned.
    float GetWheelRotationSpeed(uint32_t wheel) const { return Dyn(wheel).rotationSpeed; }
    void SetWheelRotationSpeed(uint32_t wheel, float speed) { Dyn(wheel).rotationSpeed = speed; }
    float GetWheelRotationAngle(uint32_t wheel) const { return Dyn(wheel).rotationAngle; }
    void SetWheelRotationAngle(uint32_t wheel, float angle) { Dyn(wheel).rotationAngle = angle; }
    const void* GetTyreModelData(uint32_t wheel) const { return Dyn(wheel).tyreData; }
    void SetTyreModelData(uint32_t wheel, const void* data) { Dyn(wheel).tyreData = data; }
    void SetTyreModel(PhysicsTyreModel model) { tyreModel = model; }
    // The caller's object for each wheel (the vehicle only keeps it).
    void SetWheelOwner(uint32_t wheel, void* owner) { Dyn(wheel).owner = owner; }
    void* GetWheelOwner(uint32_t wheel) const { return Dyn(wheel).owner; }
    // The forward speed of the actor in its own frame's Z.
    float ComputeForwardSpeed() const;

    // Used by the batch casts and the update.
    struct WheelState
    {
        float driveTorque = 0.0f;
        float brakeTorque = 0.0f;
        float steer = 0.0f;
        float rotationSpeed = 0.0f;
        float rotationAngle = 0.0f;
        float previousJounce = 0.0f;
        bool hadContact = false;
        // The block of the last suspension ray.
        PhysicsQueryHit rayHit;
        const void* tyreData = nullptr;
        void* owner = nullptr;
    };
    WheelState& Dyn(uint32_t i) { return states[i]; }
    const WheelState& Dyn(uint32_t i) const { return states[i]; }
    PhysicsTyreModel GetTyreModel() const { return tyreModel; }

private:
    PhysicsActor* actor = nullptr;
    PhysicsVehicleWheelsSimData* simData = nullptr;
    WheelState* states = nullptr;
    PhysicsTyreModel tyreModel = nullptr;
};

// The per-wheel results of one vehicle.
struct PhysicsVehicleWheelQueryResults
{
    PhysicsWheelQueryResult* results = nullptr;
    uint32_t count = 0;
};

// Asked for every suspension ray and candidate shape: rayData is the wheel's
// record, shapeData the shape's query record. kPhysicsHitBlock keeps it.
using PhysicsBatchPreFilter = uint32_t (*)(const PhysicsFilterData& rayData, const PhysicsFilterData& shapeData,
                                           const PhysicsShape& shape, const PhysicsActor& actor);

// One ray's outcome in the caller's buffers.
struct PhysicsRaycastQueryResult
{
    PhysicsQueryHit* hit = nullptr;
    bool hasBlock = false;
};

struct PhysicsBatchQueryDesc
{
    PhysicsRaycastQueryResult* results = nullptr;
    PhysicsQueryHit* hits = nullptr;
    uint32_t raycastCapacity = 0;
    uint32_t touchCapacity = 0;
    PhysicsBatchPreFilter preFilter = nullptr;
};

class PhysicsBatchQuery
{
public:
    static PhysicsBatchQuery* Create(PhysicsScene& scene, const PhysicsBatchQueryDesc& desc);
    void Release();
    const PhysicsBatchQueryDesc& GetDesc() const { return desc; }
    PhysicsScene& GetScene() const { return *scene; }

private:
    PhysicsScene* scene = nullptr;
    PhysicsBatchQueryDesc desc;
};

// One ray for every enabled wheel of the vehicles, in order, into the
// results (at most resultCount, more wheels stay in the air).
void PhysicsVehicleSuspensionRaycasts(PhysicsBatchQuery& batch, uint32_t vehicleCount,
                                      PhysicsVehicleNoDrive* const* vehicles, uint32_t resultCount,
                                      PhysicsRaycastQueryResult* results);
// Springs, tyres and wheels of every vehicle over dt; the actors' velocities
// change at once.
void PhysicsVehicleUpdates(float dt, const Vector3& gravity, const PhysicsVehicleFrictionPairs& frictionPairs,
                           uint32_t vehicleCount, PhysicsVehicleNoDrive* const* vehicles,
                           PhysicsVehicleWheelQueryResults* results);

// The masses at the points (offsets from the centre of mass) that add up to
// totalMass and carry no moment about the centre: the minimum-norm solution,
// with the up axis (0 X, 1 Y, 2 Z) left out of the moments. Collinear points
// carry the moment along their line only. False when nothing can be solved.
bool PhysicsVehicleComputeSprungMasses(uint32_t count, const Vector3* offsets, const Vector3& centreOfMass,
                                       float totalMass, uint32_t upAxis, float* outMasses);

// The vehicle library's life; nothing to start on our layer beyond a count.
bool PhysicsInitVehicleSdk(PhysicsSdk& sdk);
void PhysicsCloseVehicleSdk();
bool PhysicsIsVehicleSdkOpen();
