#pragma once

#include <cstdint>

class GraphicsDevice;

// The Direct3D 12 back end's entries in the device creators table (type 18):
// the start probe starts Direct3D 12 over vkd3d and lets it go again, and
// creation builds the device (null when it cannot, so that the device layer
// falls back).
void InstallD3D12DeviceCreators();
GraphicsDevice* CreateD3D12GraphicsDevice();
