#include "gfx/lighting/PrecomputedLightingMap.h"
#include "gfx/mesh/RecordTransferSupport.h"
#include "object/serialize/BinaryTestSupport.h"
#include "object/serialize/ReferenceRemapper.h"
#include "object/serialize/SwappedBinaryReader.h"
#include "support/LogCapture.h"

#include <gtest/gtest.h>

namespace
{
Hash128 MakeHash(uint8_t seed)
{
    Hash128 h;
    for (int i = 0; i < 16; ++i)
        h.m_Bytes[i] = uint8_t(seed * 16 + i);
    return h;
}

PrecomputedLightingRendererRecord Renderer(InstanceId id, int32_t system)
{
    PrecomputedLightingRendererRecord r;
    r.renderer = id;
    r.scaleOffset = Vector4{0.5f, 0.25f, float(id), -1.0f};
    r.systemIndex = system;
    r.instanceHash = MakeHash(uint8_t(id));
    return r;
}

PrecomputedLightingSystemRecord System(int32_t first, int32_t count, uint32_t atlas)
{
    PrecomputedLightingSystemRecord s;
    s.firstRenderer = first;
    s.rendererCount = count;
    s.atlasIndex = atlas;
    s.value4 = 4;
    s.value5 = 5;
    s.firstHash = MakeHash(1);
    s.secondHash = MakeHash(2);
    return s;
}

// A scene block: systems each with one renderer (ids from firstId), system i in atlas i / 2,
// atlases naming their first system, one grid over all systems.
PrecomputedLightingMap MakeScene(InstanceId firstId, int32_t systemCount)
{
    PrecomputedLightingMap map;
    for (int32_t i = 0; i < systemCount; ++i)
    {
        map.renderers.PushBack(Renderer(firstId + i, i));
        map.systems.PushBack(System(i, 1, uint32_t(i / 2)));
        if (i % 2 == 0)
            map.atlases.PushBack(PrecomputedLightingAtlasRecord{7, MakeHash(3), uint32_t(i)});
    }
    map.hashes.PushBack(MakeHash(9));
    map.grids.PushBack(PrecomputedLightingGridRecord{0, uint32_t(systemCount), 1});
    map.RebuildRendererIndex();
    return map;
}

std::vector<uint8_t> Write(PrecomputedLightingMap& map)
{
    return WriteWith([&](auto& pass) { map.Transfer(pass, "m_Map"); });
}

template <class Reader = BinaryReader>
void Read(const std::vector<uint8_t>& bytes, PrecomputedLightingMap& map, uint32_t flags = 0)
{
    ReadWith<Reader>(
        bytes, [&](auto& pass) { map.Transfer(pass, "m_Map"); }, flags);
}

void ExpectSame(const PrecomputedLightingMap& a, const PrecomputedLightingMap& b)
{
    ASSERT_EQ(a.renderers.size(), b.renderers.size());
    for (uint32_t i = 0; i < a.renderers.size(); ++i)
    {
        EXPECT_EQ(a.renderers[i].renderer, b.renderers[i].renderer);
        EXPECT_EQ(0, std::memcmp(&a.renderers[i].scaleOffset, &b.renderers[i].scaleOffset, sizeof(Vector4)));
        EXPECT_EQ(a.renderers[i].systemIndex, b.renderers[i].systemIndex);
        EXPECT_EQ(a.renderers[i].instanceHash, b.renderers[i].instanceHash);
    }
    ASSERT_EQ(a.systems.size(), b.systems.size());
    EXPECT_EQ(0, std::memcmp(a.systems.data(), b.systems.data(), a.systems.size() * sizeof(a.systems[0])));
    ASSERT_EQ(a.hashes.size(), b.hashes.size());
    EXPECT_EQ(0, std::memcmp(a.hashes.data(), b.hashes.data(), a.hashes.size() * 16));
    ASSERT_EQ(a.atlases.size(), b.atlases.size());
    EXPECT_EQ(0, std::memcmp(a.atlases.data(), b.atlases.data(), a.atlases.size() * sizeof(a.atlases[0])));
    ASSERT_EQ(a.grids.size(), b.grids.size());
    EXPECT_EQ(0, std::memcmp(a.grids.data(), b.grids.data(), a.grids.size() * sizeof(a.grids[0])));
    EXPECT_EQ(a.GetRendererIndex(), b.GetRendererIndex());
}
} // namespace

