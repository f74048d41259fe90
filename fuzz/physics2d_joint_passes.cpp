// Reading every 2D joint class with the binary reader, the byte-swapped reader
// and the layout-tree reader, then checking it and waking it between two 2D
// bodies in a running 2D world, which is stepped once. The first input byte
// picks the class. Whatever the input: the break limits are in [0, no limit],
// every clamped setting is finite and within its bounds, anchors and offsets
// are finite, the target joint has no connected body, and the joint writes back.
#include "FuzzSupport.h"
#include "Physics2DFuzzSupport.h"
#include "TransferFuzzSupport.h"
#include "app/FrameHooks.h"
#include "resources/objects/ObjectDestruction.h"
#include "object/Entity.h"
#include "object/ManagerTable.h"
#include "object/MessageRegistry.h"
#include "physics2d/Body2D.h"
#include "physics2d/DistanceJoints2D.h"
#include "physics2d/MotorJoints2D.h"
#include "physics2d/Physics2DClasses.h"
#include "physics2d/Physics2DModule.h"
#include "physics2d/Physics2DOptions.h"
#include "physics2d/Physics2DWorld.h"
#include "physics2d/RevoluteJoints2D.h"
#include "physics2d/SlideJoints2D.h"
#include "registration/RegisterAllTypes.h"
#include "scene/transform/Transform.h"
#include "object/serialize/FieldConverters.h"
#include "object/serialize/LayoutTreeReader.h"

#include <cmath>

