/*
 * Checks the functions that scripts call to read and change the analytics settings, first with the
 * manager slot empty and then against a real AnalyticsManager. Values written through a setter are
 * compared both with the matching getter and with the manager's own fields. The last test looks at
 * how the functions are registered with the script runtime. The fixture restarts the object system
 * around each test, and a test that needs a manager calls MakeManager, which also puts it into its
 * slot.
 */
#include "web/analytics/AnalyticsBindings.h"

#include "object/ManagerTable.h"
#include "object/ObjectTestSupport.h"
#include "object/managed/ScriptNativeMethods.h"
#include "object/managed/ScriptStrings.h"
#include "support/LogCapture.h"
#include "support/ScriptTestRuntime.h"
#include "web/analytics/AnalyticsDispatcher.h"
#include "web/analytics/AnalyticsManager.h"
#include "web/analytics/AnalyticsModule.h"

#include <gtest/gtest.h>

#include <string>

namespace
{

// Copies the text before the temporary string dies; going through c_str() also ends it at the
// first zero character.
std::string BindingText(ScriptObject* text)
{
    return ScriptStringToStdString(text).c_str();
}

// Leaves the manager slot empty by default, which is the state the first test needs.
class AnalyticsBindingsTest : public ScriptRuntimeTest
{
protected:
    void SetUp() override
    {
        ScriptRuntimeTest::SetUp();
        // Shutting down first discards types and objects left by earlier tests, so registration
        // starts from a fresh object system.
        ShutdownObjectSystem();
        InitObjectSystem();
    }
    void TearDown() override
    {
        if (manager)
        {
            // The slot is emptied before the object is destroyed, so no lookup can reach a dead
            // manager. The dispatcher and the object system go afterwards, and the script runtime
            // last.
            SetManager(kAnalyticsManagerSlot, nullptr);
            DestroySceneObject(manager);
        }
        DestroyAnalyticsDispatcher();
        ShutdownObjectSystem();
        ScriptRuntimeTest::TearDown();
    }
    AnalyticsManager* MakeManager()
    {
        // The class must be registered before the id tables are built, and both must precede
        // creating an object of the type.
        RegisterAnalyticsManagerClass();
        GetTypeRegistry()->BuildIdTables();
        manager = static_cast<AnalyticsManager*>(
            CreateObjectOfType(AnalyticsManager::GetClassTypeInfo(), 0, MemoryCategory::Default, 0));
        SetManager(kAnalyticsManagerSlot, manager);
        return manager;
    }
    AnalyticsManager* manager = nullptr;
};

TEST_F(AnalyticsBindingsTest, WithoutAManagerGettersAnswerNothingAndSettersDoNothing)
{
    EXPECT_EQ(GetErrorReportingRecord(), nullptr);
    EXPECT_EQ(GetOptionsRecord(), nullptr);
    AnalyticsSetEnabled(1);
    AnalyticsOptionsSetMaskBit(3, 1);
    // With nothing to store into, the setters must simply return.
    AnalyticsSetEventUrl(NewScriptString("x"));
    EXPECT_FALSE(AnalyticsGetEnabled());
    EXPECT_FALSE(AnalyticsGetOverride());
    EXPECT_FALSE(AnalyticsOptionsGetEnabled());
    EXPECT_FALSE(AnalyticsOptionsGetMaskBit(3));
    EXPECT_FALSE(AnalyticsOptionsGetFlag());
    EXPECT_FALSE(AnalyticsOptionsGetOverride());
    // The text getters still have to return something that converts to an empty text.
    EXPECT_EQ(BindingText(AnalyticsGetEventUrl()), "");
    EXPECT_EQ(BindingText(AnalyticsGetConfigUrl()), "");
    EXPECT_EQ(BindingText(AnalyticsOptionsGetText(8)), "");
}

TEST_F(AnalyticsBindingsTest, CallsAndTheirEffects)
{
    AnalyticsManager* made = MakeManager();
    EXPECT_EQ(GetErrorReportingRecord(), &made->errorReporting);
    EXPECT_EQ(GetOptionsRecord(), &made->options);

    // One setter and getter pair with the manager field behind it, so that five flags share the
    // same checks.
    struct Flag
    {
        void (*set)(uint8_t);
        bool (*get)();
        const bool* stored;
    };
    const Flag flags[] = {
        {&AnalyticsSetEnabled, &AnalyticsGetEnabled, &made->enabled},
        {&AnalyticsSetOverride, &AnalyticsGetOverride, &made->overrideEnabled},
        {&AnalyticsOptionsSetEnabled, &AnalyticsOptionsGetEnabled, &made->options.enabled},
        {&AnalyticsOptionsSetFlag, &AnalyticsOptionsGetFlag, &made->options.optionFlag},
        {&AnalyticsOptionsSetOverride, &AnalyticsOptionsGetOverride, &made->options.overrideEnabled},
    };
    for (const Flag& flag : flags)
    {
        flag.set(2);
        EXPECT_TRUE(flag.get());
        // Reads the raw byte because a 2 kept in the bool could still pass as true through the
        // getter.
        EXPECT_EQ(*reinterpret_cast<const uint8_t*>(flag.stored), 1) << "a byte 2 is stored as 1";
        flag.set(0);
        EXPECT_FALSE(flag.get());
    }

    made->options.optionMask = 0;
    // The bit number wraps at 32: 33 - 32 = 1, so the mask becomes 1 << 1 = 2. Reading bit 65
    // wraps twice to the same bit.
    AnalyticsOptionsSetMaskBit(33, 1);
    EXPECT_EQ(made->options.optionMask, 2u) << "bit 33 is bit 1";
    EXPECT_TRUE(AnalyticsOptionsGetMaskBit(1));
    EXPECT_TRUE(AnalyticsOptionsGetMaskBit(65));
    AnalyticsOptionsSetMaskBit(1, 0);
    EXPECT_EQ(made->options.optionMask, 0u);

    AnalyticsSetEventUrl(NewScriptString("https://events"));
    AnalyticsSetConfigUrl(NewScriptString("https://config"));
    EXPECT_EQ(BindingText(AnalyticsGetEventUrl()), "https://events");
    EXPECT_EQ(BindingText(AnalyticsGetConfigUrl()), "https://config");
    AnalyticsSetEventUrl(NewScriptString(""));
    EXPECT_TRUE(made->eventUrl.empty()) << "an empty override is stored; the dispatcher then uses the default";

    // Keys 8 and 11 select the two text options; 9, used below, selects none.
    AnalyticsOptionsSetText(8, NewScriptString("first"));
    AnalyticsOptionsSetText(11, NewScriptString("second"));
    EXPECT_EQ(BindingText(AnalyticsOptionsGetText(8)), "first");
    EXPECT_EQ(BindingText(AnalyticsOptionsGetText(11)), "second");
    // Capturing starts after the valid calls, so the two records can only come from the getter and
    // the setter with key 9.
    LogCapture log;
    EXPECT_EQ(BindingText(AnalyticsOptionsGetText(9)), "");
    AnalyticsOptionsSetText(9, NewScriptString("ignored"));
    ASSERT_EQ(log.Records().size(), 2u) << "each wrong key logs once";
    for (const LogCapture::Record& record : log.Records())
    {
        EXPECT_EQ(record.mode, 1u);
        EXPECT_EQ(record.context, nullptr);
    }
    // The ignored write must not have landed in a neighbouring text.
    EXPECT_EQ(std::string(made->options.firstText.c_str()), "first");
}

TEST_F(AnalyticsBindingsTest, TheRegistrarsWalkTheirTables)
{
    // The runtime may already hold methods, so the counts are relative. The second is cumulative:
    // 13 from the first registrar plus 10 from the second make 23.
    const int before = runtime.Control().NativeMethodCount();
    RegisterAnalyticsBindingsA();
    EXPECT_EQ(runtime.Control().NativeMethodCount(), before + 13);
    RegisterAnalyticsBindingsB();
    EXPECT_EQ(runtime.Control().NativeMethodCount(), before + 23);
    // Counting alone would miss a name paired with the wrong function, so two entries are compared
    // with the exact function expected.
    EXPECT_EQ(runtime.Control().FindNativeMethod("GannetEngine.Analytics.AnalyticsOptions::SetMaskBit"),
              ScriptNativeMethod<&AnalyticsOptionsSetMaskBit>());
    EXPECT_EQ(runtime.Control().FindNativeMethod("GannetEngine.RemoteSettings::HasKey"),
              ScriptNativeMethod<&RemoteConfigHasKey>());
}

} // namespace