TEST(PrecomputedLightingMap, EmptyBlockIsFiveZeroCounts)
{
    PrecomputedLightingMap empty;
    const std::vector<uint8_t> bytes = Write(empty);
    EXPECT_EQ(bytes, std::vector<uint8_t>(20, 0));

    PrecomputedLightingMap read = MakeScene(10, 3);
    Read(bytes, read);
    EXPECT_TRUE(read.renderers.empty());
    EXPECT_TRUE(read.systems.empty());
    EXPECT_TRUE(read.hashes.empty());
    EXPECT_TRUE(read.atlases.empty());
    EXPECT_TRUE(read.grids.empty());
    EXPECT_TRUE(read.GetRendererIndex().empty());
}

TEST(PrecomputedLightingMap, StoredBytesAndBothByteOrdersRoundTrip)
{
    PrecomputedLightingMap source = MakeScene(40, 3);
    const std::vector<uint8_t> bytes = Write(source);
    // Five counts and the records with no gaps between fields.
    EXPECT_EQ(bytes.size(), 20u + 3 * 48 + 3 * 52 + 16 + 2 * 24 + 12);

    PrecomputedLightingMap native;
    Read(bytes, native);
    ExpectSame(native, source);

    const std::vector<uint8_t> mirrored =
        WriteWith<MirroredWriter>([&](auto& pass) { source.Transfer(pass, "m_Map"); });
    EXPECT_NE(mirrored, bytes);
    PrecomputedLightingMap swapped;
    Read<SwappedBinaryReader>(mirrored, swapped, kTransferSwapBytes);
    ExpectSame(swapped, source);
    EXPECT_EQ(swapped.FindRendererRecord(41), 1);
}

TEST(PrecomputedLightingMap, RendererIndexKeepsLowestRecordOfRepeatedRenderer)
{
    PrecomputedLightingMap map;
    map.systems.PushBack(System(0, 4, 0));
    map.atlases.PushBack(PrecomputedLightingAtlasRecord{});
    for (InstanceId id : {30, 12, 30, 5})
        map.renderers.PushBack(Renderer(id, 0));
    PrecomputedLightingMap read;
    Read(Write(map), read);
    const PrecomputedLightingMap::RendererIndex expected{{5, 3}, {12, 1}, {30, 0}};
    EXPECT_EQ(read.GetRendererIndex(), expected);
    EXPECT_EQ(read.FindRendererRecord(30), 0);
    EXPECT_EQ(read.FindRendererRecord(6), -1);

    // Negative ids and ids that differ in every digit of the sort, repeats among them.
    PrecomputedLightingMap wide;
    for (InstanceId id : {INT32_MAX, -3, 1 << 22, -3, INT32_MIN, 2049, 1 << 22, 0})
        wide.renderers.PushBack(Renderer(id, 0));
    wide.RebuildRendererIndex();
    const PrecomputedLightingMap::RendererIndex wideExpected{{INT32_MIN, 4}, {-3, 1},       {0, 7},
                                                             {2049, 5},      {1 << 22, 2}, {INT32_MAX, 0}};
    EXPECT_EQ(wide.GetRendererIndex(), wideExpected);
}

TEST(PrecomputedLightingMap, AssignCopiesEverythingAndSelfAssignIsNoOp)
{
    PrecomputedLightingMap source = MakeScene(1, 4);
    source.ResetSceneRanges(77);
    PrecomputedLightingMap copy = MakeScene(100, 1);
    copy.Assign(source);
    ExpectSame(copy, source);
    ASSERT_EQ(copy.systemRanges.size(), 1u);
    EXPECT_EQ(copy.systemRanges[0].scene, 77);

    copy.Assign(copy);
    ExpectSame(copy, source);
}

