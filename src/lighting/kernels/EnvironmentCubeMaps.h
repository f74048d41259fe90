#pragma once

#include "lighting/kernels/TexelCodecs.h"

#include <cstdint>
#include <immintrin.h>

// Directions, face coordinates and the environment cube map kernels: the
// environment buffer update and the resampling of six faces to another size.
namespace environment_cube_maps
{
// Luminance weights of the change lane.
constexpr float kChangeLuminance[3] = {0.2126f, 0.7152f, 0.0722f};
// Squared lengths at or below this normalise to the zero vector.
constexpr float kNormaliseEpsilon = 1.0e-12f;
// The 3 x 3 tent of the resampling passes (the nine weights sum to 1).
constexpr float kTentCorner = 1.0f / 16.0f;
constexpr float kTentEdge = 2.0f / 16.0f;
constexpr float kTentCentre = 4.0f / 16.0f;
// Face slots of the resampling work area.
constexpr int32_t kWorkSlots = 12;
// Elapsed time: microseconds, rounded to nearest; beyond the limit it reads -1.
constexpr double kTimeScale = 1.0e6;
constexpr double kTimeRoundingBias = 0.5;
constexpr double kTimeLimit = 2.0e9;
} // namespace environment_cube_maps

// The face of a direction and its coordinates on it, both scaled by faceSize.
void DirectionToFace(__m128 direction, int32_t faceSize, int32_t* outFace, float* outU, float* outV);

// The unit direction through (u, v) of a face; the zero vector for a face
// number outside 0 to 5.
__m128 FaceToDirection(int32_t face, float u, float v);

// (24 faceSize^2 - 6) / 3 + 2: every mip level of the six faces, the root and
// the spare entry. 0 for a face size of 0.
int64_t GetEnvironmentEntryCount(int32_t faceSize);

// Writes new level-0 texels (four floats each, face after face) into an
// environment buffer with their change, then every smaller level and the
// root. Reports and changes nothing when the buffer does not hold exactly the
// entries of faceSize.
bool UpdateEnvironmentBuffer(LightingBuffer* buffer, const float* texels, int32_t faceSize);

struct CubeMapResampleRequest
{
    // Six faces of sourceFaceSize^2 texels of four floats, face after face.
    const float* sourceFaces;
    int32_t sourceFaceSize;
    // Four columns of four floats, applied to the directions of the first pass.
    float transform[16];
    int32_t targetFaceSize;
    void* targetFaces[6];
    uint32_t targetFormat;
    int32_t channelOrder;
    float outputScale;
};

void InitCubeMapResampleRequest(CubeMapResampleRequest* request);

// max(source, target size)^2 x 192 bytes, or -1 unless both sizes are
// positive powers of two.
int64_t GetResampleWorkSize(const CubeMapResampleRequest* request);

// Filters the source faces to the target size one octave per pass, the first
// pass turning the directions by the transform, and encodes the result.
// Argument errors are warnings and write nothing. outTime, when given, gets
// the elapsed microseconds (-1 beyond the limit).
bool ResampleCubeMap(const CubeMapResampleRequest* request, void* work, int32_t* outTime);

struct CubeMapCore;

// What the encoded cube-map outputs are made from and written to.
struct CubeMapOutputRequest
{
    const CubeMapCore* cubeMap;
    uint32_t format;
    int32_t channelOrder;
    float outputScale;
    // Level 0 first, then every mip level down to 1 x 1.
    void* faces[6];
    // Each listed buffer holds one entry per cube-map node.
    const LightingBuffer* const* inputs;
    int32_t inputCount;
    // The texel output kernels: one RGBA8 albedo and one RGBA8 emission texel
    // per texel record of the index block, and the emission's scale.
    const uint8_t* albedo;
    const uint8_t* emission;
    float emissionScale[4];
};

void InitCubeMapOutputRequest(CubeMapOutputRequest* request);

namespace environment_cube_maps
{
// Index block: face size, node count and texel record count words, and where
// the node records start.
constexpr uint32_t kIndexFaceSizeByte = 40;
constexpr uint32_t kIndexNodeCountByte = 48;
constexpr uint32_t kIndexTexelCountByte = 52;
constexpr uint32_t kIndexHeaderBytes = 80;
constexpr uint32_t kIndexNodeRecordBytes = 16;
} // namespace environment_cube_maps

// One report naming `name` and false at the first check that fails: the
// request, its cube map with an index block, the work area, the inputs and
// faces, the input counts, the format and the byte-order flag.
bool ValidateCubeMapOutputRequest(const CubeMapOutputRequest* request, const void* work, const char* name);

// (faceSize / 2)^2 x 96 bytes of float levels; 0 for a face size below 2.
int64_t GetCubeMapMipWorkSize(const CubeMapOutputRequest* request);

// Reads back the level-0 texels the index block lists and writes mip levels 1
// and below of the six faces. Records outside the faces are skipped with one
// warning.
bool BuildEncodedCubeMapMips(const CubeMapOutputRequest* request, void* work);
