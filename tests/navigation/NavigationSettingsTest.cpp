/*
 * Exercises the table of 32 navigation areas, each a name and a cost, through its defaults, its
 * stored bytes, its lookups and its effect on a running crowd. StoredList builds the byte layout
 * by hand, so the tests can compare it with what Transfer writes or feed it back to Transfer as
 * input. Reading tests first put wrong values in the target, or start from a new object, so that a
 * read which skips an entry shows up. The fixture makes one settings object per test through Make,
 * and the base fixture destroys it along with the others.
 */
#include "NavigationTestSupport.h"

#include "navigation/CrowdSimulation.h"
#include "support/LayoutTreeRead.h"

#include <gtest/gtest.h>

namespace
{

class NavigationSettingsTest : public NavigationTest
{
protected:
    void SetUp() override
    {
        // The base comes first because Make looks up the class through the type registry that it
        // fills.
        NavigationTest::SetUp();
        settings = Make<NavigationSettings>();
    }
    // A stored list of the first count areas under the given names.
    std::vector<uint8_t> StoredList(const std::vector<std::pair<const char*, float>>& areas)
    {
        StoredBytes out;
        out.Put<uint32_t>(uint32_t(areas.size()));
        // An entry is the name's length without its terminating zero, the characters, padding,
        // then the cost. An empty name is a zero length with no characters, but its cost is still
        // written.
        for (const auto& [name, cost] : areas)
        {
            out.Put<uint32_t>(uint32_t(std::strlen(name)));
            for (const char* c = name; *c; ++c)
                out.Put(*c);
            out.Pad().Put(cost);
        }
        return out.data;
    }
    NavigationSettings* settings = nullptr;
};

TEST_F(NavigationSettingsTest, DefaultsAndStoredFormVersion2)
{
    EXPECT_STREQ(settings->GetAreaName(0), kNavigationAreaName0);
    // The lengths pin the name constants without spelling them out; a changed name would also
    // change the stored bytes.
    EXPECT_EQ(std::strlen(kNavigationAreaName0), 8u);
    EXPECT_EQ(std::strlen(kNavigationAreaName1), 12u);
    EXPECT_EQ(std::strlen(kNavigationAreaName2), 4u);
    EXPECT_EQ(std::strlen(kNavigationFormerAreaName0), 7u);
    EXPECT_EQ(settings->GetAreaCost(2), kNavigationAreaCost2);
    EXPECT_EQ(settings->GetAreaCost(31), 1.0f);
    EXPECT_STREQ(settings->GetAreaName(3), "");

    std::vector<std::pair<const char*, float>> all = {
        {kNavigationAreaName0, 1.0f}, {kNavigationAreaName1, 1.0f}, {kNavigationAreaName2, kNavigationAreaCost2}};
    for (int i = 3; i < 32; ++i)
        all.push_back({"", 1.0f});
    const std::vector<uint8_t> bytes = WriteWith([&](auto& pass) { settings->Transfer(pass); });
    EXPECT_EQ(bytes, StoredList(all));

    auto* copy = Make<NavigationSettings>();
    // Area 5 is given a name the source lacks, so the check passes only if the stored empty name
    // overwrites it.
    copy->SetAreaName(5, "Water");
    ReadThroughLayoutTree(*settings, *copy);
    EXPECT_STREQ(copy->GetAreaName(5), "");
    std::vector<uint8_t> mirrored = WriteWith<MirroredWriter>([&](auto& pass) { settings->Transfer(pass); });
    // The 9 has to be gone after the byte-swapped read; without it the cost left by the previous
    // read would already match.
    copy->SetAreaCost(2, 9.0f);
    ReadWith<SwappedBinaryReader>(mirrored, [&](auto& pass) { copy->Transfer(pass); });
    EXPECT_EQ(copy->GetAreaCost(2), kNavigationAreaCost2);
}

TEST_F(NavigationSettingsTest, AShorterListGivesTheRestTheirBuiltInValuesAndTheFormerNameReadsAsTheCurrentOne)
{
    // Area 10 is the first one past the ten stored entries, so its name and cost must fall back to
    // the built-in values instead of keeping what was set here.
    settings->SetAreaName(10, "Mud");
    settings->SetAreaCost(10, 4.0f);
    std::vector<std::pair<const char*, float>> ten = {{kNavigationFormerAreaName0, 3.0f}};
    for (int i = 1; i < 10; ++i)
        ten.push_back({"Grass", 0.5f});
    ReadWith(StoredList(ten), [&](auto& pass) { settings->Transfer(pass); });
    // Only the name of entry 0 is translated to the current one; its stored cost of 3 is kept.
    EXPECT_STREQ(settings->GetAreaName(0), kNavigationAreaName0);
    EXPECT_EQ(settings->GetAreaCost(0), 3.0f);
    EXPECT_STREQ(settings->GetAreaName(9), "Grass");
    EXPECT_EQ(settings->GetAreaCost(9), 0.5f);
    EXPECT_STREQ(settings->GetAreaName(10), "");
    EXPECT_EQ(settings->GetAreaCost(10), 1.0f);
}

// One stored file of a single area through both readers, each into a new
// object as the loader makes it (the layout-tree read resets it first, the
// binary read does not): the same 32 areas.
TEST_F(NavigationSettingsTest, TheBinaryAndTheLayoutTreeReadOfAShortListGiveOneTable)
{
    const std::vector<uint8_t> file = StoredList({{"Road", 0.25f}});
    // Unlike Make, this does not call Reset, so each read path starts from the state that
    // construction leaves. Adding the object to m_Made hands its destruction to TearDown.
    auto fresh = [&]
    {
        auto* object = static_cast<NavigationSettings*>(
            CreateObjectOfType(NavigationSettings::GetClassTypeInfo(), 0, MemoryCategory::Default, 0));
        m_Made.push_back(object);
        return object;
    };
    NavigationSettings* binary = fresh();
    ReadWith(file, [&](auto& pass) { binary->Transfer(pass); });

    NavigationSettings* tree = fresh();
    tree->Reset();
    LayoutTree layout(MemoryCategory::Default);
    // The layout describes the object's own current fields, so the reader takes the bytes as
    // matching that layout.
    BuildLayoutTree(*tree, layout, 0);
    DynamicArray<uint8_t> bytes = ToArray(file);
    ByteArrayBlockSource blocks(bytes);
    LayoutTreeReader reader;
    reader.Init(LayoutTreeIterator(&layout, 0), 0, bytes.size(), 0, MemoryCategory::Default);
    reader.OpenStream(&blocks);
    tree->TransferLayoutTreeRead(reader);
    ASSERT_FALSE(reader.HasError());

    for (int32_t i = 0; i < kNavigationAreaCount; ++i)
    {
        EXPECT_STREQ(binary->GetAreaName(i), tree->GetAreaName(i)) << i;
        EXPECT_EQ(binary->GetAreaCost(i), tree->GetAreaCost(i)) << i;
    }
    EXPECT_STREQ(binary->GetAreaName(0), "Road");
    EXPECT_EQ(binary->GetAreaCost(0), 0.25f);
    EXPECT_STREQ(binary->GetAreaName(1), kNavigationAreaName1);
    EXPECT_STREQ(binary->GetAreaName(2), kNavigationAreaName2);
    EXPECT_EQ(binary->GetAreaCost(2), kNavigationAreaCost2);
    EXPECT_STREQ(binary->GetAreaName(31), "");
    EXPECT_EQ(binary->GetAreaCost(31), 1.0f);
}

TEST_F(NavigationSettingsTest, OutOfRangeIndicesAreErrorsAndChangeNothing)
{
    LogCapture log;
    // Each rejected call logs one error: two from the setters here and two from the getters below
    // make four.
    settings->SetAreaCost(32, 5.0f);
    settings->SetAreaCost(-1, 5.0f);
    EXPECT_EQ(ErrorCount(), 2u);
    for (int i = 0; i < 32; ++i)
        EXPECT_NE(settings->GetAreaCost(i), 5.0f);
    // A bad index reads as 0, which differs from the built-in cost of 1.
    EXPECT_EQ(settings->GetAreaCost(32), 0.0f);
    EXPECT_EQ(settings->GetAreaCost(-7), 0.0f);
    EXPECT_EQ(ErrorCount(), 4u);
    EXPECT_EQ(LogCapture::Records()[0].line, kNavigationAreaIndexLine);
}

TEST_F(NavigationSettingsTest, AreaFromName)
{
    // The higher index is named first, so the expected 4 shows that the lowest index wins whatever
    // the order of the calls.
    settings->SetAreaName(6, "Road");
    settings->SetAreaName(4, "Road");
    // The case table keeps only a pointer into this string, so the string has to outlive the loop.
    const std::string trailing = std::string(kNavigationAreaName1) + " ";
    struct Case
    {
        const char* name;
        int32_t area;
        size_t warnings;
    };
    const Case cases[] = {
        {kNavigationAreaName1, 1, 0}, {trailing.c_str(), -1, 0}, {"Road", 4, 0},
        {"road", -1, 0},              {kNavigationFormerAreaName0, 0, 1}, {"Nowhere", -1, 0},
    };
    for (const Case& c : cases)
    {
        LogCapture log;
        EXPECT_EQ(settings->GetAreaFromName(c.name), c.area) << c.name;
        EXPECT_EQ(LogCapture::Records().size(), c.warnings) << c.name;
        if (c.warnings)
        {
            EXPECT_EQ(LogCapture::Records()[0].mode & 0x200, 0x200u);
        }
    }
}

TEST_F(NavigationSettingsTest, ACostReachesAnExistingCrowd)
{
    CreateNavigationManager();
    NavigationManager* manager = GetNavigationManager();
    ASSERT_NE(manager->AddNavMeshData(MakeAsset({{0, 0}})), 0);
    ASSERT_NE(manager->GetCrowd(), nullptr);
    // The crowd already exists here, so a cost that was copied only when the crowd was created
    // would fail the next check.
    settings->SetAreaCost(7, 6.5f);
    EXPECT_EQ(manager->GetCrowd()->GetAreaCost(7), 6.5f);
    EXPECT_EQ(settings->GetAreaCost(7), 6.5f);
}

} // namespace
