#pragma once

#include <cstdint>

// A 128-bit interface identifier as four unsigned 32-bit words.
struct PluginInterfaceId
{
    uint32_t w0;
    uint32_t w1;
    uint32_t w2;
    uint32_t w3;
};

// Ordered by the 64-bit value (w1, w0) first, then (w3, w2).
struct PluginInterfaceIdLess
{
    bool operator()(const PluginInterfaceId& a, const PluginInterfaceId& b) const;
};

// The table of operations handed to native plug-ins and used by modules to
// publish and find interfaces. What is registered is the address of the slot
// that holds an interface pointer, so a slot can be published before its
// interface exists.
struct PluginInterfaceRegistry
{
    // The registered address, or null for an unknown id.
    void* (*GetInterface)(PluginInterfaceId id);
    // Keeps the first registration of an id and drops later ones.
    void (*RegisterInterface)(PluginInterfaceId id, void* slot);
};

// The process's registry; its map is created on first use, and then publishes
// the core event queue's slot.
PluginInterfaceRegistry* GetPluginInterfaceRegistry();

// Creates the map (false when it cannot be had: the operations then find and
// keep nothing) and registers the core services' interfaces.
bool CreatePluginInterfaceRegistry();
// Forgets every registration and frees the map; at shutdown, after the
// modules and plug-ins that use it are gone.
void DestroyPluginInterfaceRegistry();

// The device type of the last graphics-device initialise event, which
// plug-ins read as the current renderer (0 before the first one).
void SetPluginRendererType(int32_t type);
int32_t GetPluginRendererType();

// The object handed to a plug-in's event-interface export, also published in
// the registry under kPluginEventInterfaceId.
struct PluginEventInterface
{
    int32_t (*GetRenderer)();
};
constexpr PluginInterfaceId kPluginEventInterfaceId{0x7CBA0A9Bu, 0x4E1D4F2Cu, 0xA7E53F61u, 0x1B9C3D08u};
PluginEventInterface* GetPluginEventInterface();