// Each index that comes from the file is checked; a block that fails is emptied with one error.
TEST(PrecomputedLightingMap, ReadWithIndexOutsideItsArrayEmptiesTheBlock)
{
    struct Case
    {
        const char* what;
        void (*damage)(PrecomputedLightingMap&);
    };
    const Case cases[] = {
        {"renderer system", [](PrecomputedLightingMap& m) { m.renderers[1].systemIndex = 3; }},
        {"negative renderer system", [](PrecomputedLightingMap& m) { m.renderers[0].systemIndex = -1; }},
        {"first renderer", [](PrecomputedLightingMap& m) { m.systems[2].firstRenderer = -1; }},
        {"renderer count", [](PrecomputedLightingMap& m) { m.systems[2].rendererCount = 2; }},
        {"atlas index", [](PrecomputedLightingMap& m) { m.systems[0].atlasIndex = 2; }},
        {"atlas system", [](PrecomputedLightingMap& m) { m.atlases[1].systemIndex = 3; }},
        {"grid system", [](PrecomputedLightingMap& m) { m.grids[0].systemIndex = 1; }},
        {"grid tiles overflow",
         [](PrecomputedLightingMap& m) {
             m.grids[0] = {0, 0x10000u, 0x10000u};
         }},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        PrecomputedLightingMap damaged = MakeScene(1, 3);
        c.damage(damaged);
        const std::vector<uint8_t> bytes = Write(damaged);
        LogCapture log;
        PrecomputedLightingMap read;
        Read(bytes, read);
        EXPECT_TRUE(read.renderers.empty() && read.systems.empty() && read.atlases.empty() &&
                    read.grids.empty());
        EXPECT_TRUE(read.GetRendererIndex().empty());
        EXPECT_EQ(LogCapture::Records().size(), 1u);
    }
}

TEST(PrecomputedLightingMap, CountBeyondTheStreamIsRefused)
{
    PrecomputedLightingMap map = MakeScene(1, 2);
    std::vector<uint8_t> bytes = Write(map);
    bytes[0] = 0xFF; // renderer count far past the bytes left
    bytes[1] = 0xFF;
    bytes[2] = 0xFF;
    PrecomputedLightingMap read;
    Read(bytes, read);
    EXPECT_LT(read.renderers.size(), 0xFFFFu);
    EXPECT_TRUE(read.IndicesHold());
}

TEST(PrecomputedLightingMap, MergeRenumbersByOldCountsAndSkipsHashes)
{
    PrecomputedLightingMap active = MakeScene(1, 3);
    active.ResetSceneRanges(1);
    const PrecomputedLightingMap loaded = MakeScene(50, 2);
    active.MergeScene(2, loaded);

    ASSERT_EQ(active.systemRanges.size(), 2u);
    EXPECT_EQ(active.systemRanges[1].scene, 2);
    EXPECT_EQ(active.systemRanges[1].start, 3);
    EXPECT_EQ(active.systemRanges[1].count, 2);
    ASSERT_EQ(active.renderers.size(), 5u);
    EXPECT_EQ(active.renderers[3].systemIndex, 3);
    EXPECT_EQ(active.renderers[4].systemIndex, 4);
    ASSERT_EQ(active.systems.size(), 5u);
    EXPECT_EQ(active.systems[4].firstRenderer, 4);
    EXPECT_EQ(active.systems[4].atlasIndex, 2u); // old atlas count 2 + 0
    ASSERT_EQ(active.atlases.size(), 3u);
    EXPECT_EQ(active.atlases[2].systemIndex, 3u);
    ASSERT_EQ(active.grids.size(), 2u);
    EXPECT_EQ(active.grids[1].systemIndex, 3u);
    EXPECT_EQ(active.hashes.size(), 1u);
    EXPECT_EQ(active.FindRendererRecord(51), 4);
    EXPECT_EQ(active.FindSceneRange(2), 1);
    EXPECT_TRUE(active.IndicesHold());
}

