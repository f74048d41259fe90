/*
 * Exercises a block of precomputed lighting records that refer to each other by array index:
 * renderers to systems, systems to renderers and atlases, atlases and grids back to systems. Small
 * scenes are built by pushing records, then written, read, merged, removed or remapped, and the
 * indices and the sorted renderer lookup are checked afterwards. A read whose indices do not hold
 * leaves an empty block and logs one error. The later tests share a larger scene that has gone
 * through a write and a read, and query it by renderer, system id and grid.
 */
#include "gfx/lighting/PrecomputedLightingMap.h"
#include "gfx/mesh/RecordTransferSupport.h"
#include "object/serialize/BinaryTestSupport.h"
#include "object/serialize/ReferenceRemapper.h"
#include "object/serialize/SwappedBinaryReader.h"
#include "support/LogCapture.h"

#include <gtest/gtest.h>

namespace
{
// Seed 1 gives the bytes 0x10 to 0x1F. The bytes wrap at 256, so hashes differ only for seeds that
// differ in their low four bits; 8 and 40 give the same one.
Hash128 MakeHash(uint8_t seed)
{
    Hash128 h;
    for (int i = 0; i < 16; ++i)
        h.m_Bytes[i] = uint8_t(seed * 16 + i);
    return h;
}

// The id is repeated in the z of the scale and offset, so a record that was moved or copied can be
// matched with its renderer.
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
    // With three systems the atlas indices are 0, 0 and 1, and the two atlases name systems 0 and
    // 2. The grid starts at system 0 and is as wide as the system count, with one row, so it
    // covers the array exactly.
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
    // Pushing records straight into the array does not update the sorted lookup, so it has to be
    // rebuilt before a search by renderer.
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
    // Reader and flags have to agree: the swapping reader is used together with the swap flag, the
    // plain one with no flags.
    ReadWith<Reader>(
        bytes, [&](auto& pass) { map.Transfer(pass, "m_Map"); }, flags);
}

// Renderers are compared field by field, the other arrays as raw memory, which holds only while
// those records have no padding. A failed ASSERT leaves just this helper, and the calling test
// goes on. Scene ranges are not compared here.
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

// Five counts of four bytes each give the 20 zero bytes.
TEST(PrecomputedLightingMap, EmptyBlockIsFiveZeroCounts)
{
    PrecomputedLightingMap empty;
    const std::vector<uint8_t> bytes = Write(empty);
    EXPECT_EQ(bytes, std::vector<uint8_t>(20, 0));

    // The target starts with content, so the read has to clear every array and the lookup, not
    // merely add nothing.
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
    // Three systems give three renderers (144 bytes), three system records (156), one hash (16),
    // two atlases (48) and one grid (12). With the 20 bytes of counts that makes 396.
    PrecomputedLightingMap source = MakeScene(40, 3);
    const std::vector<uint8_t> bytes = Write(source);
    // Five counts and the records with no gaps between fields.
    EXPECT_EQ(bytes.size(), 20u + 3 * 48 + 3 * 52 + 16 + 2 * 24 + 12);

    PrecomputedLightingMap native;
    Read(bytes, native);
    ExpectSame(native, source);

    const std::vector<uint8_t> mirrored =
        WriteWith<MirroredWriter>([&](auto& pass) { source.Transfer(pass, "m_Map"); });
    // Guards the test itself: if the mirrored writer produced the same bytes, the swapped read
    // would prove nothing.
    EXPECT_NE(mirrored, bytes);
    PrecomputedLightingMap swapped;
    Read<SwappedBinaryReader>(mirrored, swapped, kTransferSwapBytes);
    ExpectSame(swapped, source);
    // The lookup is not stored in the stream, so finding renderer 41 shows that the read rebuilt
    // it.
    EXPECT_EQ(swapped.FindRendererRecord(41), 1);
}

