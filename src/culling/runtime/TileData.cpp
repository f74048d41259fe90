#include "culling/runtime/TileData.h"

#include "culling/runtime/CoverageLayout.h"
#include "culling/runtime/TileTree.h"
#include "culling/runtime/VisibilityData.h"

#include <cstring>

float TileData::Margin() const
{
    float margin;
    std::memcpy(&margin, words + TileRecord::kMargin, 4);
    return margin;
}

int32_t TileData::LeafCode(uint32_t leaf) const
{
    const uint32_t* stream = static_cast<const uint32_t*>(Section(TileRecord::kLeafCodes));
    const uint32_t width = uint32_t(LeafWidth());
    if (!stream || width == 0)
        return -1;
    const uint64_t bit = uint64_t(width) * leaf;
    if (bit + width > uint64_t(words[TileRecord::kLeafCodeWords]) * 32)
        return kTileDataInvalid;
    const uint32_t word = uint32_t(bit / 32), shift = uint32_t(bit % 32);
    uint64_t pair = stream[word];
    if (shift + width > 32)
        pair |= uint64_t(stream[word + 1]) << 32;
    const uint32_t value = uint32_t((pair >> shift) & ((uint64_t(1) << width) - 1));
    const uint32_t top = 1u << (width - 1);
    if (!(value & top))
        return int32_t(value);
    if (value == (top << 1) - 1)
        return -1;
    return int32_t((value & ~top) | kPartitionFlag);
}

int32_t TileData::CellAt(uint32_t leaf, const float p[3]) const
{
    const int32_t code = LeafCode(leaf);
    if (code == -1 || code == kTileDataInvalid || !(uint32_t(code) & kPartitionFlag))
        return code;
    const uint32_t* entries = static_cast<const uint32_t*>(Section(TileRecord::kPartitions));
    const float* planes = static_cast<const float*>(Section(TileRecord::kPlanes));
    const uint32_t entryCount = words[TileRecord::kPartitionCount], planeCount = words[TileRecord::kPlaneCount];
    uint32_t entry = uint32_t(code) & ~kPartitionFlag;
    // A walk longer than the entries can only be a cycle.
    for (uint32_t steps = 0; steps < entryCount; ++steps)
    {
        if (!entries || !planes || entry >= entryCount)
            return kTileDataInvalid;
        const uint32_t head = entries[2 * entry], children = entries[2 * entry + 1];
        const uint32_t plane = head & 0x3FFFFFFFu;
        if (plane >= planeCount)
            return kTileDataInvalid;
        const float* q = planes + 4 * plane;
        const bool front = q[0] * p[0] + q[1] * p[1] + q[2] * p[2] + q[3] >= 0.0f;
        const uint32_t child = front ? children >> 16 : children & 0xFFFFu;
        if (head & (front ? 0x80000000u : 0x40000000u))
            return child == 0xFFFFu ? -1 : int32_t(child);
        entry = child;
    }
    return kTileDataInvalid;
}

bool TileData::Fits(uint64_t size) const
{
    const auto fits = [&](uint32_t field, uint64_t bytes)
    { return words[field] == 0 || uint64_t(words[field]) + bytes <= size; };
    const uint64_t nodes = CellTreeNodes();
    const uint64_t typeWords = (2 * nodes + 31) / 32 + TileTree::RankDirectoryWords(uint32_t(nodes));
    return fits(TileRecord::kCellTreeTypes, typeWords * 4) &&
           fits(TileRecord::kCellTreeSplits, uint64_t(words[TileRecord::kCellTreeSplitCount]) * 4) &&
           fits(TileRecord::kLeafCodes, uint64_t(words[TileRecord::kLeafCodeWords]) * 4 + 4) &&
           fits(TileRecord::kPartitions, uint64_t(words[TileRecord::kPartitionCount]) * 8) &&
           fits(TileRecord::kPlanes, uint64_t(words[TileRecord::kPlaneCount]) * 16) &&
           fits(TileRecord::kCells, uint64_t(CellCount()) * 36) &&
           fits(TileRecord::kPortals, uint64_t(words[TileRecord::kPortalCount]) * 16);
}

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
    const uint64_t size = ReadVisibilityWord(data, VisibilityHeader::kByteSize);
    if (offset % 4 != 0 || uint64_t(offset) + TileRecord::kWords * 4 > size)
    {
        view.valid = false;
        return view;
    }
    view.data.base = reinterpret_cast<const uint8_t*>(data);
    view.data.words = reinterpret_cast<const uint32_t*>(view.data.base + offset);
    if (!view.data.Fits(size))
    {
        view.data = TileData();
        view.valid = false;
        return view;
    }
    view.tileKey = int32_t(node);
    return view;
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
        const double tLow = values[axis] * kScale, tHigh = values[axis + 3] * kScale;
        low[axis] = float((1.0 - tLow) * reference[axis] + tLow * reference[axis + 3]);
        high[axis] = float((1.0 - tHigh) * reference[axis] + tHigh * reference[axis + 3]);
    }
}
