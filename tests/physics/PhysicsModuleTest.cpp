/*
 * Checks the physics module from class registration through engine start and stop to the visual
 * debugger connection. The tests work on process-wide state: they start the engine through the
 * fixture, read the result back through global getters and frame hook slots, and compare callbacks
 * by address. Recording fakes for the vehicle, cloth and debugger interfaces turn calls into
 * strings, so order and arguments can be compared as plain lists. Because the state outlives a
 * test body, order matters: fakes and injected failures go in before start-up, and switches such
 * as the allocation observer are put back straight after use.
 */
#include "PhysicsTestSupport.h"

#include "app/ModuleCallbacks.h"
#include "resources/objects/ObjectUnloading.h"
#include "core/containers/EventCallbackLists.h"
#include "core/memory/Allocation.h"
#include "physics/CharacterMover.h"
#include "physics/Collider.h"
#include "physics/ForceApplier.h"
#include "physics/Joint.h"
#include "physics/MeshCollider.h"
#include "physics/PhysicsBody.h"
#include "physics/PhysicsServices.h"
#include "physics/PhysicsStep.h"
#include "physics/SurfaceMaterial.h"
#include "support/LogCapture.h"

#include <cstring>

namespace
{

// Matches on the function address alone and ignores whatever else an entry holds. An empty list
// gives false.
bool ListHolds(const CallbackList& list, CallbackList::Function function)
{
    for (uint32_t i = 0; i < list.GetCount(); ++i)
    {
        if (list.GetEntry(i).function == function)
            return true;
    }
    return false;
}

using PhysicsModuleTest = PhysicsTest;

// Parents are compared by pointer, so a class passes only if the registry holds the very TypeInfo
// object that the parent's GetClassTypeInfo returns. A copy with equal contents would fail.
TEST_F(PhysicsModuleTest, TheSixteenClassesAreRegisteredWithTheirIdsParentsAndKinds)
{
    const struct
    {
        int32_t id;
        const char* name;
        const TypeInfo* parent;
        // True only for Collider and Joint, which serve as parents of other rows.
        bool abstract;
    } rows[] = {
        {54, "PhysicsBody", Component::GetClassTypeInfo(), false},
        {55, "PhysicsManager", GlobalManager::GetClassTypeInfo(), false},
        {56, "Collider", Component::GetClassTypeInfo(), true},
        {57, "Joint", Component::GetClassTypeInfo(), true},
        {59, "HingeJoint", Joint::GetClassTypeInfo(), false},
        {64, "MeshCollider", Collider::GetClassTypeInfo(), false},
        {65, "BoxCollider", Collider::GetClassTypeInfo(), false},
        {75, "ForceApplier", Behaviour::GetClassTypeInfo(), false},
        {134, "SurfaceMaterial", Asset::GetClassTypeInfo(), false},
        {135, "SphereCollider", Collider::GetClassTypeInfo(), false},
        {136, "CapsuleCollider", Collider::GetClassTypeInfo(), false},
        {138, "FixedJoint", Joint::GetClassTypeInfo(), false},
        {143, "CharacterMover", Collider::GetClassTypeInfo(), false},
        {144, "SwingTwistJoint", Joint::GetClassTypeInfo(), false},
        {145, "SpringJoint", Joint::GetClassTypeInfo(), false},
        {153, "SixAxisJoint", Joint::GetClassTypeInfo(), false},
    };
    for (const auto& row : rows)
    {
        const TypeInfo* type = FindTypeById(row.id);
        // Must be an ASSERT, because the checks below dereference type. A missing id therefore
        // ends the test at that row, and the later rows are not checked.
        ASSERT_NE(type, nullptr) << row.name;
        EXPECT_STREQ(type->name, row.name);
        EXPECT_EQ(type->parent, row.parent) << row.name;
        // The comparison with 0 turns the stored flag into a bool, so any nonzero value counts as
        // abstract.
        EXPECT_EQ(type->isAbstract != 0, row.abstract) << row.name;
    }
    // Slot 9 finds its class by name.
    EXPECT_EQ(GetManagerTable().slotClass[kPhysicsManagerSlot], PhysicsManager::GetClassTypeInfo());
}

TEST_F(PhysicsModuleTest, TheInitialiserAddsItsThreeModuleCallbacks)
{
    // The process's first class registration ran the module list.
    ModuleCallbacks* callbacks = GetModuleCallbacks();
    EXPECT_TRUE(callbacks->done);
    // The list stores one general function pointer type. The cast only makes the addresses
    // comparable; the function is not called through it here.
    EXPECT_TRUE(ListHolds(callbacks->registerBindings,
                          reinterpret_cast<CallbackList::Function>(&RegisterPhysicsScriptBindings)));
    EXPECT_TRUE(ListHolds(callbacks->createInterfaces,
                          reinterpret_cast<CallbackList::Function>(&CreatePhysicsModuleInterface)));
    EXPECT_TRUE(ListHolds(callbacks->destroyInterfaces,
                          reinterpret_cast<CallbackList::Function>(&DestroyPhysicsModuleInterface)));
    // The bindings' tables are empty so far: the registrar registers nothing.
    RegisterPhysicsScriptBindings();
}

TEST_F(PhysicsModuleTest, TheModuleInterfaceLivesInThePhysicsCategory)
{
    // The observer lambda captures nothing, so it can reach this list only because the list is
    // static. For the same reason the list survives a repeated run of the test and has to be
    // cleared first.
    static std::vector<std::pair<uint32_t, int32_t>> requests;
    requests.clear();
    SetAllocationObserver([](uint32_t size, MemoryCategory category) {
        requests.emplace_back(size, CategoryIndex(category));
    });
    CreatePhysicsModuleInterface();
    // Removed before the first ASSERT, which may return early and would otherwise leave the
    // observer recording allocations made by later tests.
    SetAllocationObserver(nullptr);
    PhysicsModuleInterface* module = GetPhysicsModule();
    ASSERT_NE(module, nullptr);
    // The address must be a multiple of 16: 0x1010 passes, while 0x1008 leaves 8 and fails.
    EXPECT_EQ(uintptr_t(module) % 16, 0u);
    // Creating the interface must take exactly one allocation. The ASSERT also guards the indexing
    // on the next line.
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].second, 35);
    // A single byte is not a usable cooked mesh, and the call must answer that with null.
    EXPECT_EQ(module->CreateMeshFromCookedData(true, "x", 1), nullptr);
    DestroyPhysicsModuleInterface();
    EXPECT_EQ(GetPhysicsModule(), nullptr);
    // A second destroy finds no interface and must be harmless.
    DestroyPhysicsModuleInterface();
}

