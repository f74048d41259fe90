/*
 * Finds the tile of a node inside visibility data and decodes its packed contents. LookUpTile
 * checks offsets and sizes before it hands out a view; for combined data it first goes through
 * BindCombinedRecord, which switches to the block that holds the tile. With a view in hand,
 * LeafCode and CellAt lead from a leaf of the cell tree to a cell, and CellTreeLeaves lists the
 * leaves themselves. The views point into the data and own nothing, so the data must outlive them.
 */
#include "culling/runtime/TileData.h"

#include "culling/runtime/CoverageLayout.h"
#include "culling/runtime/QueryWorkArea.h"
#include "culling/runtime/TileTree.h"
#include "culling/runtime/VisibilityData.h"

#include <algorithm>
#include <cstring>

float TileData::Margin() const
{
    // The word holds the bits of a float; copying them avoids reading an integer through a float
    // pointer.
    float margin;
    std::memcpy(&margin, words + TileRecord::kMargin, 4);
    return margin;
}

int32_t TileData::LeafCode(uint32_t leaf) const
{
    // Codes are packed without gaps, LeafWidth() bits each, low bits first. With width 5, leaf 6
    // starts at bit 30, so word 0 gives its low two bits and word 1 the upper three. A tile
    // without codes answers -1, a leaf beyond the stream kTileDataInvalid.
    const uint32_t* stream = static_cast<const uint32_t*>(Section(TileRecord::kLeafCodes));
    const uint32_t width = uint32_t(LeafWidth());
    if (!stream || width == 0)
        return -1;
    const uint64_t bit = uint64_t(width) * leaf;
    if (bit + width > uint64_t(words[TileRecord::kLeafCodeWords]) * 32)
        return kTileDataInvalid;
    const uint32_t word = uint32_t(bit / 32), shift = uint32_t(bit % 32);
    uint64_t pair = stream[word];
    // The range check above already ensures that the second word exists whenever a code crosses
    // into it.
    if (shift + width > 32)
        pair |= uint64_t(stream[word + 1]) << 32;
    const uint32_t value = uint32_t((pair >> shift) & ((uint64_t(1) << width) - 1));
    // The top bit tells partition entries from cells. With width 5, 9 is cell 9, 18 is partition
    // entry 2, and 31, all ones, is no cell.
    const uint32_t top = 1u << (width - 1);
    if (!(value & top))
        return int32_t(value);
    // Has to come before the partition case, since all ones has the top bit set too. At width 32
    // the shift wraps to 0, and 0 - 1 is still all ones.
    if (value == (top << 1) - 1)
        return -1;
    return int32_t((value & ~top) | kPartitionFlag);
}

int32_t TileData::CellAt(uint32_t leaf, const float p[3]) const
{
    const int32_t code = LeafCode(leaf);
    // -1 has every bit set and would pass the flag test, so it is sorted out first.
    if (code == -1 || code == kTileDataInvalid || !(uint32_t(code) & kPartitionFlag))
        return code;
    const uint32_t* entries = static_cast<const uint32_t*>(Section(TileRecord::kPartitions));
    const float* planes = static_cast<const float*>(Section(TileRecord::kPlanes));
    const uint32_t entryCount = words[TileRecord::kPartitionCount],
                   planeCount = words[TileRecord::kPlaneCount];
    uint32_t entry = uint32_t(code) & ~kPartitionFlag;
    // A walk longer than the entries can only be a cycle.
    for (uint32_t steps = 0; steps < entryCount; ++steps)
    {
        if (!entries || !planes || entry >= entryCount)
            return kTileDataInvalid;
        // The head has the plane in its low 30 bits, and bits 31 and 30 say whether the front and
        // back child are cells. Head 0x80000005 with children 0x0003000A tests plane 5: in front
        // lies cell 3, behind it the walk goes on at entry 10.
        const uint32_t head = entries[2 * entry], children = entries[2 * entry + 1];
        const uint32_t plane = head & 0x3FFFFFFFu;
        if (plane >= planeCount)
            return kTileDataInvalid;
        const float* q = planes + 4 * plane;
        // A point exactly on the plane belongs to the front side.
        const bool front = q[0] * p[0] + q[1] * p[1] + q[2] * p[2] + q[3] >= 0.0f;
        const uint32_t child = front ? children >> 16 : children & 0xFFFFu;
        if (head & (front ? 0x80000000u : 0x40000000u))
            return child == 0xFFFFu ? -1 : int32_t(child);
        entry = child;
    }
    return kTileDataInvalid;
}

