/*
 * Writes a lighting texture through a stream over an engine file, checks the bytes on disk, then
 * loads it back by folder and base name; a second test covers loads that fail. The fixture creates
 * the file system and installs its own heap allocator as the runtime's before a test, and undoes
 * both in reverse order afterwards. Textures are therefore released inside the test body, while
 * that allocator is still installed.
 */
#include "files/FileHandle.h"
#include "files/FileSystem.h"
#include "lighting/integration/EngineFileLightingStream.h"
#include "lighting/integration/HeapLightingAllocator.h"
#include "support/LogCapture.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <iterator>
#include <string>

namespace
{

class EngineFileLightingStreamTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        CreateFileSystem();
        SetLightingRuntimeAllocator(&allocator);
    }
    void TearDown() override
    {
        // The allocator is a member and dies after TearDown, so the runtime must let go of its
        // pointer here.
        SetLightingRuntimeAllocator(nullptr);
        DestroyFileSystem();
    }
    std::string PathOf(const std::string& name) const { return dir / name; }

    HeapLightingAllocator allocator;
    TempDir dir;
};

TEST_F(EngineFileLightingStreamTest, ATextureWrittenToAFileLoadsBack)
{
    LightingTextureData* texture = LightingTextureData::Create();
    ASSERT_NE(texture, nullptr);
    // Larger than the write window, so back-patching reaches bytes already written.
    ASSERT_TRUE(texture->SetSize(40, 30));
    texture->further[0] = 5;
    // 40 * 30 gives the 1200 texels. The product wraps modulo 2^32 for large i, and the check on
    // texel 1199 below wraps the same way.
    for (int i = 0; i < 1200; ++i)
        texture->texels[i] = uint32_t(i) * 0x01010101u;
    const std::string path = PathOf(std::string("probe.") + kLightingTextureExtension);
    {
        FileHandle file;
        ASSERT_TRUE(file.OpenPath(path.c_str(), 1, 0));
        EngineFileLightingStream stream(file);
        EXPECT_TRUE(texture->WriteTo(stream));
        // Flushed before the handle under the stream is closed, so bytes still in the window reach
        // the file.
        EXPECT_TRUE(stream.Flush());
        file.Close();
    }
    LightingTextureData::Release(texture);

    std::ifstream in(path, std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(in)), {});
    ASSERT_EQ(bytes.size(), 48u + 4800u);
    // The word at byte 4 counts what follows it: 4848 bytes in all less the first 8 gives 4840.
    uint32_t formSize;
    std::memcpy(&formSize, bytes.data() + 4, 4);
    EXPECT_EQ(formSize, 48u + 4800u - 8u);

    LightingTextureData* loaded = nullptr;
    ASSERT_TRUE(LoadLightingTexture(loaded, dir.Path().c_str(), "probe", false));
    ASSERT_NE(loaded, nullptr);
    EXPECT_EQ(loaded->width, 40);
    EXPECT_EQ(loaded->height, 30);
    EXPECT_EQ(loaded->further[0], 5u);
    EXPECT_EQ(loaded->texels[1199], 1199u * 0x01010101u);

    // The stream reads the whole file and then stands at its end.
    FileHandle file;
    ASSERT_TRUE(file.OpenPath(path.c_str(), 0, 0));
    EngineFileLightingStream stream(file);
    LightingVector<uint8_t> all;
    EXPECT_TRUE(stream.ReadAll(all));
    EXPECT_EQ(all.Count(), 4848);
    EXPECT_TRUE(stream.AtEnd());
    file.Close();
    LightingTextureData::Release(loaded);
}

TEST_F(EngineFileLightingStreamTest, AFailedLoadGivesNullAndLogsThePathUnlessQuiet)
{
    {
        std::ofstream bad(PathOf(std::string("cut.") + kLightingTextureExtension), std::ios::binary);
        bad << "FORM\x10\0\0\0RTEX";
    }
    struct Case
    {
        const char* base;
        bool quiet;
        size_t lines;
    };
    for (const Case& c : {Case{"missing", false, 1}, Case{"cut", false, 1}, Case{"missing", true, 0}})
    {
        SCOPED_TRACE(c.base);
        LogCapture log;
        // A non-null marker that is never dereferenced: finding null afterwards proves that the
        // failed load itself cleared the slot.
        LightingTextureData* slot = reinterpret_cast<LightingTextureData*>(uintptr_t(16));
        EXPECT_FALSE(LoadLightingTexture(slot, dir.Path().c_str(), c.base, c.quiet));
        EXPECT_EQ(slot, nullptr);
        // Fatal on a mismatch, because record 0 is read below.
        ASSERT_EQ(LogCapture::Records().size(), c.lines);
        if (c.lines)
        {
            const std::string path = PathOf(std::string(c.base) + "." + kLightingTextureExtension);
            EXPECT_NE(LogCapture::Records()[0].message.find(path), std::string::npos);
        }
    }
}

} // namespace
