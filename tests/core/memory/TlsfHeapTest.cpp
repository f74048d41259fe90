#include "core/memory/TlsfHeap.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <map>
#include <new>
#include <random>
#include <vector>

namespace
{
// Raw test memory on a 64-byte boundary, optionally shifted so that the first
// user pointer lands where a case wants it.
class Area
{
public:
    explicit Area(size_t bytes, size_t shift = 0)
        : m_Memory(static_cast<char*>(::operator new (bytes + shift, std::align_val_t{64}, std::nothrow))),
          m_Shift(shift)
    {
    }
    ~Area() { ::operator delete (m_Memory, std::align_val_t{64}); }
    Area(const Area&) = delete;
    Area& operator=(const Area&) = delete;

    bool Valid() const { return m_Memory != nullptr; }
    void* Data() const { return m_Memory + m_Shift; }

private:
    char* m_Memory;
    size_t m_Shift;
};

struct Block
{
    void* pointer;
    uint32_t size;
    bool used;
    bool operator==(const Block&) const = default;
};

std::vector<Block> Blocks(const TlsfHeap* heap)
{
    std::vector<Block> blocks;
    heap->WalkPool(
        [](void* pointer, uint32_t size, bool used, void* user) {
            static_cast<std::vector<Block>*>(user)->push_back({pointer, size, used});
        },
        &blocks);
    return blocks;
}

// Blocks lie back to back: each user pointer follows the previous one by its size
// and one size word, and together they fill the pool.
void ExpectContiguous(const std::vector<Block>& blocks, uint32_t poolBytes)
{
    ASSERT_FALSE(blocks.empty());
    uint64_t total = 0;
    for (size_t i = 0; i < blocks.size(); ++i)
    {
        if (i > 0)
        {
            EXPECT_EQ(static_cast<char*>(blocks[i].pointer),
                      static_cast<char*>(blocks[i - 1].pointer) + blocks[i - 1].size + 4);
            EXPECT_FALSE(!blocks[i].used && !blocks[i - 1].used) << "adjacent free blocks at " << i;
        }
        total += blocks[i].size + 4;
    }
    EXPECT_EQ(total, uint64_t(poolBytes) + 4);
}

constexpr uint32_t kPoolOverhead = TlsfHeap::kControlBlockSize + 8;
constexpr uint32_t kAreaBytes = 64 * 1024;

class TlsfHeapTest : public ::testing::Test
{
protected:
    Area m_Area{kAreaBytes};
    TlsfHeap* m_Heap = TlsfHeap::Create(m_Area.Data(), kAreaBytes);
};
} // namespace

TEST(TlsfHeapCreate, AreaLimits)
{
    struct Case
    {
        uint32_t bytes;
        bool accepted;
    } cases[] = {{0, false},   {3207, false},       {3208, true},
                 {3211, true}, {1073745021, false}, {0xFFFFFFFF, false}};
    Area area(4096);
    for (const Case& c : cases)
    {
        // Refused sizes never touch the memory, so a small area serves them all.
        if (c.accepted && c.bytes > 4096)
            continue;
        testing::internal::CaptureStdout();
        TlsfHeap* heap = TlsfHeap::Create(area.Data(), c.bytes);
        std::string out = testing::internal::GetCapturedStdout();
        EXPECT_EQ(heap != nullptr, c.accepted) << c.bytes;
        if (c.accepted)
            EXPECT_EQ(out, "");
        else
        {
            EXPECT_NE(out.find("3208"), std::string::npos) << out;
            EXPECT_NE(out.find("1073745020"), std::string::npos) << out;
        }
    }
}

TEST(TlsfHeapCreate, MisalignedAreaIsRefused)
{
    Area area(4096, 2);
    testing::internal::CaptureStdout();
    EXPECT_EQ(TlsfHeap::Create(area.Data(), 4000), nullptr);
    EXPECT_NE(testing::internal::GetCapturedStdout(), "");
}