bool TileData::PartitionHasCell(uint32_t entry, int32_t cell) const
{
    const uint32_t* entries = static_cast<const uint32_t*>(Section(TileRecord::kPartitions));
    const uint32_t count = words[TileRecord::kPartitionCount];
    // An explicit stack of entries still to look at; each entry pushes at most
    // two, and a walk longer than the entries is a cycle.
    uint32_t pending[64];
    int32_t top = 0;
    pending[top++] = entry;
    for (uint32_t steps = 0; top > 0 && steps <= count; ++steps)
    {
        // The entry pushed last comes off first, so front sides are searched before back sides. An
        // index outside the table ends the whole search with false.
        const uint32_t at = pending[--top];
        if (!entries || at >= count)
            return false;
        const uint32_t head = entries[2 * at], children = entries[2 * at + 1];
        const uint32_t back = children & 0xFFFFu, front = children >> 16;
        // Cell numbers and entry numbers share the same 16 bits, so this bit decides whether the
        // child is compared with cell or followed.
        if (head & 0x40000000u)
        {
            if (int32_t(back) == cell)
                return true;
        }
        else if (top < 64)
            pending[top++] = back;
        if (head & 0x80000000u)
        {
            if (int32_t(front) == cell)
                return true;
        }
        else if (top < 64)
            pending[top++] = front;
    }
    return false;
}

// Must succeed before LeafCode, CellAt or a tree walk reads a section: they check indices against
// the stored counts, not the sections against the block. Offset 0 means an absent section and
// passes. The sums are formed in 64 bits so that large counts cannot wrap.
bool TileData::Fits(uint64_t size) const
{
    // Sections hold 32-bit words: an offset off a word boundary is damage.
    const auto fits = [&](uint32_t field, uint64_t bytes)
    { return words[field] == 0 || (words[field] % 4 == 0 && uint64_t(words[field]) + bytes <= size); };
    const uint64_t nodes = CellTreeNodes();
    // Two type bits per node rounded up to words, then the rank directory: 20 nodes take 2 words
    // before it. CellTreeLeaves::Begin locates the directory by the same sum, so the two must
    // change together.
    const uint64_t typeWords = (2 * nodes + 31) / 32 + TileTree::RankDirectoryWords(uint32_t(nodes));
    return fits(TileRecord::kCellTreeTypes, typeWords * 4) &&
           fits(TileRecord::kCellTreeSplits, uint64_t(words[TileRecord::kCellTreeSplitCount]) * 4) &&
           fits(TileRecord::kLeafCodes, uint64_t(words[TileRecord::kLeafCodeWords]) * 4 + 4) &&
           fits(TileRecord::kPartitions, uint64_t(words[TileRecord::kPartitionCount]) * 8) &&
           fits(TileRecord::kPlanes, uint64_t(words[TileRecord::kPlaneCount]) * 16) &&
           fits(TileRecord::kCells, uint64_t(CellCount()) * 36) &&
           fits(TileRecord::kPortals, uint64_t(words[TileRecord::kPortalCount]) * 16);
}

