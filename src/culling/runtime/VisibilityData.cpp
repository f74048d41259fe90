/*
 * Loads a block of precomputed visibility data from memory into an aligned copy of its own and
 * answers simple questions about it. LoadVisibilityData drives the path: ReadFrom checks the
 * header words, allocates, copies and lets FinishLoad correct the byte order, then CheckHeader and
 * SectionsFit decide whether the block is accepted. Sections are reached through byte offsets
 * stored in the header, with 0 for an absent one. The caller owns the returned block and must hand
 * it to Release with the allocator it was loaded with.
 */
#include "culling/runtime/VisibilityData.h"

#include "core/log/LogMessage.h"

#include <cstdlib>
#include <cstring>

namespace
{

using namespace VisibilityHeader;

uint32_t SwapVisibilityWord(uint32_t word)
{
    return __builtin_bswap32(word);
}

// The magic's two low bytes exchanged read 0xD600 when the block was written
// in the other byte order.
bool IsSwappedVisibilityMagic(uint32_t magic)
{
    // A first word 0xD600vvvv written in the other order reads 0x....00D6: its low byte D6 moves
    // up, the 00 moves down, and the result is 0xD600 whatever the version.
    return (((magic & 0xFFu) << 8) | ((magic >> 8) & 0xFFu)) == kVisibilityMagic;
}

uint32_t& AllocationDistanceOf(VisibilityData* block)
{
    // The word just before the block holds its distance from the start of the allocation. It lies
    // outside the block, so a byte swap of the block leaves it alone.
    return reinterpret_cast<uint32_t*>(block)[-1];
}

// [offset, offset + bytes) inside a block of size bytes, on a word boundary;
// offset 0 is an absent section.
bool VisibilitySectionFits(const VisibilityData* block, uint32_t offsetField, uint64_t bytes, uint64_t size)
{
    // In 64 bits the sum of offset and length cannot wrap. An offset of 96 with 24 bytes fits a
    // block of 120 bytes but not one of 116.
    const uint64_t offset = ReadVisibilityWord(block, offsetField);
    return offset == 0 || (offset % 4 == 0 && offset + bytes <= size);
}

} // namespace

// Gives what is left when less than n remains, so callers compare the result with the amount they
// asked for.
size_t MemoryReader::Read(void* buffer, size_t n)
{
    const size_t copied = n < left ? n : left;
    if (copied)
        std::memcpy(buffer, cursor, copied);
    cursor += copied;
    left -= copied;
    return copied;
}

// Looks at the address and the first word alone; the counts and offsets are left to SectionsFit.
// Alignment is tested last, so a wrong magic or version is reported first.
VisibilityDataStatus VisibilityData::CheckHeader(const VisibilityData* block)
{
    if (!block)
        return VisibilityDataStatus::Null;
    const uint32_t magic = ReadVisibilityWord(block, kMagic);
    if ((magic >> 16) == kVisibilityMagic)
    {
        const uint32_t version = magic & 0xFFFFu;
        if (version < kVisibilityVersion)
            return VisibilityDataStatus::VersionTooOld;
        if (version > kVisibilityVersion)
            return VisibilityDataStatus::VersionTooNew;
        if (reinterpret_cast<uintptr_t>(block) % 16 != 0)
            return VisibilityDataStatus::Misaligned;
        return VisibilityDataStatus::Ok;
    }
    if (IsSwappedVisibilityMagic(magic))
        return VisibilityDataStatus::OppositeByteOrder;
    return VisibilityDataStatus::BadMagic;
}

// Returns null on every failure and frees what it had allocated. The header words are copied in
// their stored byte order, because FinishLoad swaps the block as a whole.
VisibilityData* VisibilityData::ReadFrom(MemoryReader& reader, BlockAllocator* allocator)
{
    uint32_t head[3];
    if (reader.Read(head, sizeof(head)) != sizeof(head))
        return nullptr;
    // Word 2 is the block's size in bytes, header included. It is needed before the block exists,
    // so it is swapped here on its own when the magic is reversed.
    uint32_t size = head[2];
    if ((head[0] >> 16) != kVisibilityMagic)
    {
        if (!IsSwappedVisibilityMagic(head[0]))
            return nullptr;
        size = SwapVisibilityWord(size);
    }
    // The size is used for the allocation and the read: one below the header
    // or beyond the input would wrap or read past it. The block is whole
    // words: the byte-order fix would leave a partial last word unswapped.
    if (size < kLength || size % 4 != 0 || uint64_t(size) > uint64_t(sizeof(head)) + reader.left)
        return nullptr;
    const size_t allocationSize = size_t(size) + kVisibilityAllocationSlack;
    void* allocation = allocator ? allocator->Allocate(allocationSize, 0) : std::malloc(allocationSize);
    if (!allocation)
        return nullptr;
    // Adding the slack and then rounding down to 16 keeps the end of the block inside the
    // allocation. Rounding takes back up to 15 bytes and the distance word needs 4, so for an
    // arbitrary address the slack must be at least 19. With a slack of 32, address 0x1008 gives
    // 0x1020 and a distance of 24.
    const uintptr_t start =
        (reinterpret_cast<uintptr_t>(allocation) + kVisibilityAllocationSlack) & ~uintptr_t(15);
    VisibilityData* block = reinterpret_cast<VisibilityData*>(start);
    // Has to be written before the first failure exit below, because Release reads it to find the
    // allocation.
    AllocationDistanceOf(block) = uint32_t(start - reinterpret_cast<uintptr_t>(allocation));
    std::memcpy(block, head, sizeof(head));
    const size_t rest = size - sizeof(head);
    const size_t read = reader.Read(reinterpret_cast<uint8_t*>(block) + sizeof(head), rest);
    if (read != rest || !FinishLoad(block, size, uint32_t(sizeof(head) + read)))
    {
        Release(block, allocator);
        return nullptr;
    }
    return block;
}

