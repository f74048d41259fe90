#pragma once

// Seeds of lighting_visibility_blocks: byte 0 the byte-order conversion,
// bytes 1 and 2 the target's element count, then a directional visibility
// block laid out by the test writer (in the other byte order for conversion 2).
#include "../tests/lighting/VisibilityBlockWriter.h"

#include <cstdint>
#include <string>
#include <vector>

template <typename SaveSeed> void WriteLightingVisibilitySeeds(SaveSeed save)
{
    using namespace visibility_block_writer;
    const auto emit =
        [&](const std::string& name, uint8_t conversion, uint16_t elements, const VisibilityPlan& plan)
    {
        const Block block = WriteVisibilityBlock(plan, conversion == 2);
        std::vector<uint8_t> bytes = {conversion, uint8_t(elements), uint8_t(elements >> 8)};
        bytes.insert(bytes.end(), block.data(), block.data() + block.size);
        save("lighting_visibility_blocks", name, bytes.data(), bytes.size());
    };
    emit("rings-bytes", 0, 9,
         PlanRings({1, 6, 8, 6, 1}, 1, 4, 9, [](uint32_t c, uint32_t i) { return (c * 31 + i * 7) & 255u; }));
    emit("rings-nibbles-other-order", 2, 13,
         PlanRings({3, 5, 3}, 2, 3, 13, [](uint32_t c, uint32_t i) { return (c + i) & 15u; }));
    emit("rings-bits", 0, 21,
         PlanRings({2, 4, 4, 2}, 8, 2, 21, [](uint32_t c, uint32_t i) { return (c ^ i) & 1u; }));
    emit("one-ring-pairs", 1, 5, PlanRings({7}, 4, 5, 5, [](uint32_t c, uint32_t) { return c & 3u; }));
}