TEST(PrecomputedLightingMap, RendererIndexKeepsLowestRecordOfRepeatedRenderer)
{
    PrecomputedLightingMap map;
    // One system that covers all four renderers and one atlas are needed for the indices to hold;
    // without them the read would empty the block.
    map.systems.PushBack(System(0, 4, 0));
    map.atlases.PushBack(PrecomputedLightingAtlasRecord{});
    for (InstanceId id : {30, 12, 30, 5})
        map.renderers.PushBack(Renderer(id, 0));
    PrecomputedLightingMap read;
    Read(Write(map), read);
    // Pairs of id and record position, sorted by id. Renderer 30 is stored at 0 and 2 and keeps 0.
    const PrecomputedLightingMap::RendererIndex expected{{5, 3}, {12, 1}, {30, 0}};
    EXPECT_EQ(read.GetRendererIndex(), expected);
    EXPECT_EQ(read.FindRendererRecord(30), 0);
    EXPECT_EQ(read.FindRendererRecord(6), -1);

    // Negative ids and ids that differ in every digit of the sort, repeats among them.
    PrecomputedLightingMap wide;
    for (InstanceId id : {INT32_MAX, -3, 1 << 22, -3, INT32_MIN, 2049, 1 << 22, 0})
        wide.renderers.PushBack(Renderer(id, 0));
    // The lookup is built directly, without a read, so the missing systems do not matter. Ids sort
    // as signed numbers, with INT32_MIN first, and the repeated -3 and 1 << 22 keep positions 1
    // and 2 instead of 3 and 6.
    wide.RebuildRendererIndex();
    const PrecomputedLightingMap::RendererIndex wideExpected{{INT32_MIN, 4}, {-3, 1},       {0, 7},
                                                             {2049, 5},      {1 << 22, 2}, {INT32_MAX, 0}};
    EXPECT_EQ(wide.GetRendererIndex(), wideExpected);
}

TEST(PrecomputedLightingMap, AssignCopiesEverythingAndSelfAssignIsNoOp)
{
    PrecomputedLightingMap source = MakeScene(1, 4);
    // Gives the source one scene range to copy. It is checked separately below, since ExpectSame
    // does not look at ranges.
    source.ResetSceneRanges(77);
    PrecomputedLightingMap copy = MakeScene(100, 1);
    copy.Assign(source);
    ExpectSame(copy, source);
    ASSERT_EQ(copy.systemRanges.size(), 1u);
    EXPECT_EQ(copy.systemRanges[0].scene, 77);

    // An assignment that cleared the target before copying would lose the contents here.
    copy.Assign(copy);
    ExpectSame(copy, source);
}

// Each index that comes from the file is checked; a block that fails is emptied with one error.
TEST(PrecomputedLightingMap, ReadWithIndexOutsideItsArrayEmptiesTheBlock)
{
    // Each case damages one index in an otherwise valid scene. The lambdas capture nothing and
    // therefore convert to plain function pointers.
    struct Case
    {
        const char* what;
        void (*damage)(PrecomputedLightingMap&);
    };
    // The scene has three renderers, three systems and two atlases, so most bad values lie just
    // one past the end. The count case keeps a valid start and fails on the sum: 2 + 2 = 4 is more
    // than 3 renderers. The grid case does the same with 1 + 3 systems.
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
             // 0x10000 x 0x10000 is 2^32, which wraps to 0 in 32 bits. A check on the wrapped
             // product would see an empty grid and accept it.
             m.grids[0] = {0, 0x10000u, 0x10000u};
         }},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        PrecomputedLightingMap damaged = MakeScene(1, 3);
        c.damage(damaged);
        // Writing does not check indices, so the damage reaches the stream and the reader is the
        // one that must notice it.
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
    // The count is stored lowest byte first, so these three bytes turn 2 into 0x00FFFFFF, about
    // 16.7 million records.
    bytes[0] = 0xFF; // renderer count far past the bytes left
    bytes[1] = 0xFF;
    bytes[2] = 0xFF;
    PrecomputedLightingMap read;
    Read(bytes, read);
    // The test does not fix how many records survive. It asks that the false count is not taken
    // over and that whatever is left has valid indices.
    EXPECT_LT(read.renderers.size(), 0xFFFFu);
    EXPECT_TRUE(read.IndicesHold());
}

