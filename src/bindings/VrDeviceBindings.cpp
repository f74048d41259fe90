/*
 * Builds the script table for the XRDevice class out of functions defined in
 * src/bindings/VrBindings.cpp and hands it to the VR device module, separately from the settings
 * and tracking table that goes to the VR module.
 */
#include "bindings/VrBindings.h"

#include "vr/VrDeviceManager.h"

namespace vrdevicebindings_detail
{

#define VR_DEVICE_BINDINGS(X)                                         \
    X("GannetCore.XR.XRDevice::get_isPresent", VrIsDevicePresent)     \
    X("GannetCore.XR.XRDevice::get_refreshRate", VrGetRefreshRate)    \
    X("GannetCore.XR.XRDevice::GetNativePtr", VrGetNativePointer)     \
    X("GannetCore.XR.XRDevice::get_timingValue", VrGetTimingValue)    \
    X("GannetCore.XR.XRDevice::get_model", VrGetDeviceModel)

#define VR_DEVICE_NAME(name, function) name,
#define VR_DEVICE_FUNCTION(name, function) ScriptNativeMethod<&function>(),

// Both arrays expand from the list above, so equal positions describe the same binding, and a null
// entry closes each.
const char* const kDeviceNames[] = {VR_DEVICE_BINDINGS(VR_DEVICE_NAME) nullptr};
const void* const kDeviceFunctions[] = {VR_DEVICE_BINDINGS(VR_DEVICE_FUNCTION) nullptr};
static_assert(sizeof kDeviceNames == sizeof kDeviceFunctions, "parallel tables");

} // namespace vrdevicebindings_detail

const ScriptBindingTable kVrDeviceScriptBindings = {vrdevicebindings_detail::kDeviceNames,
                                                    vrdevicebindings_detail::kDeviceFunctions};

void InstallVrDeviceScriptBindings()
{
    SetVrDeviceScriptBindingTables(vrdevicebindings_detail::kDeviceNames, vrdevicebindings_detail::kDeviceFunctions);
}
