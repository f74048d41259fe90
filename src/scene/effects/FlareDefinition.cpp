/*
 * Sets up the default look of a flare and turns an image number into a texture rectangle.
 * GetImageRect is static and reads no member, so its caller supplies the layout and the half
 * texel.
 */
#include "scene/effects/FlareDefinition.h"

GANNET_DEFINE_TRANSFER_ENTRIES(FlareDefinition)

void FlareDefinition::Reset()
{
    Super::Reset();
    FlareElement element;
    element.imageNumber = 0;
    element.linePosition = 0.0f;
    element.squareSize = 0.5f;
    element.tint = Color(1.0f, 1.0f, 1.0f, 0.0f);
    element.useSourceColor = true;
    element.alignToLine = false;
    element.scaleWithBrightness = true;
    element.fadeWithBrightness = true;
    // Replaces the whole list, so a repeated reset still leaves one element.
    elementList.assign(1, element);
    imageSheet = 0;
    sheetLayout = 0;
    fogAttenuates = true;
}

FlareImageRect FlareDefinition::GetImageRect(uint32_t imageNumber, int32_t sheetLayout, Vector2 halfTexel)
{
    FlareImageRect rect;
    const uint32_t k = imageNumber;
    if (sheetLayout >= 2)
    {
        // Images run row by row: layout 4 gives n = 3, so image 5 is column 2, row 1, from (2/3,
        // 1/3) to (1, 2/3) before the inset.
        const uint32_t n = uint32_t(sheetLayout) - 1;
        const float cell = 1.0f / float(n);
        const float c = float(k % n);
        const float r = float(k / n);
        rect.min = Vector2(c * cell, r * cell);
        rect.max = Vector2((c + 1.0f) * cell, (r + 1.0f) * cell);
    }
    else if (k == 0)
    {
        rect.min = Vector2(0.0f, 0.0f);
        rect.max = Vector2(1.0f, 0.5f);
    }
    else if (sheetLayout == 1)
    {
        if (k < 3)
        {
            const float top = k == 1 ? 0.5f : 0.75f;
            rect.min = Vector2(0.0f, top);
            rect.max = Vector2(0.5f, top + 0.25f);
        }
        else
        {
            // Image 6 gives j = 3, column 1, row 1: (0.75, 0.625) to (1, 0.75).
            const uint32_t j = k - 3;
            const float c = float(j % 2);
            const float r = float(j / 2);
            rect.min = Vector2(0.5f + 0.25f * c, 0.5f + 0.125f * r);
            rect.max = Vector2(0.5f + 0.25f * (c + 1.0f), 0.5f + 0.125f * (r + 1.0f));
        }
    }
    else
    {
        // Layout 0, and any negative layout a damaged file holds.
        const uint32_t j = k - 1;
        // Image 4 gives j = 3: (0.5, 0.75) to (1, 1).
        const float c = float(j % 2);
        const float r = float(j / 2);
        rect.min = Vector2(0.5f * c, 0.5f + 0.25f * r);
        rect.max = Vector2(0.5f * (c + 1.0f), 0.5f + 0.25f * (r + 1.0f));
    }
    // The inset keeps bilinear filtering from blending in texels of the neighbouring image.
    rect.min += halfTexel;
    rect.max -= halfTexel;
    return rect;
}
