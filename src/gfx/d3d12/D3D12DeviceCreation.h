#pragma once

#include <cstdint>

class GraphicsDevice;

// The Direct3D 12 back end's entries in the device creators table (type 18).
// Start-up runs for real over vkd3d; the device object is not part of this
// player yet, so creation then releases everything again and answers null,
// and the device layer falls back.
void InstallD3D12DeviceCreators();
GraphicsDevice* CreateD3D12GraphicsDevice();
