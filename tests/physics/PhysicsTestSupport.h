#pragma once

#include "app/FrameHooks.h"
#include "app/ModuleInterfaces.h"
#include "platform/common/CommandLine.h"
#include "object/ManagerTable.h"
#include "object/MessageRegistry.h"
#include "physics/PhysicsManager.h"
#include "physics/PhysicsModule.h"
#include "registration/RegisterAllTypes.h"
#include "object/serialize/FieldConverters.h"
#include "object/serialize/LayoutTreeReader.h"
#include "object/types/TypeRegistry.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

// What the vehicle and cloth modules were told, in order.
inline std::vector<std::string>& ModuleEvents()
{
    static std::vector<std::string> events;
    return events;
}

class RecordingVehicleModule final : public VehicleModuleInterface
{
public:
    void StartSdk() override { ModuleEvents().push_back("vehicle sdk started"); }
    void CreateState() override { ModuleEvents().push_back("vehicle scene created"); }
    void DestroyState() override { ModuleEvents().push_back("vehicle scene released"); }
    void CloseSdk() override { ModuleEvents().push_back("vehicle sdk gone"); }
};

class RecordingClothModule final : public ClothModuleInterface
{
public:
    void Install() override { ModuleEvents().push_back("cloth sdk started"); }
    void ForgetScene() override { ModuleEvents().push_back("cloth scene created"); }
    void ReleaseScene() override { ModuleEvents().push_back("cloth scene released"); }
    // Only the y component is recorded, as std::to_string prints it: -9.5 becomes "cloth gravity
    // -9.500000".
    void SetGravity(const Vector3& g) override { ModuleEvents().push_back("cloth gravity " + std::to_string(g.y)); }
};

// The object system with every class registered and numbered, the message
// registry over it, and the physics module started on the real layer when a
// test asks.
class PhysicsTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Clears what may be left in the process before the system is initialised afresh.
        ShutdownObjectSystem();
        InitObjectSystem();
        CreateFormerFieldNameRegistry();
        RegisterBuiltinFieldConverters();
        RegisterAllTypes();
        // The module initialiser runs once per process; later registries get
        // the classes directly.
        if (!FindTypeById(kPhysicsManagerClassId))
            RegisterPhysicsClasses();
        // Comes after the registrations above, so that the tables cover those classes; the message
        // registry is then initialised from the same type registry.
        GetTypeRegistry()->BuildIdTables();
        InitManagerSlotTypes();
        GetMessageRegistry().Init(GetTypeRegistry(), SceneObject::GetClassTypeInfo());
        ModuleEvents().clear();
        SetSwitchFlagA(false);
    }
    void TearDown() override
    {
        if (m_Started)
            ShutdownPhysics();
        // The failure setting, modules, manager slot and frame hooks are process-wide; a value
        // left here would reach the next test.
        SetPhysicsLayerFailure(PhysicsLayerFailure::None);
        SetVehicleModule(nullptr);
        SetClothModule(nullptr);
        SetManager(kPhysicsManagerSlot, nullptr);
        for (int hook : {kPhysicsPreStepHookSlot, kPhysicsSimulateHookSlot, kPhysicsResultsHookSlot})
            SetFrameHook(hook, nullptr);
        GetMessageRegistry().Clear();
        UnregisterBuiltinFieldConverters();
        DestroyFormerFieldNameRegistry();
        ShutdownObjectSystem();
        SetSwitchFlagA(false);
    }
    void Start()
    {
        StartPhysics();
        m_Started = true;
    }
    void Stop()
    {
        ShutdownPhysics();
        // Keeps TearDown from shutting physics down a second time.
        m_Started = false;
    }

    bool m_Started = false;
};
