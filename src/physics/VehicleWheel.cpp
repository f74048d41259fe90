/*
 * Turns a wheel component into one wheel slot of the vehicle on its physics body, and passes
 * settings and results between them. CreateShape finds the body and takes a disabled slot or has
 * AddWheel build a larger vehicle, and ConfigureWheel fills the slot; DestroyShape disables it and
 * frees the vehicle with its last wheel. The setters for size, suspension and mass store their
 * value and, on an attached wheel, rewrite the vehicle's records and wake the body. Torques and
 * steering live in the vehicle alone. The vehicle module steps the vehicle and fills the query
 * results that the getters read.
 */
#include "physics/VehicleWheel.h"

#include "core/log/LogMessage.h"
#include "core/memory/Allocation.h"
#include "object/Entity.h"
#include "physics/PhysicsBody.h"
#include "physics/PrimitiveColliders.h"
#include "physics/VehicleModule.h"
#include "scene/transform/Transform.h"

#include <algorithm>
#include <cmath>
#include <new>

GANNET_DEFINE_TRANSFER_ENTRIES(VehicleWheel)

namespace
{

constexpr float kDegreesToRadians = 0.017453292519943295f;
constexpr float kTwoPi = 6.283185307179586f;
constexpr Vector3 kTravelDirection = {0.0f, -1.0f, 0.0f};
constexpr uint32_t kLogWarningMode = 512;
constexpr uint32_t kLogErrorMode = 1;

// A bad value gives the fallback, not the minimum. Not a number fails the comparison and infinity
// fails isfinite, so both end there too.
float AtLeast(float value, float minimum, float fallback)
{
    return value >= minimum && std::isfinite(value) ? value : fallback;
}

PhysicsVehicleNoDrive* VehicleOf(const PhysicsBody* body)
{
    return body ? static_cast<PhysicsVehicleNoDrive*>(body->vehicle) : nullptr;
}

PhysicsWheelQueryResult* ResultsOf(const PhysicsBody* body)
{
    return body ? static_cast<PhysicsWheelQueryResult*>(body->wheelQueryResults) : nullptr;
}

// The array is handed to body.wheelQueryResults and freed later under the same category by
// AddWheel, DestroyShape or the module's DestroyState. Null when the memory is refused.
PhysicsWheelQueryResult* AllocateResults(uint32_t count)
{
    void* block = AllocateTagged(uint32_t(sizeof(PhysicsWheelQueryResult) * count), MemoryCategory::Default, 16,
                                 __FILE__, __LINE__);
    if (!block)
        return nullptr;
    auto* results = static_cast<PhysicsWheelQueryResult*>(block);
    for (uint32_t i = 0; i < count; ++i)
        new (results + i) PhysicsWheelQueryResult();
    return results;
}

float BodyMass(const PhysicsBody& body)
{
    return body.actor ? body.actor->GetMass() : body.mass;
}

} // namespace

// ---- the tyre model -----------------------------------------------------------------------------------

float EvaluateTyreCurve(const TyreForceCurve& curve, float slip)
{
    const float a = std::fabs(slip);
    if (a < curve.peakSlip)
    {
        // With peakSlip 0.4 and peakValue 1, a slip of 0.2 gives x = 0.5 and 0.5 + 0.25 - 0.125 =
        // 0.625. At x = 1 the sum is 1 and its slope 0, so the curve meets the next part smoothly.
        // A peakSlip of 0 never gets here, so there is no division by zero.
        const float x = a / curve.peakSlip;
        return (x + x * x - x * x * x) * curve.peakValue;
    }
    if (a < curve.tailSlip)
    {
        // A smooth step from peak to tail: halfway between the slips x is 0.5 and the weight 0.75
        // - 0.25 = 0.5, so peak 1 and tail 0.5 give 0.75. The divisor is above zero, as the slip
        // lies at or past peakSlip and below tailSlip.
        const float x = (a - curve.peakSlip) / (curve.tailSlip - curve.peakSlip);
        return curve.peakValue + (curve.tailValue - curve.peakValue) * (3.0f * x * x - 2.0f * x * x * x);
    }
    return curve.tailValue;
}

