/*
 * Exercises the native analytics client: its limits, the JSON text it produces and the conditions
 * under which it refuses an event. Accepted events stay in the dispatcher's pending list, so a
 * test compares the list's length before and after a call and reads the newest text from its end.
 * The client's limits can be replaced by a remote configuration, while the hourly count lives in
 * the dispatcher. Scene timings and scene-loaded events arrive through global callback lists
 * instead of direct calls, so those tests invoke the lists.
 */
#include "web/analytics/AnalyticsClient.h"

#include "core/memory/NewTagged.h"
#include "object/ObjectTestSupport.h"
#include "core/containers/EventCallbackLists.h"
#include "resources/Scene.h"
#include "resources/SceneLoadTask.h"
#include "resources/SceneManager.h"
#include "web/analytics/AnalyticsDispatcher.h"
#include "web/analytics/DeviceFacts.h"

#include <gtest/gtest.h>

#include <string>

namespace
{

// The dispatcher has no queue here: accepted events wait in its pending list.
class AnalyticsClientTest : public ObjectSystemTest
{
protected:
    void SetUp() override
    {
        ObjectSystemTest::SetUp();
        // A leftover dispatcher would bring its pending events and its hourly count into this
        // test.
        DestroyAnalyticsDispatcher();
        client = NewTagged<AnalyticsClient>(kAnalyticsMemory);
        // The tests rely on what Start sets up: the configuration listeners, the watched limits
        // and the ready state that sends check first.
        client->Start();
    }
    void TearDown() override
    {
        // Released before the dispatcher is destroyed, because the client refers to it through
        // owner.
        client->Release();
        DestroyAnalyticsDispatcher();
        ObjectSystemTest::TearDown();
    }
    AnalyticsDispatcher& Dispatcher() { return *client->owner; }
    size_t Pending() { return Dispatcher().GetPendingCount(); }
    std::string LastText()
    {
        // The text is copied out while the lock is held, so the list cannot change during the
        // read. An empty list gives an empty text.
        ScopedLock lock(Dispatcher().pendingLock);
        return Dispatcher().pending.empty() ? std::string() : Dispatcher().pending.back()->text.c_str();
    }
    // The record's own members: what follows the base members.
    static std::string Tail(const std::string& text, const char* from)
    {
        // Cuts off the leading members, which vary from run to run. If the marker is absent, the
        // result is "<missing>", which makes the comparison fail visibly.
        const size_t at = text.find(from);
        return at == std::string::npos ? std::string("<missing>") : text.substr(at);
    }

