/*
 * Tests the service settings that arrive in the "analytics" member of a config document, and the
 * small state that is stored between runs as JSON text. A holder attaches to the listeners, and
 * each dispatched document changes the members it names and leaves the others, so settings build
 * up over several documents. The stored state is written as compact text and read back in the same
 * merging way.
 */
#include "web/analytics/ServiceConfiguration.h"

#include "web/analytics/RemoteConfig.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace
{

// Copies into a standard vector, which the test macros can compare and print.
std::vector<uint32_t> ServiceIntervalsOf(const ServiceConfiguration& configuration)
{
    return std::vector<uint32_t>(configuration.dispatch.intervals.begin(), configuration.dispatch.intervals.end());
}

class ServiceConfigurationTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        listeners = RemoteConfigListeners::Create();
        ServiceConfiguration::Attach(&holder, listeners);
    }
    void TearDown() override
    {
        // Detach before release, as it still needs the listeners. It also runs after a test that
        // has detached already.
        ServiceConfiguration::Detach(&holder, listeners);
        listeners->Release();
    }
    // Wraps the text as the value of "analytics". The text may be any JSON value, which the test
    // with arrays and numbers makes use of.
    void Apply(const std::string& member) { listeners->Dispatch(("{\"analytics\":" + member + "}").c_str()); }

    RemoteConfigListeners* listeners = nullptr;
    ServiceConfigurationHolder holder;
    // Refers into the holder, so what a dispatch changes is seen here without asking again.
    ServiceConfiguration& configuration = holder.configuration;
};

TEST_F(ServiceConfigurationTest, StartsFromTheDefaults)
{
    // A separate object that no listener has touched.
    const ServiceConfiguration fresh;
    EXPECT_TRUE(fresh.enabled);
    EXPECT_STREQ(fresh.defaultEventUrl.c_str(), kDefaultAnalyticsEventUrl);
    EXPECT_STREQ(fresh.defaultSecondUrl.c_str(), kDefaultAnalyticsSecondUrl);
    EXPECT_STREQ(fresh.defaultConfigUrl.c_str(), kDefaultAnalyticsConfigUrl);
    for (const char* url : {kDefaultAnalyticsEventUrl, kDefaultAnalyticsSecondUrl, kDefaultAnalyticsConfigUrl})
        EXPECT_EQ(std::string(url).rfind("https://", 0), 0u) << url;
    EXPECT_EQ(fresh.configNumber, -1);
    EXPECT_EQ(fresh.configValue3600, 3600u);
    EXPECT_EQ(fresh.dispatch.dispatchValue1800, 1800);
    EXPECT_EQ(ServiceIntervalsOf(fresh), std::vector<uint32_t>(std::begin(kDefaultAnalyticsIntervals),
                                                         std::end(kDefaultAnalyticsIntervals)));
    EXPECT_EQ(fresh.dispatch.queueValueA, 300u);
    EXPECT_EQ(fresh.dispatch.secondValue, 30u);
    EXPECT_EQ(fresh.dispatch.dispatchValue1, 1u);
    EXPECT_EQ(fresh.dispatch.queueValueB, 300u);
    EXPECT_EQ(fresh.dispatch.retentionSeconds, 2592000u);
    EXPECT_EQ(fresh.dispatch.countLimit, 20u);
    EXPECT_EQ(fresh.dispatch.intervalSeconds, 60u);
}

