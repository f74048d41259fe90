#pragma once

#include <cstdint>

class GraphicsDevice;

// The Direct3D 12 back end's entries in the device creators table (type 18).
// Start-up runs for real over vkd3d, in the start probe and in creation; the
// device object is not part of this player yet, so both release everything
// again: the probe says why Direct3D 12 cannot serve (a run that asks for it
// goes on on the null device) and creation answers null, so that the device
// layer falls back.
void InstallD3D12DeviceCreators();
GraphicsDevice* CreateD3D12GraphicsDevice();
