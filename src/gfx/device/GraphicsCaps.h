#pragma once

#include "core/containers/String.h"

#include <cstdint>

// Entries of the per-format support tables.
constexpr int kTextureFormatCount = 62;
constexpr int kRenderTextureFormatCount = 23;

// What the current device can do. The back end that is created fills it in.
// A start-up share of the full record, with its names.
struct GraphicsCaps
{
    GraphicsCaps()
    {
        renderTextureFormatSupported[7] = true;
        renderTextureFormatSupported[9] = true;
    }
    GraphicsCaps(const GraphicsCaps&) = delete;
    GraphicsCaps& operator=(const GraphicsCaps&) = delete;

    // Depth runs 1..0 instead of 0..1.
    bool usesReversedDepth = false;
    // The back end takes projections in the incoming clip-space convention as
    // they are (the conversion to 0..1 depth is skipped).
    bool usesOpenGLConventions = false;
    // Packed colours have red and blue exchanged.
    bool vertexColorsBlueFirst = false;

    String rendererName;
    String vendorName;
    String apiVersionText;
    String apiDescription;
    String driverVersionText;
    int32_t vendorId = 0;
    int32_t deviceId = 0;
    int32_t shaderLevel = 20;
    float videoMemoryMB = 0.0f;
    int32_t maxAnisotropy = 1;
    int32_t maxTextureUnits = 8;
    int32_t maxTextureSize = 256;
    int32_t maxCubemapSize = 64;
    int32_t maxRenderTextureSize = 128;
    bool supportsMultisampling = false;
    bool supportsSeparateAlphaBlend = false;
    bool supportsIndependentBlend = false;
    bool textureFormatSupported[kTextureFormatCount] = {};
    bool renderTextureFormatSupported[kRenderTextureFormatCount] = {};
    int32_t nonPowerOfTwoTextures = 0;
    int32_t nonPowerOfTwoRenderTextures = 0;

    // After a device was created: the derived values, then event list 14.
    void ComputeDerivedFlags();
    // When the device is destroyed: the five texts become empty.
    void ReleaseTexts();
};

GraphicsCaps& GetGraphicsCaps();
