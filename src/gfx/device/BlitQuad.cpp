/*
 * Draws a white quad over the unit square in immediate mode, taking its texture coordinates from
 * the corners of a rectangle.
 */
#include "gfx/device/BlitQuad.h"

#include "gfx/device/GraphicsDevice.h"

void DrawBlitQuad(GraphicsDevice& device, const uint32_t* binding, bool flip, const Rect& textureRect)
{
    float bottom = textureRect.y;
    float top = textureRect.y + textureRect.height;
    // Exchanging the coordinates instead of the corners mirrors the image vertically and keeps the
    // winding: with y 0 and height 1, the vertices at y 0 then sample 1.
    if (flip)
    {
        const float swap = bottom;
        bottom = top;
        top = swap;
    }
    const float left = textureRect.x;
    const float right = textureRect.x + textureRect.width;
    device.ImmediateBegin(kPrimitiveQuads, binding);
    device.ImmediateColor(1, 1, 1, 1);
    device.ImmediateTexCoord(left, bottom, 0);
    device.ImmediateVertex(0, 0, kBlitQuadDepth);
    device.ImmediateTexCoord(left, top, 0);
    device.ImmediateVertex(0, 1, kBlitQuadDepth);
    device.ImmediateTexCoord(right, top, 0);
    device.ImmediateVertex(1, 1, kBlitQuadDepth);
    device.ImmediateTexCoord(right, bottom, 0);
    device.ImmediateVertex(1, 0, kBlitQuadDepth);
    device.ImmediateEnd();
}
