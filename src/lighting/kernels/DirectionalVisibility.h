#pragma once

#include "lighting/runtime/data/LightingBlockMagics.h"

#include <cstddef>
#include <cstdint>

// A directional visibility block: for every cell of a set of directions laid
// out on the sphere in latitude rings, one small unsigned value (8, 4, 2 or 1
// bits) per element of a lighting target. Cells are grouped into chunks, each
// run-length coded. Read in place after its one byte-order conversion and its
// structure check at load.
namespace directional_visibility
{
constexpr uint32_t kMagic = kVisibilityMagic;
constexpr uint32_t kVersion = kVisibilityVersion;
constexpr int32_t kMaxRings = 64;
constexpr uint32_t kHeaderBytes = 320;
constexpr uint32_t kWorkspaceHeaderBytes = 48;
constexpr uint32_t kSlotCount = 4;
// The elements per byte that the second kind of target admits.
constexpr uint32_t kBitElementsPerByte = 8;
} // namespace directional_visibility

// Offsets 56 to 319 of the block: ring 0 at one pole, ring R - 1 at the other;
// ring r owns cells first[r] .. first[r] + count[r] - 1.
struct VisibilityRingTable
{
    uint32_t ringCount;
    // Carried and byte-swapped only.
    uint32_t carried60;
    uint16_t first[64];
    uint16_t count[64];
};
static_assert(sizeof(VisibilityRingTable) == 264);

struct DirectionalVisibilityData
{
    uint32_t magic;
    uint32_t version;
    uint64_t identifier[2];
    // Carried and byte-swapped only.
    uint32_t carried24;
    // E: 1, 2, 4 or 8.
    uint32_t elementsPerByte;
    // Must equal 4 x chunkCount.
    uint32_t chunkTableBytes;
    // From the block's first byte.
    uint32_t chunkTableOffset;
    // The end of the last chunk, relative to the coded data.
    uint32_t codedBytes;
    uint32_t codedOffset;
    uint32_t chunkCount;
    uint32_t cellsPerChunk;
    VisibilityRingTable rings;
};
static_assert(sizeof(DirectionalVisibilityData) == directional_visibility::kHeaderBytes);

// The two kinds of target a block serves; N is their element count: one
// blended byte per element from blocks of any E (first kind), one sum of set
// bits per element from blocks of one bit per element (second kind).
struct VisibilityByteTarget
{
    int32_t elementCount;
};
struct VisibilityBitTarget
{
    int32_t elementCount;
};

// Reverses the 32-bit fields at 0, 4 and 24 to 52, and the two 64-bit values at 8.
void SwapVisibilityHeader(void* block);
// Reverses the fields at 56 and 60, the 128 16-bit ring values and the chunk
// offsets, whose position and count are read from the header as it is at that
// moment. A table that does not lie inside the block's bytes is left alone and
// gives false.
bool SwapVisibilityBody(void* block, size_t bytes);
// 0: nothing; 2: the other byte order to native (header, then body); any other
// value: native to the other order (body, then header). False for a block
// shorter than its header or whose chunk table leaves it.
bool SwapVisibilityDataByteOrder(int32_t conversion, void* block, size_t bytes);

// The structure the lookups rely on, checked once at load: magic and version,
// E of 1, 2, 4 or 8, a chunk table of 4 x C bytes inside the block, C and K
// above 0, offsets ascending and within the coded size, the coded data inside
// the block, 1 to 64 rings, each with cells and all below C x K. Reported
// (kind 16, naming the operation) and false otherwise.
bool CheckDirectionalVisibilityData(const void* block, size_t bytes, const char* operation);

// Decodes one chunk's run-length code into destination; returns the coded
// bytes consumed. Control bytes 0 to 127 copy that many literals, 128 skips
// one byte, 129 to 255 write the next byte (control - 128) times. Never reads
// past codedLength nor writes past capacity.
uint32_t DecodeVisibilityChunk(const uint8_t* coded, uint32_t codedLength, uint8_t* destination,
                               uint32_t capacity);

// Caller memory (16-byte aligned, GetSize bytes) keeping up to four decoded
// chunks between lookups: this 48-byte header, then the four slots.
struct VisibilityWorkspace
{
    // S: B x K rounded up to a multiple of 16.
    uint32_t slotSize;
    // 48, 48 + S, 48 + 2S, 48 + 3S.
    uint32_t slotOffset[4];
    // The block decoded from (a pointer, kept unaligned so the header stays 48 bytes).
    uint8_t blockPointer[8];
    // -1: empty.
    int32_t slotChunk[4];
    // The block's magic once initialised.
    uint32_t magic;