    AnalyticsClient* client = nullptr;
};

TEST_F(AnalyticsClientTest, StartTakesTheListenersAndWatchesTheLimits)
{
    EXPECT_TRUE(client->IsStarted());
    EXPECT_EQ(client->configListeners, Dispatcher().GetConfigListeners());
    EXPECT_TRUE(client->limits.watching);
    // Looks at a fresh structure, so the values are the built-in ones whatever a configuration did
    // to the client's own limits.
    const AnalyticsEventLimits defaults;
    EXPECT_EQ(defaults.maxNameLength, 100u);
    EXPECT_EQ(defaults.eventsPerHour, 100u);
    EXPECT_EQ(defaults.maxParameters, 10u);
    EXPECT_EQ(defaults.maxParameterBytes, 500u);
}

TEST_F(AnalyticsClientTest, NameCountAndSizeLimitsInTheirOrder)
{
    struct Case
    {
        // Only the name has its own limit: a five-letter name plus 500 parameter bytes is still
        // accepted, so the name does not count towards the bytes.
        size_t nameLength;
        int parameters;
        int32_t textBytes; // one text parameter of this many bytes on top, when not negative
        int32_t result;
    };
    // Parameter names "pN" (2 bytes) hold ints: 6 bytes each.
    const Case cases[] = {
        {100, 0, -1, ResultOk},
        {101, 0, -1, ResultTooLarge},
        {5, 10, -1, ResultOk},
        {5, 11, -1, ResultTooManyParameters},
        {5, 11, 1000, ResultTooManyParameters}, // the count is tested before the size
        {5, 9, 500 - 9 * 6 - 1, ResultOk},      // 500 bytes exactly ("t" + text)
        {5, 9, 500 - 9 * 6, ResultTooLarge},    // 501
    };
    // For the exact fit, nine integers take 9 * 6 = 54 bytes and the text is 500 - 54 - 1 = 445
    // long. With its one-letter name it adds 446, which makes 500. One more character gives 501
    // and a refusal. The text is also the tenth parameter, which the count still allows.
    for (const Case& c : cases)
    {
        CustomEvent event(String(std::string(c.nameLength, 'n').c_str()));
        // From the eleventh parameter on an "x" is appended, giving "p0x", because a second "p0"
        // would be refused as a duplicate.
        for (int i = 0; i < c.parameters; ++i)
            ASSERT_TRUE(event.parameters.AddInt(("p" + std::to_string(i % 10) + (i >= 10 ? "x" : "")).c_str(), i));
        if (c.textBytes >= 0)
            event.parameters.AddText("t", String(std::string(size_t(c.textBytes), 'x').c_str()));
        const size_t before = Pending();
        EXPECT_EQ(client->SendCustomEvent(event), c.result) << c.nameLength << " " << c.parameters;
        // A refused event must not reach the pending list.
        EXPECT_EQ(Pending(), before + (c.result == ResultOk ? 1 : 0));
    }
}

TEST_F(AnalyticsClientTest, BytesPerParameterKind)
{
    // The total grows by the length of the name plus the size of the value: 4 for both 32-bit
    // kinds, 8 for the 64-bit integer and the double, 1 for a bool and the length for a text. So
    // "abc" with an int adds 3 + 4 = 7.
    CustomEventParameters parameters;
    ASSERT_TRUE(parameters.AddInt("abc", -1));
    EXPECT_EQ(parameters.byteTotal, 7);
    ASSERT_TRUE(parameters.AddUInt("abcd", 1));
    EXPECT_EQ(parameters.byteTotal, 7 + 8);
    ASSERT_TRUE(parameters.AddUInt64("a", 1));
    EXPECT_EQ(parameters.byteTotal, 15 + 9);
    ASSERT_TRUE(parameters.AddDouble("ab", 0.5));
    EXPECT_EQ(parameters.byteTotal, 24 + 10);
    ASSERT_TRUE(parameters.AddBool("b", true));
    EXPECT_EQ(parameters.byteTotal, 34 + 2);
    ASSERT_TRUE(parameters.AddText("tt", "hello"));
    EXPECT_EQ(parameters.byteTotal, 36 + 7);
    EXPECT_EQ(parameters.count, 6);
}

TEST_F(AnalyticsClientTest, ParametersKeepTheirFirstValueAndInsertionOrder)
{
    CustomEvent event("level");
    // The names are deliberately not in alphabetical order, so sorted output would fail the
    // comparison below.
    ASSERT_TRUE(event.parameters.AddText("zeta", "z"));
    ASSERT_TRUE(event.parameters.AddInt("alpha", -3));
    // A taken name is refused even with another type, and the first value stays.
    EXPECT_FALSE(event.parameters.AddInt("zeta", 9));
    ASSERT_TRUE(event.parameters.AddBool("mid", true));
    // The largest 64-bit value would come out wrong if it passed through a signed integer or a
    // double.
    ASSERT_TRUE(event.parameters.AddUInt64("big", 18446744073709551615ull));
    ASSERT_TRUE(event.parameters.AddDouble("half", 0.5));
    EXPECT_EQ(event.parameters.count, 5);
    ASSERT_EQ(client->SendCustomEvent(event), ResultOk);
    EXPECT_EQ(Tail(LastText(), "\"name\""),
              "\"name\":\"level\",\"params\":{\"zeta\":\"z\",\"alpha\":-3,\"mid\":true,"
              "\"big\":18446744073709551615,\"half\":0.5}}");
    ASSERT_EQ(client->SendNamedEvent("plain"), ResultOk);
    EXPECT_EQ(Tail(LastText(), "\"name\""), "\"name\":\"plain\"}") << "no parameters object";
}

TEST_F(AnalyticsClientTest, TheHourlyWindow)
{
    // The default allows 100 events per hour, so the loop uses up the window exactly.
    for (int i = 0; i < 100; ++i)
        ASSERT_EQ(client->SendNamedEvent("e"), ResultOk) << i;
    EXPECT_EQ(client->SendNamedEvent("e"), ResultRateLimited);
    EXPECT_EQ(Dispatcher().windowCount, 100) << "a refused event leaves the count";
    // Transactions are neither sized nor counted.
    EXPECT_EQ(client->SendTransaction("p", 1.0, "EUR"), ResultOk);

    const uint64_t now = GetUnixTimeMilliseconds();
    // Makes the window 59 minutes old; the minute left over keeps the result independent of how
    // long the test itself takes.
    Dispatcher().windowStartMs = now - kEventWindowMilliseconds + 60000;
    EXPECT_EQ(client->SendNamedEvent("e"), ResultRateLimited) << "still inside the hour";
    Dispatcher().windowStartMs = now - kEventWindowMilliseconds;
    EXPECT_EQ(client->SendNamedEvent("e"), ResultOk) << "exactly an hour opens a new window";
    // The new window already counts the event that opened it.
    EXPECT_EQ(Dispatcher().windowCount, 1);
    // The count is filled again so that only the window's start can explain why the next event is
    // accepted.
    Dispatcher().windowCount = 100;
    // A start ten minutes in the future cannot be a valid window, so it is replaced; otherwise
    // events would stay blocked until the clock caught up.
    Dispatcher().windowStartMs = now + 600000; // the clock went back
    EXPECT_EQ(client->SendNamedEvent("e"), ResultOk);
    EXPECT_EQ(Dispatcher().windowCount, 1);
}

TEST_F(AnalyticsClientTest, TransactionsAndUserFacts)
{
    EXPECT_EQ(client->SendTransaction("", 1.0, "EUR"), ResultInvalidArgument);
    EXPECT_EQ(client->SendTransaction("gem", 1.0, ""), ResultInvalidArgument);
    // Taken after the two invalid transactions, so the final count covers accepted calls only.
    const size_t before = Pending();
    ASSERT_EQ(client->SendTransaction("gem", 2.5, "EUR"), ResultOk);
    const std::string plain = Tail(LastText(), "\"productId\"");
    // Searching backwards from position 0 tests for a prefix. The comparison stops at the
    // transaction id, whose value is not fixed.
    EXPECT_EQ(plain.rfind("\"productId\":\"gem\",\"amount\":2.5,\"currency\":\"EUR\",\"transactionId\":", 0), 0u)
        << plain;
    EXPECT_EQ(plain.find("receipt"), std::string::npos);
    // An empty receipt text leaves no member of its own; the receipt object then holds just the
    // signature.
    ASSERT_EQ(client->SendTransaction("gem", 2.5, "EUR", "", "sig", true), ResultOk);
    EXPECT_NE(LastText().find(",\"flag\":true,\"receipt\":{\"signature\":\"sig\"}}"), std::string::npos) << LastText();

    struct Gender
    {
        int32_t value;
        const char* text;
    };
    // The value 7 is outside the known ones and must fall back to the third text.
    for (const Gender g : {Gender{0, kGenderTexts[0]}, Gender{1, kGenderTexts[1]}, Gender{7, kGenderTexts[2]}})
    {
        ASSERT_EQ(client->SetUserGender(g.value), ResultOk);
        EXPECT_EQ(Tail(LastText(), "\"gender\""), std::string("\"gender\":\"") + g.text + "\"}");
        // A record about one user fact must not carry another.
        EXPECT_EQ(LastText().find("userId"), std::string::npos);
    }
    ASSERT_EQ(client->SetUserBirthYear(1990), ResultOk);
    EXPECT_EQ(Tail(LastText(), "\"birthYear\""), "\"birthYear\":1990}");
    ASSERT_EQ(client->SetUserId("u-1"), ResultOk);
    EXPECT_EQ(Tail(LastText(), "\"userId\""), "\"userId\":\"u-1\"}");
    // Two transactions, three genders, the birth year and the user id make seven.
    EXPECT_EQ(Pending(), before + 7);
}

TEST_F(AnalyticsClientTest, RemoteLimitsAndADisabledClient)
{
    RemoteConfigListeners* listeners = Dispatcher().GetConfigListeners();
    // Feeds the text to the listeners as if a configuration had arrived; the client must take over
    // all four limits.
    listeners->Dispatch("{\"eventLimits\":{\"enabled\":true,\"limits\":{\"values\":{\"maxNameLength\":3,"
                        "\"eventsPerHour\":7,\"maxParameters\":2,\"maxParameterBytes\":50}}}}");
    EXPECT_EQ(client->limits.maxNameLength, 3u);
    EXPECT_EQ(client->limits.eventsPerHour, 7u);
    EXPECT_EQ(client->limits.maxParameters, 2u);
    EXPECT_EQ(client->limits.maxParameterBytes, 50u);
    // Four letters exceed the new limit of 3, which shows that sends use the received values.
    EXPECT_EQ(client->SendNamedEvent("four"), ResultTooLarge);
    // A member that is not an object leaves every limit.
    listeners->Dispatch("{\"eventLimits\":{\"enabled\":true,\"limits\":5}}");
    listeners->Dispatch("{\"eventLimits\":7}");
    EXPECT_EQ(client->limits.maxNameLength, 3u);

    listeners->Dispatch("{\"eventLimits\":{\"enabled\":false}}");
    // From here on nothing may be added, neither by direct sends nor by the load-timing callback.
    const size_t before = Pending();
    EXPECT_EQ(client->SendNamedEvent("a"), ResultDisabled);
    EXPECT_EQ(client->SendTransaction("", 1.0, ""), ResultDisabled) << "ready is checked first";
    EXPECT_EQ(client->SetUserGender(0), ResultDisabled);
    EXPECT_EQ(client->SetUserBirthYear(2000), ResultDisabled);
    EXPECT_EQ(client->SetUserId("u"), ResultDisabled);
    const float timings[4] = {1.0f, 2.0f, 3.0f, 4.0f};
    // The cast passes the array as a plain pointer, the argument type given to the callback list.
    GetLoadTimingCallbacks().Invoke2(static_cast<const float*>(timings), "scene");
    EXPECT_EQ(Pending(), before);
}

TEST_F(AnalyticsClientTest, SceneTimingsAreScaledAndTruncated)
{
    // Seconds become whole milliseconds: 1.25 gives 1250, while 0.0004 gives 0.4 and is cut to 0.
    const float timings[4] = {1.25f, 0.0004f, 2.0f, 3.5f};
    GetLoadTimingCallbacks().Invoke2(static_cast<const float*>(timings), "Levels/One");
    EXPECT_EQ(Tail(LastText(), "\"scene\""),
              "\"scene\":\"Levels/One\",\"perform\":1250,\"complete\":0,\"integrate\":2000,\"total\":3500}");
}

TEST_F(AnalyticsClientTest, SceneLoadedEventsNeedASceneWithAPath)
{
    const size_t before = Pending();
    CallbackList& loaded = GetEventCallbackLists().lists[kSceneLoadedAfterWakeEventList];
    // A handle that matches no scene must be ignored, not dereferenced.
    loaded.InvokeSceneEvent(int32_t(987654), static_cast<WakeBuckets*>(nullptr), int32_t(1));
    EXPECT_EQ(Pending(), before) << "no such scene";
    // An existing scene whose path is empty separates the path check from the lookup before it.
    Scene* empty = GetSceneManager()->CreateEmptyScene();
    ASSERT_NE(empty, nullptr);
    ASSERT_TRUE(empty->GetPath().empty());
    loaded.InvokeSceneEvent(empty->GetHandle(), static_cast<WakeBuckets*>(nullptr), int32_t(1));
    EXPECT_EQ(Pending(), before) << "a scene without a path";
    // Unloaded here so that the scene does not stay behind in the scene manager.
    GetSceneManager()->UnloadScene(empty);
}

} // namespace
