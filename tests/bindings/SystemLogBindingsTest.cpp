/*
 * Exercises the system-information, debug-log, console, display and data-object bindings by
 * calling them directly or through their registered tables. The inputs are mostly process-wide:
 * graphics caps, the main thread id, manager slots, hooks and the GUI module, so each test sets
 * what it needs and the fixture's TearDown or the test itself puts it back. Log calls are observed
 * through a LogCapture that must be alive when the message is written. Finalise calls run on a
 * second thread and take effect when the job system next runs its main-thread callbacks.
 */
#include "RenderingBindingsFixture.h"

#include "app/FeatureSettingsManager.h"
#include "app/ModuleInterfaces.h"
#include "app/JobSystem.h"
#include "core/sync/ThreadIdentity.h"
#include "gfx/camera/shadows/ShadowSettings.h"
#include "gfx/device/GraphicsDevice.h"
#include "images/TextureFormat.h"
#include "gfx/camera/renderloop/DeferredPaths.h"
#include "gfx/camera/renderloop/RenderLoop.h"
#include "object/Entity.h"
#include "object/ManagerTable.h"
#include "platform/windows/SystemInformation.h"
#include "bindings/CursorLogDisplayBindings.h"
#include "bindings/SystemInfoBindings.h"
#include "scene/script/ScriptComponent.h"
#include "script/manager/ScriptDataObjects.h"

#include <thread>

