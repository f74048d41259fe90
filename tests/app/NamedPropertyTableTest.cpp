/*
 * Exercises the path from a property name to a value: Add stores a name with its number and
 * accessors, Bind fills a binding from the name, Find turns the binding into an index, and
 * GetValue and SetValue use index and target to reach the accessors. The accessors keep one float
 * per object in a file-level map, so a test can look behind the table. Two further tests cover
 * ASCII narrowing and tick conversion and need no fixture.
 */
#include "app/NamedPropertyTable.h"
#include "object/Entity.h"
#include "object/EntityTestSupport.h"
#include "core/system/SystemClock.h"
#include "platform/windows/WideTextConversion.h"

#include <gtest/gtest.h>

#include <string>
#include <unordered_map>

namespace {

std::unordered_map<const SceneObject*, float> g_Values;

float ReadValue(SceneObject& target)
{
    // Indexing inserts 0.0f for an object that was never written, so a first read gives zero.
    return g_Values[&target];
}

void WriteValue(SceneObject& target, float value)
{
    g_Values[&target] = value;
}

class NamedPropertyTableTest : public EntityFixture
{
};

// Names bind by their CRC-32 key; the flag and unknown names refuse, and a
// binding marked not to be resolved finds nothing.
TEST_F(NamedPropertyTableTest, NamesBindFindAndReachTheirAccessors)
{
    NamedPropertyTable table;
    ASSERT_TRUE(table.Add("m_Weight", 7, ReadValue, WriteValue));
    ASSERT_TRUE(table.Add("m_Blend", 9, ReadValue, WriteValue));

    PropertyBinding binding;
    EXPECT_FALSE(table.Bind("m_Missing", false, binding));
    EXPECT_FALSE(table.Bind("m_Blend", true, binding));
    ASSERT_TRUE(table.Bind("m_Blend", false, binding));
    int32_t index = -1;
    // Find returns the number given to Add, here 9, and reports the position through index:
    // m_Blend was added second, hence 1.
    EXPECT_EQ(table.Find(binding, index), 9);
    EXPECT_EQ(index, 1);

    Entity* entity = Make<Entity>();
    binding.index = index;
    binding.target = entity;
    table.SetValue(binding, 0.25f);
    EXPECT_FLOAT_EQ(table.GetValue(binding), 0.25f);
    EXPECT_FLOAT_EQ(g_Values[entity], 0.25f);

    binding.noResolve = 1;
    index = -1;
    EXPECT_EQ(table.Find(binding, index), -1);
    EXPECT_EQ(index, -1);
    // An index the table never handed out reads nothing and writes nothing.
    binding.index = 5;
    table.SetValue(binding, 3.0f);
    // The map still holds 0.25 for this entity, so the zero shows that ReadValue was not reached.
    EXPECT_FLOAT_EQ(table.GetValue(binding), 0.0f);
    EXPECT_FLOAT_EQ(g_Values[entity], 0.25f);
}

TEST_F(NamedPropertyTableTest, AFullTableRefusesMoreEntries)
{
    NamedPropertyTable table;
    for (uint32_t i = 0; i < NamedPropertyTable::kCapacity; ++i)
        EXPECT_TRUE(table.Add(("p" + std::to_string(i)).c_str(), int32_t(i), ReadValue, WriteValue));
    EXPECT_FALSE(table.Add("one more", 99, ReadValue, WriteValue));
    EXPECT_EQ(table.GetCount(), NamedPropertyTable::kCapacity);
    PropertyBinding binding;
    EXPECT_FALSE(table.Bind("one more", false, binding));
}

TEST(SmallRuntimeServices, AsciiNarrowingStopsAtTheFirstWideUnit)
{
    const uint16_t ascii[] = {'a', 'B', '7', 127};
    char out[8] = {};
    EXPECT_TRUE(NarrowAsciiUtf16(ascii, 4, out));
    EXPECT_EQ(std::string(out, 4), std::string("aB7\x7f"));
    EXPECT_TRUE(IsAsciiUtf16(ascii, 4));
    const uint16_t wide[] = {'x', 0x00E9, 'y'};
    EXPECT_FALSE(NarrowAsciiUtf16(wide, 3, out));
    // The earlier call left 'a' here, so 'x' shows that units ahead of the wide one are written
    // before the refusal.
    EXPECT_EQ(out[0], 'x');
    EXPECT_FALSE(IsAsciiUtf16(wide, 3));
    EXPECT_TRUE(IsAsciiUtf16(wide, 1));
    EXPECT_TRUE(IsAsciiUtf16(nullptr, 0));
}

TEST(SmallRuntimeServices, CounterTicksBecomeMilliseconds)
{
    EXPECT_FLOAT_EQ(CounterTicksToMilliseconds(0), 0.0f);
    // The frequency is ticks per second, so that many ticks make 1000 ms and a quarter of them 250
    // ms.
    EXPECT_NEAR(CounterTicksToMilliseconds(CounterFrequency()), 1000.0f, 1e-3f);
    EXPECT_NEAR(CounterTicksToMilliseconds(CounterFrequency() / 4), 250.0f, 1e-3f);
}

} // namespace
