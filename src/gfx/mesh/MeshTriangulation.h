#pragma once

#include "core/memory/DynamicArray.h"
#include "gfx/mesh/MeshSharedData.h"
#include "math/TriangleStripConversion.h"

#include <cstdint>

// Appends a triangle-list copy of every quad and strip section to the indices
// (which hold the mesh's own first) and points the sections' triangulated
// fields at it. Sections that read past the indices are left as they are.
void TriangulateSections(DynamicArray<MeshSection>& sections, DynamicArray<uint16_t>& indices);
