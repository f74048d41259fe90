#include "lighting/runtime/world/WorldWorkspace.h"

#include "lighting/runtime/base/LightingContainers.h"

namespace world_workspace
{

constexpr const char* kWorkspaceLabel = "LightingWorkerBlock";

// The worker's visibility table made to hold at least n entries.
uintptr_t* EnsureVisibilityTable(LightingWorkerBlock& block, uint32_t n)
{
    const uint32_t wanted = n > 0 ? n : 1;
    auto* table = static_cast<uintptr_t*>(block.first);
    if (table && CountedArrayHeader(table)->count >= wanted)
        return table;
    FreeCountedArray(table, __FILE__, __LINE__, kWorkspaceLabel);
    table = AllocateCountedArray<uintptr_t>(wanted, 16, __FILE__, __LINE__, kWorkspaceLabel);
    block.first = table;
    return table;
}

// The worker's work buffer grown to exactly size bytes when smaller; never shrunk.
uint8_t* EnsureWorkBuffer(LightingWorkerBlock& block, uint32_t size, uint32_t& capacity)
{
    auto* buffer = static_cast<uint8_t*>(block.second);
    if (buffer && CountedArrayHeader(buffer)->count >= size)
    {
        capacity = CountedArrayHeader(buffer)->count;
        return buffer;
    }
    FreeCountedArray(buffer, __FILE__, __LINE__, kWorkspaceLabel);
    buffer = AllocateCountedArray<uint8_t>(size, 16, __FILE__, __LINE__, kWorkspaceLabel);
    block.second = buffer;
    capacity = buffer ? size : 0;
    return buffer;
}

} // namespace world_workspace
