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

// The entry: the input table is at the start of workBuffer (filled by the
// caller), the scratch after it. elapsed gets the solve's time (-1 beyond the limit).
bool RunTextureGather(const TextureGatherTask* task, void* workBuffer, int32_t* texelsWritten,
                      int32_t* elapsed);