// AddWheel installs this as the vehicle's tyre model; curves is the pointer that ConfigureWheel
// set for the wheel. Null curves leave default-constructed forces in out.
void VehicleWheelTyreModel(const void* curves, float longitudinalSlip, float lateralSlip, float wheelRadius,
                           float tyreLoad, PhysicsTyreForces& out)
{
    out = PhysicsTyreForces();
    if (!curves)
        return;
    const TyreCurvePair& pair = *static_cast<const TyreCurvePair*>(curves);
    const float cL = (longitudinalSlip >= 0.0f ? 1.0f : -1.0f) * EvaluateTyreCurve(pair.longitudinal, longitudinalSlip);
    const float cT = -((lateralSlip >= 0.0f ? 1.0f : -1.0f) * EvaluateTyreCurve(pair.lateral, lateralSlip));
    const float nL = pair.longitudinal.peakValue != 0.0f ? cL / pair.longitudinal.peakValue : 0.0f;
    const float nT = pair.lateral.peakValue != 0.0f ? cT / pair.lateral.peakValue : 0.0f;
    // Both directions share one grip limit, an ellipse through the two peaks. With both curves at
    // their peak n is 2, and each force is scaled by 1 / sqrt(2), about 0.71. A direction whose
    // peak is zero adds nothing to n.
    const float n = nL * nL + nT * nT;
    float forward = cL * tyreLoad;
    float sideways = cT * tyreLoad;
    if (n > 1.0f)
    {
        const float scale = 1.0f / std::sqrt(n);
        forward *= scale;
        sideways *= scale;
    }
    // Stiffness comes after the limit, so it scales the final force without changing when the
    // limit sets in.
    out.longitudinalForce = pair.longitudinal.stiffness * forward;
    out.lateralForce = pair.lateral.stiffness * sideways;
    out.wheelTorque = -out.longitudinalForce * wheelRadius;
    out.aligningMoment = 0.0f;
}

// ---- life cycle ---------------------------------------------------------------------------------------

VehicleWheel::VehicleWheel(MemoryCategory category, int32_t creationMode) : Collider(category, creationMode) {}

void VehicleWheel::Reset()
{
    Super::Reset();
    SetCenter(Vector3::Zero);
    SetRadius(kWheelDefaultRadius);
    SetSuspensionSpring({kWheelDefaultSpringStiffness, kWheelDefaultSpringDamping, kWheelDefaultSpringTarget});
    SetSuspensionTravel(kWheelDefaultSuspensionTravel);
    SetForceAppPointDistance(0.0f);
    SetMass(kWheelDefaultMass);
    SetWheelDampingRate(kWheelDefaultDampingRate);
    TyreCurvePair defaults;
    SetLongitudinalTyreCurve(defaults.longitudinal);
    SetLateralTyreCurve(defaults.lateral);
}

void VehicleWheel::WakeAfterLoad(int32_t mode)
{
    if (IsAttached())
    {
        // The fields may have changed without the setters, which leaves an attached wheel's
        // records in the vehicle behind. The setters bring them up to date; those that take
        // references get copies, not the members they assign.
        const Vector3 c = center;
        const HingeSpringSettings spring = suspensionSpring;
        const TyreCurvePair tyres = curves;
        SetCenter(c);
        SetRadius(radius);
        SetSuspensionSpring(spring);
        SetSuspensionTravel(suspensionTravel);
        SetForceAppPointDistance(forcePointOffset);
        SetMass(mass);
        SetWheelDampingRate(wheelDampingRate);
        SetLongitudinalTyreCurve(tyres.longitudinal);
        SetLateralTyreCurve(tyres.lateral);
    }
    Super::WakeAfterLoad(mode);
}

void VehicleWheel::CheckConsistency()
{
    Super::CheckConsistency();
    // Not a number (a stored float can be anything) counts as the lowest target.
    const float target = suspensionSpring.targetAngle;
    // Outside 0 to 1 one of the suspension limits, (1 - target) or target times the travel, would
    // be negative. A target of 1.7 becomes 1.
    suspensionSpring.targetAngle = target >= 0.0f ? std::min(target, 1.0f) : 0.0f;
}

// The gate for touching the vehicle: GetVehicle and GetQueryResult return null unless it holds.
// CreateShape and AddWheel therefore set wheelIndex before they configure the wheel.
bool VehicleWheel::IsAttached() const
{
    return wheelIndex != -1 && attachedBody && attachedBody->actor && attachedBody->vehicle;
}

bool VehicleWheel::IsActiveAndEnabled() const
{
    Entity* entity = GetEntity();
    return entity && entity->IsEffectivelyActive() && enabled;
}

PhysicsVehicleNoDrive* VehicleWheel::GetVehicle() const
{
    return IsAttached() ? VehicleOf(attachedBody) : nullptr;
}

// Points into the body's array, which AddWheel replaces when another wheel joins, so the pointer
// must not be kept.
const PhysicsWheelQueryResult* VehicleWheel::GetQueryResult() const
{
    PhysicsWheelQueryResult* results = IsAttached() ? ResultsOf(attachedBody) : nullptr;
    return results ? results + wheelIndex : nullptr;
}

