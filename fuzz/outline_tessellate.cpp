// Tessellation of arbitrary outlines, as scripts may hand them in: each outline
// is a vertex count and that many positions, small whole numbers or raw floats
// (not-a-number and infinities included). The mesh must index only its own
// vertices and hold no two vertices within the weld tolerance.
#include "FuzzSupport.h"

#include "gfx/textures/shapes/Outline.h"

#include <cmath>
#include <cstring>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    QuietFuzzLog();
    FuzzInput input(data, size);
    const uint8_t flags = input.Byte();
    std::vector<Outline> outlines(input.Byte() % 8);
    for (Outline& outline : outlines)
    {
        const uint32_t count = input.Byte() % 64;
        for (uint32_t i = 0; i < count && !input.Empty(); ++i)
        {
            OutlineVertex v;
            if (flags & 1)
            {
                const uint32_t x = input.Word(), y = input.Word();
                std::memcpy(&v.x, &x, sizeof(float));
                std::memcpy(&v.y, &y, sizeof(float));
            }
            else
            {
                v.x = float(int8_t(input.Byte()));
                v.y = float(int8_t(input.Byte()));
            }
            outline.vertices.push_back(v);
        }
    }
    DynamicArray<Vector2> vertices(MemoryCategory::Temporary);
    DynamicArray<uint16_t> indices(MemoryCategory::Temporary);
    TessellateOutlines(outlines, vertices, indices, (flags & 2) != 0);
    FUZZ_CHECK(indices.size() % 3 == 0);
    for (uint16_t index : indices)
        FUZZ_CHECK(index < vertices.size());
    if (!(flags & 2) && vertices.size() < 512)
    {
        for (uint32_t i = 0; i < vertices.size(); ++i)
            for (uint32_t j = i + 1; j < vertices.size(); ++j)
                FUZZ_CHECK(!(std::fabs(vertices[i].x - vertices[j].x) <= kOutlineWeldTolerance &&
                             std::fabs(vertices[i].y - vertices[j].y) <= kOutlineWeldTolerance));
    }
    return 0;
}