TEST_F(ServiceConfigurationTest, ReadsEveryMemberAndAccumulatesOverDocuments)
{
    // The seven queue members get the values 1 to 7, so two that are mixed up would show in the
    // comparison below.
    Apply(R"({"enabled":false,"eventUrl":"http://e","secondUrl":"http://s","configUrl":"http://c",
              "configNumber":-1,"configValue":7,
              "dispatch":{"dispatchValue":9,"intervals":[5,6],
                          "queue":{"queueValueA":1,"secondValue":2,"dispatchValue1":3,"queueValueB":4,
                                   "retentionSeconds":5,"countLimit":6,"intervalSeconds":7}}})");
    EXPECT_FALSE(configuration.enabled);
    EXPECT_STREQ(configuration.defaultEventUrl.c_str(), "http://e");
    EXPECT_STREQ(configuration.defaultSecondUrl.c_str(), "http://s");
    // The document carries a configUrl, but it is not taken over: this address keeps its default.
    EXPECT_STREQ(configuration.defaultConfigUrl.c_str(), kDefaultAnalyticsConfigUrl);
    // The document repeats the default here, so this line cannot tell reading from ignoring. The
    // 12 in the second document does.
    EXPECT_EQ(configuration.configNumber, -1);
    EXPECT_EQ(configuration.configValue3600, 7u);
    EXPECT_EQ(configuration.dispatch.dispatchValue1800, 9);
    EXPECT_EQ(ServiceIntervalsOf(configuration), (std::vector<uint32_t>{5, 6}));
    const DispatchSettings& d = configuration.dispatch;
    EXPECT_EQ((std::vector<uint32_t>{d.queueValueA, d.secondValue, d.dispatchValue1, d.queueValueB,
                                     d.retentionSeconds, d.countLimit, d.intervalSeconds}),
              (std::vector<uint32_t>{1, 2, 3, 4, 5, 6, 7}));

    // Names two members. What the first document set, such as the event address and the count
    // limit, must survive.
    Apply(R"({"enabled":true,"configNumber":12})");
    EXPECT_TRUE(configuration.enabled);
    EXPECT_EQ(configuration.configNumber, 12);
    EXPECT_STREQ(configuration.defaultEventUrl.c_str(), "http://e");
    // d refers to the live settings and was not copied, so this reads the state after the second
    // document.
    EXPECT_EQ(d.countLimit, 6u);
}

TEST_F(ServiceConfigurationTest, MemberThatIsNoObjectChangesNothing)
{
    // A value of the wrong kind is ignored as a whole and does not reset anything to defaults.
    for (const char* member : {"[1]", "\"x\"", "5", "null"})
        Apply(member);
    listeners->Dispatch(R"({"other":{"enabled":false}})");
    EXPECT_TRUE(configuration.enabled);
    EXPECT_EQ(configuration.configNumber, -1);
}

TEST_F(ServiceConfigurationTest, IntervalsTakeTheFirstTwentyWithoutZeros)
{
    std::string values;
    // Builds 25 entries with every fourth one zero: 1,2,3,0,5 and so on up to 25.
    for (uint32_t i = 1; i <= 25; ++i)
        values += (i > 1 ? "," : "") + std::to_string(i % 4 == 0 ? 0 : i);
    Apply(R"({"dispatch":{"intervals":[)" + values + "]}}");
    std::vector<uint32_t> expected;
    // Zeros are left out but use up places: of the first twenty entries five are zero, so fifteen
    // remain and the last is 19. The 21 is not reached, although the result has room for it.
    for (uint32_t i = 1; i <= 20; ++i)
        if (i % 4 != 0)
            expected.push_back(i);
    EXPECT_EQ(ServiceIntervalsOf(configuration), expected);

    // An empty list, or zeros only, keep what there was.
    Apply(R"({"dispatch":{"intervals":[]}})");
    Apply(R"({"dispatch":{"intervals":[0,0,0]}})");
    EXPECT_EQ(ServiceIntervalsOf(configuration), expected);
}

TEST_F(ServiceConfigurationTest, DetachStopsTheUpdatesAndAttachRegistersOnce)
{
    // The fixture has attached the holder already, so this second call must leave the list at one
    // callback.
    ServiceConfiguration::Attach(&holder, listeners);
    EXPECT_EQ(listeners->GetList(kServiceConfigMemberName).GetCount(), 1u);
    ServiceConfiguration::Detach(&holder, listeners);
    // The cleared mark is what lets the teardown detach once more without harm.
    EXPECT_EQ(holder.listening, 0);
    Apply(R"({"enabled":false})");
    EXPECT_TRUE(configuration.enabled);
    EXPECT_EQ(listeners->GetList(kServiceConfigMemberName).GetCount(), 0u);
}