// Appended records have their indices raised by the array sizes from before the merge: 3
// renderers, 3 systems and 2 atlases. Sizes read after appending would shift them too far. The
// loaded scene's hashes are left out, so the count stays at 1.
TEST(PrecomputedLightingMap, MergeRenumbersByOldCountsAndSkipsHashes)
{
    PrecomputedLightingMap active = MakeScene(1, 3);
    // Records the existing content as the range of scene 1; the merged scene then becomes the
    // second range, starting at system 3.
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

    // The argument is the position in the range list, so 1 removes scene 2. The returned shift
    // says that atlases from old index 3 on moved by -2, which a caller needs to renumber atlas
    // indices kept elsewhere.
    const AtlasShift shift = map.RemoveScene(1);
    EXPECT_EQ(shift.start, 3);
    EXPECT_EQ(shift.delta, -2);
    ASSERT_EQ(map.systems.size(), 4u);
    ASSERT_EQ(map.renderers.size(), 4u);
    ASSERT_EQ(map.atlases.size(), 2u);
    ASSERT_EQ(map.grids.size(), 2u);
    // Scene 3 closed the gap: its first renderer, id 20, moved from position 5 to 2, and the
    // indices in its records dropped by the number of removed entries, 3 for renderers and systems
    // and 2 for atlases.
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
    // A start of -1 with a delta of 0 means that no atlas changed its index.
    EXPECT_EQ(last.start, -1);
    EXPECT_EQ(last.delta, 0);
    EXPECT_EQ(map.systems.size(), 2u);
    EXPECT_EQ(map.atlases.size(), 1u);
    EXPECT_TRUE(map.IndicesHold());
}

// The arguments of an append are scene, start and count. Scene 4 is added twice, and a search
// returns the first of the two entries.
TEST(SceneLightingRange, ListOperations)
{
    SceneLightingRangeList list(kPrecomputedLightingCategory);
    AppendSceneRange(4, 0, 2, list);
    AppendSceneRange(5, 2, 3, list);
    AppendSceneRange(4, 5, 1, list);
    EXPECT_EQ(FindSceneRangeIndex(list, 4), 0);
    EXPECT_EQ(FindSceneRangeIndex(list, 5), 1);
    EXPECT_EQ(FindSceneRangeIndex(list, 6), -1);

    // Removes the first two entries, leaving the second range of scene 4, which starts at 5.
    EraseSceneRange(list, 0, 2);
    ASSERT_EQ(list.size(), 1u);
    EXPECT_EQ(list[0].start, 5);

    // A count of 0 leaves the list as it was, so scene 4 is still there. A count above 0 replaces
    // the whole list with one range starting at 0.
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
// Notes every id it is asked about and maps only 2 to 900, so a test can check both the ids
// visited and the effect of a change.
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
    // The second argument decides whether mapped ids are written back. With false the ids are only
    // visited, and renderer 2 keeps its id although the table answered 900.
    ReferenceRemapper reader(0, false);
    reader.SetFunction(&table);
    map.Transfer(reader, "m_Map");
    EXPECT_EQ(table.seen, (std::vector<InstanceId>{1, 2, 3}));
    EXPECT_EQ(map.renderers[1].renderer, 2);

    ReferenceRemapper writer(0, true);
    writer.SetFunction(&table);
    map.Transfer(writer, "m_Map");
    EXPECT_EQ(map.renderers[1].renderer, 900);
    // Writing back changes the keys of the sorted lookup, so it has to be rebuilt: the new id is
    // found and the old one is not.
    EXPECT_EQ(map.FindRendererRecord(900), 1);
    EXPECT_EQ(map.FindRendererRecord(2), -1);
}

TEST(PrecomputedLightingMap, LayoutTreeReadMatchesAndChecksIndices)
{
    PrecomputedLightingMap source = MakeScene(60, 3);
    // The layout describes the record types, not the values, so the same tree also serves for the
    // damaged scene below.
    const auto tree = BuildRecordLayout([&](auto& pass) { source.Transfer(pass, "m_Map"); });
    PrecomputedLightingMap read;
    EXPECT_FALSE(ReadByLayout(*tree, Write(source), [&](auto& pass) { read.Transfer(pass, "m_Map"); }));
    ExpectSame(read, source);

    PrecomputedLightingMap damaged = MakeScene(60, 3);
    // There are only three systems, so 7 is out of range. This path through the layout must apply
    // the same check as the direct read.
    damaged.renderers[2].systemIndex = 7;
    LogCapture log;
    // Starts with one system, so the empty arrays below come from the failed read and not from a
    // fresh object.
    PrecomputedLightingMap emptied = MakeScene(1, 1);
    ReadByLayout(*tree, Write(damaged), [&](auto& pass) { emptied.Transfer(pass, "m_Map"); });
    EXPECT_TRUE(emptied.renderers.empty() && emptied.systems.empty());
    EXPECT_TRUE(emptied.GetRendererIndex().empty());
    EXPECT_EQ(LogCapture::Records().size(), 1u);
}

