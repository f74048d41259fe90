/*
 * Checks the size, count and id queries on cube maps whose blocks are laid out by hand in word
 * vectors. CubeMapFixture writes an index block and, on request, a cube block, and points a
 * CubeMapCore at them; the tests then call the queries or change single words to make a block
 * invalid. KernelReports collects what the kernels report, so a test can tell a silent refusal
 * from a reported one. Kinds() is cleared between cases because the expected error counts start
 * from 0.
 */
#include "lighting/kernels/CubeMapQueries.h"

#include "KernelReports.h"
#include "lighting/runtime/data/LightingBlockMagics.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

namespace
{
// A cube map with an index block of the given counts (the referenced ids
// 1000 + i in their first word) and, when asked, a cube block with inputs.
struct CubeMapFixture
{
    // The two vectors own the words that cubeMap points into. A word may be changed in place, but
    // resizing a vector or copying the fixture would leave the pointers on the wrong storage.
    std::vector<uint32_t> index;
    std::vector<uint32_t> cube;
    CubeMapCore cubeMap;

    CubeMapFixture(uint32_t nodes, uint32_t texels, uint32_t referenced, std::vector<uint32_t> inputIds = {})
    {
        // Ids follow an 80-byte header, 16 bytes per node and 4 bytes per texel, with the texel
        // count rounded up to a multiple of four. For 3 nodes and 5 texels that is 80 + 48 + 32 =
        // 160.
        const uint32_t idsAt = 80 + 16 * nodes + 4 * ((texels + 3) & ~3u);
        index.assign((idsAt + 16 * referenced) / 4, 0);
        // Word indices, so the marker is at byte 32 and the referenced, node and texel counts are
        // at bytes 44, 48 and 52.
        index[8] = kCubeMapIndexMagic;
        index[10] = 4;
        index[11] = referenced;
        index[12] = nodes;
        index[13] = texels;
        for (uint32_t i = 0; i < referenced; ++i)
            index[idsAt / 4 + 4 * i] = 1000 + i;
        cubeMap.id = SystemId{7, 8};
        cubeMap.indexBlock.data = index.data();
        cubeMap.indexBlock.byteSize = int32_t(4 * index.size());
        cubeMap.indexBlock.blockType = 11;
        if (!inputIds.empty())
        {
            // No entries: the ids start at byte 32.
            cube.assign(8 + 4 * inputIds.size(), 0);
            cube[0] = kCubeMapBlockMagic;
            cube[1] = kCubeMapBlockVersion;
            cube[3] = uint32_t(inputIds.size());
            for (size_t i = 0; i < inputIds.size(); ++i)
                cube[8 + 4 * i] = inputIds[i];
            cubeMap.cubeBlock.data = cube.data();
            cubeMap.cubeBlock.byteSize = int32_t(4 * cube.size());
            cubeMap.cubeBlock.blockType = 10;
        }
    }
    // The blocks only borrow the vectors' memory, so the pointers are dropped before the members
    // are destroyed. Copies of cubeMap made in a test need the same.
    ~CubeMapFixture()
    {
        cubeMap.indexBlock.data = nullptr;
        cubeMap.cubeBlock.data = nullptr;
    }
};

struct CubeMapQueries : KernelReports
{
};
} // namespace

TEST_F(CubeMapQueries, SizesAndCountsComeFromTheIndexHeader)
{
    // Three different counts, so that a query reading the wrong header word gives a wrong number.
    CubeMapFixture f(9, 5, 3);
    // Kind 0 takes 16 bytes per node and kind 1 takes 8, each behind a 32-byte header: 176 and 104
    // bytes. Kind 2 leaves the header alone.
    EXPECT_EQ(GetLightingBufferSize(&f.cubeMap, 0), 9 * 16 + 32);
    EXPECT_EQ(GetLightingBufferSize(&f.cubeMap, 1), 9 * 8 + 32);
    EXPECT_EQ(GetLightingBufferSize(&f.cubeMap, 2), 32);
    EXPECT_EQ(GetCubeMapNodeCount(&f.cubeMap), 9);
    EXPECT_EQ(GetReferencedSystemCount(&f.cubeMap), 3);
    // kind: expected for 9 nodes
    const std::pair<int32_t, int32_t> workspace[] = {{0, 3}, {1, 3}, {4, 3}, {5, 3}, {2, 9}, {3, 0}, {6, 0}, {-1, 0}};
    for (auto [kind, expected] : workspace)
        EXPECT_EQ(GetWorkspaceSize(&f.cubeMap, kind), expected) << kind;
    // Here -1 is a valid choice and gives the node count, while GetWorkspaceSize answers 0 for it.
    // Unknown kinds give 0 without a report in both.
    EXPECT_EQ(GetInputWorkspaceSize(&f.cubeMap, -1), 9);
    EXPECT_EQ(GetInputWorkspaceSize(&f.cubeMap, 0), 3);
    EXPECT_EQ(GetInputWorkspaceSize(&f.cubeMap, 2), 0);
    EXPECT_EQ(ErrorCount(), 0);
}

