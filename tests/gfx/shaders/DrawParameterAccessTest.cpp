/*
 * Checks how a parameter sheet finds entries by id, when a fast vector write overwrites or
 * appends, and in which colour space a colour is stored. The fixture sets up the property names
 * and registers its own settings object, which the colour test switches between the two spaces.
 * The start index links the first two tests: both lookups and overwriting writes begin there, so
 * entries before it keep their values.
 */
#include "gfx/shaders/ParameterSheet.h"

#include "app/settings/ApplicationSettings.h"
#include "math/Color.h"
#include "object/ManagerTable.h"

#include <gtest/gtest.h>

#include <cstring>

namespace
{

class DrawParameterAccessTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        InitShaderPropertyNames();
        SetManager(kApplicationSettingsSlot, &m_Settings);
    }
    void TearDown() override
    {
        // The slot was given the address of a fixture member, so it is cleared before that member
        // is destroyed.
        SetManager(kApplicationSettingsSlot, nullptr);
        CleanupShaderPropertyNames();
    }
    static int32_t Id(const char* text) { return GetShaderPropertyId(text); }

    ApplicationSettings m_Settings;
};

TEST_F(DrawParameterAccessTest, FindPropertySearchesOnlyFromTheStartIndex)
{
    ParameterSheet sheet(MemoryCategory(20));
    sheet.SetVectorFast(Id("_Fixed"), Vector4(1, 2, 3, 4), 0);
    sheet.SetVectorFast(Id("_Drawn"), Vector4(5, 6, 7, 8), 0);
    EXPECT_EQ(sheet.FindProperty(Id("_Fixed")), 0);
    EXPECT_EQ(sheet.FindProperty(Id("_Drawn")), 1);
    sheet.SetStartIndex(1);
    EXPECT_EQ(sheet.FindProperty(Id("_Fixed")), -1) << "the fixed part is not searched";
    // Positions count from the beginning of the sheet, so the start index narrows the search
    // without renumbering: the entry stays at 1.
    EXPECT_EQ(sheet.FindProperty(Id("_Drawn")), 1);
    EXPECT_EQ(sheet.FindProperty(Id("_Absent")), -1);
}

TEST_F(DrawParameterAccessTest, SetVectorFastOverwritesUnlessAskedToAppend)
{
    ParameterSheet sheet(MemoryCategory(20));
    const int32_t id = Id("_Tint");
    sheet.SetVectorFast(id, Vector4(1, 2, 3, 4), 0);
    sheet.SetVectorFast(id, Vector4(5, 6, 7, 8), 0);
    ASSERT_EQ(sheet.GetEntryCount(), 1);
    EXPECT_EQ(sheet.GetVector(0).x, 5.0f);
    sheet.SetVectorFast(id, Vector4(9, 9, 9, 9), kSheetAddNew);
    ASSERT_EQ(sheet.GetEntryCount(), 2);
    EXPECT_EQ(sheet.GetVector(0).x, 5.0f) << "the first entry stays";
    EXPECT_EQ(sheet.GetVector(1).x, 9.0f);

    // A search from the start index past the first entry finds the second one.
    sheet.SetStartIndex(1);
    sheet.SetVectorFast(id, Vector4(3, 3, 3, 3), 0);
    EXPECT_EQ(sheet.GetEntryCount(), 2);
    EXPECT_EQ(sheet.GetVector(1).x, 3.0f);
    EXPECT_EQ(sheet.GetVector(0).x, 5.0f);
}

TEST_F(DrawParameterAccessTest, ColourVectorsAreStoredInTheActiveColourSpace)
{
    struct Case
    {
        int32_t colorSpace;
        uint32_t extraFlags;
    };
    for (const Case& c : {Case{1, 0}, Case{0, 0}, Case{1, kSheetAddNew}, Case{0, kSheetAddNew}})
    {
        m_Settings.colorSpace = c.colorSpace;
        ParameterSheet sheet(MemoryCategory(20));
        sheet.SetVectorFast(Id("_Colour"), Vector4(1, 0.5f, 0, 0.5f), kSheetColor | c.extraFlags);
        ASSERT_EQ(sheet.GetEntryCount(), 1);
        EXPECT_NE(sheet.GetDescriptor(0) & kDescriptorColorBit, 0u);
        Vector4 stored;
        // Reads the raw bytes, so the check covers the stored form and not what a getter returns.
        std::memcpy(&stored, sheet.GetValueBytes() + sheet.GetValueOffset(0), sizeof(stored));
        // SrgbToLinear(0.5) is about 0.214. Since 0 and 1 map to themselves, y is the component
        // that reveals a conversion.
        const float expected = c.colorSpace == 1 ? SrgbToLinear(0.5f) : 0.5f;
        EXPECT_FLOAT_EQ(stored.x, 1.0f);
        EXPECT_FLOAT_EQ(stored.y, expected) << "colour space " << c.colorSpace;
        EXPECT_FLOAT_EQ(stored.z, 0.0f);
        EXPECT_FLOAT_EQ(stored.w, 0.5f) << "alpha is kept";

        // A plain vector set later on the colour entry is converted too.
        sheet.SetVectorFast(Id("_Colour"), Vector4(0.5f, 0, 0, 1), 0);
        std::memcpy(&stored, sheet.GetValueBytes() + sheet.GetValueOffset(0), sizeof(stored));
        // The second write passed no colour flag, so the conversion has to follow from the
        // existing entry.
        EXPECT_FLOAT_EQ(stored.x, expected);
    }
}

} // namespace