TEST(TlsfHeapCreate, SmallestAreaHoldsOneTwelveByteBlock)
{
    Area area(TlsfHeap::kMinimumAreaSize);
    TlsfHeap* heap = TlsfHeap::Create(area.Data(), TlsfHeap::kMinimumAreaSize);
    ASSERT_NE(heap, nullptr);
    std::vector<Block> blocks = Blocks(heap);
    ASSERT_EQ(blocks.size(), 1u);
    EXPECT_EQ(blocks[0].size, 12u);
    EXPECT_FALSE(blocks[0].used);
    // The control block is followed by the first block's size word.
    EXPECT_EQ(blocks[0].pointer, static_cast<char*>(area.Data()) + TlsfHeap::kControlBlockSize + 4);
    EXPECT_EQ(heap->Check(), 0);

    void* p = heap->AllocateAligned(0, 12);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(heap->AllocateAligned(0, 1), nullptr);
    heap->Free(p);
    EXPECT_EQ(Blocks(heap), blocks);
    EXPECT_EQ(heap->Check(), 0);
}

TEST(TlsfHeapCreate, LargestAreaHoldsOneMaximalBlock)
{
    Area area(TlsfHeap::kMaximumAreaSize);
    if (!area.Valid())
        GTEST_SKIP() << "no 1 GiB of address space";
    TlsfHeap* heap = TlsfHeap::Create(area.Data(), TlsfHeap::kMaximumAreaSize);
    ASSERT_NE(heap, nullptr);
    std::vector<Block> blocks = Blocks(heap);
    ASSERT_EQ(blocks.size(), 1u);
    EXPECT_EQ(blocks[0].size, 1u << 30);
    EXPECT_EQ(heap->Check(), 0);

    void* p = heap->AllocateAligned(16, 1u << 29);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(heap->Check(), 0);
    heap->Free(p);
    EXPECT_EQ(Blocks(heap), blocks);
    EXPECT_EQ(heap->Check(), 0);
}

TEST_F(TlsfHeapTest, RequestSizes)
{
    struct Case
    {
        uint32_t request;
        uint32_t blockSize; // 0: refused
    } cases[] = {{1, 12},      {4, 12}, {12, 12},      {13, 16},       {127, 128},
                 {1000, 1000}, {0, 0},  {1u << 30, 0}, {0xFFFFFFFF, 0}};
    ASSERT_NE(m_Heap, nullptr);
    for (const Case& c : cases)
    {
        void* p = m_Heap->AllocateAligned(0, c.request);
        EXPECT_EQ(TlsfHeap::BlockSize(p), c.blockSize) << c.request;
        m_Heap->Free(p);
    }
    EXPECT_EQ(TlsfHeap::BlockSize(nullptr), 0u);
    EXPECT_EQ(m_Heap->Check(), 0);
}

TEST_F(TlsfHeapTest, RequestsLargerThanThePoolFail)
{
    ASSERT_NE(m_Heap, nullptr);
    EXPECT_EQ(m_Heap->AllocateAligned(0, kAreaBytes), nullptr);
    EXPECT_EQ(m_Heap->AllocateAligned(0x80000000u, 16), nullptr);
    EXPECT_NE(m_Heap->AllocateAligned(0, kAreaBytes / 2), nullptr);
    EXPECT_EQ(m_Heap->Check(), 0);
}

TEST(TlsfHeapAligned, LeadingGapBecomesAFreeBlockWhenLargeEnough)
{
    // The shift sets where the first user pointer falls relative to 64: the raw
    // gap to the next 64-byte boundary is then 8 (too small, so the pointer moves
    // on by 64), 32, or 0.
    struct Case
    {
        size_t shift;
        uint32_t leadingFree; // 0: none
    } cases[] = {{0, 68}, {40, 28}, {8, 0}};
    for (const Case& c : cases)
    {
        Area area(kAreaBytes, c.shift);
        TlsfHeap* heap = TlsfHeap::Create(area.Data(), kAreaBytes);
        ASSERT_NE(heap, nullptr);
        void* p = heap->AllocateAligned(64, 100);
        ASSERT_NE(p, nullptr);
        EXPECT_EQ(reinterpret_cast<uintptr_t>(p) % 64, 0u) << c.shift;
        EXPECT_GE(TlsfHeap::BlockSize(p), 100u);

        std::vector<Block> blocks = Blocks(heap);
        size_t used = std::find_if(blocks.begin(), blocks.end(), [&](const Block& b) { return b.used; }) -
                      blocks.begin();
        ASSERT_LT(used, blocks.size());
        EXPECT_EQ(blocks[used].pointer, p);
        if (c.leadingFree == 0)
            EXPECT_EQ(used, 0u) << c.shift;
        else
        {
            ASSERT_EQ(used, 1u) << c.shift;
            EXPECT_EQ(blocks[0].size, c.leadingFree) << c.shift;
            EXPECT_FALSE(blocks[0].used);
        }
        ExpectContiguous(blocks, kAreaBytes - kPoolOverhead);
        EXPECT_EQ(heap->Check(), 0);
    }
}

