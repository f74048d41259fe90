#pragma once

#include <cstddef>
#include <cstdint>

// Header words (byte offsets from the block's start).
namespace VisibilityHeader
{
constexpr uint32_t kMagic = 0x00;
constexpr uint32_t kByteSize = 0x08;
constexpr uint32_t kDistanceLowerBound = 0x0C;
constexpr uint32_t kFlags = 0x10;
constexpr uint32_t kBoundsMin = 0x14;
constexpr uint32_t kBoundsMax = 0x20;
constexpr uint32_t kNodeBits = 0x2C;
constexpr uint32_t kNodeTypes = 0x30;
constexpr uint32_t kSplits = 0x3C;
constexpr uint32_t kObjectCount = 0x40;
constexpr uint32_t kObjectBounds = 0x44;
constexpr uint32_t kObjectDistances = 0x48;
constexpr uint32_t kRemap = 0x4C;
constexpr uint32_t kUserIds = 0x50;
// The object-run and cluster-run streams with their lengths in words, and
// their packed entry widths: bits 0 to 4 and 5 to 9 the index and run widths
// of the object runs, bits 10 to 14 and 15 to 19 those of the cluster runs.
constexpr uint32_t kObjectRuns = 0x54;
constexpr uint32_t kObjectRunWords = 0x58;
constexpr uint32_t kClusterRuns = 0x5C;
constexpr uint32_t kClusterRunWords = 0x60;
constexpr uint32_t kRunWidths = 0x64;
constexpr uint32_t kGateCount = 0x68;
constexpr uint32_t kGates = 0x6C;
// 12-byte entries of three floats; a gate portal's box is two of them.
constexpr uint32_t kBoxTable = 0x70;
constexpr uint32_t kBoxTableEntries = 0x74;
// 32-bit gate indices that gate portals list, and their number.
constexpr uint32_t kGateIndices = 0x78;
constexpr uint32_t kGateIndexCount = 0x8C;
constexpr uint32_t kClusterCount = 0x7C;
// 20-byte cluster records (first portal, portal count) and the 16-byte
// cluster portals they index; the portal table runs up to the block's end.
constexpr uint32_t kClusterRecords = 0x80;
constexpr uint32_t kClusterPortals = 0x84;
constexpr uint32_t kTileCellTotals = 0x88;
constexpr uint32_t kTileCount = 0x90;
constexpr uint32_t kPathLength = 0x94;
constexpr uint32_t kPathMatrix = 0x98;
constexpr uint32_t kNodeDistances = 0x9C;
constexpr uint32_t kNodeTable = 0xA0;
// The header as far as it is read: a block may not be shorter.
constexpr uint32_t kLength = 0xA4;
// The per-object direction data, read only from blocks long enough to hold
// these words: 64-byte records (per face a first slot and a first distance,
// then the centre), the 4-bit code table, the 16-bit distances and the
// number of slots per direction cell.
constexpr uint32_t kDirectionRecords = 0x13C;
constexpr uint32_t kDirectionCodes = 0x140;
constexpr uint32_t kDirectionDistances = 0x144;
constexpr uint32_t kDirectionSlots = 0x148;
constexpr uint32_t kDirectionLength = 0x14C;
} // namespace VisibilityHeader

// Data joining several blocks carries a remap section (header 0x4C): its
// words at these byte offsets. Every block lies inside the data and starts
// with a header of its own; the data's own header holds the tile tree and
// the shared object, gate and cluster numbering.
namespace CombinedSection
{
constexpr uint32_t kRecordCount = 0;
// 32-byte records, one per block (CombinedRecordWord).
constexpr uint32_t kRecords = 4;
// Three words per tree node: its record key (-1 none), the key the block's
// portals use for the tile, and the offset of the tile's 8-byte extra cell
// records (first extra portal, count; 0 none).
constexpr uint32_t kNodeRecords = 8;
constexpr uint32_t kLength = 12;
constexpr uint32_t kNodeRecordWords = 3;
} // namespace CombinedSection

