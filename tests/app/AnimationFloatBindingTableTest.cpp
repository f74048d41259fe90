/*
 * Fills a binding table to its capacity, checks that the entries keep their path's CRC, value type
 * and function pointers, then checks that two further adds fail and leave the count alone.
 */
#include "app/AnimationFloatBindingTable.h"
#include "core/hash/Crc32.h"
#include "support/LogCapture.h"

#include <gtest/gtest.h>

#include <string>

namespace
{

float GetOne(void*)
{
    return 1.0f;
}
void SetNothing(void*, float) {}

TEST(AnimationFloatBindingTableTest, HoldsSixteenBindingsKeyedByThePathsCrc)
{
    AnimationFloatBindingTable table;
    for (int i = 0; i < AnimationFloatBindingTable::kMaxBindings; ++i)
    {
        const std::string path = "m_Value" + std::to_string(i);
        ASSERT_TRUE(table.Add(path.c_str(), 100001, &GetOne, &SetNothing));
        EXPECT_EQ(table.Get(i).pathHash, CRC32OfString(path.c_str()));
        EXPECT_EQ(table.Get(i).valueType, 100001);
        EXPECT_EQ(table.Get(i).getter, &GetOne);
        EXPECT_EQ(table.Get(i).setter, &SetNothing);
    }
    LogCapture log;
    EXPECT_FALSE(table.Add("m_Seventeenth", 100001, &GetOne, &SetNothing));
    // Both refused adds log, which gives the two records counted below; just the first is compared
    // with the full-table line.
    EXPECT_FALSE(table.Add(nullptr, 100001, &GetOne, &SetNothing));
    EXPECT_EQ(table.GetCount(), 16);
    ASSERT_EQ(LogCapture::Records().size(), 2u);
    EXPECT_EQ(LogCapture::Records()[0].line, kAnimationBindingTableFullLine);
}

} // namespace