namespace
{

class SystemLogBindingsTest : public RenderingBindingsTest
{
protected:
    void SetUp() override
    {
        RenderingBindingsTest::SetUp();
        // The log and finalise bindings behave differently off the main thread, so the thread
        // running the test is made the main one, and the old id is kept for TearDown.
        savedMainThread = MainThreadId();
        SetMainThreadId(CurrentThreadId());
    }
    void TearDown() override
    {
        // The settings manager a test installs lives on that test's stack. A failed ASSERT can
        // leave the test before it clears the slot, so it is cleared here too and nothing later
        // reads a destroyed object.
        SetManager(kFeatureSettingsSlot, nullptr);
        GetRenderLoopCameraHooks().builtinShader = nullptr;
        SetSystemInfoVersionSources(nullptr);
        SetSystemInfoDeviceType(kUnsetDeviceType);
        SetGraphicsThreadingMode(0);
        SetMainThreadId(savedMainThread);
        RenderingBindingsTest::TearDown();
    }
    // A data object holder with its managed instance, as the creation bindings make one.
    static ScriptComponent* MakeHolder(ScriptObject*& instance)
    {
        // The holder goes into no clean-up list: a test either lets the finalise path destroy it
        // or calls DestroySceneObject itself.
        auto* holder = AsScriptComponent(CreateScriptComponent(MemoryCategory::Default, 0));
        RegisterNewObject(holder);
        instance = Wrap(holder);
        return holder;
    }
    uint32_t savedMainThread = 0;
};

// The finaliser thread's call, made from a thread of its own.
void FinalizeOnAnotherThread(void* holder)
{
    // The join makes the finalise call complete before the caller's next check, so the tests can
    // read the holder without racing the other thread.
    std::thread finaliser([holder] { DataObjectFinalize(holder); });
    finaliser.join();
}

TEST_F(SystemLogBindingsTest, FormatQueriesRaiseOutsideTheirTables)
{
    // 22 and 61 are the last valid indices of their tables, so 23 and 62 are the first ones past
    // the end. Texture format 0 raises as well: that table starts at 1.
    GetGraphicsCaps().renderTextureFormatSupported[22] = true;
    GetGraphicsCaps().textureFormatSupported[61] = true;
    EXPECT_EQ(SystemInfoSupportsRenderTextureFormat(22), 1);
    EXPECT_EQ(SystemInfoSupportsTextureFormat(61), 1);
    EXPECT_EQ(SystemInfoSupportsTextureFormat(1), GetGraphicsCaps().textureFormatSupported[1] ? 1 : 0);
    // Raised gives a text that starts with the exception's class, so rfind at position 0 returning
    // 0 means the class matches whatever the message says.
    for (int32_t bad : {23, -1, INT32_MIN})
        EXPECT_EQ(Raised([&] { SystemInfoSupportsRenderTextureFormat(bad); }).rfind("ArgumentException", 0),
                  0u)
            << bad;
    for (int32_t bad : {0, 62, -1})
        EXPECT_EQ(Raised([&] { SystemInfoSupportsTextureFormat(bad); }).rfind("ArgumentException", 0), 0u)
            << bad;
}

TEST_F(SystemLogBindingsTest, MachineAndDeviceFacts)
{
    // The sources are installed by address and stay installed until TearDown, which runs after the
    // test body's locals are gone, hence the static storage.
    static const OSVersionSources kFailing = {[](OSVersionRecord&) { return false; },
                                              [](uint32_t, uint32_t, uint16_t) { return false; }};
    SetSystemInfoVersionSources(&kFailing);
    const String text = ScriptStringArg(SystemInfoGetOperatingSystem()).AsString();
    EXPECT_EQ(text, String(kUnknownSystemVersionText));
    // The length is pinned as a number besides the constant, so an edit to the constant's text
    // shows up here.
    EXPECT_EQ(text.size(), 23u);

    EXPECT_EQ(SystemInfoGetDeviceType(), kDefaultDeviceType) << "an unset type reads 2";
    SetSystemInfoDeviceType(1);
    EXPECT_EQ(SystemInfoGetDeviceType(), 1);

    // Mode 1 reads as multi-threaded but mode 2 does not, so the answer is not simply whether the
    // mode is non-zero.
    SetGraphicsThreadingMode(1);
    EXPECT_EQ(SystemInfoGetGraphicsMultiThreaded(), 1);
    SetGraphicsThreadingMode(2);
    EXPECT_EQ(SystemInfoGetGraphicsMultiThreaded(), 0);

    GetGraphicsCaps().rendererName = "Test renderer";
    GetGraphicsCaps().maxRandomWriteTargets = 0;
    EXPECT_EQ(ScriptStringArg(SystemInfoGetGraphicsDeviceName()).AsString(), String("Test renderer"));
    EXPECT_EQ(SystemInfoGetSupportsRandomWrite(), 0);
    GetGraphicsCaps().maxRandomWriteTargets = 4;
    EXPECT_EQ(SystemInfoGetSupportsRandomWrite(), 1);
    EXPECT_GE(SystemInfoGetProcessorCount(), 1);
    EXPECT_EQ(SystemInfoGetSupportsAudio(), 0) << "no audio module here";
}

TEST_F(SystemLogBindingsTest, LogTypesMapToTheirClassesWithTheScriptBit)
{
    // Each expected mode contains 0x4000, for example 0x4100 = 0x4000 + 0x100. The types 7 and -1
    // lie outside the named range and get the same mode as type 1 instead of raising.
    const struct
    {
        int32_t type;
        uint32_t mode;
    } cases[] = {{0, 0x4100},  {1, 0x204000}, {2, 0x4200},   {3, 0x4400},
                 {4, 0x24000}, {7, 0x204000}, {-1, 0x204000}};
    for (const auto& c : cases)
    {
        // A new capture for each case keeps the record count at one per call.
        LogCapture log;
        DebugLog(c.type, Text("hello"), nullptr);
        ASSERT_EQ(log.Records().size(), 1u) << c.type;
        EXPECT_EQ(log.Records()[0].mode, c.mode) << c.type;
        EXPECT_EQ(log.Records()[0].message, "hello");
    }
}

TEST_F(SystemLogBindingsTest, TheContextIsReadOnTheMainThreadOnly)
{
    Material* material = static_cast<Material*>(
        CreateObjectOfType(Material::GetClassTypeInfo(), 0, MemoryCategory::Default, 0));
    ScriptObject* context = Wrap(material);
    {
        LogCapture log;
        DebugLog(3, Text("main"), context);
        ASSERT_EQ(log.Records().size(), 1u);
        EXPECT_EQ(log.Records()[0].instanceId, material->GetInstanceId());
    }
    {
        // Off the main thread the context is never touched, bound or not, and
        // nothing raises: here the main thread is made another one.
        LogCapture log;
        ScriptObject* gone = NewWrapper();
        // Any id other than this thread's makes the binding take its worker path without a second
        // thread. It is set back straight after the call, before the checks.
        SetMainThreadId(CurrentThreadId() + 1);
        const std::string raised = Raised([&] { DebugLog(3, Text("worker"), gone); });
        SetMainThreadId(CurrentThreadId());
        EXPECT_EQ(raised, "");
        ASSERT_EQ(log.Records().size(), 1u);
        // Zero is what a record carries when no context was read.
        EXPECT_EQ(log.Records()[0].instanceId, 0);
        // On the main thread the same context is the script's error.
        EXPECT_EQ(Raised([&] { DebugLog(3, Text("main"), gone); }), kNullReference);
        EXPECT_EQ(Raised([&] { DebugLogException(runtime.Exception("Exception", "x"), gone); }),
                  kNullReference);
        // The two raising calls wrote nothing: the one record is still the worker's message.
        EXPECT_EQ(log.Records().size(), 1u);
    }
    LogCapture log;
    DebugLogException(runtime.Exception("Exception", "boom"), context);
    ASSERT_EQ(log.Records().size(), 1u);
    EXPECT_EQ(log.Records()[0].instanceId, material->GetInstanceId());
}

TEST_F(SystemLogBindingsTest, TheConsoleAnswersNeutralValuesAndDisplaysNeedTheShell)
{
    DebugSetDeveloperConsoleVisible(1);
    EXPECT_EQ(DebugGetDeveloperConsoleVisible(), 0);
    DebugClearDeveloperConsole();
    EXPECT_NE(DebugGetLogFilePath(), nullptr);

    SetScriptDisplayServices(nullptr);
    // -3 marks the outputs as untouched. Without display services the calls return 0 and must
    // leave the caller's variables alone.
    int32_t w = -3, h = -3;
    DisplayGetSystemExtImpl(0, &w, &h);
    EXPECT_EQ(w, -3);
    EXPECT_EQ(DisplayActivateImpl(0, 1, 1, 60), 0);
    EXPECT_EQ(DisplayRelativeMouseAtImpl(1, 1, &w, &h), 0);
    EXPECT_EQ(h, -3);
}

} // namespace

