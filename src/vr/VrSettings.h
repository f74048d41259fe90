#pragma once

#include "core/containers/String.h"
#include "core/containers/StringArray.h"

#include <cstdint>

class VrDevice;

// The command-line option naming VR devices to try first, comma-separated.
constexpr const char* kVrDeviceOption = "vr-devices";
// Event lists the module listens to.
constexpr int kVrSceneLoadedList = 5;
constexpr int kVrBeforeGraphicsDeviceList = 11;
constexpr int kVrAudioChangedList = 22;
constexpr int kVrPausedFrameList = 25;
constexpr int kVrQuittingList = 26;
constexpr int kVrGraphicsReadyList = 27;
constexpr int kVrBeforeFirstSceneList = 32;
// The frame hook of the module's frame step.
constexpr int kVrFrameStepHook = 5;

// The VR module: which device the player uses, from the command line's names
// and then the feature settings', created before the graphics device,
// initialized and started before the first scene, driven every frame. One per
// program, made by the module's create callback.
class VrSettings
{
public:
    VrSettings();
    ~VrSettings();
    VrSettings(const VrSettings&) = delete;
    VrSettings& operator=(const VrSettings&) = delete;

    StringArray GetRequestedDeviceList() const;
    String GetFirstRequestedDevice() const;
    // Destroys the loaded device and tries the names in order; the first
    // registered one that initializes (or any, without initialize) wins.
    void LoadDeviceFromList(const StringArray& names, bool initialize);
    // Carried out by the next frame step.
    void RequestLoadDevice(const StringArray& names, bool enable);
    void SetEnabled(bool enabled);

    void BeforeGraphicsDevice();
    void AfterGraphicsDevice();
    // The frame step.
    void Update();
    // Quit request or user presence, as the frame step does first.
    void CheckUserPresence();
    void DestroyDevice();

    VrDevice* GetDevice() const { return m_Device; }
    const String& GetLoadedDeviceName() const { return m_LoadedName; }
    bool IsInitialized() const { return m_Initialized; }
    bool IsLoadPending() const { return m_PendingLoad != 0; }
    bool IsEnablePending() const { return m_PendingEnable != 0; }

private:
    uint8_t m_PendingLoad = 0;
    uint8_t m_PendingEnable = 0;
    StringArray m_RequestedNames;
    String m_LoadedName;
    bool m_Initialized = false;
    VrDevice* m_Device = nullptr;
};

// The module's settings while it exists.
VrSettings* GetVrSettings();

// The clean-up the settings add to the start-up table (once per process), run
// with the program's other final clean-ups: while the settings exist, the
// loaded device is stopped as on quitting.
void StopVrDeviceAtCleanup(void* unused);

// The managed names and functions the module's bindings registrar registers,
// each list ending with a null entry; null for either puts the empty table back.
void SetVrScriptBindingTables(const char* const* names, const void* const* functions);

// The module initialiser: adds the bindings registrar and the create and
// destroy callbacks to the module lists.
void RegisterModule_Vr();
