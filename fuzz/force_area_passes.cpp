// Reading every 2D force-area kind and both force appliers with the binary
// reader, the byte-swapped reader and the layout-tree reader, then checking
// them; the 2D ones are woken on an entity with a 2D collider in a running 2D
// world next to a body, which is stepped. The first input byte picks the class.
// Whatever the input: no crash, the clamped settings are finite and within
// their bounds, out-of-range enumerations are replaced, and the object writes back.
#include "FuzzSupport.h"
#include "Physics2DFuzzSupport.h"
#include "TransferFuzzSupport.h"
#include "app/FrameHooks.h"
#include "resources/objects/ObjectDestruction.h"
#include "object/Entity.h"
#include "object/ManagerTable.h"
#include "object/MessageRegistry.h"
#include "physics/ForceApplier.h"
#include "physics2d/Body2D.h"
#include "physics2d/ForceApplier2D.h"
#include "physics2d/ForceArea2D.h"
#include "physics2d/Physics2DClasses.h"
#include "physics2d/Physics2DModule.h"
#include "physics2d/Physics2DOptions.h"
#include "physics2d/Physics2DWorld.h"
#include "registration/RegisterAllTypes.h"
#include "scene/transform/Transform.h"
#include "object/serialize/FieldConverters.h"
#include "object/serialize/LayoutTreeReader.h"

#include <cmath>

