/*
 * Builds one instance table and three sampling blocks, and passes save an input for each block
 * with that same table behind it. The blocks vary in texels, groups and samples, while the options
 * byte is chosen separately for each.
 */
#pragma once

// Seeds of lighting_input_sampling: byte 0 the options (level, constant
// entries), a 32-bit size, the sampling block of that size, then the
// instance table, both laid out by the lighting data builder.
#include "../tests/lighting/LightingDataBuilder.h"

#include <cstdint>
#include <string>
#include <vector>

template <typename SaveSeed> void WriteLightingInputSamplingSeeds(SaveSeed save)
{
    using namespace lighting_data_builder;
    const Block instances = BuildSystemInstanceTable(
        {{{2}, 0, 6}, {{1}, 0, 5}, {{3}, 1, 7}},
        {{{{{0x20}, 2, {{{0x100}, 21}}}, {{0x10}, 1, {{{0x200}, 12}, {{0x100}, 11}}}}},
         {{{{0x30}, 3, {{{0x300}, 31}}}}}},
        4);
    const auto emit = [&](const std::string& name, uint8_t options, const Block& block)
    {
        std::vector<uint8_t> bytes(1, options);
        // The table follows the block directly, so this size is what marks where it begins.
        const uint32_t blockSize = uint32_t(block.size);
        bytes.insert(bytes.end(), reinterpret_cast<const uint8_t*>(&blockSize),
                     reinterpret_cast<const uint8_t*>(&blockSize) + 4);
        bytes.insert(bytes.end(), block.data(), block.data() + block.size);
        bytes.insert(bytes.end(), instances.data(), instances.data() + instances.size);
        save("lighting_input_sampling", name, bytes.data(), bytes.size());
    };
    // The texels run from no group at all, through one group without samples, to two groups
    // holding one and three samples.
    const std::vector<InputTexelPlan> texels = {
        {},
        {{0, 1, {}}},
        {{3, 0, {{4, 9, 1}, {7, 2, 2}}}, {1, 1, {{1, 1, 1}}}},
        {{2, 2, {{0, 0, 2}}}, {4, 0, {{15, 3, 1}, {2, 14, 1}, {6, 6, 2}}}},
    };
    // 11, 21 and 31 also occur in the instance table; its 12 gets no pair here.
    emit("mixed-groups", 0, BuildInputSamplingData(3, texels, {{11, 0x50001}, {21, 0x50002}, {31, 0x70003}}));
    emit("mixed-groups-level-2-constant", 2 | 4, BuildInputSamplingData(3, texels));
    emit("no-samples", 0, BuildInputSamplingData(1, {{}, {}}));
}
