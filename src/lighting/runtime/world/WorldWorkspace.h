#pragma once

#include "lighting/runtime/world/ScheduledLightingWorld.h"

#include <cstdint>

// A worker block as the system and instance steps use it: its first buffer
// is the visibility table, its second the work buffer (both counted arrays).
namespace world_workspace
{
// The visibility table made to hold at least n entries (at least one); null
// when it cannot be had.
uintptr_t* EnsureVisibilityTable(LightingWorkerBlock& block, uint32_t n);
// The work buffer grown to exactly size bytes when smaller, never shrunk;
// capacity gets its size (0 when it cannot be had).
uint8_t* EnsureWorkBuffer(LightingWorkerBlock& block, uint32_t size, uint32_t& capacity);
} // namespace world_workspace
