#pragma once

#include <cstddef>
#include <cstdint>

class LightingReadStream;

// The identity of a lighting system or a probe set: 16 bytes handled as two
// 64-bit halves (byte order is converted per half, halves in place).
struct alignas(8) SystemId
{
    uint64_t first = 0;
    uint64_t second = 0;
};

static_assert(sizeof(SystemId) == 16);

// Compares all 16 bytes.
inline bool operator==(const SystemId& a, const SystemId& b)
{
    return a.first == b.first && a.second == b.second;
}
inline bool operator!=(const SystemId& a, const SystemId& b)
{
    return !(a == b);
}

// Stands for no system: every bit set.
constexpr SystemId InvalidSystemId{~uint64_t(0), ~uint64_t(0)};

// Every stored object begins with this word, then its version.
constexpr uint32_t LightingDataMagic = 0xad105174u;

// How reading or passing over one stored block ended.
enum class BlockReadResult : uint8_t
{
    // The block's whole payload is in memory (or it was passed over).
    Complete,
    // The stream ended before the block did: its head or payload was cut.
    // In zero-tail mode the block holds its declared size, the unread tail
    // zero; otherwise nothing was allocated for the payload.
    Short,
    // A negative size, or in zero-tail mode a cut block larger than the
    // limit: the block stays empty and nothing was read for it.
    Damaged,
    // The payload could not be allocated: the block stays empty.
    NoMemory,
};

// One typed block of a stored object. The payload comes from the lighting
// runtime's allocator (16-byte aligned, 16 zero bytes past byteSize, since
// the kernels read slightly past what they use) and belongs to the object.
struct DataBlockRef
{
    // A cut block in zero-tail mode is taken only up to this size.
    static constexpr int32_t kZeroTailLimit = 64 * 1024 * 1024;
    // Zero bytes allocated behind every payload.
    static constexpr uint32_t kPayloadSlack = 16;

    // Null when the block is empty or was not loaded.
    void* data = nullptr;
    // Kept zero, not interpreted.
    uint32_t reserved = 0;
    int32_t byteSize = 0;
    uint16_t blockType = 0;
    // The block's layout variant (it also picks a file-name suffix).
    uint16_t variant = 0;

    // Reads u16 type, u16 variant, i32 size, then the payload as size
    // one-byte elements into this block, which must be empty. A size beyond
    // the bytes left is Short without allocating, unless zeroTail is set:
    // then a size up to kZeroTailLimit is allocated and read as far as the
    // stream goes, the rest zero.
    BlockReadResult Read(LightingReadStream& stream, bool zeroTail = false);
    // Reads the same head and seeks forward by the size. Negative sizes are
    // Damaged and sizes beyond the bytes left Short; neither seeks.
    static BlockReadResult Skip(LightingReadStream& stream);
    // Frees the payload and empties the block.
    void Release();
};

static_assert(sizeof(DataBlockRef) == 24);
static_assert(offsetof(DataBlockRef, byteSize) == 12 && offsetof(DataBlockRef, blockType) == 16 &&
              offsetof(DataBlockRef, variant) == 18);

// The input data of a lighting system, stored as version 16.
struct SystemInputData
{
    static constexpr int32_t kVersion = 16;
    static constexpr uint32_t kHeaderBytes = 16;
    static constexpr uint32_t kAlignment = 8;

    SystemId id = InvalidSystemId;
    // Type 4, always loaded.
    DataBlockRef core;
    // Type 15, reader flag 0x02.
    DataBlockRef extra;
    // Reader flag 0x08. The third and fourth blocks hold the cluster vectors,
    // cluster points, sampling data or instance table, told apart by their
    // types (SystemInputBlocks.h).
    DataBlockRef thirdBlock;
    // Reader flag 0x10.
    DataBlockRef fourthBlock;
};