namespace
{

// Both ends count as inside, so a value clamped exactly onto a limit passes. NaN and both
// infinities fail whatever the limits are.
bool Within(float v, float low, float high)
{
    return std::isfinite(v) && v >= low && v <= high;
}
bool Signed(float v)
{
    return Within(v, kMinimumValue2D, kMaximumValue2D);
}
// Same upper limit as the signed settings, but nothing below zero; fluid density is held to this
// range too.
bool Damping(float v)
{
    return Within(v, 0.0f, kMaximumValue2D);
}

// ReadWakeAndWrite picks the overload by component type, so a class read through it needs its own,
// declared above that template.
void Check(DirectionalForceArea2D& a)
{
    FUZZ_CHECK(Within(a.directionAngle, kMinimumAngle2D, kMaximumAngle2D));
    FUZZ_CHECK(Signed(a.strength) && Signed(a.strengthJitter));
    FUZZ_CHECK(Damping(a.linearDamping) && Damping(a.angularDamping));
    // Two values are valid, 0 and 1; a stored 7 has to be replaced by CheckConsistency before this
    // runs.
    FUZZ_CHECK(a.applyPoint <= 1);
}
void Check(BuoyancyArea2D& a)
{
    FUZZ_CHECK(Signed(a.surfaceLevel) && Signed(a.currentStrength) && Signed(a.currentJitter));
    FUZZ_CHECK(Damping(a.fluidDensity) && Damping(a.linearDamping) && Damping(a.angularDamping));
    FUZZ_CHECK(Within(a.currentAngle, kMinimumAngle2D, kMaximumAngle2D));
}
void Check(RadialForceArea2D& a)
{
    FUZZ_CHECK(Signed(a.strength) && Signed(a.strengthJitter));
    // The lower limit is the minimum mass, not zero as for the damping values.
    FUZZ_CHECK(Within(a.distanceFactor, kMinimumMass2D, kMaximumValue2D));
    FUZZ_CHECK(Damping(a.linearDamping) && Damping(a.angularDamping));
    FUZZ_CHECK(a.originKind <= 1 && a.applyPoint <= 1 && a.falloff <= 2);
}
void Check(OneWayPlatform2D& a)
{
    // The two arcs have different upper limits: the side arc stops at the default arc, the
    // accepted one at the maximum.
    FUZZ_CHECK(Within(a.acceptArc, 0.0f, kMaximumArc2D) && Within(a.sideArc, 0.0f, kDefaultArc2D));
    FUZZ_CHECK(Within(a.arcOffset, kMinimumAngle2D, kMaximumAngle2D));
}
void Check(SurfaceSpeedArea2D& a)
{
    FUZZ_CHECK(Signed(a.speed) && Signed(a.speedJitter) && Within(a.forceFactor, 0.0f, 1.0f));
}
// Forces and torque have no range here; they only have to be finite.
void Check(ForceApplier2D& a)
{
    FUZZ_CHECK(std::isfinite(a.worldForce.x) && std::isfinite(a.worldForce.y));
    FUZZ_CHECK(std::isfinite(a.bodyForce.x) && std::isfinite(a.bodyForce.y) && std::isfinite(a.spinTorque));
}

// The entity comes back inactive, so that the caller can add its other components before
// activating it.
Entity* MakeEntity(float y)
{
    Entity* entity = MakeFuzzObject<Entity>();
    auto* transform = MakeFuzzObject<Transform>();
    entity->AddComponent(transform);
    transform->SetWorldPosition(Vector3(0.0f, y, 0.0f));
    return entity;
}

// Checked, woken with a collider used by it beside a body, stepped, written back.
template <class T, class Read> void ReadWakeAndWrite(Read&& read)
{
    T* component = MakeFuzzObject<T>();
    // Reset goes before the read, since afterwards it would undo what the input stored.
    component->Reset();
    read(*component);
    // The raw input may hold any value; the limits are promised only once this call has run.
    component->CheckConsistency();
    Check(*component);
    Entity* own = MakeEntity(0.0f);
    own->AddComponent(component);
    auto* box = MakeFuzzObject<BoxCollider2D>();
    box->Reset();
    box->usedByForceArea = true;
    // The box reaches 2 units each way from its centre, so a circle centred 0.5 above that centre
    // begins inside it.
    box->size = Vector2(4.0f, 4.0f);
    own->AddComponent(box);
    Entity* other = MakeEntity(0.5f);
    auto* body = MakeFuzzObject<Body2D>();
    body->Reset();
    other->AddComponent(body);
    auto* circle = MakeFuzzObject<CircleCollider2D>();
    circle->Reset();
    other->AddComponent(circle);
    // Both entities are activated only when all their components are attached.
    own->Activate();
    other->Activate();
    component->WakeAfterLoad(0);
    // Checked a second time because waking must not push a setting out of its limits either.
    Check(*component);
    if (Physics2DModule* module = GetPhysics2DModuleObject())
    {
        // The listed fixed updates run once, ahead of both steps.
        if (ComponentUpdateList* list = GetFixedUpdateList())
            list->Run();
        module->FixedStep();
        module->FixedStep();
    }
    // The component belongs to its entity and goes with it below, so the write has to come first.
    WriteWith([component](auto& writer) { component->Transfer(writer); });
    DestroyEntityWithComponents(own);
    DestroyEntityWithComponents(other);
}

template <class T> void ReadEveryWay(const std::vector<uint8_t>& bytes)
{
    ForEachReadPass<T>(bytes, [](auto&& read) { ReadWakeAndWrite<T>(read); });
}

// The 3D applier has no engine here: read, reset and written back.
void ReadApplier(const std::vector<uint8_t>& bytes)
{
    // Each call makes a new applier, so no pass sees values left by an earlier one. It is never
    // attached to an entity and is therefore destroyed directly.
    auto once = [](auto&& read)
    {
        auto* applier = MakeFuzzObject<ForceApplier>();
        applier->Reset();
        read(*applier);
        WriteWith([applier](auto& writer) { applier->Transfer(writer); });
        DestroySceneObject(applier);
    };
    once([&](ForceApplier& o) { ReadWith(bytes, [&](auto& r) { o.Transfer(r); }); });
    once([&](ForceApplier& o)
         { ReadWith<SwappedBinaryReader>(bytes, [&](auto& r) { o.Transfer(r); }, kTransferSwapBytes); });
    once([&](ForceApplier& o) { ReadByName(o, bytes, 0); });
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // Set up on the first input and kept for later ones, which is why each pass destroys the
    // entities it made.
    static const bool ready = StartPhysics2DWorldForFuzzing([] {
        if (!FindTypeById(kForceApplierClassId))
            RegisterClass<ForceApplier>({kForceApplierClassId, "ForceApplier"});
    });
    FUZZ_CHECK(ready);
    // Without this, data[0] and the range starting at data + 1 would lie outside an empty input.
    if (size == 0)
        return 0;
    // The selector byte is not part of the object; a one-byte input still runs, with nothing to
    // read.
    const std::vector<uint8_t> bytes(data + 1, data + size);
    // A first byte of 9 gives 2, the radial area; 6 and 13 both give 6, the 3D applier. Changing
    // the divisor makes existing inputs select other classes.
    switch (data[0] % 7)
    {
    case 0: ReadEveryWay<DirectionalForceArea2D>(bytes); break;
    case 1: ReadEveryWay<BuoyancyArea2D>(bytes); break;
    case 2: ReadEveryWay<RadialForceArea2D>(bytes); break;
    case 3: ReadEveryWay<OneWayPlatform2D>(bytes); break;
    case 4: ReadEveryWay<SurfaceSpeedArea2D>(bytes); break;
    case 5: ReadEveryWay<ForceApplier2D>(bytes); break;
    default: ReadApplier(bytes); break;
    }
    return 0;
}
