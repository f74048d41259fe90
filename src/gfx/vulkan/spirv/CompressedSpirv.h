#pragma once

#include "core/memory/DynamicArray.h"

#include <cstddef>
#include <cstdint>

// Vulkan program blobs hold up to five SPIR-V stage modules (vertex, fragment,
// tessellation control, tessellation evaluation, geometry), each either plain
// SPIR-V or in the compressed container: magic "LOMS" (0x534D4F4C), the four
// SPIR-V header words after the magic, the decoded byte size, then one
// instruction after another with their ids stored as varint deltas.

constexpr uint32_t kCompressedSpirvMagic = 0x534D4F4C;
constexpr uint32_t kSpirvMagic = 0x07230203;
constexpr uint32_t kCompressedSpirvHeaderSize = 24;
constexpr uint32_t kCompressedSpirvLastTableOpcode = 330;
constexpr int32_t kProgramStageCount = 5;
// The program word and five {offset, size} pairs.
constexpr uint32_t kProgramBlobHeaderSize = 4 + 8 * kProgramStageCount;

// One row of the opcode table, per SPIR-V opcode 0..330.
struct CompressedSpirvOpcode
{
    uint8_t hasResult;
    uint8_t hasType;
    // Operands stored as deltas below the current result id; negative: -n
    // zigzag-coded deltas.
    int8_t deltaCount;
    // The remaining operands are varints, else raw words.
    uint8_t varintRest;
};
extern const CompressedSpirvOpcode kCompressedSpirvOpcodes[kCompressedSpirvLastTableOpcode + 1];

// Never fails: at the end the value is 0, and a value cut off by the end is
// returned as far as it goes.
uint32_t ReadSpirvVarint(const uint8_t*& position, const uint8_t* end);
// Swaps the frequent opcodes with the small numbers the container uses; its
// own inverse.
uint32_t RemapCompressedOpcode(uint32_t value);
inline int32_t DecodeZigzag(uint32_t z)
{
    return (z & 1) ? int32_t(~(z >> 1)) : int32_t(z >> 1);
}

// The decoded size in bytes, or 0 when the data is not a container this
// decoder takes.
uint32_t GetCompressedSpirvDecodedSize(const void* data, size_t size);
// Fails without touching memory outside either buffer on a stream that is not
// a container, a missing or small output, a cut-off raw word or shuffle byte,
// a stream that would write past the decoded size, and a final size other
// than the decoded size.
bool DecodeCompressedSpirv(const void* data, size_t size, uint32_t* output, size_t outputCapacity);

// Decoded words are written through its storage, aligned for them.
using SpirvScratch = DynamicArray<uint8_t, 4>;

enum class ProgramStageStatus
{
    Absent,
    Plain,
    Decoded,
    // The stage's place lies outside the blob, or its container does not
    // decode: the code must not reach the driver.
    Invalid,
};

struct ProgramStageCode
{
    const uint8_t* data = nullptr;
    size_t size = 0;
    ProgramStageStatus status = ProgramStageStatus::Absent;
};

// The SPIR-V code of stage 0..4 of a blob: the blob's own bytes for plain
// SPIR-V, the scratch array's for a decoded container.
ProgramStageCode GetProgramStageSpirv(const uint8_t* blob, size_t blobSize, int32_t stage,
                                      SpirvScratch& scratch);