void VehicleWheel::WakeBody()
{
    if (attachedBody && attachedBody->actor && attachedBody->actor->GetScene() && !attachedBody->IsKinematic())
        attachedBody->actor->WakeUp();
}

// ---- attachment ---------------------------------------------------------------------------------------

PhysicsBody* VehicleWheel::FindBody(PhysicsBody* excludedBody) const
{
    // The wheel's own entity comes first, then the nearest ancestor. excludedBody is passed over,
    // so the search can go on to a body further up.
    Entity* entity = GetEntity();
    if (!entity)
        return nullptr;
    if (PhysicsBody* own = entity->GetComponent<PhysicsBody>(); own && own != excludedBody)
        return own;
    Transform* transform = GetTransformComponent();
    for (Transform* t = transform ? transform->GetParent() : nullptr; t; t = t->GetParent())
        if (Entity* e = t->GetEntity())
            if (PhysicsBody* body = e->GetComponent<PhysicsBody>(); body && body != excludedBody)
                return body;
    return nullptr;
}

void VehicleWheel::CreateIfMissing()
{
    if (wheelIndex == -1 && IsActiveAndEnabled())
        CreateShape(nullptr);
}

// Attaches the wheel afresh. On failure wheelIndex stays -1 and attachedBody null, so a later
// CreateIfMissing can try again.
void VehicleWheel::CreateShape(PhysicsBody* excludedBody)
{
    if (wheelIndex != -1)
        DestroyShape();
    PhysicsBody* body = FindBody(excludedBody);
    if (!body)
    {
        LogMessage("The vehicle wheel finds no physics body on its entity or above; it takes no part in physics.",
                   0, __FILE__, kWheelNoBodyLine, kLogWarningMode, this, GetInstanceId());
        return;
    }
    Entity* bodyEntity = body->GetEntity();
    body->EnsureActor(bodyEntity && bodyEntity->IsEffectivelyActive());
    attachedBody = body;
    if (!body->actor)
    {
        attachedBody = nullptr;
        LogMessage("The vehicle wheel's body has no physics actor; the wheel takes no part in physics.", 0,
                   __FILE__, kWheelNoActorLine, kLogErrorMode, this, GetInstanceId());
        return;
    }
    if (PhysicsVehicleNoDrive* vehicle = VehicleOf(body))
    {
        const PhysicsVehicleWheelsSimData& data = vehicle->GetWheelsSimData();
        for (uint32_t i = 0; i < data.GetWheelCount(); ++i)
            if (data.IsWheelDisabled(i))
            {
                // A slot left by a detached wheel is reused, which spares a rebuild. The index
                // goes in first, since UpdateGeometry inside ConfigureWheel does nothing for an
                // unattached wheel.
                wheelIndex = int32_t(i);
                ConfigureWheel(*vehicle, i, body->vehicleIndex);
                if (VehicleModule* module = GetVehicleModuleImplementation())
                    module->MarkVehicleDirty(body->vehicleIndex);
                return;
            }
    }
    AddWheel(*body);
}

