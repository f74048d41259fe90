/*
 * Runs the directional visibility kernels on blocks built in memory, from raw bytes up to the
 * checked interface. A plan of rings and cells is written out as a block, a direction is turned
 * into four cells and four weights, the chunks holding those cells are decoded into the slots of a
 * workspace, and the weighted sum gives one byte per element. Expected values are worked out
 * independently, by hand or by a step-by-step reference. Tests that count errors rely on the
 * fixture's report list, so they clear it before starting a new count. A workspace has to be
 * initialised for a block before it can serve a blend.
 */
#include "../VisibilityBlockWriter.h"
#include "../runtime/base/RecordingAllocator.h"
#include "KernelReports.h"

#include "lighting/kernels/DirectionalVisibility.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <random>
#include <vector>

namespace
{
using namespace visibility_block_writer;
using lighting_data_builder::Block;
using lighting_data_builder::Quad;

using VisibilityTest = KernelReports;

// Views the block's bytes in place, without a copy. The returned pointer is good only while the
// Block lives and keeps its storage.
const DirectionalVisibilityData* AsBlock(const Block& b)
{
    return reinterpret_cast<const DirectionalVisibilityData*>(b.data());
}

// A workspace buffer of the size the target needs, filled with a marker.
struct WorkspaceRig
{
    // Dividing by 16 and adding one covers a size that is not a multiple of 16, at the cost of a
    // spare quad when it is: 112 bytes give 8 quads, or 128 bytes.
    WorkspaceRig(const DirectionalVisibilityData* block, int32_t n)
        : storage(VisibilityWorkspace::SizeFor(n, block) / 16 + 1, Quad{})
    {
        // The fill has to come before Init. Bytes that still read 0xEE afterwards show what
        // initialisation left alone.
        std::memset(storage.data(), 0xEE, storage.size() * 16);
        ws = VisibilityWorkspace::Init(storage.data(), n, block);
    }
    // ws points into this vector, so storage must not be resized, and a copied rig would still
    // point into the storage of the one it was copied from.
    std::vector<Quad> storage;
    VisibilityWorkspace* ws;
};

TEST_F(VisibilityTest, OtherByteOrderConvertsToNativeAndBack)
{
    // Seven cells at two per chunk need a fourth, half-filled chunk. Two elements share a byte, so
    // values stay below 16.
    VisibilityPlan plan =
        PlanRings({2, 3, 2}, 2, 2, 5, [](uint32_t c, uint32_t i) { return (c * 3 + i) % 16; });
    // Halves of the identifier differ, so swapping the 128 bits as one unit or
    // as four words would show.
    plan.identifier[0] = 0x0011223344556677ull;
    plan.identifier[1] = 0x8899AABBCCDDEEFFull;
    const Block native = WriteVisibilityBlock(plan, false);
    const Block stored = WriteVisibilityBlock(plan, true);
    Block converted = stored;
    // Mode 2 takes a block from the other byte order to the native one, mode 1 goes back, and mode
    // 0 accepts the block and changes nothing.
    ASSERT_TRUE(SwapVisibilityDataByteOrder(2, converted.data(), converted.size));
    EXPECT_EQ(0, std::memcmp(converted.data(), native.data(), native.size));
    const DirectionalVisibilityData& h = *AsBlock(converted);
    EXPECT_EQ(plan.identifier[1], h.identifier[1]);
    EXPECT_EQ(plan.carried24, h.carried24);
    EXPECT_EQ(plan.carried60, h.rings.carried60);
    EXPECT_EQ(2u, h.elementsPerByte);
    EXPECT_EQ(2u, h.cellsPerChunk);
    EXPECT_EQ(4u, h.chunkCount);
    EXPECT_EQ(3u, h.rings.ringCount);
    // A ring's first cell is the sum of the counts before it, here 2 + 3.
    EXPECT_EQ(5, h.rings.first[2]);
    EXPECT_EQ(3, h.rings.count[1]);
    EXPECT_TRUE(CheckDirectionalVisibilityData(converted.data(), converted.size, "test"));
    ASSERT_TRUE(SwapVisibilityDataByteOrder(1, converted.data(), converted.size));
    EXPECT_EQ(0, std::memcmp(converted.data(), stored.data(), stored.size));
    Block untouched = stored;
    EXPECT_TRUE(SwapVisibilityDataByteOrder(0, untouched.data(), untouched.size));
    EXPECT_EQ(0, std::memcmp(untouched.data(), stored.data(), stored.size));
}

TEST_F(VisibilityTest, BodySwapReadsTheTableFromTheHeaderAsItIs)
{
    const VisibilityPlan plan = PlanRings({4}, 1, 2, 3, [](uint32_t c, uint32_t) { return c; });
    // The header still in the other order: the body swap then takes the
    // table's position and count in that order, and refuses what leaves the block.
    Block stored = WriteVisibilityBlock(plan, true);
    // Read in the wrong order, even the chunk count of 2 becomes 0x02000000, far more entries than
    // the block has room for.
    EXPECT_FALSE(SwapVisibilityBody(stored.data(), stored.size));
    // Body first on a native block (conversion 1) reads the native header.
    Block native = WriteVisibilityBlock(plan, false);
    // Leaving native order, the body must go before the header, because the body swap finds the
    // chunk table through header fields. Coming from the other order, the header has to be turned
    // first.
    EXPECT_TRUE(SwapVisibilityBody(native.data(), native.size));
    SwapVisibilityHeader(native.data());
    const Block other = WriteVisibilityBlock(plan, true);
    EXPECT_EQ(0, std::memcmp(native.data(), other.data(), other.size));
    Block shortBlock = WriteVisibilityBlock(plan, false);
    // The block itself is whole. Only the stated length of 100 is too short, since the ring tables
    // alone reach past it.
    EXPECT_FALSE(SwapVisibilityDataByteOrder(2, shortBlock.data(), 100));
}

TEST_F(VisibilityTest, DecoderRuns)
{
    struct Case
    {
        std::vector<uint8_t> coded;
        uint32_t capacity;
        uint32_t consumed;
        std::vector<uint8_t> written;
    };
    // A control byte below 128 copies that many literal bytes. From 128 up, its low seven bits say
    // how often the next byte is repeated. So 131, 9 gives 9, 9, 9, then 0 gives nothing, then 2,
    // 4, 5 gives 4, 5: six coded bytes, five written. A repeat of zero (128, 7) still consumes its
    // value byte.
    const std::vector<Case> cases = {
        {{0}, 8, 1, {}},
        {{128, 7}, 8, 2, {}},
        {{3, 1, 2, 3}, 8, 4, {1, 2, 3}},
        {{131, 9, 0, 2, 4, 5}, 8, 6, {9, 9, 9, 4, 5}},
        {{255, 6}, 200, 2, std::vector<uint8_t>(127, 6)},
        // Damaged runs stop at the slot's end and at the coded bytes' end.
        {{255, 6}, 5, 2, std::vector<uint8_t>(5, 6)},
        {{5, 1, 2}, 8, 3, {1, 2}},
        {{2, 1, 2, 140}, 8, 4, {1, 2}},
    };
    for (size_t n = 0; n < cases.size(); ++n)
    {
        const Case& c = cases[n];
        // Sixteen marked bytes follow the capacity, so a write just past the slot lands in memory
        // the test owns and can be seen.
        std::vector<uint8_t> out(c.capacity + 16, 0xEE);
        EXPECT_EQ(c.consumed,
                  DecodeVisibilityChunk(c.coded.data(), uint32_t(c.coded.size()), out.data(), c.capacity))
            << n;
        // An empty vector may return a null data pointer, which memcmp must not be given even for
        // a length of zero.
        if (!c.written.empty())
        {
            EXPECT_EQ(0, std::memcmp(out.data(), c.written.data(), c.written.size())) << n;
        }
        // The byte just after the expected output must keep its marker. This catches a run that
        // goes on too long, including one cut off by the capacity.
        EXPECT_EQ(0xEE, out[c.written.size()]) << n;
    }
}

TEST_F(VisibilityTest, WorkspaceSizeAndHeader)
{
    // In order: elements per byte, cells per chunk, element count, bytes per cell and slot size. A
    // cell takes n / e bytes rounded up, and a slot holds k cells rounded up to 16 bytes. With e =
    // 1, k = 4 and n = 9 that is 9 bytes per cell, 36 per chunk and a slot of 48.
    struct Case
    {
        uint32_t e;
        uint32_t k;
        int32_t n;
        uint32_t b;
        uint32_t s;
    };
    for (const Case& c :
         {Case{8, 4, 9, 2, 16}, Case{1, 4, 9, 9, 48}, Case{2, 3, 7, 4, 16}, Case{4, 5, 1, 1, 16}})
    {
        const VisibilityPlan plan =
            PlanRings({uint16_t(c.k)}, c.e, c.k, uint32_t(c.n), [](uint32_t, uint32_t) { return 0; });
        const Block block = WriteVisibilityBlock(plan);
        EXPECT_EQ(c.b, directional_visibility::CellBytes(c.n, c.e));
        const VisibilityByteTarget bytes{c.n};
        const VisibilityBitTarget bits{c.n};
        // Four slots follow a 48-byte header. Byte and bit targets with the same element count
        // need the same size, because the slots hold coded cells and not blended output.
        EXPECT_EQ(4 * c.s + 48, VisibilityWorkspace::GetSize(&bytes, AsBlock(block)));
        EXPECT_EQ(4 * c.s + 48, VisibilityWorkspace::GetSize(&bits, AsBlock(block)));
        WorkspaceRig rig(AsBlock(block), c.n);
        EXPECT_EQ(c.s, rig.ws->slotSize);
        for (uint32_t i = 0; i < 4; ++i)
        {
            EXPECT_EQ(48 + i * c.s, rig.ws->slotOffset[i]);
            // -1 marks a slot that holds no chunk. Zero would not do, as it is a valid chunk
            // index.
            EXPECT_EQ(-1, rig.ws->slotChunk[i]);
        }
        EXPECT_EQ(AsBlock(block), rig.ws->Block());
        EXPECT_EQ(kVisibilityMagic, rig.ws->magic);
        // The slots keep what they held.
        EXPECT_EQ(0xEE, rig.ws->Slot(0)[0]);
    }
}

TEST_F(VisibilityTest, FetchCellsKeepsResidentChunks)
{
    // 40 cells, 4 per chunk, 3 bytes each: cell c holds c, c + 1, c + 2.
    VisibilityPlan plan;
    plan.cellsPerChunk = 4;
    plan.ringFirst = {0};
    plan.ringCount = {40};
    // A cell's first byte is its own index, so a fetched pointer tells which cell it reached. The
    // largest value, 39 + 2, fits a byte.
    for (uint8_t c = 0; c < 40; ++c)
        plan.cells.push_back({c, uint8_t(c + 1), uint8_t(c + 2)});
    const Block block = WriteVisibilityBlock(plan);
    ASSERT_TRUE(CheckDirectionalVisibilityData(block.data(), block.size, "test"));
    WorkspaceRig rig(AsBlock(block), 3);
    const uint8_t* out[4];
    // All four cells lie in chunk 2 (8 / 4 to 11 / 4), so a single slot is filled. The pointers
    // follow the order of the request: cell 9 is the second in its chunk and starts 3 bytes into
    // the slot.
    const int32_t same[4] = {9, 8, 11, 10};
    rig.ws->FetchCells(3, same, out);
    EXPECT_EQ(2, rig.ws->slotChunk[0]);
    EXPECT_EQ(-1, rig.ws->slotChunk[1]);
    for (int i = 0; i < 4; ++i)
    {
        EXPECT_EQ(rig.ws->Slot(0) + (same[i] % 4) * 3, out[i]);
        EXPECT_EQ(same[i], out[i][0]);
        EXPECT_EQ(same[i] + 2, out[i][2]);
    }
    // A marker in the slot survives the second lookup: nothing is decoded.
    rig.ws->Slot(0)[0] = 0x77;
    rig.ws->FetchCells(3, same, out);
    EXPECT_EQ(0x77, rig.ws->Slot(0)[0]);

    // Slots holding 6, 9, -1, -1 and cells of chunks 5 and 6.
    rig.ws->slotChunk[0] = 6;
    rig.ws->slotChunk[1] = 9;
    rig.ws->slotChunk[2] = -1;
    rig.ws->slotChunk[3] = -1;
    rig.ws->Slot(0)[0] = 0x55;
    const int32_t mixed[4] = {21, 25, 22, 26};
    rig.ws->FetchCells(3, mixed, out);
    EXPECT_EQ(6, rig.ws->slotChunk[0]);
    EXPECT_EQ(5, rig.ws->slotChunk[1]);
    EXPECT_EQ(-1, rig.ws->slotChunk[2]);
    EXPECT_EQ(0x55, rig.ws->Slot(0)[0]);
    EXPECT_EQ(rig.ws->Slot(1) + 3, out[0]);
    EXPECT_EQ(21, out[0][0]);
    // Checked by address only. Slot 0 was merely relabelled as chunk 6, and its bytes are still
    // those of chunk 2.
    EXPECT_EQ(rig.ws->Slot(0) + 3, out[1]);
    EXPECT_EQ(22, out[2][0]);

    // Four chunks at once fill the lowest free slots in order of appearance.
    const int32_t four[4] = {39, 0, 17, 5};
    rig.ws->FetchCells(3, four, out);
    EXPECT_EQ(9, rig.ws->slotChunk[0]);
    EXPECT_EQ(0, rig.ws->slotChunk[1]);
    EXPECT_EQ(4, rig.ws->slotChunk[2]);
    EXPECT_EQ(1, rig.ws->slotChunk[3]);
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(four[i] + 1, out[i][1]);
}

TEST_F(VisibilityTest, StructureCheckRefusesDamagedBlocks)
{
    // Eleven cells at four per chunk make three chunks, whose table takes 12 bytes. The offsets
    // used below depend on this layout and on the table starting at byte 320.
    const VisibilityPlan good =
        PlanRings({3, 5, 3}, 4, 4, 6, [](uint32_t c, uint32_t i) { return (c + i) % 4; });
    const Block base = WriteVisibilityBlock(good);
    ASSERT_TRUE(CheckDirectionalVisibilityData(base.data(), base.size, "test"));
    EXPECT_EQ(0, ErrorCount());
    // Both helpers copy bytes instead of storing through a cast pointer, so the offset may have
    // any alignment.
    const auto put = [](Block& b, size_t at, uint32_t v) { std::memcpy(b.data() + at, &v, 4); };
    const auto put16 = [](Block& b, size_t at, uint16_t v) { std::memcpy(b.data() + at, &v, 2); };
    struct Damage
    {
        const char* what;
        // A plain function pointer accepts only lambdas without captures, so put and put16 are
        // handed in as arguments.
        void (*apply)(Block&, decltype(put), decltype(put16));
    };
    // Each entry aims at one rule, and related fields are kept in step where needed. "no chunks"
    // also sets the table size to 0, so the two fields still agree. "ring past cells" starts ring
    // 2 at cell 10, and with its 3 cells it would end at 13 of 11. "65 rings" goes one past the 64
    // entries that fit between bytes 64 and 192.
    const Damage damages[] = {
        {"magic", [](Block& b, auto p, auto) { p(b, 0, 0x53565A5Au); }},
        {"version", [](Block& b, auto p, auto) { p(b, 4, 5); }},
        {"elements per byte", [](Block& b, auto p, auto) { p(b, 28, 3); }},
        {"table size", [](Block& b, auto p, auto) { p(b, 32, 4); }},
        {"no chunks", [](Block& b, auto p, auto) { p(b, 48, 0), p(b, 32, 0); }},
        {"no cells per chunk", [](Block& b, auto p, auto) { p(b, 52, 0); }},
        {"table outside", [](Block& b, auto p, auto) { p(b, 36, 0xFFFFFFF0u); }},
        {"coded outside", [](Block& b, auto p, auto) { p(b, 44, uint32_t(b.size)); }},
        {"coded size", [](Block& b, auto p, auto) { p(b, 40, 0xFFFFFFFFu); }},
        {"offsets descend", [](Block& b, auto p, auto) { p(b, 320 + 4, 0xFFFFu), p(b, 320 + 8, 1); }},
        {"offset past coded size", [](Block& b, auto p, auto) { p(b, 320 + 8, 0xFFFFFFu); }},
        {"no rings", [](Block& b, auto p, auto) { p(b, 56, 0); }},
        {"65 rings", [](Block& b, auto p, auto) { p(b, 56, 65); }},
        {"empty ring", [](Block& b, auto, auto p16) { p16(b, 192 + 2, 0); }},
        {"ring past cells", [](Block& b, auto, auto p16) { p16(b, 64 + 4, 10); }},
    };
    for (const Damage& d : damages)
    {
        Kinds().clear();
        Block b = base;
        d.apply(b, put, put16);
        EXPECT_FALSE(CheckDirectionalVisibilityData(b.data(), b.size, "test")) << d.what;
        // Exactly one report is expected, so the check has to stop at the first rule that is
        // broken.
        EXPECT_EQ(1, ErrorCount()) << d.what;
    }
    Kinds().clear();
    // One byte short of the header: the 64 ring counts of two bytes each run from 192 to 320.
    EXPECT_FALSE(CheckDirectionalVisibilityData(base.data(), 319, "test"));
    EXPECT_EQ(1, ErrorCount());
}

// The steps of the direction look-up, written out one by one.
void ReferenceCells(const VisibilityRingTable& t, const float dir[4], int32_t cells[4], float w[4])
{
    float x = dir[0], y = dir[1], z = dir[2];
    const float q = x * x + y * y + z * z;
    if (q > 1.0e-20f)
    {
        // An estimate of the inverse root, refined by one Newton step: for q = 4 and an estimate
        // of 0.5 it gives 0.5 * 0.5 * (3 - 1) = 0.5. The results are compared for exact equality,
        // so replacing this by 1 / sqrt could fail in the last bits.
        const float r0 = _mm_cvtss_f32(_mm_rsqrt_ss(_mm_set_ss(q)));
        const float r = 0.5f * r0 * (3.0f - q * (r0 * r0));
        x *= r, y *= r, z *= r;
    }
    else
        x = y = z = 0.0f;
    // Rounding can leave y slightly beyond 1, where acos has no value. The negated comparison also
    // catches a NaN, which y > 1 would let through.
    if (!(y < 1.0f))
        y = 1.0f;
    if (y < -1.0f)
        y = -1.0f;
    const int32_t rc = int32_t(t.ringCount);
    // Position between the rings, from 0 at y = 1 to the last ring at y = -1. With four rings and
    // y = 0 it is 1.5, halfway between rings 1 and 2.
    const float v = std::acos(y) * float(rc - 1) / 3.14159265358979323846f;
    const int32_t a = std::min(std::max(int32_t(v), 0), rc - 1);
    const int32_t b = std::min(std::max(int32_t(v) + 1, 0), rc - 1);
    const float fv = v - float(a);
    // Azimuth as a fraction of a turn. It is 0.5 towards negative x, and approaches 1 towards
    // positive x when z is slightly above zero.
    const float u = float(std::atan2(double(z), double(-x)) / 6.28318530717958647692) + 0.5f;
    const auto ring = [&](int32_t ringIndex, int32_t& j, int32_t& j1, float& f)
    {
        const int32_t n = t.count[ringIndex];
        const float p = float(n) * u;
        // u can be exactly 1, for instance for a zero direction, where atan2 of 0 and -0 is pi. In
        // a ring of 8, p is then 8 and j is held at 7 with f = 1, so the full share goes to cell 0
        // through the wrap.
        j = std::min(std::max(int32_t(p), 0), n - 1);
        j1 = j + 1 == n ? 0 : j + 1;
        f = p - float(j);
    };
    int32_t j, j1, k, k1;
    float fa, fb;
    ring(a, j, j1, fa);
    ring(b, k, k1, fb);
    cells[0] = t.first[a] + j, cells[1] = t.first[a] + j1, cells[2] = t.first[b] + k,
    cells[3] = t.first[b] + k1;
    // The share between rings multiplies the share within each ring, so the four weights add up to
    // 1 apart from rounding.
    w[0] = (1 - fa) * (1 - fv), w[1] = fa * (1 - fv), w[2] = (1 - fb) * fv, w[3] = fb * fv;
}

// Numbers the cells consecutively from ring to ring: counts 4, 8, 8, 4 start at 0, 4, 12 and 20.
// Entries past ringCount stay zero.
VisibilityRingTable RingTableOf(const std::vector<uint16_t>& counts)
{
    VisibilityRingTable t{};
    t.ringCount = uint32_t(counts.size());
    uint16_t first = 0;
    for (size_t r = 0; r < counts.size(); ++r)
    {
        t.first[r] = first;
        t.count[r] = counts[r];
        first = uint16_t(first + counts[r]);
    }
    return t;
}

TEST_F(VisibilityTest, DirectionCellsFollowTheirSteps)
{
    // The one-cell rings at both ends cover the case where a cell's neighbour in the ring is the
    // cell itself.
    const VisibilityRingTable t = RingTableOf({1, 6, 10, 12, 10, 6, 1});
    std::mt19937 rng(7);
    std::uniform_real_distribution<float> d(-3.0f, 3.0f);
    for (int n = 0; n < 2000; ++n)
    {
        // The fourth component is not part of the direction. The reference never reads it, so a
        // kernel that did would disagree.
        const float dir[4] = {d(rng), d(rng), d(rng), 9.0f};
        int32_t cells[4], expectedCells[4];
        float w[4], expected[4];
        FindDirectionCells(t, dir, cells, w);
        ReferenceCells(t, dir, expectedCells, expected);
        for (int i = 0; i < 4; ++i)
        {
            ASSERT_EQ(expectedCells[i], cells[i]) << n;
            ASSERT_EQ(expected[i], w[i]) << n;
        }
        EXPECT_NEAR(1.0f, w[0] + w[1] + w[2] + w[3], 1e-5f);
    }
}

TEST_F(VisibilityTest, DirectionCellsAtPolesSeamAndZero)
{
    const VisibilityRingTable t = RingTableOf({4, 8, 8, 4});
    int32_t cells[4];
    float w[4];
    const float up[4] = {0.0f, 1.0f, 0.0f, 0.0f};
    const float down[4] = {0.0f, -1.0f, 0.0f, 0.0f};
    // The normalised pole direction is a hair off 1: ring 1 may be named,
    // with a weight that no weight byte keeps.
    FindDirectionCells(t, up, cells, w);
    EXPECT_LT(cells[0], 4);
    EXPECT_LT(cells[1], 4);
    EXPECT_LT(w[2] + w[3], 1e-3f);
    FindDirectionCells(t, down, cells, w);
    for (int i = 0; i < 4; ++i)
        EXPECT_GE(cells[i], 20);
    EXPECT_EQ(0.0f, w[2] + w[3]);
    // Through the look-up (which takes the opposite): each cell holds its index.
    const Block block =
        WriteVisibilityBlock(PlanRings({4, 8, 8, 4}, 1, 4, 1, [](uint32_t c, uint32_t) { return c; }));
    WorkspaceRig rig(AsBlock(block), 1);
    const uint8_t* found[4];
    uint8_t wb[4];
    ASSERT_TRUE(LookupVisibilityCells(AsBlock(block), 1, down, rig.ws, found, wb));
    EXPECT_EQ(0, wb[2] + wb[3]);
    // The first weight is what the other three leave of 255, so truncating those loses nothing
    // from the sum.
    EXPECT_EQ(255, wb[0] + wb[1]);
    EXPECT_LT(found[0][0], 4);
    EXPECT_LT(found[1][0], 4);
    ASSERT_TRUE(LookupVisibilityCells(AsBlock(block), 1, up, rig.ws, found, wb));
    for (int i = 0; i < 4; ++i)
        EXPECT_GE(found[i][0], 20);
    // Azimuth just below one turn: the last cell of ring 1 blends with its cell 0.
    const float seam[4] = {1.0f, 0.0f, 1.0e-3f, 0.0f};
    // y = 0 puts the direction between rings 1 and 2, and ring 1 starts at cell 4. The azimuth is
    // about 0.9998 of a turn, or 7.999 of 8 cells.
    FindDirectionCells(t, seam, cells, w);
    EXPECT_EQ(4 + 7, cells[0]);
    EXPECT_EQ(4 + 0, cells[1]);
    // Zero length and not finite: y = 0, halfway between the poles (v = 1.5).
    const float zero[4] = {0.0f, 0.0f, 0.0f, 0.0f};
    int32_t expectedCells[4];
    float expected[4];
    ReferenceCells(t, zero, expectedCells, expected);
    EXPECT_TRUE(expectedCells[0] >= 4 && expectedCells[0] < 12);
    EXPECT_TRUE(expectedCells[2] >= 12 && expectedCells[2] < 20);
    // 1.0e30 is finite, but its square overflows a float to infinity. Each of these inputs must
    // give the same cells and weights as the zero direction.
    for (const float bad : {0.0f, INFINITY, NAN, 1.0e30f})
    {
        const float dir[4] = {bad, 0.0f, bad, 0.0f};
        FindDirectionCells(t, dir, cells, w);
        for (int i = 0; i < 4; ++i)
        {
            EXPECT_EQ(expectedCells[i], cells[i]) << bad;
            EXPECT_EQ(expected[i], w[i]) << bad;
        }
        EXPECT_NEAR(0.5f, w[2] + w[3], 1e-6f) << bad;
    }
    // One ring: both rings are ring 0 for every direction.
    const VisibilityRingTable one = RingTableOf({5});
    for (const float* dir : {up, down, seam})
    {
        FindDirectionCells(one, dir, cells, w);
        for (int i = 0; i < 4; ++i)
            EXPECT_LT(cells[i], 5);
    }
}

TEST_F(VisibilityTest, BlendBytesOverEveryElementWidth)
{
    // max is the largest value that fits in the 8 / e bits of one element.
    struct Case
    {
        uint32_t e;
        uint32_t max;
    };
    for (const Case& c : {Case{1, 255}, Case{2, 15}, Case{4, 3}, Case{8, 1}})
    {
        const int32_t n = 11;
        // Ring of four cells: cell 0 maximal, cell 1 a pattern, the rest zero,
        // and a second ring of maximal cells.
        const VisibilityPlan plan = PlanRings({4, 4}, c.e, 2, uint32_t(n),
                                              [&](uint32_t cell, uint32_t i)
                                              {
                                                  if (cell == 0 || cell >= 4)
                                                      return c.max;
                                                  return cell == 1 ? i % (c.max + 1) : 0u;
                                              });
        // The last byte's bits past element N - 1 are set: they are never read.
        VisibilityPlan odd = plan;
        // Elements fill a byte from its low bits up. With n = 11 and two per byte, the last byte
        // holds one element and 0xF0 is set; with eight per byte it holds three and 0xF8 is set.
        // At one per byte there are no spare bits.
        if (c.e > 1)
            for (auto& cell : odd.cells)
                cell.back() = uint8_t(cell.back() | (0xFF << ((n % c.e) * (8 / c.e))));
        const Block block = WriteVisibilityBlock(odd);
        ASSERT_TRUE(CheckDirectionalVisibilityData(block.data(), block.size, "test"));
        WorkspaceRig rig(AsBlock(block), n);
        const VisibilityByteTarget target{n};
        std::vector<uint8_t> out(n + 1, 0xAB);
        // Looked up opposite: (0, 1, 0) looks at the last ring (all maximal).
        const float towardsLast[4] = {0.0f, 1.0f, 0.0f, 0.0f};
        BlendVisibilityBytes(AsBlock(block), &target, rig.ws, out.data(), towardsLast);
        for (int32_t i = 0; i < n; ++i)
            EXPECT_EQ(255, out[i]) << c.e;
        EXPECT_EQ(0xAB, out[n]);
        // Ring 0 only, between cells 0 and 1 at a known azimuth.
        const float dir[4] = {0.3f, -1.0f, 0.2f, 0.0f};
        const uint8_t* cells[4];
        uint8_t w[4];
        // A separate workspace, so that the blend below still meets slots filled by the earlier
        // blend towards the last ring.
        WorkspaceRig fresh(AsBlock(block), n);
        ASSERT_TRUE(LookupVisibilityCells(AsBlock(block), n, dir, fresh.ws, cells, w));
        EXPECT_EQ(255, w[0] + w[1] + w[2] + w[3]);
        BlendVisibilityBytes(AsBlock(block), &target, rig.ws, out.data(), dir);
        int32_t idx[4];
        float fw[4];
        // FindDirectionCells takes its direction as given, while the look-up reverses it. The
        // reversal is therefore done by hand here.
        const float opposite[4] = {-0.3f, 1.0f, -0.2f, 0.0f};
        FindDirectionCells(AsBlock(block)->rings, opposite, idx, fw);
        // Weights 1 to 3 are truncated, not rounded, and weight 0 takes the rest. Shares of 0.3,
        // 0.1 and 0.1 become 76, 25 and 25, which leaves 129.
        for (int k = 1; k < 4; ++k)
            EXPECT_EQ(uint8_t(fw[k] * 255.0f), w[k]);
        EXPECT_EQ(uint8_t(255 - w[1] - w[2] - w[3]), w[0]);
        for (int32_t i = 0; i < n; ++i)
        {
            uint32_t sum = 0;
            for (int k = 0; k < 4; ++k)
            {
                // The last ring has a share too: y is about 0.94 once normalised, which puts the
                // direction some 0.11 of the way to ring 1. Cells 4 and up therefore count as
                // maximal in the sum.
                const uint32_t v = (idx[k] == 0 || idx[k] >= 4) ? c.max
                                   : idx[k] == 1                ? uint32_t(i) % (c.max + 1)
                                                                : 0;
                sum += v * w[k];
            }
            // Dividing by the largest value brings each width to the range 0 to 255. With 4-bit
            // elements, a value of 7 under the full weight gives 7 * 255 / 15 = 119.
            EXPECT_EQ(sum / c.max, out[i]) << c.e << " " << i;
        }
    }
}

TEST_F(VisibilityTest, BlendBitsSumsTheWeightsOfSetBits)
{
    const int32_t n = 13;
    // Cell c of ring 0 holds bit c of the element's index, so elements see different sets of
    // cells: element 5, binary 101, is set in cells 0 and 2.
    const VisibilityPlan plan =
        PlanRings({4, 4}, 8, 4, uint32_t(n),
                  [](uint32_t cell, uint32_t i) { return cell >= 4 ? 1u : (i >> (cell % 4)) & 1u; });
    const Block block = WriteVisibilityBlock(plan);
    WorkspaceRig rig(AsBlock(block), n);
    const VisibilityBitTarget target{n};
    std::vector<uint8_t> out(n + 1, 0xAB);
    const float towardsLast[4] = {0.0f, 1.0f, 0.0f, 0.0f};
    BlendVisibilityBits(AsBlock(block), &target, rig.ws, out.data(), towardsLast);
    for (int32_t i = 0; i < n; ++i)
        EXPECT_EQ(255, out[i]);
    EXPECT_EQ(0xAB, out[n]);
    const float dir[4] = {0.5f, -1.0f, -0.4f, 0.0f};
    const uint8_t* cells[4];
    uint8_t w[4];
    ASSERT_TRUE(LookupVisibilityCells(AsBlock(block), n, dir, rig.ws, cells, w));
    int32_t idx[4];
    float fw[4];
    const float opposite[4] = {-0.5f, 1.0f, 0.4f, 0.0f};
    FindDirectionCells(AsBlock(block)->rings, opposite, idx, fw);
    BlendVisibilityBits(AsBlock(block), &target, rig.ws, out.data(), dir);
    for (int32_t i = 0; i < n; ++i)
    {
        uint32_t sum = 0;
        for (int k = 0; k < 4; ++k)
            sum += (idx[k] >= 4 ? 1u : (uint32_t(i) >> (idx[k] % 4)) & 1u) * w[k];
        // No division is needed here, since a set bit counts as 1 and the weights already add up
        // to 255.
        EXPECT_EQ(sum, out[i]) << i;
    }
}

TEST_F(VisibilityTest, ChunkTableMismatchLeavesTheOutput)
{
    VisibilityPlan plan = PlanRings({4}, 1, 2, 3, [](uint32_t, uint32_t) { return 200u; });
    const Block good = WriteVisibilityBlock(plan);
    // Four cells at two per chunk make two chunks, and a table at four bytes each takes 8 bytes. A
    // stated 12 contradicts the chunk count.
    plan.chunkTableBytesOverride = 12;
    const Block block = WriteVisibilityBlock(plan);
    WorkspaceRig rig(AsBlock(good), 3);
    const VisibilityByteTarget bytes{3};
    const VisibilityBitTarget bits{3};
    std::vector<uint8_t> out(4, 0x11);
    const float dir[4] = {1.0f, 0.0f, 0.0f, 0.0f};
    BlendVisibilityBytes(AsBlock(block), &bytes, rig.ws, out.data(), dir);
    BlendVisibilityBits(AsBlock(block), &bits, rig.ws, out.data(), dir);
    for (uint8_t v : out)
        EXPECT_EQ(0x11, v);
    // The slot is still empty, so the blends returned before any chunk was decoded.
    EXPECT_EQ(-1, rig.ws->slotChunk[0]);
}

TEST_F(VisibilityTest, ApiChecksInOrderAndRefusesForeignWorkspaces)
{
    const VisibilityPlan plan =
        PlanRings({2, 2}, 8, 2, 16, [](uint32_t c, uint32_t i) { return (c + i) & 1u; });
    const Block block = WriteVisibilityBlock(plan);
    const Block bytesBlock =
        WriteVisibilityBlock(PlanRings({2, 2}, 1, 2, 16, [](uint32_t, uint32_t) { return 9u; }));
    const DirectionalVisibilityData* vb = AsBlock(block);
    const VisibilityByteTarget byteTarget{16};
    const VisibilityBitTarget bitTarget{16};
    // A slot here is 16 bytes for two cells. 200 bits need 25 bytes per cell, so a chunk of 50
    // bytes would not fit.
    const VisibilityBitTarget moreBits{200};
    std::vector<Quad> memory(64, Quad{});
    std::vector<Quad> otherMemory(64, Quad{});
    std::vector<uint8_t> out(16);
    const float dir[4] = {0.0f, 0.0f, 1.0f, 0.0f};
    VisibilityWorkspace* ws = DirectionalVisibilityApi::InitWorkspace(memory.data(), &bitTarget, vb);
    ASSERT_NE(nullptr, ws);
    VisibilityWorkspace* otherWs =
        DirectionalVisibilityApi::InitWorkspace(otherMemory.data(), &byteTarget, AsBlock(bytesBlock));
    ASSERT_NE(nullptr, otherWs);
    EXPECT_EQ(0, ErrorCount());
    EXPECT_EQ(int32_t(VisibilityWorkspace::GetSize(&bitTarget, vb)),
              DirectionalVisibilityApi::GetWorkspaceSize(&bitTarget, vb));
    EXPECT_TRUE(DirectionalVisibilityApi::Blend(&bitTarget, vb, ws, out.data(), dir));
    // The workspace was initialised through the bit target, yet it also serves a byte target with
    // the same element count.
    EXPECT_TRUE(DirectionalVisibilityApi::Blend(&byteTarget, vb, ws, out.data(), dir));

    Block wrongVersion = block;
    const uint32_t five = 5;
    std::memcpy(wrongVersion.data() + 4, &five, 4);
    std::vector<Quad> blank(64, Quad{});
    // The calls run while this array is being built, so the loop below only reads results. Null
    // targets are cast because the overload is chosen by target type.
    const struct
    {
        const char* what;
        bool ok;
    } cases[] = {
        {"null target", DirectionalVisibilityApi::GetWorkspaceSize(
                            static_cast<const VisibilityBitTarget*>(nullptr), vb) == -1},
        {"null block", DirectionalVisibilityApi::GetWorkspaceSize(&bitTarget, nullptr) == -1},
        {"version", DirectionalVisibilityApi::InitWorkspace(memory.data(), &byteTarget,
                                                            AsBlock(wrongVersion)) == nullptr},
        {"bits need E 8", DirectionalVisibilityApi::GetWorkspaceSize(&bitTarget, AsBlock(bytesBlock)) == -1},
        {"bits init need E 8",
         DirectionalVisibilityApi::InitWorkspace(memory.data(), &bitTarget, AsBlock(bytesBlock)) == nullptr},
        {"no memory", DirectionalVisibilityApi::InitWorkspace(nullptr, &bitTarget, vb) == nullptr},
        {"workspace never initialised",
         !DirectionalVisibilityApi::Blend(
             &bitTarget, vb, reinterpret_cast<VisibilityWorkspace*>(blank.data()), out.data(), dir)},
        {"null workspace", !DirectionalVisibilityApi::Blend(&byteTarget, vb, nullptr, out.data(), dir)},
        {"more elements than the slots hold",
         !DirectionalVisibilityApi::Blend(&moreBits, vb, ws, out.data(), dir)},
        {"workspace of another block",
         !DirectionalVisibilityApi::Blend(&bitTarget, vb, otherWs, out.data(), dir)},
        {"null output", !DirectionalVisibilityApi::Blend(&bitTarget, vb, ws, nullptr, dir)},
        {"target before block",
         !DirectionalVisibilityApi::Blend(static_cast<const VisibilityByteTarget*>(nullptr), nullptr, nullptr,
                                          nullptr, dir)},
    };
    for (const auto& c : cases)
        EXPECT_TRUE(c.ok) << c.what;
    // One report per case. The last case passes four null pointers and still adds a single error,
    // so checking ends at the first failure.
    EXPECT_EQ(int(std::size(cases)), ErrorCount());
    // A workspace whose size a 32-bit count does not hold is refused, not wrapped.
    Kinds().clear();
    Block wide = block;
    // Written over the cells per chunk. At 2 bytes per cell a chunk would take 2^32 bytes, which
    // wraps to 0 in 32 bits and would make the workspace look tiny.
    const uint32_t hugeK = 0x80000000u;
    std::memcpy(wide.data() + 52, &hugeK, 4);
    EXPECT_EQ(-1, DirectionalVisibilityApi::GetWorkspaceSize(&byteTarget, AsBlock(wide)));
    EXPECT_EQ(nullptr, DirectionalVisibilityApi::InitWorkspace(memory.data(), &byteTarget, AsBlock(wide)));
    EXPECT_EQ(2, ErrorCount());
    // An overwritten magic copy is refused too.
    Kinds().clear();
    ws->magic = 0;
    EXPECT_FALSE(DirectionalVisibilityApi::Blend(&bitTarget, vb, ws, out.data(), dir));
    EXPECT_EQ(1, ErrorCount());
}

TEST_F(VisibilityTest, AttachAllocatesThroughTheRuntimeAllocator)
{
    RecordingAllocator allocator;
    SetLightingRuntimeAllocator(&allocator);
    const VisibilityPlan plan = PlanRings({3}, 2, 3, 10, [](uint32_t, uint32_t) { return 1u; });
    const Block block = WriteVisibilityBlock(plan);
    const VisibilityByteTarget target{10};
    VisibilityWorkspace* ws = AttachVisibilityWorkspace(&target, AsBlock(block));
    ASSERT_NE(nullptr, ws);
    ASSERT_EQ(1u, allocator.calls.size());
    // Ten elements at two per byte take 5 bytes, three cells take 15, and the slot rounds up to
    // 16. The whole request is 4 * 16 + 48 = 112 bytes, made in one allocation.
    EXPECT_EQ(VisibilityWorkspace::GetSize(&target, AsBlock(block)), allocator.calls[0].size);
    EXPECT_EQ(16u, allocator.calls[0].alignment);
    EXPECT_EQ(0u, reinterpret_cast<uintptr_t>(ws) % 16);
    EXPECT_EQ(kVisibilityMagic, ws->magic);
    ReleaseVisibilityWorkspace(ws);
    EXPECT_EQ(0, allocator.strayFrees);
    // The allocator is a local object, so the runtime must stop pointing to it before the test
    // ends. The release has to come first. With no allocator set, attaching fails with one report.
    SetLightingRuntimeAllocator(nullptr);
    EXPECT_EQ(nullptr, AttachVisibilityWorkspace(&target, AsBlock(block)));
    EXPECT_EQ(1, ErrorCount());
}
} // namespace