// Swaps first, since the comparisons after it need the words in native order. A released marker
// and versions 0 and 1 pass without the size comparison; LoadVisibilityData still runs CheckHeader
// on the result.
bool VisibilityData::FinishLoad(VisibilityData* block, uint32_t size, uint32_t bytesRead)
{
    if (CheckHeader(block) == VisibilityDataStatus::OppositeByteOrder)
        ByteSwapWords(block, size);
    const uint32_t magic = ReadVisibilityWord(block, kMagic);
    if (magic == kVisibilityReleasedMarker)
        return true;
    const uint32_t version = magic & 0xFFFFu;
    return version == 0 || version == 1 || ReadVisibilityWord(block, kByteSize) <= bytesRead;
}

// Works in place, and a second call restores the former order. Up to 3 bytes after the last whole
// word stay as they are.
void VisibilityData::ByteSwapWords(void* block, uint32_t bytes)
{
    uint8_t* at = static_cast<uint8_t*>(block);
    if (reinterpret_cast<uintptr_t>(at) % 4 == 0)
    {
        // Loaded blocks are aligned: whole words, which the compiler swaps many at a time.
        uint32_t* words = reinterpret_cast<uint32_t*>(at);
        const uint32_t count = bytes / 4;
        for (uint32_t i = 0; i < count; ++i)
            words[i] = SwapVisibilityWord(words[i]);
        return;
    }
    // Copies through a local word, since a direct 32-bit access at an unaligned address is
    // undefined.
    for (uint32_t i = 0; i + 4 <= bytes; i += 4)
    {
        uint32_t word;
        std::memcpy(&word, at + i, 4);
        word = SwapVisibilityWord(word);
        std::memcpy(at + i, &word, 4);
    }
}

// Takes only blocks made by ReadFrom, as any other pointer has no distance word in front of it.
// The allocator must be the one used for loading, or null if that was null.
void VisibilityData::Release(VisibilityData* block, BlockAllocator* allocator)
{
    if (!block)
        return;
    void* allocation = reinterpret_cast<uint8_t*>(block) - AllocationDistanceOf(block);
    if (allocator)
        allocator->Free(allocation);
    else
        std::free(allocation);
}