// Aligned requests of every size, grown and shrunk in place and freed in between,
// leave blocks whose sizes keep the next pointer on the alignment: no free block is
// ever carved in front of one, and every free block (and so every later search
// result) starts aligned too. Unaligned requests keep their 4-byte sizes.
TEST(TlsfHeapAligned, AlignedRequestsCarveNoGapBlocks)
{
    for (uint32_t alignment : {16u, 64u})
    {
        // The first user pointer lands on the alignment: 3192 bytes past the area.
        Area area(kAreaBytes, 64 - (TlsfHeap::kControlBlockSize + 4) % 64);
        TlsfHeap* heap = TlsfHeap::Create(area.Data(), kAreaBytes);
        ASSERT_NE(heap, nullptr);
        std::vector<void*> live;
        for (uint32_t size : {1u, 12u, 16u, 100u, 160u, 161u, 1000u, 4096u})
        {
            void* p = heap->AllocateAligned(alignment, size);
            ASSERT_NE(p, nullptr);
            live.push_back(p);
        }
        heap->Free(live[2]);
        heap->Free(live[5]);
        live[3] = heap->ReallocateAligned(live[3], alignment, 40);
        live[6] = heap->ReallocateAligned(live[6], alignment, 1500);
        for (uint32_t size : {16u, 48u, 300u})
            live.push_back(heap->AllocateAligned(alignment, size));

        std::vector<Block> blocks = Blocks(heap);
        for (const Block& b : blocks)
        {
            EXPECT_EQ(reinterpret_cast<uintptr_t>(b.pointer) % 16, 0u) << alignment << " size " << b.size;
            if (b.used)
            {
                EXPECT_EQ((b.size + 4) % 16, 0u) << alignment;
            }
        }
        ExpectContiguous(blocks, kAreaBytes - kPoolOverhead);
        EXPECT_EQ(heap->Check(), 0);
    }
}

TEST_F(TlsfHeapTest, AlignmentsAreMet)
{
    ASSERT_NE(m_Heap, nullptr);
    std::vector<void*> blocks;
    for (uint32_t alignment : {8u, 16u, 48u, 64u, 4096u})
        for (uint32_t size : {1u, 100u, 3000u})
        {
            void* p = m_Heap->AllocateAligned(alignment, size);
            ASSERT_NE(p, nullptr);
            EXPECT_EQ(reinterpret_cast<uintptr_t>(p) % alignment, 0u) << alignment << " " << size;
            blocks.push_back(p);
        }
    EXPECT_EQ(m_Heap->AllocateAligned(6, 16), nullptr) << "headers must stay on 4-byte boundaries";
    for (void* p : blocks)
        m_Heap->Free(p);
    EXPECT_EQ(Blocks(m_Heap).size(), 1u);
    EXPECT_EQ(m_Heap->Check(), 0);
}