namespace
{
// Distinct for every seed (the first byte is the seed).
Hash128 LookUpHash(uint8_t seed)
{
    // Bytes 1 to 15 are the same in every hash, so comparing two of them comes down to comparing
    // their seeds.
    Hash128 h;
    for (int i = 0; i < 16; ++i)
        h.m_Bytes[i] = uint8_t(i == 0 ? seed : i);
    return h;
}

// Ids use seeds from 0x40 and data-set keys seeds from 0x80. For the eight systems the two groups
// do not overlap, so a lookup that compared the wrong hash would find nothing.
Hash128 SystemIdOf(int32_t i)
{
    return LookUpHash(uint8_t(0x40 + i));
}

Hash128 SystemKeyOf(int32_t i)
{
    return LookUpHash(uint8_t(0x80 + i));
}

// Stored and read back: a plain object of two systems in one lightmap (renderers 100 and 101 on
// system 0, 102 on system 1), then a terrain (renderer 200) lit by a 3 x 2 grid of systems 2..7,
// each system in a lightmap of its own. System 3 and 4 share a data-set key; the probe-set keys
// come unsorted and repeated.
PrecomputedLightingMap ReadLookUpScene()
{
    PrecomputedLightingMap map;
    map.renderers.PushBack(Renderer(100, 0));
    map.renderers.PushBack(Renderer(101, 0));
    map.renderers.PushBack(Renderer(102, 1));
    map.renderers.PushBack(Renderer(200, 2));
    // Systems 0 to 2 own the four renderers. Systems 3 to 7 own none and take atlas i - 1, so
    // system 7 uses atlas 6. The values 10 x i and 10 x i + 1 tell the records apart.
    for (int32_t i = 0; i < 8; ++i)
    {
        PrecomputedLightingSystemRecord s = System(0, 0, 0);
        if (i == 0)
            s = System(0, 2, 0);
        else if (i == 1)
            s = System(2, 1, 0);
        else if (i == 2)
            s = System(3, 1, 1);
        else
            s.atlasIndex = uint32_t(i - 1);
        s.value4 = uint32_t(10 * i);
        s.value5 = uint32_t(10 * i + 1);
        s.firstHash = SystemIdOf(i);
        s.secondHash = SystemKeyOf(i == 4 ? 3 : i);
        map.systems.PushBack(s);
    }
    // The shift yields 64 << 1 = 128 for atlas 0 and 64 for the others. Atlas a from 1 on names
    // system a + 1, the reverse of the i - 1 used for the systems.
    for (int32_t a = 0; a < 7; ++a)
        map.atlases.PushBack(PrecomputedLightingAtlasRecord{uint32_t(64 << (a == 0)), LookUpHash(uint8_t(0xc0 + a)),
                                                            uint32_t(a == 0 ? 0 : a + 1)});
    // Starts at system 2 with 3 columns and 2 rows, six cells that end with the last system, 7.
    map.grids.PushBack(PrecomputedLightingGridRecord{2, 3, 2});
    map.hashes.PushBack(LookUpHash(0xe2));
    map.hashes.PushBack(LookUpHash(0xe1));
    map.hashes.PushBack(LookUpHash(0xe2));
    // Going through the stream builds the renderer lookup and checks the indices, as for a block
    // loaded in normal use.
    std::vector<uint8_t> bytes = Write(map);
    PrecomputedLightingMap read;
    Read(bytes, read);
    return read;
}
} // namespace

TEST(PrecomputedLightingMapLookUps, RenderersFindTheirRecordAndSystem)
{
    const PrecomputedLightingMap map = ReadLookUpScene();
    // Also confirms that the read accepted the scene; a rejected block would be empty and the
    // searches below would fail for the wrong reason.
    ASSERT_EQ(8u, map.systems.size());
    const struct
    {
        InstanceId renderer;
        // A value of -1 marks a renderer without a record. Find then returns null and GetSystemId
        // an all-zero hash.
        int32_t systemIndex;
    } cases[] = {{100, 0}, {101, 0}, {102, 1}, {200, 2}, {999, -1}, {0, -1}};
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.renderer);
        const PrecomputedLightingRendererRecord* record = map.Find(c.renderer);
        if (c.systemIndex < 0)
        {
            EXPECT_EQ(nullptr, record);
            EXPECT_EQ(Hash128{}, map.GetSystemId(c.renderer));
            continue;
        }
        ASSERT_NE(nullptr, record);
        EXPECT_EQ(c.renderer, record->renderer);
        EXPECT_EQ(float(c.renderer), record->scaleOffset.z);
        EXPECT_EQ(SystemIdOf(c.systemIndex), map.GetSystemId(c.renderer));
    }
}

