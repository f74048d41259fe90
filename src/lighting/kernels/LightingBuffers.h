#pragma once

#include "lighting/kernels/TexelCodecs.h"
#include "lighting/runtime/data/LightingDataObjects.h"

#include <cstdint>

// Lighting buffers as the runtime lays them out: the 32-byte LightingBuffer
// header (id, count, byteSize, stale word at 24, precision at 28) and its
// entries from byte 32. Precision 0 holds four floats per entry, 1 four
// binary16 values, any other value no entries at all.

// The environment (sky) input: it differs from InvalidSystemId in its last byte.
constexpr SystemId EnvironmentSystemId{~uint64_t(0), 0xFEFFFFFFFFFFFFFFull};

// 16, 8 or 0 bytes.
int32_t LightingBufferStride(int32_t precision);
// count x stride + 32, computed in 64 bits: a size beyond the 32-bit range,
// or a negative count, reports once and gives -1.
int32_t LightingBufferSizeForCount(int32_t count, int32_t precision);
// The size of an environment buffer of six faceSize x faceSize faces with all
// their mip levels, the root and the spare: 8 faceSize^2 entries.
int32_t GetEnvironmentBufferSize(int32_t faceSize, int32_t precision);

// Reports a null buffer; otherwise sets the stale word to 1.
bool MarkLightingBufferStale(LightingBuffer* buffer);
inline bool IsLightingBufferStale(const LightingBuffer& buffer)
{
    return buffer.excludeChangeLane != 0;
}

// Entries a buffer holds: (byteSize - 32) / stride for the buffers that keep a
// byte size, count for value buffers (byte size 0), 0 without a stride.
int32_t GetEntryCount(const LightingBuffer& buffer);

struct LightingEntryRange
{
    uint8_t* first;
    uint8_t* end;
    int32_t stride;
};
LightingEntryRange GetEntryRange(LightingBuffer& buffer);

// Entry i as four floats (halves widened exactly); the zero vector for a
// buffer without a stride. The caller keeps i below GetEntryCount.
void ReadLightingEntry(const LightingBuffer& buffer, int32_t index, float out[4]);
// Nothing for a buffer without a stride.
void WriteLightingEntry(LightingBuffer& buffer, int32_t index, const float value[4]);

// count x 4 lanes either way, four lanes at a time (F16C where the processor
// has it; both paths give the same bits). Writing rounds to nearest even and
// keeps subnormals; every magnitude beyond 65504, infinity included,
// saturates to +-65504; NaN stays a quiet NaN with its sign. Reading is exact.
void EncodeHalfEntries(const float* source, uint16_t* destination, int32_t entryCount);
void DecodeHalfEntries(const uint16_t* source, float* destination, int32_t entryCount);
// Whether the conversions above use F16C; tests switch it to compare the paths.
bool HalfEntriesUseF16c();
void SetHalfEntriesUseF16c(bool use);

// Initialisers lay the buffer out in caller memory and give it back.
LightingBuffer* InitClusterLightingBuffer(void* memory, const SystemInputData& input, int32_t precision);
LightingBuffer* InitEnvironmentBuffer(void* memory, int32_t faceSize, int32_t precision);
LightingBuffer* InitValueBuffer(void* memory, const SystemId& id, int32_t count, int32_t precision);
// InitValueBuffer that gives null for null memory.
LightingBuffer* InitValueBufferIfPresent(void* memory, const SystemId& id, int32_t count, int32_t precision);

// The public creators: they check the object and the memory first (one report
// each, nothing written) and give null when either is refused.
LightingBuffer* CreateClusterLightingBuffer(void* memory, const SystemInputData* input, int32_t precision);
LightingBuffer* CreateEnvironmentBuffer(void* memory, int32_t faceSize, int32_t precision);
LightingBuffer* CreateValueBuffer(void* memory, const SystemInputData* input, int32_t precision);
LightingBuffer* CreateSecondaryValueBuffer(void* memory, const SystemInputData* input, int32_t precision);

