/*
 * Checks how the VR settings pick, load, start and stop a headset device, with a simulated device
 * whose calls are logged. A test creates the settings object itself, then drives it through the
 * start-up event lists, direct load requests or the frame update, and compares the device's state
 * and the log with what it expects. The simulated device is steered through Control(), so its
 * answers have to be set before the step that asks for them. Command line, callbacks and manager
 * slots are shared by the whole process, so what a test puts there is taken out again.
 */
#include "VrTestSupport.h"

#include "app/FrameHooks.h"
#include "app/ModuleCallbacks.h"
#include "core/containers/EventCallbackLists.h"
#include "core/threads/StartupCallbackTable.h"
#include "input/InputManager.h"
#include "platform/common/CommandLine.h"
#include "vr/BuiltinVrDevices.h"
#include "vr/VrSettings.h"

namespace
{

using Names = std::vector<std::string>;

// Turns the engine's strings into standard ones, so that a whole list, order included, is compared
// in one check and printed readably on failure.
Names Texts(const StringArray& names)
{
    Names texts;
    for (const String& name : names)
        texts.push_back(name.c_str());
    return texts;
}

// Leaves the settings unmade, so that a test can prepare the command line or the simulated device
// first and choose the moment of construction.
class VrSettingsTest : public VrTest
{
protected:
    void TearDown() override
    {
        // The settings go before VrTest takes down what they use, and the stored command line is
        // emptied while m_Arguments still exists.
        settings.reset();
        StoreCommandLine(0, nullptr);
        VrTest::TearDown();
    }
    // Puts two leading arguments before the given ones, so {"-vr-devices", "a,,b,"} is stored as
    // four. The strings themselves are not copied here; pass literals.
    void CommandLine(std::vector<const char*> arguments)
    {
        arguments.insert(arguments.begin(), {"", "gannet"});
        // Kept in the member because StoreCommandLine is given a pointer to the array, which a
        // local vector would free on return.
        m_Arguments = arguments;
        StoreCommandLine(int(m_Arguments.size()), m_Arguments.data());
    }
    std::optional<VrSettings> settings;
    std::vector<const char*> m_Arguments;
};

// The same fixture with no device names listed, for the case where nothing is asked for.
class VrSettingsWithoutListTest : public VrSettingsTest
{
protected:
    std::vector<const char*> ListedNames() override { return {}; }
};

} // namespace

TEST_F(VrSettingsWithoutListTest, AnEmptyListChoosesTheNoneDeviceAndMakesNoDevice)
{
    settings.emplace();
    EXPECT_EQ(Texts(settings->GetRequestedDeviceList()), Names{"None"});
    // The two start-up points in the order a program reaches them; neither may make a device from
    // an empty list.
    GetEventCallbackLists().lists[kVrBeforeGraphicsDeviceList].Invoke();
    GetEventCallbackLists().lists[kVrBeforeFirstSceneList].Invoke();
    EXPECT_EQ(settings->GetDevice(), nullptr);
    EXPECT_EQ(GetVrModule(), nullptr);
    EXPECT_EQ(settings->GetLoadedDeviceName(), String("None"));
}

TEST_F(VrSettingsTest, TheOptionsNamesComeFirstWithoutEmptyPieces)
{
    settings.emplace();
    // Given after the settings were made, so the option must be read when the list is asked for,
    // not at construction. "a,,b," splits into "a", "", "b" and ""; the empty pieces drop out and
    // the listed names follow, with "None" last.
    CommandLine({"-vr-devices", "a,,b,"});
    EXPECT_EQ(Texts(settings->GetRequestedDeviceList()),
              (Names{"a", "b", kSimulatedName, "StereoDisplay", "SplitScreen", "None"}));
    EXPECT_EQ(settings->GetFirstRequestedDevice(), String("a"));
}