TEST_F(TlsfHeapTest, FreeingThreeAdjacentBlocksInAnyOrderLeavesOne)
{
    ASSERT_NE(m_Heap, nullptr);
    int order[] = {0, 1, 2};
    do
    {
        void* blocks[3];
        for (void*& p : blocks)
            p = m_Heap->AllocateAligned(0, 40);
        void* guard = m_Heap->AllocateAligned(0, 40);
        for (int i : order)
        {
            m_Heap->Free(blocks[i]);
            EXPECT_EQ(m_Heap->Check(), 0);
        }
        std::vector<Block> walk = Blocks(m_Heap);
        ASSERT_EQ(walk.size(), 3u);
        EXPECT_EQ(walk[0], (Block{blocks[0], 3 * 40 + 2 * 4, false}));
        EXPECT_EQ(walk[1].pointer, guard);
        m_Heap->Free(guard);
        EXPECT_EQ(Blocks(m_Heap).size(), 1u);
    } while (std::next_permutation(order, order + 3));
}

// Cutting a block off a list's head, and freeing a block into the head behind
// it, leave that list in the order removals and head insertions would: the most
// recently freed block of a class is the next one served.
TEST_F(TlsfHeapTest, HeadOfAListStaysFirstWhenCutOrJoined)
{
    ASSERT_NE(m_Heap, nullptr);
    char* a = static_cast<char*>(m_Heap->AllocateAligned(0, 3000));
    ASSERT_NE(m_Heap->AllocateAligned(0, 40), nullptr);
    char* b = static_cast<char*>(m_Heap->AllocateAligned(0, 3000));
    ASSERT_NE(m_Heap->AllocateAligned(0, 40), nullptr);
    m_Heap->Free(a);
    m_Heap->Free(b);

    // b heads the list of its class; each cut leaves its tail there, first.
    char* first = static_cast<char*>(m_Heap->AllocateAligned(0, 40));
    char* second = static_cast<char*>(m_Heap->AllocateAligned(0, 40));
    EXPECT_EQ(first, b);
    EXPECT_EQ(second, b + 44);
    EXPECT_EQ(m_Heap->Check(), 0);

    // Freed behind the head, second joins it and heads the list again; first
    // joins the result in turn. A later request sees them before a.
    m_Heap->Free(second);
    EXPECT_EQ(m_Heap->Check(), 0);
    m_Heap->Free(first);
    EXPECT_EQ(m_Heap->Check(), 0);
    EXPECT_EQ(m_Heap->AllocateAligned(0, 40), b);
    EXPECT_EQ(m_Heap->AllocateAligned(0, 2900), b + 44);
    EXPECT_EQ(m_Heap->AllocateAligned(0, 2900), a);
    EXPECT_EQ(m_Heap->Check(), 0);
}

TEST_F(TlsfHeapTest, ReallocateInPlaceOnlyWhenAligned)
{
    ASSERT_NE(m_Heap, nullptr);
    char* a = static_cast<char*>(m_Heap->AllocateAligned(16, 100));
    void* b = m_Heap->AllocateAligned(16, 200);
    ASSERT_NE(a, nullptr);
    std::memset(a, 0x5A, 100);
    m_Heap->Free(b);

    // The next block is free and large enough and the pointer meets the alignment.
    EXPECT_EQ(m_Heap->ReallocateAligned(a, 16, 250), a);
    EXPECT_GE(TlsfHeap::BlockSize(a), 250u);
    EXPECT_EQ(m_Heap->Check(), 0);

    // Same size, but an alignment the pointer does not meet: the block moves.
    uint32_t alignment = uint32_t(reinterpret_cast<uintptr_t>(a) & -reinterpret_cast<uintptr_t>(a)) * 2;
    char* moved = static_cast<char*>(m_Heap->ReallocateAligned(a, alignment, 250));
    ASSERT_NE(moved, nullptr);
    EXPECT_NE(moved, a);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(moved) % alignment, 0u);
    EXPECT_EQ(std::count(moved, moved + 100, 0x5A), 100);
    EXPECT_EQ(m_Heap->Check(), 0);
}

