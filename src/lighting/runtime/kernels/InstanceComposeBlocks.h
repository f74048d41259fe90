#pragma once

#include <cstdint>

// The blocks of an instance update's cube-map and compose stages, and the
// work sizes those stages ask for.

constexpr float kComposeBlockDefaultIntensity = 1.0f;
constexpr float kComposeBlockDefaultFloat = 1.0f;

// What the compose stage of an instance update is given, in field order.
struct LightingComposeBlock
{
    const void* instanceData;
    void* const* referencedObjects;
    const void* furtherList1;
    int32_t faceMode;
    int32_t modeParameter;
    float intensity;
    uint8_t instanceFlag;
    void* faces[6];
    uint32_t composeValue1;
    uint32_t composeValue2;
    float composeFloat[4];
    const void* const* outputs;
    uint32_t outputCount;
    const void* furtherList2;
    const void* furtherList3;
};

// What the cube-map stage is given, in field order.
struct LightingCubemapBlock
{
    const void* cubeTexels;
    int32_t cubeFaceSize;
    uint32_t reserved[2];
    float transform[16];
    int32_t faceSize;
    void* faces[6];
    int32_t faceMode;
    int32_t modeParameter;
    float intensity;
};

// Everything cleared; the intensity and the four-lane float take their defaults.
void InitComposeBlock(LightingComposeBlock& block);
// Everything cleared; the transform is the identity.
void InitCubemapBlock(LightingCubemapBlock& block);
// -1 unless both face sizes are powers of two above 0; otherwise 192 bytes
// per texel of the larger face.
int32_t CubemapWorkSize(const LightingCubemapBlock& block);
// The compose stage's work bytes from the instance data's facts: -1 when
// the data lacks them; otherwise 96 x max(resolution^2 / 4, 1), plus 8 bytes
// per further entry rounded up to 16, plus 16 bytes per item; -1 beyond 32 bits.
int32_t ComposeWorkSize(const void* instanceData);
