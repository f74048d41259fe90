/*
 * Provides the lighting tests with a texture fixture that also knows cube maps and light probe
 * data, plus helpers that send objects through the serializer. Write and Read work with plain
 * bytes, ReadSwapped takes bytes in the opposite order, and ReadWithLayoutOf reads one object's
 * bytes into another by the first one's layout. AppendWord and AppendFloat build expected byte
 * streams by hand.
 */
#pragma once

#include "../../textures/TextureTestSupport.h"
#include "gfx/renderers/lighting/LightProbeData.h"
#include "gfx/renderers/lighting/LightSettings.h"
#include "gfx/textures/CubeMapTexture.h"
#include "object/serialize/ByteArrayBlockSource.h"
#include "object/serialize/LayoutTree.h"
#include "object/serialize/LayoutTreeReader.h"
#include "object/serialize/ObjectStore.h"
#include "object/serialize/SwappedBinaryReader.h"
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
class LightingFixture : public TextureTestBase
{
protected:
    // Set in the constructor, which GoogleTest runs before SetUp, so the hook is in place when the
    // base set-up starts.
    LightingFixture() { registerMore = &RegisterLightingTestClasses; }

    Texture2D* MakeTexture(int32_t width, int32_t height)
    {
        Texture2D* texture = Make<Texture2D>();
        EXPECT_TRUE(texture->Reinitialize(width, height, kTexFormatR8G8B8A8, 0, 1, 1, nullptr));
        return texture;
    }

    static std::vector<uint8_t> Write(SceneObject& object)
    {
        DynamicArray<uint8_t> bytes(MemoryCategory::Default);
        // Uses the same transfer flag as Read, so bytes written here can be read back there.
        EXPECT_TRUE(WriteObjectToMemory(bytes, object, kTransferKeepOwner));
        return std::vector<uint8_t>(bytes.begin(), bytes.end());
    }
    static DynamicArray<uint8_t> Bytes(const std::vector<uint8_t>& v)
    {
        DynamicArray<uint8_t> bytes(MemoryCategory::Default);
        for (uint8_t b : v)
            bytes.PushBack(b);
        return bytes;
    }
    static bool Read(SceneObject& object, const std::vector<uint8_t>& bytes)
    {
        return ReadObjectFromMemory(object, Bytes(bytes), kTransferKeepOwner);
    }
    static void ReadSwapped(SceneObject& object, const std::vector<uint8_t>& swapped)
    {
        DynamicArray<uint8_t> bytes = Bytes(swapped);
        ByteArrayBlockSource source(bytes);
        // The swap flag goes with the byte-swapped input. The source and its bytes are locals that
        // outlive the reader's work, which finishes with End.
        SwappedBinaryReader reader(kTransferKeepOwner | kTransferSwapBytes, MemoryCategory::Default);
        reader.Init(&source, 0, bytes.size());
        object.TransferReadSwapped(reader);
        reader.End();
    }
    // Reads the bytes of stored by the layout of stored.
    static bool ReadWithLayoutOf(SceneObject& stored, SceneObject& target)
    {
        DynamicArray<uint8_t> bytes(MemoryCategory::Default);
        EXPECT_TRUE(WriteObjectToMemory(bytes, stored, 0));
        LayoutTree tree(MemoryCategory::Default);
        // The tree is built with the same flags, 0, as the bytes above. Differing flags could
        // describe fields that the bytes do not contain.
        BuildLayoutTree(stored, tree, 0);
        ByteArrayBlockSource source(bytes);
        LayoutTreeReader reader;
        reader.Init(LayoutTreeIterator(&tree, 0), 0, bytes.size(), 0, MemoryCategory::Default);
        reader.OpenStream(&source);
        target.TransferLayoutTreeRead(reader);
        reader.End();
        // Field mismatches need not show here: the result reports reader errors, so callers also
        // compare the values in target.
        return !reader.HasError();
    }
};

inline void AppendWord(std::vector<uint8_t>& out, uint32_t word)
{
    // The lowest byte goes first, so 0x01020304 is stored as 04 03 02 01 on any host.
    for (int i = 0; i < 4; ++i)
        out.push_back(uint8_t(word >> (8 * i)));
}
inline void AppendFloat(std::vector<uint8_t>& out, float value)
{
    uint32_t word;
    // Copies the bit pattern without converting the value: 1.0f becomes the word 0x3F800000 and is
    // appended as 00 00 80 3F.
    std::memcpy(&word, &value, 4);
    AppendWord(out, word);
}
