#include "web/analytics/AnalyticsEvents.h"

#include "core/hash/SpookyHash.h"
#include "web/json/JsonWriter.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace
{

std::string AnalyticsEventText(const AnalyticsEvent& event, int32_t configNumber = 0, int32_t programNumber = 0)
{
    String out;
    AnalyticsEvent::ToJsonText(event, out, configNumber, programNumber);
    return out.c_str();
}

TEST(AnalyticsEventsTest, SessionTimeEventWritesOnlyNonZeroLaterDurationsAndAlwaysTheOffset)
{
    SessionTimeEvent event(0, 0, 7, 0);
    event.time = 1700000000123ull;
    EXPECT_EQ(event.eventClass, 0);
    EXPECT_EQ(AnalyticsEventText(event), R"({"type":"appRunning","t":1700000000123,"d1":0,"d3":7,"utcOffset":0})");
    event.durations[1] = 2;
    event.durations[3] = 4;
    event.utcOffset = -60;
    EXPECT_EQ(AnalyticsEventText(event), R"({"type":"appRunning","t":1700000000123,"d1":0,"d2":2,"d3":7,"d4":4,"utcOffset":-60})");
}

TEST(AnalyticsEventsTest, TypeTextFormsAndPayload)
{
    VersionEvent event(VersionEvent::kInstall);
    event.time = 5;
    EXPECT_EQ(event.eventClass, 1);
    // Both texts empty: the base form.
    EXPECT_EQ(AnalyticsEventText(event), R"({"type":"appInstall","t":5})");
    event.versionText = "2027.1a";
    event.applicationVersion = "1.0";
    EXPECT_EQ(AnalyticsEventText(event, 3, 0), R"({"type":"analytics.appInstall.v3","msg":{"t":5,"version":"2027.1a","appVersion":"1.0"}})");
    EXPECT_EQ(AnalyticsEventText(event, -2, 9), R"({"type":"analytics.9.appInstall.v-2","msg":{"t":5,"version":"2027.1a","appVersion":"1.0"}})");

    const AnalyticsEvent start(AnalyticsEvent::kAppStart);
    const AnalyticsEvent stop(AnalyticsEvent::kAppStop);
    const VersionEvent update(VersionEvent::kUpdate);
    const VersionEvent named("custom", 4);
    EXPECT_EQ(AnalyticsEventText(start), R"({"type":"appStart","t":0})");
    EXPECT_EQ(AnalyticsEventText(stop), R"({"type":"appStop","t":0})");
    EXPECT_EQ(AnalyticsEventText(update), R"({"type":"appUpdate","t":0})");
    EXPECT_EQ(named.eventClass, 4);
    EXPECT_EQ(AnalyticsEventText(named, 1, 0), R"({"type":"analytics.custom.v1","msg":{"t":0}})");
}

TEST(AnalyticsEventsTest, ShortAppInfoWritesExactlyTimeTextAndFlag)
{
    AppInfoEvent event("hello", 3);
    event.time = 1;
    EXPECT_EQ(event.eventClass, 2);
    EXPECT_EQ(event.configurationHash, 0u);
    EXPECT_EQ(AnalyticsEventText(event), R"({"type":"deviceInfo","t":1,"text":"hello","flag":true})");
}

TEST(AnalyticsEventsTest, FullAppInfoWritesEveryMemberInOrderWithUnfilledDeviceFieldsEmpty)
{
    AppInfoEvent event;
    event.operatingSystem = "Linux 6";
    event.applicationVersion = "1.2";
    event.versionText = "2027.1a";
    event.applicationModeThree = false;
    event.buildFlag12 = true;
    event.vrDeviceName = "";
    event.vrDeviceModel = "Model";
    event.enabledVrDevices.clear();
    event.configurationHash = 77;
    event.time = 2;
    EXPECT_EQ(AnalyticsEventText(event),
              R"({"type":"deviceInfo","t":2,"os":"Linux 6","appVersion":"1.2","version":"2027.1a",)"
              R"("modeThree":false,"buildFlag12":true,"vrModel":"Model","hash":77,"platform":"",)"
              R"("deviceModel":"","cpu":"","cpuCount":0,"cpuMhz":0,"memoryMb":0,"videoMemoryMb":0,)"
              R"("resolution":"","dpi":0,"platformNumber":0,"language":"","inputBits":0,"cpuBits":0,)"
              R"("deviceId":"","appId":"","appMode":"","appSource":"","settingsVersion":"","buildKind":"",)"
              R"("gfxName":"","gfxVendor":"","gfxVersion":"","gfxDriver":"","shaderLevel":0,"gfxType":0,)"
              R"("rtBits":0,"featureBits":0,"capsBits":0})");
    event.enabledVrDevices.push_back("a");
    event.enabledVrDevices.push_back("b");
    EXPECT_NE(AnalyticsEventText(event).find(R"("vrModel":"Model","vrDevices":["a","b"],"hash":77,)"), std::string::npos);
}

TEST(AnalyticsEventsTest, ConfigurationHashIsStableAndFollowsEveryValue)
{
    const String os = "Linux", app = "1.0", version = "2027.1a", name = "Headset", model = "M1";
    const uint32_t hash = ConfigurationHash(os, app, version, true, false, name, model);
    EXPECT_EQ(ConfigurationHash(os, app, version, true, false, name, model), hash);
    EXPECT_NE(ConfigurationHash(os, app, version, true, false, name, "M2"), hash);
    EXPECT_NE(ConfigurationHash(os, app, version, false, false, name, model), hash);
    EXPECT_NE(ConfigurationHash(os, app, version, true, true, name, model), hash);

    const char text[] = "Linux|1.0|2027.1a|1|0|Headset|M1";
    uint64_t first = 0x12345678u, second = 0x12345678u;
    SpookyHash128(text, std::strlen(text), &first, &second);
    EXPECT_EQ(hash, uint32_t(first));

    // The constructor hashes the values it gathered.
    const AppInfoEvent gathered;
    EXPECT_EQ(gathered.configurationHash,
              ConfigurationHash(gathered.operatingSystem, gathered.applicationVersion, gathered.versionText,
                                gathered.applicationModeThree, gathered.buildFlag12, gathered.vrDeviceName,
                                gathered.vrDeviceModel));
}

TEST(AnalyticsEventsTest, UpdateSnapshotFillsTheDevicePartOnlyForAChange)
{
    AppInfoSnapshot snapshot;
    AppInfoEvent event;
    event.operatingSystem = "os-one";
    event.configurationHash = 1234;

    // A change with another stored hash: the device part is filled, the event's hash answered.
    EXPECT_EQ(event.UpdateSnapshot(snapshot, 99), 1234u);
    EXPECT_STREQ(snapshot.operatingSystem.c_str(), "os-one");
    EXPECT_EQ(event.platformNumber, 2u);
    EXPECT_FALSE(event.platformName.empty());

    // The same values again: the stored hash stays and nothing is filled.
    AppInfoEvent same;
    same.operatingSystem = "os-one";
    same.configurationHash = 1234;
    EXPECT_EQ(same.UpdateSnapshot(snapshot, 55), 55u);
    EXPECT_EQ(same.platformNumber, 0u);

    // Changed values but the stored hash equal to the event's: nothing is filled either.
    AppInfoEvent sameHash;
    sameHash.operatingSystem = "os-two";
    sameHash.configurationHash = 1234;
    EXPECT_EQ(sameHash.UpdateSnapshot(snapshot, 1234), 1234u);
    EXPECT_EQ(sameHash.platformNumber, 0u);
    EXPECT_STREQ(snapshot.operatingSystem.c_str(), "os-two");
}

TEST(AnalyticsEventsTest, BatchDeviceRecordLeavesOutEmptyTextsAndAClearFlag)
{
    BatchDeviceRecord record;
    record.optionalTexts[3] = "guid";
    record.optionalTexts[5] = "device";
    String out;
    record.ToJsonText(out);
    EXPECT_STREQ(out.c_str(), R"({"appKey":"","installId":"","sessionId":0,"platformName":"","platformNumber":0,)"
                              R"("versionLabel":"","optionalText4":"guid","optionalText6":"device"})");

    record.appKey = "key";
    record.sessionId = 0xFFFFFFFFFFFFFFFFull;
    record.buildFlag12 = true;
    record.platformNumber = 2;
    record.ToJsonText(out);
    EXPECT_STREQ(out.c_str(), R"({"appKey":"key","installId":"","sessionId":18446744073709551615,"platformName":"",)"
                              R"("platformNumber":2,"versionLabel":"","buildFlag12":true,"optionalText4":"guid",)"
                              R"("optionalText6":"device"})");
}

} // namespace
