/*
 * Checks the conversion between triangle strips and triangle lists in both directions. The list
 * cases go through counting, the two raw-buffer writers and the appending form, which must agree
 * on one expected list. A caller counts first, sizes the buffer from that count, and takes the
 * returned end pointer as the real length. The strip builder is checked by converting its output
 * back and comparing triangles.
 */
#include "math/TriangleStripConversion.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <vector>

namespace
{

std::vector<uint32_t> Converted32(const std::vector<uint16_t>& strip)
{
    // One element more than the count is allocated and keeps a marker value, so a write past the
    // counted triangles shows up.
    std::vector<uint32_t> out(3 * CountStripTriangles(strip.data(), uint32_t(strip.size())) + 1, 0xDEADBEEF);
    uint32_t* end = StripToTriangles32(strip.data(), uint32_t(strip.size()), out.data());
    EXPECT_EQ(out.back(), 0xDEADBEEF) << "wrote past the counted triangles";
    out.resize(size_t(end - out.data()));
    return out;
}

TEST(TriangleStripConversion, WindowsKeepTheirWindingAndDegenerateOnesAreDropped)
{
    // A window at an odd position has its first two indices swapped: 0 1 2 3 gives (0,1,2) and
    // then (2,1,3). The position counts dropped windows too. In 0 1 2 2 5 5 6 7 the window (5,6,7)
    // sits at position 5 and so becomes (6,5,7), although it is just the second triangle written.
    const struct
    {
        std::vector<uint16_t> strip;
        std::vector<uint32_t> triangles;
    } cases[] = {
        {{0, 1, 2, 3}, {0, 1, 2, 2, 1, 3}},
        {{0, 1, 1, 2, 3}, {1, 2, 3}},
        {{0, 1, 2, 3, 4}, {0, 1, 2, 2, 1, 3, 2, 3, 4}},
        // A joint of two strips: only the degenerate windows go.
        {{0, 1, 2, 2, 5, 5, 6, 7}, {0, 1, 2, 6, 5, 7}},
        {{0, 1, 2, 2, 5, 6, 7}, {0, 1, 2, 5, 2, 6, 5, 6, 7}},
        // The last windows degenerate: nothing is written for them.
        {{0, 1, 2, 2, 2}, {0, 1, 2}},
        {{4, 4, 4}, {}},
        {{0, 1}, {}},
        {{7}, {}},
        {{}, {}},
    };
    for (const auto& c : cases)
    {
        const uint32_t n = uint32_t(c.strip.size());
        EXPECT_EQ(CountStripTriangles(c.strip.data(), n), c.triangles.size() / 3);
        EXPECT_EQ(Converted32(c.strip), c.triangles);

        std::vector<uint16_t> narrow(c.triangles.size() + 1, 0xBEEF);
        uint16_t* end = StripToTriangles16(c.strip.data(), n, narrow.data());
        EXPECT_EQ(size_t(end - narrow.data()), c.triangles.size());
        EXPECT_EQ(narrow.back(), 0xBEEF);
        // The marker has done its work and must go before the lists are compared.
        narrow.pop_back();
        EXPECT_EQ(std::vector<uint32_t>(narrow.begin(), narrow.end()), c.triangles);

        DynamicArray<uint32_t> wide(MemoryCategory::Default);
        wide.PushBack(99);
        // The result counts appended indices, not triangles, and the 99 already in the array must
        // stay in front of them.
        EXPECT_EQ(AppendStripAsTriangles32(c.strip.data(), n, wide), c.triangles.size());
        ASSERT_EQ(wide.size(), c.triangles.size() + 1);
        EXPECT_EQ(wide[0], 99u);
        EXPECT_EQ(std::vector<uint32_t>(wide.begin() + 1, wide.end()), c.triangles);
    }
}

TEST(TriangleStripConversion, AppendingAStripThatLiesInTheArrayItself)
{
    // The strip's array grows while it is read, as the mesh's own indices do.
    DynamicArray<uint16_t> indices(MemoryCategory::Default);
    for (uint16_t i : {9, 9, 0, 1, 2, 3, 4})
        indices.PushBack(i);
    // If the append moves the storage, a pointer taken before it no longer points at the strip, so
    // the nine expected indices depend on the strip still being read correctly after growth.
    EXPECT_EQ(AppendStripAsTriangles16(indices.data() + 2, 5, indices), 9u);
    const std::vector<uint16_t> expected = {9, 9, 0, 1, 2, 3, 4, 0, 1, 2, 2, 1, 3, 2, 3, 4};
    EXPECT_EQ(std::vector<uint16_t>(indices.begin(), indices.end()), expected);

    // Under 3 indices nothing is appended and the array keeps its size.
    EXPECT_EQ(AppendStripAsTriangles16(indices.data(), 2, indices), 0u);
    EXPECT_EQ(indices.size(), expected.size());
}

TEST(TriangleStripConversion, BuildSingleStripCoversTheListOrLeavesTheOutputEmpty)
{
    DynamicArray<uint32_t> strip(MemoryCategory::Default);
    // A quad of two triangles sharing an edge.
    const std::vector<uint32_t> quad = {0, 1, 2, 2, 1, 3};
    ASSERT_TRUE(BuildSingleStrip(quad.data(), uint32_t(quad.size()), strip));
    EXPECT_EQ(strip.capacity(), strip.size());
    // Converted32 reads 16-bit strips; the indices here go up to 3, so narrowing loses nothing.
    std::vector<uint16_t> narrow(strip.begin(), strip.end());
    std::vector<uint32_t> back = Converted32(narrow);
    // The same two triangles, each with its winding (rotations allowed).
    ASSERT_EQ(back.size(), 6u);
    // Rotating keeps the winding while a swap would not, so (2,1,3) becomes (1,3,2) and stays
    // distinct from (1,2,3).
    auto canonical = [](uint32_t a, uint32_t b, uint32_t c) {
        while (a > b || a > c)
        {
            const uint32_t t = a;
            a = b;
            b = c;
            c = t;
        }
        return std::vector<uint32_t>{a, b, c};
    };
    std::vector<std::vector<uint32_t>> got = {canonical(back[0], back[1], back[2]),
                                              canonical(back[3], back[4], back[5])};
    // The strip may give the triangles in another order than the list.
    std::sort(got.begin(), got.end());
    EXPECT_EQ(got, (std::vector<std::vector<uint32_t>>{{0, 1, 2}, {1, 3, 2}}));

    // Refusals leave the array empty, also when it held something before.
    const std::vector<uint32_t> threeOnAnEdge = {0, 1, 2, 1, 0, 3, 0, 1, 4};
    EXPECT_FALSE(BuildSingleStrip(threeOnAnEdge.data(), uint32_t(threeOnAnEdge.size()), strip));
    EXPECT_EQ(strip.size(), 0u);
    // A leftover entry makes the next size check prove that the refusal itself cleared the array.
    strip.PushBack(5);
    EXPECT_FALSE(BuildSingleStrip(quad.data(), 0, strip));
    EXPECT_EQ(strip.size(), 0u);
    strip.PushBack(5);
    EXPECT_FALSE(BuildSingleStrip(quad.data(), 2, strip));
    EXPECT_EQ(strip.size(), 0u);
}

} // namespace
