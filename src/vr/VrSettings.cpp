/*
 * Picks the VR device the player uses and drives it from start-up to quitting. The module
 * callbacks create one settings object, whose constructor hooks free functions into the event
 * lists and the frame step; these reach it through s_Settings and do nothing while that is null. A
 * device is created before the graphics device, then initialized and started after it. Later load
 * requests are only recorded, and Update carries them out. Loading goes through
 * LoadDeviceFromList, which destroys the current device first, so the settings hold at most one.
 */
#include "vr/VrSettings.h"

#include "app/FeatureSettingsManager.h"
#include "app/FrameHooks.h"
#include "app/ModuleCallbacks.h"
#include "core/containers/EventCallbackLists.h"
#include "core/log/LogMessage.h"
#include "core/memory/NewTagged.h"
#include "core/threads/StartupCallbackTable.h"
#include "gfx/device/DeviceTypes.h"
#include "gfx/device/GraphicsDevice.h"
#include "input/InputManager.h"
#include "object/managed/ScriptNativeMethods.h"
#include "platform/common/CommandLine.h"
#include "vr/BuiltinVrDevices.h"
#include "vr/VrDevice.h"
#include "vr/VrDeviceRegistry.h"
#include "vr/TrackedNodes.h"
#include "vr/VrPluginInterface.h"

class WakeBuckets;

namespace
{

VrSettings* s_Settings = nullptr;

// The scripts' VR functions: managed names and their functions, ending with
// a null name. The bindings layer above hands its table in at start-up.
const char* const kNoBindingNames[] = {nullptr};
const void* const kNoBindingFunctions[] = {nullptr};
const char* const* s_BindingNames = kNoBindingNames;
const void* const* s_BindingFunctions = kNoBindingFunctions;

void RegisterVrScriptBindings()
{
    // Only the names list ends the loop, so the functions list must have an entry for every name
    // before the null.
    for (uint32_t i = 0; s_BindingNames[i]; ++i)
        RegisterNativeMethod(s_BindingNames[i], s_BindingFunctions[i]);
}

void CreateVrSettings()
{
    // The constructor stores the new object in s_Settings, so the result is not kept here. If the
    // allocation fails, s_Settings stays null.
    if (!s_Settings)
        NewTaggedWithFlags<VrSettings>(kVrMemoryCategory, kAllocateNullOnFailure);
}

void DestroyVrSettings()
{
    DeleteTagged(s_Settings, kVrMemoryCategory);
}

void FrameStep()
{
    if (s_Settings)
        s_Settings->Update();
}

void OnBeforeGraphicsDevice()
{
    if (s_Settings)
        s_Settings->BeforeGraphicsDevice();
}

void OnAfterGraphicsDevice()
{
    if (s_Settings)
        s_Settings->AfterGraphicsDevice();
}

void OnPausedFrame()
{
    if (s_Settings)
        s_Settings->CheckUserPresence();
}

void OnQuitting()
{
    if (s_Settings && s_Settings->GetDevice())
        s_Settings->GetDevice()->OnQuit();
}

void OnAudioChanged()
{
    if (s_Settings && s_Settings->GetDevice())
        s_Settings->GetDevice()->ApplyAudioDevices();
}

// A scene load starts tracking afresh, unless the load says to keep it.
void OnSceneLoaded(int32_t scene, WakeBuckets* wakeSet, int32_t keepTracking)
{
    (void)scene;
    (void)wakeSet;
    if (keepTracking || !s_Settings || !s_Settings->GetDevice())
        return;
    if (TrackedNodes* nodes = s_Settings->GetDevice()->GetTrackedNodes())
        nodes->Reset();
}

// The program's final clean-up record goes in once, whichever settings
// object is made first; it looks the settings up when it runs.
bool s_CleanupRegistered = false;

// A missing device counts as null too, so a pending load waits until there is a real graphics
// device.
bool GraphicsDeviceIsNull()
{
    const GraphicsDevice* device = GetMainGraphicsDevice();
    return !device || device->GetDeviceType() == kDeviceTypeNull;
}

} // namespace

void SetVrScriptBindingTables(const char* const* names, const void* const* functions)
{
    // Both lists are walked with one index, so a lone list is refused and the empty pair is used.
    // Only the pointers are kept: the arrays must still exist when the registrar runs.
    const bool complete = names && functions;
    s_BindingNames = complete ? names : kNoBindingNames;
    s_BindingFunctions = complete ? functions : kNoBindingFunctions;
}

VrSettings* GetVrSettings()
{
    return s_Settings;
}

