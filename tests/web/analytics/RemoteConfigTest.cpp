/*
 * Tests how a config document reaches its listeners and how the settings table turns it into typed
 * values. Dispatch parses the text and calls the callbacks registered under each top-level name
 * that is present. The table is one such listener: it attaches under the settings name, rebuilds
 * its entries from that member and queues a notification for scripts. Getters return a value when
 * the kind fits and the caller's default otherwise. Calls are recorded in a global list, since
 * callbacks are plain functions.
 */
#include "web/analytics/RemoteConfig.h"

#include "app/JobSystem.h"
#include "web/json/JsonReader.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

namespace
{

// rootHasName records whether the reader stood at the document's root during the call. A callback
// that found it moved into a member would store false.
struct ListenerCall
{
    std::string tag;
    std::string name;
    bool rootHasName;
};
std::vector<ListenerCall> g_RemoteCalls;

void RecordPlain(const char* name, JsonReader* reader)
{
    g_RemoteCalls.push_back({"plain", name, reader->FindMemberOfCurrent(name) != nullptr});
}

// The user data is a C string that serves as tag, which shows that a pointer registered with a
// callback comes back unchanged.
void RecordWithData(void* data, const char* name, JsonReader* reader)
{
    g_RemoteCalls.push_back({static_cast<const char*>(data), name, reader->FindMemberOfCurrent(name) != nullptr});
}

// The caller deletes the reader. The string comes in by non-const reference because the reader is
// given its writable buffer.
JsonReader* ReadRemoteConfigText(std::string& text)
{
    return new JsonReader(text.data(), 0, kAnalyticsRecordMemory, true);
}

class RemoteConfigTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        g_RemoteCalls.clear();
        listeners = RemoteConfigListeners::Create();
    }
    void TearDown() override
    {
        // Detaching comes before the release, while the list object still exists. It does nothing
        // for a table that was never attached, so tests without one need no special case. The
        // callbacks run last to clear notifications the test queued.
        table.Detach(listeners);
        listeners->Release();
        GetJobSystem()->RunMainThreadCallbacks();
    }
    void Apply(const char* text) { listeners->Dispatch(text); }

    // Holds the one reference from Create, given back in the teardown.
    RemoteConfigListeners* listeners = nullptr;
    RemoteConfigTable table;
};

TEST_F(RemoteConfigTest, DispatchCallsListenersOfPresentMembersInNameAndRegistrationOrder)
{
    static char first[] = "first";
    static char second[] = "second";
    // Names are registered as b, ab, a and the document holds them in that order too, yet the
    // calls must come as a, ab, ab, b. Within "ab" the callback registered first goes first.
    listeners->GetList("b").Register(&RecordPlain, nullptr);
    listeners->GetList("ab").Register(nullptr, &RecordWithData, first);
    listeners->GetList("ab").Register(&RecordPlain, nullptr);
    listeners->GetList("a").Register(nullptr, &RecordWithData, second);
    listeners->GetList("absent").Register(&RecordPlain, nullptr);
    EXPECT_EQ(&listeners->GetList("ab"), &listeners->GetList("ab"));
    // Five registrations but four names, as "ab" appears twice.
    EXPECT_EQ(listeners->GetNameCount(), 4u);

    // Members of any kind count, in whatever order the document holds them.
    Apply(R"({"b":null,"ab":[1],"a":"x","other":1})");
    ASSERT_EQ(g_RemoteCalls.size(), 4u);
    EXPECT_EQ(g_RemoteCalls[0].tag, "second");
    EXPECT_EQ(g_RemoteCalls[0].name, "a");
    EXPECT_EQ(g_RemoteCalls[1].tag, "first");
    EXPECT_EQ(g_RemoteCalls[1].name, "ab");
    EXPECT_EQ(g_RemoteCalls[2].tag, "plain");
    EXPECT_EQ(g_RemoteCalls[2].name, "ab");
    EXPECT_EQ(g_RemoteCalls[3].name, "b");
    for (const ListenerCall& call : g_RemoteCalls)
        EXPECT_TRUE(call.rootHasName) << call.name;
}

TEST_F(RemoteConfigTest, TextsThatAreNoObjectCallNobody)
{
    listeners->GetList("a").Register(&RecordPlain, nullptr);
    // The last text holds a complete object with "a" and then a stray brace. It must be rejected
    // as a whole, so nobody is called before the entire text has proved valid.
    for (const char* text : {"", "[1]", "\"a\"", "{\"a\":", "nonsense", "{\"a\":1}}"})
        Apply(text);
    listeners->Dispatch(nullptr);
    EXPECT_TRUE(g_RemoteCalls.empty());
}

TEST_F(RemoteConfigTest, ListTakesAtMostSixtyFourCallbacks)
{
    CallbackList& list = listeners->GetList("a");
    // One more than fits: the last registration is dropped and the count stays at the capacity.
    for (int i = 0; i < 65; ++i)
        list.Register(&RecordPlain, nullptr);
    EXPECT_EQ(list.GetCount(), CallbackList::kCapacity);
}

