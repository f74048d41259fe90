#pragma once

#include "app/PluginInterfaceRegistry.h"

// The graphics services that native plug-ins find in the interface registry.

// A device-event callback gets the event kind.
using PluginGraphicsEventFunction = void (*)(int eventKind);

struct PluginGraphicsInterface
{
    // The device type of the last initialise event.
    int32_t (*GetRenderer)();
    // Add to and remove from the device-event list, without user data.
    void (*RegisterDeviceEventCallback)(PluginGraphicsEventFunction function);
    void (*UnregisterDeviceEventCallback)(PluginGraphicsEventFunction function);
};
constexpr PluginInterfaceId kPluginGraphicsInterfaceId{0xA4DDB544u, 0x7CBA0A9Cu, 0x6EB17B11u, 0x8C5AD492u};

// The Direct3D 11 back end fills both operations when the player has it; until
// then, and while another device runs, they answer null.
struct PluginD3D11Interface
{
    void* (*GetDevice)();
    void* (*TextureFromRenderBuffer)(void* renderBuffer);
};
constexpr PluginInterfaceId kPluginD3D11InterfaceId{0x7A87D748u, 0xAAB37EF8u, 0x07EFB177u, 0xBF76967Fu};

constexpr int kDeviceEventCallbackList = 50;

PluginGraphicsInterface* GetPluginGraphicsInterface();
PluginD3D11Interface* GetPluginD3D11Interface();
// Publishes both in the process's registry; a start-up routine does it once.
void RegisterGraphicsPluginInterfaces();
