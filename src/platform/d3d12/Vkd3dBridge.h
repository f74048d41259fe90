#pragma once

// vkd3d's own entry points (instance and device creation), which need the
// system's Vulkan header: only Vkd3dBridge.cpp includes it, so the rest of
// this folder can use our Vulkan declarations. Handles pass as void*.

struct Vkd3dInstanceRef
{
    void* library = nullptr;    // libvkd3d, opened for this instance
    void* instance = nullptr;   // struct vkd3d_instance*
    void* vkInstance = nullptr; // its VkInstance
};

// Creates a vkd3d instance whose Vulkan entry points come from
// getInstanceProcAddr (our loader's) and whose fence events are ours.
// False (nothing kept) when libvkd3d or the instance cannot be had.
bool CreateVkd3dInstance(void* getInstanceProcAddr, Vkd3dInstanceRef& out);
// Drops the instance reference and the library; the reference is cleared.
void ReleaseVkd3dInstance(Vkd3dInstanceRef& ref);