// A vehicle's wheel count is given when it is allocated, so one more wheel means a new vehicle
// with n + 1 wheels, which takes over the old one's data and state and replaces it on the body.
void VehicleWheel::AddWheel(PhysicsBody& body)
{
    PhysicsVehicleNoDrive* old = VehicleOf(&body);
    const uint32_t n = old ? old->GetWheelCount() : 0;
    VehicleModule* module = GetVehicleModuleImplementation();
    if (n >= kPhysicsVehicleMaxWheels)
    {
        attachedBody = nullptr;
        LogMessage("A vehicle has at most 20 wheels; this wheel takes no part in physics.", 0, __FILE__,
                   kWheelTooManyLine, kLogErrorMode, this, GetInstanceId());
        return;
    }
    PhysicsVehicleNoDrive* vehicle = PhysicsVehicleNoDrive::Allocate(n + 1);
    PhysicsWheelQueryResult* results = AllocateResults(n + 1);
    PhysicsVehicleWheelsSimData* data = PhysicsVehicleWheelsSimData::Allocate(n + 1);
    // Nothing on the body has changed yet, so on failure it keeps its old vehicle and the partial
    // allocations are given back.
    if (!vehicle || !results || !data || !module)
    {
        if (vehicle)
            vehicle->Free();
        if (results)
            FreeTagged(results, MemoryCategory::Default);
        if (data)
            data->Free();
        attachedBody = nullptr;
        return;
    }
    PhysicsWheelQueryResult* oldResults = ResultsOf(&body);
    const int32_t oldIndex = body.vehicleIndex;
    if (oldResults)
    {
        for (uint32_t i = 0; i < n; ++i)
            results[i] = oldResults[i];
    }

    body.vehicle = vehicle;
    body.wheelQueryResults = results;
    const int32_t index = module->AddVehicle(vehicle, n + 1, results);
    body.vehicleIndex = index;
    wheelIndex = int32_t(n);

    data->SetChassisMass(kVehicleChassisMass);
    if (old)
        for (uint32_t i = 0; i < n; ++i)
            data->CopyWheel(old->GetWheelsSimData(), i, i);
    data->SetSubStepCount(kWheelSubStepThresholdSpeed, kWheelSubStepsBelow, kWheelSubStepsAbove);
    vehicle->Setup(*body.actor, *data);
    data->Free();
    vehicle->SetToRestState();
    PhysicsVehicleWheelsSimData& live = vehicle->GetWheelsSimData();
    if (old)
        for (uint32_t i = 0; i < n; ++i)
        {
            // Owners, speeds, angles, torques and steering are not part of the simulation data
            // copied above, so they are carried over one by one for the ride to go on unbroken.
            vehicle->SetWheelOwner(i, old->GetWheelOwner(i));
            PhysicsFilterData record = live.GetSceneQueryFilterData(i);
            record.word2 = (record.word2 & 0xFFFFu) | (uint32_t(index + 1) << 16);
            live.SetSceneQueryFilterData(i, record);
            vehicle->SetWheelRotationSpeed(i, old->GetWheelRotationSpeed(i));
            vehicle->SetWheelRotationAngle(i, old->GetWheelRotationAngle(i));
            vehicle->SetTyreModelData(i, old->GetTyreModelData(i));
            vehicle->SetDriveTorque(i, old->GetDriveTorque(i));
            vehicle->SetBrakeTorque(i, old->GetBrakeTorque(i));
            vehicle->SetSteerAngle(i, old->GetSteerAngle(i));
        }
    // The new wheel is configured last: SplitSprungMass inside asks the wheels' owners for their
    // geometry, so the old owners must be in place.
    ConfigureWheel(*vehicle, n, index);
    vehicle->SetTyreModel(&VehicleWheelTyreModel);

    // With the old vehicle at 1 and the new one last at 3, RemoveVehicle moves the new one to 1,
    // sets body.vehicleIndex to 1 and marks it dirty, so the number in the filter records goes
    // from 4 to 2 in the next Update.
    if (old)
    {
        // The old vehicle's slot takes the last one, the new vehicle.
        module->RemoveVehicle(old, oldIndex);
        old->Free();
    }
    if (oldResults)
        FreeTagged(oldResults, MemoryCategory::Default);
    for (uint32_t i = 0; i < vehicle->GetWheelCount(); ++i)
        if (auto* wheel = static_cast<VehicleWheel*>(vehicle->GetWheelOwner(i)))
            if (wheel != this)
                wheel->attachedBody = &body;
}

// Fills a slot, new or reused, from the fields. It needs wheelIndex, attachedBody and the body's
// vehicle set.
void VehicleWheel::ConfigureWheel(PhysicsVehicleNoDrive& vehicle, uint32_t wheel, int32_t vehicleIndex)
{
    PhysicsVehicleWheelsSimData& data = vehicle.GetWheelsSimData();
    data.EnableWheel(wheel);
    data.SetSubStepCount(kWheelSubStepThresholdSpeed, kWheelSubStepsBelow, kWheelSubStepsAbove);

    const float t = WorldTravel();
    PhysicsVehicleSuspensionData suspension;
    suspension.springStrength = suspensionSpring.stiffness;
    suspension.springDamperRate = suspensionSpring.damping;
    // The two limits share out the travel: a target of 0.25 and a travel of 0.4 give 0.3 up and
    // 0.1 down.
    suspension.maxCompression = (1.0f - suspensionSpring.targetAngle) * t;
    suspension.maxDroop = suspensionSpring.targetAngle * t;
    suspension.sprungMass = BodyMass(*attachedBody);
    data.SetSuspensionData(wheel, suspension);

    const float r = WorldRadius();
    PhysicsVehicleWheelData record;
    record.radius = r;
    record.width = kWheelWidth;
    record.mass = AtLeast(mass, kMinColliderSize, kWheelFallbackMass);
    // A solid cylinder about its axle: mass 20 and radius 0.5 give 2.5.
    record.moi = 0.5f * record.mass * r * r;
    record.dampingRate = kWheelDefaultDampingRate;
    record.maxBrakeTorque = kWheelMaxBrakeTorque;
    data.SetWheelData(wheel, record);
    data.SetTyreData(wheel, PhysicsVehicleTyreData());
    data.SetSuspTravelDirection(wheel, kTravelDirection);

    UpdateGeometry();

    vehicle.SetWheelOwner(wheel, this);
    data.SetWheelShapeMapping(wheel, -1);
    Entity* entity = GetEntity();
    PhysicsFilterData filter;
    filter.word0 = entity ? (entity->GetLayer() & 0xFFu) : 0;
    filter.word1 = reinterpret_cast<uintptr_t>(this);
    filter.word2 = uint32_t(vehicleIndex + 1) << 16;
    data.SetSceneQueryFilterData(wheel, filter);

    SplitSprungMass(vehicle, BodyMass(*attachedBody));
    // The vehicle gets the address, not a copy, so later curve edits act without another call, and
    // the wheel must detach before it is destroyed.
    vehicle.SetTyreModelData(wheel, &curves);
}

