#pragma once

#include "core/memory/Allocation.h"

#include <cstdint>

class Mesh;

// How meshes made in code wake.
constexpr int32_t kMeshMadeInCodeWakeMode = 4;

// A new mesh made in code: allocated in the category, registered, reset and
// woken in the mode; null when it cannot be allocated.
Mesh* CreateMeshInCode(int32_t wakeMode, MemoryCategory category);