TEST_F(CubeMapQueries, RefusedCubeMapsGiveMinusOneWithOneReport)
{
    CubeMapFixture f(4, 0, 1);
    CubeMapCore noIndex = f.cubeMap;
    noIndex.indexBlock = {};
    CubeMapCore shortIndex = f.cubeMap;
    // Less than the 80-byte header, although the pointer itself is good.
    shortIndex.indexBlock.byteSize = 60;
    const CubeMapCore* refused[] = {nullptr, &noIndex, &shortIndex};
    for (const CubeMapCore* c : refused)
    {
        Kinds().clear();
        EXPECT_EQ(GetLightingBufferSize(c, 0), -1);
        EXPECT_EQ(GetCubeMapNodeCount(c), -1);
        EXPECT_EQ(GetReferencedSystemCount(c), -1);
        EXPECT_EQ(GetInputWorkspaceSize(c, 0), -1);
        EXPECT_EQ(GetWorkspaceSize(c, 2), -1);
        // One report from each of the five calls, whichever way the cube map is unusable.
        EXPECT_EQ(ErrorCount(), 5);
        // A kind that gives 0 does not look at the cube map.
        EXPECT_EQ(GetWorkspaceSize(c, 7), 0);
        EXPECT_EQ(ErrorCount(), 5);
    }
    // This copy still points into the words of f, which its own destructor does not clear here.
    shortIndex.indexBlock.data = nullptr;
    noIndex.indexBlock.data = nullptr;
}

TEST_F(CubeMapQueries, ReferencedIdsLieBehindNodesAndPaddedTexelRecords)
{
    CubeMapFixture f(3, 5, 2);
    SystemId id;
    EXPECT_EQ(GetReferencedSystemId(&id, &f.cubeMap, 1), &id);
    uint32_t first;
    // The id is read through its first four bytes, where the fixture put 1000 + i. Id 1 starts at
    // byte 160 + 16 = 176.
    std::memcpy(&first, &id, 4);
    EXPECT_EQ(first, 1001u);
    EXPECT_EQ(ErrorCount(), 0);

    // With two ids the valid indices are 0 and 1, so these are the nearest ones outside. The id
    // still holds the earlier result, which a refusal must replace with the invalid id.
    for (int32_t bad : {-1, 2})
    {
        Kinds().clear();
        GetReferencedSystemId(&id, &f.cubeMap, bad);
        EXPECT_EQ(id, InvalidSystemId);
        EXPECT_EQ(ErrorCount(), 1);
    }
    // A count larger than the block holds refuses the ids beyond it.
    f.index[11] = 5;
    Kinds().clear();
    // Index 3 is below the claimed count of 5, but it would start at byte 160 + 48 = 208 of a
    // block that ends at 192.
    GetReferencedSystemId(&id, &f.cubeMap, 3);
    EXPECT_EQ(id, InvalidSystemId);
    EXPECT_EQ(ErrorCount(), 1);
    // A failed validation reports only itself.
    Kinds().clear();
    GetReferencedSystemId(&id, nullptr, 0);
    EXPECT_EQ(id, InvalidSystemId);
    EXPECT_EQ(ErrorCount(), 1);
}

