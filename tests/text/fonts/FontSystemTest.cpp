/*
 * Drives the start, shutdown and memory callbacks of the font system directly, and counts live
 * FreeType blocks to see that they come back. Two tests first shut down the system that the
 * fixture started, so that the next start runs under an allocation observer or a forced failure.
 * The last test calls the callbacks by hand, without a library.
 */
#include "FontTestSupport.h"

#include "core/memory/Allocation.h"

#include <ft2build.h>
#include FT_FREETYPE_H

#include <atomic>

namespace
{
// The observer has no context argument, so its count has to live at namespace scope.
std::atomic<int64_t> s_FontCategoryRequests{0};
void CountFontRequests(uint32_t, MemoryCategory category)
{
    if (category == kFontCategory)
        s_FontCategoryRequests.fetch_add(1, std::memory_order_relaxed);
}

using FontSystemTest = FontTest;

TEST_F(FontSystemTest, FreeTypeAllocatesInTheFontCategoryAndGivesEverythingBack)
{
    // The fixture has already started the system; stopping it gives the zero that the later counts
    // rest on.
    ShutdownFontSystem();
    ASSERT_EQ(GetFreeTypeLiveBlockCount(), 0);
    s_FontCategoryRequests = 0;
    // Set before the start, so that the library's own blocks are counted along with the face's.
    SetAllocationObserver(&CountFontRequests);
    InitFontSystem();
    ASSERT_NE(GetFreeTypeLibrary(), nullptr);
    FT_Face face = nullptr;
    ASSERT_EQ(FT_New_Face(GetFreeTypeLibrary(), DejaVu("DejaVuSans.ttf").c_str(), 0, &face), 0);
    FT_Set_Pixel_Sizes(face, 32, 0);
    ASSERT_EQ(FT_Load_Char(face, 'g', FT_LOAD_RENDER), 0);
    SetAllocationObserver(nullptr);
    EXPECT_GT(GetFreeTypeLiveBlockCount(), 10);
    // Blocks freed since still count as requests, so the total may exceed the live blocks; a
    // smaller total would mean blocks from another category.
    EXPECT_GE(s_FontCategoryRequests.load(), GetFreeTypeLiveBlockCount());
    FT_Done_Face(face);
    ShutdownFontSystem();
    EXPECT_EQ(GetFreeTypeLiveBlockCount(), 0);
    EXPECT_EQ(GetFreeTypeLibrary(), nullptr);
    EXPECT_FALSE(IsFreeTypeReady());
    EXPECT_EQ(GetSystemFontTable(), nullptr);
}

TEST_F(FontSystemTest, ALibraryWhoseRecordCannotBeAllocatedAnswersSevenAndLogs)
{
    LogCapture log;
    const FreeTypeMemoryRecord record = {nullptr, &FreeTypeAlloc, &FreeTypeFree, &FreeTypeRealloc};
    FreeTypeLibrary library = nullptr;
    FailNextFreeTypeRecordAllocation();
    EXPECT_EQ(CreateFreeTypeLibrary(library, record), kFreeTypeOutOfMemory);
    EXPECT_EQ(library, nullptr);
    EXPECT_EQ(Errors(), 1u);
    EXPECT_EQ(DestroyFreeTypeLibrary(nullptr), 0);
    // The forced failure lasts for one allocation, so the same record works now.
    ASSERT_EQ(CreateFreeTypeLibrary(library, record), 0);
    EXPECT_NE(library, nullptr);
    EXPECT_EQ(DestroyFreeTypeLibrary(library), 0);
}

TEST_F(FontSystemTest, AStartWithoutALibraryIsStillReadyAndFindsNoFaces)
{
    ShutdownFontSystem();
    LogCapture log;
    FailNextFreeTypeRecordAllocation();
    InitFontSystem();
    EXPECT_TRUE(IsFreeTypeReady());
    EXPECT_EQ(GetFreeTypeLibrary(), nullptr);
    EXPECT_EQ(Errors(), 2u) << "the record, then the start";
    // With the file in place, the missing library is what leaves the search without a face.
    CopyDejaVu("DejaVuSans.ttf");
    FontFaceCache cache;
    FontFaceKey key;
    key.familyName = "DejaVu Sans";
    EXPECT_EQ(FindFace(cache, key, {}), nullptr);
}

TEST_F(FontSystemTest, ReallocationForwardsTheNewSizeOnly)
{
    const int64_t before = GetFreeTypeLiveBlockCount();
    auto* block = static_cast<uint8_t*>(FreeTypeAlloc(nullptr, 256));
    ASSERT_NE(block, nullptr);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(block) % 16, 0u);
    for (int i = 0; i < 256; ++i)
        block[i] = uint8_t(i);
    // The current size handed in is ignored, even when it is wrong.
    auto* shrunk = static_cast<uint8_t*>(FreeTypeRealloc(nullptr, 99999, 16, block));
    ASSERT_NE(shrunk, nullptr);
    for (int i = 0; i < 16; ++i)
        EXPECT_EQ(shrunk[i], uint8_t(i));
    auto* grown = static_cast<uint8_t*>(FreeTypeRealloc(nullptr, 0, 4096, shrunk));
    ASSERT_NE(grown, nullptr);
    // The shrink kept 16 bytes, so index 15 is the last one with a known value.
    EXPECT_EQ(grown[15], 15);
    EXPECT_EQ(GetFreeTypeLiveBlockCount(), before + 1);
    FreeTypeFree(nullptr, grown);
    EXPECT_EQ(GetFreeTypeLiveBlockCount(), before);
}
} // namespace
