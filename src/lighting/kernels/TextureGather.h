#pragma once

#include "lighting/kernels/GatherRecords.h"
#include "lighting/kernels/TexelCodecs.h"

#include <atomic>
#include <cstdint>

// The runtime's lightmap gather object, as far as the texture solves read it.
struct TextureGatherObject
{
    const void* gatherData;
    // Non-zero selects the fast solvers.
    uint16_t fastSolveFlag;
    // Non-zero when the data holds the records the direction-map solves read.
    uint8_t directionalCapable;
};

struct TextureGatherTask
{
    const TextureGatherObject* object;
    uint32_t encoding;
    int32_t channelOrder;
    float outputScale;
    // Output texels per row.
    int32_t rowStride;
    int32_t directionMapStride;
    float changeThreshold;
    float changeBias;
    uint8_t* outputTexels;
    // Entry 0 set asks for direction maps; entries 1 and 2 both set, per channel.
    uint8_t* directionMaps[3];
    // recordCount + 1 slots: each record's accumulated change, then the
    // input-table hash.
    float* recordChange;
};

namespace texture_gather
{
// A sampleWeight of 65535 weighs 1.
constexpr float kWeightScaleCw = 1.0f / 65535.0f;
// Scales changeBias into the luminance the change is divided by.
constexpr float kChangeBiasCb = 1.0e-3f;
// Luminance weights of the colour lanes.
constexpr float kLuminanceWeights[4] = {0.2126f, 0.7152f, 0.0722f, 0.0f};
// The elapsed time: microseconds, no offset, -1 beyond the limit.
constexpr double kTimeScale = 1.0e6;
constexpr double kTimeOffset = 0.0;
constexpr double kTimeLimit = 2147483647.0;

inline uint16_t TextureWidth(const void* data)
{
    return uint16_t(uint32_t(static_cast<const GatherDataHeader*>(data)->sizeWord));
}
inline uint16_t TextureHeight(const void* data)
{
    return uint16_t(uint32_t(static_cast<const GatherDataHeader*>(data)->sizeWord) >> 16);
}
// Where the solver's scratch begins after the input table.
uint32_t InputTableBytes(int32_t inputCount);
} // namespace texture_gather

// The id that stands for the system's own (environment) input, and the one a
// missing input is hashed as.
extern const uint8_t kEnvironmentSystemId[16];
extern const uint8_t kInvalidSystemId[16];

// Hashes the ids of the table (kInvalidSystemId for a null entry) seeded with
// 0xFAFAFAFA; stores the hash and gives true when it differs from the stored one.
bool UpdateInputHash(LightingBuffer* const* buffers, int32_t count, uint32_t* storedHash);

// 0: matched (or absent, or dropped for its size); 1: the candidate carries
// another id; 2: the environment buffer has the wrong size.
int32_t MatchInputBuffer(const uint8_t* expectedId, LightingBuffer* environmentBuffer,
                         LightingBuffer* candidate, int32_t expectedEntries, LightingBuffer** outBuffer);

// Recomputes the records whose lighting changed enough and writes their texels.
bool SolveTextureGather(const TextureGatherTask* task, const void* data, LightingBuffer* const* inputs,
                        void* scratch, int32_t* texelsWritten);
// Blocked and direction-map forms, same arguments.
bool SolveTextureGatherFast(const TextureGatherTask* task, const void* data, LightingBuffer* const* inputs,
                            void* scratch, int32_t* texelsWritten);
bool SolveTextureGatherDirectional(const TextureGatherTask* task, const void* data,
                                   LightingBuffer* const* inputs, void* scratch, int32_t* texelsWritten);
bool SolveTextureGatherFastDirectional(const TextureGatherTask* task, const void* data,
                                       LightingBuffer* const* inputs, void* scratch, int32_t* texelsWritten);
// Times each forwarded form ran.
extern std::atomic<int32_t> g_TextureGatherFastCalls;
extern std::atomic<int32_t> g_TextureGatherDirectionalCalls;
extern std::atomic<int32_t> g_TextureGatherFastDirectionalCalls;

namespace texture_gather_fast
{
// A sampleWeight of 65535 weighs 255 / 225: a weight code of 15 (225) then
// weighs what a weight byte of 255 does in the plain solver.
constexpr float kWeightScaleCn = (1.0f / 65535.0f) * (255.0f / 225.0f);
} // namespace texture_gather_fast

