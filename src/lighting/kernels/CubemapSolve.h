#pragma once

#include "lighting/kernels/CubemapGather.h"
#include "lighting/kernels/KernelConstants.h"
#include "lighting/kernels/TexelCodecs.h"

#include <cstdint>
#include <immintrin.h>

// One source's lighting texture, owned by the runtime.
struct CubemapSourceTexture
{
    int32_t width;
    int32_t height;
    // Bytes from one row to the next.
    int32_t rowPitch;
    const void* texels;
    // OutputTexelEncoding: selects the kernel kind.
    uint32_t encoding;
    int32_t channelOrder;
    // The output's range for encodings 2 and 6, 1.0 otherwise; the byte kernels
    // multiply by its reciprocal.
    float decodeRange;
};

// A probe-volume cell: its red, green and blue first-order coefficient vectors
// (L0, then the three L1 terms).
struct ProbeVolumeCell
{
    const float* coefficients[3];
};

// A 3-D grid of probe cells and the transform from world space into the
// grid's unit cube, stored as four column vectors.
struct CubemapSourceVolume
{
    const ProbeVolumeCell* cells;
    int32_t sizeX;
    int32_t sizeY;
    int32_t sizeZ;
    alignas(16) float transform[16];
};

// A source's values shown through its surfaces that are not opaque: sixteen
// header words (word 5 the LayerTexelFormat), then the texels.
struct CubemapTransparencyBuffer
{
    uint32_t header[16];

    uint32_t Format() const { return header[5]; }
    const uint8_t* Texels() const { return reinterpret_cast<const uint8_t*>(this) + sizeof(header); }
};
static_assert(sizeof(CubemapTransparencyBuffer) == 64);

// One solve's request; the solve only reads it.
struct CubemapSolveContext
{
    const CubemapDataObject* cubemap;
    // One per source; a null entry means the source has no texture.
    const CubemapSourceTexture* const* sourceTextures;
    // One per source, consulted when the texture entry is null; a null array
    // means no source has a volume.
    const CubemapSourceVolume* const* sourceVolumes;
    uint32_t encoding;
    int32_t channelOrder;
    float outputScale;
    bool mipFlag;
    // Level 0 (n x n texels), then the mip chain when mipFlag is set.
    uint8_t* faces[6];
    // Four bytes per cube texel, indexed column + n * stacked row; may be null.
    const uint8_t* albedo;
    const uint8_t* emission;
    alignas(16) float emissionIntensity[4];
    const LightingBuffer* const* layers;
    uint32_t layerCount;
    // One per source, or null; a null entry means the source has none.
    const CubemapTransparencyBuffer* const* transparencyBuffers;
    // One byte per texel record, or null.
    const uint8_t* transparencyBytes;
};

// A source of the solve data: 16 bytes per solved cube texel.
struct CubemapTexelRecord
{
    uint8_t boxPosition[3];
    uint8_t unused0;
    uint8_t normal[3];
    uint8_t unused1;
    uint16_t sourceU;
    uint16_t sourceV;
    uint16_t column;
    uint16_t stackedRow;
};
static_assert(sizeof(CubemapTexelRecord) == 16);

namespace cubemap_solve
{
// Header words of the solve data.
constexpr int32_t kHeaderWords = 20;
constexpr int32_t kFaceSizeWord = 10;
constexpr int32_t kSourceCountWord = 11;
constexpr int32_t kRecordCountWord = 12;
constexpr int32_t kUnsolvedCountWord = 13;
constexpr int32_t kGroupCountWord = 14;
constexpr int32_t kClusterCountWord = 15;
constexpr int32_t kSourceRangeLengthWord = 16;
constexpr int32_t kGroupRangeLengthWord = 17;
constexpr int32_t kClusterRangeLengthWord = 18;
constexpr int32_t kWordsPerSource = 12;
constexpr int32_t kWordsPerGroup = 8;
constexpr int32_t kWordsPerCluster = 8;

// The scale of a product of two bytes (albedo squared, emission times its
// multiplier), the same one the RGBM decoder uses.
constexpr float kByteProductK = lighting_kernels::kByteProductScale;
// The scale of one transparency byte.
constexpr float kTransparencyByteC = 1.0f / 255.0f;
// The share of one of the four texels in its mip entry.
constexpr float kMipWeightQ = 0.25f;
// The weight of the intensity's low byte against its high byte.
constexpr float kIntensityLowByteW = 1.0f / 256.0f;
// Elapsed time: microseconds, rounded to nearest, and the time above which
// the elapsed time reads -1.
constexpr double kTimeScale = 1.0e6;
constexpr double kTimeRoundingBias = 0.5;
constexpr double kTimeLimit = 2.0e9;

// Word positions of the sections, from the header's counts.
struct Layout
{
    int32_t faceSize;
    int32_t log2FaceSize;
    int32_t sourceCount;
    int32_t recordCount;
    int32_t unsolvedCount;
    int64_t unsolvedWord;
    int64_t clusterBoxWord;
    int64_t sourceRangeWord;
    int64_t groupRangeWord;
    int64_t clusterRangeWord;
    int64_t transparencyIndexWord;
    // Words of the whole block.
    int64_t totalWords;
};
Layout ReadLayout(const void* solveData);
// The largest face the data may give (stacked rows are 16-bit).
constexpr int32_t kMaxFaceSize = 8192;
// Index of the highest set bit; 0 for 0 and 1.
int32_t Log2FaceSize(int32_t faceSize);
} // namespace cubemap_solve

