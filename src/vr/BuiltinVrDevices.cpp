/*
 * Describes the player's own VR devices and registers them with the VR plug-in interface. Each
 * description starts zeroed, gets its names, flags and callbacks, and is handed to
 * RegisterVrDevice. Only function pointers are passed on here; the callbacks do their work, such
 * as filling a device table, when they are called later.
 */
#include "vr/BuiltinVrDevices.h"

#include "vr/ClosedRuntimeDevice.h"
#include "vr/OpenVrDevice.h"
#include "vr/VrDeviceRegistry.h"
#include "vr/VrNames.h"
#include "vr/VrPluginInterface.h"

#include <cstring>

namespace
{

void SetText(char (&field)[GANNET_VR_NAME_SIZE], const char* text)
{
    // Copies at most one character less than the field holds and does not write the last byte, so
    // the terminator of a long text relies on the field having been zeroed, as MakeDescriptor
    // does.
    std::strncpy(field, text, GANNET_VR_NAME_SIZE - 1);
}

int32_t AlwaysPresent()
{
    return 1;
}

int32_t InitializeStereoDisplay(GannetVrDeviceTable* table)
{
    table->flag148 = 1;
    table->swapEyeOffsets = 1;
    return 1;
}

int32_t InitializeSplitScreen(GannetVrDeviceTable* table)
{
    // Offers two eye texture layouts, separate and side by side, for the device's table.
    table->supportedEyeTextureLayouts = GANNET_VR_LAYOUT_SEPARATE | GANNET_VR_LAYOUT_SIDE_BY_SIDE;
    table->eyeTextureCount = 1;
    table->noWidthAlignment = 1;
    table->mirrorMode = 3;
    return 1;
}

GannetVrDeviceDescriptor MakeDescriptor(const char* name, const char* secondName)
{
    GannetVrDeviceDescriptor descriptor;
    // Zeroing makes callbacks that a device does not set null and its unset flags 0.
    std::memset(&descriptor, 0, sizeof descriptor);
    SetText(descriptor.name, name);
    SetText(descriptor.secondName, secondName);
    return descriptor;
}

} // namespace

void RegisterBuiltinVrDevices()
{
    GannetVrPluginInterface* vr = FindVrPluginInterface();
    // Without the plug-in interface no device is registered.
    if (!vr)
        return;

    GannetVrDeviceDescriptor closedRuntime = MakeDescriptor(kClosedRuntimeVrDeviceName, "Closed runtime headset");
    SetText(closedRuntime.libraryName, kClosedRuntimeLibraryName);
    SetText(closedRuntime.fourthText, "Closed runtime engine integration");
    closedRuntime.flag260 = 1;
    closedRuntime.noBackBufferAntiAliasing = 1;
    closedRuntime.initialize = &InitializeClosedRuntimeDevice;
    closedRuntime.isPresent = &IsClosedRuntimePresent;
    closedRuntime.preferredAdapter = &GetClosedRuntimePreferredAdapter;
    closedRuntime.audioOutputId = &GetClosedRuntimeAudioOutputId;
    closedRuntime.audioInputId = &GetClosedRuntimeAudioInputId;
    vr->RegisterVrDevice(closedRuntime);

    GannetVrDeviceDescriptor stereo = MakeDescriptor(kStereoDisplayVrDeviceName, "Stereo display");
    stereo.stereoByGraphicsDevice = 1;
    stereo.initialize = &InitializeStereoDisplay;
    stereo.isPresent = &AlwaysPresent;
    vr->RegisterVrDevice(stereo);

    GannetVrDeviceDescriptor split = MakeDescriptor(kSplitScreenVrDeviceName, "Split-screen stereo");
    split.flag260 = 1;
    split.initialize = &InitializeSplitScreen;
    split.isPresent = &AlwaysPresent;
    vr->RegisterVrDevice(split);

    GannetVrDeviceDescriptor openVr = MakeDescriptor(kOpenVrDeviceName, "OpenVR headset");
    SetText(openVr.libraryName, kOpenVrLibraryName);
    openVr.flag260 = 1;
    openVr.noBackBufferAntiAliasing = 1;
    openVr.initialize = &InitializeOpenVrDevice;
    openVr.isPresent = &IsOpenVrPresent;
    openVr.preferredAdapter = &GetOpenVrPreferredAdapter;
    vr->RegisterVrDevice(openVr);

    // The none device has no callbacks or flags, just its name used twice.
    vr->RegisterVrDevice(MakeDescriptor(kNoneVrDeviceName, kNoneVrDeviceName));
}
