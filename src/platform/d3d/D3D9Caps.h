/*
 * Lays out in plain memory the block that a Direct3D 9 runtime fills when asked for a device's
 * capabilities. The caller passes the address of a record and the runtime writes through it by
 * offset, so the position and width of the members are the contract and their names are local. The
 * fields mix bit masks, numeric limits and version codes, so a test that suits one may not suit
 * its neighbour.
 */
#pragma once

// The Direct3D 9 device capability record on its own, so that the device-wide
// capabilities can keep one without the rest of the interface declarations.

#include <cstdint>

// The device capability record, in the field order that API publishes.
struct D3DCAPS9
{
    uint32_t deviceType;
    uint32_t adapterOrdinal;
    uint32_t caps;
    uint32_t caps2;
    uint32_t caps3;
    uint32_t presentationIntervals;
    uint32_t cursorCaps;
    uint32_t devCaps;
    uint32_t primitiveMiscCaps;
    uint32_t rasterCaps;
    uint32_t zCompareCaps;
    uint32_t sourceBlendCaps;
    uint32_t destinationBlendCaps;
    uint32_t alphaCompareCaps;
    uint32_t shadeCaps;
    uint32_t textureCaps;
    uint32_t textureFilterCaps;
    uint32_t cubeTextureFilterCaps;
    uint32_t volumeTextureFilterCaps;
    uint32_t textureAddressCaps;
    uint32_t volumeTextureAddressCaps;
    uint32_t lineCaps;
    uint32_t maxTextureWidth;
    uint32_t maxTextureHeight;
    uint32_t maxVolumeExtent;
    uint32_t maxTextureRepeat;
    uint32_t maxTextureAspectRatio;
    uint32_t maxAnisotropy;
    float maxVertexW;
    float guardBandLeft;
    float guardBandTop;
    float guardBandRight;
    float guardBandBottom;
    float extentsAdjust;
    uint32_t stencilCaps;
    uint32_t fvfCaps;
    uint32_t textureOpCaps;
    uint32_t maxTextureBlendStages;
    uint32_t maxSimultaneousTextures;
    uint32_t vertexProcessingCaps;
    uint32_t maxActiveLights;
    uint32_t maxUserClipPlanes;
    uint32_t maxVertexBlendMatrices;
    uint32_t maxVertexBlendMatrixIndex;
    float maxPointSize;
    uint32_t maxPrimitiveCount;
    uint32_t maxVertexIndex;
    uint32_t maxStreams;
    uint32_t maxStreamStride;
    // A packed code, not a plain number: shader model 3.0 reads 0xFFFE0300 here, with the major
    // version in the second-lowest byte. The pixel shader code has 0xFFFF on top instead.
    uint32_t vertexShaderVersion;
    uint32_t maxVertexShaderConstants;
    uint32_t pixelShaderVersion;
    float pixelShader1xMaxValue;
    uint32_t devCaps2;
    float maxNPatchTessellationLevel;
    uint32_t reserved5;
    uint32_t masterAdapterOrdinal;
    uint32_t adapterOrdinalInGroup;
    uint32_t numberOfAdaptersInGroup;
    uint32_t declarationTypes;
    uint32_t simultaneousRenderTargets;
    uint32_t stretchRectFilterCaps;
    // Vertex shader 2.0 capabilities.
    uint32_t vs20Caps;
    int32_t vs20DynamicFlowControlDepth;
    int32_t vs20TemporaryCount;
    int32_t vs20StaticFlowControlDepth;
    // Pixel shader 2.0 capabilities.
    uint32_t ps20Caps;
    int32_t ps20DynamicFlowControlDepth;
    int32_t ps20TemporaryCount;
    int32_t ps20StaticFlowControlDepth;
    int32_t ps20InstructionSlots;
    uint32_t vertexTextureFilterCaps;
    uint32_t maxVertexShaderInstructionsExecuted;
    uint32_t maxPixelShaderInstructionsExecuted;
    uint32_t maxVertexShader30InstructionSlots;
    uint32_t maxPixelShader30InstructionSlots;
};
// There are 76 members of four bytes each, and 76 * 4 = 304, with no padding. Adding, dropping or
// widening a field stops the build here, but swapping two fields does not, so order has to be
// checked by hand.
static_assert(sizeof(D3DCAPS9) == 304);
