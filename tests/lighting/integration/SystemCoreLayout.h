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

} // namespace system_core_layout
