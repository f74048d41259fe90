#pragma once

// Seeds of lighting_data_blocks: byte 0 picks the block type (its index in the
// table below, modulo its length), the rest is one block of every converted
// type, written by the lighting data tests' block writer.
#include "../tests/lighting/runtime/data/DataBlockFixtures.h"

#include <cstdint>
#include <string>
#include <vector>

inline uint16_t LightingDataBlockSeedType(uint8_t selector)
{
    static constexpr uint16_t kTypes[] = {1, 4, 5, 6, 8, 10, 11, 15, 17, 18, 19, 20, 22, 23, 24, 27, 3};
    return kTypes[selector % (sizeof kTypes / sizeof kTypes[0])];
}

template <typename SaveSeed> void WriteLightingDataBlockSeeds(SaveSeed save)
{
    int index = 0;
    for (const DataBlockFixtures::BlockWriter& w : DataBlockFixtures::EveryConvertedBlock())
    {
        uint8_t selector = 0;
        while (LightingDataBlockSeedType(selector) != w.type)
            ++selector;
        std::vector<uint8_t> bytes(1, selector);
        bytes.insert(bytes.end(), w.Bytes().begin(), w.Bytes().end());
        save("lighting_data_blocks", "type-" + std::to_string(w.type) + "-" + std::to_string(index++), bytes.data(),
             bytes.size());
    }
}
