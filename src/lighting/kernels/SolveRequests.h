#pragma once

#include "lighting/kernels/TexelCodecs.h"

#include <cstdint>

struct RadiosityCore;
struct ProbeSetCore;
struct CubeMapCore;

// The requests of the solve entry points. The scratch passed with each starts
// with one LightingBuffer pointer per input (the matched inputs), padded to 16
// bytes; the rest is the kernel's work space.
struct RadiositySolveRequest
{
    const RadiosityCore* radiosityCore;
    // One candidate per input of the solve table.
    LightingBuffer* const* inputBuffers;
    // Used for the input whose id is the environment's.
    LightingBuffer* environmentBuffer;
    // Texel format code of the output: 0, 2, 4, 5 or 6.
    uint32_t outputFormat;
    uint32_t byteOrderFlag;
    void* output;
    // Optional; present selects the bounce kernels.
    void* bounceOutput;
    // One per output record of the solve table.
    float* changeAccumulators;
};

struct ProbeSolveRequest
{
    const ProbeSetCore* probeSet;
    LightingBuffer* const* inputBuffers;
    LightingBuffer* environmentBuffer;
    // 12 (first order) or 27 floats per probe; exactly one of the two outputs.
    float* shOutput;
    // 12 bytes per probe, first order only.
    uint8_t* packedOutput;
    // 4 or 9.
    uint32_t coefficientCount;
    // One per probe group, then the stored input hash.
    float* groupAccumulators;
    float outputScale;
    // A group whose relative change is below it is skipped; 0 or less updates all.
    float updateThreshold;
    float changeFloor;
};

struct CubeMapSolveRequest
{
    const CubeMapCore* cubeMap;
    LightingBuffer* const* inputBuffers;
    LightingBuffer* environmentBuffer;
    // Non-zero: inputs gathered by id and count; zero: matched as a solve input list.
    uint32_t gatherByCount;
    uint32_t outputFormat;
    void* faceOutputs[6];
};