// Expects a block in native byte order with a readable header. It checks that the sections lie
// inside the block, not that the values stored in them make sense.
bool VisibilityData::SectionsFit(const VisibilityData* block)
{
    const uint64_t size = ReadVisibilityWord(block, kByteSize);
    if (size < kLength || size % 4 != 0)
        return false;
    const int64_t objects = ReadVisibilityInt(block, kObjectCount);
    const int64_t gates = ReadVisibilityInt(block, kGateCount);
    const int64_t clusters = ReadVisibilityInt(block, kClusterCount);
    const int64_t tiles = ReadVisibilityInt(block, kTileCount);
    const int64_t pathLength = ReadVisibilityInt(block, kPathLength);
    // Negative counts must go before the casts to unsigned below, where -1 would become a huge
    // number and the size products could wrap.
    if (objects < 0 || gates < 0 || clusters < 0 || tiles < 0 || pathLength < 0)
        return false;
    // Results, gate states and the queries' masks and lists are sized by these
    // counts whether or not a section holds their entries: no block names more
    // objects, gates or clusters than it has bits, and a larger count would
    // make every query of a small block allocate gigabytes.
    const int64_t bits = int64_t(size) * 8;
    if (objects > bits || gates > bits || clusters > bits)
        return false;
    // The header stores the node count times 32. Types take 2 bits a node, rounded up to words: 17
    // nodes need 34 bits, so 2 words or 8 bytes.
    const uint64_t nodes = ReadVisibilityWord(block, kNodeBits) / 32u;
    const uint64_t objectCount = uint64_t(objects);
    return VisibilitySectionFits(block, kNodeTypes, (2 * nodes + 31) / 32 * 4, size) &&
           VisibilitySectionFits(block, kSplits, nodes * 4, size) &&
           VisibilitySectionFits(block, kObjectBounds, objectCount * 24, size) &&
           VisibilitySectionFits(block, kObjectDistances, objectCount * 32, size) &&
           VisibilitySectionFits(block, kRemap, 4, size) &&
           VisibilitySectionFits(block, kUserIds, objectCount * 4, size) &&
           VisibilitySectionFits(block, kGates, uint64_t(gates) * 4, size) &&
           VisibilitySectionFits(block, kTileCellTotals, (uint64_t(tiles) + 1) * 4, size) &&
           VisibilitySectionFits(block, kPathMatrix, (uint64_t(tiles) * uint64_t(pathLength) + 31) / 32 * 4,
                                 size) &&
           VisibilitySectionFits(block, kNodeDistances, nodes * 4, size) &&
           VisibilitySectionFits(block, kNodeTable, nodes * 4, size) &&
           VisibilitySectionFits(block, kObjectRuns, uint64_t(ReadVisibilityWord(block, kObjectRunWords)) * 4,
                                 size) &&
           VisibilitySectionFits(block, kClusterRuns,
                                 uint64_t(ReadVisibilityWord(block, kClusterRunWords)) * 4, size) &&
           VisibilitySectionFits(block, kBoxTable, uint64_t(ReadVisibilityWord(block, kBoxTableEntries)) * 12,
                                 size) &&
           VisibilitySectionFits(block, kGateIndices,
                                 uint64_t(ReadVisibilityWord(block, kGateIndexCount)) * 4, size) &&
           VisibilitySectionFits(block, kClusterRecords, uint64_t(clusters) * 20, size) &&
           VisibilitySectionFits(block, kClusterPortals, 0, size);
}

// The input is copied, so bytes may be freed afterwards. Null or empty input returns null without
// a message; any other refusal is logged.
VisibilityData* LoadVisibilityData(const void* bytes, uint32_t size, BlockAllocator* allocator)
{
    if (!bytes || size == 0)
        return nullptr;
    MemoryReader reader(bytes, size);
    VisibilityData* block = VisibilityData::ReadFrom(reader, allocator);
    if (block && VisibilityData::CheckHeader(block) == VisibilityDataStatus::Ok &&
        VisibilityData::SectionsFit(block))
        return block;
    // Also reached with a null block when ReadFrom failed, which Release accepts.
    VisibilityData::Release(block, allocator);
    LogMessage(
        "The precomputed visibility data is damaged or of another version and is not used; regenerate the "
        "occlusion data",
        0, __FILE__, kVisibilityDataRefusedLine, 0x200);
    return nullptr;
}

uint32_t GetVisibilityDataSize(const VisibilityData* block)
{
    if (!block || ReadVisibilityWord(block, kMagic) == kVisibilityReleasedMarker)
        return 0;
    return ReadVisibilityWord(block, kByteSize);
}

int32_t GetVisibilityObjectCount(const VisibilityData* block)
{
    return block ? ReadVisibilityInt(block, kObjectCount) : 0;
}

// Gives -1 when there is no block, no id table or no such index, and also whenever the block has a
// remap section. A stored id of -1 cannot be told apart from these.
int32_t GetVisibilityObjectUserId(const VisibilityData* block, int32_t index)
{
    if (!block || ReadVisibilityWord(block, kRemap) != 0)
        return -1;
    const uint32_t table = ReadVisibilityWord(block, kUserIds);
    if (table == 0 || index < 0 || index >= ReadVisibilityInt(block, kObjectCount))
        return -1;
    // The table offset counts bytes from the start of the block, 4 for each id. SectionsFit
    // checked the table's length against the same object count at load.
    return ReadVisibilityInt(block, table + 4 * uint32_t(index));
}

int32_t GetVisibilityGateCount(const VisibilityData* block)
{
    return block ? ReadVisibilityInt(block, kGateCount) : 0;
}

// Unlike the object ids, gate ids are returned whether or not a remap section is present.
int32_t GetVisibilityGateUserId(const VisibilityData* block, int32_t gate)
{
    if (!block)
        return -1;
    const uint32_t table = ReadVisibilityWord(block, kGates);
    if (table == 0 || gate < 0 || gate >= ReadVisibilityInt(block, kGateCount))
        return -1;
    return ReadVisibilityInt(block, table + 4 * uint32_t(gate));
}