// ---- geometry -----------------------------------------------------------------------------------------

float VehicleWheel::WorldScaleY() const
{
    const Transform* transform = GetTransformComponent();
    return transform ? transform->GetApproxWorldScale().y : 1.0f;
}

float VehicleWheel::WorldRadius() const
{
    // A mirrored transform has a negative scale, hence the absolute value: radius 0.5 at scale -2
    // gives 1.
    return AtLeast(std::fabs(radius * WorldScaleY()), kMinColliderSize, kWheelFallbackRadius);
}

float VehicleWheel::WorldTravel() const
{
    return AtLeast(std::fabs(suspensionTravel * WorldScaleY()), kMinColliderSize, kWheelFallbackTravel);
}

// Places the wheel and its force points in the body's frame, measured from the centre of mass. It
// must run again when the wheel moves or when the travel, spring target, radius or force offset
// changes.
void VehicleWheel::UpdateGeometry()
{
    PhysicsVehicleNoDrive* vehicle = GetVehicle();
    Transform* transform = GetTransformComponent();
    Transform* bodyTransform = attachedBody ? attachedBody->GetTransformComponent() : nullptr;
    if (!vehicle || !transform || !bodyTransform)
        return;
    const Matrix4x4 bodyPose = bodyTransform->GetWorldPoseMatrix();
    const Vector3 c = bodyPose.MultiplyPoint3(attachedBody->GetCenterOfMass());
    const Vector3 p = transform->LocalPointToWorld(center);
    const Vector3 o = RotateVectorByQuaternion(Conjugate(bodyTransform->GetWorldRotation()), p - c);
    const float t = WorldTravel();
    const float r = WorldRadius();
    const float f = forcePointOffset * std::fabs(WorldScaleY());
    // The stored centre is the top of the travel. With target 0.25 and travel 0.4 the rest
    // position lies 0.3 below it, and the full compression of 0.3 brings the wheel back up to the
    // centre.
    const Vector3 offset = o + kTravelDirection * ((1.0f - suspensionSpring.targetAngle) * t);
    PhysicsVehicleWheelsSimData& data = vehicle->GetWheelsSimData();
    const uint32_t i = uint32_t(wheelIndex);
    data.SetWheelCentreOffset(i, offset);
    // With no force offset the forces act at the bottom of the wheel; a radius of 0.5 and an
    // offset of 0.1 put them 0.4 below the wheel centre.
    data.SetSuspForceAppPointOffset(i, offset + kTravelDirection * (r - f));
    data.SetTireForceAppPointOffset(i, offset + kTravelDirection * (r - f));
}

void VehicleWheel::WriteSuspensionLimits()
{
    PhysicsVehicleNoDrive* vehicle = GetVehicle();
    if (!vehicle)
        return;
    PhysicsVehicleWheelsSimData& data = vehicle->GetWheelsSimData();
    const uint32_t i = uint32_t(wheelIndex);
    // The record is read, changed and written back, so the sprung mass from SplitSprungMass
    // survives.
    PhysicsVehicleSuspensionData s = data.GetSuspensionData(i);
    const float t = WorldTravel();
    s.springStrength = suspensionSpring.stiffness;
    s.springDamperRate = suspensionSpring.damping;
    s.maxCompression = (1.0f - suspensionSpring.targetAngle) * t;
    s.maxDroop = suspensionSpring.targetAngle * t;
    data.SetSuspensionData(i, s);
}

void VehicleWheel::WriteWheelRecord()
{
    PhysicsVehicleNoDrive* vehicle = GetVehicle();
    if (!vehicle)
        return;
    PhysicsVehicleWheelsSimData& data = vehicle->GetWheelsSimData();
    const uint32_t i = uint32_t(wheelIndex);
    PhysicsVehicleWheelData w = data.GetWheelData(i);
    w.radius = WorldRadius();
    w.mass = mass;
    w.moi = 0.5f * w.mass * w.radius * w.radius;
    w.dampingRate = wheelDampingRate;
    data.SetWheelData(i, w);
}