TEST_F(RemoteConfigTest, UpdateMakesTypedEntriesAndGettersAnswerOnlyTheirKind)
{
    table.Attach(listeners);
    // Attaching again must not register a second callback, or each document would be applied
    // twice.
    table.Attach(listeners);
    EXPECT_EQ(listeners->GetList(kRemoteSettingsMemberName).GetCount(), 1u);
    Apply(R"({"settings":{"i":7,"f":2.5,"b":true,"s":"text","big":5000000000,"n":null,"arr":[1],"i":9,)"
          R"("half":108.962352752685546875}})");

    EXPECT_EQ(table.GetInt("i", -1), 7); // the first of a repeated name stays
    EXPECT_EQ(table.GetFloat("f", -1.0f), 2.5f);
    EXPECT_TRUE(table.GetBool("b", false));
    EXPECT_EQ(std::string(table.GetString("s", "dflt").c_str()), "text");
    // Too large for a 32-bit integer, whose maximum is 2147483647, so the number is stored as a
    // float. It equals 9765625 times 512 and is therefore exact.
    EXPECT_EQ(table.GetFloat("big", 0.0f), 5000000000.0f);
    EXPECT_EQ(table.GetInt("big", -1), -1);
    // Exactly halfway between two floats: the one with the even last bit.
    EXPECT_EQ(table.GetFloat("half", 0.0f), 108.96235656738281f);

    struct Case
    {
        const char* key;
    } otherKinds[] = {{"i"}, {"f"}, {"b"}, {"s"}, {"n"}, {"arr"}, {"missing"}};
    // Asks each key through the getters of the other kinds, which must return their defaults: even
    // the integer 7 is not handed out as a float. Null and array members still count as keys, so
    // "missing" is the one HasKey denies.
    for (const Case& c : otherKinds)
    {
        const std::string key = c.key;
        if (key != "i")
        {
            EXPECT_EQ(table.GetInt(c.key, -3), -3) << key;
        }
        if (key != "f")
        {
            EXPECT_EQ(table.GetFloat(c.key, -3.0f), -3.0f) << key;
        }
        if (key != "b")
        {
            EXPECT_TRUE(table.GetBool(c.key, true)) << key;
        }
        if (key != "s")
        {
            EXPECT_EQ(std::string(table.GetString(c.key, "d").c_str()), "d") << key;
        }
        EXPECT_EQ(table.HasKey(c.key), key != "missing") << key;
    }
}

TEST_F(RemoteConfigTest, SettingsThatAreNoObjectKeepTheTableAndPostNothing)
{
    table.Attach(listeners);
    Apply(R"({"settings":{"k":1}})");
    GetJobSystem()->RunMainThreadCallbacks();
    // Taken after the first update's notification has run, so that any later rise comes from the
    // texts below.
    const uint32_t pending = GetJobSystem()->GetPendingCallbackCount();

    for (const char* text : {R"({"settings":[1,2]})", R"({"settings":"k"})", R"({"other":{"k":2}})"})
        Apply(text);
    EXPECT_EQ(table.GetInt("k", 0), 1);
    EXPECT_EQ(GetJobSystem()->GetPendingCallbackCount(), pending);

    // An empty object empties the table and still tells the scripts.
    Apply(R"({"settings":{}})");
    EXPECT_FALSE(table.HasKey("k"));
    EXPECT_EQ(table.GetCount(), 0u);
    EXPECT_EQ(GetJobSystem()->GetPendingCallbackCount(), pending + 1);
}

TEST_F(RemoteConfigTest, OnConfigUpdatesOnlyForTheSettingsName)
{
    std::string text = R"({"settings":{"k":1}})";
    JsonReader* reader = ReadRemoteConfigText(text);
    // Another name and null user data are both ignored. The third call, with the same reader,
    // shows that the document itself was usable.
    RemoteConfigTable::OnConfig(&table, "other", reader);
    RemoteConfigTable::OnConfig(nullptr, kRemoteSettingsMemberName, reader);
    EXPECT_FALSE(table.HasKey("k"));
    RemoteConfigTable::OnConfig(&table, kRemoteSettingsMemberName, reader);
    EXPECT_TRUE(table.HasKey("k"));
    delete reader;
}

TEST_F(RemoteConfigTest, DetachRemovesTheSamePairAndMakesAnEmptyListForANewName)
{
    // A separate set of listeners, so that this test controls its whole life and name count.
    RemoteConfigListeners* fresh = RemoteConfigListeners::Create();
    RemoteConfigTable other;
    other.Detach(fresh); // never attached: nothing happens
    EXPECT_EQ(fresh->GetNameCount(), 0u);
    other.Attach(fresh);
    // Registered after the table's own callback. The detach must remove the table's pair and leave
    // this one, which then moves to entry 0.
    fresh->GetList(kRemoteSettingsMemberName).Register(&RecordPlain, nullptr);
    other.Detach(fresh);
    EXPECT_FALSE(other.IsAttached());
    ASSERT_EQ(fresh->GetList(kRemoteSettingsMemberName).GetCount(), 1u);
    EXPECT_FALSE(fresh->GetList(kRemoteSettingsMemberName).GetEntry(0).withUserData);
    // Create gave one reference and this makes two, so the first release leaves the object alive
    // and the second ends it.
    fresh->AddRef();
    fresh->Release();
    fresh->Release();
}

TEST_F(RemoteConfigTest, ReadersSeeWholeTextsWhileUpdatesRun)
{
    // The texts differ in both letter and length, so a mixture of the two, or a cut one, equals
    // neither.
    const std::string first(200, 'a');
    const std::string second(300, 'b');
    std::string documents[2] = {R"({"settings":{"s":")" + first + R"("}})", R"({"settings":{"s":")" + second + R"("}})"};
    std::atomic<bool> stop{false};
    std::thread writer([&] {
        for (int i = 0; i < 2000; ++i)
        {
            // A fresh copy for every round, because the reader is given the string's writable
            // buffer.
            std::string text = documents[i % 2];
            JsonReader reader(text.data(), 0, kAnalyticsRecordMemory, true);
            table.Update(&reader);
        }
        stop = true;
    });
    int torn = 0;
    while (!stop)
    {
        const std::string read = table.GetString("s", "").c_str();
        // Empty is the default returned until the first update is in, so it does not count as
        // torn.
        if (!read.empty() && read != first && read != second)
            ++torn;
    }
    writer.join();
    EXPECT_EQ(torn, 0);
}

} // namespace