// An empty answer comes in two kinds: valid is cleared for a node out of range or damaged data,
// and left as it was for a node that has no tile.
TileView LookUpTile(const VisibilityData* data, uint32_t node)
{
    TileView view;
    view.block = data;
    const uint32_t nodes = ReadVisibilityWord(data, VisibilityHeader::kNodeBits) / 32u;
    const uint32_t table = ReadVisibilityWord(data, VisibilityHeader::kNodeTable);
    if (node >= nodes)
    {
        view.valid = false;
        return view;
    }
    if (table == 0)
        return view;
    const uint32_t offset = ReadVisibilityWord(data, table + 4 * node);
    if (offset == 0)
        return view;
    // In plain data the node number is the tile's key; in combined data the second word of the
    // node's row replaces it.
    int32_t tileKey = int32_t(node);
    uint32_t extraCells = 0;
    if (IsCombinedVisibilityData(data))
    {
        // The node's record names the block that holds the tile; the tile's
        // offsets are from that block's first byte.
        const uint64_t dataSize = ReadVisibilityWord(data, VisibilityHeader::kByteSize);
        const uint32_t section = ReadVisibilityWord(data, VisibilityHeader::kRemap);
        const uint32_t rows = uint64_t(section) + CombinedSection::kLength <= dataSize
                                  ? ReadVisibilityWord(data, section + CombinedSection::kNodeRecords)
                                  : 0;
        const uint64_t rowBytes = 4 * CombinedSection::kNodeRecordWords;
        if (rows == 0 || rows % 4 != 0 || uint64_t(rows) + rowBytes * nodes > dataSize)
        {
            view.valid = false;
            return view;
        }
        const uint32_t row = rows + uint32_t(rowBytes) * node;
        const int32_t key = ReadVisibilityInt(data, row);
        if (key < 0)
            return view;
        // A failed call has already cleared valid. A successful one has moved view.block to the
        // record's block, so the checks below use that block's size.
        if (!BindCombinedRecord(data, key, view))
            return view;
        tileKey = ReadVisibilityInt(data, row + 4);
        extraCells = ReadVisibilityWord(data, row + 8);
        if (tileKey < 0 || (extraCells % 4) != 0)
        {
            view.valid = false;
            return view;
        }
    }
    const VisibilityData* block = view.block;
    const uint64_t size = ReadVisibilityWord(block, VisibilityHeader::kByteSize);
    // The tile record itself must fit before Fits may read the section offsets out of it.
    if (offset % 4 != 0 || uint64_t(offset) + TileRecord::kWords * 4 > size)
    {
        view.valid = false;
        return view;
    }
    view.data.base = reinterpret_cast<const uint8_t*>(block);
    view.data.words = reinterpret_cast<const uint32_t*>(view.data.base + offset);
    if (!view.data.Fits(size))
    {
        // Drops the pointers set above, so a refused tile leaves nothing to read.
        view.data = TileData();
        view.valid = false;
        return view;
    }
    // The extra cells lie in the outer data, 8 bytes for each cell of the tile. Their check has to
    // wait until here because the cell count comes from the tile.
    if (extraCells != 0)
    {
        const uint64_t dataSize = ReadVisibilityWord(data, VisibilityHeader::kByteSize);
        if (uint64_t(extraCells) + 8 * uint64_t(view.data.CellCount()) > dataSize)
        {
            view.data = TileData();
            view.valid = false;
            return view;
        }
        view.extraCells =
            reinterpret_cast<const uint32_t*>(reinterpret_cast<const uint8_t*>(data) + extraCells);
    }
    view.tileKey = tileKey;
    return view;
}

bool IsCombinedVisibilityData(const VisibilityData* data)
{
    return CombinedRecordCount(data) > 0;
}

int32_t CombinedRecordCount(const VisibilityData* data)
{
    // Null, data without the section, a section that does not fit and a negative count all give 0,
    // so IsCombinedVisibilityData treats such data as plain.
    if (!data || ReadVisibilityWord(data, VisibilityHeader::kRemap) == 0)
        return 0;
    const uint32_t section = ReadVisibilityWord(data, VisibilityHeader::kRemap);
    if (uint64_t(section) + CombinedSection::kLength > ReadVisibilityWord(data, VisibilityHeader::kByteSize))
        return 0;
    return std::max(0, ReadVisibilityInt(data, section + CombinedSection::kRecordCount));
}

bool ReadCombinedClusterBase(const VisibilityData* data, int32_t key, int32_t count, int32_t& base)
{
    // The table is optional: data that ends before its offset word, or holds 0 there, gives base 0
    // and true. False is left for a misaligned table or one that overruns the data. The key is not
    // checked here and must already lie in 0 .. count - 1.
    base = 0;
    const uint64_t size = ReadVisibilityWord(data, VisibilityHeader::kByteSize);
    if (size < kCombinedClusterBases + 4)
        return true;
    const uint32_t bases = ReadVisibilityWord(data, kCombinedClusterBases);
    if (bases == 0)
        return true;
    if (bases % 4 != 0 || uint64_t(bases) + 4 * uint64_t(count) > size)
        return false;
    base = ReadVisibilityInt(data, bases + 4 * uint32_t(key));
    return true;
}

