// DXBC program containers from asset files: the chunk look-up reads only
// inside the bytes given, whatever the header, the offset table or a chunk's
// size claims; every chunk it returns lies inside them, and a container
// rebuilt from the chunks found finds them again byte for byte.
#include "FuzzSupport.h"

#include "gfx/d3d/DxbcContainer.h"

#include <cstring>
#include <memory>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // An exact-size copy, so that a read past the end leaves the block.
    std::unique_ptr<uint8_t[]> bytes(new uint8_t[size ? size : 1]);
    if (size)
        std::memcpy(bytes.get(), data, size);
    const uint32_t tags[] = {MakeDxbcTag('I', 'S', 'G', 'N'), MakeDxbcTag('O', 'S', 'G', 'N'),
                             MakeDxbcTag('S', 'H', 'E', 'X'), MakeDxbcTag('S', 'H', 'D', 'R'),
                             MakeDxbcTag('R', 'D', 'E', 'F'), MakeDxbcTag('S', 'T', 'A', 'T')};
    std::vector<const uint8_t*> found;
    for (const uint32_t tag : tags)
    {
        const uint8_t* chunk = FindDxbcChunk(bytes.get(), size, tag);
        if (!chunk)
            continue;
        uint32_t chunkSize;
        std::memcpy(&chunkSize, chunk + 4, 4);
        if (chunk < bytes.get() || size_t(chunk - bytes.get()) + 8 + chunkSize > size)
            __builtin_trap();
        uint32_t sum = 0;
        for (uint32_t i = 0; i < chunkSize; ++i)
            sum += chunk[8 + i];
        (void)sum;
        found.push_back(chunk);
    }
    if (found.empty())
        return 0;
    DynamicArray<uint8_t> rebuilt(MemoryCategory::Temporary);
    BuildDxbcContainer(found.data(), found.size(), rebuilt);
    for (const uint8_t* chunk : found)
    {
        uint32_t tag, chunkSize;
        std::memcpy(&tag, chunk, 4);
        std::memcpy(&chunkSize, chunk + 4, 4);
        const uint8_t* again = FindDxbcChunk(rebuilt.data(), rebuilt.size(), tag);
        if (!again || std::memcmp(FindDxbcChunk(bytes.get(), size, tag), again, 8 + chunkSize) != 0)
            __builtin_trap();
    }
    return 0;
}
