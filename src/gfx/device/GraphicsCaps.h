#pragma once

#include <cstdint>

// The few device capabilities that the device base reads. The back end that
// is created fills them in.
struct GraphicsCaps
{
    // Depth runs 1..0 instead of 0..1.
    bool reversedDepth = false;
    // The back end takes projections in the incoming clip-space convention as
    // they are (the conversion to 0..1 depth is skipped).
    bool keepsClipSpaceConvention = false;
    // Packed colours have red and blue exchanged.
    bool swapsRedBlue = false;
    int32_t maxRenderTargetSize = 16384;
};

GraphicsCaps& GetGraphicsCaps();