TEST_F(VrSettingsTest, TheFirstNameThatInitializesWinsAfterTheFailedOneIsGone)
{
    settings.emplace();
    RegisterBuiltinVrDevices();
    // Makes the simulated device's initialization fail, so that loading has to move on.
    Control().initializeResult = 0;
    StringArray names;
    for (const char* name : {"unknown", kSimulatedName, "SplitScreen", "StereoDisplay"})
        names.push_back(String(name));
    // "unknown" yields no device, the simulated one is tried and fails, and SplitScreen succeeds,
    // so StereoDisplay behind it is not chosen. The log shows the failed attempt as its only
    // entry.
    settings->LoadDeviceFromList(names, true);
    EXPECT_EQ(VrCallLog::Take(), Names{"initialize"});
    ASSERT_NE(settings->GetDevice(), nullptr);
    EXPECT_EQ(settings->GetDevice()->GetDeviceName(), String("SplitScreen"));
    EXPECT_EQ(GetVrModule(), settings->GetDevice());
    EXPECT_TRUE(settings->IsInitialized());
}

TEST_F(VrSettingsTest, TheDeviceExistsBeforeTheGraphicsDeviceAndStartsBeforeTheFirstScene)
{
    Control().hasAdapter = 1;
    Control().adapter[0] = 0x1234;
    Control().adapter[1] = 7;
    settings.emplace();
    // Only creates the device: it is neither initialized nor has it logged a call, yet it can
    // already name its adapter.
    GetEventCallbackLists().lists[kVrBeforeGraphicsDeviceList].Invoke();
    VrDevice* vr = settings->GetDevice();
    ASSERT_NE(vr, nullptr);
    EXPECT_FALSE(vr->IsInitialized());
    EXPECT_EQ(VrCallLog::Take(), Names{});
    // What the Direct3D 11 creation asks for.
    uint32_t low = 0;
    int32_t high = 0;
    ASSERT_TRUE(GetVrModule()->GetAdapterLuid(low, high));
    EXPECT_EQ(low, 0x1234u);
    EXPECT_EQ(high, 7);

    GetEventCallbackLists().lists[kVrBeforeFirstSceneList].Invoke();
    // The same object is initialized and started, not a second one made in its place.
    EXPECT_EQ(settings->GetDevice(), vr);
    EXPECT_TRUE(vr->IsInitialized());
    EXPECT_TRUE(vr->IsRunning());
    EXPECT_EQ(VrCallLog::Take(), (Names{"initialize", "render 4 0", "info", "main 9 0"}));

    // A device other than the first requested one is replaced by a new load.
    RegisterBuiltinVrDevices();
    CommandLine({"-vr-devices", "StereoDisplay"});
    GetEventCallbackLists().lists[kVrBeforeFirstSceneList].Invoke();
    ASSERT_NE(settings->GetDevice(), nullptr);
    EXPECT_EQ(settings->GetDevice()->GetDeviceName(), String("StereoDisplay"));
    // Take empties the log, so this holds only what was logged since the check above.
    EXPECT_EQ(VrCallLog::Take(), (Names{"render 5 0", "main 10 0", "render 9 0", "main 14 0"}));
}

TEST_F(VrSettingsTest, LoadRequestsWaitForARealGraphicsDeviceAndKeepTheEnableFlag)
{
    settings.emplace();
    StringArray names{String(kSimulatedName)};
    // The request is only noted; Update acts on it. With graphics type 4 it stays pending, and
    // after the change to 17 the same call loads the device.
    settings->RequestLoadDevice(names, false);
    graphics->SetType(4);
    settings->Update();
    EXPECT_TRUE(settings->IsLoadPending());
    EXPECT_EQ(settings->GetDevice(), nullptr);

    graphics->SetType(17);
    settings->Update();
    EXPECT_FALSE(settings->IsLoadPending());
    ASSERT_NE(settings->GetDevice(), nullptr);
    EXPECT_TRUE(settings->GetDevice()->IsInitialized());
    // The false given with the request survives the wait: the device is initialized but neither
    // enabled nor running.
    EXPECT_FALSE(settings->GetDevice()->IsEnabled());
    EXPECT_FALSE(settings->GetDevice()->IsRunning());

    // Enabled later, it starts with the next frame step.
    settings->RequestLoadDevice(names, true);
    settings->Update();
    EXPECT_TRUE(settings->GetDevice()->IsRunning());
    EXPECT_FALSE(settings->IsEnablePending());
}

