/*
 * Checks a growable array that either owns its block or borrows storage lent by the caller.
 * Appending and inserting double a full block, while reserving, resizing and copying take exactly
 * the count asked for. A borrowed array works in the lent storage until it has to grow, then
 * copies its elements into a block of its own and leaves the storage as it was. The last tests go
 * to the limits of the 32-bit counts, where the array must refuse to grow and stay unchanged.
 */
#include "core/memory/DynamicArray.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

namespace
{
constexpr MemoryCategory kGeneral = MemoryCategory(68);

std::vector<int> Contents(const DynamicArray<int>& array)
{
    return std::vector<int>(array.begin(), array.end());
}

// Makes an owned array holding values.
DynamicArray<int> MakeArray(std::initializer_list<int> values, MemoryCategory label = kGeneral)
{
    // The values are appended one by one, so the capacity is a power of two: five values leave 8.
    // Several tests below count on this.
    DynamicArray<int> array(label);
    for (int value : values)
        array.PushBack(value);
    return array;
}
} // namespace

TEST(DynamicArrayTest, PushBackDoublesFromOneAndKeepsValues)
{
    DynamicArray<int> array(kGeneral);
    EXPECT_EQ(array.data(), nullptr);
    EXPECT_TRUE(array.empty());
    std::vector<uint32_t> capacities;
    for (int i = 0; i < 8; ++i)
    {
        int& added = array.PushBack(i * 10);
        // The reference must point into the current block, also when this append has just replaced
        // the old one.
        EXPECT_EQ(&added, &array[i]);
        capacities.push_back(array.capacity());
    }
    // Growth happens only when the block is full, at 0, 1, 2 and 4 elements.
    EXPECT_EQ(capacities, (std::vector<uint32_t>{1, 2, 4, 4, 8, 8, 8, 8}));
    EXPECT_EQ(Contents(array), (std::vector<int>{0, 10, 20, 30, 40, 50, 60, 70}));
    EXPECT_EQ(array.GetLabel(), kGeneral);
    EXPECT_FALSE(array.IsBorrowed());
}

TEST(DynamicArrayTest, BorrowedArrayGrowsIntoOwnedBlockAndLeavesStorageAlone)
{
    // Only the first three elements are lent. The fourth is a marker that would change if the
    // array wrote past its capacity.
    int storage[4] = {1, 2, 3, -7};
    DynamicArray<int> array(MemoryCategory::Temporary);
    array.AssignExternal(storage, 3);
    EXPECT_TRUE(array.IsBorrowed());
    EXPECT_EQ(array.capacity(), 3u);
    // AssignExternal sets the capacity but leaves the size at 0, so this resize is what makes the
    // three values elements. It fits and so allocates nothing.
    ASSERT_TRUE(array.ResizeUninitialized(3));
    EXPECT_EQ(array.data(), storage);

    array.PushBack(4);
    EXPECT_NE(array.data(), storage);
    EXPECT_FALSE(array.IsBorrowed());
    // Leaving borrowed storage follows the same doubling: 3 becomes 6.
    EXPECT_EQ(array.capacity(), 6u);
    EXPECT_EQ(array.GetLabel(), MemoryCategory::Temporary);
    EXPECT_EQ(Contents(array), (std::vector<int>{1, 2, 3, 4}));
    EXPECT_EQ(storage[0], 1);
    EXPECT_EQ(storage[2], 3);
    EXPECT_EQ(storage[3], -7);
}

TEST(DynamicArrayTest, ReserveKeepsLargeEnoughBorrowedBlockAndCopiesOutExactly)
{
    int storage[5] = {5, 6, 7, 8, 9};
    DynamicArray<int> array(kGeneral);
    array.AssignExternal(storage, 5);
    array.ResizeUninitialized(2);

    EXPECT_TRUE(array.Reserve(5));
    EXPECT_TRUE(array.IsBorrowed());
    EXPECT_EQ(array.data(), storage);
    EXPECT_EQ(array.capacity(), 5u);

    // Reserve takes exactly 7 and does not double 5 to 10. Only the two elements in use are
    // carried over, not the five the storage holds.
    EXPECT_TRUE(array.Reserve(7));
    EXPECT_FALSE(array.IsBorrowed());
    EXPECT_NE(array.data(), storage);
    EXPECT_EQ(array.capacity(), 7u);
    EXPECT_EQ(Contents(array), (std::vector<int>{5, 6}));
}

