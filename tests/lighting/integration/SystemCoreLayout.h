#pragma once

// The system core layout writer, and the stored input over its bytes.

#include "lighting/runtime/data/LightingDataObjects.h"
#include "lighting/writer/SystemCoreLayoutWriter.h"

#include <cstdint>
#include <cstring>
#include <vector>

namespace system_core_layout
{

// The block's bytes as the readers leave them: 16-byte aligned, zero slack
// behind, and the input over them.
struct StoredInput
{
    std::vector<uint64_t> storage;
    SystemInputData input;

    StoredInput(const DataBlockFixtures::BlockWriter& block, SystemId id)
        : storage((block.Size() + DataBlockRef::kPayloadSlack) / 8 + 2, 0)
    {
        std::memcpy(storage.data(), block.Bytes().data(), block.Size());
        input.id = id;
        input.core.data = storage.data();
        input.core.byteSize = int32_t(block.Size());
        input.core.blockType = block.type;
    }
    ~StoredInput() { input.core.data = nullptr; }
    StoredInput(const StoredInput&) = delete;
    StoredInput& operator=(const StoredInput&) = delete;
    uint8_t* Bytes() { return reinterpret_cast<uint8_t*>(storage.data()); }
};

// A system result (a cluster lighting buffer of floats) whose entries all
// hold the same light, the spare included.
inline std::vector<uint8_t> UniformResult(const uint8_t id[16], int32_t entries, float light)
{
    std::vector<uint8_t> bytes(32 + 16 * size_t(entries), 0);
    std::memcpy(bytes.data(), id, 16);
    const int32_t texels = entries - 1;
    const int32_t byteSize = int32_t(bytes.size());
    std::memcpy(bytes.data() + 16, &texels, 4);
    std::memcpy(bytes.data() + 20, &byteSize, 4);
    for (int32_t e = 0; e < entries; ++e)
        for (int lane = 0; lane < 3; ++lane)
            std::memcpy(bytes.data() + 32 + 16 * size_t(e) + 4 * size_t(lane), &light, 4);
    return bytes;
}

} // namespace system_core_layout
