/*
 * Checks the lookups between built-in shader value names and their indices in both directions,
 * along with the array sizes that aliases give and the filling of a program parameter block. The
 * fixture builds the name tables before a test and destroys them after it, since finding an index
 * by name depends on those tables while reading a name by index does not. A table of function
 * pointers lets one loop put the four groups of names through the same checks.
 */
#include "gfx/device/BuiltinValueNames.h"
#include "gfx/device/DeviceProgram.h"

#include <gtest/gtest.h>

#include <cstring>
#include <set>
#include <string>

namespace
{

struct Group
{
    const char* label;
    int32_t count;
    const char* (*getName)(int32_t);
    bool (*find)(const char*, int32_t&);
};

const Group kGroups[] = {
    {"program parameters", kBuiltinProgramParameterCount, &GetBuiltinProgramParameterName,
     &FindBuiltinProgramParameter},
    {"vectors", kBuiltinVectorCount, &GetBuiltinVectorName, &FindBuiltinVector},
    {"matrices", kBuiltinMatrixCount, &GetBuiltinMatrixName, &FindBuiltinMatrix},
    {"textures", kBuiltinTextureCount, &GetBuiltinTextureName, &FindBuiltinTexture},
};

class BuiltinValueNamesTest : public ::testing::Test
{
protected:
    void SetUp() override { BuildBuiltinValueNameTables(); }
    void TearDown() override { DestroyBuiltinValueNameTables(); }
};

// Every indexed name is found under its own index, and no text names two
// entries of one group or one of another group (the property-name encoding
// asks the groups in turn and would take the first).
TEST_F(BuiltinValueNamesTest, EveryIndexedNameFindsItsIndex)
{
    // Shared by the four groups and declared outside the loop, so a name repeated in another group
    // fails the insert just as one repeated within its own group does.
    std::set<std::string> all;
    for (const Group& group : kGroups)
    {
        for (int32_t i = 0; i < group.count; ++i)
        {
            const char* name = group.getName(i);
            ASSERT_NE(name, nullptr);
            ASSERT_GT(std::strlen(name), 0u) << group.label << " " << i;
            // Starts at a value no entry has, so a find that returns true without writing the
            // index fails the next check.
            int32_t index = -1;
            EXPECT_TRUE(group.find(name, index)) << name;
            EXPECT_EQ(index, i) << name;
            EXPECT_TRUE(all.insert(name).second) << "duplicate " << name;
        }
        // The count itself is the first index past the end. It and -1 test both sides of the
        // range, and both must give the fallback text instead of reading outside the table.
        EXPECT_STREQ(group.getName(group.count), kBuiltinNameFallback) << group.label;
        EXPECT_STREQ(group.getName(-1), kBuiltinNameFallback) << group.label;
    }
    EXPECT_STREQ(GetBuiltinMatrixName(19), "");
}

TEST_F(BuiltinValueNamesTest, AliasesMapToTheirIndexAndPrefixesAreNotFound)
{
    struct Case
    {
        bool (*find)(const char*, int32_t&);
        const char* name;
        bool found;
        int32_t index;
    };
    const Case cases[] = {
        {&FindBuiltinVector, "_Time", true, 70},
        {&FindBuiltinVector, "_EngineTime", true, 70},
        {&FindBuiltinVector, "_ClipPlanes", true, 75},
        {&FindBuiltinMatrix, "_MVP", true, 6},
        {&FindBuiltinMatrix, "_WorldToShadowArray", true, 13},
        {&FindBuiltinProgramParameter, "_ProgramModelView", true, 1},
        // A prefix of a table name, a name with an extra character, a matrix name asked as a vector.
        {&FindBuiltinVector, "_EngineTim", false, -1},
        {&FindBuiltinVector, "_EngineTimeX", false, -1},
        {&FindBuiltinVector, "_ViewMatrix", false, -1},
        {&FindBuiltinTexture, "", false, -1},
        {&FindBuiltinTexture, nullptr, false, -1},
    };
    for (const Case& c : cases)
    {
        int32_t index = -1;
        EXPECT_EQ(c.find(c.name, index), c.found) << (c.name ? c.name : "null");
        // For the names that are not found this also checks that the failed lookup leaves the
        // caller with -1, the value set just before the call.
        EXPECT_EQ(index, c.index) << (c.name ? c.name : "null");
    }
}

TEST_F(BuiltinValueNamesTest, SizedAliasesSetTheArraySizeOfTheirIndex)
{
    // Index 75 is the one the alias "_ClipPlanes" maps to in the cases above. Index 70, reached
    // through "_Time", has no sized alias and counts as a single vector.
    EXPECT_EQ(GetBuiltinVectorArraySize(75), 6);
    EXPECT_EQ(GetBuiltinVectorArraySize(63), 7);
    EXPECT_EQ(GetBuiltinVectorArraySize(70), 1);
    EXPECT_EQ(GetBuiltinMatrixArraySize(13), 4);
    EXPECT_EQ(GetBuiltinMatrixArraySize(0), 1);
    EXPECT_EQ(GetBuiltinMatrixArraySize(19), 0);
}

TEST_F(BuiltinValueNamesTest, BuildingTwiceKeepsOneSetAndDestroyForgetsIt)
{
    // SetUp has built the tables already, so this is the second build. One destroy below must then
    // be enough to remove them, and the destroy in TearDown runs with no tables left.
    BuildBuiltinValueNameTables();
    int32_t index = -1;
    EXPECT_TRUE(FindBuiltinTexture("_SpecCube0", index));
    EXPECT_EQ(index, 19);
    DestroyBuiltinValueNameTables();
    EXPECT_FALSE(BuiltinValueNameTablesExist());
    EXPECT_FALSE(FindBuiltinTexture("_SpecCube0", index));
    // The index-to-name direction needs no tables.
    EXPECT_STREQ(GetBuiltinTextureName(19), "_SpecCube0");
}

TEST_F(BuiltinValueNamesTest, ProgramParameterNamesFillTheirEntry)
{
    BuiltinProgramParameterBlock block;
    int32_t aliasIndex = -1;
    ASSERT_TRUE(FindBuiltinProgramParameter("_ProgramModelView", aliasIndex));
    const BuiltinProgramParameterDescription alias{"_ProgramModelView", 0x00400007, 4, 3, 16, 2};
    EXPECT_TRUE(SetBuiltinProgramParameter(block, alias));
    const BuiltinProgramParameter& entry = block.entries[aliasIndex];
    EXPECT_EQ(entry.bufferDescription, 0x00400007);
    EXPECT_EQ(entry.rowCount, 4);
    EXPECT_EQ(entry.columnCount, 3);
    EXPECT_EQ(entry.index, 16);
    EXPECT_EQ(entry.flags, 2);

    const BuiltinProgramParameterDescription other{"_ProgramMV2", 0, 4, 4, 3, 0};
    EXPECT_FALSE(SetBuiltinProgramParameter(block, other)) << "an ordinary parameter";
    // The refused name must not have touched the block: apart from the alias entry filled above,
    // each entry still has the index -1 that marks it as unset.
    for (int32_t i = 0; i < kBuiltinProgramParameterCount; ++i)
    {
        if (i != aliasIndex)
        {
            EXPECT_EQ(block.entries[i].index, -1) << i;
        }
    }
    block.Reset();
    EXPECT_EQ(block.entries[aliasIndex].index, -1);
    EXPECT_EQ(block.entries[aliasIndex].rowCount, 0);
}

} // namespace
