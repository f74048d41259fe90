/*
 * Provides the environment the VR tests run in: a simulated headset plug-in, recording graphics
 * and audio back ends, and a log of the calls the plug-in reports. Tests steer the plug-in through
 * the one Control() block, whose record hook feeds VrCallLog, and read the log back with Take.
 * VrTest::SetUp resets this shared state, installs the managers and gets the plug-in registered;
 * MakeDevice then builds a headset from the registered descriptor. Fixtures with a base of their
 * own hold a VrParts member and call its SetUp and TearDown themselves.
 */
#pragma once

#include "app/FeatureSettingsManager.h"
#include "app/ModuleInterfaces.h"
#include "app/PluginInterfaceRegistry.h"
#include "app/ShellServices.h"
#include "files/FileSystem.h"
#include "files/NativeFileHandler.h"
#include "gfx/device/DeviceDrawRecords.h"
#include "gfx/device/GraphicsCaps.h"
#include "gfx/device/GraphicsDevice.h"
#include "gfx/plugins/NativePlugins.h"
#include "math/Quaternion.h"
#include "math/Vector3.h"
#include "object/ManagerTable.h"
#include "support/RecordingGraphicsDevice.h"
#include "vr/VrDevice.h"
#include "vr/VrDeviceRegistry.h"
#include "vr/VrPluginInterface.h"

#include "library/SimulatedVrControl.h"

#include <gtest/gtest.h>

#include <cstring>
#include <mutex>
#include <new>
#include <optional>
#include <string>
#include <thread>
#include <vector>

// The calls the simulated device reported, in order; the render thread reports too.
struct VrCallLog
{
    // A function-local static lives in one instance across the translation units that include this
    // header, and is ready on first use from whichever thread comes first.
    static std::mutex& Lock()
    {
        static std::mutex lock;
        return lock;
    }
    static std::vector<std::string>& Lines()
    {
        static std::vector<std::string> lines;
        return lines;
    }
    static void Add(const std::string& line)
    {
        std::lock_guard<std::mutex> guard(Lock());
        Lines().push_back(line);
    }
    // Hands over the lines so far and leaves the log empty, so two calls in a row never return the
    // same line twice. The swap happens under the lock because the render thread may be adding.
    static std::vector<std::string> Take()
    {
        std::lock_guard<std::mutex> guard(Lock());
        std::vector<std::string> lines;
        lines.swap(Lines());
        return lines;
    }
};

// One block for the whole process. The plug-in is given its address once, so it is reset in place
// and never replaced.
inline SimulatedVrControl& Control()
{
    static SimulatedVrControl control;
    return control;
}

// An audio module that notes the output and input it is asked for.
class RecordingAudioModule : public AudioModuleInterface
{
public:
    bool SelectOutputDriver(const uint8_t* driverId) override
    {
        // Notes the first byte of the id, or -1 when null is passed, which a test can tell from
        // any byte value.
        outputs.push_back(driverId ? driverId[0] : -1);
        return acceptOutput;
    }
    void SetDefaultRecordDevice(const uint8_t* deviceId) override { inputs.push_back(deviceId ? deviceId[0] : -1); }
    bool IsAudioDisabled() override { return false; }
    std::vector<int> outputs;
    std::vector<int> inputs;
    bool acceptOutput = true;
};

// A recording device that answers an OpenGL type, or the null type when asked.
class TypedRecordingDevice : public RecordingGraphicsDevice
{
public:
    void SetType(int32_t type) { SetDeviceType(type); }
    void CopyTextureElement(const TextureElementCopy& copy) override
    {
        // Noted first and then passed on, so the base recorder still sees the copy as well.
        elementCopies.push_back(copy);
        RecordingGraphicsDevice::CopyTextureElement(copy);
    }
    void CopyTextureRegion(const TextureRegionCopy& copy) override
    {
        regionCopies.push_back(copy);
        RecordingGraphicsDevice::CopyTextureRegion(copy);
    }
    std::vector<TextureElementCopy> elementCopies;
    std::vector<TextureRegionCopy> regionCopies;
};

// Feature settings that list the simulated device and the built-in ones,
// the simulated device loaded from the data folder and registered, and a
// recording graphics device of an OpenGL type.
class VrTest : public ::testing::Test
{
protected:
    static constexpr const char* kSimulatedName = "Simulated";