TEST(DynamicArrayTest, FreeReleasesOwnedBlockAndForgetsBorrowedOne)
{
    // Freeing stack storage would abort, so a clean run shows nothing was freed.
    int storage[3] = {1, 2, 3};
    DynamicArray<int> borrowed(kGeneral);
    borrowed.AssignExternal(storage, 3);
    borrowed.ResizeUninitialized(3);
    borrowed.Free();
    EXPECT_EQ(borrowed.data(), nullptr);
    EXPECT_EQ(borrowed.size(), 0u);
    EXPECT_EQ(borrowed.capacity(), 0u);
    EXPECT_FALSE(borrowed.IsBorrowed());
    EXPECT_EQ(storage[1], 2);

    DynamicArray<int> owned = MakeArray({1, 2, 3});
    owned.Free();
    EXPECT_EQ(owned.data(), nullptr);
    EXPECT_EQ(owned.capacity(), 0u);
    // A freed array is an empty one and can be filled again.
    owned.PushBack(9);
    EXPECT_EQ(Contents(owned), (std::vector<int>{9}));
}

TEST(DynamicArrayTest, AssignExternalReplacesOwnedBlock)
{
    int storage[2] = {0, 0};
    DynamicArray<int> array = MakeArray({1, 2, 3});
    array.AssignExternal(storage, 2);
    EXPECT_EQ(array.data(), storage);
    // The old values are gone and the lent ones do not count yet, so the size is 0.
    EXPECT_EQ(array.size(), 0u);
    EXPECT_EQ(array.capacity(), 2u);
    EXPECT_TRUE(array.IsBorrowed());
}

TEST(DynamicArrayTest, ResizeInitializedZeroesOnlyNewElementsAndShrinkKeepsBlock)
{
    DynamicArray<int> array = MakeArray({-1, -1, -1, -1, -1});
    // Shrinking leaves -1 in slots 2 to 4. The zeros expected below must therefore be written by
    // ResizeInitialized and cannot be left over from a fresh block.
    ASSERT_TRUE(array.ResizeUninitialized(2));
    array[0] = 11;
    array[1] = 22;
    const int* block = array.data();

    ASSERT_TRUE(array.ResizeInitialized(5));
    EXPECT_EQ(Contents(array), (std::vector<int>{11, 22, 0, 0, 0}));

    // Shrinking keeps the block and its capacity, so later growth up to 8 elements needs no
    // allocation.
    ASSERT_TRUE(array.ResizeInitialized(1));
    EXPECT_EQ(array.data(), block);
    EXPECT_EQ(array.capacity(), 8u);
    EXPECT_EQ(Contents(array), (std::vector<int>{11}));

    // Growth past the capacity reserves exactly the asked count.
    ASSERT_TRUE(array.ResizeInitialized(13));
    EXPECT_EQ(array.capacity(), 13u);
    EXPECT_EQ(array[12], 0);
}

TEST(DynamicArrayTest, CopyConstructTakesLabelAndOwnsExactCopy)
{
    DynamicArray<int> empty(MemoryCategory::String);
    DynamicArray<int> emptyCopy(empty);
    EXPECT_EQ(emptyCopy.data(), nullptr);
    EXPECT_EQ(emptyCopy.capacity(), 0u);
    EXPECT_EQ(emptyCopy.GetLabel(), MemoryCategory::String);

    int storage[4] = {4, 3, 2, 1};
    DynamicArray<int> borrowed(MemoryCategory::Temporary);
    borrowed.AssignExternal(storage, 4);
    borrowed.ResizeUninitialized(3);
    DynamicArray<int> copy(kGeneral);
    // The copy takes over the label of its source and sizes its block by the three elements in
    // use, not by the source's capacity of 4. It owns this block even though the source borrows.
    copy.CopyConstruct(borrowed);
    EXPECT_FALSE(copy.IsBorrowed());
    EXPECT_NE(copy.data(), storage);
    EXPECT_EQ(copy.capacity(), 3u);
    EXPECT_EQ(copy.GetLabel(), MemoryCategory::Temporary);
    EXPECT_EQ(Contents(copy), (std::vector<int>{4, 3, 2}));
}

TEST(DynamicArrayTest, AssignCopiesIntoOwnLabelAndBorrowedStorage)
{
    DynamicArray<int> source = MakeArray({1, 2, 3}, MemoryCategory::String);

    DynamicArray<int> self = MakeArray({7, 8});
    const int* block = self.data();
    // Assigning an array to itself must not release or rewrite the block it reads from.
    self.Assign(self);
    EXPECT_EQ(self.data(), block);
    EXPECT_EQ(self.capacity(), 2u);
    EXPECT_EQ(Contents(self), (std::vector<int>{7, 8}));

    DynamicArray<int> small = MakeArray({9});
    // Unlike CopyConstruct, Assign keeps the label of the target. The block of 1 grows to exactly
    // 3, where doubling would have given 4.
    small.Assign(source);
    EXPECT_EQ(small.capacity(), 3u);
    EXPECT_EQ(small.GetLabel(), kGeneral);
    EXPECT_EQ(Contents(small), (std::vector<int>{1, 2, 3}));

    int storage[4] = {0, 0, 0, 0};
    DynamicArray<int> borrowed(kGeneral);
    borrowed.AssignExternal(storage, 4);
    // The lent storage has room for three elements, so the values are written into it and the
    // array stays borrowed.
    borrowed.Assign(source);
    EXPECT_TRUE(borrowed.IsBorrowed());
    EXPECT_EQ(borrowed.data(), storage);
    EXPECT_EQ(storage[2], 3);
    EXPECT_EQ(Contents(borrowed), (std::vector<int>{1, 2, 3}));
}