namespace
{

// Builds a joint of the class the first byte chooses, fills it from the remaining bytes, and takes
// it through checking, waking, writing and one physics step. ReadEveryWay repeats that course for
// the reading passes, with a fresh joint and two fresh bodies each time, while the Check overloads
// put each class's bounds together from small range helpers. Check runs both before and after
// waking, so waking must keep the values in range too. The world is started once and shared by all
// inputs, which is why a pass destroys its entities at the end.
bool Within(float v, float low, float high)
{
    return std::isfinite(v) && v >= low && v <= high;
}
bool Finite(const Vector2& v)
{
    return std::isfinite(v.x) && std::isfinite(v.y);
}
bool Signed(float v)
{
    return Within(v, kMinimumValue2D, kMaximumValue2D);
}
bool Force(float v)
{
    return Within(v, 0.0f, kMaximumValue2D);
}
bool Unit(float v)
{
    return Within(v, 0.0f, kDefaultUnit2D);
}

// Plain comparisons are enough here: a NaN fails both of them, and the upper bound itself is
// allowed.
void CheckBase(Joint2D& j)
{
    FUZZ_CHECK(j.breakForce >= 0.0f && j.breakForce <= kNoBreakLimit2D);
    FUZZ_CHECK(j.breakTorque >= 0.0f && j.breakTorque <= kNoBreakLimit2D);
}
void CheckPinned(PinnedJoint2D& j)
{
    CheckBase(j);
    FUZZ_CHECK(Finite(j.anchor) && Finite(j.partnerAnchor));
}
void CheckMotor(const MotorSettings2D& m)
{
    FUZZ_CHECK(Signed(m.motorSpeed) && Force(m.maxMotorTorque));
}

void Check(DistanceJoint2D& j)
{
    CheckPinned(j);
    FUZZ_CHECK(Within(j.distance, kMinimumDistance2D, kMaximumValue2D));
}
void Check(SpringJoint2D& j)
{
    CheckPinned(j);
    FUZZ_CHECK(Within(j.distance, kMinimumDistance2D, kMaximumValue2D));
    FUZZ_CHECK(Unit(j.dampingRatio) && Force(j.frequency));
}
void Check(FrictionJoint2D& j)
{
    CheckPinned(j);
    FUZZ_CHECK(Force(j.maxForce) && Force(j.maxTorque));
}
// The two angles are only held to the signed range; unlike the prismatic joint's translations,
// their order is not checked.
void Check(RevoluteJoint2D& j)
{
    CheckPinned(j);
    CheckMotor(j.motor);
    FUZZ_CHECK(Signed(j.limits.lowerAngle) && Signed(j.limits.upperAngle));
}
void Check(WeldJoint2D& j)
{
    CheckPinned(j);
    FUZZ_CHECK(Unit(j.dampingRatio) && Force(j.frequency));
}
void Check(PrismaticJoint2D& j)
{
    CheckPinned(j);
    CheckMotor(j.motor);
    FUZZ_CHECK(Signed(j.angle));
    FUZZ_CHECK(Signed(j.limits.lowerTranslation) && Signed(j.limits.upperTranslation));
    // A lower limit equal to the upper one passes, which leaves the joint a single allowed
    // translation.
    FUZZ_CHECK(j.limits.lowerTranslation <= j.limits.upperTranslation);
}
void Check(WheelJoint2D& j)
{
    CheckPinned(j);
    CheckMotor(j.motor);
    FUZZ_CHECK(Unit(j.suspension.dampingRatio) && Force(j.suspension.frequency) && Signed(j.suspension.angle));
}
// This joint goes through CheckBase, not CheckPinned: it is placed by offsets, which need only be
// finite.
void Check(MotorJoint2D& j)
{
    CheckBase(j);
    FUZZ_CHECK(Force(j.maxForce) && Force(j.maxTorque) && Unit(j.correctionFactor));
    FUZZ_CHECK(Finite(j.linearOffset) && std::isfinite(j.angularOffset));
}
void Check(MouseJoint2D& j)
{
    CheckBase(j);
    FUZZ_CHECK(Force(j.maxForce) && Unit(j.dampingRatio) && Force(j.frequency));
    FUZZ_CHECK(Finite(j.anchor) && Finite(j.target));
    // Checked again after waking, so it also relies on ReadWakeAndWrite storing 0 as the partner
    // of a joint that uses none.
    FUZZ_CHECK(j.partnerBody == 0 && j.enableCollision);
}

// The entity is activated last, when its transform is placed and its body has been reset and
// added, so activation meets a complete object.
Entity* BodyEntity(float x, float y)
{
    Entity* entity = MakeFuzzObject<Entity>();
    auto* transform = MakeFuzzObject<Transform>();
    entity->AddComponent(transform);
    transform->SetWorldPosition(Vector3(x, y, 0.0f));
    auto* body = MakeFuzzObject<Body2D>();
    body->Reset();
    entity->AddComponent(body);
    entity->Activate();
    return entity;
}

// Checked, woken between two bodies, checked again, written back, stepped and taken apart.
template <class T, class Read> void ReadWakeAndWrite(Read&& read)
{
    T* joint = MakeFuzzObject<T>();
    joint->Reset();
    read(*joint);
    // The bounds hold only from here on: the values just read may be anything the input spells.
    joint->CheckConsistency();
    Check(*joint);
    Entity* own = BodyEntity(0.0f, 0.0f);
    Entity* other = BodyEntity(1.0f, 0.5f);
    // Replaces whatever partner id the input held, so the joint ties the two bodies made here and
    // not some other object that happens to have that id.
    joint->partnerBody = joint->UsesPartnerBody() ? other->GetComponent<Body2D>()->GetInstanceId() : 0;
    own->AddComponent(joint);
    joint->WakeAfterLoad(0);
    // The second wake, with another argument, meets a joint that is already awake on its entity;
    // the check that follows covers the state after both.
    joint->WakeAfterLoad(0x14);
    Check(*joint);
    WriteWith([joint](auto& writer) { joint->Transfer(writer); });
    if (Physics2DModule* module = GetPhysics2DModuleObject())
        module->FixedStep();
    // The joint's own entity goes first, while the partner body it refers to still exists.
    DestroyEntityWithComponents(own);
    DestroyEntityWithComponents(other);
}

template <class T> void ReadEveryWay(const std::vector<uint8_t>& bytes)
{
    ForEachReadPass<T>(bytes, [](auto&& read) { ReadWakeAndWrite<T>(read); });
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const bool ready = StartPhysics2DWorldForFuzzing();
    FUZZ_CHECK(ready);
    if (size == 0)
        return 0;
    // The selector byte is left out. An input of one byte gives an empty vector, which is still
    // read in every pass.
    const std::vector<uint8_t> bytes(data + 1, data + size);
    // Any byte maps to a class: 9 gives 0, the distance joint, and 255 gives 3, the revolute
    // joint. The remainder 8 is left to the default, the mouse joint.
    switch (data[0] % 9)
    {
    case 0: ReadEveryWay<DistanceJoint2D>(bytes); break;
    case 1: ReadEveryWay<SpringJoint2D>(bytes); break;
    case 2: ReadEveryWay<FrictionJoint2D>(bytes); break;
    case 3: ReadEveryWay<RevoluteJoint2D>(bytes); break;
    case 4: ReadEveryWay<WeldJoint2D>(bytes); break;
    case 5: ReadEveryWay<PrismaticJoint2D>(bytes); break;
    case 6: ReadEveryWay<WheelJoint2D>(bytes); break;
    case 7: ReadEveryWay<MotorJoint2D>(bytes); break;
    default: ReadEveryWay<MouseJoint2D>(bytes); break;
    }
    return 0;
}