TEST_F(TlsfHeapTest, ReallocateEdges)
{
    ASSERT_NE(m_Heap, nullptr);
    // Null allocates; size 0 frees.
    char* a = static_cast<char*>(m_Heap->ReallocateAligned(nullptr, 16, 300));
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(TlsfHeap::BlockSize(a), 300u);
    char* guard = static_cast<char*>(m_Heap->AllocateAligned(16, 16));
    std::memset(a, 0x33, 300);

    // Shrinking keeps the block and gives the tail back as a free block, which
    // starts on the alignment: 100 bytes take 108, so block and size word fill 112.
    EXPECT_EQ(m_Heap->ReallocateAligned(a, 16, 100), a);
    EXPECT_EQ(TlsfHeap::BlockSize(a), 108u);
    std::vector<Block> walk = Blocks(m_Heap);
    auto at = std::find_if(walk.begin(), walk.end(), [&](const Block& b) { return b.pointer == a; });
    ASSERT_LT(at + 1, walk.end());
    EXPECT_EQ(at[1], (Block{a + 112, 188, false}));
    EXPECT_EQ(m_Heap->Check(), 0);

    // Too large: refused, the block stays as it was; no room at all: the same.
    EXPECT_EQ(m_Heap->ReallocateAligned(a, 16, 1u << 30), nullptr);
    EXPECT_EQ(m_Heap->ReallocateAligned(a, 16, kAreaBytes), nullptr);
    EXPECT_EQ(TlsfHeap::BlockSize(a), 108u);
    EXPECT_EQ(std::count(a, a + 100, 0x33), 100);

    // The free block behind is too small: growing moves and keeps the contents.
    m_Heap->ReallocateAligned(a, 16, 100);
    char* grown = static_cast<char*>(m_Heap->ReallocateAligned(a, 16, 600));
    ASSERT_NE(grown, nullptr);
    EXPECT_EQ(std::count(grown, grown + 100, 0x33), 100);
    EXPECT_EQ(m_Heap->Check(), 0);

    EXPECT_EQ(m_Heap->ReallocateAligned(grown, 16, 0), nullptr);
    m_Heap->Free(guard);
    m_Heap->Free(nullptr);
    EXPECT_EQ(Blocks(m_Heap).size(), 1u);
    EXPECT_EQ(m_Heap->Check(), 0);
}

TEST(TlsfHeapCreate, AreaHoldingOldBytesServesAndChecksClean)
{
    // A pool area is often memory just given back, full of old contents.
    Area area(kAreaBytes);
    ASSERT_TRUE(area.Valid());
    std::memset(area.Data(), 0xC5, kAreaBytes);
    TlsfHeap* heap = TlsfHeap::Create(area.Data(), kAreaBytes);
    ASSERT_NE(heap, nullptr);
    EXPECT_EQ(heap->Check(), 0);
    std::vector<void*> blocks;
    for (uint32_t size : {12u, 40u, 100u, 500u, 3000u, 12u, 7000u, 64u})
    {
        blocks.push_back(heap->AllocateAligned(size % 3 ? 4 : 64, size));
        ASSERT_NE(blocks.back(), nullptr) << size;
    }
    EXPECT_EQ(heap->Check(), 0);
    for (size_t i = 0; i < blocks.size(); i += 2)
        heap->Free(blocks[i]);
    EXPECT_EQ(heap->Check(), 0);
    for (size_t i = 1; i < blocks.size(); i += 2)
        heap->Free(blocks[i]);
    EXPECT_EQ(heap->Check(), 0);
    const std::vector<Block> left = Blocks(heap);
    ASSERT_EQ(left.size(), 1u);
    EXPECT_EQ(left[0].size, kAreaBytes - kPoolOverhead);
}

TEST_F(TlsfHeapTest, CheckFindsDamage)
{
    ASSERT_NE(m_Heap, nullptr);
    void* a = m_Heap->AllocateAligned(0, 64);
    void* b = m_Heap->AllocateAligned(0, 64);
    m_Heap->Free(a);
    ASSERT_EQ(m_Heap->Check(), 0);
    // Clear the "previous block is free" bit in b's size word.
    static_cast<uint32_t*>(b)[-1] &= ~2u;
    EXPECT_LT(m_Heap->Check(), 0);
    static_cast<uint32_t*>(b)[-1] |= 2u;
    EXPECT_EQ(m_Heap->Check(), 0);
    // A size word that runs past the pool is reported, not followed.
    static_cast<uint32_t*>(b)[-1] += 1u << 24;
    EXPECT_LT(m_Heap->Check(), 0);
}

