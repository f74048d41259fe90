/*
 * Lets scripts read and change the state of the loaded VR device. Functions that need the device
 * look it up afresh through LoadedDevice, so nothing is cached between calls and a device change
 * shows in the next one. Supported devices and load requests go to the settings object instead, as
 * they make sense without a device. The table below lists the settings and tracking functions;
 * those for presence, refresh rate, model, timing value and native pointer are defined here but
 * listed in src/bindings/VrDeviceBindings.cpp.
 */
#include "bindings/VrBindings.h"

#include "core/containers/StringArray.h"
#include "vr/TrackedNodes.h"
#include "vr/VrDevice.h"
#include "vr/VrSettings.h"

namespace
{

// Null means either that there is no settings object or that it has no device; callers treat both
// alike.
VrDevice* LoadedDevice()
{
    const VrSettings* settings = GetVrSettings();
    return settings ? settings->GetDevice() : nullptr;
}

} // namespace

uint8_t VrGetEnabled()
{
    const VrDevice* device = LoadedDevice();
    return ScriptBoolResult(device && device->IsEnabled());
}

void VrSetEnabled(uint8_t enabled)
{
    // The device is only a gate here: the change goes through the settings object, while the other
    // setters call the device itself. A device was reached through the settings, so they are not
    // tested again.
    if (LoadedDevice())
        GetVrSettings()->SetEnabled(ScriptBoolArgument(enabled));
}

uint8_t VrIsDeviceActive()
{
    const VrDevice* device = LoadedDevice();
    // Running is asked separately from enabled and present, so a device can be loaded and still
    // answer false here.
    return ScriptBoolResult(device && device->IsRunning());
}

uint8_t VrGetShowDeviceView()
{
    const VrDevice* device = LoadedDevice();
    return ScriptBoolResult(device && device->GetShowDeviceView());
}

void VrSetShowDeviceView(uint8_t show)
{
    if (VrDevice* device = LoadedDevice())
        device->SetShowDeviceView(ScriptBoolArgument(show));
}

// Bound to scripts as the eye texture resolution scale; the viewport scale further down is a
// separate device value.
float VrGetRenderScale()
{
    const VrDevice* device = LoadedDevice();
    return device ? device->GetRenderScale() : 0.0f;
}

void VrSetRenderScale(float scale)
{
    // The scale is passed on without clamping, so any limit is up to the device.
    if (VrDevice* device = LoadedDevice())
        device->SetRenderScale(scale);
}

int32_t VrGetEyeTextureWidth()
{
    const VrDevice* device = LoadedDevice();
    return device ? device->GetEyeTextureWidth() : 0;
}

int32_t VrGetEyeTextureHeight()
{
    const VrDevice* device = LoadedDevice();
    return device ? device->GetEyeTextureHeight() : 0;
}

float VrGetRenderViewportScale()
{
    const VrDevice* device = LoadedDevice();
    return device ? device->GetViewportScale() : 0.0f;
}

void VrSetRenderViewportScale(float scale)
{
    if (VrDevice* device = LoadedDevice())
        device->SetViewportScale(scale);
}

uint8_t VrIsDevicePresent()
{
    const VrDevice* device = LoadedDevice();
    return ScriptBoolResult(device && device->IsPresent());
}

float VrGetRefreshRate()
{
    const VrDevice* device = LoadedDevice();
    return device ? device->GetRefreshRate() : 0.0f;
}

void VrGetNativePointer(void** out)
{
    if (!out)
        return;
    // The output is written even without a device, so the caller never reads a stale pointer from
    // it.
    const VrDevice* device = LoadedDevice();
    *out = device ? device->GetNativePointer() : nullptr;
}

float VrGetTimingValue()
{
    const VrDevice* device = LoadedDevice();
    // Handed on as the device reports it, with no conversion.
    return device ? device->GetFloat160() : 0.0f;
}

void VrRecenter()
{
    if (VrDevice* device = LoadedDevice())
        device->Recenter();
}

ScriptObject* VrGetLoadedDeviceName()
{
    const VrDevice* device = LoadedDevice();
    return ScriptStringResult(device ? device->GetDeviceName() : String());
}

ScriptObject* VrGetDeviceModel()
{
    const VrDevice* device = LoadedDevice();
    return ScriptStringResult(device ? device->GetModelName() : String());
}

void VrGetNodeLocalPosition(int32_t nodeType, Vector3* out)
{
    if (!out)
        return;
    const VrDevice* device = LoadedDevice();
    // A device may have no tracked nodes, so both levels are tested before falling back to the
    // origin. The node number is first turned into a name, and the lookup goes by that name.
    const TrackedNodes* nodes = device ? device->GetTrackedNodes() : nullptr;
    *out = nodes ? nodes->GetNodeLocalPosition(GetVrNodeName(nodeType), nullptr) : Vector3(0, 0, 0);
}