namespace texture_directional_fast
{
// The luminance weights of the one-plane fast form.
constexpr float kLuminanceLy[3] = {0.2126f, 0.7152f, 0.0722f};
// Normal bytes onto -1..1: byte x Ns - 1.
constexpr float kNormalScaleNs = 2.0f / 255.0f;
// The smallest weight total a direction is divided by.
constexpr float kWeightFloorWmin = 1.0e-4f;
// A rounded average byte back onto 0..1.
constexpr float kReadBackRb = 1.0f / 255.0f;
// Lanes 0 to 2 of a cell: a x H2 + H2.
constexpr float kDirectionScaleH2 = 0.5f;
} // namespace texture_directional_fast

// Non-zero keeps the fast texture solvers off their fused multiply-add path.
extern uint8_t g_DisableFusedKernels;

// The copy arrays of a texture gather record, by the record's layout.
const uint16_t* GetCopyDstX(const GatherRecord& record);
const uint16_t* GetCopyDstY(const GatherRecord& record);
const uint16_t* GetCopySrcX(const GatherRecord& record);
const uint16_t* GetCopySrcY(const GatherRecord& record);

namespace texture_directional
{
// The luminance weights of the one-plane form.
constexpr float kLuminanceLd[4] = {0.2126f, 0.7152f, 0.0722f, 0.0f};
// Read-back: each byte sum of a 2 x 2 block times Rs, then times Rv, gives the
// cell's stored value again.
constexpr float kReadBackRs = 1.0f / (4.0f * 255.0f);
constexpr float kReadBackRv[4] = {1.0f, 1.0f, 1.0f, 1.0f};
// Normal bytes onto -1..1: byte x Ns - No.
constexpr float kNormalScaleNs = 2.0f / 255.0f;
constexpr float kNormalOffsetNo = 1.0f;
// The smallest weight total a direction is divided by.
constexpr float kWeightFloorWmin = 1.0e-4f;
// Cell flags: not recomputed (the initial pattern), recomputed, read back.
constexpr uint8_t kCellUntouched = 0xFF;
constexpr uint8_t kCellRecomputed = 0;
constexpr uint8_t kCellReadBack = 1;
// Neighbour-mask bits: the cell to the left, right, above and below is present.
constexpr uint8_t kNeighbourLeft = 1;
constexpr uint8_t kNeighbourRight = 2;
constexpr uint8_t kNeighbourUp = 4;
constexpr uint8_t kNeighbourDown = 8;

// Entry i of the 256 directions: a unit vector in lanes 0 to 2 (points spread
// evenly over the sphere along a golden-angle spiral), 1 in lane 3.
const float* DirectionTable();
// Half-resolution grid of the data and the byte offset of its neighbour masks.
int32_t HalfWidth(const void* data);
int32_t HalfHeight(const void* data);
uint64_t NeighbourMaskOffset(const void* data);
// Scratch bytes a directional solve needs before its gather vectors.
uint64_t PlaneScratchBytes(const void* data);
} // namespace texture_directional

// Writes the 2 x 2 map texels of every cell whose flag is 0 from the plane,
// interpolating towards the neighbours the mask marks present (and whose
// cells the solve set) and extrapolating from the opposite one where a
// neighbour is absent. Lanes are
// clamped to 0..1 as bytes: 0, 1, 2 in bytes 0, 1, 2 for channelOrder 1 and
// in 2, 1, 0 for 0, lane 3 in byte 3; any other channelOrder writes nothing.
// The encoding is not read.
void WriteDirectionPlane(uint8_t* map, int32_t rowStride, const __m128* plane, int32_t hw, int32_t hh,
                         const uint8_t* neighbourMasks, const uint8_t* cellFlags, uint32_t encoding,
                         int32_t channelOrder);

// The extra structure of data whose records feed direction maps: D <= C,
// S <= N, the normals and the neighbour masks inside the block, and every
// directional texel and both ends of every copy below D inside the
// half-resolution grid. Reported (kind 16) and false otherwise.
bool CheckTextureGatherDirectionalData(const void* block, size_t bytes, const char* operation);

// The entry: the input table is at the start of workBuffer (filled by the
// caller), the scratch after it. elapsed gets the solve's time (-1 beyond the limit).
bool RunTextureGather(const TextureGatherTask* task, void* workBuffer, int32_t* texelsWritten,
                      int32_t* elapsed);
