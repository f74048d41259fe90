#pragma once

#include "culling/runtime/TileTree.h"

#include <cstdint>

struct VisibilityData;

// A tile's record in the visibility data, reached through the node table:
// 32-bit words at these indices. Offsets are bytes from the block's start
// (0: absent), counts bound what the walks may read.
namespace TileRecord
{
constexpr uint32_t kBoundsMin = 0;
constexpr uint32_t kBoundsMax = 3;
constexpr uint32_t kMargin = 6;
// Low 16 bits the cell count; the upper half is not 0 when cells name clusters.
constexpr uint32_t kCellCount = 7;
// Bits 5 and up the cell tree's node count, bits 0 to 4 the leaf-code width.
constexpr uint32_t kCellTree = 8;
// The cell tree's node types, followed by its rank directory.
constexpr uint32_t kCellTreeTypes = 9;
constexpr uint32_t kCellTreeSplits = 10;
constexpr uint32_t kCellTreeSplitCount = 11;
constexpr uint32_t kLeafCodes = 12;
constexpr uint32_t kLeafCodeWords = 13;
// 8-byte entries: plane index and child flags, back and front child.
constexpr uint32_t kPartitions = 14;
constexpr uint32_t kPartitionCount = 15;
// Four floats each: normal and distance.
constexpr uint32_t kPlanes = 16;
constexpr uint32_t kPlaneCount = 17;
constexpr uint32_t kCells = 18;
constexpr uint32_t kPortals = 19;
constexpr uint32_t kPortalCount = 20;
constexpr uint32_t kWords = 21;
} // namespace TileRecord

// The largest number of cells a tile may have: the cell map's last entry is
// the outside node's.
constexpr int32_t kMaxTileCells = 2047;
// LeafCode and CellAt: the code or walk reads outside the tile's tables.
constexpr int32_t kTileDataInvalid = -2;
constexpr uint32_t kPartitionFlag = 0x80000000u;

// A tile's record, checked against its block when it is looked up.
struct TileData
{
    const uint32_t* words = nullptr;
    const uint8_t* base = nullptr;

    const float* BoundsMin() const { return reinterpret_cast<const float*>(words + TileRecord::kBoundsMin); }
    const float* BoundsMax() const { return reinterpret_cast<const float*>(words + TileRecord::kBoundsMax); }
    float Margin() const;
    int32_t CellCount() const { return int32_t(words[TileRecord::kCellCount] & 0xFFFFu); }
    uint32_t CellTreeNodes() const { return words[TileRecord::kCellTree] >> 5; }
    int32_t LeafWidth() const { return int32_t(words[TileRecord::kCellTree] & 31u); }
    const void* Section(uint32_t field) const { return words[field] ? base + words[field] : nullptr; }

    // Leaf k's cell, -1 for none, a partition entry with bit 31 set, or
    // kTileDataInvalid outside the stream.
    int32_t LeafCode(uint32_t leaf) const;
    // The cell of leaf k holding point p, -1 for none, kTileDataInvalid for a
    // walk outside the tables or longer than the entry count.
    int32_t CellAt(uint32_t leaf, const float p[3]) const;
    // Whether the partition from entry reaches cell; bad entries and cycles answer false.
    bool PartitionHasCell(uint32_t entry, int32_t cell) const;
    // Whether every section the record names fits the block of size bytes.
    bool Fits(uint64_t size) const;
};

// The leaves of a tile's cell tree, depth first, without tests.
struct CellTreeLeaves
{
    TileTree tree;
    TileTreeWalk walk;
    bool Begin(const TileData& tile);
    bool Next(TileTreeEntry& leaf);
};

class QueryDebugListener;
// Draws the boxes of the cell tree's leaves that hold cell, and the tile's box.
void DrawStartCell(const TileData& tile, int32_t cell, QueryDebugListener& listener);

// VisibilityData::LookUpTile's answer: key -1 and no data for a node without a tile.
struct TileView
{
    int32_t recordKey = -1;
    const void* combinedRecord = nullptr;
    const VisibilityData* block = nullptr;
    TileData data;
    int32_t tileKey = -1;
    bool valid = true;
    // With combined data: the record's remaps (null for none) with their
    // entry counts, its face mask, extra portals and cluster base, and the
    // tile's extra cell records.
    const uint32_t* objectRemap = nullptr;
    uint32_t objectRemapCount = 0;
    const uint32_t* tileRemap = nullptr;
    uint32_t tileRemapCount = 0;
    const uint32_t* gateRemap = nullptr;
    uint32_t gateRemapCount = 0;
    uint32_t faceMask = 0xFFu;
    const uint32_t* extraPortals = nullptr;
    uint32_t extraPortalCount = 0;
    const uint32_t* extraCells = nullptr;
    int32_t clusterBase = 0;
    bool HasTile() const { return data.words != nullptr; }
    bool Combined() const { return combinedRecord != nullptr; }
};

// A node's tile; valid false when the node or its record lies outside the data.
TileView LookUpTile(const VisibilityData* data, uint32_t node);
// Whether data joins several blocks (a remap section with records), and how
// many records it has.
bool IsCombinedVisibilityData(const VisibilityData* data);
int32_t CombinedRecordCount(const VisibilityData* data);
// Fills the combined members of view for record key: false (view invalid)
// when the record, its block or a table lies outside the data.
bool BindCombinedRecord(const VisibilityData* data, int32_t key, TileView& view);
// Record key's first cluster in the data's shared numbering (0 when the data
// carries no bases), for data of count records; false when the bases table
// lies outside the data.
bool ReadCombinedClusterBase(const VisibilityData* data, int32_t key, int32_t count, int32_t& base);

struct QuantisedBox
{
    uint32_t words[3];
    // Corners between the reference minimum (0) and maximum (65535).
    void Decode(const float reference[6], float low[3], float high[3]) const;
};
