#pragma once

#include "app/ModuleInterfaces.h"
#include "core/containers/DynamicBitset.h"
#include "core/memory/DynamicArray.h"
#include "platform/physics/PhysicsVehicles.h"

#include <cstdint>

class PhysicsBody;

constexpr uint32_t kVehicleReservedEntries = 256;
constexpr uint32_t kVehicleInitialRaycastCapacity = 128;
constexpr uint32_t kVehicleRaycastSlack = 32;

// The head of the one block that holds the suspension casts' buffers; the
// results and hits follow it.
struct VehicleRaycastBuffers
{
    PhysicsRaycastQueryResult* results;
    PhysicsQueryHit* hits;
    PhysicsBatchPreFilter preFilter;
    uint32_t reserved[2];
    uint32_t capacity;
};

// The program's vehicles: their registration, the suspension casts over the
// scene, the update in each fixed step.
class VehicleModule final : public VehicleModuleInterface
{
public:
    VehicleModule();
    ~VehicleModule() override;

    bool HasVehicles() const override;
    void ForgetShape(Collider* collider) override;
    void Update(float deltaTime) override;
    void UpdateVehicleMass(void* vehicle, float mass) override;
    void* GetWheelOwner(void* vehicle, int32_t wheel) override;
    void MarkVehicleDirty(int32_t vehicleIndex) override;
    void StartSdk() override;
    void CreateState() override;
    void DestroyState() override;
    void CloseSdk() override;

    int32_t AddVehicle(PhysicsVehicleNoDrive* vehicle, uint32_t wheelCount, PhysicsWheelQueryResult* results);
    void RemoveVehicle(PhysicsVehicleNoDrive* vehicle, int32_t index);

    uint32_t GetVehicleCount() const { return vehicles.size(); }
    PhysicsVehicleNoDrive* GetVehicle(uint32_t index) const { return vehicles[index]; }
    uint32_t GetTotalWheelSlots() const { return totalWheelSlots; }
    uint32_t GetRaycastCapacity() const { return raycastBuffers ? raycastBuffers->capacity : 0; }
    uint32_t GetDirtyCount() const { return dirtyList.size(); }
    PhysicsMaterial* GetWheelMaterial() const { return wheelMaterial; }
    bool HasState() const { return stateCreated; }

    // The suspension rays' filter: not the own vehicle, no triggers, the
    // layers and ignore lists of the manager and the colliders.
    static uint32_t SuspensionPreFilter(const PhysicsFilterData& rayData, const PhysicsFilterData& shapeData,
                                        const PhysicsShape& shape, const PhysicsActor& actor);

private:
    bool AllocateRaycastBuffers(uint32_t capacity);
    void FreeRaycastBuffers();
    void RewriteFilterRecords(int32_t index);

    DynamicArray<PhysicsVehicleNoDrive*> vehicles;
    DynamicArray<PhysicsVehicleWheelQueryResults> wheelResults;
    DynamicArray<int32_t> dirtyList;
    DynamicBitset dirtyBits;
    uint32_t totalWheelSlots = 0;
    VehicleRaycastBuffers* raycastBuffers = nullptr;
    PhysicsBatchQuery* batchQuery = nullptr;
    PhysicsVehicleFrictionPairs* frictionPairs = nullptr;
    PhysicsMaterial* wheelMaterial = nullptr;
    bool stateCreated = false;
};

// The running module, or null.
VehicleModule* GetVehicleModuleImplementation();

void CreateVehicleModuleInterface();
void DestroyVehicleModuleInterface();
// The wheel's native methods, registered by name when the runtime's bindings
// are registered. The bindings, which live above the module, hand over the
// two parallel tables (names ending with a null entry); null for either
// leaves nothing to register.
void RegisterVehicleScriptBindings();
void SetVehicleScriptBindingTables(const char* const* names, const void* const* functions);
// The module initialiser: the wheel class and the three module callbacks.
void RegisterModule_Vehicles();