TEST(DynamicArrayTest, EraseMovesTailDownAndKeepsStorage)
{
    DynamicArray<int> array = MakeArray({0, 1, 2, 3, 4, 5});
    const int* block = array.data();
    // The range is half open: it covers indexes 1 and 2, and the tail 3, 4, 5 moves down by two.
    array.Erase(array.begin() + 1, array.begin() + 3);
    EXPECT_EQ(Contents(array), (std::vector<int>{0, 3, 4, 5}));
    // Erasing at the end leaves no tail to move.
    array.Erase(array.end() - 1, array.end());
    EXPECT_EQ(Contents(array), (std::vector<int>{0, 3, 4}));
    EXPECT_EQ(array.data(), block);
    EXPECT_EQ(array.capacity(), 8u);

    // An empty array has no block; erasing its empty range must not touch one.
    DynamicArray<int> empty(kGeneral);
    empty.Erase(empty.begin(), empty.end());
    EXPECT_TRUE(empty.empty());
}

TEST(DynamicArrayTest, LargerAlignmentHoldsAcrossGrowth)
{
    // By itself this type needs an alignment of 4 only, so the 64 has to come from the template
    // argument. The 40 appends replace the block at each doubling up to 64 elements.
    struct Pair
    {
        float a[8];
    };
    DynamicArray<Pair, 64> array(kGeneral);
    for (int i = 0; i < 40; ++i)
    {
        array.PushBack(Pair{{float(i)}});
        ASSERT_EQ(reinterpret_cast<uintptr_t>(array.data()) % 64, 0u) << i;
    }
    EXPECT_EQ(array[39].a[0], 39.0f);
}

TEST(DynamicArrayTest, DestroyRangeReleasesEveryHeader)
{
    DynamicArray<int> arrays[3] = {MakeArray({1}), MakeArray({2, 3}), DynamicArray<int>(kGeneral)};
    // The blocks are released and the data pointers cleared, but size and capacity keep their old
    // values, so a destroyed header no longer describes its contents.
    DestroyDynamicArrayRange(arrays, arrays + 3);
    for (const DynamicArray<int>& array : arrays)
        EXPECT_EQ(array.data(), nullptr);
    EXPECT_EQ(arrays[1].size(), 2u);
    EXPECT_EQ(arrays[1].capacity(), 2u);
}

// Growth never reaches the borrowed mark and stops at the largest count.
TEST(DynamicArrayTest, GrowCapacityStaysBelowBorrowedMark)
{
    // Doubling 0x3FFFFFFF still gives 0x7FFFFFFE, but 0x40000000 would become 0x80000000, the
    // borrowed mark, and is held at 0x7FFFFFFF. At that limit the capacity comes back unchanged.
    const std::pair<uint32_t, uint32_t> cases[] = {
        {0, 1}, {1, 2}, {4, 8}, {0x3FFFFFFF, 0x7FFFFFFE}, {0x40000000, 0x7FFFFFFF}, {0x7FFFFFFF, 0x7FFFFFFF},
    };
    for (auto [capacity, grown] : cases)
        EXPECT_EQ(DynamicArrayGrowCapacity(capacity), grown) << capacity;
}

TEST(DynamicArrayTest, ByteSizeRefusesCountsThatOverflow)
{
    struct Case
    {
        uint32_t count;
        uint32_t elementSize;
        bool fits;
        uint32_t bytes;
    };
    // The byte size must fit 32 bits: 0x3FFFFFFF * 4 is 0xFFFFFFFC and fits, while 0x15555556 * 12
    // is 2^32 + 8 and would wrap to 8. The last case would fit as bytes, but its count reaches the
    // borrowed mark.
    const Case cases[] = {
        {0, 4, true, 0},
        {3, 12, true, 36},
        {0x3FFFFFFF, 4, true, 0xFFFFFFFC},
        {0x40000000, 4, false, 0},
        {0x20000000, 8, false, 0},
        {0x15555556, 12, false, 0},
        {0x7FFFFFFF, 1, true, 0x7FFFFFFF},
        {0x80000000, 1, false, 0},
    };
    for (const Case& c : cases)
    {
        uint32_t bytes = 0;
        EXPECT_EQ(DynamicArrayByteSize(c.count, c.elementSize, bytes), c.fits) << c.count << " x " << c.elementSize;
        if (c.fits)
        {
            EXPECT_EQ(bytes, c.bytes);
        }
    }
}

