/*
 * Drives the analytics client and custom events the way scripts do, through wrapper objects that
 * point to native ones. Attaching ties a client wrapper to the native client of the
 * WebServiceSettings manager, and sends then end up in the dispatcher's pending list, whose length
 * shows what was accepted. Ordinary refusals come back as result codes, whereas null arguments and
 * missing native events raise script exceptions. The raising calls therefore go through Thunk and
 * RaisedMessage, while the others are called directly.
 */
#include "web/analytics/AnalyticsClientScripts.h"

#include "object/ManagerTable.h"
#include "object/ObjectTestSupport.h"
#include "object/managed/ScriptHandles.h"
#include "object/managed/ScriptNativeMethods.h"
#include "object/managed/ScriptObjects.h"
#include "object/managed/ScriptStrings.h"
#include "support/ScriptTestRuntime.h"
#include "web/analytics/AnalyticsClient.h"
#include "web/analytics/AnalyticsDispatcher.h"
#include "web/analytics/WebServiceSettings.h"

#include <gtest/gtest.h>

#include <string>

namespace
{

// A native method as the runtime calls it: inside its raise-catching thunk.
template <auto Function, class... Arguments> void Thunk(Arguments... arguments)
{
    ScriptNativeThunk<Function>::Call(arguments...);
}

// Provides a settings manager in its slot and two bare script objects, which have no native
// counterpart until a test attaches or creates one.
class AnalyticsClientScriptsTest : public ScriptRuntimeTest
{
protected:
    void SetUp() override
    {
        ScriptRuntimeTest::SetUp();
        ShutdownObjectSystem();
        InitObjectSystem();
        // Drops a dispatcher left by an earlier test, along with its pending events.
        DestroyAnalyticsDispatcher();
        // Registration has to come before the id tables are built, and the tables before the
        // settings object is created.
        RegisterWebServiceSettingsClass();
        GetTypeRegistry()->BuildIdTables();
        settings = static_cast<WebServiceSettings*>(
            CreateObjectOfType(WebServiceSettings::GetClassTypeInfo(), 0, MemoryCategory::Default, 0));
        SetManager(kWebServiceSettingsSlot, settings);
        client = NewScriptObject(runtime.EngineObjectClass());
        event = NewScriptObject(runtime.EngineObjectClass());
    }
    void TearDown() override
    {
        // Both calls must accept a wrapper without a native object: the first test has already
        // released its client, and the second never gets an event created. They run while the
        // settings still exist, because the settings share the native client.
        AnalyticsClientRelease(client);
        CustomEventDestroy(event);
        SetManager(kWebServiceSettingsSlot, nullptr);
        DestroySceneObject(settings);
        DestroyAnalyticsDispatcher();
        ShutdownObjectSystem();
        ScriptRuntimeTest::TearDown();
    }
    std::string RaisedMessage(const std::function<void()>& call) const
    {
        ScriptObject* exception = runtime.CallAsManaged(call);
        return exception ? runtime.Message(exception) : std::string("<none>");
    }
    static ScriptObject* Text(const char* text) { return NewScriptString(text); }
    size_t Pending() { return GetAnalyticsDispatcher()->GetPendingCount(); }