void VehicleWheel::WriteForcePoints()
{
    UpdateGeometry();
}

// Shares the body's mass among the enabled wheels by where they sit. It runs when a wheel joins or
// moves and when the module is told of a new mass; the wheel limit in AddWheel keeps the fixed
// arrays large enough.
void VehicleWheel::SplitSprungMass(PhysicsVehicleNoDrive& vehicle, float totalMass)
{
    PhysicsVehicleWheelsSimData& data = vehicle.GetWheelsSimData();
    Vector3 offsets[kPhysicsVehicleMaxWheels];
    uint32_t wheels[kPhysicsVehicleMaxWheels];
    uint32_t count = 0;
    for (uint32_t i = 0; i < data.GetWheelCount(); ++i)
    {
        if (data.IsWheelDisabled(i))
            continue;
        if (auto* owner = static_cast<VehicleWheel*>(vehicle.GetWheelOwner(i)))
            owner->UpdateGeometry();
        offsets[count] = data.GetWheelCentreOffset(i);
        // Packs the enabled wheels: with slot 1 of 3 disabled, wheels holds 0 and 2.
        wheels[count++] = i;
    }
    if (count == 0)
        return;
    float masses[kPhysicsVehicleMaxWheels];
    // The offsets are measured from the centre of mass, so that is Zero here. A failed, negative
    // or non-finite split falls back to equal shares: 1200 over four wheels is 300 each.
    bool usable = PhysicsVehicleComputeSprungMasses(count, offsets, Vector3::Zero, totalMass, 1, masses);
    for (uint32_t k = 0; usable && k < count; ++k)
        usable = masses[k] >= 0.0f && std::isfinite(masses[k]);
    for (uint32_t k = 0; k < count; ++k)
    {
        PhysicsVehicleSuspensionData s = data.GetSuspensionData(wheels[k]);
        const float share = usable ? masses[k] : totalMass / float(count);
        s.sprungMass = AtLeast(share, kMinColliderSize, kWheelFallbackMass);
        data.SetSuspensionData(wheels[k], s);
    }
}

void VehicleWheel::OnTransformChanged(uint32_t flags)
{
    if (flags & kTransformChangedParent)
    {
        PhysicsBody* found = FindBody(nullptr);
        if (found != attachedBody && IsActiveAndEnabled())
            CreateShape(nullptr);
        return;
    }
    PhysicsVehicleNoDrive* vehicle = GetVehicle();
    if (!vehicle)
        return;
    UpdateGeometry();
    // A moved wheel carries another share of the mass, and so do its neighbours.
    SplitSprungMass(*vehicle, BodyMass(*attachedBody));
    if (flags & kTransformChangedScale)
    {
        WriteWheelRecord();
        WriteSuspensionLimits();
    }
    WakeBody();
}

// Disables the slot instead of removing it, so the other wheels keep their indices; CreateShape
// can hand the slot out again.
void VehicleWheel::DestroyShape()
{
    if (wheelIndex == -1 || !attachedBody)
    {
        wheelIndex = -1;
        attachedBody = nullptr;
        return;
    }
    PhysicsBody* body = attachedBody;
    PhysicsVehicleNoDrive* vehicle = VehicleOf(body);
    if (!vehicle || uint32_t(wheelIndex) >= vehicle->GetWheelCount())
    {
        wheelIndex = -1;
        attachedBody = nullptr;
        return;
    }
    PhysicsVehicleWheelsSimData& data = vehicle->GetWheelsSimData();
    const uint32_t i = uint32_t(wheelIndex);
    vehicle->SetWheelOwner(i, nullptr);
    data.DisableWheel(i);
    data.SetSceneQueryFilterData(i, PhysicsFilterData());
    // Cleared so that the next wheel in this slot does not inherit torque or steering.
    vehicle->SetDriveTorque(i, 0.0f);
    vehicle->SetBrakeTorque(i, 0.0f);
    vehicle->SetSteerAngle(i, 0.0f);
    if (PhysicsWheelQueryResult* results = ResultsOf(body))
        results[i] = PhysicsWheelQueryResult();
    bool anyEnabled = false;
    for (uint32_t k = 0; k < data.GetWheelCount(); ++k)
        anyEnabled |= !data.IsWheelDisabled(k);
    // RemoveVehicle reads the vehicle's wheel count, so it comes before Free, and the body's
    // pointers are cleared after the results have been freed through them.
    if (!anyEnabled)
    {
        if (VehicleModule* module = GetVehicleModuleImplementation())
            module->RemoveVehicle(vehicle, body->vehicleIndex);
        vehicle->Free();
        if (PhysicsWheelQueryResult* results = ResultsOf(body))
            FreeTagged(results, MemoryCategory::Default);
        body->vehicle = nullptr;
        body->wheelQueryResults = nullptr;
        body->vehicleIndex = -1;
    }
    wheelIndex = -1;
    attachedBody = nullptr;
}