TEST_F(PhysicsModuleTest, StartUpMakesTheEngineObjectsInOrderAndInstallsItsHooks)
{
    RecordingVehicleModule vehicles;
    RecordingClothModule cloth;
    // Both fakes go in before Start, since start-up itself makes the calls they record.
    SetVehicleModule(&vehicles);
    SetClothModule(&cloth);
    Start();

    ASSERT_NE(GetPhysicsQueryModule(), nullptr);
    ASSERT_NE(GetSdkFoundation(), nullptr);
    // Every bit is set except 0x80 and 0x02, as 0xFF minus 0x82 is 0x7D in the lowest byte.
    EXPECT_EQ(GetSdkFoundation()->GetErrorLevel(), 0xFFFFFF7Du);
    ASSERT_NE(GetSdkPhysics(), nullptr);
    const PhysicsToleranceScale& scale = GetSdkPhysics()->GetToleranceScale();
    EXPECT_EQ(scale.length, kPhysicsToleranceScale.length);
    EXPECT_EQ(scale.mass, kPhysicsToleranceScale.mass);
    EXPECT_EQ(scale.speed, kPhysicsToleranceScale.speed);
    ASSERT_NE(GetSdkCooking(), nullptr);
    const PhysicsCookingParams& params = GetSdkCooking()->GetParams();
    // The cooking values follow the length scale: doubling the length doubles the skin width and
    // quadruples the area epsilon. Both are products, so they are compared with float tolerance,
    // while the copied scale values above must match exactly.
    EXPECT_FLOAT_EQ(params.skinWidth, scale.length * kCookingSkinWidthFactor);
    EXPECT_FLOAT_EQ(params.areaTestEpsilon, scale.length * scale.length * kCookingAreaEpsilonFactor);
    EXPECT_EQ(params.meshCookingTradeoff, kCookingTradeoff);
    EXPECT_EQ(params.meshPreprocessFlags, 0u);

    PhysicsScene* scene = GetSdkScene();
    ASSERT_NE(scene, nullptr);
    // Compares the whole flag word, so an extra flag fails just as a missing one does.
    EXPECT_EQ(scene->GetFlags(), kPhysicsSceneActiveActors | kPhysicsSceneStablePersistentContacts);
    EXPECT_EQ(scene->GetGravity().y, kDefaultGravityY);
    EXPECT_EQ(scene->GetCpuDispatcher(), GetPhysicsTaskDispatcher());
    ASSERT_NE(GetDefaultSdkMaterial(), nullptr);
    // The default material must be the only one that exists after start-up.
    EXPECT_EQ(GetSdkPhysics()->GetMaterialCount(), 1u);
    EXPECT_EQ(GetDefaultSdkMaterial()->GetStaticFriction(), kDefaultMaterialFriction);
    EXPECT_EQ(GetDefaultSdkMaterial()->GetDynamicFriction(), kDefaultMaterialFriction);
    EXPECT_EQ(GetDefaultSdkMaterial()->GetRestitution(), kDefaultMaterialRestitution);

    // The order is part of the check: both scene events come before both SDK events, and vehicles
    // come before cloth each time.
    EXPECT_EQ(ModuleEvents(), (std::vector<std::string>{"vehicle scene created", "cloth scene created",
                                                         "vehicle sdk started", "cloth sdk started"}));
    EXPECT_EQ(GetFrameHook(40), &PhysicsSimulateHook);
    EXPECT_EQ(GetFrameHook(44), &PhysicsResultsHook);
    EXPECT_EQ(GetFrameHook(32), &PhysicsPreStepHook);
    EXPECT_TRUE(ListHolds(GetEventCallbackLists().lists[kScenesUnloadedEventList],
                          reinterpret_cast<CallbackList::Function>(&OnAllSceneObjectsDestroyed)));

    // Drops the start-up events so that the next list holds only what Stop causes.
    ModuleEvents().clear();
    Stop();
    // Not a mirror of start-up: the scenes still go first, but only the vehicle module reports the
    // SDK's end.
    EXPECT_EQ(ModuleEvents(), (std::vector<std::string>{"vehicle scene released", "cloth scene released",
                                                         "vehicle sdk gone"}));
    EXPECT_EQ(GetPhysicsQueryModule(), nullptr);
    EXPECT_EQ(GetSdkScene(), nullptr);
    EXPECT_EQ(GetSdkCooking(), nullptr);
    EXPECT_EQ(GetSdkPhysics(), nullptr);
    EXPECT_EQ(GetSdkFoundation(), nullptr);
    EXPECT_FALSE(ListHolds(GetEventCallbackLists().lists[kScenesUnloadedEventList],
                           reinterpret_cast<CallbackList::Function>(&OnAllSceneObjectsDestroyed)));
}

