/*
 * Turns assembler text or hand-made chunks into a container, wraps that as program data, and makes
 * the test's device the main graphics device. Data flows from Words through MakeChunk to
 * MakeContainer, or straight from AssembleProgram, and either result can go into MakeProgramData.
 * The fixture saves the Direct3D 11 caps after the base setup and puts them back at teardown,
 * because tests overwrite these shared values.
 */
#pragma once

#include "D3D11DeviceFixture.h"

#include "gfx/d3d/DxbcContainer.h"
#include "gfx/device/GraphicsCaps.h"
#include "gfx/device/GraphicsDevice.h"
#include "tools/dxbc/DxbcAssembler.h"

#include <cstring>
#include <initializer_list>
#include <string>
#include <vector>

// Program containers from our assembler or from chunks, program data around
// them, and a device that is the active one while a test runs.

inline std::vector<uint8_t> AssembleProgram(const char* text)
{
    DynamicArray<uint8_t> out(MemoryCategory::Temporary);
    std::string error;
    EXPECT_TRUE(AssembleDxbc(text, out, error)) << error;
    return std::vector<uint8_t>(out.begin(), out.end());
}

// A chunk: tag, size, data.
inline std::vector<uint8_t> MakeChunk(const char* tag, const std::vector<uint8_t>& data)
{
    // The size word counts the data alone: 8 bytes of data make a 16-byte chunk whose size reads
    // 8.
    std::vector<uint8_t> chunk(8 + data.size());
    std::memcpy(chunk.data(), tag, 4);
    const uint32_t size = uint32_t(data.size());
    std::memcpy(chunk.data() + 4, &size, 4);
    std::memcpy(chunk.data() + 8, data.data(), data.size());
    return chunk;
}

inline std::vector<uint8_t> Words(std::initializer_list<uint32_t> words)
{
    std::vector<uint8_t> bytes(words.size() * 4);
    std::memcpy(bytes.data(), words.begin(), bytes.size());
    return bytes;
}

inline std::vector<uint8_t> MakeContainer(const std::vector<std::vector<uint8_t>>& chunks)
{
    // The builder receives pointers without lengths, so each chunk has to carry a correct size
    // word of its own.
    std::vector<const uint8_t*> pointers;
    for (const auto& chunk : chunks)
        pointers.push_back(chunk.data());
    DynamicArray<uint8_t> out(MemoryCategory::Temporary);
    BuildDxbcContainer(pointers.data(), pointers.size(), out);
    return std::vector<uint8_t>(out.begin(), out.end());
}

// Program data: the version byte, the five counts when it is not 0, the bytecode.
inline std::vector<uint8_t> MakeProgramData(const std::vector<uint8_t>& bytecode, uint8_t version = 1)
{
    std::vector<uint8_t> data = {version};
    // Version 0 makes a 1-byte header and any other version a 6-byte one, which is the 6 that
    // tests subtract or skip.
    if (version != 0)
        data.insert(data.end(), {0, 0, 0, 0, 0});
    data.insert(data.end(), bytecode.begin(), bytecode.end());
    return data;
}

constexpr const char kPositionColorVertexProgram[] = "vs_4_0\n"
                                                     "input v0.xyz POSITION\n"
                                                     "input v1 COLOR\n"
                                                     "output o0 SV_Position\n"
                                                     "output o1 COLOR\n"
                                                     "mov o0, v0\n"
                                                     "mov o1, v1\n"
                                                     "ret\n";

class D3D11ProgramTest : public D3D11DeviceTest
{
protected:
    void SetUp() override
    {
        D3D11DeviceTest::SetUp();
        if (device)
            SetMainGraphicsDevice(device);
        m_SavedArea = GetGraphicsCaps().direct3D11;
    }
    void TearDown() override
    {
        // Without this a feature level set by one test would carry over into the next.
        GetGraphicsCaps().direct3D11 = m_SavedArea;
        SetMainGraphicsDevice(nullptr);
        D3D11DeviceTest::TearDown();
    }

private:
    GraphicsCaps::Direct3D11Area m_SavedArea = {};
};