// 12-byte records, recordsPerCluster per cluster, then one byte per cluster.
struct ClusterRecordTable
{
    SystemId systemId;
    int32_t count;
    int32_t recordsPerCluster;
    uint8_t* records;
    uint8_t* clusterBytes;
};
static_assert(sizeof(ClusterRecordTable) == 40);
constexpr uint32_t kClusterRecordTableHeader = 48;
constexpr uint32_t kClusterTableRecordBytes = 12;

ClusterRecordTable* InitClusterRecordTable(void* memory, const SystemInputData& input,
                                           int32_t recordsPerCluster);
ClusterRecordTable* CreateClusterRecordTable(void* memory, const SystemInputData* input,
                                             int32_t recordsPerCluster);

// The small per-cluster buffers: id and count, their data from byte 32.
struct ClusterSmallBuffer
{
    SystemId systemId;
    int32_t count;
    uint8_t reserved[12];

    uint8_t* Data() { return reinterpret_cast<uint8_t*>(this) + 32; }
    const uint8_t* Data() const { return reinterpret_cast<const uint8_t*>(this) + 32; }
};
static_assert(sizeof(ClusterSmallBuffer) == 32);
using ClusterByteBuffer = ClusterSmallBuffer;
using ClusterColourBuffer8 = ClusterSmallBuffer;
using ClusterColourBufferHalf = ClusterSmallBuffer;

// count zero bytes; null memory gives null.
ClusterByteBuffer* InitByteBuffer(const SystemId& id, int32_t count, void* memory);
void ResetColourBuffer8(ClusterColourBuffer8* buffer);
void ResetColourBufferHalf(ClusterColourBufferHalf* buffer);

// The root entry's change lane lies below the threshold of the buffer's
// precision (IsOutputConverged); a buffer without a root entry (value
// buffers, no stride) has nothing to settle.
bool IsBufferSettled(const LightingBuffer& buffer);

// One decoded sample point of a system.
struct LightingSamplePoint
{
    float position[3];
    float normal[3];
    float colour[3];
    int32_t cluster;
    uint8_t flag;
};

// Point decoding: position bytes x (max - min) x k over the cluster's box,
// normal bytes x k2 - 1.
constexpr float kSamplePositionScale = 1.0f / 255.0f;
constexpr float kSampleNormalScale = 2.0f / 255.0f;

// Decodes point i (the caller checked i against pointCount). False, with a
// report, when the point or its cluster lies outside the block.
bool DecodeSamplePoint(const SystemInputData& input, int32_t index, LightingSamplePoint& out);
// Decodes the point, then its colour from the buffer entry of its cluster: 0
// without a buffer, or when the cluster lies beyond the buffer's entries.
// Returns the buffer's stride (0 without a buffer).
int32_t ReadPointLighting(const SystemInputData& input, LightingSamplePoint& outPoint, int32_t pointIndex,
                          const LightingBuffer* buffer);

// Input tables: B ids and B expected entry counts behind a header whose third
// and fourth words are A and B.
enum class InputTableLayout
{
    ProbeSet,
    Solve,
};
// The first non-zero MatchInputBuffer code over all inputs in order, else 0.
int32_t MatchInputList(const void* table, InputTableLayout layout, LightingBuffer* const* candidates,
                       LightingBuffer* environmentBuffer, LightingBuffer** outBuffers);
// Takes the request's buffer of every input (null for the environment);
// a buffer of another system reports and gives false, a count that differs
// from the expected one gives null.
bool GatherInputBuffers(const void* table, LightingBuffer* const* request, LightingBuffer** outBuffers);

// UpdateInputHash seeded by the lookup3 hash of the pointers themselves (all
// 64 bits of each), so a buffer replaced by another of the same id counts too.
bool UpdateInputHashWithPointers(LightingBuffer* const* buffers, int32_t count, uint32_t* storedHash);
