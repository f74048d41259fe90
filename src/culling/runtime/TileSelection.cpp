#include "culling/runtime/PortalTraversal.h"

#include "culling/runtime/QueryContext.h"
#include "culling/runtime/TileData.h"
#include "culling/runtime/ViewState.h"
#include "culling/runtime/VisibilityData.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace
{

const uint8_t* SelectionSection(const VisibilityData* data, uint32_t field)
{
    const uint32_t offset = ReadVisibilityWord(data, field);
    return offset ? reinterpret_cast<const uint8_t*>(data) + offset : nullptr;
}

// Added under the square root of the eye's distance to a box.
constexpr double kSelectionDistanceBias = 1.0e-12;

} // namespace

bool StartRegion::Touches(const float minimum[3], const float maximum[3]) const
{
    switch (mode)
    {
    case 0:
        for (int32_t i = 0; i < 3; ++i)
            if (minimum[i] > box[3 + i] || box[i] > maximum[i])
                return false;
        return true;
    case 1:
        return BoxIntersectsQuad(minimum, maximum, quad);
    case 2:
        for (int32_t i = 0; i < 3; ++i)
            if (point[i] < minimum[i] || point[i] > maximum[i])
                return false;
        return true;
    default:
        return true;
    }
}

void TileSelection::Create(QueryContext& owningContext, int32_t capacity)
{
    *this = TileSelection();
    context = &owningContext;
    itemCapacity = capacity;
    const VisibilityData* data = owningContext.area.data;
    tree.nodeCount = ReadVisibilityWord(data, VisibilityHeader::kNodeBits) / 32u;
    tree.types = reinterpret_cast<const uint32_t*>(SelectionSection(data, VisibilityHeader::kNodeTypes));
    if (tree.types)
        tree.rankDirectory = tree.types + (2 * uint64_t(tree.nodeCount) + 31) / 32;
    dataBase = reinterpret_cast<const uint8_t*>(data);
    tree.splits = reinterpret_cast<const float*>(SelectionSection(data, VisibilityHeader::kSplits));
    splitStride = 4;
    tree.splitCount = tree.splits ? tree.nodeCount : 0;
    const uint32_t words = (tree.nodeCount + 31u) / 32u;
    selectedTiles = owningContext.arena.AllocateWords(words);
    if (selectedTiles)
        std::memset(selectedTiles, 0, size_t(words) * 4);
    items = static_cast<uint16_t*>(owningContext.arena.Allocate(size_t(std::max(capacity, 1)) * 2));
    if (items)
        items[0] = 0;
}

void TileSelection::SetSelected(uint32_t node, bool on)
{
    if (!selectedTiles || node >= tree.nodeCount)
        return;
    if (on)
        selectedTiles[node / 32] |= 1u << (node % 32);
    else
        selectedTiles[node / 32] &= ~(1u << (node % 32));
}

bool TileSelection::TreeFits() const
{
    if (!tree.types || tree.nodeCount == 0)
        return true;
    const uint64_t size = ReadVisibilityWord(context->area.data, VisibilityHeader::kByteSize);
    const uint64_t start = uint64_t(reinterpret_cast<const uint8_t*>(tree.types) - dataBase);
    const uint64_t words = (2 * uint64_t(tree.nodeCount) + 31) / 32 + TileTree::RankDirectoryWords(tree.nodeCount);
    return start + words * 4 <= size;
}

bool TileSelection::Outside(const ViewState& view, const TileTreeEntry& e, float tileMargin) const
{
    float low[4], high[4];
    for (int32_t i = 0; i < 3; ++i)
    {
        low[i] = e.minimum[i] - (tileMargin + view.margin[i]);
        high[i] = e.maximum[i] + (tileMargin + view.margin[i]);
    }
    low[3] = 1.0f - view.margin[3];
    high[3] = 1.0f + view.margin[3];
    const float* planes[6] = {view.eyePlane, view.planes[1], view.planes[2], view.planes[3], view.planes[4],
                              view.planes[5]};
    const int32_t masks[6] = {0, 1, 2, 3, 4, 5};
    for (int32_t p = 0; p < 6; ++p)
    {
        const float* plane = planes[p];
        float dot = 0.0f;
        for (int32_t i = 0; i < 4; ++i)
        {
            // The eye plane shares the near plane's normal and so its signs.
            const bool far = i < 3 ? view.signMasks[masks[p]][i] != 0 : plane[3] > 0.0f;
            dot += plane[i] * (far ? high[i] : low[i]);
        }
        if (dot < 0.0f)
            return true;
    }
    return false;
}

