/*
 * Sets up, feeds and tears down the state of a portal traversal, carved from the query's arena.
 * Create comes first, and Complete has to hold before the traversal goes on, since a failed carve
 * leaves a null pointer; Release rewinds the arena. Nodes are named by index, with 0 meaning none,
 * and are found through the free list, the retire list or the per-tile lists headed in
 * selection.items. LocateStartCells walks a tile's cell tree and puts nodes for the cells it
 * reaches on that tile's list, while cellMap keeps a cell from being added twice.
 */
#include "culling/runtime/PortalTraversal.h"

#include "culling/runtime/PortalProjection.h"
#include "culling/runtime/QueryContext.h"
#include "culling/runtime/TileData.h"
#include "culling/runtime/ViewState.h"
#include "culling/runtime/VisibilityData.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace
{

const uint8_t* DataSection(const VisibilityData* data, uint32_t field)
{
    // Offsets count bytes from the start of the given block, and 0 marks an absent section, which
    // becomes null.
    const uint32_t offset = ReadVisibilityWord(data, field);
    return offset ? reinterpret_cast<const uint8_t*>(data) + offset : nullptr;
}

} // namespace

void PortalTraversal::Create(QueryContext& owner, const ViewState& state, float distance,
                             const ReferenceView* reference, int32_t nodeCount, int32_t itemCount)
{
    *this = PortalTraversal();
    // Both marks are taken before the first carve below, so that Release can rewind past
    // everything carved here.
    m_ArenaStart = owner.arena.current;
    m_ArenaCounter = owner.area.arenaCounter;
    context = &owner;
    view = &state;
    distanceParameter = distance;
    selection.Create(owner, itemCount);
    selection.owner = this;

    nodeCapacity = nodeCount;
    cellRecordStride = kCellRecordStride;
    extraCellRecordStride = kExtraCellRecordStride;
    if (uint32_t* header =
            static_cast<uint32_t*>(owner.arena.Allocate(16 + size_t(nodeCount) * sizeof(CellNode))))
    {
        // The count sits in a 16-byte header, so the nodes start four words in.
        header[0] = uint32_t(nodeCount);
        nodes = reinterpret_cast<CellNode*>(header + 4);
        std::memset(static_cast<void*>(nodes), 0, size_t(nodeCount) * sizeof(CellNode));
    }
    cellMap = static_cast<uint16_t*>(owner.arena.Allocate(2048 * sizeof(uint16_t)));
    if (cellMap)
        std::memset(cellMap, 0, 2048 * sizeof(uint16_t));

    const float* nearPlane = state.planes[0];
    float largest = 0.0f;
    for (int32_t axis = 0; axis < 3; ++axis)
    {
        directionSigns[axis] = nearPlane[axis] >= 0.0f ? 1 : 0;
        const float magnitude = std::fabs(nearPlane[axis]);
        if (magnitude > largest)
        {
            largest = magnitude;
            // Encodes axis and sign together: a normal of (0.1, -0.9, 0.3) first gives 1, then 2
            // for negative y, and z is too small to replace it. On a tie the earlier axis stays.
            dominantAxis = 2 * axis + (nearPlane[axis] >= 0.0f ? 1 : 0);
        }
    }

    const VisibilityData* data = owner.area.data;
    objectBounds = reinterpret_cast<const float*>(DataSection(data, VisibilityHeader::kObjectBounds));
    objectDistances = reinterpret_cast<const float*>(DataSection(data, VisibilityHeader::kObjectDistances));
    scale = reference && reference->scale > 0.0f ? reference->scale : 1.0f;
    for (float& factor : distanceFactors)
        factor = scale * scale;
    uint32_t lowerBits = ReadVisibilityWord(data, VisibilityHeader::kDistanceLowerBound);
    float lowerBound;
    std::memcpy(&lowerBound, &lowerBits, 4);
    // A scale below 1 raises the data's lower bound, one above 1 leaves it: a bound of 2 becomes 4
    // at scale 0.5 and stays 2 at scale 3.
    distanceParameter = std::max(distance, lowerBound / std::min(scale, 1.0f));
    minimumProjectedSize = reference ? reference->sizeThreshold : 0.0f;
    const float* position = reference && reference->usePosition ? reference->position : state.eye;
    std::copy(position, position + 3, referencePosition);
    if (objectDistances && (referencePosition[0] != state.eye[0] || referencePosition[1] != state.eye[1] ||
                            referencePosition[2] != state.eye[2]))
        distanceParameter = kQueryDistanceParameter;

    BuildPortalEdgeSetups(state, edges);

    const int32_t* r = state.rectangle;
    // Turns pixels into tiles of 8 by 4, rounding the minimum down and the maximum up so that
    // partly covered tiles count. The rectangle 5, 5, 20, 20 becomes 0, 1, 3, 5.
    viewport[0] = uint8_t(std::clamp(r[0], 0, 64) / 8);
    viewport[1] = uint8_t(std::clamp(r[1], 0, 64) / 4);
    viewport[2] = uint8_t((std::clamp(r[2], 0, 64) + 7) / 8);
    viewport[3] = uint8_t((std::clamp(r[3], 0, 64) + 3) / 4);
    fullCoverage = static_cast<uint8_t*>(owner.arena.Allocate(kFullCoverageBytes));
    if (fullCoverage)
    {
        const uint32_t tiles = uint32_t(viewport[2] - viewport[0]) * uint32_t(viewport[3] - viewport[1]);
        // A tile takes 4 bytes, so a 16-byte vector holds four: 3 by 4 tiles need 3 vectors, or 48
        // bytes of ones. The count is rounded up and capped at the buffer's size.
        const uint32_t vectors = std::min((tiles + 3) / 4, kFullCoverageBytes / 16);
        std::memset(fullCoverage, 0, kFullCoverageBytes);
        std::memset(fullCoverage, 0xFF, vectors * 16);
    }
}