TEST_F(CubeMapQueries, NodeBytesAreClearedAndFilledUpToTheNodeCount)
{
    CubeMapFixture f(5, 0, 0);
    // Three bytes more than there are nodes; they keep 0xAB when a call stops at the node count.
    uint8_t bytes[8];
    std::memset(bytes, 0xAB, sizeof(bytes));
    EXPECT_EQ(ClearNodeBytes(bytes, &f.cubeMap), bytes);
    EXPECT_EQ(std::vector<uint8_t>(bytes, bytes + 8), (std::vector<uint8_t>{0, 0, 0, 0, 0, 0xAB, 0xAB, 0xAB}));
    // value: byte
    const std::pair<float, uint8_t> fills[] = {{-3.0f, 0}, {2.0f, 255}, {0.5f, 127}, {NAN, 0}, {1.0f, 255}};
    for (auto [value, expected] : fills)
    {
        ASSERT_TRUE(FillNodeBytes(&f.cubeMap, bytes, value));
        EXPECT_EQ(bytes[0], expected) << value;
        EXPECT_EQ(bytes[4], expected) << value;
        EXPECT_EQ(bytes[5], 0xAB);
    }
    EXPECT_EQ(ErrorCount(), 0);
    EXPECT_EQ(ClearNodeBytes(nullptr, &f.cubeMap), nullptr);
    EXPECT_FALSE(FillNodeBytes(&f.cubeMap, nullptr, 1.0f));
    EXPECT_EQ(ErrorCount(), 2);
}

TEST_F(CubeMapQueries, NodeValueBufferCarriesTheCubeMapIdAndNodeCount)
{
    CubeMapFixture f(3, 0, 0);
    alignas(16) uint8_t memory[32 + 3 * 16];
    // Filled with ones first, so the zeros found later behind the 32-byte header were written by
    // the call.
    std::memset(memory, 0xFF, sizeof(memory));
    LightingBuffer* buffer = CreateNodeValueBuffer(memory, &f.cubeMap, 0);
    ASSERT_EQ(buffer, reinterpret_cast<LightingBuffer*>(memory));
    EXPECT_EQ(std::memcmp(buffer->id, &f.cubeMap.id, 16), 0);
    // For a cube map, texelCount holds the number of nodes.
    EXPECT_EQ(buffer->texelCount, 3);
    for (size_t i = 32; i < sizeof(memory); ++i)
        EXPECT_EQ(memory[i], 0) << i;
    EXPECT_EQ(ErrorCount(), 0);
    EXPECT_EQ(CreateNodeValueBuffer(nullptr, &f.cubeMap, 0), nullptr);
    EXPECT_EQ(ErrorCount(), 1);
}

TEST_F(CubeMapQueries, CubeBlockInputsMatchOfferedBuffers)
{
    CubeMapFixture f(1, 0, 0, {21, 22});
    EXPECT_EQ(GetCubeMapInputCount(&f.cubeMap), 2);
    SystemId id;
    GetCubeMapInputId(&id, &f.cubeMap, 1);
    uint32_t first;
    std::memcpy(&first, &id, 4);
    EXPECT_EQ(first, 22u);

    // Zeroed, so the remaining words of each id agree with the fixture's, which sets only the
    // first.
    alignas(16) uint8_t memory[2][48] = {};
    LightingBuffer* a = reinterpret_cast<LightingBuffer*>(memory[0]);
    LightingBuffer* b = reinterpret_cast<LightingBuffer*>(memory[1]);
    a->id[0] = 22;
    b->id[0] = 21;
    LightingBuffer* candidates[] = {nullptr, a, b};
    LightingBuffer* matched[2] = {};
    uint32_t state = 0;
    // The result follows the order of the cube block's inputs, not that of the candidates: input 0
    // is 21 and gets b, input 1 is 22 and gets a. The null candidate is passed over.
    ASSERT_TRUE(AssignCubeMapInputsValidated(&state, &f.cubeMap, candidates, 3, matched));
    EXPECT_EQ(matched[0], b);
    EXPECT_EQ(matched[1], a);
    EXPECT_EQ(ErrorCount(), 0);

    EXPECT_FALSE(AssignCubeMapInputsValidated(&state, &f.cubeMap, nullptr, 3, matched));
    EXPECT_FALSE(AssignCubeMapInputsValidated(&state, &f.cubeMap, candidates, 3, nullptr));
    EXPECT_FALSE(AssignCubeMapInputsValidated(&state, nullptr, candidates, 3, matched));
    EXPECT_EQ(GetCubeMapInputCount(nullptr), -1);
    EXPECT_EQ(ErrorCount(), 4);
}