void VrGetNodeLocalRotation(int32_t nodeType, Quaternion* out)
{
    if (!out)
        return;
    const VrDevice* device = LoadedDevice();
    // Follows the same path as the position. The fallback is identity because an all-zero
    // quaternion describes no rotation.
    const TrackedNodes* nodes = device ? device->GetTrackedNodes() : nullptr;
    *out = nodes ? nodes->GetNodeLocalRotation(GetVrNodeName(nodeType), nullptr) : Quaternion::Identity();
}

ScriptObject* VrGetSupportedDevices()
{
    const VrSettings* settings = GetVrSettings();
    // This is the list of requested devices, so it can hold names while no device is loaded.
    return NewScriptStringArray(settings ? settings->GetRequestedDeviceList() : StringArray());
}

void VrLoadDeviceByName(ScriptObject* names)
{
    VrSettings* settings = GetVrSettings();
    if (!settings)
        return;
    StringArray list;
    // A null array counts as an empty list, and the request is still made with it.
    const uint32_t count = names ? GetScriptArrayLength(names) : 0;
    for (uint32_t i = 0; i < count; ++i)
    {
        ScriptObject* text = GetScriptArrayElementRef(names, i);
        // A null element becomes an empty string instead of being skipped, so the list keeps its
        // length and order: an array of three with a null in the middle still gives three entries.
        list.push_back(text ? ScriptStringToStdString(text) : String());
    }
    // The current device's enabled state travels with the request; without a device it is false.
    const VrDevice* device = settings->GetDevice();
    settings->RequestLoadDevice(list, device && device->IsEnabled());
}

namespace
{

// Only XRSettings and InputTracking names belong here, since the XRDevice names go to another
// module's table.
#define VR_BINDINGS(X)                                                                          \
    X("GannetCore.XR.XRSettings::get_enabled", VrGetEnabled)                                    \
    X("GannetCore.XR.XRSettings::set_enabled", VrSetEnabled)                                    \
    X("GannetCore.XR.XRSettings::get_isDeviceActive", VrIsDeviceActive)                         \
    X("GannetCore.XR.XRSettings::get_showDeviceView", VrGetShowDeviceView)                      \
    X("GannetCore.XR.XRSettings::set_showDeviceView", VrSetShowDeviceView)                      \
    X("GannetCore.XR.XRSettings::get_eyeTextureResolutionScale", VrGetRenderScale)              \
    X("GannetCore.XR.XRSettings::set_eyeTextureResolutionScale", VrSetRenderScale)              \
    X("GannetCore.XR.XRSettings::get_eyeTextureWidth", VrGetEyeTextureWidth)                    \
    X("GannetCore.XR.XRSettings::get_eyeTextureHeight", VrGetEyeTextureHeight)                  \
    X("GannetCore.XR.XRSettings::get_renderViewportScale", VrGetRenderViewportScale)            \
    X("GannetCore.XR.XRSettings::set_renderViewportScale", VrSetRenderViewportScale)            \
    X("GannetCore.XR.XRSettings::get_loadedDeviceName", VrGetLoadedDeviceName)                  \
    X("GannetCore.XR.XRSettings::get_supportedDevices", VrGetSupportedDevices)                  \
    X("GannetCore.XR.XRSettings::LoadDeviceByName", VrLoadDeviceByName)                         \
    X("GannetCore.XR.InputTracking::Recenter", VrRecenter)                                      \
    X("GannetCore.XR.InputTracking::GetLocalPosition_ByRef", VrGetNodeLocalPosition)         \
    X("GannetCore.XR.InputTracking::GetLocalRotation_ByRef", VrGetNodeLocalRotation)

#define VR_NAME(name, function) name,
#define VR_FUNCTION(name, function) ScriptNativeMethod<&function>(),

const char* const kNames[] = {VR_BINDINGS(VR_NAME) nullptr};
// Entry i here serves the name at entry i above, and both arrays end in nullptr.
const void* const kFunctions[] = {VR_BINDINGS(VR_FUNCTION) nullptr};
static_assert(sizeof kNames == sizeof kFunctions, "parallel tables");

} // namespace

const ScriptBindingTable kVrScriptBindings = {kNames, kFunctions};

void InstallVrScriptBindings()
{
    // These are the same arrays that kVrScriptBindings refers to, so both routes offer the same
    // entries.
    SetVrScriptBindingTables(kNames, kFunctions);
}
