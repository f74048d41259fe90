/*
 * Checks how added controller names are numbered after the physical ones, looked up, hidden and
 * renumbered. The fixture's table takes its clock and its physical list from two plain functions
 * that read file-level variables, so a test moves time or plugs in a pad by changing those. SetUp
 * resets them before each fixture test, while the last test goes through the global functions
 * instead.
 */
#include "input/backend/ControllerNameTable.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace
{

double s_Now = 0.0;
std::vector<std::string> s_Physical;
int s_Refreshes = 0;

double Now()
{
    return s_Now;
}

bool Physical(StringList& names)
{
    ++s_Refreshes;
    for (const std::string& name : s_Physical)
        names.emplace_back(name.c_str());
    return true;
}

std::vector<std::string> Names(const ControllerNameTable& table)
{
    StringList names;
    // The entry put in beforehand shows that GetNames replaces what the list holds and does not
    // append to it.
    names.emplace_back("stale");
    table.GetNames(names);
    std::vector<std::string> result;
    for (const String& name : names)
        result.emplace_back(name.c_str());
    return result;
}

class ControllerNameTableTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        s_Now = 100.0;
        s_Physical = {"Pad A", "Pad B"};
        s_Refreshes = 0;
    }
    ControllerNameTable table{Now, Physical};
};

} // namespace

TEST_F(ControllerNameTableTest, NamesFollowThePhysicalControllers)
{
    // The two physical pads take indices 0 and 1, so the first added name gets 2.
    EXPECT_EQ(table.GetOrAddIndex("left hand"), 2);
    EXPECT_EQ(table.GetOrAddIndex("right hand"), 3);
    EXPECT_EQ(table.GetOrAddIndex("left hand"), 2);
    EXPECT_EQ(table.FindIndex("right hand"), 3);
    // Exact names only.
    EXPECT_EQ(table.FindIndex("Left hand"), -1);
    EXPECT_EQ(table.FindIndex("left"), -1);
    EXPECT_EQ(table.GetOrAddIndex(nullptr), -1);
    EXPECT_EQ(Names(table), (std::vector<std::string>{"left hand", "right hand"}));
}

TEST_F(ControllerNameTableTest, InactiveNamesKeepTheirPlaceAsEmptyText)
{
    table.GetOrAddIndex("a");
    table.GetOrAddIndex("b");
    table.SetActive("a", false);
    table.SetActive("unknown", false);
    EXPECT_EQ(Names(table), (std::vector<std::string>{"", "b"}));
    // Hiding a name affects only the listing; a lookup still finds its index.
    EXPECT_EQ(table.FindIndex("a"), 2);
    table.SetActive("a", true);
    EXPECT_EQ(Names(table), (std::vector<std::string>{"a", "b"}));
}

TEST_F(ControllerNameTableTest, ThePhysicalListIsRefreshedAfterMoreThanASecond)
{
    EXPECT_EQ(table.GetOrAddIndex("hand"), 2);
    EXPECT_EQ(s_Refreshes, 1);
    s_Physical.push_back("Pad C");
    // Exactly one second is not enough, so the index stays 2 although three pads are present.
    s_Now += 1.0;
    EXPECT_EQ(table.FindIndex("hand"), 2);
    s_Now += 0.01;
    // At 1.01 seconds the count of three is read and "hand" moves from 2 to 3.
    EXPECT_EQ(table.FindIndex("hand"), 3);
    EXPECT_EQ(s_Refreshes, 2);
    // An unknown name does not refresh.
    s_Now += 5.0;
    EXPECT_EQ(table.FindIndex("nobody"), -1);
    EXPECT_EQ(s_Refreshes, 2);
}

TEST(ControllerNameFunctions, OneTableWithoutABackEndHasNoPhysicalControllers)
{
    EXPECT_EQ(FindControllerIndex("tracker"), -1);
    EXPECT_EQ(GetOrAddControllerIndex("tracker"), 0);
    SetControllerActive("tracker", false);
    StringList names;
    GetRegisteredControllerNames(names);
    ASSERT_EQ(names.size(), 1u);
    EXPECT_TRUE(names[0].empty());
    DestroyControllerNameTable();
    EXPECT_EQ(FindControllerIndex("tracker"), -1);
    DestroyControllerNameTable();
}
