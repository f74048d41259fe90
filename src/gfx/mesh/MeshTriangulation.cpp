#include "gfx/mesh/MeshTriangulation.h"

uint32_t AppendStripTriangles(const uint16_t* strip, uint32_t count, DynamicArray<uint16_t>& out)
{
    if (count < 3)
        return 0;
    const uint32_t start = out.size();
    // Room for every window first, so that a strip inside out stays in place.
    const uint64_t room = uint64_t(start) + uint64_t(count - 2) * 3;
    if (room > kDynamicArrayCapacityMask)
        return 0;
    const uint16_t* before = out.data();
    const bool inside = before && strip >= before && strip < before + out.size();
    const size_t offset = inside ? size_t(strip - before) : 0;
    if (!out.Reserve(uint32_t(room)))
        return 0;
    if (inside)
        strip = out.data() + offset;
    uint16_t* write = out.data() + start;
    for (uint32_t k = 0; k + 2 < count; ++k)
    {
        const uint16_t a = strip[k];
        const uint16_t b = strip[k + 1];
        const uint16_t c = strip[k + 2];
        if (a == b || a == c || b == c)
            continue;
        if (k & 1)
        {
            write[0] = b;
            write[1] = a;
        }
        else
        {
            write[0] = a;
            write[1] = b;
        }
        write[2] = c;
        write += 3;
    }
    const uint32_t appended = uint32_t(write - (out.data() + start));
    out.ResizeUninitialized(start + appended);
    return appended;
}

void TriangulateSections(DynamicArray<MeshSection>& sections, DynamicArray<uint16_t>& indices)
{
    // Only the mesh's own indices are sources; the copies follow them.
    const uint32_t sourceCount = indices.size();
    for (MeshSection& section : sections)
    {
        const uint32_t first = section.firstIndexByte / 2;
        const uint32_t count = section.indexCount;
        if (uint64_t(first) + count > sourceCount)
            continue;
        const uint32_t before = indices.size();
        if (section.topology == kTopologyQuads && count >= 4)
        {
            const uint32_t quads = count / 4;
            if (uint64_t(before) + uint64_t(quads) * 6 > kDynamicArrayCapacityMask ||
                !indices.Reserve(before + quads * 6))
                continue;
            indices.ResizeUninitialized(before + quads * 6);
            const uint16_t* q = indices.data() + first;
            uint16_t* write = indices.data() + before;
            for (uint32_t n = 0; n < quads; ++n, q += 4, write += 6)
            {
                write[0] = q[0];
                write[1] = q[1];
                write[2] = q[2];
                write[3] = q[0];
                write[4] = q[2];
                write[5] = q[3];
            }
        }
        else if (section.topology == kTopologyTriangleStrip && count >= 3)
            AppendStripTriangles(indices.data() + first, count, indices);
        else
            continue;
        section.triangulatedFirstByte = before * 2;
        section.triangulatedIndexCount = indices.size() - before;
    }
}