// The class hooks run again when the engine starts twice in one process:
// the second start keeps the running engine and logs nothing.
TEST_F(PhysicsModuleTest, ASecondStartKeepsTheRunningEngine)
{
    Start();
    PhysicsFoundation* foundation = GetSdkFoundation();
    PhysicsSdk* sdk = GetSdkPhysics();
    PhysicsScene* scene = GetSdkScene();
    ASSERT_NE(foundation, nullptr);
    {
        // Opened after the first start, so only the second one has to be silent.
        LogCapture log;
        StartPhysics();
        EXPECT_TRUE(LogCapture::Records().empty());
    }
    // Equal pointers show that nothing was torn down and rebuilt.
    EXPECT_EQ(GetSdkFoundation(), foundation);
    EXPECT_EQ(GetSdkPhysics(), sdk);
    EXPECT_EQ(GetSdkScene(), scene);
    // One stop undoes both starts, so starts are not counted.
    Stop();
    EXPECT_EQ(GetSdkFoundation(), nullptr);
}

TEST_F(PhysicsModuleTest, EachStartFailureLogsOneLineAndOnlyTheExtensionLayerLetsStartUpGoOn)
{
    const struct
    {
        PhysicsLayerFailure failure;
        int line;
        // Tells whether the engine and scene exist after the failure. It is true only for the
        // extension layer.
        bool sdkRuns;
    } cases[] = {
        {PhysicsLayerFailure::Foundation, kFoundationFailedLine, false},
        {PhysicsLayerFailure::Sdk, kSdkFailedLine, false},
        {PhysicsLayerFailure::Extensions, kExtensionsFailedLine, true},
    };
    for (const auto& c : cases)
    {
        RecordingVehicleModule vehicles;
        SetVehicleModule(&vehicles);
        ModuleEvents().clear();
        SetPhysicsLayerFailure(c.failure);
        LogCapture log;
        Start();
        // Reset right after Start so the injected failure cannot reach the next case.
        SetPhysicsLayerFailure(PhysicsLayerFailure::None);
        // Counts by mode, so log records of other modes may follow. The failure itself must still
        // be the first record.
        int failures = 0;
        for (const auto& r : LogCapture::Records())
            failures += r.mode == kPhysicsStartFailureMode ? 1 : 0;
        EXPECT_EQ(failures, 1) << c.line;
        ASSERT_FALSE(LogCapture::Records().empty());
        EXPECT_EQ(LogCapture::Records()[0].line, c.line);
        EXPECT_EQ(GetSdkPhysics() != nullptr, c.sdkRuns) << c.line;
        EXPECT_EQ(GetSdkScene() != nullptr, c.sdkRuns) << c.line;
        // The vehicle fake hears of start-up exactly when the SDK runs. For the foundation case
        // sdkRuns is false, so the event list must be empty.
        EXPECT_EQ(ModuleEvents().empty(), !c.sdkRuns) << c.line;
        // The hooks are there either way and return at once without an engine.
        EXPECT_EQ(GetFrameHook(40), &PhysicsSimulateHook);
        PhysicsPreStepHook();
        PhysicsSimulateHook();
        PhysicsResultsHook();
        // The query module exists even when the engine failed to start.
        EXPECT_NE(GetPhysicsQueryModule(), nullptr);
        Stop();
        // The fake dies at the end of this iteration, so the global pointer to it must be cleared
        // first.
        SetVehicleModule(nullptr);
    }
}

