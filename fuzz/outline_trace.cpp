// Image outlines from arbitrary RGBA images: sizes, thresholds, dilation,
// reduction and mode come off the front of the input, the pixels are the rest
// (repeated to fill the image). Every outline must hold whole-number vertices
// of a known kind, and its tessellation must index only its own vertices.
#include "FuzzSupport.h"

#include "gfx/textures/shapes/Outline.h"

#include <cmath>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    QuietFuzzLog();
    FuzzInput input(data, size);
    const int32_t width = input.Byte() % 48, height = input.Byte() % 48;
    const int32_t threshold = int32_t(input.Word());
    const int32_t dilation = input.Byte() % 4;
    const uint8_t flags = input.Byte();
    const float reduction = (flags & 1) ? -1.0f : float(input.Byte()) / 200.0f;
    const float extrusion = float(input.Byte() % 8) * 0.25f;
    const std::string rest = input.Rest();
    std::vector<uint8_t> pixels(size_t(width) * size_t(height) * 4, 0);
    for (size_t i = 0; !rest.empty() && i < pixels.size(); ++i)
        pixels[i] = uint8_t(rest[i % rest.size()]);

    OutlineGenerator generator;
    generator.Generate(pixels.data(), width, height, reduction, threshold, (flags & 2) != 0, dilation, extrusion,
                       (flags & 4) ? kOutlineReduceCollapse : kOutlineReduceRefine);
    for (const Outline& outline : generator.outlines)
    {
        FUZZ_CHECK(outline.kind == kOutlineKindOuter || outline.kind == kOutlineKindHole);
        FUZZ_CHECK(outline.area >= kMinContourArea);
        for (const OutlineVertex& v : outline.vertices)
            FUZZ_CHECK(v.x == std::floor(v.x) && v.y == std::floor(v.y));
    }
    DynamicArray<Vector2> vertices(MemoryCategory::Temporary);
    DynamicArray<uint16_t> indices(MemoryCategory::Temporary);
    TessellateOutlines(generator.outlines, vertices, indices, (flags & 8) != 0);
    FUZZ_CHECK(indices.size() % 3 == 0);
    for (uint16_t index : indices)
        FUZZ_CHECK(index < vertices.size());
    Rect bounds;
    if (generator.GetBounds(bounds))
        FUZZ_CHECK(bounds.x >= 0 && bounds.y >= 0 && bounds.x + bounds.width <= float(width) &&
                   bounds.y + bounds.height <= float(height));
    return 0;
}