TEST(PrecomputedLightingMapLookUps, SystemsTheirRenderersAndLightmaps)
{
    const PrecomputedLightingMap map = ReadLookUpScene();
    EXPECT_EQ(1, map.FindSystemIndex(SystemIdOf(1)));
    EXPECT_EQ(7, map.FindSystemIndex(SystemIdOf(7)));
    // The key of system 1 is not its id, so a search by id must not match it.
    EXPECT_EQ(-1, map.FindSystemIndex(SystemKeyOf(1)));
    EXPECT_EQ(nullptr, map.FindSystemRecord(LookUpHash(0x01)));

    const PrecomputedLightingSystemRecord* second = map.FindSystemRecord(SystemIdOf(1));
    ASSERT_NE(nullptr, second);
    EXPECT_EQ(10u, second->value4);
    EXPECT_EQ(11u, second->value5);
    EXPECT_EQ(SystemKeyOf(1), second->secondHash);

    // Both systems of the object sit in the one lightmap of size 128.
    const PrecomputedLightingAtlasRecord* lightmap = map.FindLightmapRecord(SystemIdOf(1));
    ASSERT_NE(nullptr, lightmap);
    EXPECT_EQ(lightmap, map.FindLightmapRecord(SystemIdOf(0)));
    EXPECT_EQ(lightmap, map.GetLightmapRecord(*second));
    EXPECT_EQ(128u, lightmap->value1);
    EXPECT_EQ(LookUpHash(0xc0), lightmap->hash);
    EXPECT_EQ(0u, lightmap->systemIndex);
    // Follows two steps: the id of system 7 leads to its record, and the record's atlas index 6 to
    // the hash with seed 0xc6.
    EXPECT_EQ(LookUpHash(0xc6), map.FindLightmapRecord(SystemIdOf(7))->hash);
    EXPECT_EQ(nullptr, map.FindLightmapRecord(LookUpHash(0x01)));

    const struct
    {
        int32_t system;
        InstanceId first;
        int32_t count;
    } cases[] = {{0, 100, 2}, {1, 102, 1}, {2, 200, 1}, {3, 0, 0}, {8, 0, 0}, {-1, 0, 0}};
    // System 3 exists but owns no renderer, 8 is one past the end and -1 lies before the start.
    // All three give a count of 0 and a null record, so callers need no range check of their own.
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.system);
        EXPECT_EQ(c.count, map.GetRendererRecordCount(c.system));
        const PrecomputedLightingRendererRecord* first = map.GetFirstRendererRecord(c.system);
        if (c.count == 0)
            EXPECT_EQ(nullptr, first);
        else
            EXPECT_EQ(c.first, first ? first->renderer : 0);
    }
}

TEST(PrecomputedLightingMapLookUps, TerrainGridAndItsCells)
{
    const PrecomputedLightingMap map = ReadLookUpScene();
    // The outputs start at 99, a value the grid does not contain, so the checks show that all
    // three were written.
    uint32_t first = 99, columns = 99, rows = 99;
    ASSERT_TRUE(map.GetSystemGrid(200, first, columns, rows));
    EXPECT_EQ(2u, first);
    EXPECT_EQ(3u, columns);
    EXPECT_EQ(2u, rows);
    // Renderer 100 belongs to system 0, where no grid starts.
    EXPECT_FALSE(map.GetSystemGrid(100, first, columns, rows));

    columns = rows = 0;
    // Any cell of the grid can be asked for, not just the first: system 7 is the last of the six.
    // System 1 lies just before the grid and is refused.
    EXPECT_TRUE(map.GetTerrainGridBySystemId(SystemIdOf(7), columns, rows));
    EXPECT_EQ(3u, columns);
    EXPECT_EQ(2u, rows);
    EXPECT_FALSE(map.GetTerrainGridBySystemId(SystemIdOf(1), columns, rows));
    EXPECT_FALSE(map.GetTerrainGridBySystemId(LookUpHash(0x01), columns, rows));

    // Cell k of the grid: column k % 3, row k / 3.
    const struct
    {
        // The scale is one cell, (1/3, 1/2), and the offset is the cell's column and row times
        // that. System 4 is cell 2, so its offset is (2/3, 0). System 6 is cell 4 in column 1 and
        // row 1, so it is (1/3, 1/2).
        int32_t system;
        bool found;
        Vector4 expected;
    } cases[] = {{2, true, {1.0f / 3, 0.5f, 0.0f, 0.0f}},
                 {4, true, {1.0f / 3, 0.5f, 2.0f / 3, 0.0f}},
                 {6, true, {1.0f / 3, 0.5f, 1.0f / 3, 0.5f}},
                 {1, false, {}},
                 {9, false, {}}};
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.system);
        Vector4 scaleOffset{-1, -1, -1, -1};
        ASSERT_EQ(c.found, map.GetTerrainSystemScaleOffset(200, SystemIdOf(c.system), scaleOffset));
        if (!c.found)
            continue;
        EXPECT_FLOAT_EQ(c.expected.x, scaleOffset.x);
        EXPECT_FLOAT_EQ(c.expected.y, scaleOffset.y);
        EXPECT_FLOAT_EQ(c.expected.z, scaleOffset.z);
        EXPECT_FLOAT_EQ(c.expected.w, scaleOffset.w);
    }
    Vector4 unused{};
    // System 0 does belong to renderer 100, but that renderer has no grid, so there is no cell to
    // place it in.
    EXPECT_FALSE(map.GetTerrainSystemScaleOffset(100, SystemIdOf(0), unused));
}