TEST(PrecomputedLightingMap, RemoveSceneDropsItsRecordsAndLowersLaterIndices)
{
    PrecomputedLightingMap map;
    map.MergeScene(1, MakeScene(1, 2));  // systems 0-1, atlas 0
    map.MergeScene(2, MakeScene(10, 3)); // systems 2-4, atlases 1-2
    map.MergeScene(3, MakeScene(20, 2)); // systems 5-6, atlas 3

    const AtlasShift shift = map.RemoveScene(1);
    EXPECT_EQ(shift.start, 3);
    EXPECT_EQ(shift.delta, -2);
    ASSERT_EQ(map.systems.size(), 4u);
    ASSERT_EQ(map.renderers.size(), 4u);
    ASSERT_EQ(map.atlases.size(), 2u);
    ASSERT_EQ(map.grids.size(), 2u);
    EXPECT_EQ(map.renderers[2].renderer, 20);
    EXPECT_EQ(map.renderers[2].systemIndex, 2);
    EXPECT_EQ(map.systems[2].firstRenderer, 2);
    EXPECT_EQ(map.systems[3].atlasIndex, 1u);
    EXPECT_EQ(map.atlases[1].systemIndex, 2u);
    EXPECT_EQ(map.grids[1].systemIndex, 2u);
    ASSERT_EQ(map.systemRanges.size(), 2u);
    EXPECT_EQ(map.systemRanges[1].start, 2);
    EXPECT_EQ(map.FindRendererRecord(10), -1);
    EXPECT_EQ(map.FindRendererRecord(21), 3);
    EXPECT_TRUE(map.IndicesHold());

    // The last range moves nothing after it.
    const AtlasShift last = map.RemoveScene(1);
    EXPECT_EQ(last.start, -1);
    EXPECT_EQ(last.delta, 0);
    EXPECT_EQ(map.systems.size(), 2u);
    EXPECT_EQ(map.atlases.size(), 1u);
    EXPECT_TRUE(map.IndicesHold());
}

TEST(SceneLightingRange, ListOperations)
{
    SceneLightingRangeList list(kPrecomputedLightingCategory);
    AppendSceneRange(4, 0, 2, list);
    AppendSceneRange(5, 2, 3, list);
    AppendSceneRange(4, 5, 1, list);
    EXPECT_EQ(FindSceneRangeIndex(list, 4), 0);
    EXPECT_EQ(FindSceneRangeIndex(list, 5), 1);
    EXPECT_EQ(FindSceneRangeIndex(list, 6), -1);

    EraseSceneRange(list, 0, 2);
    ASSERT_EQ(list.size(), 1u);
    EXPECT_EQ(list[0].start, 5);

    SetSingleSceneRange(9, 0, list);
    ASSERT_EQ(list.size(), 1u);
    EXPECT_EQ(list[0].scene, 4);
    SetSingleSceneRange(9, 7, list);
    ASSERT_EQ(list.size(), 1u);
    EXPECT_EQ(list[0].scene, 9);
    EXPECT_EQ(list[0].start, 0);
    EXPECT_EQ(list[0].count, 7);
}

namespace
{
class RemapTable : public ReferenceRemapFunction
{
public:
    InstanceId Remap(InstanceId id, uint32_t) override
    {
        seen.push_back(id);
        return id == 2 ? 900 : id;
    }
    std::vector<InstanceId> seen;
};
} // namespace

TEST(PrecomputedLightingMap, RemapperVisitsOnlyRendererReferences)
{
    PrecomputedLightingMap map = MakeScene(1, 3);
    RemapTable table;
    ReferenceRemapper reader(0, false);
    reader.SetFunction(&table);
    map.Transfer(reader, "m_Map");
    EXPECT_EQ(table.seen, (std::vector<InstanceId>{1, 2, 3}));
    EXPECT_EQ(map.renderers[1].renderer, 2);

    ReferenceRemapper writer(0, true);
    writer.SetFunction(&table);
    map.Transfer(writer, "m_Map");
    EXPECT_EQ(map.renderers[1].renderer, 900);
    EXPECT_EQ(map.FindRendererRecord(900), 1);
    EXPECT_EQ(map.FindRendererRecord(2), -1);
}

TEST(PrecomputedLightingMap, LayoutTreeReadMatchesAndChecksIndices)
{
    PrecomputedLightingMap source = MakeScene(60, 3);
    const auto tree = BuildRecordLayout([&](auto& pass) { source.Transfer(pass, "m_Map"); });
    PrecomputedLightingMap read;
    EXPECT_FALSE(ReadByLayout(*tree, Write(source), [&](auto& pass) { read.Transfer(pass, "m_Map"); }));
    ExpectSame(read, source);

    PrecomputedLightingMap damaged = MakeScene(60, 3);
    damaged.renderers[2].systemIndex = 7;
    LogCapture log;
    PrecomputedLightingMap emptied = MakeScene(1, 1);
    ReadByLayout(*tree, Write(damaged), [&](auto& pass) { emptied.Transfer(pass, "m_Map"); });
    EXPECT_TRUE(emptied.renderers.empty() && emptied.systems.empty());
    EXPECT_TRUE(emptied.GetRendererIndex().empty());
    EXPECT_EQ(LogCapture::Records().size(), 1u);
}
