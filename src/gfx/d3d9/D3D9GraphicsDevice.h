#pragma once

class GraphicsDevice;

// The Direct3D 9 creation entry (device type 1): starts Direct3D 9 and fills
// the capabilities. The device object itself is not built yet, so once the
// start-up has shown what the adapter offers the entry lets go of it again
// and answers null after one log line; the device layer then tries its next
// type. Without the runtime (every Linux machine) the start-up already fails.
GraphicsDevice* CreateD3D9GraphicsDevice();

// Offers type 1 through the device creators table.
void InstallD3D9DeviceCreators();