TEST_F(PhysicsModuleTest, WithoutASettingsObjectTheHooksDoNothingAndOneWarningSaysSo)
{
    Start();
    LogCapture log;
    // Three rounds of three hooks make nine calls, yet only one warning may appear.
    for (int i = 0; i < 3; ++i)
    {
        PhysicsPreStepHook();
        PhysicsSimulateHook();
        PhysicsResultsHook();
    }
    int warnings = 0;
    for (const auto& r : LogCapture::Records())
        warnings += r.line == kNoSettingsObjectLine ? 1 : 0;
    EXPECT_EQ(warnings, 1) << "once per run";
    // With no settings object to read, the values must fall back to the defaults.
    const PhysicsSettingValues values = GetPhysicsSettingValues();
    EXPECT_EQ(values.sleepThreshold, kDefaultSleepThreshold);
    EXPECT_EQ(values.defaultContactOffset, kDefaultContactOffset);
    EXPECT_EQ(values.solverIterationCount, kDefaultSolverIterationCount);
    EXPECT_EQ(values.solverVelocityIterationCount, kDefaultSolverVelocityIterationCount);
    EXPECT_TRUE(values.queriesReportTriggers);
    EXPECT_FALSE(values.queriesReportBackFaces);
    // Event list 3 without a manager does nothing either.
    GetEventCallbackLists().lists[kScenesUnloadedEventList].Invoke();
}