// Values that are easy to lose on the way through text: quotes inside a string, a hash above the
// signed 32-bit range, and the largest 64-bit and 32-bit numbers.
PersistedAnalyticsState FilledPersistedState()
{
    PersistedAnalyticsState state;
    state.responseTag = "tag \"1\"";
    state.appInfoHash = 0xDEADBEEFu;
    state.firstInstallReported = true;
    state.lastVersionText = "2027.1a";
    state.lastApplicationVersion = "1.2.3";
    state.extraValue64 = 0xFFFFFFFFFFFFFFFFull;
    state.extraValue32 = 0xFFFFFFFFu;
    return state;
}

// Compares field by field. A field added to the state must be added here too, or the tests below
// will not notice when it is lost.
void ExpectSamePersistedState(const PersistedAnalyticsState& a, const PersistedAnalyticsState& b)
{
    EXPECT_STREQ(a.responseTag.c_str(), b.responseTag.c_str());
    EXPECT_EQ(a.appInfoHash, b.appInfoHash);
    EXPECT_EQ(a.firstInstallReported, b.firstInstallReported);
    EXPECT_STREQ(a.lastVersionText.c_str(), b.lastVersionText.c_str());
    EXPECT_STREQ(a.lastApplicationVersion.c_str(), b.lastApplicationVersion.c_str());
    EXPECT_EQ(a.extraValue64, b.extraValue64);
    EXPECT_EQ(a.extraValue32, b.extraValue32);
}

TEST(PersistedAnalyticsStateTest, WritesCompactMembersInOrderAndReadsThemBack)
{
    const PersistedAnalyticsState state = FilledPersistedState();
    String text;
    state.ToText(text);
    // Fixes member order, escaping and the absence of spaces. 0xDEADBEEF has to come out as
    // 3735928559, so the hash is written unsigned.
    EXPECT_STREQ(text.c_str(), R"({"responseTag":"tag \"1\"","appInfoHash":3735928559,"firstInstallReported":true,)"
                               R"("lastVersionText":"2027.1a","lastApplicationVersion":"1.2.3",)"
                               R"("extraValue64":18446744073709551615,"extraValue32":4294967295})");
    PersistedAnalyticsState read;
    EXPECT_TRUE(read.FromText(text));
    ExpectSamePersistedState(read, state);
}

TEST(PersistedAnalyticsStateTest, EmptyUnparsableAndPartialTexts)
{
    PersistedAnalyticsState state = FilledPersistedState();
    // False is returned for an empty text.
    EXPECT_FALSE(state.FromText(String()));
    ExpectSamePersistedState(state, FilledPersistedState());
    for (const char* text : {"{", "not json", "[1,2]", "\"text\""})
        EXPECT_TRUE(state.FromText(text)) << text;
    ExpectSamePersistedState(state, FilledPersistedState());

    // Members that the text does not name keep their values, so reading merges into the state and
    // does not replace it.
    EXPECT_TRUE(state.FromText(R"({"appInfoHash":5})"));
    PersistedAnalyticsState expected = FilledPersistedState();
    expected.appInfoHash = 5;
    ExpectSamePersistedState(state, expected);
}

TEST(PersistedAnalyticsStateTest, ResetKeepsTheVersionTexts)
{
    PersistedAnalyticsState state = FilledPersistedState();
    state.Reset();
    // Starts from the defaults and adds the two version texts, so the tag, the hash, the install
    // flag and both extra values must be back at their defaults.
    PersistedAnalyticsState expected;
    expected.lastVersionText = "2027.1a";
    expected.lastApplicationVersion = "1.2.3";
    ExpectSamePersistedState(state, expected);
}

} // namespace
