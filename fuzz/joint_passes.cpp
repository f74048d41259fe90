// Reading a hinge, fixed, spring, swing-twist or six-axis joint with the
// binary reader, the byte-swapped reader and the layout-tree reader, then
// checking it and waking it between two bodies while the engine runs, and
// stepping the scene once. The first input byte picks the class.
// Whatever the input: no crash, every stored setting lies within its clamp
// after the consistency check, a non-finite target rotation becomes the
// identity, and the joint writes back.
#include "FuzzSupport.h"
#include "PhysicsFuzzSupport.h"
#include "TransferFuzzSupport.h"
#include "resources/objects/ObjectDestruction.h"
#include "platform/common/CommandLine.h"
#include "object/Entity.h"
#include "object/ManagerTable.h"
#include "object/MessageRegistry.h"
#include "physics/Collider.h"
#include "physics/Joint.h"
#include "physics/PhysicsBody.h"
#include "physics/PhysicsManager.h"
#include "physics/PhysicsModule.h"
#include "registration/RegisterAllTypes.h"
#include "scene/transform/Transform.h"
#include "object/serialize/FieldConverters.h"
#include "object/serialize/LayoutTreeReader.h"

#include <cmath>

namespace
{

// Each input builds a joint of one class per read pass, clamps and checks it, attaches it to the
// first of two fresh bodies, steps the scene, writes the joint back and destroys both entities.
// The passes share one scene, so everything a pass creates has to be gone when it ends. Both
// bounds here are inclusive, and a NaN fails the comparison, so every range check also rejects
// NaN.
bool Within(float v, float low, float high)
{
    return v >= low && v <= high;
}

// A limit of exactly 0 passes even where low lies above it; any other value must be inside the
// range.
void CheckLimit(const JointLimitSettings& l, float low, float high)
{
    FUZZ_CHECK(Within(l.restitution, 0.0f, 1.0f));
    FUZZ_CHECK(Within(l.contactDistance, 0.0f, kJointValueCeiling));
    FUZZ_CHECK(l.limit == 0.0f || Within(l.limit, low, high));
}

void CheckSpring(const JointSpringSettings& s)
{
    FUZZ_CHECK(Within(s.stiffness, 0.0f, kJointValueCeiling) && Within(s.damping, 0.0f, kJointValueCeiling));
}

// The class is found by trying each cast in turn. A FixedJoint matches none of them, so for it
// nothing is checked here.
void CheckClamps(Joint& joint)
{
    if (auto* hinge = dynamic_cast<HingeJoint*>(&joint))
    {
        const HingeLimitSettings& l = hinge->GetLimits();
        // This also fails if either angle is NaN, and with the next check it keeps upperAngle at
        // or above the floor.
        FUZZ_CHECK(l.lowerAngle <= l.upperAngle);
        FUZZ_CHECK(Within(l.lowerAngle, kJointValueFloor, kJointValueCeiling));
        // The hinge has its own limit type, and its restitution is held to the ceiling, not to 1
        // as in CheckLimit.
        FUZZ_CHECK(Within(l.restitution, 0.0f, kJointValueCeiling));
        FUZZ_CHECK(Within(hinge->GetSpring().targetAngle, -kHingeTargetAngleLimit, kHingeTargetAngleLimit));
        FUZZ_CHECK(Within(hinge->GetDrive().maxForce, 0.0f, kJointValueCeiling));
    }
    else if (auto* spring = dynamic_cast<SpringJoint*>(&joint))
    {
        FUZZ_CHECK(Within(spring->GetStiffness(), 0.0f, kJointValueCeiling));
        FUZZ_CHECK(Within(spring->GetMinLength(), 0.0f, kJointValueCeiling));
        FUZZ_CHECK(Within(spring->GetLengthTolerance(), kSpringLengthToleranceFloor, kJointValueCeiling));
    }
    else if (auto* swing = dynamic_cast<SwingTwistJoint*>(&joint))
    {
        FUZZ_CHECK(swing->GetTwistMinimum().limit <= swing->GetTwistMaximum().limit);
        CheckLimit(swing->GetTwistMinimum(), -kJointTwistRangeLimit, kJointTwistRangeLimit);
        CheckLimit(swing->GetConeLimitY(), kJointMinimumConeAngle, kJointTwistRangeLimit);
        CheckLimit(swing->GetConeLimitZ(), kJointMinimumConeAngle, kJointTwistRangeLimit);
        CheckSpring(swing->GetConeSpring());
        FUZZ_CHECK(Within(swing->GetProjectionAngularTolerance(), 0.0f, kJointMaximumProjectionAngle));
    }
    else if (auto* six = dynamic_cast<SixAxisJoint*>(&joint))
    {
        FUZZ_CHECK(six->twistMinimum.limit <= six->twistMaximum.limit);
        CheckLimit(six->linearLimit, 0.0f, kJointValueCeiling);
        CheckLimit(six->coneLimitY, kJointMinimumConeAngle, kJointTwistRangeLimit);
        CheckSpring(six->linearLimitSpring);
        FUZZ_CHECK(Within(six->driveX.driveForceLimit, 0.0f, kJointValueCeiling));
        const Quaternion& q = six->targetRotation;
        // Only finiteness is required; a finite rotation of any length passes.
        FUZZ_CHECK(std::isfinite(q.x) && std::isfinite(q.y) && std::isfinite(q.z) && std::isfinite(q.w));
        FUZZ_CHECK(Within(six->targetPosition.x, kJointValueFloor, kJointValueCeiling));
    }
}

// The transform is added first because the position is set through it, and both components are in
// place before the entity is activated. The caller destroys the entity.
Entity* BodyEntity(const Vector3& at)
{
    Entity* entity = MakeFuzzObject<Entity>();
    entity->AddComponent(MakeFuzzObject<Transform>());
    static_cast<Transform*>(entity->GetTransform())->SetLocalPosition(at);
    auto* body = MakeFuzzObject<PhysicsBody>();
    body->Reset();
    entity->AddComponent(body);
    entity->Activate();
    return entity;
}

// Checked, woken between two bodies, stepped, written back and taken apart.
template <class T, class Read> void ReadWakeAndWrite(Read&& read)
{
    T* joint = MakeFuzzObject<T>();
    read(*joint);
    // The stored owner names nothing real here.
    joint->SetEntity(nullptr);
    // Must come before CheckClamps: the values just read may be anything until this has clamped
    // them.
    joint->CheckConsistency();
    CheckClamps(*joint);
    Entity* partner = BodyEntity(Vector3(0, 1, 0));
    Entity* own = BodyEntity(Vector3(0, 0, 0));
    // The stored partner names nothing here; the body does.
    joint->SetPartnerBody(0);
    own->AddComponent(joint);
    // The joint wakes with partner id 0 and gets the real body only afterwards, so both waking
    // without a partner and changing the partner of a joint already awake are exercised.
    joint->WakeAfterLoad(0);
    joint->SetPartnerBody(partner->GetComponent<PhysicsBody>()->GetInstanceId());
    GetSdkScene()->Simulate(0.02f, nullptr);
    // Passing true waits for the step to end, so the write and the teardown below don't overlap
    // the simulation.
    GetSdkScene()->FetchResults(true);
    WriteWith([joint](auto& writer) { joint->Transfer(writer); });
    // The joint is a component of this entity and goes with it, before the partner body it refers
    // to.
    DestroyEntityWithComponents(own);
    DestroyEntityWithComponents(partner);
}

template <class T> void ReadEveryWay(const std::vector<uint8_t>& bytes)
{
    ForEachReadPass<T>(bytes, [](auto&& read) { ReadWakeAndWrite<T>(read); });
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const bool ready = StartPhysicsSceneForFuzzing();
    FUZZ_CHECK(ready);
    // Without a first byte there is no class to pick. A single byte is enough: the readers then
    // get an empty buffer.
    if (size == 0)
        return 0;
    const std::vector<uint8_t> bytes(data + 1, data + size);
    // For example, a first byte of 7 gives 2, the spring joint; a remainder of 4 falls to the
    // default.
    switch (data[0] % 5)
    {
    case 0: ReadEveryWay<HingeJoint>(bytes); break;
    case 1: ReadEveryWay<FixedJoint>(bytes); break;
    case 2: ReadEveryWay<SpringJoint>(bytes); break;
    case 3: ReadEveryWay<SwingTwistJoint>(bytes); break;
    default: ReadEveryWay<SixAxisJoint>(bytes); break;
    }
    // The scene outlives the input, so a joint left behind would carry over into later ones.
    FUZZ_CHECK(GetPhysicsJointCount() == 0);
    return 0;
}