    void SetUp() override
    {
        // Descriptors and log lines left by an earlier test must be gone before the simulated
        // device registers again below.
        VrDeviceRegistry::Get().Clear();
        VrCallLog::Take();
        // Capabilities under which the eye textures can be made.
        GraphicsCaps& caps = FreshCaps();
        caps.renderTextureFormatSupported[0] = true;
        caps.nonPowerOfTwoRenderTextures = 2;
        caps.supports2DArrayTextures = true;
        caps.maxTextureSize = caps.maxRenderTextureSize = 4096;
        features.emplace(MemoryCategory::Default, 0);
        for (const char* name : ListedNames())
            features->AddVrDevice(name);
        SetManager(kFeatureSettingsSlot, &*features);
        // Needed before the plug-in is loaded or asked to register, so that it finds the default
        // name and table.
        ResetControl();
        graphics.emplace();
        graphics->SetType(17);
        SetMainGraphicsDevice(&*graphics);
        SetAudioModule(&audio);
        RegisterVrPluginInterface();
        LoadSimulatedDevice();
    }
    void TearDown() override
    {
        if (device)
        {
            // Shut down while the graphics device, the audio module and the registry it was made
            // from are still in place; those are taken away below.
            device->Shutdown();
            device.reset();
        }
        SetVrModule(nullptr);
        SetAudioModule(nullptr);
        SetMainGraphicsDevice(nullptr);
        graphics.reset();
        VrDeviceRegistry::Get().Clear();
        SetManager(kFeatureSettingsSlot, nullptr);
        features.reset();
        GetApplicationStateControl() = ApplicationStateControl();
        FreshCaps();
    }
    // Rebuilds the capabilities in place: each field returns to its default while the address
    // stays the same, so references obtained earlier still point at the live object.
    static GraphicsCaps& FreshCaps()
    {
        GraphicsCaps& caps = GetGraphicsCaps();
        caps.~GraphicsCaps();
        new (&caps) GraphicsCaps();
        return caps;
    }
    // Called from SetUp, when a derived fixture's override is already in force, so a fixture can
    // list other devices.
    virtual std::vector<const char*> ListedNames() { return {kSimulatedName, "StereoDisplay", "SplitScreen", "None"}; }

    static void ResetControl()
    {
        SimulatedVrControl& control = Control();
        // The plug-in's registration function is carried over the memset. It marks that the
        // library has been loaded, and later tests have no other way to register the device again.
        void (*registerDevice)() = control.registerDevice;
        std::memset(&control, 0, sizeof control);
        control.registerDevice = registerDevice;
        // Captures nothing, so it converts to the plain function pointer the block holds.
        control.record = [](const char* text) { VrCallLog::Add(text); };
        std::strncpy(control.name, kSimulatedName, sizeof control.name);
        control.initializeResult = 1;
        control.present = 1;
        control.hasRenderEvent = 1;
        control.hasInfo = 1;
        control.table.supportedEyeTextureLayouts = GANNET_VR_LAYOUT_SEPARATE;
        control.table.eyeWidth = 64;
        control.table.eyeHeight = 32;
        control.table.eyeTextureCount = 2;
    }
    // The plug-in's load export runs once per process: later tests ask the
    // plug-in to register its descriptor again.
    static void LoadSimulatedDevice()
    {
        // The registry gets the address of this pointer, not of the block, so the pointer must be
        // static to outlive the call.
        static SimulatedVrControl* s_ControlSlot = &Control();
        const PluginInterfaceId id{SIMULATED_VR_CONTROL_ID_0, SIMULATED_VR_CONTROL_ID_1, SIMULATED_VR_CONTROL_ID_2,
                                   SIMULATED_VR_CONTROL_ID_3};
        GetPluginInterfaceRegistry()->RegisterInterface(id, &s_ControlSlot);
        // Set once the library has been loaded in this process; then a new registration is enough
        // and no file system is needed.
        if (Control().registerDevice)
        {
            Control().registerDevice();
            return;
        }
        // The file system exists just long enough to find the data folder and load the library;
        // both it and the folder override are undone before the result is checked.
        CreateFileSystem();
        String dataFolder;
        GetFileSystem()->GetNativeHandler()->GetDataFolder(dataFolder);
        OverrideDataFolderForTesting(dataFolder);
        void* library = nullptr;
        FindOrLoadPlugin("gannet_simulated_vr", &library);
        OverrideDataFolderForTesting(String());
        DestroyFileSystem();
        ASSERT_NE(library, nullptr);
    }
    // The simulated device made, initialized and installed as the module interface.
    VrDevice& MakeDevice(bool enabled = true)
    {
        const VrDeviceDescriptor* descriptor = VrDeviceRegistry::Get().Find(kSimulatedName);
        EXPECT_NE(descriptor, nullptr);
        device.emplace(descriptor);
        SetVrModule(&*device);
        EXPECT_TRUE(device->Initialize(enabled));
        return *device;
    }

    // Optionals let SetUp and TearDown choose when each part is built and destroyed, instead of
    // leaving it to the fixture's constructor and destructor.
    std::optional<FeatureSettingsManager> features;
    std::optional<TypedRecordingDevice> graphics;
    std::optional<VrDevice> device;
    RecordingAudioModule audio;
};

// The VR environment of the device tests, for fixtures that set up another
// environment beside it (a camera's object system, an OpenGL device).
struct VrParts : VrTest
{
    using VrTest::device;
    using VrTest::graphics;
    using VrTest::MakeDevice;
    using VrTest::SetUp;
    using VrTest::TearDown;
    // The test base class leaves this pure; without a body here the struct couldn't be a plain
    // member of another fixture.
    void TestBody() override {}
};

// A node record as a device reports it.
inline GannetVrNodeRecord MakeVrNodeRecord(const char* name, Vector3 position,
                                           Quaternion rotation = Quaternion::Identity())
{
    GannetVrNodeRecord record;
    // Zeroed first, so fields not filled in below read as zero.
    std::memset(&record, 0, sizeof record);
    std::strncpy(record.name, name, sizeof record.name);
    // The record's rotation is laid out as x, y, z, w; going through arrays keeps that order
    // explicit.
    const float p[3] = {position.x, position.y, position.z};
    const float q[4] = {rotation.x, rotation.y, rotation.z, rotation.w};
    std::memcpy(record.position, p, sizeof p);
    std::memcpy(record.rotation, q, sizeof q);
    return record;
}