// Changes just the layer in word0; the collider and the vehicle number in the record stay.
void VehicleWheel::ApplyLayer()
{
    PhysicsVehicleNoDrive* vehicle = GetVehicle();
    if (!vehicle)
        return;
    Entity* entity = GetEntity();
    PhysicsVehicleWheelsSimData& data = vehicle->GetWheelsSimData();
    PhysicsFilterData record = data.GetSceneQueryFilterData(uint32_t(wheelIndex));
    record.word0 = entity ? (entity->GetLayer() & 0xFFu) : 0;
    data.SetSceneQueryFilterData(uint32_t(wheelIndex), record);
}

// ---- settings -----------------------------------------------------------------------------------------

void VehicleWheel::SetCenter(const Vector3& value)
{
    center = value;
    OnTransformChanged(0x3);
}

void VehicleWheel::SetRadius(float value)
{
    radius = value;
    if (!GetVehicle())
        return;
    WriteWheelRecord();
    // The force points lie a radius below the wheel centre, so they move too.
    WriteForcePoints();
    WakeBody();
}

void VehicleWheel::SetSuspensionSpring(const HingeSpringSettings& value)
{
    suspensionSpring = value;
    if (!GetVehicle())
        return;
    UpdateGeometry();
    WriteSuspensionLimits();
    WakeBody();
}

void VehicleWheel::SetSuspensionTravel(float value)
{
    suspensionTravel = value;
    if (!GetVehicle())
        return;
    UpdateGeometry();
    WriteSuspensionLimits();
    WakeBody();
}

void VehicleWheel::SetForceAppPointDistance(float value)
{
    forcePointOffset = value;
    if (!GetVehicle())
        return;
    WriteForcePoints();
    WakeBody();
}

void VehicleWheel::SetMass(float value)
{
    mass = AtLeast(value, kMinColliderSize, kWheelFallbackMass);
    if (!GetVehicle())
        return;
    WriteWheelRecord();
    WakeBody();
}

void VehicleWheel::SetWheelDampingRate(float value)
{
    wheelDampingRate = AtLeast(value, kWheelMinimumDampingRate, kWheelFallbackDampingRate);
    if (!GetVehicle())
        return;
    WriteWheelRecord();
    WakeBody();
}

float VehicleWheel::GetMotorTorque() const
{
    const PhysicsVehicleNoDrive* vehicle = GetVehicle();
    return vehicle ? vehicle->GetDriveTorque(uint32_t(wheelIndex)) : 0.0f;
}

void VehicleWheel::SetMotorTorque(float value)
{
    // The torque is not stored on the wheel: without a vehicle the call is dropped, and
    // GetMotorTorque gives 0.
    if (PhysicsVehicleNoDrive* vehicle = GetVehicle())
    {
        vehicle->SetDriveTorque(uint32_t(wheelIndex), value);
        WakeBody();
    }
}

float VehicleWheel::GetBrakeTorque() const
{
    const PhysicsVehicleNoDrive* vehicle = GetVehicle();
    return vehicle ? vehicle->GetBrakeTorque(uint32_t(wheelIndex)) : 0.0f;
}

void VehicleWheel::SetBrakeTorque(float value)
{
    if (PhysicsVehicleNoDrive* vehicle = GetVehicle())
    {
        vehicle->SetBrakeTorque(uint32_t(wheelIndex), value);
        WakeBody();
    }
}

float VehicleWheel::GetSteerAngle() const
{
    const PhysicsVehicleNoDrive* vehicle = GetVehicle();
    return vehicle ? vehicle->GetSteerAngle(uint32_t(wheelIndex)) / kDegreesToRadians : 0.0f;
}

void VehicleWheel::SetSteerAngle(float degrees)
{
    PhysicsVehicleNoDrive* vehicle = GetVehicle();
    if (!vehicle)
        return;
    // Not a number and infinity steer straight ahead instead of reaching the clamp.
    float value = std::isfinite(degrees) ? std::clamp(degrees, -kWheelSteerLimitDegrees, kWheelSteerLimitDegrees)
                                         : 0.0f;
    if (std::fabs(value) < kMinColliderSize)
        value = 0.0f;
    // Callers use degrees and the vehicle radians: 45 degrees, when within the limit, goes in as
    // about 0.785, and GetSteerAngle divides it back.
    vehicle->SetSteerAngle(uint32_t(wheelIndex), value * kDegreesToRadians);
    WakeBody();
}