namespace
{

TEST_F(SystemLogBindingsTest, FeatureQueriesNeedTheSettingsByteAndTheEngineCheck)
{
    FeatureSettingsManager features(MemoryCategory::Default, 0);
    SetManager(kFeatureSettingsSlot, &features);
    // The expected answers follow two rules: shadows need the switch and the device, and raw depth
    // needs those two plus depth sampling. Row two (1, true, false) therefore gives 1 and 0, and
    // row three gives 0 and 0 although the device can do both.
    const struct
    {
        uint8_t shadowSwitch;
        bool deviceShadows;
        bool depthSampling;
        uint8_t shadows;
        uint8_t rawDepth;
    } cases[] = {
        {1, true, true, 1, 1}, {1, true, false, 1, 0}, {0, true, true, 0, 0}, {1, false, true, 0, 0},
    };
    for (const auto& c : cases)
    {
        features.SetSwitchByte(kShadowFeatureSwitch, c.shadowSwitch);
        GetGraphicsCaps().supportsShadowSampling = c.deviceShadows;
        GetGraphicsCaps().nativeDepthSampling = c.depthSampling;
        // The engine's own check follows the caps alone, so in the row with the switch off a 0
        // from the binding can only come from the settings byte.
        ASSERT_EQ(DeviceSupportsShadows(), c.deviceShadows);
        EXPECT_EQ(SystemInfoGetSupportsShadows(), c.shadows) << int(c.shadowSwitch) << c.deviceShadows;
        EXPECT_EQ(SystemInfoGetSupportsRawShadowDepthSampling(), c.rawDepth)
            << int(c.shadowSwitch) << c.deviceShadows << c.depthSampling;
    }

    features.SetSwitchByte(kSwitchDevelopmentBuild, 0);
    EXPECT_EQ(DebugGetIsDevelopmentBuild(), 0);
    features.SetSwitchByte(kSwitchDevelopmentBuild, 1);
    EXPECT_EQ(DebugGetIsDevelopmentBuild(), 1);
    SetManager(kFeatureSettingsSlot, nullptr);
    EXPECT_EQ(DebugGetIsDevelopmentBuild(), 0) << "no settings, no development build";
}

// The hook below is a lambda without captures and cannot reach a local of the test, so the shader
// is kept at namespace scope. TearDown clears the hook.
Shader* s_MotionShader = nullptr;

TEST_F(SystemLogBindingsTest, MotionVectorsNeedTheirShaderOnTheDeviceAndTheTextureFormat)
{
    // The format flag is switched on first, so the 0 that follows is due to the absent shader and
    // not to the format.
    GetGraphicsCaps().renderTextureFormatSupported[kMotionTextureFormat] = true;
    EXPECT_EQ(SystemInfoGetSupportsMotionVectors(), 0) << "no built-in shaders";
    s_MotionShader = BuildShader("Hidden/Motion", {{"Grab"}});
    ASSERT_TRUE(s_MotionShader->IsSupported());
    GetRenderLoopCameraHooks().builtinShader = [](int32_t kind)
    { return kind == kBuiltinShaderMotionVectors ? s_MotionShader : nullptr; };
    EXPECT_EQ(SystemInfoGetSupportsMotionVectors(), 1);
    GetGraphicsCaps().renderTextureFormatSupported[kMotionTextureFormat] = false;
    EXPECT_EQ(SystemInfoGetSupportsMotionVectors(), 0) << "the motion texture cannot be rendered";
}

TEST_F(SystemLogBindingsTest, AFinaliseOffTheMainThreadLeavesTheHolderToTheMainThread)
{
    JobSystem& jobs = *GetJobSystem();
    // Callbacks queued earlier are run off now, so that the later runs handle just what this test
    // posts.
    jobs.RunMainThreadCallbacks();
    ScriptObject* instance = nullptr;
    ScriptComponent* holder = MakeHolder(instance);
    // The id is taken while the holder is alive, because after the callbacks the pointer is dead
    // and only a lookup by id is valid.
    const InstanceId id = holder->GetInstanceId();

    FinalizeOnAnotherThread(holder);
    EXPECT_EQ(FindLiveObject(id), holder) << "nothing is deleted on the finaliser thread";
    // Both directions of the link, native to managed and managed to native, must still hold while
    // the request is queued.
    EXPECT_EQ(holder->GetScriptObject(), instance);
    EXPECT_EQ(Native<ScriptComponent>(instance), holder);
    LogCapture log;
    jobs.RunMainThreadCallbacks();
    EXPECT_EQ(FindLiveObject(id), nullptr);
    EXPECT_EQ(Native<ScriptComponent>(instance), nullptr);
    EXPECT_TRUE(log.Records().empty()) << "a holder without an owner goes quietly";

    // Destroyed by the engine before the main thread gets to it: nothing is left to do.
    holder = MakeHolder(instance);
    FinalizeOnAnotherThread(holder);
    // The callback is still queued when the holder is destroyed, so it has to find out for itself
    // that the object is gone. Dereferencing the old pointer would be a use after free.
    DestroySceneObject(holder);
    jobs.RunMainThreadCallbacks();

    // Null and an unbound holder post nothing.
    const uint32_t pending = jobs.GetPendingCallbackCount();
    DataObjectFinalize(nullptr);
    EXPECT_EQ(jobs.GetPendingCallbackCount(), pending);
}

TEST_F(SystemLogBindingsTest, AKeptHolderOnlyLosesItsInstanceAndAnOwnedOneIsDestroyedWithAnError)
{
    JobSystem& jobs = *GetJobSystem();
    ScriptObject* instance = nullptr;
    ScriptComponent* kept = MakeHolder(instance);
    // A persistent holder outlives its managed instance: the callback cuts the link on both sides
    // but does not delete the object, so the test destroys it.
    kept->SetPersistent(true);
    FinalizeOnAnotherThread(kept);
    jobs.RunMainThreadCallbacks();
    EXPECT_EQ(FindLiveObject(kept->GetInstanceId()), kept);
    EXPECT_EQ(kept->GetScriptObject(), nullptr);
    EXPECT_EQ(Native<ScriptComponent>(instance), nullptr);
    DestroySceneObject(kept);

    auto* entity = static_cast<Entity*>(CreateObjectOfType(Entity::GetClassTypeInfo(), 0, MemoryCategory::Default, 0));
    ScriptComponent* owned = MakeHolder(instance);
    entity->AddComponent(owned);
    const InstanceId id = owned->GetInstanceId();
    FinalizeOnAnotherThread(owned);
    // The capture can start after the finalise call because the error is written when the callback
    // runs on the main thread. It carries the holder's id, read beforehand since the holder is
    // destroyed in the same step.
    LogCapture log;
    jobs.RunMainThreadCallbacks();
    ASSERT_EQ(log.Records().size(), 1u);
    EXPECT_EQ(log.Records()[0].mode, kScriptDataErrorMode);
    EXPECT_EQ(log.Records()[0].instanceId, id);
    EXPECT_EQ(FindLiveObject(id), nullptr);
    EXPECT_EQ(entity->GetComponentCount(), 0u) << "the holder left its entity";
    DestroySceneObject(entity);
}

} // namespace

