/*
 * Checks how LightProbeData is stored, read back, validated and searched. MakeData builds a small
 * object by editing its arrays directly, and each test then changes it, writes it to bytes or
 * reads it into another object. A callback on the probe-data-changed event counts announcements in
 * s_Events, so the tests can compare how often a write, a read or a setter raises it. Validation
 * ties the rest together: after a read of damaged indices, the look-ups and the cell search answer
 * as if there were no probes.
 */
#include "LightingTestSupport.h"
#include "support/ProbeSettingsSlot.h"

#include "gfx/lighting/BakedLightingSettings.h"

namespace
{

// Shared by all tests in this file; SetUp zeroes it, and a test that checks a later step alone
// zeroes it again first.
int s_Events = 0;
void CountEvent()
{
    ++s_Events;
}

// The two arguments land in bytes 0 and 8, one in each 64-bit half of the key. Key(3) and Key(3,
// 5) therefore agree in the first half and differ in the second, which the ordered look-up test
// needs.
Hash128 Key(uint8_t low, uint8_t high = 0)
{
    Hash128 key{};
    key.m_Bytes[0] = low;
    key.m_Bytes[8] = high;
    return key;
}

class LightProbeDataTest : public LightingFixture
{
protected:
    void SetUp() override
    {
        LightingFixture::SetUp();
        s_Events = 0;
        GetEventCallbackLists().lists[kLightProbeDataChangedEvent].Register(&CountEvent, nullptr);
    }
    void TearDown() override
    {
        // The callback lists live outside the fixture, so a registration left here could go on
        // counting during later tests.
        GetEventCallbackLists().lists[kLightProbeDataChangedEvent].Unregister(&CountEvent);
        LightingFixture::TearDown();
    }