void VehicleWheel::ConfigureSubsteps(float thresholdSpeed, int32_t stepsBelow, int32_t stepsAbove)
{
    // Written as not greater than zero, so that not a number is refused too.
    if (!(thresholdSpeed > 0.0f) || stepsBelow <= 0 || stepsAbove <= 0)
    {
        LogMessage("The sub-step settings of a vehicle must all be greater than zero.", 0, __FILE__,
                   kWheelBadSubstepsLine, kLogErrorMode, this, GetInstanceId());
        return;
    }
    if (PhysicsVehicleNoDrive* vehicle = GetVehicle())
    {
        vehicle->GetWheelsSimData().SetSubStepCount(thresholdSpeed, uint32_t(stepsBelow), uint32_t(stepsAbove));
        WakeBody();
    }
}

// ---- queries ------------------------------------------------------------------------------------------

bool VehicleWheel::IsOnGround() const
{
    const PhysicsWheelQueryResult* result = GetQueryResult();
    return result && !result->isInAir;
}

bool VehicleWheel::GetWheelContact(WheelContact& out) const
{
    const PhysicsWheelQueryResult* result = GetQueryResult();
    // On false, out is left untouched. ForgetShape clears the contact shape when the collider's
    // shape goes, so a result can be present without one.
    if (!result || !result->tireContactShape)
        return false;
    out.point = result->tireContactPoint;
    out.normal = result->tireContactNormal;
    out.forwardDirection = result->tireLongitudinalDir;
    out.sidewaysDirection = result->tireLateralDir;
    out.force = result->suspSpringForce;
    out.forwardSlip = result->longitudinalSlip;
    out.sidewaysSlip = result->lateralSlip;
    out.collider = static_cast<Collider*>(result->tireContactShape->userData);
    return true;
}

float VehicleWheel::GetSprungMass() const
{
    const PhysicsVehicleNoDrive* vehicle = GetVehicle();
    return vehicle ? vehicle->GetWheelsSimData().GetSuspensionData(uint32_t(wheelIndex)).sprungMass : 0.0f;
}

float VehicleWheel::GetRpm() const
{
    const PhysicsVehicleNoDrive* vehicle = GetVehicle();
    // Radians per second to turns per minute: 10.47 / 6.283 * 60 is about 100.
    return vehicle ? vehicle->GetWheelRotationSpeed(uint32_t(wheelIndex)) / kTwoPi * 60.0f : 0.0f;
}

PhysicsPose VehicleWheel::GetLocalPose() const
{
    PhysicsPose pose{Quaternion::Identity(), Vector3::Zero};
    const PhysicsVehicleNoDrive* vehicle = GetVehicle();
    if (!vehicle)
        return pose;
    const uint32_t i = uint32_t(wheelIndex);
    const PhysicsVehicleWheelsSimData& data = vehicle->GetWheelsSimData();
    const PhysicsWheelQueryResult* result = GetQueryResult();
    const float jounce = result ? result->suspJounce : 0.0f;
    const float steer = result ? result->steerAngle : 0.0f;
    // The offset is measured from the centre of mass, so adding that gives the body's frame.
    // Compression lifts the wheel: a jounce of 0.1 puts it 0.1 above the rest position.
    pose.p = data.GetWheelCentreOffset(i) - kTravelDirection * jounce + attachedBody->GetCenterOfMass();
    const float angle = vehicle->GetWheelRotationAngle(i);
    const Quaternion aboutY(0.0f, std::sin(steer * 0.5f), 0.0f, std::cos(steer * 0.5f));
    const Quaternion aboutX(std::sin(angle * 0.5f), 0.0f, 0.0f, std::cos(angle * 0.5f));
    // The roll about x is applied first and the steering about y after it, so the axle turns with
    // the steering.
    pose.q = aboutY * aboutX;
    return pose;
}

void VehicleWheel::GetWorldPose(Vector3& position, Quaternion& rotation) const
{
    const PhysicsPose local = GetLocalPose();
    Transform* bodyTransform = attachedBody ? attachedBody->GetTransformComponent() : nullptr;
    // Without a vehicle the wheel's own transform gives the pose, so both outputs are written
    // either way.
    if (!GetVehicle() || !bodyTransform)
    {
        Transform* own = GetTransformComponent();
        position = own ? own->LocalPointToWorld(center) : center;
        rotation = own ? own->GetWorldRotation() : Quaternion::Identity();
        return;
    }
    position = bodyTransform->GetWorldPoseMatrix().MultiplyPoint3(local.p);
    rotation = bodyTransform->GetWorldRotation() * local.q;
}
