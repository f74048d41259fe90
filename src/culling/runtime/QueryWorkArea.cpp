#include "culling/runtime/QueryWorkArea.h"

#include "culling/runtime/VisibilityData.h"

#include <algorithm>
#include <new>

namespace
{

uint8_t* AlignQueryPointer(uint8_t* at, uintptr_t alignment)
{
    return reinterpret_cast<uint8_t*>((reinterpret_cast<uintptr_t>(at) + alignment - 1) & ~(alignment - 1));
}

// A view of count entries at the header's offset field, carved from the
// arena; null when the table is absent or the view does not fit.
DataTableView* CarveTableView(QueryWorkArea& area, uint32_t offsetField, uint32_t entrySize, uint32_t count)
{
    const uint32_t offset = ReadVisibilityWord(area.data, offsetField);
    if (offset == 0)
        return nullptr;
    void* memory = area.arena.Allocate(sizeof(DataTableView));
    if (!memory)
        return nullptr;
    ++area.arenaCounter;
    DataTableView* view = new (memory) DataTableView();
    view->address = reinterpret_cast<const uint8_t*>(area.data) + offset;
    view->entrySize = entrySize;
    view->count = count;
    return view;
}

} // namespace

QueryWorkArea* QueryWorkArea::Create(void* buffer, const VisibilityData* data)
{
    uint8_t* bytes = static_cast<uint8_t*>(buffer);
    // The record holds pointers: at their alignment (4 where pointers are
    // 4 bytes wide).
    uint8_t* record = AlignQueryPointer(bytes, alignof(QueryWorkArea));
    QueryWorkArea* area = new (record) QueryWorkArea();
    uint8_t* arenaBegin = AlignQueryPointer(record + sizeof(QueryWorkArea), 16);
    area->arena.Reset(arenaBegin, bytes + kQueryWorkBufferBytes);
    area->arenaCounter = 1;
    area->Bind(data, nullptr);
    return area;
}

void QueryWorkArea::Bind(const VisibilityData* newData, const void* externalSource)
{
    // The views were carved last first: the path matrix goes back first.
    if (pathMatrix)
        --arenaCounter;
    if (nodeTable)
        --arenaCounter;
    arena.Release(arena.begin);
    data = nullptr;
    nodeTable = nullptr;
    pathMatrix = nullptr;
    externalTiles = externalSource;
    if (!newData || (ReadVisibilityWord(newData, VisibilityHeader::kMagic) & 0xFFFFu) != kVisibilityVersion)
        return;
    data = newData;
    const uint32_t nodes = ReadVisibilityWord(data, VisibilityHeader::kNodeBits) / 32u;
    const uint64_t tiles = uint32_t(std::max(0, ReadVisibilityInt(data, VisibilityHeader::kTileCount)));
    const uint64_t length = uint32_t(std::max(0, ReadVisibilityInt(data, VisibilityHeader::kPathLength)));
    nodeTable = CarveTableView(*this, VisibilityHeader::kNodeTable, 4, nodes);
    pathMatrix = CarveTableView(*this, VisibilityHeader::kPathMatrix, 4, uint32_t((tiles * length + 31) / 32));
    pathLength = int32_t(length);
    tileCache = nullptr;
}
