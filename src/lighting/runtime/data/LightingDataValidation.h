#pragma once

#include "lighting/runtime/data/LightingDataObjects.h"

#include <cstdint>

// The cube map data: an id and its two blocks, the cube block (type 10) and
// the index block (type 11); either may be absent.
struct CubeMapCore
{
    SystemId id = InvalidSystemId;
    DataBlockRef cubeBlock;
    DataBlockRef indexBlock;
    // Texels along a face edge, as the work-size query reads it.
    int32_t faceSize = 0;
    // 16-byte extra records of the cube map.
    int32_t extraCount = 0;
};

// What the validators read of a probe set instance: the probe set it lights.
struct ProbeSetInstance
{
    const ProbeSetCore* probeSet = nullptr;
    // The probes' first-order coefficients: coefficientCount per colour
    // channel, red, green then blue per probe, as floats or as packed bytes
    // whose constant spans decodeRange. Either store may be null.
    uint8_t coefficientCount = 0;
    const float* shValues = nullptr;
    const uint8_t* packedValues = nullptr;
    float decodeRange = 1.0f;
    // Where the instance is placed: world to volume space, column-major.
    float worldToVolume[16] = {1.0f, 0.0f, 0.0f, 0.0f, 0.0f, 1.0f, 0.0f, 0.0f,
                               0.0f, 0.0f, 1.0f, 0.0f, 0.0f, 0.0f, 0.0f, 1.0f};
    // The volume box in volume space: its centre, the unit axes transposed
    // (row r holds component r of the three axes), half the axis lengths and
    // the typical probe spacing that biases distances to the box.
    float centre[4] = {};
    float axisRows[3][4] = {};
    float halfExtents[3] = {};
    float spacing = 0.0f;
    // kProbeSetInstance* bits.
    uint32_t flags = 0;
};
constexpr uint32_t kProbeSetInstanceUsable = 0x1;
constexpr uint32_t kProbeSetInstanceOctree = 0x2;
constexpr uint32_t kProbeSetInstanceVolumeSpace = 0x4;

// The validators of the lighting runtime's objects. Each runs its checks in a
// fixed order and, at the first that fails, reports one error naming the
// calling operation (a default name when it is null) and returns false. They
// change nothing. Words a check reads beyond a block's byteSize count as not
// matching.
bool ValidatePointerArgument(const void* pointer, const char* argumentName, const char* operation);
bool ValidateSystemInputData(const SystemInputData* object, bool requireExtra, const char* operation);
bool ValidateRadiosityCore(const RadiosityCore* object, const char* operation);
// parts: bit 0 the probe data, bit 3 the solve table, bit 1 the compressed
// data, bit 4 the fifth block, checked in that order; other bits are ignored.
bool ValidateProbeSetCore(const ProbeSetCore* object, uint32_t parts, const char* operation);
bool ValidateCubeMapCore(const CubeMapCore* object, bool requireIndex, const char* operation);
bool ValidateMaterialData(const MaterialData* object, bool requireExtension, const char* operation);
bool ValidateVisibilityData(const void* record, bool requireFormat, const char* operation);
bool ValidateVisibilityBuffer(const void* buffer, const char* operation);
bool ValidateProbeSetInstance(const ProbeSetInstance* object, const char* operation);
bool ValidateTexelSamplingData(const void* record, const char* operation);

// Zero counts as a power of two.
bool IsPowerOfTwo64(uint64_t value);
// The address as a sign-extended 64-bit value; alignment a power of two.
bool IsAligned64(int64_t address, uint64_t alignment);
bool HasCubeMapIndex(const CubeMapCore& cubeMap);

// The probe-set parts a validation asks for.
constexpr uint32_t kProbeSetPartProbeData = 0x01;
constexpr uint32_t kProbeSetPartCompressedData = 0x02;
constexpr uint32_t kProbeSetPartSolveTable = 0x08;
constexpr uint32_t kProbeSetPartFifthBlock = 0x10;