void StopVrDeviceAtCleanup(void*)
{
    if (s_Settings && s_Settings->GetDevice())
        s_Settings->GetDevice()->OnQuit();
}

VrSettings::VrSettings() : m_LoadedName(kNoneVrDeviceName)
{
    s_Settings = this;
    SetFrameHook(kVrFrameStepHook, &FrameStep);
    CallbackList* lists = GetEventCallbackLists().lists;
    lists[kVrBeforeGraphicsDeviceList].Register(&OnBeforeGraphicsDevice, nullptr);
    lists[kVrGraphicsReadyList].Register(&OnAfterGraphicsDevice, nullptr);
    // The same handler sits on two lists. When the second event comes and the first requested
    // device is already initialized, it only gets another Start.
    lists[kVrBeforeFirstSceneList].Register(&OnAfterGraphicsDevice, nullptr);
    lists[kVrPausedFrameList].Register(&OnPausedFrame, nullptr);
    lists[kVrQuittingList].Register(&OnQuitting, nullptr);
    lists[kVrAudioChangedList].Register(&OnAudioChanged, nullptr);
    lists[kVrSceneLoadedList].Register(&OnSceneLoaded, nullptr);
    if (!s_CleanupRegistered)
    {
        s_CleanupRegistered = true;
        RegisterStartupCallback(nullptr, &StopVrDeviceAtCleanup, 0, nullptr);
    }
}

VrSettings::~VrSettings()
{
    DestroyDevice();
    CallbackList* lists = GetEventCallbackLists().lists;
    lists[kVrBeforeGraphicsDeviceList].Unregister(&OnBeforeGraphicsDevice);
    lists[kVrGraphicsReadyList].Unregister(&OnAfterGraphicsDevice);
    lists[kVrBeforeFirstSceneList].Unregister(&OnAfterGraphicsDevice);
    lists[kVrPausedFrameList].Unregister(&OnPausedFrame);
    lists[kVrQuittingList].Unregister(&OnQuitting);
    lists[kVrAudioChangedList].Unregister(&OnAudioChanged);
    lists[kVrSceneLoadedList].Unregister(&OnSceneLoaded);
    // The hook is cleared only while it still holds FrameStep, so a function set there by other
    // code stays in place.
    if (GetFrameHook(kVrFrameStepHook) == &FrameStep)
        SetFrameHook(kVrFrameStepHook, nullptr);
    if (s_Settings == this)
        s_Settings = nullptr;
}

StringArray VrSettings::GetRequestedDeviceList() const
{
    StringArray names;
    if (const FeatureSettingsManager* features = GetFeatureSettingsManager())
        names = features->GetVrDevices();
    // Without devices in the feature settings the answer is the none device alone, and the command
    // line is not consulted.
    if (names.empty())
    {
        names.push_back(String(kNoneVrDeviceName));
        return names;
    }
    if (!HasCommandLineOption(kVrDeviceOption))
        return names;
    const String value = GetCommandLineOptionValue(kVrDeviceOption);
    StringArray pieces;
    size_t start = 0;
    // Empty pieces are dropped: "a,,b" gives a and b. After the last piece start becomes size + 1,
    // which ends the loop, also for an empty value.
    while (start <= value.size())
    {
        size_t end = value.find(',', start);
        if (end == String::npos)
            end = value.size();
        if (end > start)
            pieces.push_back(value.substr(start, end - start));
        start = end + 1;
    }
    // Command-line names go in front and keep their order: option "a,b" with settings {c} gives
    // {a, b, c}. Duplicates stay in the list.
    names.insert(names.begin(), pieces.begin(), pieces.end());
    return names;
}

String VrSettings::GetFirstRequestedDevice() const
{
    const StringArray names = GetRequestedDeviceList();
    return names.empty() ? String() : names.front();
}

void VrSettings::DestroyDevice()
{
    if (m_Device)
    {
        VrDevice* device = m_Device;
        // The member is cleared before Shutdown, so anything that asks GetDevice meanwhile gets
        // null. The VR module pointer is reset only after Shutdown but before the deletion, so it
        // never points at freed memory.
        m_Device = nullptr;
        device->Shutdown();
        SetVrModule(nullptr);
        DeleteTagged(device, kVrMemoryCategory);
    }
    m_LoadedName = kNoneVrDeviceName;
    m_Initialized = false;
}

