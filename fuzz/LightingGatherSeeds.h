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
    // Direction maps: two directional texels with their direction rows and
    // normals, one directional copy and one later copy, on an odd-sized
    // lightmap whose last column and row the half-resolution grid drops.
    GatherRecordPlan d;
    d.sampleWeight = {65535, 30000, 12000};
    d.texelIndex = {0, 1, 2};
    d.inputSampleCount = {3};
    d.leadingWeightRows = 2;
    d.weights = {10, 20, 30, 40, 50, 60, 70, 80, 90};
    d.directions = {0, 1, 2, 250, 251, 252};
    d.columns = {0, 3, 4};
    d.rows = {0, 2, 4};
    d.normals = {128, 128, 255, 0, 255, 128, 128, 0};
    d.copyDstX = {2, 4};
    d.copyDstY = {3, 1};
    d.copySrcX = {0, 0};
    d.copySrcY = {0, 0};
    d.directionalCopyCount = 1;
    // 4-bit weights of a fast record: rows of ceil(5 / 2) bytes.
    GatherRecordPlan fast;
    fast.weightShift = 1;
    fast.sampleWeight = {65535, 30000, 12000, 500, 9};
    fast.texelIndex = {0, 1, 2, 3, 4};
    fast.inputSampleCount = {5};
    fast.weights = {0x21, 0x43, 0x05, 0xF7, 0x9A, 0x0B};
    fast.columns = {0, 5};
    fast.rows = {1, 2};
    fast.copyDstX = {3};
    fast.copyDstY = {3};
    fast.copySrcX = {0};
    fast.copySrcY = {1};
    emit("texture-fast", 3, BuildTextureGatherData(8, 4, 1, {fast}));
    // The same directional record in 4-bit codes for the fast forms.
    GatherRecordPlan fastDirectional = d;
    fastDirectional.weightShift = 1;
    fastDirectional.weights = {0x21, 0x03, 0x54, 0x06, 0x87, 0x09};
    emit("texture-fast-directional", 3,
         BuildTextureGatherDataDirectional(5, 5, 1, {fastDirectional}, std::vector<uint8_t>(4, 15)));
    emit("texture-directional", 1, BuildTextureGatherDataDirectional(5, 5, 1, {d}, std::vector<uint8_t>(4, 15)));
}