// The radiosity data of a lighting system, stored as version 37 behind a
// 48-byte header.
struct RadiosityCore
{
    static constexpr int32_t kVersion = 37;
    static constexpr uint32_t kHeaderBytes = 48;
    static constexpr uint32_t kAlignment = 8;

    SystemId id = InvalidSystemId;
    // The output texture's size in texels; the texel map holds width x height
    // 32-bit values.
    int32_t width = 0;
    int32_t height = 0;
    int32_t field24 = 0;
    int32_t field28 = 0;
    // Equals the u32 at offset 24 of the radiosity block.
    int32_t layoutKey = 0;
    int32_t field36 = 2;
    // Nonzero when the radiosity data supports a bounce output.
    uint8_t bounceFlag = 0;
    uint8_t reserved[7] = {};

    // Type 1, always loaded.
    DataBlockRef radiosityBlock;
    // Type 27 (texel sampling), reader flag 0x04.
    DataBlockRef samplingBlock;
    // Reader flag 0x01.
    DataBlockRef texelMap;
};

// The material data of a lighting system, stored as version 12.
struct MaterialData
{
    static constexpr int32_t kVersion = 12;
    static constexpr uint32_t kHeaderBytes = 16;
    static constexpr uint32_t kAlignment = 8;

    SystemId id = InvalidSystemId;
    // Type 6, always loaded.
    DataBlockRef core;
    // Type 8, always loaded.
    DataBlockRef extension;
};

// The data of a probe set, stored as version 30 behind a 128-byte header.
struct alignas(16) ProbeSetCore
{
    static constexpr int32_t kVersion = 30;
    static constexpr uint32_t kHeaderBytes = 128;
    static constexpr uint32_t kAlignment = 16;

    SystemId id = InvalidSystemId;
    // A probe set with 0 or fewer probes is empty.
    int32_t probeCount = 0;
    int32_t field20 = 4;
    int32_t field24 = 0;
    int32_t field28 = 0;
    int32_t field32 = 0;
    int32_t field36 = 0;
    // The header defaults leave it as it is.
    int32_t field40 = 0;
    int32_t field44 = 2;
    // Nonzero when the probes form a regular grid.
    int16_t gridFlag = 0;
    // Grid cells along the three axes.
    uint16_t gridCells[3] = {};
    uint8_t reserved[8] = {};
    float origin[4] = {};
    // The three whole edges of the probe volume.
    float axes[3][4] = {};

    // Type 5, reader flag 0x01.
    DataBlockRef probeData;
    // Type 24, reader flag 0x08.
    DataBlockRef solveTable;
    // Type 17 (probe octree) or 18 (probe grid), reader flag 0x02.
    DataBlockRef compressedData;
    // Type 20 with an octree, 19 with a grid; reader flag 0x04.
    DataBlockRef visibility;
    // Reader flag 0x10.
    DataBlockRef fifthBlock;
};

static_assert(offsetof(SystemInputData, core) == SystemInputData::kHeaderBytes);
static_assert(offsetof(MaterialData, core) == MaterialData::kHeaderBytes);
static_assert(offsetof(RadiosityCore, layoutKey) == 32 && offsetof(RadiosityCore, bounceFlag) == 40);
static_assert(offsetof(RadiosityCore, radiosityBlock) == RadiosityCore::kHeaderBytes);
static_assert(offsetof(ProbeSetCore, gridFlag) == 48 && offsetof(ProbeSetCore, reserved) == 56 &&
              offsetof(ProbeSetCore, origin) == 64 && offsetof(ProbeSetCore, axes) == 80);
static_assert(offsetof(ProbeSetCore, probeData) == ProbeSetCore::kHeaderBytes);

// The header defaults; the blocks are left alone.
void InitRadiosityCoreHeader(RadiosityCore& object);
void InitProbeSetHeader(ProbeSetCore& object);

// origin + (first + second + third axis) / 2, in x, y, z.
void ProbeVolumeCentre(const ProbeSetCore& object, float centre[3]);
