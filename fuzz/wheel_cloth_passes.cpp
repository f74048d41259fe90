// Reading a vehicle wheel or a cloth with the binary reader, the byte-swapped
// reader and the layout-tree reader, then waking it: the wheel on an entity
// with a body while the vehicle module runs, the cloth on an entity without a
// renderer. The first input byte picks the class.
// Whatever the input: no crash, the wheel's records hold finite, positive
// sizes and a spring target in 0..1, the cloth's settings hold their clamps,
// constraint arrays of any length are taken, and the object writes back.
#include "FuzzSupport.h"
#include "PhysicsFuzzSupport.h"
#include "TransferFuzzSupport.h"
#include "resources/objects/ObjectDestruction.h"
#include "object/Entity.h"
#include "physics/Cloth.h"
#include "physics/VehicleModule.h"
#include "physics/VehicleWheel.h"

#include <cmath>

namespace
{

bool Positive(float v)
{
    return std::isfinite(v) && v > 0.0f;
}

bool InUnit(float v)
{
    return v >= 0.0f && v <= 1.0f;
}

VehicleModule& Vehicles()
{
    static VehicleModule* module = [] {
        auto* made = new VehicleModule();
        SetVehicleModule(made);
        made->StartSdk();
        made->CreateState();
        return made;
    }();
    return *module;
}

template <class Read> void WakeWheel(Read&& read)
{
    auto* wheel = MakeFuzzObject<VehicleWheel>();
    read(*wheel);
    wheel->CheckConsistency();
    FUZZ_CHECK(InUnit(wheel->GetSuspensionSpring().targetAngle));
    Entity* entity = MakeFuzzObject<Entity>();
    entity->AddComponent(MakeFuzzObject<Transform>());
    auto* body = MakeFuzzObject<PhysicsBody>();
    body->Reset();
    entity->AddComponent(body);
    entity->AddComponent(wheel);
    entity->Activate();
    wheel->WakeAfterLoad(0);
    if (PhysicsVehicleNoDrive* vehicle = wheel->GetVehicle())
    {
        const PhysicsVehicleWheelsSimData& data = vehicle->GetWheelsSimData();
        const uint32_t i = uint32_t(wheel->GetWheelIndex());
        FUZZ_CHECK(Positive(data.GetWheelData(i).radius));
        FUZZ_CHECK(Positive(data.GetWheelData(i).mass));
        FUZZ_CHECK(data.GetSuspensionData(i).maxCompression >= 0.0f && data.GetSuspensionData(i).maxDroop >= 0.0f);
        Vehicles().Update(0.02f);
    }
    WriteWith([wheel](auto& writer) { wheel->Transfer(writer); });
    DestroyEntityWithComponents(entity);
}

template <class Read> void WakeCloth(Read&& read)
{
    auto* cloth = MakeFuzzObject<Cloth>();
    read(*cloth);
    Entity* entity = MakeFuzzObject<Entity>();
    entity->AddComponent(MakeFuzzObject<Transform>());
    entity->AddComponent(cloth);
    entity->Activate();
    cloth->WakeAfterLoad(0);
    FUZZ_CHECK(InUnit(cloth->GetStretchingStiffness()) && InUnit(cloth->GetBendingStiffness()));
    FUZZ_CHECK(InUnit(cloth->GetDamping()) && InUnit(cloth->GetSdkUnitCoefficient()));
    FUZZ_CHECK(cloth->GetSdkNonNegativeCoefficient() >= 0.0f);
    FUZZ_CHECK(cloth->GetSdkRate() >= 1.0f && cloth->GetSdkThreshold() >= 0.0f);
    FUZZ_CHECK(cloth->GetSdkCloth() == nullptr);
    cloth->UpdateColliders();
    WriteWith([cloth](auto& writer) { cloth->Transfer(writer); });
    DestroyEntityWithComponents(entity);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // The module initialisers registered both classes with the others.
    static const bool ready =
        StartPhysicsSceneForFuzzing() && FindTypeById(kVehicleWheelClassId) && FindTypeById(kClothClassId);
    FUZZ_CHECK(ready);
    if (size == 0)
        return 0;
    const std::vector<uint8_t> bytes(data + 1, data + size);
    if (data[0] % 2 == 0)
        ForEachReadPass<VehicleWheel>(bytes, [](auto&& read) { WakeWheel(read); });
    else
        ForEachReadPass<Cloth>(bytes, [](auto&& read) { WakeCloth(read); });
    return 0;
}
