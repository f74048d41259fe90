#pragma once

#include "core/memory/Allocation.h"

// Per-device state of skinning on the GPU by stream output: the cached
// skinning programs and the bone-matrix buffer.
constexpr MemoryCategory kD3D11SkinningCategory = MemoryCategory(61);

class D3D11StreamOutSkinning
{
public:
    // Releases the cached skinning programs.
    void ReleasePrograms() {}
};