TEST_F(TlsfHeapTest, DefaultWalkerPrintsEveryBlock)
{
    ASSERT_NE(m_Heap, nullptr);
    m_Heap->AllocateAligned(0, 64);
    testing::internal::CaptureStdout();
    m_Heap->WalkPool(nullptr, nullptr);
    std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(std::count(out.begin(), out.end(), '\n'), 2);
    EXPECT_NE(out.find("used size: 64"), std::string::npos) << out;
    EXPECT_NE(out.find("free"), std::string::npos) << out;
}

TEST(TlsfHeapChurn, RandomizedChurnStaysConsistent)
{
    constexpr uint32_t kBytes = 1 << 20;
    Area area(kBytes);
    TlsfHeap* heap = TlsfHeap::Create(area.Data(), kBytes);
    ASSERT_NE(heap, nullptr);

    std::mt19937 random(20240611);
    std::map<char*, std::pair<uint32_t, char>> live; // pointer -> requested size, fill byte
    auto filled = [](char* p, uint32_t size, char fill)
    { return size_t(std::count(p, p + size, fill)) == size; };
    const uint32_t alignments[] = {0, 4, 16, 16, 16, 32, 64, 256};
    int failures = 0;

    for (int step = 0; step < 20000; ++step)
    {
        if (step % 1000 == 0)
        {
            ASSERT_EQ(heap->Check(), 0) << step;
        }
        uint32_t choice = random() % 10;
        uint32_t size = (random() % 4 == 0) ? 1 + random() % 16384 : 1 + random() % 256;
        uint32_t alignment = alignments[random() % 8];
        char fill = char(step);
        // About 200 live blocks of 2 KiB on average keep the 1 MiB pool well below full.
        if ((choice < 5 && live.size() < 250) || live.empty())
        {
            char* p = static_cast<char*>(heap->AllocateAligned(alignment, size));
            if (p == nullptr)
            {
                ++failures;
                continue;
            }
            ASSERT_EQ(reinterpret_cast<uintptr_t>(p) % (alignment ? alignment : 4), 0u);
            ASSERT_GE(TlsfHeap::BlockSize(p), size);
            std::memset(p, fill, size);
            live[p] = {size, fill};
            continue;
        }
        auto it = live.begin();
        std::advance(it, random() % live.size());
        auto [p, info] = *it;
        ASSERT_TRUE(filled(p, info.first, info.second)) << "block overwritten at step " << step;
        live.erase(it);
        if (choice < 8)
        {
            heap->Free(p);
            continue;
        }
        char* q = static_cast<char*>(heap->ReallocateAligned(p, alignment, size));
        if (q == nullptr)
        {
            ++failures;
            live[p] = info;
            continue;
        }
        ASSERT_EQ(reinterpret_cast<uintptr_t>(q) % (alignment ? alignment : 4), 0u);
        ASSERT_TRUE(filled(q, std::min(size, info.first), info.second));
        std::memset(q, fill, size);
        live[q] = {size, fill};
    }
    EXPECT_LT(failures, 200) << "the pool should rarely run out";

    EXPECT_EQ(heap->Check(), 0);
    std::vector<Block> walk = Blocks(heap);
    ExpectContiguous(walk, kBytes - kPoolOverhead);
    size_t usedBlocks = 0;
    for (const Block& b : walk)
    {
        if (!b.used)
            continue;
        ++usedBlocks;
        auto it = live.find(static_cast<char*>(b.pointer));
        ASSERT_NE(it, live.end());
        EXPECT_GE(b.size, it->second.first);
        EXPECT_TRUE(filled(it->first, it->second.first, it->second.second));
    }
    EXPECT_EQ(usedBlocks, live.size());

    for (auto& [p, info] : live)
        heap->Free(p);
    EXPECT_EQ(heap->Check(), 0);
    EXPECT_EQ(Blocks(heap), (std::vector<Block>{{walk[0].pointer, kBytes - kPoolOverhead, false}}));
}