namespace
{
// A raw lighting blob is one visibility block: its conversion is the block's.
TEST_F(VisibilityTest, ARawLightingBlobConvertsAsItsVisibilityBlock)
{
    const VisibilityPlan plan =
        PlanRings({3, 1}, 4, 2, 9, [](uint32_t c, uint32_t i) { return (c + i) % 4; });
    const Block native = WriteVisibilityBlock(plan, false);
    Block blob = WriteVisibilityBlock(plan, true);
    const Block foreign = blob;
    EXPECT_TRUE(ConvertRawLightingBlob(0, blob.data(), blob.size));
    EXPECT_EQ(0, std::memcmp(blob.data(), foreign.data(), foreign.size));
    ASSERT_TRUE(ConvertRawLightingBlob(2, blob.data(), blob.size));
    EXPECT_EQ(0, std::memcmp(blob.data(), native.data(), native.size));
    // The mode comes last in this call, and 1 leads from native to the other order. The full
    // comparison below includes the header, so for a raw blob the body conversion covers that as
    // well.
    ASSERT_TRUE(ConvertRawBlobBody(blob.data(), blob.size, 1));
    EXPECT_EQ(0, std::memcmp(blob.data(), foreign.data(), foreign.size));
    // Shorter than a block's header: refused and left alone.
    EXPECT_FALSE(ConvertRawLightingBlob(2, blob.data(), directional_visibility::kHeaderBytes - 1));
    EXPECT_EQ(0, std::memcmp(blob.data(), foreign.data(), foreign.size));
}
} // namespace