    // 4S + 48 for the target's N; 64-bit so that the callers can refuse what a
    // 32-bit size does not hold.
    static uint64_t SizeFor(int32_t elementCount, const DirectionalVisibilityData* block);
    static uint32_t GetSize(const VisibilityByteTarget* target, const DirectionalVisibilityData* block);
    static uint32_t GetSize(const VisibilityBitTarget* target, const DirectionalVisibilityData* block);
    // Writes the header; the slots keep what they held.
    static VisibilityWorkspace* Init(void* buffer, int32_t elementCount,
                                     const DirectionalVisibilityData* block);
    static VisibilityWorkspace* Init(void* buffer, const VisibilityByteTarget* target,
                                     const DirectionalVisibilityData* block);
    static VisibilityWorkspace* Init(void* buffer, const VisibilityBitTarget* target,
                                     const DirectionalVisibilityData* block);

    const DirectionalVisibilityData* Block() const;
    uint8_t* Slot(uint32_t index) { return reinterpret_cast<uint8_t*>(this) + slotOffset[index]; }
    // Makes the chunks of the four cells resident and gives each cell's B bytes.
    void FetchCells(int32_t elementCount, const int32_t cells[4], const uint8_t* out[4]);
};
static_assert(sizeof(VisibilityWorkspace) == directional_visibility::kWorkspaceHeaderBytes);

namespace directional_visibility
{
// Bytes per cell: ceil(N / E).
uint32_t CellBytes(int32_t elementCount, uint32_t elementsPerByte);
} // namespace directional_visibility

// The four cells around a direction (normalised first; not finite counts as
// zero length) and their bilinear weights, summing to one.
void FindDirectionCells(const VisibilityRingTable& rings, const float direction[4], int32_t cells[4],
                        float weights[4]);
// The cells of the opposite of the direction, their weights as bytes summing
// to 255, and the cells' bytes in the workspace. False (nothing written) when
// the chunk table size is not 4 x chunk count.
bool LookupVisibilityCells(const DirectionalVisibilityData* block, int32_t elementCount,
                           const float direction[4], VisibilityWorkspace* workspace, const uint8_t* cells[4],
                           uint8_t weights[4]);
// One blended byte per element of the target; nothing when the lookup fails.
void BlendVisibilityBytes(const DirectionalVisibilityData* block, const VisibilityByteTarget* target,
                          VisibilityWorkspace* workspace, uint8_t* output, const float direction[4]);
// Per element the weight bytes of the cells whose bit is set; E is not read.
void BlendVisibilityBits(const DirectionalVisibilityData* block, const VisibilityBitTarget* target,
                         VisibilityWorkspace* workspace, uint8_t* output, const float direction[4]);

// The runtime's entries: each checks target, block, workspace and output in
// that order, reports a failure (kind 16) and answers -1, null or false.
namespace DirectionalVisibilityApi
{
int32_t GetWorkspaceSize(const VisibilityByteTarget* target, const DirectionalVisibilityData* block);
VisibilityWorkspace* InitWorkspace(void* buffer, const VisibilityByteTarget* target,
                                   const DirectionalVisibilityData* block);
bool Blend(const VisibilityByteTarget* target, const DirectionalVisibilityData* block,
           VisibilityWorkspace* workspace, uint8_t* output, const float direction[4]);
int32_t GetWorkspaceSize(const VisibilityBitTarget* target, const DirectionalVisibilityData* block);
VisibilityWorkspace* InitWorkspace(void* buffer, const VisibilityBitTarget* target,
                                   const DirectionalVisibilityData* block);
bool Blend(const VisibilityBitTarget* target, const DirectionalVisibilityData* block,
           VisibilityWorkspace* workspace, uint8_t* output, const float direction[4]);
} // namespace DirectionalVisibilityApi

// When a target is bound to its block: GetSize bytes, 16-byte aligned, from
// the runtime allocator, initialised. Null (reported) when refused or out of memory.
VisibilityWorkspace* AttachVisibilityWorkspace(const VisibilityByteTarget* target,
                                               const DirectionalVisibilityData* block);
VisibilityWorkspace* AttachVisibilityWorkspace(const VisibilityBitTarget* target,
                                               const DirectionalVisibilityData* block);
void ReleaseVisibilityWorkspace(VisibilityWorkspace* workspace);
