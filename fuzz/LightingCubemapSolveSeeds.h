#pragma once

// Seeds of lighting_cubemap_solve_data: byte 0 the byte-order direction, byte
// 1 the solve's options, then the solve data, laid out by the cube-map solve
// builder of the tests.
#include "../tests/lighting/CubemapSolveBuilder.h"

#include <cstdint>
#include <string>
#include <vector>

template <typename SaveSeed> void WriteLightingCubemapSolveSeeds(SaveSeed save)
{
    using namespace cubemap_solve_builder;
    const auto emit = [&](const std::string& name, uint8_t direction, uint8_t options, const Block& block)
    {
        std::vector<uint8_t> bytes = {direction, options};
        bytes.insert(bytes.end(), block.data(), block.data() + block.size);
        save("lighting_cubemap_solve_data", name, bytes.data(), bytes.size());
    };
    // Eight sources of one group and cluster each over a 4 x 4 cube, one
    // unsolved texel, transparency indices 0, 1 and -1.
    SolvePlan p;
    p.faceSize = 4;
    p.sourceCount = 8;
    for (int32_t s = 0; s <= 8; ++s)
    {
        p.sourceRanges.push_back(s);
        p.groupRanges.push_back(s);
    }
    p.clusterRanges.push_back(0);
    for (uint16_t s = 0; s < 8; ++s)
    {
        for (uint16_t k = 0; k < 3; ++k)
        {
            CubemapTexelRecord r = MakeRecord(uint16_t((s + k) % 4), uint16_t(3 * s + k), uint16_t(9000 * k),
                                              uint16_t(20000 * s));
            r.boxPosition[0] = uint8_t(40 * k);
            r.normal[2] = 255;
            p.records.push_back(r);
            p.transparencyIndex.push_back(k == 2 ? -1 : k);
        }
        p.clusterRanges.push_back(int32_t(p.records.size()));
        p.boxes.push_back({0, 0, 0, 1, 1, 1, 1, 1});
    }
    p.unsolved = {{3, 23}};
    const Block block = BuildCubemapSolveData(p);
    emit("sources-every-kind", 0, 0xFF, block);
    emit("no-mips-no-inputs", 0, 0x05, block);
    // The same data in the other byte order.
    Block swapped = block;
    ConvertCubemapSolveDataByteOrder(swapped.data(), swapped.size, 1);
    emit("other-byte-order", 2, 0x63, swapped);
    emit("empty", 0, 0x02, BuildCubemapSolveData(SingleClusterPlan(2, {})));
}