namespace
{

// A GUI module that keeps what its console operations are asked.
class ConsoleGuiModule : public ImmediateGuiModuleInterface
{
public:
    uintptr_t ClearDeveloperConsole() override
    {
        // Counting the calls, instead of setting a flag, lets the test show that later calls did
        // not reach the module.
        ++clears;
        return reinterpret_cast<uintptr_t>(this);
    }
    void SetDeveloperConsoleVisible(bool value) override { visible = value; }
    bool IsDeveloperConsoleVisible() override { return visible; }
    bool visible = false;
    int clears = 0;
};

TEST_F(SystemLogBindingsTest, TheConsoleRowsReachTheGuiModuleAndTheEmptyOnesDoNothing)
{
    // The name list ends with a null entry, and the loop also stops at the first match. Names and
    // functions share one index.
    auto find = [](const char* name) {
        const void* function = nullptr;
        for (uint32_t i = 0; kDebugBindings.names[i] && !function; ++i)
            if (std::string(kDebugBindings.names[i]) == name)
                function = kDebugBindings.functions[i];
        EXPECT_NE(function, nullptr) << name;
        return function;
    };
    const char* names[] = {"GannetCore.Debug::get_developerConsoleVisible",
                           "GannetCore.Debug::set_developerConsoleVisible", "GannetCore.Debug::ClearDeveloperConsole",
                           "GannetCore.Debug::DrawLine_ByRef", "GannetCore.Debug::Break"};
    for (const char* name : names)
        ASSERT_NE(find(name), nullptr) << name;
    // The casts are not checked against the bindings, so each signature has to match by hand.
    // Managed booleans cross as one byte.
    auto get = ScriptTestRuntime::AsFunction<uint8_t (*)()>(find(names[0]));
    auto set = ScriptTestRuntime::AsFunction<void (*)(uint8_t)>(find(names[1]));
    auto clear = ScriptTestRuntime::AsFunction<void (*)()>(find(names[2]));
    auto drawLine = ScriptTestRuntime::AsFunction<void (*)(const Vector3*, const Vector3*, const Color*)>(
        find(names[3]));
    auto pause = ScriptTestRuntime::AsFunction<void (*)()>(find(names[4]));

    ImmediateGuiModuleInterface* previous = GetImmediateGuiModule();
    ConsoleGuiModule gui;
    SetImmediateGuiModule(&gui);
    set(3);
    // Any non-zero byte counts as true: 3 went in, and the getter answers exactly 1.
    EXPECT_TRUE(gui.visible);
    EXPECT_EQ(get(), 1);
    set(0);
    EXPECT_EQ(get(), 0);
    clear();
    EXPECT_EQ(gui.clears, 1);
    const Vector3 from(0, 0, 0), to(1, 2, 3);
    const Color colour(1, 0, 0, 1);
    drawLine(&from, &to, &colour);
    // Null pointers are accepted since the row does nothing with its arguments. The checks after
    // pause show that neither row touched the module.
    drawLine(nullptr, nullptr, nullptr);
    pause();
    EXPECT_FALSE(gui.visible);
    EXPECT_EQ(gui.clears, 1);

    // Without the module: never shown, and nothing to reach.
    SetImmediateGuiModule(nullptr);
    set(1);
    clear();
    EXPECT_EQ(get(), 0);
    // The module object still exists but is no longer installed, so set(1) and clear() must leave
    // its fields as they were.
    EXPECT_FALSE(gui.visible);
    EXPECT_EQ(gui.clears, 1);
    // gui is a local, so the global pointer must be off it before the test returns.
    SetImmediateGuiModule(previous);
}

} // namespace

namespace
{

TEST_F(SystemLogBindingsTest, TheSmallFamilysFlagReaderAnswersTheReceiversPersistentFlag)
{
    ASSERT_STREQ(kObjectFlagBindings.names[0], "GannetCore.ScriptData::get_isPersistent");
    // A null second name ends the table, so the flag reader is its one row.
    EXPECT_EQ(kObjectFlagBindings.names[1], nullptr);
    auto isPersistent = ScriptTestRuntime::AsFunction<uint8_t (*)(ScriptObject*)>(kObjectFlagBindings.functions[0]);
    ScriptObject* instance = nullptr;
    ScriptComponent* holder = MakeHolder(instance);
    EXPECT_EQ(isPersistent(instance), 0);
    holder->SetPersistent(true);
    EXPECT_EQ(isPersistent(instance), 1);
    holder->SetPersistent(false);
    // CallAsManaged hands back the raised exception object, whose class is compared. A null
    // receiver must raise and not read as 0.
    EXPECT_EQ(runtime.ClassNameOf(runtime.CallAsManaged([&] { isPersistent(nullptr); })),
              "System.NullReferenceException");
    DestroySceneObject(holder);
}

} // namespace