    WebServiceSettings* settings = nullptr;
    ScriptObject* client = nullptr;
    ScriptObject* event = nullptr;
};

TEST_F(AnalyticsClientScriptsTest, AttachSendAndRelease)
{
    // The result code, not an exception, reports an unattached client.
    EXPECT_EQ(AnalyticsClientSendNamedEvent(client, Text("early")), ResultNoClient) << "no native client yet";
    ASSERT_TRUE(AnalyticsClientAttach(client));
    AnalyticsClient* native = settings->GetClient();
    ASSERT_NE(native, nullptr);
    EXPECT_EQ(GetScriptWrapperTarget(client), native);
    // One reference belongs to the wrapper and goes with the release at the end; the settings keep
    // the other.
    EXPECT_EQ(native->GetReferenceCount(), 2);

    CustomEventCreate(event, Text("level"));
    // One parameter per script type, each under its own name because a repeated name is refused.
    // The ten together just reach the default parameter limit, so an eleventh would make the send
    // below fail.
    EXPECT_TRUE(CustomEventAddBool(event, Text("b"), 1));
    EXPECT_TRUE(CustomEventAddChar(event, Text("c"), 65));
    EXPECT_TRUE(CustomEventAddByte(event, Text("y"), 200));
    EXPECT_TRUE(CustomEventAddSByte(event, Text("s"), -3));
    EXPECT_TRUE(CustomEventAddShort(event, Text("h"), -300));
    EXPECT_TRUE(CustomEventAddInt(event, Text("i"), 7));
    EXPECT_TRUE(CustomEventAddUInt(event, Text("u"), 8));
    EXPECT_TRUE(CustomEventAddUInt64(event, Text("l"), 9));
    EXPECT_TRUE(CustomEventAddDouble(event, Text("d"), 0.25));
    EXPECT_TRUE(CustomEventAddText(event, Text("t"), Text("x")));
    EXPECT_FALSE(CustomEventAddInt(event, Text("i"), 1)) << "a name once";
    const auto* custom = static_cast<CustomEvent*>(GetScriptWrapperTarget(event));
    ASSERT_NE(custom, nullptr);
    // The narrow script types have no kind of their own: a char is stored as an integer. The
    // 64-bit unsigned value keeps a separate kind.
    EXPECT_EQ(custom->parameters.entries.at("c").kind, IntParameter);
    EXPECT_EQ(custom->parameters.entries.at("l").kind, UInt64Parameter);

    // Six of the following sends are accepted: the custom event, the named event, the transaction
    // with a signature, gender, birth year and user id. The transaction with an empty currency is
    // refused and adds nothing.
    const size_t before = Pending();
    EXPECT_EQ(AnalyticsClientSendCustomEvent(client, event), ResultOk);
    EXPECT_EQ(AnalyticsClientSendNamedEvent(client, Text("plain")), ResultOk);
    EXPECT_EQ(AnalyticsClientTransaction(client, Text("gem"), 1.5, Text("")), ResultInvalidArgument);
    // A null receipt is allowed here, unlike a null product or currency.
    EXPECT_EQ(AnalyticsClientTransactionWithReceipt(client, Text("gem"), 1.5, Text("EUR"), nullptr, Text("sig"), 1),
              ResultOk);
    EXPECT_EQ(AnalyticsClientUserGender(client, 1), ResultOk);
    EXPECT_EQ(AnalyticsClientUserBirthYear(client, 1999), ResultOk);
    EXPECT_EQ(AnalyticsClientUserId(client, Text("me")), ResultOk);
    EXPECT_EQ(Pending(), before + 6);
    EXPECT_EQ(AnalyticsClientFlush(client), ResultNoClient) << "no upload queue to flush";

    AnalyticsClientRelease(client);
    EXPECT_EQ(GetScriptWrapperTarget(client), nullptr);
    // Reading the native client after the release is valid only because the settings still hold
    // their reference.
    EXPECT_EQ(native->GetReferenceCount(), 1);
}

TEST_F(AnalyticsClientScriptsTest, MissingEventsAndNullArgumentsRaise)
{
    ASSERT_TRUE(AnalyticsClientAttach(client));
    // The event wrapper has no native event yet, and that must raise both when it is the object
    // called and when it is passed to a send.
    EXPECT_EQ(RaisedMessage([&] { Thunk<&CustomEventAddInt>(event, Text("n"), 1); }), kMissingCustomEventText);
    EXPECT_EQ(RaisedMessage([&] { Thunk<&AnalyticsClientSendCustomEvent>(client, event); }), kMissingCustomEventText);
    EXPECT_EQ(RaisedMessage([&] { Thunk<&CustomEventCreate>(event, nullptr); }), "The argument 'name' is null");
    // With one null at a time, the message shows which argument was rejected.
    EXPECT_EQ(RaisedMessage([&] { Thunk<&AnalyticsClientTransaction>(client, nullptr, 1.0, Text("EUR")); }),
              "The argument 'productId' is null");
    EXPECT_EQ(RaisedMessage([&] { Thunk<&AnalyticsClientTransaction>(client, Text("p"), 1.0, nullptr); }),
              "The argument 'currency' is null");
    EXPECT_EQ(RaisedMessage([&] { Thunk<&AnalyticsClientUserId>(client, nullptr); }), "The argument 'userId' is null");
    EXPECT_EQ(RaisedMessage([&] { Thunk<&AnalyticsClientSendNamedEvent>(client, nullptr); }), "The argument 'name' is null");

    // Attaching takes its client from the settings, so an empty slot must make it answer false
    // without raising. The settings are put back afterwards so that TearDown starts from the usual
    // state.
    SetManager(kWebServiceSettingsSlot, nullptr);
    ScriptObject* other = NewScriptObject(runtime.EngineObjectClass());
    EXPECT_FALSE(AnalyticsClientAttach(other)) << "no web-service settings";
    SetManager(kWebServiceSettingsSlot, settings);
}

} // namespace
