#pragma once

#include <cstdint>

struct ID3D12Device;
struct ID3D12CommandQueue;
struct ID3D12Resource;
struct D3D12_RESOURCE_DESC;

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

// The interop calls the swap chains use: the Vulkan objects behind a device
// made through vkd3d. False when the library or a call is missing.
struct Vkd3dDeviceHandles
{
    void* instance = nullptr;       // VkInstance
    void* physicalDevice = nullptr; // VkPhysicalDevice
    void* device = nullptr;         // VkDevice
};
bool GetVkd3dDeviceHandles(ID3D12Device* device, Vkd3dDeviceHandles& out);
uint32_t GetVkd3dQueueFamily(ID3D12CommandQueue* queue);
// The queue behind a command queue, held until it is released again: no
// other submission reaches it meanwhile. Null without the library.
void* AcquireVkd3dQueue(ID3D12CommandQueue* queue);
void ReleaseVkd3dQueue(ID3D12CommandQueue* queue);
// A resource over an image of ours (VkImage), which vkd3d leaves to us to
// destroy. In presentState the image is in the presentation layout, and it
// must already be in that layout when the resource is made.
int32_t CreateVkd3dImageResource(ID3D12Device* device, uint64_t image, const D3D12_RESOURCE_DESC& desc,
                                 uint32_t presentState, ID3D12Resource** resource);