bool BindCombinedRecord(const VisibilityData* data, int32_t key, TileView& view)
{
    // Cleared first and set again only at the very end, so each early return leaves the view
    // invalid even when some of its fields are already filled.
    view.valid = false;
    const int32_t count = CombinedRecordCount(data);
    if (key < 0 || key >= count)
        return false;
    const uint8_t* base = reinterpret_cast<const uint8_t*>(data);
    const uint64_t size = ReadVisibilityWord(data, VisibilityHeader::kByteSize);
    const uint32_t section = ReadVisibilityWord(data, VisibilityHeader::kRemap);
    const uint32_t records = ReadVisibilityWord(data, section + CombinedSection::kRecords);
    if (records == 0 || records % 4 != 0 || uint64_t(records) + 32 * uint64_t(count) > size)
        return false;
    // A record takes 32 bytes, so key 3 starts 96 bytes into the table.
    const uint32_t* record = reinterpret_cast<const uint32_t*>(base + records + 32 * uint64_t(key));
    // A block starts on a 16-byte boundary, holds a header and fits the data.
    const uint32_t blockOffset = record[CombinedRecordWord::kBlock];
    if (blockOffset % 16 != 0 || uint64_t(blockOffset) + VisibilityHeader::kLength > size)
        return false;
    const VisibilityData* block = reinterpret_cast<const VisibilityData*>(base + blockOffset);
    const uint64_t blockSize = ReadVisibilityWord(block, VisibilityHeader::kByteSize);
    // The loader checked the data's own sections only: the block's are checked here.
    if (blockSize < VisibilityHeader::kLength || blockOffset + blockSize > size ||
        !VisibilityData::SectionsFit(block))
        return false;
    // These offsets count from the first byte of the whole data, not of the block. Offset 0 is an
    // absent table, which passes with a null pointer.
    const auto table = [&](uint32_t offset, uint64_t entries, const uint32_t*& out)
    {
        out = nullptr;
        if (offset == 0)
            return true;
        if (offset % 4 != 0 || uint64_t(offset) + 4 * entries > size)
            return false;
        out = reinterpret_cast<const uint32_t*>(base + offset);
        return true;
    };
    // The block's own header sets how many entries each remap table must have.
    const uint32_t objects = uint32_t(std::max(0, ReadVisibilityInt(block, VisibilityHeader::kObjectCount)));
    const uint32_t nodes = ReadVisibilityWord(block, VisibilityHeader::kNodeBits) / 32u;
    const uint32_t gates = uint32_t(std::max(0, ReadVisibilityInt(block, VisibilityHeader::kGateCount)));
    const uint32_t extras = record[CombinedRecordWord::kExtraPortals];
    const uint32_t* extraHeader = nullptr;
    if (!table(record[CombinedRecordWord::kObjectRemap], objects, view.objectRemap) ||
        !table(record[CombinedRecordWord::kTileRemap], nodes, view.tileRemap) ||
        !table(record[CombinedRecordWord::kGateRemap], gates, view.gateRemap) ||
        !table(extras, 4, extraHeader))
        return false;
    // An absent table gets count 0, so a reader that checks the count does not touch the null
    // pointer.
    view.objectRemapCount = view.objectRemap ? objects : 0;
    view.tileRemapCount = view.tileRemap ? nodes : 0;
    view.gateRemapCount = view.gateRemap ? gates : 0;
    view.extraPortals = nullptr;
    view.extraPortalCount = 0;
    if (extraHeader)
    {
        const uint32_t portals = extraHeader[0];
        // Four header words precede the portals, which take 16 bytes each: 5 portals need 96 bytes
        // from extras on.
        if (uint64_t(extras) + 16 + 16 * uint64_t(portals) > size)
            return false;
        view.extraPortals = extraHeader + 4;
        view.extraPortalCount = portals;
    }
    if (!ReadCombinedClusterBase(data, key, count, view.clusterBase))
        return false;
    view.faceMask = record[CombinedRecordWord::kFaceMask] & 0x3Fu;
    view.recordKey = key;
    view.combinedRecord = record;
    view.block = block;
    view.valid = true;
    return true;
}

