/*
 * Writes a RenderTexture through Transfer, checks the bytes at the end of the stream, then reads
 * them into new textures in native and in swapped byte order. The swapped pass writes its own
 * stream with MirroredWriter, so the reader has to turn the values back. A separate test registers
 * the types and looks the class up by its id.
 */
#include "../../object/serialize/BinaryTestSupport.h"
#include "RecordingSurfaceDevice.h"
#include "gfx/textures/TextureUploadBindings.h"
#include "registration/RegisterAllTypes.h"
#include "object/serialize/SwappedBinaryReader.h"
#include "object/types/TypeRegistry.h"

#include <gtest/gtest.h>

#include <cstring>

namespace {

using RenderTextureStoredFormTest = RenderTextureFixture;

// Copies the bytes instead of casting, since the offset need not be aligned. The caller must leave
// four bytes after it.
int32_t IntAt(const std::vector<uint8_t>& bytes, size_t at)
{
    int32_t value = 0;
    std::memcpy(&value, bytes.data() + at, 4);
    return value;
}

TEST_F(RenderTextureStoredFormTest, FiveIntegersThreeBytesPaddingAndTheSampler)
{
    // Outside linear colour space SetSRGB would leave the flag off, and the third of the three
    // bytes would be 0.
    settings.colorSpace = 1;
    RenderTexture source(MemoryCategory::Default);
    source.SetWidth(64);
    source.SetHeight(32);
    source.SetAntiAliasing(4);
    source.SetDepthFormat(1);
    source.SetColorFormat(5);
    source.SetUseMipMap(true);
    source.SetAutoGenerateMips(false);
    source.SetSRGB(true);
    // Dimension 3 and depth 7 differ from the defaults 2 and 1, so finding the defaults in the
    // copy proves they were not written.
    source.SetDimension(3);
    source.SetVolumeDepth(7);
    source.GetSamplerSettings() = {2, 3, 0.5f, 0};
    const std::vector<uint8_t> bytes = WriteWith([&](auto& w) { source.Transfer(w); });

    // The tail: width, height, samples, depth format, colour format, three bytes,
    // one of padding, then the four sampler fields.
    ASSERT_GE(bytes.size(), 40u);
    // Five integers take 20 bytes, the three flags with padding 4, the sampler 16: 40 in all.
    // Counting from the end keeps the check independent of how much the base classes write first.
    const size_t at = bytes.size() - 40;
    EXPECT_EQ(IntAt(bytes, at), 64);
    EXPECT_EQ(IntAt(bytes, at + 4), 32);
    EXPECT_EQ(IntAt(bytes, at + 8), 4);
    EXPECT_EQ(IntAt(bytes, at + 12), 1);
    EXPECT_EQ(IntAt(bytes, at + 16), 5);
    EXPECT_EQ(bytes[at + 20], 1);
    EXPECT_EQ(bytes[at + 21], 0);
    EXPECT_EQ(bytes[at + 22], 1);
    EXPECT_EQ(IntAt(bytes, at + 24), 2);
    EXPECT_EQ(IntAt(bytes, at + 28), 3);
    EXPECT_EQ(IntAt(bytes, at + 36), 0);

    for (bool swapped : {false, true})
    {
        RenderTexture copy(MemoryCategory::Default);
        if (swapped)
            ReadWith<SwappedBinaryReader>(WriteWith<MirroredWriter>([&](auto& w) { source.Transfer(w); }),
                                          [&](auto& r) { copy.Transfer(r); }, kTransferSwapBytes);
        else
            ReadWith(bytes, [&](auto& r) { copy.Transfer(r); });
        EXPECT_EQ(copy.GetWidth(), 64) << swapped;
        EXPECT_EQ(copy.GetHeight(), 32);
        EXPECT_EQ(copy.GetAntiAliasing(), 4);
        EXPECT_EQ(copy.GetDepthFormat(), 1);
        EXPECT_EQ(copy.GetColorFormat(), 5);
        EXPECT_TRUE(copy.GetUseMipMap());
        EXPECT_FALSE(copy.GetAutoGenerateMips());
        EXPECT_TRUE(copy.GetSRGB());
        EXPECT_EQ(copy.GetDimension(), 2) << "the dimension is not stored";
        EXPECT_EQ(copy.GetVolumeDepth(), 1) << "nor the volume depth";
        EXPECT_EQ(copy.GetSamplerSettings().anisoLevel, 3);
        EXPECT_EQ(copy.GetSamplerSettings().mipBias, 0.5f);
    }
}

TEST(RenderTextureClassRow, TheClassTableBindsRow84)
{
    // This test has no fixture, so it restarts the object system itself. Types are registered
    // before the id tables are built, and the lookup comes after both.
    ShutdownObjectSystem();
    InitObjectSystem();
    RegisterAllTypes();
    GetTypeRegistry()->BuildIdTables();
    TypeInfo* type = FindTypeById(kRenderTextureClassId);
    EXPECT_EQ(type, RenderTexture::GetClassTypeInfo());
    ASSERT_NE(type, nullptr);
    EXPECT_FALSE(type->isAbstract);
    EXPECT_TRUE(type->IsDerivedFrom(Texture::GetClassTypeInfo()));
    ShutdownObjectSystem();
}

} // namespace
