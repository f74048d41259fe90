/*
 * Walks the sections once, growing the index array at its end while reading from the part that was
 * there at the start.
 */
#include "gfx/mesh/MeshTriangulation.h"

void TriangulateSections(DynamicArray<MeshSection>& sections, DynamicArray<uint16_t>& indices)
{
    // Only the mesh's own indices are sources; the copies follow them.
    const uint32_t sourceCount = indices.size();
    for (MeshSection& section : sections)
    {
        const uint32_t first = section.firstIndexByte / 2;
        const uint32_t count = section.indexCount;
        // A skipped section keeps the triangulated fields it had.
        if (uint64_t(first) + count > sourceCount)
            continue;
        const uint32_t before = indices.size();
        if (section.topology == kTopologyQuads && count >= 4)
        {
            // Leftover indices are dropped: 10 give two quads and 12 new indices.
            const uint32_t quads = count / 4;
            if (uint64_t(before) + uint64_t(quads) * 6 > kDynamicArrayCapacityMask ||
                !indices.Reserve(before + quads * 6))
                continue;
            indices.ResizeUninitialized(before + quads * 6);
            // Both pointers are taken after the resize, because growing may move the array.
            const uint16_t* q = indices.data() + first;
            uint16_t* write = indices.data() + before;
            for (uint32_t n = 0; n < quads; ++n, q += 4, write += 6)
            {
                // A quad 0 1 2 3 becomes the triangles 0 1 2 and 0 2 3, which keep its winding.
                write[0] = q[0];
                write[1] = q[1];
                write[2] = q[2];
                write[3] = q[0];
                write[4] = q[2];
                write[5] = q[3];
            }
        }
        else if (section.topology == kTopologyTriangleStrip && count >= 3)
            AppendStripAsTriangles16(indices.data() + first, count, indices);
        else
            continue;
        // The start is in bytes, two per index, while the count is in indices.
        section.triangulatedFirstByte = before * 2;
        section.triangulatedIndexCount = indices.size() - before;
    }
}
