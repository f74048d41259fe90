#pragma once

// Seeds of lighting_file_reader (u16 file length, the file, then 5-byte
// steps: kind byte, even a seek and odd a read, and a u32): the readers'
// pattern of small heads and long payloads, reads across a page boundary,
// back into the window, past the end and beyond 2^32 - 1 bytes.
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

template <typename SaveSeed> void WriteLightingFileReaderSeeds(SaveSeed save)
{
    const auto seed =
        [&](const std::string& name, uint16_t length, const std::vector<std::pair<uint8_t, uint32_t>>& steps)
    {
        std::vector<uint8_t> bytes = {uint8_t(length), uint8_t(length >> 8)};
        for (uint32_t i = 0; i < length; ++i)
            bytes.push_back(uint8_t(i * 7 + i / 251));
        for (const auto& [kind, value] : steps)
        {
            bytes.push_back(kind);
            for (int k = 0; k < 4; ++k)
                bytes.push_back(uint8_t(value >> (8 * k)));
        }
        save("lighting_file_reader", name, bytes.data(), bytes.size());
    };
    // Read: element size index in the low byte (0: 1, 1: 2, 2: 4, 3: 16,
    // 4: 3, 5: 4096, 6: 65536, 7: 2^31), count above it.
    const auto read = [](uint32_t sizeIndex, uint32_t count)
    { return std::pair<uint8_t, uint32_t>(1, count << 8 | sizeIndex); };
    const auto seek = [](uint32_t to) { return std::pair<uint8_t, uint32_t>(0, to); };
    seed("readers-pattern", 9000,
         {read(2, 1), read(2, 1), read(3, 1), read(0, 3000), read(2, 1), read(2, 1), read(0, 5000),
          read(2, 1)});
    seed("window-and-pages", 9000,
         {read(2, 2), seek(100), read(3, 2), seek(4090), read(0, 16), read(2, 1500), seek(8190), read(1, 1)});
    seed("past-the-end", 300, {seek(290), read(2, 4), read(2, 1), seek(0), read(5, 1), read(4, 100)});
    seed("oversized", 64, {read(6, 0x10000), read(7, 2), read(7, 1), read(2, 0)});
}
