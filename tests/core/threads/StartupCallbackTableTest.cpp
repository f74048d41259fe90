#include "core/threads/StartupCallbackTable.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

namespace
{

// Functions note "i<key>" or "c<key>" with the key passed as their argument.
std::vector<std::string> g_Trace;

int Key(void* argument)
{
    return static_cast<int>(reinterpret_cast<intptr_t>(argument));
}
void* Arg(int key)
{
    return reinterpret_cast<void*>(intptr_t{key});
}
void Init(void* argument)
{
    g_Trace.push_back("i" + std::to_string(Key(argument)));
}
void Cleanup(void* argument)
{
    g_Trace.push_back("c" + std::to_string(Key(argument)));
}

using Trace = std::vector<std::string>;

class StartupCallbackTableTest : public ::testing::Test
{
protected:
    void SetUp() override { g_Trace.clear(); }
    // Static: the tests below also register from inside an init.
    static inline StartupCallbackTable* s_Table;
    StartupCallbackTable table;
    void Register(StartupFunction init, StartupFunction cleanup, int key)
    {
        table.Register(init, cleanup, key, Arg(key));
    }
};

TEST_F(StartupCallbackTableTest, EmptyTableRunsNothing)
{
    table.RunCallbacks();
    table.RunCleanups();
    EXPECT_TRUE(g_Trace.empty());
}

TEST_F(StartupCallbackTableTest, InitsRunByKeyAndCleanupsInReverse)
{
    Register(&Init, &Cleanup, -5);
    Register(&Init, &Cleanup, 10);
    Register(&Init, &Cleanup, 0);
    // No init: passed over and never done, but its clean-up still runs.
    Register(nullptr, &Cleanup, 3);
    table.RunCallbacks();
    EXPECT_EQ(g_Trace, (Trace{"i-5", "i0", "i10"}));
    EXPECT_EQ(table.GetRecord(2).orderKey, 3);
    EXPECT_FALSE(table.GetRecord(2).done);
    EXPECT_TRUE(table.GetRecord(3).done);
    g_Trace.clear();
    table.RunCleanups();
    EXPECT_EQ(g_Trace, (Trace{"c10", "c3", "c0", "c-5"}));
    // A second shutdown pass calls no clean-up again; nothing runs an init again.
    g_Trace.clear();
    table.RunCleanups();
    table.RunCallbacks();
    EXPECT_TRUE(g_Trace.empty());
}

TEST_F(StartupCallbackTableTest, SecondRunOnlyRunsRecordsAddedSinceAndSortsAgain)
{
    Register(&Init, &Cleanup, 5);
    table.RunCallbacks();
    Register(&Init, &Cleanup, 1);
    Register(&Init, &Cleanup, 2);
    table.RunCallbacks();
    EXPECT_EQ(g_Trace, (Trace{"i5", "i1", "i2"}));
    EXPECT_EQ(table.GetRecord(0).orderKey, 1);
    EXPECT_EQ(table.GetRecord(2).orderKey, 5);
}

TEST_F(StartupCallbackTableTest, CleanupOfAnInitThatNeverRanIsNotCalled)
{
    Register(&Init, &Cleanup, 1);
    table.RunCallbacks();
    Register(&Init, &Cleanup, 2);
    g_Trace.clear();
    table.RunCleanups();
    EXPECT_EQ(g_Trace, Trace{"c1"});
}

TEST_F(StartupCallbackTableTest, RecordRegisteredByAnInitRunsLaterInTheSamePass)
{
    s_Table = &table;
    Register(&Init, &Cleanup, 0);
    Register(
        +[](void*)
        {
            g_Trace.push_back("r");
            // A smaller key than every other: still run at the end, where it was appended.
            s_Table->Register(&Init, &Cleanup, -100, Arg(-100));
        },
        nullptr, 1);
    Register(&Init, &Cleanup, 2);
    table.RunCallbacks();
    EXPECT_EQ(g_Trace, (Trace{"i0", "r", "i2", "i-100"}));
    EXPECT_EQ(table.GetCount(), 4);
}

TEST_F(StartupCallbackTableTest, FourHundredthRegistrationSucceedsTheNextAbortsWithAMessage)
{
    for (int i = 0; i < StartupCallbackTable::kCapacity; ++i)
        Register(&Init, nullptr, i);
    EXPECT_EQ(table.GetCount(), 400);
    EXPECT_EQ(table.GetRecord(399).orderKey, 399);
    EXPECT_DEATH(Register(&Init, nullptr, 400), "Start-up callback table is full");
    EXPECT_EQ(table.GetCount(), 400);
}

// The process table, filled by a static object as other files do.
int g_GlobalInitCalls = 0;
const StartupCallbackRegistrar g_Registrar(
    +[](void* argument) { *static_cast<int*>(argument) += 1; }, nullptr, 0, &g_GlobalInitCalls);

TEST(StartupCallbackTableGlobal, StaticRegistrarIsInTheProcessTable)
{
    ASSERT_EQ(GetStartupCallbackTable().GetCount(), 1);
    RunStartupCallbacks();
    RunStartupCallbacks();
    EXPECT_EQ(g_GlobalInitCalls, 1);
    RunStartupCleanups();
}

} // namespace
