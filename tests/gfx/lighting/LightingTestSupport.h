/*
 * Gives the lighting tests a fixture that can create textures, cube maps and probe data, plus
 * helpers that build little-endian byte streams by hand.
 */
#pragma once

#include "../textures/TextureTestSupport.h"
#include "gfx/lighting/LightProbeData.h"
#include "gfx/lighting/LightSettings.h"
#include "gfx/textures/CubeMapTexture.h"
#include "object/serialize/ByteArrayBlockSource.h"
#include "object/serialize/LayoutTree.h"
#include "object/serialize/LayoutTreeReader.h"
#include "object/serialize/ObjectStore.h"
#include "object/serialize/SwappedBinaryReader.h"
#include "support/ObjectBytes.h"
#include "object/serialize/TypeLayoutBuilder.h"
#include "support/LogCapture.h"

#include <cstring>
#include <vector>

inline void RegisterLightingTestClasses()
{
    RegisterCubeMapTextureClass();
    RegisterLightProbeDataClass();
}

// Textures, cube maps and probe data on a recording device.
class LightingFixture : public TextureTestBase, protected ObjectBytes
{
protected:
    // Set in the constructor, which gtest runs before SetUp, so the hook is in place when the base
    // fixture starts its setup.
    LightingFixture() { registerMore = &RegisterLightingTestClasses; }

    // EXPECT is used because ASSERT cannot return from a function with a result; a failed setup is
    // reported, but the texture is still handed back.
    Texture2D* MakeTexture(int32_t width, int32_t height)
    {
        Texture2D* texture = Make<Texture2D>();
        EXPECT_TRUE(texture->Reinitialize(width, height, kTexFormatR8G8B8A8, 0, 1, 1, nullptr));
        return texture;
    }

};

// Writes the lowest byte first whatever the host order: 0x01020304 becomes 04 03 02 01.
inline void AppendWord(std::vector<uint8_t>& out, uint32_t word)
{
    for (int i = 0; i < 4; ++i)
        out.push_back(uint8_t(word >> (8 * i)));
}
// Copies the bit pattern, so 1.0f (0x3F800000) is appended as 00 00 80 3F.
inline void AppendFloat(std::vector<uint8_t>& out, float value)
{
    uint32_t word;
    std::memcpy(&word, &value, 4);
    AppendWord(out, word);
}