TEST(PrecomputedLightingMapLookUps, WantedKeysComeOnceInIdentifierOrder)
{
    const PrecomputedLightingMap map = ReadLookUpScene();
    DynamicArray<Hash128> systemKeys(MemoryCategory::Temporary);
    // An entry already in the output array, used to see that collecting appends to it. Its seed is
    // lower than all the keys, so the order check below can run over the whole array.
    systemKeys.PushBack(LookUpHash(0x01));
    map.CollectSystemKeys(systemKeys);
    // What was there stays in front; keys 0..7 without the repeated key 3.
    ASSERT_EQ(8u, systemKeys.size());
    EXPECT_EQ(LookUpHash(0x01), systemKeys[0]);
    // Less is strict, so this finds keys out of order as well as repeated ones. Eight systems with
    // one shared key give seven entries after the one already there.
    for (uint32_t i = 1; i < systemKeys.size(); ++i)
        EXPECT_TRUE(Hash128::Less(systemKeys[i - 1], systemKeys[i]));
    EXPECT_EQ(SystemKeyOf(7), systemKeys[7]);

    DynamicArray<Hash128> probeSetKeys(MemoryCategory::Temporary);
    // The stored order is 0xe2, 0xe1, 0xe2; sorting and dropping the repeat leaves two.
    map.CollectProbeSetKeys(probeSetKeys);
    ASSERT_EQ(2u, probeSetKeys.size());
    EXPECT_EQ(LookUpHash(0xe1), probeSetKeys[0]);
    EXPECT_EQ(LookUpHash(0xe2), probeSetKeys[1]);
}

TEST(PrecomputedLightingMapLookUps, ObjectScaleOffsetWithAndWithoutOwnPlacement)
{
    const PrecomputedLightingMap map = ReadLookUpScene();
    const PrecomputedLightingRendererRecord* record = map.Find(101);
    ASSERT_NE(nullptr, record);
    Vector4 out{};
    // Without a placement the record's own values are returned bit for bit.
    GetObjectLightmapScaleOffset(out, nullptr, *record);
    EXPECT_EQ(0, std::memcmp(&record->scaleOffset, &out, sizeof(Vector4)));

    // Record (0.5, 0.25, 101, -1) over the placement (2, 4, 0.5, 1).
    const Vector4 placement{2.0f, 4.0f, 0.5f, 1.0f};
    // The placement is applied first and the record on top. The scales multiply: 0.5 x 2 = 1 and
    // 0.25 x 4 = 1. The placement's offset is scaled by the record before the record's offset is
    // added: 0.5 x 0.5 + 101 = 101.25 and 1 x 0.25 - 1 = -0.75.
    GetObjectLightmapScaleOffset(out, &placement, *record);
    EXPECT_FLOAT_EQ(1.0f, out.x);
    EXPECT_FLOAT_EQ(1.0f, out.y);
    EXPECT_FLOAT_EQ(101.25f, out.z);
    EXPECT_FLOAT_EQ(-0.75f, out.w);
}