// A connection maker that records what it was asked.
class RecordingDebugger final : public PhysicsVisualDebuggerConnectionManager
{
public:
    // Lives inside its debugger as a member, so Release only counts and frees nothing. Disconnect
    // clears the flag that IsConnected reports.
    struct Connection final : PhysicsVisualDebuggerConnection
    {
        explicit Connection(RecordingDebugger* o) : owner(o) {}
        RecordingDebugger* owner;
        void Disconnect() override { owner->connected = false; }
        void Release() override { ++owner->released; }
        void UpdateCamera(const char* name, const Vector3& origin, const Vector3& up, const Vector3& target) override
        {
            owner->cameras.push_back({name, origin, up, target});
        }
    };
    struct CameraCall
    {
        // An owned copy, so the record stays valid after the caller's string is gone.
        std::string name;
        Vector3 origin, up, target;
    };
    std::vector<CameraCall> cameras;
    bool IsConnected() const override { return connected; }
    PhysicsVisualDebuggerConnection* ConnectToFile(const char* path, uint32_t flags) override
    {
        calls.push_back("file " + std::string(path) + " " + std::to_string(flags));
        connected = true;
        return &connection;
    }
    PhysicsVisualDebuggerConnection* ConnectToHost(const char* host, int32_t port, uint32_t timeoutMs,
                                                   uint32_t flags) override
    {
        // Joins the arguments with spaces in call order, giving for example "host debug-host 5425
        // 10 7".
        calls.push_back("host " + std::string(host) + " " + std::to_string(port) + " " + std::to_string(timeoutMs) +
                        " " + std::to_string(flags));
        connected = true;
        return &connection;
    }
    // A test may set this beforehand to pose as a connection that already exists.
    bool connected = false;
    int released = 0;
    std::vector<std::string> calls;
    // Points back at the enclosing object, so a copied debugger would hold a connection that still
    // refers to the first one.
    Connection connection{this};
};

TEST_F(PhysicsModuleTest, TheVisualDebuggerConnectsToAFileOrAHostOnlyInWatchedRuns)
{
    Start();
    PhysicsSdk* sdk = GetSdkPhysics();
    ASSERT_NE(sdk, nullptr);
    EXPECT_EQ(sdk->GetVisualDebuggerConnectionManager(), nullptr) << "the layer has none";
    // Without a connection manager the call must leave the flags at 0 and report no connection.
    ConnectVisualDebugger();
    EXPECT_EQ(sdk->GetVisualDebuggerFlags(), 0u);
    EXPECT_FALSE(PhysicsModule::IsVisualDebuggerConnected());

    const struct
    {
        const char* target;
        bool batch;
        bool alreadyConnected;
        // The expected request, or null when no connection may be attempted.
        // "FiLe:/tmp/capture.pxd2" shows that the prefix is matched in any letter case and
        // stripped from the path; a target without it is taken as a host name.
        const char* call;
    } cases[] = {
        {"FiLe:/tmp/capture.pxd2", false, false, "file /tmp/capture.pxd2 7"},
        {"debug-host", false, false, "host debug-host 5425 10 7"},
        {"file:/tmp/x", true, false, nullptr},
        {"debug-host", false, true, nullptr},
    };
    for (const auto& c : cases)
    {
        RecordingDebugger debugger;
        debugger.connected = c.alreadyConnected;
        sdk->SetVisualDebuggerConnectionManager(&debugger);
        // Clears the three bits so that the 7 expected below (1 + 2 + 4) can only come from this
        // case's connect.
        for (uint32_t flag : {1u, 2u, 4u})
            sdk->SetVisualDebuggerFlag(flag, false);
        SetSwitchFlagA(c.batch);
        SetVisualDebuggerTarget(c.target);
        ConnectVisualDebugger();
        SetSwitchFlagA(false);
        if (c.call)
        {
            EXPECT_EQ(debugger.calls, (std::vector<std::string>{c.call}));
            EXPECT_EQ(sdk->GetVisualDebuggerFlags(), 7u);
            EXPECT_TRUE(PhysicsModule::IsVisualDebuggerConnected());
            // Releasing the scene ends the connection.
            ReleasePhysicsScene();
            EXPECT_FALSE(debugger.connected);
            EXPECT_EQ(debugger.released, 1);
            // Taken out before the scene is created again, so the rebuild runs without this
            // debugger.
            sdk->SetVisualDebuggerConnectionManager(nullptr);
            CreatePhysicsScene(false, true);
            // Lets the shared check below hold for connecting cases too. For the others, that
            // check is the real proof that nothing was asked.
            debugger.calls.clear();
        }
        EXPECT_TRUE(debugger.calls.empty()) << c.target;
        // The debugger goes out of scope here, and the SDK outlives it, so the SDK must not keep
        // its address.
        sdk->SetVisualDebuggerConnectionManager(nullptr);
    }
    // The target is global and would otherwise still be set for later tests.
    SetVisualDebuggerTarget(nullptr);
}

} // namespace
