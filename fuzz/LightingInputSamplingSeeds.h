#pragma once

// Seeds of lighting_input_sampling: byte 0 the options (level, constant
// entries), the rest the sampling block, laid out by the lighting data
// builder.
#include "../tests/lighting/LightingDataBuilder.h"

#include <cstdint>
#include <string>
#include <vector>

template <typename SaveSeed> void WriteLightingInputSamplingSeeds(SaveSeed save)
{
    using namespace lighting_data_builder;
    const auto emit = [&](const std::string& name, uint8_t options, const Block& block)
    {
        std::vector<uint8_t> bytes(1, options);
        bytes.insert(bytes.end(), block.data(), block.data() + block.size);
        save("lighting_input_sampling", name, bytes.data(), bytes.size());
    };
    const std::vector<InputTexelPlan> texels = {
        {},
        {{0, 1, {}}},
        {{3, 0, {{4, 9, 1}, {7, 2, 2}}}, {1, 1, {{1, 1, 1}}}},
        {{2, 2, {{0, 0, 2}}}, {4, 0, {{15, 3, 1}, {2, 14, 1}, {6, 6, 2}}}},
    };
    emit("mixed-groups", 0, BuildInputSamplingData(3, texels, {{1, 0x10001}, {2, 0x10002}, {3, 0x20001}}));
    emit("mixed-groups-level-2-constant", 2 | 4, BuildInputSamplingData(3, texels));
    emit("no-samples", 0, BuildInputSamplingData(1, {{}, {}}));
}
