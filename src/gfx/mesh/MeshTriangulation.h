#pragma once

#include "core/memory/DynamicArray.h"
#include "gfx/mesh/MeshSharedData.h"

#include <cstdint>

// The triangles of a strip: window k is (a, b, c) for even k and (b, a, c) for
// odd k, a window that repeats an index is dropped. Answers the indices appended.
uint32_t AppendStripTriangles(const uint16_t* strip, uint32_t count, DynamicArray<uint16_t>& out);

// Appends a triangle-list copy of every quad and strip section to the indices
// (which hold the mesh's own first) and points the sections' triangulated
// fields at it. Sections that read past the indices are left as they are.
void TriangulateSections(DynamicArray<MeshSection>& sections, DynamicArray<uint16_t>& indices);