bool PortalTraversal::Complete() const
{
    return nodes && cellMap && selection.selectedTiles && selection.items;
}

void PortalTraversal::Release()
{
    if (!context)
        return;
    // Rewinding also gives back whatever was carved from this arena after Create, so the pointers
    // are cleared below to keep stale memory from being reached through them.
    context->arena.Release(m_ArenaStart);
    context->area.arenaCounter = m_ArenaCounter;
    nodes = nullptr;
    cellMap = nullptr;
    blockPool = nullptr;
    fullCoverage = nullptr;
    selection.selectedTiles = nullptr;
    selection.items = nullptr;
}

void PortalTraversal::RebuildNodePool()
{
    if (!nodes || nodeCapacity <= 0)
        return;
    nodes[0].next = 0;
    nodes[0].prev = 0;
    // Node 0 stays off the list because index 0 ends every chain. With capacity 4 the links run 1,
    // 2, 3, 0.
    for (int32_t n = 1; n < nodeCapacity; ++n)
        nodes[n].next = uint16_t(n + 1 < nodeCapacity ? n + 1 : 0);
    freeHead = nodeCapacity > 1 ? 1 : 0;
    retireHead = 0;
}

void PortalTraversal::ReleaseCoverage(CellNode& node)
{
    CoverageRegion& region = node.coverage;
    // The pool's full-coverage block is shared between nodes and must not be freed through one of
    // them. Freeing comes before the reset, which drops the pointer and the block count.
    if (region.words && blockPool && region.words != blockPool->fullCoverage)
        blockPool->Free(region.words, region.BlockCount());
    region = CoverageRegion();
}

int32_t PortalTraversal::ReclaimNode()
{
    const int32_t index = retireHead;
    if (index == 0)
        return 0;
    CellNode& node = nodes[index];
    retireHead = node.next;
    if (retireHead)
        nodes[retireHead].prev = 0;
    --nodeBudget;
    // The flush reports the coverage gathered so far, so it has to run before that coverage is
    // released.
    FlushCell(node);
    ReleaseCoverage(node);
    // Storing the bare index clears the two state bits: node 5 leaves 0x0005. This relies on
    // node.cell still naming the old cell, which AllocNode overwrites afterwards.
    if (cellMap && node.cell < kMaxTileCells)
        cellMap[node.cell] = uint16_t(index);
    return index;
}

int32_t PortalTraversal::AllocNode(int32_t cell)
{
    int32_t index = freeHead;
    if (index != 0)
        freeHead = nodes[index].next;
    else
        index = ReclaimNode();
    // Reclaiming is the fallback once the free list is empty, and it flushes another cell early.
    // Only the cell number is set on the new node; links and coverage are up to the caller.
    if (index == 0)
        return 0;
    nodes[index].cell = uint16_t(cell);
    return index;
}

int32_t PortalTraversal::FindOrAddNode(int32_t pair[2], int32_t key, int32_t cell, int32_t& state)
{
    const int32_t item = selection.FindTileItem(key);
    pair[0] = item;
    pair[1] = key;
    state = 0;
    // A path that left the split items, or that names a split tile, holds no node list.
    if (item <= 0 || (selection.items[item] & 0x8000u))
        return 0;
    // The step count ends the search even if the links form a loop.
    int32_t steps = 0;
    for (int32_t n = selection.items[item]; n != 0 && n < nodeCapacity && steps < nodeCapacity;
         n = nodes[n].next, ++steps)
    {
        if (nodes[n].cell == cell)
        {
            state = 2;
            return n;
        }
    }
    // The new node is not yet on the tile's list. State stays 0 here even when no node could be
    // had, so callers must test the returned index.
    return AllocNode(cell);
}