// Words of a combined record. Offsets are from the data's first byte; each
// remap has one entry per object, gate or tree node of the block.
namespace CombinedRecordWord
{
constexpr uint32_t kKey = 0;
constexpr uint32_t kBlock = 1;
// Entry k: the shared index of the block's object k.
constexpr uint32_t kObjectRemap = 2;
// Bit f: portals out of the data through face f lead out of every block.
constexpr uint32_t kFaceMask = 3;
// Entry k: the tree node of the block's tile key k.
constexpr uint32_t kTileRemap = 4;
constexpr uint32_t kClusterExtras = 5;
// A count word, then from 16 bytes on the 16-byte extra portal records,
// whose target keys are tree nodes.
constexpr uint32_t kExtraPortals = 6;
// Entry g: the shared index of the block's gate g.
constexpr uint32_t kGateRemap = 7;
constexpr uint32_t kWords = 8;
} // namespace CombinedRecordWord
// Header word of combined data: an i32 per record, its block's first shared
// cluster; read only from data long enough to hold it.
constexpr uint32_t kCombinedClusterBases = 0xB4;

constexpr uint32_t kVisibilityMagic = 0xD600;
constexpr uint32_t kVisibilityVersion = 18;
constexpr uint32_t kVisibilityReleasedMarker = 0xBAADC0DEu;
// Room the loader adds to a block for the alignment and the distance word.
constexpr uint32_t kVisibilityAllocationSlack = 20;
// Source line of the warning about a refused block.
constexpr int kVisibilityDataRefusedLine = 110;

enum class VisibilityDataStatus : int32_t
{
    Ok = 0,
    Null = 1,
    BadMagic = 2,
    VersionTooOld = 3,
    VersionTooNew = 4,
    OppositeByteOrder = 5,
    Misaligned = 6,
};

// Reads from a byte range in memory.
struct MemoryReader
{
    const uint8_t* cursor = nullptr;
    size_t left = 0;

    MemoryReader(const void* bytes, size_t size) : cursor(static_cast<const uint8_t*>(bytes)), left(size) {}
    // Copies up to n bytes; the number copied.
    size_t Read(void* buffer, size_t n);
};

// Optional allocation interface of the loader; without one the C heap serves.
class BlockAllocator
{
public:
    virtual ~BlockAllocator() = default;
    virtual void* Allocate(size_t size, uint32_t flags) = 0;
    virtual void Free(void* pointer) = 0;
};

// A scene's precomputed visibility block: 32-bit words in the machine's byte
// order, starting on a 16-byte boundary, addressed through its header. The
// word before the block holds the distance back to its allocation. The type
// has no fields: a pointer to it is the block's first byte.
struct VisibilityData
{
    static VisibilityDataStatus CheckHeader(const VisibilityData* block);
    // A block read from reader, or null: too short, bad magic, a declared size
    // below the header, beyond the input or not whole words, no memory, or
    // refused by FinishLoad.
    static VisibilityData* ReadFrom(MemoryReader& reader, BlockAllocator* allocator);
    // Puts the words into machine order; false when the block is refused.
    static bool FinishLoad(VisibilityData* block, uint32_t size, uint32_t bytesRead);
    static void ByteSwapWords(void* block, uint32_t bytes);
    static void Release(VisibilityData* block, BlockAllocator* allocator);
    // Whether the block is whole words and every section the header names,
    // and every count, fits it; no object, gate or cluster count passes the
    // block's size in bits, whichever sections are present.
    static bool SectionsFit(const VisibilityData* block);
};

// Reads one 32-bit word of a block at a byte offset (the caller keeps it inside).
inline uint32_t ReadVisibilityWord(const VisibilityData* block, uint32_t offset)
{
    const uint8_t* bytes = reinterpret_cast<const uint8_t*>(block) + offset;
    uint32_t value;
    __builtin_memcpy(&value, bytes, 4);
    return value;
}
inline int32_t ReadVisibilityInt(const VisibilityData* block, uint32_t offset)
{
    return int32_t(ReadVisibilityWord(block, offset));
}

// The whole load: read, check, release and warn on refusal. Null for a null
// or empty input without a warning.
VisibilityData* LoadVisibilityData(const void* bytes, uint32_t size, BlockAllocator* allocator = nullptr);

// Queries of a loaded block; null answers 0 or -1.
uint32_t GetVisibilityDataSize(const VisibilityData* block);
int32_t GetVisibilityObjectCount(const VisibilityData* block);
// -1 with a remap section, without a user-id table, or for an index outside the objects.
int32_t GetVisibilityObjectUserId(const VisibilityData* block, int32_t index);
int32_t GetVisibilityGateCount(const VisibilityData* block);
// Entry g of the gate table; -1 outside 0 .. gate count - 1 or without a table.
int32_t GetVisibilityGateUserId(const VisibilityData* block, int32_t gate);
