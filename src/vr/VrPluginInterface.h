#pragma once

#include "app/PluginInterfaceRegistry.h"
#include "gfx/plugins/GannetVrDevicePlugin.h"

constexpr PluginInterfaceId kVrPluginInterfaceId{GANNET_VR_PLUGIN_INTERFACE_ID_0, GANNET_VR_PLUGIN_INTERFACE_ID_1,
                                                 GANNET_VR_PLUGIN_INTERFACE_ID_2, GANNET_VR_PLUGIN_INTERFACE_ID_3};

// The table native plug-ins (and the built-in devices) register VR devices
// through.
GannetVrPluginInterface* GetVrPluginInterface();
// Publishes the table in the plug-in interface registry; before the graphics
// device is created, so that plug-ins loaded at start-up find it.
void RegisterVrPluginInterface();
// The interface as the registry hands it out; null when it is not registered.
GannetVrPluginInterface* FindVrPluginInterface();