void VrSettings::LoadDeviceFromList(const StringArray& names, bool initialize)
{
    DestroyDevice();
    for (const String& name : names)
    {
        const VrDeviceDescriptor* descriptor = VrDeviceRegistry::Get().Find(name.c_str(), name.size());
        if (!descriptor)
            continue;
        // The none device is a valid choice that ends the search: no device object is made and
        // m_Device stays null, yet the name and the initialized flag are recorded.
        if (VrNamesEqual(descriptor->name, GANNET_VR_NAME_SIZE, kNoneVrDeviceName, GANNET_VR_NAME_SIZE))
        {
            m_PendingLoad = 0;
            m_LoadedName = VrNameText(descriptor->name);
            m_Initialized = initialize;
            return;
        }
        VrDevice* device = NewTaggedWithFlags<VrDevice>(kVrMemoryCategory, kAllocateNullOnFailure, descriptor);
        if (!device)
            continue;
        m_Device = device;
        // The module pointer is set before Initialize, so an eye texture invalidation arriving
        // through the plug-in table during initialization already finds this device.
        SetVrModule(device);
        // The argument is false only for a pending request that did not ask for enabling; at
        // start-up, with nothing pending, it is true. The pending flag must therefore be cleared
        // after this call. A device that fails is destroyed and the next name is tried.
        if (initialize && !device->Initialize(!m_PendingLoad || m_PendingEnable))
        {
            DestroyDevice();
            continue;
        }
        m_LoadedName = VrNameText(descriptor->name);
        m_Initialized = initialize;
        m_PendingLoad = 0;
        if (initialize)
            LogFormat("VR device loaded: %s\n", m_LoadedName.c_str());
        return;
    }
}

void VrSettings::RequestLoadDevice(const StringArray& names, bool enable)
{
    // A second request before the next frame step replaces the first one, names and enable flag
    // alike.
    m_RequestedNames = names;
    m_PendingLoad = 1;
    m_PendingEnable = enable ? 1 : 0;
}

void VrSettings::SetEnabled(bool enabled)
{
    if (m_Device)
        m_Device->SetEnabled(enabled);
}

void VrSettings::BeforeGraphicsDevice()
{
    // The built-in devices must be registered first, since the load looks names up in the
    // registry. Initialization is left for AfterGraphicsDevice.
    RegisterBuiltinVrDevices();
    LoadDeviceFromList(GetRequestedDeviceList(), false);
}

void VrSettings::AfterGraphicsDevice()
{
    const bool current = m_Device && m_Device->GetDeviceName() == GetFirstRequestedDevice() && m_Initialized;
    if (!current)
    {
        // The device created before the graphics device is initialized in place. If that fails,
        // the whole list is tried again from its first name, this time with initialization
        // deciding the winner.
        if (m_Device && !m_Initialized)
        {
            if (m_Device->Initialize(!m_PendingLoad || m_PendingEnable))
            {
                m_Initialized = true;
                m_Device->Start();
                return;
            }
        }
        LoadDeviceFromList(GetRequestedDeviceList(), true);
    }
    if (m_Device)
        m_Device->Start();
}

void VrSettings::CheckUserPresence()
{
    if (!m_Device)
        return;
    // A runtime that wants to quit is passed on as a quit request to the input manager, and user
    // presence is not updated in that call.
    if (m_Device->WantsQuit())
    {
        if (InputManager* input = GetInputManager())
            input->SetQuitRequested(true);
    }
    else
        m_Device->UpdateUserPresence();
}

void VrSettings::Update()
{
    CheckUserPresence();
    if (m_Device)
        m_Device->UpdateRuntimePresence();
    if (m_PendingLoad && !GraphicsDeviceIsNull())
    {
        // The load walks a copy, so a new request made while a device initializes cannot change
        // the list under the loop.
        const StringArray names = m_RequestedNames;
        LoadDeviceFromList(names, true);
    }
    // This comes after the load so that a new device is started in the same frame. The flag stays
    // set until the device reports running, so Start is repeated on each frame until then.
    if (m_PendingEnable && m_Device)
    {
        m_Device->Start();
        if (m_Device->IsRunning())
            m_PendingEnable = 0;
    }
    if (m_Device)
        m_Device->UpdateSplash();
}

void RegisterModule_Vr()
{
    RegisterVrPluginInterface();
    ModuleCallbacks* callbacks = GetModuleCallbacks();
    callbacks->registerBindings.Register(&RegisterVrScriptBindings, nullptr);
    callbacks->createInterfaces.Register(&CreateVrSettings, nullptr);
    callbacks->destroyInterfaces.Register(&DestroyVrSettings, nullptr);
}