TEST_F(CubeMapQueries, MaterialColoursNeedAValidMaterialAndMemory)
{
    std::vector<uint32_t> words(9, 0);
    // Word 1 of the core block carries the number of materials, which the new header repeats.
    words[1] = 2;
    MaterialData material;
    material.id = SystemId{3, 4};
    material.core.data = words.data();
    material.core.byteSize = int32_t(4 * words.size());
    material.core.blockType = 6;
    alignas(16) uint8_t memory[32 + 112 * 2];
    std::memset(memory, 0xCD, sizeof(memory));
    MaterialColourHeader* colours = CreateMaterialColours(&material, memory);
    ASSERT_EQ(colours, reinterpret_cast<MaterialColourHeader*>(memory));
    EXPECT_EQ(colours->materialCount, 2u);
    EXPECT_EQ(ErrorCount(), 0);
    // Missing memory is refused silently, while a missing material below is reported.
    EXPECT_EQ(CreateMaterialColours(&material, nullptr), nullptr);
    EXPECT_EQ(ErrorCount(), 0);
    EXPECT_EQ(CreateMaterialColours(nullptr, memory), nullptr);
    EXPECT_EQ(ErrorCount(), 1);
    material.core.data = nullptr;
}

TEST_F(CubeMapQueries, WorkSizeCountsTexelGroupsTheCubeBlockAndExtraRecords)
{
    struct Case
    {
        int32_t faceSize;
        bool cubeBlock;
        int32_t cubeBytes;
        int32_t extraCount;
        int32_t expected;
    };
    // The size is faceSize squared over 4, times 96 bytes; 3 gives 9 / 4 = 2 groups, and the sign
    // drops out in the square. Cube bytes are rounded up to 16, and each extra record adds 16, but
    // only when there is a cube block: the first case ignores its 7. In the last case 96 + 48 -
    // 160 is below zero and is refused like an overflow.
    const Case cases[] = {
        // 1 / 4 rounds to 0, then the minimum of one group applies.
        {1, false, 0, 7, 96},
        {0, false, 0, 0, 96},
        {3, false, 0, 0, 2 * 96},
        {4, false, 0, 0, 4 * 96},
        {-4, false, 0, 0, 4 * 96},
        // 40 bytes are five words, 40 bytes rounded up to 48.
        {1, true, 40, 2, 96 + 48 + 2 * 16},
        {8, true, 48, 0, 16 * 96 + 48},
        {2, true, 36, 1, 96 + 48 + 16},
        // 2^17 squared over 4 groups of 96 bytes, and extra records past
        // 2 GB, do not fit 32 bits.
        {1 << 17, false, 0, 0, -1},
        {1, true, 48, INT32_MAX / 8, -1},
        {1, true, 48, -10, -1},
    };
    for (const Case& c : cases)
    {
        CubeMapFixture f(4, 0, 0, c.cubeBlock ? std::vector<uint32_t>{1} : std::vector<uint32_t>{});
        f.cubeMap.faceSize = c.faceSize;
        f.cubeMap.extraCount = c.extraCount;
        // The block really holds 48 bytes, so the smaller sizes of the cases stay inside the
        // vector.
        if (c.cubeBlock)
            f.cubeMap.cubeBlock.byteSize = c.cubeBytes;
        Kinds().clear();
        EXPECT_EQ(GetCubeMapWorkSize(&f.cubeMap), c.expected) << c.faceSize << " " << c.cubeBytes << " " << c.extraCount;
        EXPECT_EQ(ErrorCount(), c.expected < 0 ? 1 : 0);
    }

    // Only the cube block: the index block is not needed.
    CubeMapFixture cubeOnly(4, 0, 0, {1});
    cubeOnly.cubeMap.indexBlock = DataBlockRef{};
    cubeOnly.cubeMap.faceSize = 2;
    // 2 * 2 / 4 is one group of 96 bytes, plus the 48 bytes of the cube block.
    EXPECT_EQ(GetCubeMapWorkSize(&cubeOnly.cubeMap), 96 + 48);
    Kinds().clear();
    EXPECT_EQ(GetCubeMapWorkSize(nullptr), -1);
    // Destroys the marker in word 0, so a present cube block is checked and not just measured.
    cubeOnly.cube[0] = 0;
    EXPECT_EQ(GetCubeMapWorkSize(&cubeOnly.cubeMap), -1);
    EXPECT_EQ(ErrorCount(), 2);
}