// The structure check of solve data read from a file, run once when it is
// loaded: the kernels trust what passes. Counts, sections, range tables,
// record and unsolved-texel coordinates and transparency indices (-1 or
// above; their upper end is the transparency buffer's, checked where a buffer
// is paired with the cube map). A failure is reported (kind 16, naming the
// operation) and gives false.
bool CheckCubemapSolveData(const void* solveData, uint64_t byteSize, const char* operation);

// Sets every pointer null, encoding and channel order 0, output scale 1,
// no mips, no layers and a zero emission intensity.
CubemapSolveContext* InitCubemapSolveContext(CubemapSolveContext* context);

// False, after an error report naming the operation, when the context cannot
// be solved. A null volume array is allowed: its sources are skipped.
bool ValidateCubemapSolve(const CubemapSolveContext* context, const char* operation);

// Solves every source into the faces (and with mips their chains). scratch:
// (n/2)^2 x 96 bytes, 16-byte aligned, needed only with mips and n >= 2.
// elapsed: microseconds, -1 above the limit; untouched when it returns false
// (also for a missing scratch that the mips need, reported as an error).
bool SolveCubemap(const CubemapSolveContext* context, void* scratch, int32_t* elapsed);
void SolveCubemapSourcesWithMips(const CubemapSolveContext* context, void* scratch);
void SolveCubemapSources(const CubemapSolveContext* context);

// After the sources of a solve with mips: adds the texels no source covers,
// read back from the faces, and writes every further level of each face.
void BuildEncodedCubeMapMips(const CubemapSolveContext* context, void* scratch);

// The irradiance at a record's point for its normal: red, green, blue (each
// at least 0) and 1.0. record: the record's first 12 bytes; box: minimum then
// maximum corner, four floats each.
__m128 SampleLightVolume(const CubemapSourceVolume* volume, const uint8_t* record, const float* box);
// Non-linear reconstruction from first-order coefficients (L0, L1x, L1y, L1z).
float EvaluateIrradianceNonLinear(const float* coefficients, __m128 normal);
__m128 EvaluateIrradianceRGB(const float* red, const float* green, const float* blue, __m128 normal);

namespace light_volume
{
// Below this L0 the channel reads 0.
constexpr float kL0Threshold = 1.0e-6f;
// Below this squared length L1 counts as zero.
constexpr float kL1Threshold = 1.0e-12f;
// The sharpness: p = 1 + k r.
constexpr float kSharpnessK = 2.0f;
} // namespace light_volume

// Byte order of the solve data. direction 0: nothing; 2: the block arrives in
// the other order (header first); any other: it leaves in the other order
// (body first). False, block unchanged, when the header's sections do not fit
// in byteSize.
bool ConvertCubemapSolveDataByteOrder(void* solveData, uint64_t byteSize, int32_t direction);
void SwapCubemapSolveDataHeader(void* solveData);
// The header must be in native order.
void SwapCubemapSolveDataBody(void* solveData, int32_t direction);

// Volumes that make part of a cube map's surroundings see-through: a sphere
// (its centre the transform's translation) and a box (the transform takes a
// point into its frame, where it spans plus or minus half its size).
struct TransparencySphere
{
    alignas(16) float transform[16];
    float weight;
    float radius;
};
struct TransparencyBox
{
    alignas(16) float transform[16];
    float weight;
    float size[3];
};
// Blends each record's coverage by the volume into its transparency byte.
void BlendCubemapTransparencySphere(const CubemapDataObject* cubemap, uint8_t* transparencyBytes,
                                    const TransparencySphere* sphere);
void BlendCubemapTransparencyBox(const CubemapDataObject* cubemap, uint8_t* transparencyBytes,
                                 const TransparencyBox* box);
void UpdateCubemapTransparencyFromSphere(const CubemapDataObject* cubemap, uint8_t* transparencyBytes,
                                         const TransparencySphere* sphere);
void UpdateCubemapTransparencyFromBox(const CubemapDataObject* cubemap, uint8_t* transparencyBytes,
                                      const TransparencyBox* box);

namespace cubemap_solve_kernels
{
// The four-word view of a float texture and the six-word one of a byte texture.
struct FloatTextureView
{
    const void* texels;
    int32_t width;
    int32_t height;
    int32_t rowPitch;
};
struct ByteTextureView
{
    const void* texels;
    int32_t width;
    int32_t height;
    int32_t rowPitch;
    int32_t channelOrder;
    float rangeScale;
};
// Per solve: sources skipped for a damaged texture or volume.
struct DispatchState
{
    int32_t damagedSources;
};
using Dispatcher = void (*)(const CubemapSolveContext* context, __m128* scratch, int32_t source,
                            DispatchState* state);
// Dispatcher of each variant (bit 3 no mips, 2 no albedo, 1 no emission, 0 no
// transparency buffer).
extern const Dispatcher kDispatchers[16];
} // namespace cubemap_solve_kernels