void QuantisedBox::Decode(const float reference[6], float low[3], float high[3]) const
{
    constexpr double kScale = 1.0 / 65535.0;
    // x low, y low, z low, x high, y high, z high; two to a word, the first high.
    uint32_t values[6];
    for (int32_t i = 0; i < 6; ++i)
        values[i] = CoverageLayout::PairValue(words[i / 2], i % 2);
    for (int32_t axis = 0; axis < 3; ++axis)
    {
        // Each value is a fraction of the reference box on its axis, 0 at the minimum and 65535 at
        // the maximum. For a reference of 10 .. 60, 13107 is a fifth of the way and decodes to 20.
        const double tLow = values[axis] * kScale, tHigh = values[axis + 3] * kScale;
        low[axis] = float((1.0 - tLow) * reference[axis] + tLow * reference[axis + 3]);
        high[axis] = float((1.0 - tHigh) * reference[axis] + tHigh * reference[axis + 3]);
    }
}

bool CellTreeLeaves::Begin(const TileData& tile)
{
    // The tree is set up as pointers into the tile's sections, which Fits must have accepted. A
    // tile without types has no leaves to list.
    tree = TileTree();
    tree.nodeCount = tile.CellTreeNodes();
    tree.types = static_cast<const uint32_t*>(tile.Section(TileRecord::kCellTreeTypes));
    if (!tree.types)
        return false;
    tree.rankDirectory = tree.types + (2 * uint64_t(tree.nodeCount) + 31) / 32;
    tree.splits = static_cast<const float*>(tile.Section(TileRecord::kCellTreeSplits));
    tree.splitCount = tree.splits ? tile.words[TileRecord::kCellTreeSplitCount] : 0;
    walk.Clear();
    walk.Reset(tree, tile.BoundsMin(), tile.BoundsMax());
    return !walk.Empty();
}

bool CellTreeLeaves::Next(TileTreeEntry& leaf)
{
    while (!walk.Empty())
    {
        TileTreeEntry& e = walk.Top();
        if (e.type == TileTree::kLeaf)
        {
            // Copied before the pop, because e refers to the walk's own entry.
            leaf = e;
            walk.Pop();
            return true;
        }
        // For an inner node the type is the split axis, so it also selects the bounds that the
        // split lies between.
        const float split = tree.Split(uint32_t(e.node), e.minimum[e.type], e.maximum[e.type]);
        // If the children cannot be pushed, the walk is emptied and the listing simply ends early.
        if (!walk.PushChildren(3, split, true, 0, 0))
            walk.top = -1;
    }
    return false;
}

void DrawStartCell(const TileData& tile, int32_t cell, QueryDebugListener& listener)
{
    static const float kStartCellColour[4] = {0.0f, 1.0f, 0.0f, 1.0f};
    static const float kStartTileColour[4] = {1.0f, 1.0f, 0.0f, 1.0f};
    CellTreeLeaves leaves;
    if (leaves.Begin(tile))
    {
        TileTreeEntry leaf;
        while (leaves.Next(leaf))
        {
            // Codes are numbered over the leaves alone; subtracting the rank turns a node number
            // into that index, so node 9 with rank 4 reads code 5.
            const int32_t code = tile.LeafCode(uint32_t(leaf.node) - leaves.tree.Rank(uint32_t(leaf.node)));
            // A partitioned leaf is drawn whole as soon as one of its parts is the cell, so the
            // boxes can cover more than the cell itself.
            const bool holds = code == cell ||
                               (code != kTileDataInvalid && code != -1 && (uint32_t(code) & kPartitionFlag) &&
                                tile.PartitionHasCell(uint32_t(code) & ~kPartitionFlag, cell));
            if (holds)
                listener.DrawBox(leaf.minimum, leaf.maximum, kStartCellColour);
        }
    }
    // Drawn even when the tree has no leaves to walk, so the tile still shows.
    listener.DrawBox(tile.BoundsMin(), tile.BoundsMax(), kStartTileColour);
}
