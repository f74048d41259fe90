#include "gfx/d3d11/D3D11DisplayOutputs.h"

#include "gfx/d3d11/D3D11GraphicsDevice.h"

void ResizeD3D11DisplayOutputs(D3D11GraphicsDevice& device)
{
    device.SetActiveDisplay(-1);
}

void DestroyD3D11DisplayOutputs(D3D11GraphicsDevice& device)
{
    device.SetActiveDisplay(-1);
}
