#pragma once

// Seeds of lighting_gather_blocks: byte 0 picks the block kind (0 cube-map
// gather, 1 texture gather), the rest is the block, laid out by the lighting
// data builder.
#include "../tests/lighting/LightingDataBuilder.h"

#include <cstdint>
#include <string>
#include <vector>

template <typename SaveSeed> void WriteLightingGatherSeeds(SaveSeed save)
{
    using namespace lighting_data_builder;
    const auto emit = [&](const std::string& name, uint8_t kind, const Block& block)
    {
        std::vector<uint8_t> bytes(1, kind);
        bytes.insert(bytes.end(), block.data(), block.data() + block.size);
        save("lighting_gather_blocks", name, bytes.data(), bytes.size());
    };
    GatherRecordPlan r;
    r.sampleWeight = {65535, 30000, 12000};
    r.texelIndex = {0, 1, 2};
    r.inputSampleCount = {2, 1};
    r.weights = {1, 2, 3, 40, 50, 60};
    r.columns = {0, 3};
    r.rows = {0, 4 * 5 + 3};
    emit("cube-two-inputs", 0,
         BuildCubemapGatherData(4, {r, r}, {Id(1), std::vector<uint8_t>(16)}, {3, 3}, {4, 4}));
    emit("cube-empty", 0, BuildCubemapGatherData(2, {}, {Id(1)}, {0}, {1}));
    GatherRecordPlan t = r;
    t.rows = {0, 3};
    t.copyDstX = {1, 2};
    t.copyDstY = {1, 2};
    t.copySrcX = {0, 1};
    t.copySrcY = {0, 1};
    emit("texture-copies", 1, BuildTextureGatherData(4, 4, 2, {t}));
    emit("texture-empty", 1, BuildTextureGatherData(8, 2, 0, {}));
}
