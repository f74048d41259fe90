#pragma once

class GraphicsDevice;
struct VulkanContext;

// Makes the device object over a created context (device category,
// alignment 16); null on failure. Filled by the device object's own code;
// until it is there, type 21 answers null and the device layer falls back.
using VulkanDeviceFactory = GraphicsDevice* (*)(VulkanContext& context, bool recordOnJobs);
void SetVulkanDeviceFactory(VulkanDeviceFactory factory);
VulkanDeviceFactory GetVulkanDeviceFactory();