bool TileSelection::Select(const ViewState& view, const StartRegion& region, float distanceScale)
{
    itemCount = 1;
    pathCount = 0;
    cachedKey = -1;
    cachedItem = 0;
    const VisibilityData* data = context->area.data;
    float boundsMin[3], boundsMax[3];
    for (int32_t i = 0; i < 3; ++i)
    {
        const uint32_t lo = ReadVisibilityWord(data, VisibilityHeader::kBoundsMin + 4 * uint32_t(i));
        const uint32_t hi = ReadVisibilityWord(data, VisibilityHeader::kBoundsMax + 4 * uint32_t(i));
        std::memcpy(&boundsMin[i], &lo, 4);
        std::memcpy(&boundsMax[i], &hi, 4);
    }
    if (!TreeFits())
    {
        context->status = QueryStatus::InvalidInput;
        walk.top = -1;
        return true;
    }
    walk.Reset(tree, boundsMin, boundsMax);
    if (!walk.Empty())
    {
        items[1] = 0;
        walk.Top().item = 1;
        itemCount = 2;
    }
    const float* distances = reinterpret_cast<const float*>(SelectionSection(data, VisibilityHeader::kNodeDistances));
    while (!walk.Empty() && itemCount < itemCapacity && context->status == QueryStatus::Ok)
    {
        TileTreeEntry& e = walk.Top();
        const bool leaf = e.type == TileTree::kLeaf;
        bool inRegion = region.Touches(e.minimum, e.maximum);
        const TileView tile = LookUpTile(data, uint32_t(e.node));
        if (!tile.valid)
        {
            context->status = QueryStatus::InvalidInput;
            break;
        }
        const bool hasTile = leaf || tile.HasTile();
        if (leaf && inRegion && !owner->LocateStartCells(uint32_t(e.node), e.item))
        {
            if (context->status != QueryStatus::Ok)
                break;
            inRegion = false;
        }
        if (hasTile && !inRegion && Outside(view, e, tile.HasTile() ? tile.data.Margin() : 0.0f))
        {
            walk.Pop();
            continue;
        }
        if (!leaf && hasTile && !inRegion && distanceScale > 0.0f && distances)
        {
            double sum = kSelectionDistanceBias;
            for (int32_t i = 0; i < 3; ++i)
            {
                const double gap = std::max({double(e.minimum[i]) - view.eye[i], double(view.eye[i]) - e.maximum[i], 0.0});
                sum += gap * gap;
            }
            if (std::sqrt(sum) > double(distances[e.node]) * distanceScale)
            {
                SetSelected(uint32_t(e.node), true);
                walk.Pop();
                continue;
            }
        }
        if (leaf)
        {
            SetSelected(uint32_t(e.node), true);
            walk.Pop();
            continue;
        }
        if (itemCount + 2 > itemCapacity)
        {
            itemCount = itemCapacity;
            break;
        }
        const int32_t a = itemCount;
        itemCount += 2;
        items[a] = 0;
        items[a + 1] = 0;
        items[e.item] = uint16_t(a | 0x8000);
        const float split = tree.Split(uint32_t(e.node), e.minimum[e.type], e.maximum[e.type]);
        if (!walk.PushChildren(3, split, true, a, a + 1))
        {
            context->status = QueryStatus::InvalidInput;
            break;
        }
    }
    walk.top = -1;
    if (context->status == QueryStatus::Ok && itemCount >= 2 && (items[1] & 0x7FFF) != 0)
    {
        walk.Reset(tree, boundsMin, boundsMax);
        walk.Top().item = 1;
    }
    return itemCount < itemCapacity;
}

int32_t TileSelection::NextTile(int32_t& node)
{
    while (!walk.Empty())
    {
        TileTreeEntry& e = walk.Top();
        const uint32_t v = items[e.item];
        if ((v & 0x7FFFu) == 0)
        {
            SetSelected(uint32_t(e.node), false);
            walk.Pop();
            continue;
        }
        if (!(v & 0x8000u))
        {
            node = e.node;
            return e.item;
        }
        const int32_t low = int32_t(v & 0x3FFFu), high = low + 1;
        if (high >= itemCount || e.type > 2)
        {
            context->status = QueryStatus::InvalidInput;
            walk.top = -1;
            return 0;
        }
        const int32_t axis = e.type;
        const float split = tree.Split(uint32_t(e.node), e.minimum[axis], e.maximum[axis]);
        bool lowFirst;
        if (items[high] == 0)
            lowFirst = true;
        else if (items[low] == 0)
            lowFirst = false;
        else if (perspective)
            lowFirst = split > filterPosition[axis];
        else
            lowFirst = filterSigns[axis] != 0;
        if (!walk.PushChildren(3, split, lowFirst, low, high))
        {
            context->status = QueryStatus::InvalidInput;
            walk.top = -1;
            return 0;
        }
    }
    return 0;
}

int32_t TileSelection::FindTileItem(int32_t key)
{
    if (key == cachedKey)
        return cachedItem;
    pathCount = 0;
    cachedKey = key;
    cachedItem = 0;
    const QueryWorkArea& area = context->area;
    const int32_t length = area.pathLength;
    const int32_t tiles = ReadVisibilityInt(area.data, VisibilityHeader::kTileCount);
    if (!area.pathMatrix || key < 0 || key >= tiles || length <= 0)
        return 0;
    const uint32_t* matrix = reinterpret_cast<const uint32_t*>(area.pathMatrix->address);
    const uint64_t first = uint64_t(length) * uint64_t(key);
    int32_t item = 1;
    bool started = false;
    for (int32_t i = 0; i < length; ++i)
    {
        const uint64_t at = first + uint64_t(i);
        const uint32_t bit = (matrix[at / 32] >> (at % 32)) & 1u;
        if (!started)
        {
            started = bit != 0;
            continue;
        }
        const uint32_t v = items[item];
        // Below an item that was never split there is no tile to reach.
        if (!(v & 0x8000u))
            return 0;
        item = int32_t(v & 0x3FFFu) + 1 - int32_t(bit);
        if (item >= itemCount)
            return 0;
        if ((items[item] & 0x7FFFu) == 0 && pathCount < kTileWalkDepth)
            pathItems[pathCount++] = item;
    }
    cachedItem = item;
    return item;
}