TEST_F(VrSettingsTest, ADeviceThatWantsToQuitSetsTheInputManagersQuitFlags)
{
    InputManager::InitType();
    std::optional<InputManager> input;
    input.emplace(MemoryCategory::Default, 0);
    SetManager(kInputManagerSlot, &*input);
    settings.emplace();
    GetEventCallbackLists().lists[kVrBeforeFirstSceneList].Invoke();
    ASSERT_TRUE(settings->GetDevice() && settings->GetDevice()->IsRunning());
    // A first step without the wish to quit shows that an ordinary update leaves the flags alone.
    settings->Update();
    EXPECT_FALSE(input->IsQuitRequested());
    Control().wantsQuit = 1;
    settings->Update();
    EXPECT_TRUE(input->IsQuitRequested());
    EXPECT_TRUE(input->IsQuitting());
    // The settings go first, then the slot is cleared, before the local input manager is destroyed
    // at the end of the scope.
    settings.reset();
    SetManager(kInputManagerSlot, nullptr);
}

TEST_F(VrSettingsTest, TheModuleAddsItsThreeCallbacksAndItsFrameStep)
{
    ModuleCallbacks* callbacks = GetModuleCallbacks();
    // The counts double as indices: with two callbacks present before, the module's own lands at
    // index 2. That is how its entries are found below without knowing their functions.
    const uint32_t bindings = callbacks->registerBindings.GetCount();
    const uint32_t creates = callbacks->createInterfaces.GetCount();
    const uint32_t destroys = callbacks->destroyInterfaces.GetCount();
    RegisterModule_Vr();
    EXPECT_EQ(callbacks->registerBindings.GetCount(), bindings + 1);
    EXPECT_EQ(callbacks->createInterfaces.GetCount(), creates + 1);
    EXPECT_EQ(callbacks->destroyInterfaces.GetCount(), destroys + 1);
    // The create callback makes the settings, which take frame hook 5.
    const CallbackList::Entry& create = callbacks->createInterfaces.GetEntry(creates);
    create.function();
    ASSERT_NE(GetVrSettings(), nullptr);
    EXPECT_NE(GetFrameHook(kVrFrameStepHook), nullptr);
    callbacks->destroyInterfaces.GetEntry(destroys).function();
    EXPECT_EQ(GetVrSettings(), nullptr);
    EXPECT_EQ(GetFrameHook(kVrFrameStepHook), nullptr);
    // Removes the three entries again, so that later tests find the lists as they were.
    callbacks->registerBindings.UnregisterFunction(callbacks->registerBindings.GetEntry(bindings).function, nullptr);
    callbacks->createInterfaces.UnregisterFunction(create.function, nullptr);
    callbacks->destroyInterfaces.UnregisterFunction(callbacks->destroyInterfaces.GetEntry(destroys).function, nullptr);
}

TEST_F(VrSettingsTest, TheProgramsFinalCleanupStopsTheDeviceWhileTheSettingsExist)
{
    auto cleanupRecords = []
    {
        const StartupCallbackTable& table = GetStartupCallbackTable();
        int32_t count = 0;
        // Adds one for each record that has this cleanup function and no init function, so
        // unrelated records do not count.
        for (int32_t i = 0; i < table.GetCount(); ++i)
            count += table.GetRecord(i).cleanup == &StopVrDeviceAtCleanup && !table.GetRecord(i).init;
        return count;
    };
    settings.emplace();
    EXPECT_EQ(cleanupRecords(), 1);
    settings.reset();
    settings.emplace();
    EXPECT_EQ(cleanupRecords(), 1) << "a second settings object adds none";

    GetEventCallbackLists().lists[kVrBeforeFirstSceneList].Invoke();
    ASSERT_TRUE(settings->GetDevice() && settings->GetDevice()->IsRunning());
    StopVrDeviceAtCleanup(nullptr);
    EXPECT_FALSE(settings->GetDevice()->IsRunning());
    settings.reset();
    // With no settings left the cleanup must simply return; there is nothing to check but that it
    // does.
    StopVrDeviceAtCleanup(nullptr);
}