// Counts read from files may be huge: the array refuses them and keeps its block.
TEST(DynamicArrayTest, OversizedGrowthLeavesArrayUnchanged)
{
    DynamicArray<int> array = MakeArray({1, 2, 3});
    const int* block = array.data();
    // 0x40000000 elements of 4 bytes are exactly 2^32 bytes, which would wrap to 0. The third call
    // is refused for its count as well.
    EXPECT_FALSE(array.Reserve(0x40000000));
    EXPECT_FALSE(array.ResizeUninitialized(0x40000001));
    EXPECT_FALSE(array.ResizeInitialized(0x80000000));
    EXPECT_EQ(array.data(), block);
    EXPECT_EQ(array.size(), 3u);
    EXPECT_EQ(array.capacity(), 4u);
    EXPECT_FALSE(array.IsBorrowed());
    EXPECT_EQ(Contents(array), (std::vector<int>{1, 2, 3}));

    DynamicArray<uint64_t> wide(kGeneral);
    // The limit depends on the element size: with 8 bytes, 0x20000000 elements already reach 2^32
    // bytes.
    EXPECT_FALSE(wide.Reserve(0x20000000));
    EXPECT_EQ(wide.data(), nullptr);
    EXPECT_EQ(wide.capacity(), 0u);

    DynamicArray<int> copy(kGeneral);
    copy.Assign(array);
    EXPECT_EQ(Contents(copy), (std::vector<int>{1, 2, 3}));
}

// A full array of 2^30 elements must not double into the borrowed mark. The
// borrowed header claims a capacity its storage does not have; the refused
// growth never touches it.
TEST(DynamicArrayTest, PushBackThatCannotGrowLeavesArrayUnchanged)
{
    int storage[2] = {1, 2};
    DynamicArray<int> array(kGeneral);
    array.AssignExternal(storage, 0x40000000);
    ASSERT_TRUE(array.ResizeUninitialized(0x40000000));

    // The caller still gets a reference it may write to, but it lies outside the array, so the 6
    // reaches neither the storage nor an element.
    int& slot = array.PushBack(5);
    slot = 6;
    EXPECT_NE(&slot, storage);
    EXPECT_EQ(array.data(), storage);
    EXPECT_TRUE(array.IsBorrowed());
    EXPECT_EQ(array.capacity(), 0x40000000u);
    EXPECT_EQ(array.size(), 0x40000000u);
    EXPECT_EQ(storage[0], 1);
    EXPECT_EQ(storage[1], 2);
    array.Free();
}

TEST(DynamicArrayTest, InsertGrowsAsAnAppendAndMovesTheTail)
{
    DynamicArray<int> array(kGeneral);
    ASSERT_TRUE(array.Insert(0, 5));
    EXPECT_EQ(array.capacity(), 1u) << "1 from empty";
    ASSERT_TRUE(array.Insert(0, 3));
    EXPECT_EQ(array.capacity(), 2u);
    ASSERT_TRUE(array.Insert(2, 9));
    EXPECT_EQ(array.capacity(), 4u) << "twice the capacity";
    ASSERT_TRUE(array.Insert(1, 4));
    EXPECT_EQ(array.capacity(), 4u) << "room left: no growth";
    EXPECT_EQ(Contents(array), (std::vector<int>{3, 4, 5, 9}));

    // An element of the array itself, inserted while the block grows.
    ASSERT_TRUE(array.Insert(0, array[3]));
    EXPECT_EQ(Contents(array), (std::vector<int>{9, 3, 4, 5, 9}));
    EXPECT_EQ(array.capacity(), 8u);

    // A full borrowed block is copied into an owned one; the storage stays.
    int storage[2] = {1, 2};
    DynamicArray<int> borrowed(kGeneral);
    borrowed.AssignExternal(storage, 2);
    borrowed.ResizeUninitialized(2);
    // The 2 moves up to make room in the new block only, so storage[1] still holds it.
    ASSERT_TRUE(borrowed.Insert(1, 7));
    EXPECT_FALSE(borrowed.IsBorrowed());
    EXPECT_EQ(Contents(borrowed), (std::vector<int>{1, 7, 2}));
    EXPECT_EQ(storage[1], 2);
}
