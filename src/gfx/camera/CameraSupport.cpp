/*
 * Readies multi-sampled surfaces for reading by handing them to the calling thread's device, taken
 * from a render texture or from the back buffer.
 */
#include "gfx/camera/CameraSupport.h"

#include "gfx/device/DeviceTypes.h"
#include "gfx/device/GraphicsDevice.h"
#include "gfx/rendertextures/RenderTexture.h"

// Surfaces and their operations go through the calling thread's device, whose
// surface records they are.
void PrepareMultisampledSurfacePair(RenderSurface* color, RenderSurface* depth)
{
    GraphicsDevice* device = GetGraphicsDevice();
    // The colour surface alone decides: with one sample there, the depth surface is left alone
    // too.
    if (!device || !color || color->samples <= 1)
        return;
    device->SurfaceOperationA(color, kPrepareMultisampledOperation, 0);
    if (depth)
        device->SurfaceOperationA(depth, kPrepareMultisampledOperation, 0);
}

void PrepareMultisampledSurfaces(RenderTexture* texture)
{
    // Both stay null without a texture or device, and the pair function then does nothing.
    RenderSurface* color = nullptr;
    RenderSurface* depth = nullptr;
    if (texture)
    {
        color = texture->GetColorSurface();
        depth = texture->GetDepthSurface();
    }
    else if (GraphicsDevice* device = GetGraphicsDevice())
    {
        device->GetBackBufferColorSurface(color);
        device->GetBackBufferDepthSurface(depth);
    }
    PrepareMultisampledSurfacePair(color, depth);
}
