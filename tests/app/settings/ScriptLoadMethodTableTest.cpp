/*
 * Drives the load-method table through scene events and through its stored form, with a recording
 * hook standing in for real script calls. SetUp fills one table, publishes it as manager 19 and
 * registers the scene callbacks. LoadScene then fires callback lists 5 and 6 around a "wake"
 * marker, so g_Calls shows which methods ran on which side of it. The list is shared by the hook,
 * LoadScene and the tests, and SetUp empties it for each test.
 */
#include "app/settings/ScriptLoadMethodTable.h"
#include "core/containers/EventCallbackLists.h"
#include "support/LogCapture.h"
#include "object/ObjectTestSupport.h"
#include "object/serialize/BinaryTestSupport.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace
{

std::vector<std::string> g_Calls;

void RecordCall(const char* assembly, const char* space, const char* klass, const char* method)
{
    // Only the classes of the first assembly "exist".
    if (std::string(assembly) != "Game")
        return;
    g_Calls.push_back(std::string(space) + "." + klass + "." + method);
}

class ScriptLoadMethodTableTest : public ObjectSystemTest
{
protected:
    void SetUp() override
    {
        ObjectSystemTest::SetUp();
        g_Calls.clear();
        GetScriptLoadMethodHooks().invokeStatic = RecordCall;
        table.assemblyNames = {"Game", "Missing"};
        table.namespaceNames = {"", "Ns"};
        // Keeps the default assemblyIndex; the expected calls need that to select entry 0, "Game".
        LoadMethodClass known;
        known.namespaceIndex = 1;
        known.className = "Boot";
        // Non-default values, so the round trip can tell a field that was carried from one left at
        // its default.
        known.reservedValue1 = 5;
        known.reservedFlag = true;
        LoadMethodClass unknown;
        unknown.assemblyIndex = 1;
        unknown.className = "Gone";
        table.classes = {known, unknown};
        for (const char* name : {"A", "B", "C"})
        {
            LoadMethodEntry entry;
            entry.methodName = name;
            table.methods.push_back(entry);
        }
        LoadMethodEntry ofUnknown;
        ofUnknown.classIndex = 1;
        ofUnknown.methodName = "X";
        table.methods.push_back(ofUnknown);
        // Index 3 names the unknown class; 7, -1 and the class index 9 lie outside their lists.
        LoadMethodEntry badClass;
        badClass.classIndex = 9;
        table.methods.push_back(badClass);
        // Traced through the lists: 1 is Boot.B, 3 is the method of class "Gone", 7 and -1 miss
        // the five methods, 4 has the bad class, 0 is Boot.A. What remains is B, A, then C from
        // the secondary list.
        table.beforeWakeMethodsPrimary = {1, 3, 7, -1, 4, 0};
        table.beforeWakeMethodsSecondary = {2};
        table.afterWakeMethodsPrimary = {0, 0};
        table.afterWakeMethodsSecondary = {1};
        // LoadScene passes no table to the callbacks, so it has to be in the manager slot before
        // they run.
        SetManager(19, &table);
        ScriptLoadMethodTable::RegisterSceneCallbacks();
    }
    void TearDown() override
    {
        // The callbacks go first, so no scene event can look for the table once its slot is empty.
        ScriptLoadMethodTable::UnregisterSceneCallbacks();
        SetManager(19, nullptr);
        UnregisterManager(&table);
        // The hooks are global; resetting them keeps RecordCall out of later tests.
        GetScriptLoadMethodHooks() = {};
        ObjectSystemTest::TearDown();
    }
    static void LoadScene(int32_t mode)
    {
        CallbackList* lists = GetEventCallbackLists().lists;
        lists[5].InvokeSceneEvent(int32_t(1), static_cast<WakeBuckets*>(nullptr), mode);
        g_Calls.push_back("wake");
        lists[6].InvokeSceneEvent(int32_t(1), static_cast<WakeBuckets*>(nullptr), mode);
    }

    ScriptLoadMethodTable table;
};

TEST_F(ScriptLoadMethodTableTest, LoadModesTwoAndFourRunTheListsInOrder)
{
    for (int32_t mode : {2, 4})
    {
        g_Calls.clear();
        LogCapture log;
        LoadScene(mode);
        EXPECT_EQ(g_Calls, (std::vector<std::string>{"Ns.Boot.B", "Ns.Boot.A", "Ns.Boot.C", "wake", "Ns.Boot.A",
                                                     "Ns.Boot.A", "Ns.Boot.B"}))
            << mode;
        // The unknown class and the indices outside their lists leave no line.
        EXPECT_TRUE(LogCapture::Records().empty());
    }
    // Both lists are still invoked here, so it is the callbacks that turn these modes away.
    for (int32_t mode : {0, 1, 3, 5})
    {
        g_Calls.clear();
        LoadScene(mode);
        EXPECT_EQ(g_Calls, std::vector<std::string>{"wake"}) << mode;
    }
}

TEST_F(ScriptLoadMethodTableTest, StoredFormRoundTrips)
{
    ScriptLoadMethodTable empty;
    const std::vector<uint8_t> image = WriteWith([&](auto& pass) { empty.Transfer(pass); });
    // Four empty record and string arrays, four empty index arrays.
    EXPECT_EQ(image, std::vector<uint8_t>(32, 0));

    const std::vector<uint8_t> full = WriteWith([&](auto& pass) { table.Transfer(pass); });
    EXPECT_EQ(full.size() % 4, 0u);
    // The second round reads a byte-swapped image; written again in native order, it must equal
    // the same bytes as the first.
    for (int swapped = 0; swapped < 2; ++swapped)
    {
        ScriptLoadMethodTable read;
        if (swapped)
        {
            const std::vector<uint8_t> mirrored =
                WriteWith<MirroredWriter>([&](auto& pass) { table.Transfer(pass); });
            ReadWith<SwappedBinaryReader>(mirrored, [&](auto& pass) { read.Transfer(pass); });
        }
        else
            ReadWith(full, [&](auto& pass) { read.Transfer(pass); });
        EXPECT_EQ(WriteWith([&](auto& pass) { read.Transfer(pass); }), full) << swapped;
        ASSERT_EQ(read.classes.size(), 2u);
        EXPECT_EQ(read.classes[0].className, "Boot");
        EXPECT_EQ(read.classes[0].reservedValue1, 5);
        EXPECT_TRUE(read.classes[0].reservedFlag);
        EXPECT_EQ(read.beforeWakeMethodsPrimary, table.beforeWakeMethodsPrimary);
        UnregisterManager(&read);
    }
    UnregisterManager(&empty);
}

} // namespace
