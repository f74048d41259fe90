#pragma once

#include "gfx/vulkan/spirv/CompressedSpirv.h"

#include "spirv/CompressedSpirvEncoder.h"

#include <cstring>
#include <string>
#include <vector>

// Program blobs for the tests: the program word, five {offset, size} pairs
// and the stage modules, plain or in the compressed container.
namespace program_test
{
inline std::vector<uint32_t> Shader(const char* name)
{
    return spirv_test::ReadSpirvFile((std::string(GANNET_VULKAN_TEST_SHADER_DIR) + "/" + name + ".spv").c_str());
}

struct Stage
{
    int index;
    std::vector<uint8_t> code;
};

inline std::vector<uint8_t> Plain(const std::vector<uint32_t>& words)
{
    std::vector<uint8_t> bytes(words.size() * 4);
    std::memcpy(bytes.data(), words.data(), bytes.size());
    return bytes;
}

inline std::vector<uint8_t> Blob(uint32_t programWord, const std::vector<Stage>& stages)
{
    std::vector<uint8_t> blob(kProgramBlobHeaderSize, 0);
    std::memcpy(blob.data(), &programWord, 4);
    for (const Stage& stage : stages)
    {
        const uint32_t offset = uint32_t(blob.size());
        const uint32_t size = uint32_t(stage.code.size());
        std::memcpy(&blob[4 + 8 * stage.index], &offset, 4);
        std::memcpy(&blob[8 + 8 * stage.index], &size, 4);
        blob.insert(blob.end(), stage.code.begin(), stage.code.end());
    }
    return blob;
}

// A vertex and a fragment stage; the fragment one compressed.
inline std::vector<uint8_t> VertexFragment(const char* vertex, const char* fragment, uint32_t programWord = 0)
{
    return Blob(programWord, {{0, Plain(Shader(vertex))}, {1, spirv_test::Encode(Shader(fragment))}});
}
} // namespace program_test
