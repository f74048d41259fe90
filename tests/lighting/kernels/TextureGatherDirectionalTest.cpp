#include "../LightingDataBuilder.h"
#include "KernelReports.h"

#include "lighting/kernels/GatherDataChecks.h"
#include "lighting/kernels/TextureGather.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <limits>
#include <vector>

namespace
{
using namespace lighting_data_builder;
using namespace texture_directional;

using Cell = std::array<float, 4>;

// A 4 x 4 lightmap (2 x 2 cells) with three direction maps, each with its own
// strides, and one float input of four texels.
struct DirectionalRig
{
    explicit DirectionalRig(std::vector<GatherRecordPlan> plans, int32_t rowStride = 4, int32_t mapStride = 4,
                            std::vector<uint8_t> masks = std::vector<uint8_t>(4, 0))
        : records(std::move(plans)), input(MakeFloatBuffer(Id(1), {{1.0f, 0.5f, 0.25f, 1.0f},
                                                                   {0.0f, 2.0f, 0.0f, 1.0f},
                                                                   {0.5f, 0.5f, 3.0f, 1.0f},
                                                                   {4.0f, 1.0f, 1.0f, 1.0f}}))
    {
        data = BuildTextureGatherDataDirectional(4, 4, 1, records, masks);
        texels.assign(size_t(rowStride) * 4 * 8, 0xEE);
        for (auto& m : maps)
            m.assign(size_t(std::max(rowStride, mapStride)) * 4 * 4, 0x77);
        change.assign(records.size() + 1, 0.0f);
        scratch.assign(256, Quad{{std::numeric_limits<float>::quiet_NaN(), 0, 0, 0}});
        table[0] = reinterpret_cast<LightingBuffer*>(input.data());
        object.gatherData = data.data();
        object.directionalCapable = 1;
        task.object = &object;
        task.encoding = 0;
        task.channelOrder = 1;
        task.outputScale = 1.0f;
        task.rowStride = rowStride;
        task.directionMapStride = mapStride;
        task.changeThreshold = 0.0f;
        task.outputTexels = texels.data();
        task.recordChange = change.data();
        task.directionMaps[0] = maps[0].data();
    }
    void AllMaps()
    {
        task.directionMaps[1] = maps[1].data();
        task.directionMaps[2] = maps[2].data();
    }
    int32_t Solve()
    {
        int32_t written = -1;
        EXPECT_TRUE(SolveTextureGatherDirectional(&task, data.data(), table, scratch.data(), &written));
        return written;
    }
    const uint8_t* Flags() const { return reinterpret_cast<const uint8_t*>(scratch.data()); }
    Cell PlaneCell(int p, int cell) const
    {
        Cell c;
        std::memcpy(c.data(), scratch[size_t(1 + 4 * p + cell)].f, 16);
        return c;
    }
    uint32_t MapTexel(int p, int x, int y, int32_t stride) const
    {
        uint32_t t;
        std::memcpy(&t, maps[p].data() + 4 * size_t(y * stride + x), 4);
        return t;
    }
    std::vector<GatherRecordPlan> records;
    Buffer input;
    Block data;
    std::vector<uint8_t> texels;
    std::vector<uint8_t> maps[3];
    std::vector<float> change;
    std::vector<Quad> scratch;
    LightingBuffer* table[1];
    TextureGatherObject object{};
    TextureGatherTask task{};
};

// A record of three samples (input texels 0, 1, 2) whose texels 0 and 1 are
// directional (at (1, 0) and (2, 3)) and texel 2 at (3, 3) is not.
GatherRecordPlan DirectionalRecord()
{
    GatherRecordPlan r;
    r.sampleWeight = {65535, 32768, 65535};
    r.texelIndex = {0, 1, 2};
    r.inputSampleCount = {3};
    r.leadingWeightRows = 2;
    r.weights = {200, 10, 60, 0, 0, 0, 5, 5, 5};
    r.directions = {0, 100, 255, 17, 17, 17};
    r.columns = {1, 2, 3};
    r.rows = {0, 3, 3};
    r.normals = {255, 128, 128, 0, 128, 128, 0, 0};
    return r;
}

// The cell of a directional texel in the steps of the solve, in doubles.
Cell ReferenceCell(const DirectionalRig& rig, const GatherRecordPlan& r, int k, int plane, int planes)
{
    const float* table = DirectionTable();
    const LightingBuffer* in = rig.table[0];
    double sum[4] = {0, 0, 0, 0};
    const size_t f = r.sampleWeight.size();
    for (size_t s = 0; s < f; ++s)
    {
        float v[4];
        std::memcpy(v, in->Texels() + 16 * r.texelIndex[s], 16);
        const double scale = double(float(r.sampleWeight[s]) * texture_gather::kWeightScaleCw);
        const double w = r.weights[size_t(k) * f + s];
        const float* d = table + 4 * r.directions[size_t(k) * f + s];
        double weight = 0;
        if (planes == 1)
            for (int i = 0; i < 3; ++i)
                weight += kLuminanceLd[i] * v[i] * scale;
        else
            weight = v[plane] * scale;
        for (int i = 0; i < 4; ++i)
            sum[i] += weight * w * d[i];
    }
    const double l = std::max(sum[3], double(kWeightFloorWmin));
    double n[3], dot = 0;
    for (int i = 0; i < 3; ++i)
    {
        n[i] = r.normals[size_t(4 * k + i)] * double(kNormalScaleNs) - kNormalOffsetNo;
        dot += n[i] * sum[i] / l;
    }
    Cell c;
    for (int i = 0; i < 3; ++i)
        c[size_t(i)] = float(sum[i] / l * 0.5 + 0.5);
    c[3] = float(std::max((dot + 1.0) * 0.5, 0.5));
    return c;
}

struct TextureGatherDirectional : KernelReports
{
};

TEST_F(TextureGatherDirectional, DirectionTableHoldsUnitVectors)
{
    const float* t = DirectionTable();
    for (int i = 0; i < 256; ++i)
    {
        const double len = std::sqrt(double(t[4 * i]) * t[4 * i] + double(t[4 * i + 1]) * t[4 * i + 1] +
                                     double(t[4 * i + 2]) * t[4 * i + 2]);
        EXPECT_NEAR(len, 1.0, 1e-6) << i;
        EXPECT_EQ(t[4 * i + 3], 1.0f);
        // The golden-angle spiral: z steps evenly from the top down.
        EXPECT_NEAR(t[4 * i + 2], 1.0 - (2.0 * i + 1.0) / 256.0, 1e-6);
    }
}

TEST_F(TextureGatherDirectional, RecomputedCellsFollowTheirDirections)
{
    for (int planes : {1, 3})
    {
        SCOPED_TRACE(planes);
        DirectionalRig rig({DirectionalRecord()});
        if (planes == 3)
            rig.AllMaps();
        EXPECT_EQ(rig.Solve(), 3);
        // Cells 0 (texel (1, 0)) and 3 (texel (2, 3)) recomputed, 1 and 2 not.
        EXPECT_EQ(rig.Flags()[0], kCellRecomputed);
        EXPECT_EQ(rig.Flags()[3], kCellRecomputed);
        EXPECT_EQ(rig.Flags()[1], kCellUntouched);
        EXPECT_EQ(rig.Flags()[2], kCellUntouched);
        for (int p = 0; p < planes; ++p)
            for (int k = 0; k < 2; ++k)
            {
                const Cell want = ReferenceCell(rig, rig.records[0], k, p, planes);
                const Cell got = rig.PlaneCell(p, k == 0 ? 0 : 3);
                for (int i = 0; i < 4; ++i)
                    EXPECT_NEAR(got[size_t(i)], want[size_t(i)], 1e-5f) << "plane " << p << " texel " << k;
                EXPECT_GE(got[3], 0.5f);
            }
        // The second directional texel has all weights 0: divided by Wmin,
        // a = 0, so the cell is (1/2, 1/2, 1/2, 1/2).
        EXPECT_EQ(rig.PlaneCell(0, 3), (Cell{0.5f, 0.5f, 0.5f, 0.5f}));
        // The maps of P = 1 hold one plane: map 1 keeps its bytes then.
        EXPECT_EQ(rig.MapTexel(1, 0, 0, 4) == 0x77777777u, planes == 1);
        EXPECT_EQ(rig.MapTexel(0, 2, 0, 4), 0x77777777u); // cell 1 is not written
        EXPECT_NE(rig.MapTexel(0, 0, 0, 4), 0x77777777u);
    }
}

TEST_F(TextureGatherDirectional, PlaneWriterInterpolatesPresentNeighbours)
{
    // A 3 x 1 grid: cell 1 has both neighbours present, cell 0 only its right
    // one (extrapolated to the left), cell 2 flag 1 (left alone).
    const __m128 plane[3] = {_mm_setr_ps(0.25f, 0.25f, 2.0f, 1.0f), _mm_setr_ps(0.75f, 0.0f, 1.0f, 0.5f),
                             _mm_setr_ps(1.0f, 0.0f, 0.0f, 0.5f)};
    const uint8_t masks[3] = {kNeighbourRight | kNeighbourDown, kNeighbourLeft | kNeighbourRight, kNeighbourLeft};
    const uint8_t flags[3] = {kCellRecomputed, kCellRecomputed, kCellReadBack};
    for (int32_t order : {0, 1, 2})
    {
        std::vector<uint8_t> map(4 * 7 * 2, 0x11);
        WriteDirectionPlane(map.data(), 7, plane, 3, 1, masks, flags, 99, order);
        const auto texel = [&](int x, int y) { return map.data() + 4 * (y * 7 + x); };
        if (order == 2)
        {
            EXPECT_TRUE(std::all_of(map.begin(), map.end(), [](uint8_t b) { return b == 0x11; }));
            continue;
        }
        const int c0 = order == 1 ? 0 : 2;
        // Cell 1 toward the left: 0.75 + (0.25 - 0.75) / 4 = 0.625; toward
        // the right 0.8125 (as bytes rounded: 159 and 207).
        EXPECT_EQ(texel(2, 0)[c0], 159);
        EXPECT_EQ(texel(3, 1)[c0], 207);
        // Cell 0 extrapolated on the left: 0.25 - (0.75 - 0.25) / 4 = 0.125;
        // the cell below (outside the grid) counts as absent.
        EXPECT_EQ(texel(0, 0)[c0], 32);
        EXPECT_EQ(texel(1, 1)[c0], 96);
        EXPECT_EQ(texel(0, 0)[3], 255);
        // Channel 2 of cell 1 toward cell 0 (2.0): 1.25, clamped to 1.
        EXPECT_EQ(texel(2, 0)[2 - c0], 255);
        // Cell 2 and everything past the grid stay.
        EXPECT_EQ(texel(4, 0)[0], 0x11);
        EXPECT_EQ(texel(4, 0)[0], 0x11);
        EXPECT_EQ(texel(6, 1)[0], 0x11);
    }
}

TEST_F(TextureGatherDirectional, PlaneWriterIgnoresCellsNoRecordSet)
{
    // Cell 1 is marked present but no record set it (its scratch holds NaN):
    // cell 0 extrapolates from nothing and writes its own value.
    const __m128 plane[2] = {_mm_setr_ps(0.25f, 0.5f, 0.75f, 1.0f),
                             _mm_set1_ps(std::numeric_limits<float>::quiet_NaN())};
    const uint8_t masks[2] = {kNeighbourRight, kNeighbourLeft};
    const uint8_t flags[2] = {kCellRecomputed, kCellUntouched};
    std::vector<uint8_t> map(4 * 4 * 2, 0x11);
    WriteDirectionPlane(map.data(), 4, plane, 2, 1, masks, flags, 0, 1);
    for (int x = 0; x < 2; ++x)
        EXPECT_EQ(map[4 * size_t(x)], 64) << x;
    EXPECT_EQ(map[4 * 2], 0x11);
}

TEST_F(TextureGatherDirectional, UnchangedRecordsReadTheirBlocksBack)
{
    // Map and row strides differ: maps are read with one and written with the other.
    for (int32_t order : {0, 1})
    {
        DirectionalRig rig({DirectionalRecord()}, 6, 5, std::vector<uint8_t>(4, 0));
        rig.task.channelOrder = order;
        rig.AllMaps();
        rig.task.directionMapStride = 6; // the first solve writes with the row stride
        rig.Solve();
        const Cell first = rig.PlaneCell(2, 0);
        // Copy the maps onto the read stride of 5 and solve again unchanged.
        for (auto& m : rig.maps)
        {
            std::vector<uint8_t> moved(m.size(), 0x55);
            for (int y = 0; y < 4; ++y)
                std::memcpy(moved.data() + 4 * 5 * y, m.data() + 4 * 6 * y, 16);
            m = moved;
        }
        for (int p = 0; p < 3; ++p)
            rig.task.directionMaps[p] = rig.maps[p].data();
        rig.task.directionMapStride = 5;
        rig.task.changeThreshold = 1e30f;
        const std::vector<uint8_t> before = rig.maps[2];
        int32_t written = -1;
        ASSERT_TRUE(SolveTextureGatherDirectional(&rig.task, rig.data.data(), rig.table, rig.scratch.data(), &written));
        EXPECT_EQ(written, 0);
        EXPECT_EQ(rig.Flags()[0], kCellReadBack);
        // The cell comes back within one byte unit (the block's four texels
        // hold the cell, written equal with no neighbours present).
        const Cell again = rig.PlaneCell(2, 0);
        for (int i = 0; i < 4; ++i)
            EXPECT_NEAR(again[size_t(i)], first[size_t(i)], 1.0f / 255.0f) << order << " " << i;
        // Flag 1: the writer leaves the map as it was.
        EXPECT_EQ(rig.maps[2], before);
    }
}

TEST_F(TextureGatherDirectional, CopiesMoveCellsBeforeAndMapTexelsAfterThePlane)
{
    // Copy 0 (directional) moves cell 0 to cell 1; copy 1 moves map and
    // output texel (1, 0) to (0, 2), in cell 2 that nothing writes, after the
    // plane is written.
    GatherRecordPlan r = DirectionalRecord();
    r.copyDstX = {2, 0};
    r.copyDstY = {1, 2};
    r.copySrcX = {0, 1};
    r.copySrcY = {1, 0};
    r.directionalCopyCount = 1;
    DirectionalRig rig({r});
    rig.Solve();
    EXPECT_EQ(rig.Flags()[1], kCellRecomputed);
    EXPECT_EQ(rig.PlaneCell(0, 1), rig.PlaneCell(0, 0));
    // Cell 1's texels written from the copied cell.
    EXPECT_EQ(rig.MapTexel(0, 2, 0, 4), rig.MapTexel(0, 0, 0, 4));
    EXPECT_EQ(rig.Flags()[2], kCellUntouched);
    EXPECT_EQ(rig.MapTexel(0, 0, 2, 4), rig.MapTexel(0, 1, 0, 4));
    EXPECT_EQ(rig.MapTexel(0, 1, 2, 4), 0x77777777u);
    EXPECT_EQ(std::memcmp(rig.texels.data() + 8 * (2 * 4 + 0), rig.texels.data() + 8 * (0 * 4 + 1), 8), 0);
    EXPECT_NE(rig.texels[8 * (2 * 4 + 0)], 0xEE);
}

TEST_F(TextureGatherDirectional, StructureCheckBoundsTheHalfResolutionGrid)
{
    struct Case
    {
        const char* name;
        void (*damage)(GatherRecordPlan&);
        uint16_t width;
    };
    const Case cases[] = {
        {"sound", [](GatherRecordPlan&) {}, 4},
        {"D above C", [](GatherRecordPlan& r) { r.directionalCopyCount = 1; }, 4},
        {"directional texel in the dropped column", [](GatherRecordPlan& r) { r.columns[1] = 4; }, 5},
        {"directional copy in the dropped column",
         [](GatherRecordPlan& r) {
             r.copyDstX = {4};
             r.copyDstY = {0};
             r.copySrcX = {0};
             r.copySrcY = {0};
             r.directionalCopyCount = 1;
         },
         5},
        {"a later copy in the last column is fine",
         [](GatherRecordPlan& r) {
             r.copyDstX = {4};
             r.copyDstY = {0};
             r.copySrcX = {0};
             r.copySrcY = {0};
         },
         5},
    };
    for (const Case& c : cases)
    {
        GatherRecordPlan r = DirectionalRecord();
        c.damage(r);
        const Block data = BuildTextureGatherDataDirectional(c.width, 4, 1, {r}, std::vector<uint8_t>(4, 0));
        const int32_t counts[1] = {4};
        ASSERT_TRUE(CheckTextureGatherData(data.data(), data.size, counts, "test", nullptr)) << c.name;
        Kinds().clear();
        const bool sound = c.name[0] == 's' || c.name[0] == 'a';
        EXPECT_EQ(CheckTextureGatherDirectionalData(data.data(), data.size, "test"), sound) << c.name;
        EXPECT_EQ(ErrorCount(), sound ? 0 : 1) << c.name;
    }
    // The masks past the block's end.
    const Block data = BuildTextureGatherDataDirectional(4, 4, 1, {DirectionalRecord()}, std::vector<uint8_t>(4, 0));
    const uint64_t masks = NeighbourMaskOffset(data.data());
    EXPECT_FALSE(CheckTextureGatherDirectionalData(data.data(), size_t(masks + 3), "test"));
}

// The directional record in 4-bit codes: byte weights 0, 1, 4, 9, ... 225 are
// code squares, and sample weights scale by Cn / Cw (225 m -> 255 m).
GatherRecordPlan FastDirectionalRecord(GatherRecordPlan* plain)
{
    GatherRecordPlan fast = DirectionalRecord();
    fast.weightShift = 1;
    fast.sampleWeight = {225 * 200, 225 * 100, 225 * 250};
    const uint8_t codes[9] = {14, 3, 7, 0, 0, 0, 2, 2, 2};
    fast.weights.clear();
    for (int k = 0; k < 3; ++k)
    {
        fast.weights.push_back(uint8_t(codes[3 * k] | (codes[3 * k + 1] << 4)));
        fast.weights.push_back(uint8_t(codes[3 * k + 2] | 0xF0));
    }
    *plain = DirectionalRecord();
    plain->sampleWeight = {255 * 200, 255 * 100, 255 * 250};
    for (int i = 0; i < 9; ++i)
        plain->weights[size_t(i)] = uint8_t(codes[i] * codes[i]);
    return fast;
}

TEST_F(TextureGatherDirectional, FastFormGivesThePlainFormsCells)
{
    for (int planes : {1, 3})
    {
        SCOPED_TRACE(planes);
        GatherRecordPlan plainRecord;
        const GatherRecordPlan fastRecord = FastDirectionalRecord(&plainRecord);
        DirectionalRig fast({fastRecord}), plain({plainRecord});
        fast.data.storage.push_back(Quad{});
        fast.object.gatherData = fast.data.data();
        const int32_t counts[1] = {4};
        ASSERT_TRUE(CheckTextureGatherData(fast.data.data(), fast.data.size, counts, "test", nullptr, true));
        if (planes == 3)
        {
            fast.AllMaps();
            plain.AllMaps();
        }
        int32_t written = -1;
        ASSERT_TRUE(
            SolveTextureGatherFastDirectional(&fast.task, fast.data.data(), fast.table, fast.scratch.data(), &written));
        EXPECT_EQ(written, 3);
        plain.Solve();
        for (int cell : {0, 3})
        {
            EXPECT_EQ(fast.Flags()[cell], kCellRecomputed);
            for (int p = 0; p < planes; ++p)
                for (int i = 0; i < 4; ++i)
                    EXPECT_NEAR(fast.PlaneCell(p, cell)[size_t(i)], plain.PlaneCell(p, cell)[size_t(i)], 1e-5f)
                        << "cell " << cell << " plane " << p << " lane " << i;
        }
        EXPECT_EQ(fast.Flags()[1], kCellUntouched);
        EXPECT_EQ(fast.maps[0], plain.maps[0]);
        // The all-zero weights of texel 1 divide by Wmin: t is exactly 1/2.
        EXPECT_EQ(fast.PlaneCell(0, 3)[3], 0.5f);
    }
}

TEST_F(TextureGatherDirectional, FastFormReadsBackRoundedAverages)
{
    for (int32_t order : {0, 1})
    {
        GatherRecordPlan plainRecord;
        GatherRecordPlan record = FastDirectionalRecord(&plainRecord);
        // A directional copy of cell 0 onto cell 1.
        record.copyDstX = {2};
        record.copyDstY = {1};
        record.copySrcX = {1};
        record.copySrcY = {0};
        record.directionalCopyCount = 1;
        DirectionalRig rig({record});
        rig.data.storage.push_back(Quad{});
        rig.object.gatherData = rig.data.data();
        rig.task.channelOrder = order;
        rig.AllMaps();
        int32_t written = -1;
        rig.task.changeThreshold = 0.0f;
        ASSERT_TRUE(SolveTextureGatherFastDirectional(&rig.task, rig.data.data(), rig.table, rig.scratch.data(), &written));
        // Map 1, block of cell 0: byte 0 holds 1 in one texel of four, byte 2
        // 3 in two: the rounded averages give 1 and 2.
        for (int y = 0; y < 2; ++y)
            for (int x = 0; x < 2; ++x)
            {
                const uint8_t texel[4] = {uint8_t(x == 1 && y == 1 ? 1 : 0), 9, uint8_t(y == 0 ? 3 : 0), 255};
                std::memcpy(rig.maps[1].data() + 4 * (y * 4 + x), texel, 4);
            }
        const std::vector<uint8_t> before = rig.maps[1];
        rig.task.changeThreshold = 1e30f;
        ASSERT_TRUE(SolveTextureGatherFastDirectional(&rig.task, rig.data.data(), rig.table, rig.scratch.data(), &written));
        EXPECT_EQ(written, 0);
        const Cell c = rig.PlaneCell(1, 0);
        const float rb = texture_directional_fast::kReadBackRb;
        EXPECT_EQ(c[0], (order == 0 ? 2.0f : 1.0f) * rb) << order;
        EXPECT_EQ(c[2], (order == 0 ? 1.0f : 2.0f) * rb) << order;
        EXPECT_EQ(c[1], 9.0f * rb);
        // Read back and the copied cell: flag 1, so neither block is rewritten;
        // the cells no record touches keep 0xFF.
        EXPECT_EQ(rig.Flags()[0], kCellReadBack);
        EXPECT_EQ(rig.Flags()[1], kCellReadBack);
        EXPECT_EQ(rig.Flags()[2], kCellUntouched);
        EXPECT_EQ(rig.PlaneCell(1, 1), c);
        EXPECT_EQ(rig.maps[1], before);
    }
}
// The direction-map solves light the texture exactly as their colour-only
// forms: the same texel bytes, change accumulators and counts, call after
// call (recomputed, then skipped), for both plane counts and both forms.
TEST_F(TextureGatherDirectional, ColourOutputIsTheColourOnlySolvesBytes)
{
    using Solve = bool (*)(const TextureGatherTask*, const void*, LightingBuffer* const*, void*, int32_t*);
    struct Form
    {
        const char* name;
        Solve colour;
        Solve directional;
        bool nibbles;
    };
    const Form forms[] = {{"plain", SolveTextureGather, SolveTextureGatherDirectional, false},
                          {"fast", SolveTextureGatherFast, SolveTextureGatherFastDirectional, true}};
    for (const Form& form : forms)
        for (int planes : {1, 3})
            for (uint32_t encoding : {0u, 2u, 6u})
            {
                SCOPED_TRACE(::testing::Message() << form.name << " planes " << planes << " encoding " << encoding);
                GatherRecordPlan plainRecord;
                const GatherRecordPlan fastRecord = FastDirectionalRecord(&plainRecord);
                GatherRecordPlan record = form.nibbles ? fastRecord : plainRecord;
                // One directional copy and one of texels only.
                record.copyDstX = {2, 0};
                record.copyDstY = {1, 3};
                record.copySrcX = {1, 3};
                record.copySrcY = {0, 3};
                record.directionalCopyCount = 1;
                DirectionalRig colour({record}), directional({record});
                for (DirectionalRig* rig : {&colour, &directional})
                {
                    rig->data.storage.push_back(Quad{});
                    rig->object.gatherData = rig->data.data();
                    rig->task.encoding = encoding;
                    if (planes == 3)
                        rig->AllMaps();
                }
                colour.task.directionMaps[0] = nullptr;
                for (float threshold : {0.0f, 1e30f, 0.0f})
                {
                    colour.task.changeThreshold = directional.task.changeThreshold = threshold;
                    int32_t colourWritten = -1, directionalWritten = -2;
                    ASSERT_TRUE(form.colour(&colour.task, colour.data.data(), colour.table, colour.scratch.data(),
                                            &colourWritten));
                    ASSERT_TRUE(form.directional(&directional.task, directional.data.data(), directional.table,
                                                 directional.scratch.data(), &directionalWritten));
                    EXPECT_EQ(directionalWritten, colourWritten) << threshold;
                    EXPECT_EQ(directional.texels, colour.texels) << threshold;
                    EXPECT_EQ(0, std::memcmp(directional.change.data(), colour.change.data(),
                                             sizeof(float) * colour.change.size()))
                        << threshold;
                }
                EXPECT_NE(colour.texels, std::vector<uint8_t>(colour.texels.size(), 0xEE));
            }
}
} // namespace
