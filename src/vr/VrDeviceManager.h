#pragma once

// The device side of the VR module as the module list sees it: while it
// exists it stops the headset when the program stops, and its end shuts the
// headset down and empties the registry's device descriptors. One per
// program, made by the VR device module's create callback.
class VrDeviceManager
{
public:
    VrDeviceManager();
    ~VrDeviceManager();
    VrDeviceManager(const VrDeviceManager&) = delete;
    VrDeviceManager& operator=(const VrDeviceManager&) = delete;
};

// The manager the VR device module made, or null.
VrDeviceManager* GetVrDeviceManager();

// The VR device module's own script functions: managed names and functions
// ending with a null name, handed in by the bindings; null puts the empty
// table back.
void SetVrDeviceScriptBindingTables(const char* const* names, const void* const* functions);
// Walks that table, one RegisterNativeMethod per entry.
void RegisterVrDeviceBindings();

// The module's create and destroy callbacks: the manager in the VR memory
// category (the pointer stays null when the block cannot be had), then
// destroyed, freed and the pointer cleared.
void CreateVrDeviceManager();
void DestroyVrDeviceManager();
