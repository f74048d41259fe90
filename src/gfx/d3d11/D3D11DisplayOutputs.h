#pragma once

class D3D11GraphicsDevice;

// The extra display outputs of the device (windows on further monitors), by
// the display configuration's list; none until displays are activated.
void ResizeD3D11DisplayOutputs(D3D11GraphicsDevice& device);
void DestroyD3D11DisplayOutputs(D3D11GraphicsDevice& device);