bool PortalTraversal::LocateStartCells(uint32_t tileNode, int32_t item)
{
    const TileView tile = LookUpTile(context->area.data, tileNode);
    if (!tile.valid)
    {
        context->status = QueryStatus::InvalidInput;
        return false;
    }
    if (!tile.HasTile() || !tile.data.Section(TileRecord::kCells) ||
        !tile.data.Section(TileRecord::kCellTreeTypes) || tile.data.CellTreeNodes() == 0)
    {
        context->status = QueryStatus::Unsupported;
        return false;
    }
    // The map describes one tile at a time; entries left from the previous tile would make
    // AddStartNode skip cells.
    if (cellMap)
        std::memset(cellMap, 0, kMaxTileCells * sizeof(uint16_t));
    const TileData& data = tile.data;
    TileTree cells;
    cells.nodeCount = data.CellTreeNodes();
    cells.types = static_cast<const uint32_t*>(data.Section(TileRecord::kCellTreeTypes));
    // The rank directory follows the type bits, two per node, rounded up to whole words: 20 nodes
    // take 40 bits, so it starts 2 words in. The 64-bit product cannot overflow.
    cells.rankDirectory = cells.types + (2 * uint64_t(cells.nodeCount) + 31) / 32;
    cells.splits = static_cast<const float*>(data.Section(TileRecord::kCellTreeSplits));
    cells.splitCount = cells.splits ? data.words[TileRecord::kCellTreeSplitCount] : 0;
    cellWalk.Clear();
    cellWalk.Reset(cells, data.BoundsMin(), data.BoundsMax());
    bool made = false;
    while (!cellWalk.Empty())
    {
        TileTreeEntry& e = cellWalk.Top();
        // A box that misses the start region drops its whole subtree.
        if (!startRegion.Touches(e.minimum, e.maximum))
        {
            cellWalk.Pop();
            continue;
        }
        if (e.type == TileTree::kLeaf)
        {
            const uint32_t leaf = uint32_t(e.node) - cells.Rank(uint32_t(e.node));
            const int32_t cell = data.CellAt(leaf, view->eye);
            // Other negative results pass this test and mean that the leaf yields no cell, which
            // is not an error.
            if (cell == kTileDataInvalid || cell >= data.CellCount() || cell >= kMaxTileCells)
            {
                context->status = QueryStatus::InvalidInput;
                return false;
            }
            if (cell >= 0)
            {
                AddStartNode(item, cell);
                if (context->WantsDebug(kQueryDrawStartCells))
                    DrawStartCell(data, cell, *context->area.listener);
                made = true;
            }
            cellWalk.Pop();
            continue;
        }
        const float split = cells.Split(uint32_t(e.node), e.minimum[e.type], e.maximum[e.type]);
        if (!cellWalk.PushChildren(3, split, true, 0, 0))
        {
            context->status = QueryStatus::InvalidInput;
            return false;
        }
    }
    return made;
}

void PortalTraversal::AddStartNode(int32_t item, int32_t cell)
{
    // An entry above 0x3FFF has a state bit set, so the cell already has its node; several leaves
    // may name the same cell.
    if (!cellMap || cell < 0 || cell >= kMaxTileCells || cellMap[cell] > 0x3FFF)
        return;
    const int32_t index = AllocNode(cell);
    if (index == 0)
        return;
    CellNode& node = nodes[index];
    node.coverage.x0 = viewport[0];
    node.coverage.y0 = viewport[1];
    node.coverage.x1 = viewport[2];
    node.coverage.y1 = viewport[3];
    // Start nodes see the whole viewport and share this one buffer instead of owning a copy.
    node.coverage.words = reinterpret_cast<uint32_t*>(fullCoverage);
    // Links the node in at the head: if the list began with 7 and the new node is 9, the item now
    // holds 9, whose next is 7.
    node.next = selection.items[item];
    selection.items[item] = uint16_t(index);
    // Marks the cell as queued while keeping the node in the low bits, so node 5 is stored as
    // 0x8005.
    cellMap[cell] = uint16_t(index | 0x8000);
}

void PortalTraversal::BindBlockObjects(const VisibilityData* block)
{
    // Replaces the pointers Create took from the area's own data; offsets are relative to the
    // block passed in.
    objectBounds = reinterpret_cast<const float*>(DataSection(block, VisibilityHeader::kObjectBounds));
    objectDistances = reinterpret_cast<const float*>(DataSection(block, VisibilityHeader::kObjectDistances));
}