    // probes probes in one cell (probe indices 0..3) with one group over all of them.
    LightProbeData* MakeData(int probes = 4)
    {
        auto* data = Make<LightProbeData>();
        ProbeCellData& cells = data->GetCells();
        // The cell names probes 0 to 3 whatever the probe count is. A caller that asks for fewer
        // than four probes and needs valid indices must patch the vertices, as the byte-layout
        // test does.
        ProbeTetrahedron cell{};
        for (int i = 0; i < 4; ++i)
        {
            cell.vertices[i] = i;
            cell.neighbours[i] = -1;
        }
        // Twelve different values make any reordering of the matrix visible in the stored bytes.
        for (int i = 0; i < 12; ++i)
            cell.matrix[i] = float(i);
        cells.mesh.tetrahedra.PushBack(cell);
        for (int i = 0; i < probes; ++i)
        {
            // Position, hull normal, first coefficient and light index all carry the probe number,
            // so a record that ends up at the wrong index is noticed.
            cells.mesh.positions.PushBack(Vector3(float(i), 0, 0));
            cells.mesh.hullNormals.PushBack(Vector3(0, float(i), 0));
            SphericalHarmonics9 sh{};
            sh.m_Coefficients[0] = float(i);
            data->GetCoefficients().PushBack(sh);
            data->GetOcclusion().PushBack(ProbeOcclusion{i, 0.5f});
        }
        cells.groups.PushBack(ProbeGroupRecord{Key(7), 0, probes});
        cells.objectEntries.PushBack(ProbeObjectEntry{Key(3), 0, {}});
        return data;
    }
};

TEST_F(LightProbeDataTest, TheStoredFormIsByteExact)
{
    LightProbeData* data = MakeData(1);
    // With one probe, index 0 is the sole valid vertex. The -1 in the fourth place turns the cell
    // into an outer one, which may lack a fourth probe.
    data->GetCells().mesh.tetrahedra[0].vertices[1] = 0;
    data->GetCells().mesh.tetrahedra[0].vertices[2] = 0;
    data->GetCells().mesh.tetrahedra[0].vertices[3] = -1;
    const std::vector<uint8_t> bytes = Write(*data);

    std::vector<uint8_t> expected;
    AppendWord(expected, 0); // empty name
    AppendWord(expected, 1); // tetrahedra
    for (int32_t v : {0, 0, 0, -1, -1, -1, -1, -1})
        AppendWord(expected, uint32_t(v));
    // The matrix lies in memory as four runs of three floats but is stored row by row: row r,
    // column c comes from element 3c + r. Row 0 is thus 0, 3, 6, 9 and row 1 is 1, 4, 7, 10.
    for (int i : {0, 3, 6, 9, 1, 4, 7, 10, 2, 5, 8, 11})
        AppendFloat(expected, float(i));
    // These are the hull normals. They are stored before the groups, while the positions follow
    // the groups. Probe 0 has a zero normal, hence three zeros.
    AppendWord(expected, 1); // cell vectors
    for (float f : {0.0f, 0.0f, 0.0f})
        AppendFloat(expected, f);
    AppendWord(expected, 1); // groups
    for (int i = 0; i < 16; ++i)
        expected.push_back(Key(7).m_Bytes[i]);
    AppendWord(expected, 0);
    AppendWord(expected, 1);
    AppendWord(expected, 1); // positions
    for (float f : {0.0f, 0.0f, 0.0f})
        AppendFloat(expected, f);
    AppendWord(expected, 1); // object entries
    for (int i = 0; i < 16; ++i)
        expected.push_back(Key(3).m_Bytes[i]);
    // The group index ends the entry; the third member that MakeData sets with {} has no bytes in
    // the stored form.
    AppendWord(expected, 0);
    AppendWord(expected, 1); // coefficients
    for (int i = 0; i < 27; ++i)
        AppendFloat(expected, 0.0f);
    // Each occlusion record is stored as two arrays, each with its own count: 1, light index, 1,
    // occlusion. That makes four words per probe.
    AppendWord(expected, 1); // occlusion: one-element arrays
    AppendWord(expected, 1);
    AppendWord(expected, 0);
    AppendWord(expected, 1);
    AppendFloat(expected, 0.5f);
    EXPECT_EQ(bytes, expected);
}

TEST_F(LightProbeDataTest, EveryReadPassRestoresTheDataAndEveryPassAnnouncesItOnce)
{
    LightProbeData* stored = MakeData();
    const std::vector<uint8_t> bytes = Write(*stored);
    // MakeData raises no event because it edits the arrays in place, so this one comes from the
    // write.
    EXPECT_EQ(s_Events, 1);

    // A failed ASSERT leaves just this lambda, not the test, so the later passes still run. The
    // trace text tells which pass failed.
    auto expectSame = [&](LightProbeData& read, const char* pass)
    {
        SCOPED_TRACE(pass);
        ASSERT_EQ(read.GetProbeCount(), 4);
        // 80 bytes are the whole cell: 4 vertices, 4 neighbours and 12 matrix floats of 4 bytes
        // each.
        EXPECT_EQ(std::memcmp(&read.GetCells().mesh.tetrahedra[0], &stored->GetCells().mesh.tetrahedra[0], 80), 0);
        EXPECT_EQ(read.GetCells().mesh.hullNormals[3], Vector3(0, 3, 0));
        EXPECT_EQ(read.GetCells().groups[0].probeCount, 4);
        EXPECT_EQ(read.GetCells().objectEntries[0].key, Key(3));
        EXPECT_EQ(read.GetCoefficients()[2].m_Coefficients[0], 2.0f);
        EXPECT_EQ(read.GetOcclusion()[3].lightIndex, 3);
        EXPECT_EQ(read.GetOcclusion()[3].occlusion, 0.5f);
        EXPECT_TRUE(read.IsValid());
    };

    s_Events = 0;
    LightProbeData* binary = Make<LightProbeData>();
    ASSERT_TRUE(Read(*binary, bytes));
    expectSame(*binary, "binary");
    EXPECT_EQ(s_Events, 1);

    // The other byte order: every 32-bit word reversed, the key bytes not.
    std::vector<uint8_t> swapped = bytes;
    size_t at = 0;
    auto words = [&](size_t n)
    {
        for (size_t i = 0; i < n; ++i, at += 4)
            std::reverse(swapped.begin() + long(at), swapped.begin() + long(at + 4));
    };
    // Up to the group key: empty name, cell count, 20 words of cell, normal count, 4 normals of 3
    // floats, group count. That is 36 words. A name with characters in it would shift all that
    // follows.
    words(1 + 1 + 20 + 1 + 12 + 1);
    at += 16;
    // The group's first probe and count, the position count, 4 positions of 3 floats, and the
    // object entry count.
    words(2 + 1 + 12 + 1);
    at += 16;
    // The entry's group index, the coefficient count, 27 floats for each of 4 probes, the
    // occlusion count, and 4 words per occlusion record.
    words(1 + 1 + 4 * 27 + 1 + 4 * 4);
    // Guards the walk above: 179 words and two 16-byte keys must add up to the full 748 bytes. If
    // the stored layout changes, this stops the test before it reads a half-swapped stream.
    ASSERT_EQ(at, swapped.size());
    s_Events = 0;
    LightProbeData* other = Make<LightProbeData>();
    ReadSwapped(*other, swapped);
    expectSame(*other, "swapped");
    EXPECT_EQ(s_Events, 1);

    s_Events = 0;
    LightProbeData* byName = Make<LightProbeData>();
    ASSERT_TRUE(ReadWithLayoutOf(*stored, *byName));
    expectSame(*byName, "layout tree");
    // Written once for the bytes and once for the layout, read once.
    EXPECT_EQ(s_Events, 3);
}

TEST_F(LightProbeDataTest, ReadingResizesArraysAndNewOcclusionRecordsTakeTheirDefaults)
{
    LightProbeData* small = MakeData(1);
    LightProbeData* large = MakeData(4);
    LightProbeData* target = MakeData(2);
    // The target goes from two probes to one here and to four below, so one object covers both
    // shrinking and growing.
    ASSERT_TRUE(Read(*target, Write(*small)));
    EXPECT_EQ(target->GetProbeCount(), 1);
    EXPECT_EQ(target->GetOcclusion().size(), 1u);

    // A stored occlusion field without elements keeps the new record's default.
    large->GetOcclusion()[2] = ProbeOcclusion{9, 0.25f};
    std::vector<uint8_t> bytes = Write(*large);
    ASSERT_TRUE(Read(*target, bytes));
    EXPECT_EQ(target->GetProbeCount(), 4);
    EXPECT_EQ(target->GetOcclusion()[2].lightIndex, 9);
    EXPECT_EQ(target->GetOcclusion()[3].occlusion, 0.5f);
}

TEST_F(LightProbeDataTest, LookUpsFindGroupsAndObjectRunsByKey)
{
    LightProbeData* data = MakeData();
    ProbeCellData& cells = data->GetCells();
    // Together with MakeData's group, the runs are 0..3, 1..2, 3 and 2..3, all within the four
    // probes. Key(7) now appears twice.
    cells.groups.PushBack(ProbeGroupRecord{Key(2, 1), 1, 2});
    cells.groups.PushBack(ProbeGroupRecord{Key(1, 1), 3, 1});
    cells.groups.PushBack(ProbeGroupRecord{Key(7), 2, 2});
    // Sorted by the first word, then the second.
    cells.objectEntries.Free();
    cells.objectEntries.PushBack(ProbeObjectEntry{Key(3), 1, {}});
    cells.objectEntries.PushBack(ProbeObjectEntry{Key(3, 5), 2, {}});
    cells.objectEntries.PushBack(ProbeObjectEntry{Key(200), 0, {}});
    ASSERT_TRUE(data->Validate());

    // Group look-ups find nothing until BuildGroupLookup has run, even for a key that is present.
    EXPECT_EQ(data->FindGroupFirstProbe(Key(2, 1)), -1);
    data->BuildGroupLookup();
    EXPECT_EQ(data->FindGroupFirstProbe(Key(2, 1)), 1);
    EXPECT_EQ(data->FindGroupFirstProbe(Key(1, 1)), 3);
    const int32_t shared = data->FindGroupFirstProbe(Key(7));
    // For a duplicate key either group may win, so callers must not count on the first one.
    EXPECT_TRUE(shared == 0 || shared == 2) << shared;
    EXPECT_EQ(data->FindGroupFirstProbe(Key(8)), -1);

    // The key leads to an entry, the entry's group index to a group, and the group to its run:
    // Key(3) has index 1, so the answer is first probe 1, count 2.
    EXPECT_EQ(data->FindObjectProbeRange(Key(3)), std::make_pair(1, 2));
    EXPECT_EQ(data->FindObjectProbeRange(Key(3, 5)), std::make_pair(3, 1));
    EXPECT_EQ(data->FindObjectProbeRange(Key(200)), std::make_pair(0, 4));
    // Key(4) would sort between existing entries, so this miss falls inside the array and not at
    // its end.
    EXPECT_EQ(data->FindObjectProbeRange(Key(4)), std::make_pair(-1, 0));
}

TEST_F(LightProbeDataTest, LiveCoefficientsMustMatchTheProbesAndNullAlwaysDetaches)
{
    LightProbeData* data = MakeData();
    LightProbeData::CoefficientArray matching(MemoryCategory::Default), wrong(MemoryCategory::Default);
    matching.ResizeInitialized(4);
    wrong.ResizeInitialized(3);
    data->SetLiveCoefficients(&matching);
    EXPECT_EQ(data->GetLiveCoefficients(), &matching);
    EXPECT_EQ(s_Events, 1);
    // Three sets for four probes are refused: the earlier array stays attached and no event is
    // raised. The data holds the array's address, so an attached array must outlive its use.
    data->SetLiveCoefficients(&wrong);
    EXPECT_EQ(data->GetLiveCoefficients(), &matching);
    EXPECT_EQ(s_Events, 1);
    data->SetLiveCoefficients(nullptr);
    EXPECT_EQ(data->GetLiveCoefficients(), nullptr);
    EXPECT_EQ(s_Events, 2);

    SphericalHarmonics9 sets[2] = {};
    sets[1].m_Coefficients[5] = 3.0f;
    // Unlike the live array, the stored sets may be replaced by a different number of them: two
    // here, for four positions.
    data->SetCoefficients(sets, 2);
    ASSERT_EQ(data->GetCoefficients().size(), 2u);
    EXPECT_EQ(data->GetCoefficients()[1].m_Coefficients[5], 3.0f);
    EXPECT_EQ(s_Events, 3);
}

TEST_F(LightProbeDataTest, DamagedIndicesAreLoggedOnceAndTheDataAnswersNoProbes)
{
    struct Case
    {
        const char* what;
        void (*damage)(LightProbeData&);
    } cases[] = {
        {"probe index", [](LightProbeData& d) { d.GetCells().mesh.tetrahedra[0].vertices[1] = 4; }},
        {"negative inner probe", [](LightProbeData& d) { d.GetCells().mesh.tetrahedra[0].vertices[0] = -1; }},
        {"neighbour", [](LightProbeData& d) { d.GetCells().mesh.tetrahedra[0].neighbours[2] = 1; }},
        {"neighbour below -1", [](LightProbeData& d) { d.GetCells().mesh.tetrahedra[0].neighbours[0] = -2; }},
        {"group run", [](LightProbeData& d) { d.GetCells().groups[0].probeCount = 5; }},
        {"negative group start", [](LightProbeData& d) { d.GetCells().groups[0].firstProbe = -1; }},
        {"group index", [](LightProbeData& d) { d.GetCells().objectEntries[0].groupIndex = 1; }},
        {"outer cell without hull normals",
         [](LightProbeData& d)
         {
             // The outer cell still uses probes 0, 1 and 2, and two hull normals leave none for
             // probe 2.
             d.GetCells().mesh.tetrahedra[0].vertices[3] = -1;
             d.GetCells().mesh.hullNormals.ResizeUninitialized(2);
         }},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        LightProbeData* stored = MakeData();
        c.damage(*stored);
        const std::vector<uint8_t> bytes = Write(*stored);
        LightProbeData* read = Make<LightProbeData>();
        LogCapture log;
        // Reading damaged indices still returns true; the damage shows in IsValid and in the
        // single log record.
        ASSERT_TRUE(Read(*read, bytes));
        EXPECT_FALSE(read->IsValid());
        ASSERT_EQ(log.Records().size(), 1u);
        EXPECT_EQ(log.Records()[0].line, kBadProbeDataLine);
        EXPECT_EQ(log.Records()[0].context, read);
        EXPECT_EQ(read->GetSearchMesh(), nullptr);
        int32_t cell = 0;
        float weights[4], t;
        EXPECT_FALSE(read->FindProbeCell(Vector3(0.5f, 0.5f, 0.5f), cell, weights, t));
        // Building the look-up on invalid data must leave it answering -1, although the group with
        // Key(7) was read.
        read->BuildGroupLookup();
        EXPECT_EQ(read->FindGroupFirstProbe(Key(7)), -1);
        EXPECT_EQ(read->FindObjectProbeRange(Key(3)), std::make_pair(-1, 0));
        // Checked again later (another look-up), it is not logged twice.
        read->Validate();
        EXPECT_EQ(log.Records().size(), 1u);
    }

    // An outer cell's negative fourth vertex is its kind, not a fault.
    LightProbeData* outer = MakeData();
    // All four hull normals are present here, unlike in the last case above, so the same vertex
    // value passes.
    outer->GetCells().mesh.tetrahedra[0].vertices[3] = -1;
    EXPECT_TRUE(outer->Validate());
}

TEST_F(LightProbeDataTest, AnOcclusionFieldOfSeveralValuesIsMalformed)
{
    LightProbeData* stored = MakeData(1);
    std::vector<uint8_t> bytes = Write(*stored);
    // The last record: count 1, light index, count 1, occlusion. Make the second count 2.
    std::vector<uint8_t> grown(bytes.begin(), bytes.end() - 8);
    AppendWord(grown, 2);
    AppendFloat(grown, 0.5f);
    AppendFloat(grown, 0.75f);
    LightProbeData* read = Make<LightProbeData>();
    LogCapture log;
    Read(*read, grown);
    EXPECT_FALSE(read->IsValid());
    EXPECT_EQ(log.Records().size(), 1u);
}

TEST_F(LightProbeDataTest, TheCurrentProbeDataIsTheOneTheSlotSettingsName)
{
    LightProbeData* data = MakeData();
    UseLightProbeDataInSettings(data->GetInstanceId());
    EXPECT_EQ(GetCurrentLightProbeData(), data);
    // Id 0 names no data. It also leaves the shared slot empty for later tests, which this
    // fixture's TearDown does not do.
    UseLightProbeDataInSettings(0);
    EXPECT_EQ(GetCurrentLightProbeData(), nullptr);
}

} // namespace
